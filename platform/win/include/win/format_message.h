// System message texts of result codes.
// Keeps: FormatMessageW with FORMAT_MESSAGE_FROM_SYSTEM finds an English text for the Win32
// error codes of win/error.h, also in their HRESULT form (HRESULT_FROM_WIN32); other codes
// (E_FAIL and the COM area's own) have no text: the call fails with ERROR_MR_MID_NOT_FOUND.
// FORMAT_MESSAGE_ALLOCATE_BUFFER hands out a buffer for LocalFree; FROM_HMODULE is accepted
// and finds nothing beyond the system's texts; inserts are never expanded.
// Leaves out: FROM_STRING, argument arrays, languages other than the default.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define ERROR_MR_MID_NOT_FOUND 317L

// The number of characters written (the text ends in "\r\n"), 0 with the last error set.
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     void* arguments);
// Frees a buffer that FORMAT_MESSAGE_ALLOCATE_BUFFER handed out; returns null.
void* LocalFree(void* memory);

#pragma GCC visibility pop
