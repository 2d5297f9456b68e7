// The registry: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE in a file-backed store.
// Keeps: key names matched ignoring case (enumerated in name order, with their spelling
// as created); values in the order they were first set; value data kept as the exact bytes
// and type given, so a size query returns exactly what was written (REG_SZ data is UTF-16LE
// as on Windows: 2 bytes per unit, terminator included; RegStringBytes makes it from a wide
// string). A size query with null data succeeds with the size; a short buffer gives
// ERROR_MORE_DATA and the size needed. A key with subkeys cannot be deleted by RegDeleteKeyW
// (ERROR_ACCESS_DENIED); a handle to a deleted key fails with ERROR_KEY_DELETED. A handle
// opened without KEY_SET_VALUE or KEY_CREATE_SUB_KEY is refused those operations.
// Results are LONG Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
//
// Storage: one file per hive, $XDG_CONFIG_HOME/orvkv/registry/<hive>.reg (default
// ~/.config). Every change takes an exclusive lock shared by all processes, re-reads the
// hive under it, and replaces the file through a flushed temporary file and a rename:
// concurrent writers lose nothing and a crash leaves the previous state.
//
// Leaves out: HKEY_LOCAL_MACHINE is per-user here and needs no rights; the 32- and 64-bit
// views (KEY_WOW64_32KEY/64KEY) are one and the same; volatile keys, security, class names,
// change notification, RRF_NOEXPAND-less expansion (RegGetValueW never expands).
#pragma once

#include "win/error.h"
#include "win/types.h"

#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0x0u
#define REG_OPTION_VOLATILE 0x1u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

#define RRF_RT_REG_NONE 0x00000001u
#define RRF_RT_REG_SZ 0x00000002u
#define RRF_RT_REG_EXPAND_SZ 0x00000004u
#define RRF_RT_REG_BINARY 0x00000008u
#define RRF_RT_REG_DWORD 0x00000010u
#define RRF_RT_REG_MULTI_SZ 0x00000020u
#define RRF_RT_REG_QWORD 0x00000040u
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000FFFFu
#define RRF_NOEXPAND 0x10000000u
#define RRF_ZEROONFAILURE 0x20000000u

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Closing a predefined key succeeds and does nothing.
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// RegDeleteKeyW with a view (KEY_WOW64_32KEY/64KEY): there is one view, so the flag changes nothing.
LONG RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM view, DWORD reserved);
// Renames key\subKey (or key itself) to newName within its parent, subkeys and values kept.
// ERROR_ALREADY_EXISTS when the parent already has a key of that name; newName is one name,
// no separator (ERROR_INVALID_PARAMETER).
LONG RegRenameKey(HKEY key, LPCWSTR subKey, LPCWSTR newName);
// Null subKey: empties `key` (values and subkeys) but keeps it.
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// `nameLength` in characters: in, the buffer size; out, the name length without terminator.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR className,
                   LPDWORD classLength, LPFILETIME lastWriteTime);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, LPFILETIME lastWriteTime);
// Copies the values and subkeys of key\subKey (or key itself) into `destination`.
LONG RegCopyTreeW(HKEY source, LPCWSTR subKey, HKEY destination);
// Type filtering by RRF_RT_*; string data gets a UTF-16 terminator when it lacks one.
LONG RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data, LPDWORD dataSize);

namespace win {
// REG_SZ/REG_EXPAND_SZ data for a wide string: UTF-16LE with its terminator.
std::vector<BYTE> RegStringBytes(std::wstring_view text);
// The text of REG_SZ-style data, up to its first zero unit.
std::wstring RegStringFromBytes(const BYTE* data, size_t size);
} // namespace win

#pragma GCC visibility pop
