// RegistryPrivateStorage: one key under HKEY_CURRENT_USER, created on first touch.
#include "orvid/reg_storage.h"

#include <vector>

namespace orvID {

namespace {

// Asked for whether the key is new or already there. When these rights are refused, PrivateKey
// falls back to KEY_READ.
constexpr REGSAM kReadWrite = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// The key for reading and writing, or, when it cannot be created, opened for reading only.
class PrivateKey {
public:
    PrivateKey(HKEY root, const std::wstring& path)
    {
        if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, kReadWrite, nullptr, &m_key,
                            nullptr) == ERROR_SUCCESS) {
            m_writable = true;
        } else if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS) {
            // Both calls failed; null keeps the destructor from closing anything and tells callers
            // there is no key.
            m_key = nullptr;
        }
    }
    ~PrivateKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey& operator=(const PrivateKey&) = delete;
    HKEY Get() const { return m_key; }
    bool Writable() const { return m_writable; }

private:
    HKEY m_key = nullptr;
    // Stays false after the read-only fallback even though Get returns a key, so writers must test
    // this and not Get.
    bool m_writable = false;
};

} // namespace

RegistryPrivateStorage::RegistryPrivateStorage(std::wstring path) : m_root(HKEY_CURRENT_USER), m_path(std::move(path))
{
}

bool RegistryPrivateStorage::ValueExists(const std::wstring& name)
{
    PrivateKey key(m_root, m_path);
    if (!key.Get())
        return false;
    // With no buffer given, the query only reports whether the value is there and how long it is.
    DWORD size = 0;
    LONG rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, &size);
    return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
}

bool RegistryPrivateStorage::ReadQword(const std::wstring& name, uint64_t& value)
{
    // RegStorage only opens the key for a read, so unlike the other reads here this one does not
    // create it.
    return RegStorage().ReadQword(m_root, m_path, name, value, KEY_READ);
}

bool RegistryPrivateStorage::ReadDword(const std::wstring& name, int& value)
{
    // Cleared first because every early return below reports success with 0.
    value = 0;
    PrivateKey key(m_root, m_path);
    if (!key.Get())
        return true;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size > 4)
        return true;
    // Starts at zero so that a shorter value is widened: the two bytes 7, 0 read as 7.
    uint32_t number = 0;
    DWORD got = sizeof number;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &got) ==
        ERROR_SUCCESS)
        value = static_cast<int>(number);
    return true;
}

bool RegistryPrivateStorage::ReadString(const std::wstring& name, std::wstring& value)
{
    PrivateKey key(m_root, m_path);
    if (!key.Get())
        return false;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> bytes(size);
    // An empty value has nothing to fetch, so the second query is skipped.
    if (size && RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
        return false;
    // Rounds down to whole UTF-16 units: 7 bytes are decoded as 6.
    std::wstring text = win::RegStringFromBytes(bytes.data(), size & ~DWORD{1});
    if (!text.empty())
        value = text;
    return true;
}

bool RegistryPrivateStorage::WriteQword(const std::wstring& name, uint64_t value)
{
    // Asks for more rights than kReadWrite, so it can fail on a key where WriteDword succeeds.
    return RegStorage().WriteQword(m_root, m_path, name, value, KEY_ALL_ACCESS);
}

bool RegistryPrivateStorage::WriteDword(const std::wstring& name, int value)
{
    PrivateKey key(m_root, m_path);
    if (!key.Writable())
        return false;
    // -3 becomes 0xFFFFFFFD, which ReadDword casts back to -3.
    uint32_t number = static_cast<uint32_t>(value);
    return RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                          sizeof number) == ERROR_SUCCESS;
}

bool RegistryPrivateStorage::WriteString(const std::wstring& name, const wchar_t* value)
{
    PrivateKey key(m_root, m_path);
    // Checked before the conversion below, which needs a real text.
    if (!key.Writable() || !value)
        return false;
    // Includes the terminator, so an empty text still writes 2 bytes.
    std::vector<BYTE> bytes = win::RegStringBytes(value);
    return RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())) ==
           ERROR_SUCCESS;
}

} // namespace orvID
