// Case mapping: Unicode simple mappings through the C.UTF-8 locale, ASCII when it is missing.
#include "string_chars.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace mfc_chars {
namespace {

locale_t Utf8Locale()
{
    // Created once and kept for the life of the process.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

} // namespace

wchar_t ToUpper(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
    locale_t locale = Utf8Locale();
    return locale ? wchar_t(towupper_l(wint_t(c), locale)) : c;
}

wchar_t ToLower(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c;
    locale_t locale = Utf8Locale();
    return locale ? wchar_t(towlower_l(wint_t(c), locale)) : c;
}

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

} // namespace mfc_chars
