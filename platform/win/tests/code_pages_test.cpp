/*
 * Converts text between bytes and wide strings in several code pages and compares the results with
 * fixed expectations. Two helpers measure with a first call and fill with a second, so tests can
 * compare whole strings. Other tests call the API directly with a small buffer, to reach the
 * return counts and error codes that the helpers would hide. Each error code is read right after
 * the failing call, before another call can replace it.
 */
#include "win/char_case.h"
#include "win/code_pages.h"
#include "win/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring ToWide(UINT cp, const std::string& text, DWORD flags = 0)
{
    int n = MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A count of 0, from empty text or a failed conversion, gives an empty string and skips the
    // second call.
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n)
        MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string ToNarrow(UINT cp, const std::wstring& text, BOOL* usedDefault = nullptr)
{
    int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    if (n)
        WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, usedDefault);
    return out;
}

TEST(PlatformCodePages, ConversionsByCodePage)
{
    struct Case {
        UINT cp;
        std::string bytes;
        std::wstring text;
    };
    // Each pair is converted both ways. In the CP_ACP case three UTF-8 bytes must become one
    // character, which agrees with the GetACP check below.
    for (const Case& c : {Case{CP_UTF8, "caf\xC3\xA9", L"caf\u00E9"}, Case{1252, "caf\xE9", L"caf\u00E9"},
                          Case{1252, "\x80", L"\u20AC"}, Case{1251, "\xC0", L"\u0410"},
                          Case{932, "\x82\xA0", L"\u3042"}, Case{CP_ACP, "\xE2\x82\xAC", L"\u20AC"}}) {
        EXPECT_EQ(ToWide(c.cp, c.bytes), c.text) << c.cp;
        EXPECT_EQ(ToNarrow(c.cp, c.text), c.bytes) << c.cp;
    }
    EXPECT_EQ(GetACP(), CP_UTF8);
}

TEST(PlatformCodePages, TerminatorsBuffersAndBadInput)
{
    wchar_t buffer[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, buffer, 8), 3); // the NUL counts
    EXPECT_EQ(buffer[2], L'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, buffer, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape. Without MB_ERR_INVALID_CHARS the bad byte becomes U+FFFD instead of failing the
    // call.
    EXPECT_EQ(ToWide(CP_UTF8, "a\xFF" "b"), L"a\uFFFDb");
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(1252, L"a\u3042", &usedDefault), "a?");
    EXPECT_TRUE(usedDefault);
}

// Every byte of each double-byte code page against iconv's own view: a lead byte is one
// after which two bytes make a single character.
TEST(PlatformCodePages, LeadBytesAsTheConverterSeesThem)
{
    for (UINT codePage : {932u, 936u, 949u, 950u}) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char pair[2] = {static_cast<char>(b), 'A'};
            wchar_t wide[4] = {};
            const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, pair, 2, wide, 4);
            const char lone[1] = {static_cast<char>(b)};
            const bool alone = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, lone, 1, wide, 4) == 1;
            // n == 2 means the byte and the A became two characters. A lead byte must not both
            // stand alone and do that; a byte that stands alone without being a lead byte must do
            // it. A byte that is neither passes unchecked.
            if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b))) {
                EXPECT_FALSE(alone && n == 2) << codePage << " " << b;
            } else if (alone) {
                EXPECT_EQ(n, 2) << codePage << " " << b;
            }
        }
    }
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x83));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA5)); // half-width katakana is one byte
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, 0x83));
    EXPECT_FALSE(IsDBCSLeadByteEx(CP_ACP, 0xE3));
}

TEST(PlatformCodePages, CharLowerBuffLowersInPlace)
{
    std::wstring text = L"ABCÉЖZ";
    // The count covers five characters, so the final Z keeps its case.
    EXPECT_EQ(CharLowerBuffW(text.data(), 5), 5u);
    EXPECT_EQ(text, L"abcéжZ");
    EXPECT_EQ(CharLowerBuffW(nullptr, 3), 0u);
}

} // namespace
