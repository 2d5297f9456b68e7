// Basic kernel types with the widths the Windows design gives them.
// Keeps: 32-bit DWORD/LONG/BOOL (never `long`, which is 64-bit here), pointer-sized
// handles and message parameters, 32-bit wchar_t as WCHAR (text on the wire is UTF-16).
// Leaves out: every type no code here uses.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using DWORD32 = uint32_t;
using DWORD64 = uint64_t;
using QWORD = uint64_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG64 = int64_t;
using ULONG64 = uint64_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using SSIZE_T = ptrdiff_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using FLOAT = float;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using PWSTR = wchar_t*;
using PCWSTR = const wchar_t*;

using HANDLE = void*;
using LPHANDLE = HANDLE*;
using PHANDLE = HANDLE*;
using HMODULE = struct HMODULE__*;
using HINSTANCE = HMODULE;
using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using FARPROC = intptr_t (*)();

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using ATOM = WORD;
using COLORREF = DWORD;
using LCID = DWORD;
using LANGID = WORD;
using REGSAM = DWORD;
using ACCESS_MASK = DWORD;

#ifndef TRUE
// BOOL is a plain 32-bit integer and success may be another non-zero value, as with
// PathIsDirectoryW, so test against FALSE rather than comparing with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define CONST const
#define WINAPI
#define CALLBACK
#define APIENTRY
#define __stdcall
#define __cdecl

// The cast through intptr_t sets every bit of the 64-bit pointer; the result is not null, so a
// null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// Counts wchar_t elements, terminator included: at most 259 characters, in 1040 bytes with 32-bit
// wchar_t.
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a) & 0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b) & 0xff))) << 8))
// The high half widens to DWORD before the shift, keeping bit 15 out of a signed int's sign bit.
// MAKELONG(0x5678, 0x1234) is 0x12345678; a high half of 0x8000 or more gives a negative LONG.
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a) & 0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b) & 0xffff))) << 16))
// The result is unsigned: a packed -5 reads back as 65531 until cast to SHORT. Bits above the low
// 32 are ignored by both LOWORD and HIWORD.
#define LOWORD(l) ((WORD)((DWORD_PTR)(l) & 0xffff))
#define HIWORD(l) ((WORD)(((DWORD_PTR)(l) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w) & 0xff))
#define HIBYTE(w) ((BYTE)(((DWORD_PTR)(w) >> 8) & 0xff))

// Pasting stops macro expansion of x, so only a literal works: _T("a") is L"a", but _T(NAME)
// becomes LNAME.
#define _T(x) L##x
#define TEXT(x) L##x

// Two DWORDs need only 4-byte alignment, so join the halves by shifting, as win::FileTimeToInt
// does, instead of casting the pointer to a 64-bit integer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// The halves match QuadPart on a little-endian machine only. QuadPart -1 reads as LowPart
// 0xFFFFFFFF and HighPart -1, since just the high half carries the sign.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#pragma GCC visibility pop
