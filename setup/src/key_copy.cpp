/*
 * Replaces registry keys as a whole through a temporary neighbour key. CopyRegistryTree opens the
 * source and gives ReplaceKey a filler that copies from it; ReplaceKey fills the temporary key,
 * deletes the target and renames the temporary key into its place.
 */
#include "setup/key_copy.h"

#include "win/error.h"

namespace orvID {

namespace {

// Left by an interrupted run at worst; '~' cannot occur in a product id, so the temporary
// key is never taken for a registered product.
constexpr wchar_t kTemporarySuffix[] = L"~new";

// Owns one open key and closes it once, which is why copying is barred. Out() is meant for an
// empty handle: a key already held would be overwritten unclosed.
class KeyHandle {
public:
    KeyHandle() = default;
    ~KeyHandle()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    HKEY* Out() { return &m_key; }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

bool Gone(LONG status) { return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND; }

} // namespace

REGSAM ViewFlag(RegistryView view)
{
    switch (view) {
    case RegistryView::k32Bit: return KEY_WOW64_32KEY;
    case RegistryView::k64Bit: return KEY_WOW64_64KEY;
    default: return 0;
    }
}

int ReplaceKey(HKEY root, const std::wstring& path, RegistryView view, const KeyFiller& fill)
{
    // RegRenameKey wants only the new last component: for "A\B" the temporary key is "A\B~new" and
    // the leaf is "B". A path ending in a backslash has no leaf and is refused before anything is
    // deleted.
    size_t slash = path.find_last_of(L'\\');
    std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (leaf.empty())
        return 2;
    std::wstring temporary = path + kTemporarySuffix;
    // Creating a key that exists just opens it, so leftovers would mix into the new content.
    if (!Gone(RegDeleteTreeW(root, temporary.c_str())))
        return 2;
    LONG status;
    {
        // The block closes this key before it is deleted or renamed below.
        KeyHandle key;
        if (RegCreateKeyExW(root, temporary.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | ViewFlag(view), nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
            return 2;
        status = fill(key.Get());
    }
    // The target is deleted only after a successful fill, because || stops at the first true test.
    if (status != ERROR_SUCCESS || !Gone(RegDeleteTreeW(root, path.c_str()))) {
        RegDeleteTreeW(root, temporary.c_str());
        return 2;
    }
    // The target is gone and the complete copy waits under the temporary name.
    return RegRenameKey(root, temporary.c_str(), leaf.c_str()) == ERROR_SUCCESS ? 0 : 2;
}

int CopyRegistryTree(HKEY sourceRoot, const std::wstring& sourcePath, RegistryView sourceView, HKEY targetRoot,
                     const std::wstring& targetPath, RegistryView targetView)
{
    return CopyRegistryTree(sourceRoot, sourcePath, sourceView, targetRoot, targetPath, targetView,
                            [](HKEY source, HKEY target) { return RegCopyTreeW(source, nullptr, target); });
}

int CopyRegistryTree(HKEY sourceRoot, const std::wstring& sourcePath, RegistryView sourceView, HKEY targetRoot,
                     const std::wstring& targetPath, RegistryView targetView, const TreeCopier& copier)
{
    KeyHandle source;
    if (RegOpenKeyExW(sourceRoot, sourcePath.c_str(), 0, KEY_READ | ViewFlag(sourceView), source.Out()) !=
        ERROR_SUCCESS)
        return 7;
    return ReplaceKey(targetRoot, targetPath, targetView,
                      [&](HKEY temporary) { return copier(source.Get(), temporary); });
}

} // namespace orvID
