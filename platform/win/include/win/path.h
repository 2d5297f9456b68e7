// Path spelling: from the Windows forms the code writes to the POSIX paths the system opens.
// Keeps: both '/' and '\' separate components and '/' is produced; a path whose exact
// spelling does not exist is matched case-insensitively, component by component, as
// NTFS would (the first match in name order wins when several spellings exist); a tail
// that does not exist at all keeps the caller's spelling, so new files can be created.
// A leading drive prefix ("C:") and the "\\?\" prefix are dropped: "C:\data" is "/data".
// Leaves out: 8.3 short names, stripping of trailing dots and spaces, alternate data streams.
// Every file call in this library resolves its paths through ResolvePath.
#pragma once

#include "win/types.h"

#include <filesystem>
#include <string>
#include <string_view>

#pragma GCC visibility push(default)

namespace win {

// Separators turned into '/', prefixes dropped; no file system access.
std::wstring NormalizeSeparators(std::wstring_view path);
// The path the system should open for a Windows path (see above). Empty input stays empty.
std::filesystem::path ResolvePath(std::wstring_view path);
// A POSIX path as the wide text the calls hand back.
std::wstring WidePath(const std::filesystem::path& path);

// Case-insensitive comparison of names (simple Unicode upper-casing, as NTFS compares).
int CompareNoCase(std::wstring_view a, std::wstring_view b);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
wchar_t UpperCase(wchar_t c);
wchar_t LowerCase(wchar_t c);

// Copies `text` into a caller's buffer of `capacity` characters with the usual Windows
// return: the length written (without the terminator) when it fits, otherwise the size
// needed including the terminator (and nothing useful written).
DWORD CopyToBuffer(std::wstring_view text, LPWSTR buffer, DWORD capacity);

} // namespace win

#pragma GCC visibility pop
