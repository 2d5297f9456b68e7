// The Herald product registrations and the installed-product loader.
#include "orvid/product_registry.h"

#include "win/path.h"

namespace orvID {

// Reads the product registrations from HKEY_LOCAL_MACHINE into a list and finds products in it by
// id or by registry path. Load empties the list first, so pointers from an earlier Find no longer
// hold after it, and a failure midway keeps the entries read so far. ProductLoader looks its id up
// in a registry that has already been loaded and then reads the build number from the product's
// own key. GetProductInfo hands out that number together with the id.
bool ProductRegistry::Load()
{
    m_entries.clear();
    OpenedKey products(HKEY_LOCAL_MACHINE, kHeraldProductsKey, KEY_READ);
    if (!products)
        return false;
    RegStorage storage;
    for (DWORD index = 0;; ++index) {
        wchar_t name[32];
        // RegEnumKeyExW overwrites the length, so it must be set again each round. It counts the
        // terminator: names of up to 31 characters fit, the limit IsValidProductIdentifier also
        // uses.
        DWORD length = 32;
        LONG rc = RegEnumKeyExW(products.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA)
            continue; // a name longer than any product id
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS)
            return false;
        ProductEntry entry;
        entry.id.assign(name, length);
        std::wstring key = std::wstring(kHeraldProductsKey) + L"\\" + entry.id;
        bool hasName = storage.ReadString(HKEY_LOCAL_MACHINE, key, L"name", entry.name, KEY_READ);
        bool hasPath = storage.ReadString(HKEY_LOCAL_MACHINE, key, L"reg_path", entry.regPath, KEY_READ);
        // One variable serves three reads, so each result counts only together with the success of
        // its own read.
        uint32_t value = 0;
        bool hasConly = storage.ReadDword(HKEY_LOCAL_MACHINE, key, L"conly", value, KEY_READ);
        entry.conly = hasConly && value == 1;
        entry.controlsNotifications =
            storage.ReadDword(HKEY_LOCAL_MACHINE, key, L"controlsNotifications", value, KEY_READ) && value == 1;
        entry.controlsUpdates = storage.ReadDword(HKEY_LOCAL_MACHINE, key, L"controlsUpdates", value, KEY_READ) &&
                                value == 1;
        // Name, path and the conly value must all exist; the two controls flags may be missing.
        // Incomplete entries are listed as well, so users of the list have to check this flag.
        entry.complete = hasName && hasPath && hasConly;
        m_entries.push_back(std::move(entry));
    }
}

const ProductEntry* ProductRegistry::Find(const std::wstring& id) const
{
    for (const ProductEntry& entry : m_entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool IsValidProductIdentifier(const std::wstring& id)
{
    if (id.empty() || id.size() > 31)
        return false;
    for (wchar_t c : id) {
        bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                  c == L'.' || c == L'-';
        if (!ok)
            return false;
    }
    return true;
}

// The result of Load is not needed: whatever was read is searched, and an empty list leads to the
// default id. Paths compare without case, as registry key names do, and the first match wins.
std::wstring FindProductIdentifier(const std::wstring& productPath)
{
    ProductRegistry registry;
    registry.Load();
    for (const ProductEntry& entry : registry.Entries())
        if (IsValidProductIdentifier(entry.id) && !entry.regPath.empty() && win::EqualsNoCase(entry.regPath, productPath))
            return entry.id;
    return kDefaultProductIdentifier;
}

// Resizing pads or cuts the list to eight texts, so each of the eight positions exists whatever
// was passed.
ProductInfo::ProductInfo(std::vector<std::wstring> texts) : m_texts(std::move(texts)) { m_texts.resize(8); }

ProductLoader::ProductLoader(std::wstring productId) : m_productId(std::move(productId)) {}

// Name and path are assigned before the build number is read, so they may be set even when the
// result is false.
bool ProductLoader::Load(const ProductRegistry& registry)
{
    const ProductEntry* entry = registry.Find(m_productId);
    if (!entry)
        return false;
    m_name = entry->name;
    m_regPath = entry->regPath;
    uint32_t build = 0;
    if (!RegStorage().ReadDword(HKEY_LOCAL_MACHINE, m_regPath + L"\\Herald2", L"BuildNumber", build, KEY_READ))
        return false;
    m_build = static_cast<int>(build);
    return true;
}

bool ProductLoader::GetProductInfo(ProductInfo& out) const
{
    out = ProductInfo({m_productId, L"", std::to_wstring(m_build), L"", L"", L"", L"", L""});
    return true;
}

} // namespace orvID
