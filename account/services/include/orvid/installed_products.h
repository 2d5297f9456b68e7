// The installed products and the system's version comparison.
#pragma once

#include "orvid/product_registry.h"

#include <mutex>
#include <string>
#include <vector>

namespace orvID {

class InstalledProducts {
public:
    // Rebuilds the list from the registrations (complete ones) and their "BuildNumber";
    // a failed registration read keeps the previous list.
    void Refresh();
    // Refreshes, then finds the id ignoring case.
    bool Find(const std::wstring& productId, ProductInfo& out);
    // The version is a positive number above the installed build (both read as signed
    // 32-bit decimals, saturating).
    bool IsUpdateNewer(const std::wstring& productId, const std::wstring& version);

private:
    std::mutex m_lock;
    std::vector<ProductInfo> m_products;
};

// Leading blanks, a sign, then digits; no digits give 0; clamped to 32 bits.
int32_t ReadDecimal32(const std::wstring& text);

} // namespace orvID
