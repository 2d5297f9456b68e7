// TranslateCharsetInfo: the Windows table of GDI character sets, their ANSI code pages and
// their font-signature bits.
// Keeps: TCI_SRCCHARSET (the charset passed as the pointer value), TCI_SRCCODEPAGE (the
// code page likewise) and TCI_SRCFONTSIG (a pointer to the code-page bits); FALSE for a
// value the table lacks. Rows: ANSI 1252, EASTEUROPE 1250, RUSSIAN 1251, GREEK 1253,
// TURKISH 1254, HEBREW 1255, ARABIC 1256, BALTIC 1257, VIETNAMESE 1258, THAI 874,
// SHIFTJIS 932, GB2312 936, HANGEUL 949, CHINESEBIG5 950, JOHAB 1361, SYMBOL 42.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

#define TCI_SRCCHARSET 1
#define TCI_SRCCODEPAGE 2
#define TCI_SRCFONTSIG 3

#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255
#define JOHAB_CHARSET 130
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define RUSSIAN_CHARSET 204
#define BALTIC_CHARSET 186

struct FONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
};

struct CHARSETINFO {
    UINT ciCharset;
    UINT ciACP;
    FONTSIGNATURE fs;
};
using LPCHARSETINFO = CHARSETINFO*;

BOOL TranslateCharsetInfo(DWORD* source, LPCHARSETINFO info, DWORD flags);

#pragma GCC visibility pop
