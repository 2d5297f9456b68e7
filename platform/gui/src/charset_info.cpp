/*
 * Translates between a character set, a code page and a font signature bit by searching one
 * constant table in order and filling the result from the row found.
 */
#include "gui/charset_info.h"

#include "gui/gdi.h"

#include <cstdint>
#include <cstring>

namespace {

struct Row {
    UINT charset;
    UINT codePage;
    int bit; // of fsCsb[0]
};

const Row kRows[] = {
    {ANSI_CHARSET, 1252, 0},        {EASTEUROPE_CHARSET, 1250, 1}, {RUSSIAN_CHARSET, 1251, 2},
    {GREEK_CHARSET, 1253, 3},       {TURKISH_CHARSET, 1254, 4},    {HEBREW_CHARSET, 1255, 5},
    {ARABIC_CHARSET, 1256, 6},      {BALTIC_CHARSET, 1257, 7},     {VIETNAMESE_CHARSET, 1258, 8},
    {THAI_CHARSET, 874, 16},        {SHIFTJIS_CHARSET, 932, 17},   {GB2312_CHARSET, 936, 18},
    {HANGEUL_CHARSET, 949, 19},     {CHINESEBIG5_CHARSET, 950, 20}, {JOHAB_CHARSET, 1361, 21},
    {SYMBOL_CHARSET, 42, 31},
};

} // namespace

BOOL TranslateCharsetInfo(DWORD* source, LPCHARSETINFO info, DWORD flags)
{
    if (!info)
        return FALSE;
    const Row* found = nullptr;
    // The pointer argument carries the number itself for charset and code page lookups; only
    // TCI_SRCFONTSIG reads through it.
    auto value = static_cast<UINT>(reinterpret_cast<uintptr_t>(source));
    for (const Row& row : kRows) {
        bool match = false;
        switch (flags) {
        case TCI_SRCCHARSET: match = row.charset == value; break;
        case TCI_SRCCODEPAGE: match = row.codePage == value; break;
        // With several bits set the earliest row wins: 0x6 has bits 1 and 2 and gives code page
        // 1250.
        case TCI_SRCFONTSIG: match = source && (source[0] & (1u << row.bit)) != 0; break;
        default: return FALSE;
        }
        if (match) {
            found = &row;
            break;
        }
    }
    if (!found)
        return FALSE;
    std::memset(info, 0, sizeof *info);
    info->ciCharset = found->charset;
    info->ciACP = found->codePage;
    // Unsigned, because bit 31 does not fit a signed shift.
    info->fs.fsCsb[0] = 1u << found->bit;
    return TRUE;
}
