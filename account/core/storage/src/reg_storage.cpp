// RegStorage: one open-do-close step per call.
#include "orvid/reg_storage.h"

#include <cstring>
#include <vector>

namespace orvID {

namespace {

// The end of every RegStorage write. The key is created when missing, so the first write to a new
// path works; `size` counts bytes, not characters. False when the key cannot be had with `access`
// or when `access` does not allow setting values.
bool SetValue(HKEY root, const std::wstring& path, const std::wstring& name, DWORD type, const void* data,
              DWORD size, REGSAM access)
{
    CreatedKey key(root, path, access);
    if (!key)
        return false;
    return RegSetValueExW(key.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

// The whole value's bytes; false when the key or the value cannot be read.
bool QueryAll(HKEY root, const std::wstring& path, const std::wstring& name, std::vector<BYTE>& bytes,
              REGSAM access)
{
    OpenedKey key(root, path, access);
    if (!key)
        return false;
    // The first query gets the length, the second the data.
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return false;
    bytes.assign(size, 0);
    // An empty value is a success with no bytes, and there is no buffer to pass to a second query.
    if (size == 0)
        return true;
    // The value may change between the two queries. If it grew, the second one fails; if it
    // shrank, the sizes differ. Both give false, so no caller sees cut or zero-padded data.
    return RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, bytes.data(), &size) == ERROR_SUCCESS &&
           size == bytes.size();
}

// Checks the length but not the type, so four REG_BINARY bytes serve as a DWORD while an
// eight-byte QWORD does not. `out` is written only on success.
bool QueryFixed(HKEY root, const std::wstring& path, const std::wstring& name, void* out, size_t size,
                REGSAM access)
{
    std::vector<BYTE> bytes;
    if (!QueryAll(root, path, name, bytes, access) || bytes.size() != size)
        return false;
    std::memcpy(out, bytes.data(), size);
    return true;
}

// Opens and does not create, so deleting under an unknown path leaves no new key behind. `access`
// must include KEY_SET_VALUE; any failure is dropped, as the callers return nothing.
void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    OpenedKey key(root, path, access);
    if (key)
        RegDeleteValueW(key.Get(), name.c_str());
}

std::vector<BYTE> Utf16Units(const std::wstring& text)
{
    std::vector<BYTE> bytes = win::RegStringBytes(text);
    // RegStringBytes ends its result with a two-byte terminator even for an empty text, so the
    // subtraction cannot wrap: L"abc" goes from 8 bytes to 6, L"" from 2 to 0.
    bytes.resize(bytes.size() - 2); // no terminator
    return bytes;
}

} // namespace

CreatedKey::CreatedKey(HKEY root, const std::wstring& path, REGSAM access)
{
    // One call covers both cases: it opens an existing key or creates it with any missing parents.
    // Non-volatile keys outlast a restart.
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &m_key,
                        nullptr) != ERROR_SUCCESS)
        m_key = nullptr;
}

CreatedKey::~CreatedKey()
{
    if (m_key)
        RegCloseKey(m_key);
}

OpenedKey::OpenedKey(HKEY root, const std::wstring& path, REGSAM access)
{
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &m_key) != ERROR_SUCCESS)
        m_key = nullptr;
}

OpenedKey::~OpenedKey()
{
    if (m_key)
        RegCloseKey(m_key);
}

bool RegStorage::WriteDword(HKEY root, const std::wstring& path, const std::wstring& name, uint32_t value,
                            REGSAM access)
{
    return SetValue(root, path, name, REG_DWORD, &value, sizeof value, access);
}

bool RegStorage::WriteNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                   const std::string& value, REGSAM access)
{
    // The whole length is stored, embedded zeros included, but ReadNarrowBinary stops at the first
    // zero: `a`, `b`, 0, `c` writes 4 bytes and reads back as "ab".
    return SetValue(root, path, name, REG_BINARY, value.data(), static_cast<DWORD>(value.size()), access);
}

bool RegStorage::WriteWideBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                 const std::wstring& value, REGSAM access)
{
    std::vector<BYTE> bytes = Utf16Units(value);
    return SetValue(root, path, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()), access);
}

bool RegStorage::WriteString(HKEY root, const std::wstring& path, const std::wstring& name,
                             const std::wstring& value, REGSAM access)
{
    // The terminator is part of the stored size: five characters take (5 + 1) * 2 = 12 bytes.
    std::vector<BYTE> bytes = win::RegStringBytes(value);
    return SetValue(root, path, name, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()), access);
}

