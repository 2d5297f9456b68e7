// CString::Format with the Windows printf rules.
#include "mfc/afx.h"

#include "testing/cstring_print.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// Checks the text produced by Format, AppendFormat and FormatV, with the bulk of the conversions
// in one table. Fmt formats into a new CString, so the rows are computed while the table is built
// and the loop just compares them. In a wide format %s and %c take wide arguments and %S and %C
// narrow ones; in a narrow format the roles are swapped.
struct FormatCase {
    CString got;
    const wchar_t* expected;
};

template <class... Args>
CString Fmt(const wchar_t* format, const Args&... args)
{
    CString s;
    s.Format(format, args...);
    return s;
}

} // namespace

TEST(MfcCStringFormat, WindowsRulesTable)
{
    const CString wide(L"w\u00E9");
    // Some results follow from the argument's width or from rounding. %hd keeps 16 bits, so 70000
    // gives 70000 - 65536 = 4464, and %hhd keeps 8, so 300 gives 44. %.0f turns 2.5 into 2 because
    // a tie goes to the even digit. %05s pads text with zeros, %p prints 16 upper-case digits
    // without a prefix, and a lone % at the end is copied as it stands.
    const FormatCase cases[] = {
        {Fmt(L"%s", L"wide"), L"wide"},
        {Fmt(L"%S", "narrow"), L"narrow"},
        {Fmt(L"%S", "caf\xC3\xA9"), L"caf\u00E9"},
        {Fmt(L"%hs|%ls|%ws", "n", L"l", L"w"), L"n|l|w"},
        {Fmt(L"%s", wide), L"w\u00E9"},
        {Fmt(L"[%6s][%-6s]", L"ab", L"cd"), L"[    ab][cd    ]"},
        {Fmt(L"[%.2s][%5.1S]", L"abc", "xyz"), L"[ab][    x]"},
        {Fmt(L"[%05s]", L"ab"), L"[000ab]"},
        {Fmt(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {Fmt(L"%d %i %u", -5, 7, 4000000000u), L"-5 7 4000000000"},
        {Fmt(L"%x %X %#x %o", 255, 255, 255, 8), L"ff FF 0xff 10"},
        {Fmt(L"%I64d %lld %I64u", INT64_MIN, 1234567890123LL, UINT64_MAX),
         L"-9223372036854775808 1234567890123 18446744073709551615"},
        {Fmt(L"%I64X", 0xABCDEF0123ULL), L"ABCDEF0123"},
        {Fmt(L"%ld %lu", -1, 0xFFFFFFFFu), L"-1 4294967295"},
        {Fmt(L"%Id %zu", ptrdiff_t(-3), size_t(9)), L"-3 9"},
        {Fmt(L"%hd %hu %hhd", 70000, 70000, 300), L"4464 4464 44"},
        {Fmt(L"[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42), L"[   42][42   ][00042][+42][ 42]"},
        {Fmt(L"[%*d][%-*d][%.*f]", 4, 7, 3, 8, 2, 3.14159), L"[   7][8  ][3.14]"},
        {Fmt(L"%.3d", 7), L"007"},
        {Fmt(L"%f %.2f %8.3f", 1.5, 2.345, -3.0), L"1.500000 2.35   -3.000"},
        {Fmt(L"%g %g %G", 0.0001, 1e20, 1e-10), L"0.0001 1e+20 1E-10"},
        {Fmt(L"%e", 12345.678), L"1.234568e+04"},
        {Fmt(L"%.0f", 2.5f), L"2"},
        {Fmt(L"%c%c%C", L'A', L'\u00E9', 'z'), L"A\u00E9z"},
        {Fmt(L"[%3c][%-3c]", L'x', L'y'), L"[  x][y  ]"},
        {Fmt(L"100%% %d%%", 5), L"100% 5%"},
        {Fmt(L"%p", reinterpret_cast<void*>(uintptr_t(0xBEEF))), L"000000000000BEEF"},
        {Fmt(L"no conversions"), L"no conversions"},
        {Fmt(L"%d:%02d:%02d.%03d", 1, 2, 3, 4), L"1:02:03.004"},
        {Fmt(L"trailing %"), L"trailing %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << CStringA(c.got).GetString();
}

TEST(MfcCStringFormat, NarrowFormatSwapsTheStringRules)
{
    CStringA s;
    s.Format("%s|%S|%c|%C", "narrow", L"wid\u00E9", 'n', L'\u00E9');
    EXPECT_STREQ(s, "narrow|wid\xC3\xA9|n|\xC3\xA9");
    CStringA cut;
    // The precision counts output bytes here: an é takes two in UTF-8, so 4 lets two of the three
    // through.
    cut.Format("[%.4S]", L"\u00E9\u00E9\u00E9"); // never half a character
    EXPECT_STREQ(cut, "[\xC3\xA9\xC3\xA9]");
}

TEST(MfcCStringFormat, AppendFormatKeepsTheText)
{
    CString s(L"frames:");
    s.AppendFormat(L" %d", 10);
    s.AppendFormat(L" %s", CString(L"done"));
    EXPECT_EQ(s, L"frames: 10 done");
    // s is both target and argument, so the result must be complete before it replaces the old
    // text. Left(6) gives "frames" without the colon.
    s.Format(L"%s/%s", s, s.Left(6)); // the old text is still readable while formatting
    EXPECT_EQ(s, L"frames: 10 done/frames");
}

namespace {

// Stands in for a caller's own variadic function: it starts and ends the va_list itself, and
// FormatV works in between.
CString FormatThroughVaList(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    CString s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

} // namespace

TEST(MfcCStringFormat, FormatVTakesAVaList)
{
    EXPECT_EQ(FormatThroughVaList(L"%s=%d", L"x", 3), L"x=3");
}

TEST(MfcCStringFormat, LongTextGrowsTheBuffer)
{
    CString s;
    s.Format(L"%2000d|%s", 1, L"end");
    // 2000 for the padded number, one for the bar and three for "end"; the padding is on the left,
    // so the 1 comes directly before the bar.
    EXPECT_EQ(s.GetLength(), 2004);
    EXPECT_EQ(s.Right(5), L"1|end");
}
