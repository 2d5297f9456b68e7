// File mappings: shared memory backed by the page file (named or unnamed) or by a file.
// Keeps: CreateFileMappingW(INVALID_HANDLE_VALUE, ...) makes zero-filled memory of the
// given size; on a name that exists it returns that object (with its own size and
// protection) and ERROR_ALREADY_EXISTS; names share the namespace of win/sync.h. Views
// (MapViewOfFile) see every other view's writes, in any process, at once; a view keeps
// its mapping alive after CloseHandle, as on Windows. View offsets must be multiples of
// the allocation granularity (64 KiB; else ERROR_MAPPED_ALIGNMENT); a view past the end
// of the mapping fails with ERROR_ACCESS_DENIED, as does a write view of a read-only
// mapping. Over a file handle (win/file.h) the mapping shows the file; a size beyond the
// file's end extends the file; FlushViewOfFile writes a file view back (msync).
// Leaves out: named mappings over files (ERROR_NOT_SUPPORTED), SEC_* flags other than
// SEC_COMMIT (ignored), executable views, MapViewOfFileEx at a chosen address, large pages.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define SEC_COMMIT 0x08000000u

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

#ifndef ERROR_FILE_INVALID
#define ERROR_FILE_INVALID 1006L
#endif
#ifndef ERROR_MAPPED_ALIGNMENT
#define ERROR_MAPPED_ALIGNMENT 1132L
#endif

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Null on failure. bytes == 0 maps from the offset to the end of the mapping.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// `base` must be an address MapViewOfFile returned (else ERROR_INVALID_ADDRESS).
BOOL UnmapViewOfFile(LPCVOID base);
// bytes == 0 flushes to the end of the view.
BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes);

inline HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh,
                                DWORD sizeLow, LPCWSTR name)
{
    return CreateFileMappingW(file, attributes, protect, sizeHigh, sizeLow, name);
}
inline HANDLE OpenFileMapping(DWORD access, BOOL inherit, LPCWSTR name) { return OpenFileMappingW(access, inherit, name); }

#pragma GCC visibility pop
