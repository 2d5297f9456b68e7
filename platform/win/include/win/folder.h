// Folders: create, remove, the current folder, temporary names, full paths, free space.
// Keeps: CreateDirectoryW fails with ERROR_ALREADY_EXISTS or ERROR_PATH_NOT_FOUND as on
// Windows; RemoveDirectoryW only removes an empty folder (ERROR_DIR_NOT_EMPTY);
// GetTempPathW is $TMPDIR (default /tmp) with a trailing '/'; GetTempFileNameW makes
// "<path>/<up to 3 prefix chars><hex>.tmp" and creates the file when `unique` is 0.
// The buffer-filling calls return the length written, or the size needed including the
// terminator when the buffer is too small.
// GetDiskFreeSpaceExW of a path on a listed drive (win/drives.h) answers for that drive.
// Leaves out: per-drive current folders, security attributes.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR pathName);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// The Windows folder. There is none here: the root folder "/" is reported, so that what a
// caller looks for below it (system libraries) is simply not found.
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
// `tempFileName` must hold MAX_PATH characters. Returns the unique number used, 0 on failure.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName);
// Joins a relative name to the current folder and folds "." and ".." (no file system
// access, no case resolution); `filePart` points at the last component in `buffer`.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);

#pragma GCC visibility pop
