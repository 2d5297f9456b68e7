// Multi-byte text in Windows code pages (iconv underneath).
// Keeps: CP_ACP, CP_OEMCP and CP_THREAD_ACP are the process's ANSI code page, UTF-8 here
// (so a file name passed through the ANSI calls round-trips); 65001 UTF-8, 65000 UTF-7,
// any other number the Windows code page of that number (1252, 932, 936, 949, 950, 1361
// Johab, ...). A length of -1 takes the text up to and including its NUL. With no output
// buffer (size 0) the size needed is returned. Results count characters of the output;
// 0 with the last error set on failure (ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION
// for bad input under MB_ERR_INVALID_CHARS, ERROR_INVALID_PARAMETER for an unknown code page).
// Without MB_ERR_INVALID_CHARS a bad byte becomes U+FFFD; a character the target lacks
// becomes '?' (or the given default) and sets *usedDefault.
// IsDBCSLeadByteEx knows the lead-byte ranges of the double-byte code pages 932, 936, 949,
// 950 and 1361 (CP_ACP is UTF-8 here, which has none); every other code page has none.
// Leaves out: the MB_PRECOMPOSED/MB_COMPOSITE forms and WC_COMPOSITECHECK.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF7 65000u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x8u
#define ERROR_NO_UNICODE_TRANSLATION 1113L

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, LPWSTR wide, int wideSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int length, LPSTR text, int textSize,
                        const char* defaultChar, LPBOOL usedDefault);
UINT GetACP();
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

#pragma GCC visibility pop
