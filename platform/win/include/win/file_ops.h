// Whole-file operations: attributes, delete, move, copy.
// Keeps: FILE_ATTRIBUTE_DIRECTORY; READONLY from the owner's write permission (setting it
// clears every write bit, clearing it gives the owner write permission back); HIDDEN for
// names that start with a dot; NORMAL when nothing else applies. A read-only file cannot be
// deleted or replaced (ERROR_ACCESS_DENIED); MoveFileW moves a file across file systems by
// copying, MoveFileExW only with MOVEFILE_COPY_ALLOWED (else ERROR_NOT_SAME_DEVICE); a move
// that only changes the case of a name renames the file. CopyFileW keeps the data, the
// permissions and the last write time.
// Leaves out: SYSTEM, ARCHIVE and HIDDEN cannot be set (HIDDEN is part of the name here);
// MOVEFILE_DELAY_UNTIL_REBOOT; copy progress callbacks.
#pragma once

#include "win/file.h"
#include "win/types.h"

#pragma GCC visibility push(default)

#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
#define MOVEFILE_WRITE_THROUGH 0x8u

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;

// INVALID_FILE_ATTRIBUTES with the last error when the file does not exist.
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);

BOOL DeleteFileW(LPCWSTR fileName);
BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
// With failIfExists an existing target fails with ERROR_FILE_EXISTS.
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);

#pragma GCC visibility pop