bool RegStorage::WriteBool(HKEY root, const std::wstring& path, const std::wstring& name, bool value,
                           REGSAM access)
{
    // Exactly 1 or 0, because ReadBool accepts no other number as true.
    return WriteDword(root, path, name, value ? 1u : 0u, access);
}

bool RegStorage::WriteBytes(HKEY root, const std::wstring& path, const std::wstring& name, const void* data,
                            uint32_t size, REGSAM access)
{
    return SetValue(root, path, name, REG_BINARY, data, size, access);
}

bool RegStorage::WriteQword(HKEY root, const std::wstring& path, const std::wstring& name, uint64_t value,
                            REGSAM access)
{
    return SetValue(root, path, name, REG_QWORD, &value, sizeof value, access);
}

bool RegStorage::ReadDword(HKEY root, const std::wstring& path, const std::wstring& name, uint32_t& value,
                           REGSAM access)
{
    return QueryFixed(root, path, name, &value, sizeof value, access);
}

bool RegStorage::ReadNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                  std::string& value, REGSAM access)
{
    std::vector<BYTE> bytes;
    if (!QueryAll(root, path, name, bytes, access))
        return false;
    std::string text(bytes.begin(), bytes.end());
    // Without a zero byte, find gives npos and substr keeps the whole text. A terminator stored by
    // another program is cut off here.
    value = text.substr(0, text.find('\0'));
    return true;
}

bool RegStorage::ReadWideBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                std::wstring& value, REGSAM access)
{
    std::vector<BYTE> bytes;
    if (!QueryAll(root, path, name, bytes, access))
        return false;
    // Clears the lowest bit of the count, since half a UTF-16 unit cannot be decoded: 7 bytes
    // become 6.
    value = win::RegStringFromBytes(bytes.data(), bytes.size() & ~size_t{1});
    return true;
}

bool RegStorage::ReadString(HKEY root, const std::wstring& path, const std::wstring& name, std::wstring& value,
                            REGSAM access)
{
    // The type is not looked at, so one decoder serves both; a REG_SZ terminator ends the text
    // like any other zero unit.
    return ReadWideBinary(root, path, name, value, access);
}

bool RegStorage::ReadBool(HKEY root, const std::wstring& path, const std::wstring& name, bool& value,
                          REGSAM access)
{
    // Read into a local so that `value` keeps its old content when the read fails.
    uint32_t number = 0;
    if (!ReadDword(root, path, name, number, access))
        return false;
    // A comparison with 1, not a test for nonzero: a stored 2 gives false.
    value = number == 1;
    return true;
}

bool RegStorage::ReadBytes(HKEY root, const std::wstring& path, const std::wstring& name, void* buffer,
                           uint32_t capacity, uint32_t& read, REGSAM access)
{
    OpenedKey key(root, path, access);
    if (!key)
        return false;
    DWORD size = 0;
    // Not tested at once, because a missing value is a success for a size request and a failure
    // for a read.
    LONG rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, &size);
    if (!buffer) {
        // Any failed query counts as size 0, so callers cannot tell a missing value from an empty
        // one. A missing key has already returned false above.
        read = rc == ERROR_SUCCESS ? size : 0;
        return true;
    }
    // Refused before anything is copied: a capacity of 4 for a 5-byte value leaves both `buffer`
    // and `read` untouched.
    if (rc != ERROR_SUCCESS || capacity < size)
        return false;
    // Goes in as the room available and comes back as the bytes copied. A value that grew since
    // the size query is still accepted if it fits and fails if it does not.
    DWORD got = capacity;
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer), &got) !=
        ERROR_SUCCESS)
        return false;
    read = got;
    return true;
}

bool RegStorage::ReadQword(HKEY root, const std::wstring& path, const std::wstring& name, uint64_t& value,
                           REGSAM access)
{
    return QueryFixed(root, path, name, &value, sizeof value, access);
}

// All seven deletes run the same DeleteValue, so the type in the name selects nothing:
// DeleteString removes a QWORD just as well.
void RegStorage::DeleteDword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    DeleteValue(root, path, name, access);
}

void RegStorage::DeleteNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    DeleteValue(root, path, name, access);
}

void RegStorage::DeleteWideBinary(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    DeleteValue(root, path, name, access);
}

void RegStorage::DeleteString(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    DeleteValue(root, path, name, access);
}

void RegStorage::DeleteBool(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    DeleteValue(root, path, name, access);
}

void RegStorage::DeleteBytes(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    DeleteValue(root, path, name, access);
}

void RegStorage::DeleteQword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access)
{
    DeleteValue(root, path, name, access);
}

} // namespace orvID
