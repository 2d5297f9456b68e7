// Installed products from the Herald registrations.
#include "orvid/installed_products.h"

#include "orvid/herald_log.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace orvID {

// Decides whether an offered update is above the build registered for a product. IsUpdateNewer
// goes through Find, which rebuilds the list on each call, so the answer follows the current
// registrations. Find holds m_lock across the rebuild and the search; Refresh takes no lock
// itself, since std::mutex cannot be locked again by the same thread. Both versions pass through
// ReadDecimal32, where "3000000000" becomes 2147483647 and "abc" becomes 0.
int32_t ReadDecimal32(const std::wstring& text)
{
    wchar_t* end = nullptr;
    long long value = std::wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

void InstalledProducts::Refresh()
{
    ProductRegistry registry;
    if (!registry.Load())
        return;
    std::vector<ProductInfo> fresh;
    for (const ProductEntry& entry : registry.Entries()) {
        if (!entry.complete)
            continue;
        ProductLoader loader(entry.id);
        ProductInfo info;
        if (loader.Load(registry) && loader.GetProductInfo(info))
            fresh.push_back(info);
    }
    // The list is replaced only after the whole pass, and entries that fail to load are left out
    // of it.
    m_products = std::move(fresh);
}

bool InstalledProducts::Find(const std::wstring& productId, ProductInfo& out)
{
    std::lock_guard guard(m_lock);
    Refresh();
    for (const ProductInfo& info : m_products) {
        std::wstring id = info.GetProductId();
        if (id.size() != productId.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < id.size() && same; ++i)
            same = std::towlower(id[i]) == std::towlower(productId[i]);
        // Folding maps one character to one, so ids of different length can be skipped beforehand.
        if (same) {
            out = info;
            return true;
        }
    }
    return false;
}

bool InstalledProducts::IsUpdateNewer(const std::wstring& productId, const std::wstring& version)
{
    if (version.empty())
        return false;
    ProductInfo info;
    if (!Find(productId, info))
        return false;
    int32_t update = ReadDecimal32(version);
    int32_t installed = ReadDecimal32(info.GetBuildNumber());
    if (IsHeraldLogEnabled()) {
        wchar_t line[256];
        std::swprintf(line, 256, L"App version check [%ls] found = %d update = %d", productId.c_str(), installed, update);
        WriteHeraldLog(line);
    }
    // "120" beats build 119 but not 120. A build text without digits reads as 0, so any positive
    // version beats it; the first test stops a digitless version from beating a negative build.
    return update > 0 && update > installed;
}

} // namespace orvID
