/*
 * Writes, refreshes and removes a product's entries for the Herald agent, and runs the agent. A
 * registration consists of a products key and an instances key, both in the 32-bit view, and a Run
 * value named after the product id. Both writing functions check the agent path before they touch
 * the registry and leave the Run value for last. CreatedKeys must be told of a key before it is
 * written, since that is how it tells new keys from old ones.
 */
#include "setup/registration.h"

#include "setup/key_copy.h"

#include "com/apartment.h"
#include "gui/shellapi.h"
#include "gui/styles.h"
#include "orvid/product_registry.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/text.h"
#include "win/wait.h"

#include <sys/stat.h>
#include <unistd.h>

namespace orvID {

namespace {

constexpr REGSAM kWrite32 = KEY_ALL_ACCESS | KEY_WOW64_32KEY;
constexpr DWORD kAgentWaitMs = 5000;

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view)
{
    OpenedKey key(root, path, KEY_READ | view);
    return static_cast<bool>(key);
}

void WriteRunValue(Storage& storage, const RegistrationRecord& record)
{
    // The result is not passed on: the registration counts as done even without the Run value. The
    // path is quoted so that a space in it does not split the command.
    storage.WriteString(HKEY_LOCAL_MACHINE, kRunKey, record.productId, QuotePath(record.agentPath), KEY_ALL_ACCESS);
}

} // namespace

std::wstring ProductsKeyOf(const std::wstring& productId)
{
    return std::wstring(kHeraldProductsKey) + L"\\" + productId;
}

std::wstring InstancesKeyOf(const std::wstring& productId)
{
    return std::wstring(kHeraldInstancesKey) + L"\\" + productId;
}

void CreatedKeys::Note(HKEY root, const std::wstring& path)
{
    for (const Entry& entry : m_created)
        if (entry.root == root && entry.path == path)
            return;
    // The highest missing key on the way: deleting it takes everything this run adds below.
    std::wstring missing;
    // With only Software present, the walk for "Software\A\B" sets `missing` to Software\A\B, then
    // to Software\A, and stops at Software, so Software\A is remembered.
    for (std::wstring at = path; !at.empty() && !KeyExists(root, at, 0);) {
        missing = at;
        size_t slash = at.find_last_of(L'\\');
        at = slash == std::wstring::npos ? std::wstring() : at.substr(0, slash);
    }
    if (!missing.empty())
        m_created.push_back({root, missing});
}

void CreatedKeys::Undo()
{
    // Two notes can hold the same parent when both were made before it existed; the second
    // deletion then finds nothing, and its result is ignored.
    for (auto it = m_created.rbegin(); it != m_created.rend(); ++it)
        RegDeleteTreeW(it->root, it->path.c_str());
    m_created.clear();
}

int RegisterProduct(const RegistrationRecord& record)
{
    RegStorage storage;
    CreatedKeys created;
    int result = RegisterProduct(record, storage, created);
    // Here the key list is this call's own, so it undoes it itself; the overload below leaves that
    // to its caller, who may add more keys to the same list.
    if (result == 2)
        created.Undo();
    return result;
}

int RegisterProduct(const RegistrationRecord& record, Storage& storage, CreatedKeys& created)
{
    if (record.registryPath.empty() || record.agentPath.empty() || record.productId.empty() ||
        record.productName.empty())
        return 1;
    // The path becomes the program started at every logon: a command line must not.
    if (!IsExecutablePath(record.agentPath))
        return 1;
    const std::wstring products = ProductsKeyOf(record.productId);
    const std::wstring instances = InstancesKeyOf(record.productId);
    created.Note(HKEY_LOCAL_MACHINE, products);
    created.Note(HKEY_LOCAL_MACHINE, instances);
    // The chain stops at the first failed write; keys already created stay until the caller runs
    // Undo.
    bool written = storage.WriteString(HKEY_LOCAL_MACHINE, products, L"name", record.productName, kWrite32) &&
                   storage.WriteString(HKEY_LOCAL_MACHINE, products, L"reg_path", record.registryPath, kWrite32) &&
                   storage.WriteDword(HKEY_LOCAL_MACHINE, products, L"conly", record.consoleOnly ? 1 : 0, kWrite32) &&
                   storage.WriteDword(HKEY_LOCAL_MACHINE, products, L"controlsNotifications",
                                      record.controlsNotifications ? 1 : 0, kWrite32) &&
                   storage.WriteDword(HKEY_LOCAL_MACHINE, products, L"controlsUpdates",
                                      record.controlsUpdates ? 1 : 0, kWrite32) &&
                   storage.WriteString(HKEY_LOCAL_MACHINE, instances, L"exe", record.agentPath, kWrite32);
    if (!written)
        return 2;
    WriteRunValue(storage, record);
    return 0;
}

