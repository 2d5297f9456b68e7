// Registry storage shared by the account client and the setup tool: stateless access to one
// named value at a time. Every call opens (or creates) its key, does its one thing and
// closes the key again; nothing is cached, so two processes always see each other's values.
// Nothing throws or shows anything: failures are results.
#pragma once

#include "win/registry.h"
#include "win/types.h"

#include <cstdint>
#include <string>

namespace orvID {

// `access` is the set of rights the key is opened or created with, and each call must ask for
// enough: a write needs KEY_SET_VALUE, so passing KEY_READ makes it return false. Reads judge a
// value by its length and bytes, not by its registry type.
class Storage {
public:
    virtual ~Storage() = default;

    // Stored as REG_DWORD, four bytes. Like the other writes, it creates a missing key first.
    virtual bool WriteDword(HKEY root, const std::wstring& path, const std::wstring& name, uint32_t value,
                            REGSAM access) = 0;
    // Stored as REG_BINARY without a terminator, so "abc" takes 3 bytes.
    virtual bool WriteNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                   const std::string& value, REGSAM access) = 0;
    // Stored as REG_BINARY, two bytes per UTF-16 unit and no terminator, so L"abc" takes 6 bytes.
    virtual bool WriteWideBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                 const std::wstring& value, REGSAM access) = 0;
    // Stored as REG_SZ with its terminator, which counts in the size: an empty text takes 2 bytes.
    virtual bool WriteString(HKEY root, const std::wstring& path, const std::wstring& name,
                             const std::wstring& value, REGSAM access) = 0;
    // Stored as a DWORD of 1 or 0, so ReadDword can read it as well.
    virtual bool WriteBool(HKEY root, const std::wstring& path, const std::wstring& name, bool value,
                           REGSAM access) = 0;
    // Stored as REG_BINARY; `data` must hold at least `size` bytes.
    virtual bool WriteBytes(HKEY root, const std::wstring& path, const std::wstring& name, const void* data,
                            uint32_t size, REGSAM access) = 0;
    virtual bool WriteQword(HKEY root, const std::wstring& path, const std::wstring& name, uint64_t value,
                            REGSAM access) = 0;

    // Succeeds only when the stored value is exactly 4 bytes long, whatever its type; otherwise
    // `value` is left as it was.
    virtual bool ReadDword(HKEY root, const std::wstring& path, const std::wstring& name, uint32_t& value,
                           REGSAM access) = 0;
    // The result ends at the first zero byte, so a text with an embedded zero does not come back
    // whole.
    virtual bool ReadNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                  std::string& value, REGSAM access) = 0;
    // A trailing odd byte is ignored. On success `value` is replaced even when the stored text is
    // empty.
    virtual bool ReadWideBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                std::wstring& value, REGSAM access) = 0;
    // Works with or without a stored terminator and ends at the first zero unit: the units a, b,
    // 0, c read as `ab`.
    virtual bool ReadString(HKEY root, const std::wstring& path, const std::wstring& name, std::wstring& value,
                            REGSAM access) = 0;
    // Needs a 4-byte value. Only 1 reads as true; a stored 2 is a successful read of false.
    virtual bool ReadBool(HKEY root, const std::wstring& path, const std::wstring& name, bool& value,
                          REGSAM access) = 0;
    // Null buffer: the value's size into `read` (0 for a missing value of an existing key).
    // Otherwise reads only when `capacity` holds the whole value.
    virtual bool ReadBytes(HKEY root, const std::wstring& path, const std::wstring& name, void* buffer,
                           uint32_t capacity, uint32_t& read, REGSAM access) = 0;
    // Succeeds only when the stored value is exactly 8 bytes long; otherwise `value` is left as it
    // was.
    virtual bool ReadQword(HKEY root, const std::wstring& path, const std::wstring& name, uint64_t& value,
                           REGSAM access) = 0;

    // Each deletes the named value, whatever its type; missing keys and values are ignored.
    virtual void DeleteDword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) = 0;
    virtual void DeleteNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                    REGSAM access) = 0;
    virtual void DeleteWideBinary(HKEY root, const std::wstring& path, const std::wstring& name,
                                  REGSAM access) = 0;
    virtual void DeleteString(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) = 0;
    virtual void DeleteBool(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) = 0;
    virtual void DeleteBytes(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) = 0;
    virtual void DeleteQword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) = 0;
};

