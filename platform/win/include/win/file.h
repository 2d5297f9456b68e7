// File handles: CreateFileW and the read/write/seek/size/time calls on them.
// Keeps: the creation dispositions with Windows' last errors (CREATE_ALWAYS and OPEN_ALWAYS
// on an existing file succeed with ERROR_ALREADY_EXISTS; CREATE_NEW fails with
// ERROR_FILE_EXISTS; a missing folder gives ERROR_PATH_NOT_FOUND); a file whose
// READONLY attribute is set cannot be opened for writing (ERROR_ACCESS_DENIED), even by root;
// a folder opens only with FILE_FLAG_BACKUP_SEMANTICS; FILE_FLAG_DELETE_ON_CLOSE removes the
// file when its last handle closes; FILE_FLAG_WRITE_THROUGH writes synchronously; other
// FILE_FLAG_* values are accepted. An OVERLAPPED passed to ReadFile/WriteFile only gives the
// offset: the call still completes before it returns.
// Leaves out: share modes are accepted but not enforced (POSIX has no mandatory share
// locks), asynchronous I/O, security attributes, template files.
// Paths go through win::ResolvePath.
#pragma once

#include "win/handle.h"
#include "win/types.h"

#pragma GCC visibility push(default)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u

#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_HIDDEN 0x2u
#define FILE_ATTRIBUTE_SYSTEM 0x4u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_TEMPORARY 0x100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

// A new handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reading at the end of the file succeeds with 0 bytes read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
// Writes everything or fails (ERROR_DISK_FULL when the disk is full).
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// With a null distanceHigh the distance is a signed 32-bit value. INVALID_SET_FILE_POINTER with
// the last error on failure (ERROR_NEGATIVE_SEEK before the start); the last error is
// NO_ERROR on success, so callers passing distanceHigh can tell a real 0xFFFFFFFF.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
// Cuts or extends the file at the current position.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Creation time is the birth time where the file system records it, else the change time.
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// The creation time cannot be set here and is ignored; null leaves a time unchanged.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

#pragma GCC visibility pop