int RefreshProductRegistration(const RegistrationRecord& record)
{
    if (record.productId.empty() || record.agentPath.empty() || !IsExecutablePath(record.agentPath))
        return 1;
    RegStorage storage;
    const std::wstring products = ProductsKeyOf(record.productId);
    std::wstring in64, in32;
    // reg_path serves as the sign that a view holds the registration; the tree is copied only when
    // the 64-bit view alone has it.
    bool found64 = storage.ReadString(HKEY_LOCAL_MACHINE, products, L"reg_path", in64, KEY_READ | KEY_WOW64_64KEY);
    bool found32 = storage.ReadString(HKEY_LOCAL_MACHINE, products, L"reg_path", in32, KEY_READ | KEY_WOW64_32KEY);
    if (found64 && !found32) // never here: the registry has one view
        CopyRegistryTree(HKEY_LOCAL_MACHINE, products, RegistryView::k64Bit, HKEY_LOCAL_MACHINE, products,
                         RegistryView::k32Bit);
    // The name, reg_path and conly values are not rewritten, so the record's fields for them may
    // be empty.
    bool written = storage.WriteDword(HKEY_LOCAL_MACHINE, products, L"controlsNotifications",
                                      record.controlsNotifications ? 1 : 0, kWrite32) &&
                   storage.WriteDword(HKEY_LOCAL_MACHINE, products, L"controlsUpdates",
                                      record.controlsUpdates ? 1 : 0, kWrite32) &&
                   storage.WriteString(HKEY_LOCAL_MACHINE, InstancesKeyOf(record.productId), L"exe",
                                       record.agentPath, kWrite32);
    if (!written)
        return 2;
    WriteRunValue(storage, record);
    return 0;
}

void UnregisterProduct(const std::wstring& productId)
{
    // Keys without subkeys only, as the view-aware deletion does.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, ProductsKeyOf(productId).c_str(), KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, InstancesKeyOf(productId).c_str(), KEY_WOW64_32KEY, 0);
    OpenedKey run(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS);
    if (run)
        RegDeleteValueW(run.Get(), productId.c_str());
}

std::wstring QuotePath(const std::wstring& path)
{
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (path.size() > 1 && path.front() == L'"' && path.back() == L'"')
        return path;
    return L"\"" + path + L"\"";
}

bool IsExecutablePath(const std::wstring& path)
{
    std::wstring bare = path;
    if (bare.size() > 1 && bare.front() == L'"' && bare.back() == L'"')
        bare = bare.substr(1, bare.size() - 2);
    // What remains is one file name, not a command line: "/opt/a --x" passes only if a file of
    // exactly that name exists.
    if (bare.empty() || bare.front() != L'/')
        return false;
    std::string local = win::ToUtf8(bare);
    struct stat st{};
    // stat follows links, so a link to a program passes; a directory does not, although its
    // execute bit may be set.
    return stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(local.c_str(), X_OK) == 0;
}

int RunHeraldAgent(const std::wstring& agentPath, const std::wstring& parameters)
{
    if (agentPath.empty())
        return 1;
    // Only a program we can name exactly: a relative name would be looked up somewhere.
    if (!IsExecutablePath(agentPath))
        return 6;
    std::wstring quoted = QuotePath(agentPath);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOCLOSEPROCESS hands back the process handle for the wait below, and
    // SEE_MASK_NOASYNC makes the call finish launching before it returns, so COM can be closed
    // right after it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_UNICODE;
    info.lpVerb = L"open";
    info.lpFile = quoted.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BOOL started = ShellExecuteExW(&info);
    // A successful CoInitializeEx, S_FALSE included, must be balanced; a failed one, as on a
    // thread already in another apartment mode, must not.
    if (SUCCEEDED(com))
        CoUninitialize();
    // By the old ShellExecute convention an hInstApp of 32 or less is an error code.
    if (!started || reinterpret_cast<INT_PTR>(info.hInstApp) <= 32) {
        if (info.hProcess)
            CloseHandle(info.hProcess);
        return 6;
    }
    if (info.hProcess) {
        // The wait's result is not looked at: after a timeout, closing the handle does not end the
        // agent, which runs on.
        WaitForSingleObject(info.hProcess, kAgentWaitMs);
        CloseHandle(info.hProcess);
    }
    return 0;
}

} // namespace orvID
