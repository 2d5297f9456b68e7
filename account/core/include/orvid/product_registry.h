// The products registered with the Herald agent, and the loader that turns one of them into
// a record with its installed build.
#pragma once

#include "orvid/reg_storage.h"

#include <optional>
#include <string>
#include <vector>

namespace orvID {

inline constexpr wchar_t kHeraldRegistrationRoot[] = L"Software\\ORV Systems\\orvIDHerald2\\20";
inline constexpr wchar_t kHeraldProductsKey[] = L"Software\\ORV Systems\\orvIDHerald2\\20\\Products";
// Used when no registration names the product.
inline constexpr wchar_t kDefaultProductIdentifier[] = L"ORVKV5";

struct ProductEntry {
    std::wstring id;      // the Products key name
    std::wstring name;    // "name"
    std::wstring regPath; // "reg_path"
    bool conly = false;                 // "conly" == 1
    bool controlsNotifications = false; // "controlsNotifications" == 1, absent: false
    bool controlsUpdates = false;       // "controlsUpdates" == 1, absent: false
    // "name", "reg_path" and "conly" were all there: a registration the update services use.
    bool complete = false;
};

// A snapshot of HKEY_LOCAL_MACHINE "...\Products", in key name order. Key names over 31
// characters are skipped (they cannot be product ids); the rest of the list still loads.
class ProductRegistry {
public:
    // False when the key could not be opened or its enumeration ended in an error.
    bool Load();
    const std::vector<ProductEntry>& Entries() const { return m_entries; }
    // Exact comparison of the id.
    const ProductEntry* Find(const std::wstring& id) const;

private:
    std::vector<ProductEntry> m_entries;
};

// True for 1 to 31 characters of [A-Za-z0-9_.-]: safe as a registry key, object and file name.
bool IsValidProductIdentifier(const std::wstring& id);

// The id of the first registration whose "reg_path" equals `productPath` ignoring case,
// skipping invalid names; otherwise kDefaultProductIdentifier.
std::wstring FindProductIdentifier(const std::wstring& productPath);

class ProductInfo {
public:
    ProductInfo() = default;
    explicit ProductInfo(std::vector<std::wstring> texts);
    std::wstring GetProductId() const { return m_texts[0]; }
    std::wstring GetBuildNumber() const { return m_texts[2]; }

private:
    std::vector<std::wstring> m_texts = std::vector<std::wstring>(8);
};

class ProductLoader {
public:
    explicit ProductLoader(std::wstring productId);
    // True when the product is registered and its "BuildNumber" could be read.
    bool Load(const ProductRegistry& registry);
    bool GetProductInfo(ProductInfo& out) const;

private:
    std::wstring m_productId;
    std::wstring m_name;
    std::wstring m_regPath;
    int m_build = 0;
};

} // namespace orvID