// Has no data members, so a temporary `RegStorage()` does the same work as a long-lived object.
// RegistryPrivateStorage uses one for its QWORD calls.
class RegStorage final : public Storage {
public:
    bool WriteDword(HKEY root, const std::wstring& path, const std::wstring& name, uint32_t value,
                    REGSAM access) override;
    bool WriteNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name, const std::string& value,
                           REGSAM access) override;
    bool WriteWideBinary(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& value,
                         REGSAM access) override;
    bool WriteString(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& value,
                     REGSAM access) override;
    bool WriteBool(HKEY root, const std::wstring& path, const std::wstring& name, bool value,
                   REGSAM access) override;
    bool WriteBytes(HKEY root, const std::wstring& path, const std::wstring& name, const void* data, uint32_t size,
                    REGSAM access) override;
    bool WriteQword(HKEY root, const std::wstring& path, const std::wstring& name, uint64_t value,
                    REGSAM access) override;
    bool ReadDword(HKEY root, const std::wstring& path, const std::wstring& name, uint32_t& value,
                   REGSAM access) override;
    bool ReadNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name, std::string& value,
                          REGSAM access) override;
    bool ReadWideBinary(HKEY root, const std::wstring& path, const std::wstring& name, std::wstring& value,
                        REGSAM access) override;
    bool ReadString(HKEY root, const std::wstring& path, const std::wstring& name, std::wstring& value,
                    REGSAM access) override;
    bool ReadBool(HKEY root, const std::wstring& path, const std::wstring& name, bool& value,
                  REGSAM access) override;
    bool ReadBytes(HKEY root, const std::wstring& path, const std::wstring& name, void* buffer, uint32_t capacity,
                   uint32_t& read, REGSAM access) override;
    bool ReadQword(HKEY root, const std::wstring& path, const std::wstring& name, uint64_t& value,
                   REGSAM access) override;
    void DeleteDword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) override;
    void DeleteNarrowBinary(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) override;
    void DeleteWideBinary(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) override;
    void DeleteString(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) override;
    void DeleteBool(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) override;
    void DeleteBytes(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) override;
    void DeleteQword(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM access) override;
};

// A narrower store bound to one key under HKEY_CURRENT_USER.
class IPrivateStorage {
public:
    virtual ~IPrivateStorage() = default;
    // True for a value of any type or length, an empty one included.
    virtual bool ValueExists(const std::wstring& name) = 0;
    // Stricter than ReadDword: false, with `value` unchanged, unless exactly 8 bytes are stored.
    virtual bool ReadQword(const std::wstring& name, uint64_t& value) = 0;
    // Always true; 0 for a missing value or one longer than 4 bytes.
    virtual bool ReadDword(const std::wstring& name, int& value) = 0;
    // `value` changes only when the stored text is not empty.
    virtual bool ReadString(const std::wstring& name, std::wstring& value) = 0;
    virtual bool WriteQword(const std::wstring& name, uint64_t value) = 0;
    // The sign survives: the int is stored as its 32-bit pattern and ReadDword turns it back.
    virtual bool WriteDword(const std::wstring& name, int value) = 0;
    // A null `value` is refused. An empty text is stored, yet ReadString then leaves the caller's
    // string alone.
    virtual bool WriteString(const std::wstring& name, const wchar_t* value) = 0;
};

// Creates its key when missing, even for a read; falls back to reading when it cannot.
class RegistryPrivateStorage final : public IPrivateStorage {
public:
    // Only records where the key lives; the registry is first touched by the other methods.
    explicit RegistryPrivateStorage(std::wstring path);
    bool ValueExists(const std::wstring& name) override;
    bool ReadQword(const std::wstring& name, uint64_t& value) override;
    bool ReadDword(const std::wstring& name, int& value) override;
    bool ReadString(const std::wstring& name, std::wstring& value) override;
    bool WriteQword(const std::wstring& name, uint64_t value) override;
    bool WriteDword(const std::wstring& name, int value) override;
    bool WriteString(const std::wstring& name, const wchar_t* value) override;

private:
    // Set to HKEY_CURRENT_USER by the constructor. It is a predefined handle, so there is nothing
    // to close.
    HKEY m_root;
    // Kept as a path, not an open key: each method opens the key again and closes it before
    // returning.
    std::wstring m_path;
};

// Scope holders of an open key; empty when the call failed.
class CreatedKey {
public:
    // Opens the key, creating it and any missing parents first. Writes use this holder.
    CreatedKey(HKEY root, const std::wstring& path, REGSAM access);
    ~CreatedKey();
    // A copy would close the same handle a second time.
    CreatedKey(const CreatedKey&) = delete;
    CreatedKey& operator=(const CreatedKey&) = delete;
    // The holder keeps ownership: don't close the result or use it after the holder is gone.
    HKEY Get() const { return m_key; }
    explicit operator bool() const { return m_key != nullptr; }

private:
    // Null means the call failed, and the destructor then closes nothing.
    HKEY m_key = nullptr;
};

class OpenedKey {
public:
    // Does not create: a missing key leaves the holder empty. Reads and deletes use it, so asking
    // for a value under an unknown path adds no key.
    OpenedKey(HKEY root, const std::wstring& path, REGSAM access);
    ~OpenedKey();
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    HKEY Get() const { return m_key; }
    explicit operator bool() const { return m_key != nullptr; }

private:
    HKEY m_key = nullptr;
};

} // namespace orvID
