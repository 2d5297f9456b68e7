// Folder listings: FindFirstFileW / FindNextFileW / FindClose.
// Keeps: patterns with '*' and '?' matched case-insensitively against the whole name
// ("*.*" matches every name, with or without a dot); "." and ".." come first, as Windows
// gives them, in every folder but the root; the other entries come sorted by name
// ignoring case, as NTFS returns them; a pattern without wildcards finds that one entry
// under its on-disk spelling. The listing is taken when FindFirstFileW is called.
// A missing folder fails with ERROR_PATH_NOT_FOUND, no match with ERROR_FILE_NOT_FOUND,
// the end of the listing with ERROR_NO_MORE_FILES.
// Leaves out: 8.3 names (cAlternateFileName stays empty), FindFirstFileExW, the DOS
// special cases of '<', '>' and a trailing '.'.
#pragma once

#include "win/file.h"
#include "win/types.h"

#pragma GCC visibility push(default)

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using PWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// INVALID_HANDLE_VALUE with the last error when nothing matches.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData);
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData);
BOOL FindClose(HANDLE findFile);

namespace win {
// True when `name` matches the wildcard `pattern` ('*' and '?'), ignoring case.
bool MatchesWildcard(std::wstring_view pattern, std::wstring_view name);
} // namespace win

#pragma GCC visibility pop
