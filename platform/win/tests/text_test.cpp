/*
 * Checks conversion between wide strings and UTF-8 or UTF-16, what malformed input turns into, and
 * the copying of text into fixed-size UTF-16 fields.
 */
#include "win/text.h"

#include <gtest/gtest.h>

TEST(Text, RoundTripsThroughUtf8AndUtf16)
{
    const std::wstring samples[] = {L"", L"plain", L"Gr\u00fc\u00dfe", L"\u4e2d\u6587\u8def\u5f84", L"emoji \U0001F3AC end"};
    for (const auto& s : samples) {
        EXPECT_EQ(win::FromUtf8(win::ToUtf8(s)), s);
        EXPECT_EQ(win::FromUtf16(win::ToUtf16(s)), s);
    }
    // Characters above U+FFFF take a surrogate pair, so this one becomes two units.
    EXPECT_EQ(win::ToUtf16(L"\U0001F3AC").size(), 2u);
}

TEST(Text, BadInputBecomesReplacementCharacters)
{
    struct Case { std::string in; std::wstring out; };
    const Case cases[] = {
        {"a\xff" "b", L"a\ufffdb"},
        {"\xc0\xaf", L"\ufffd"},            // overlong '/': never decodes as a separator
        {"\xed\xa0\x80", L"\ufffd"},        // encoded surrogate
        {"trunc\xe4\xb8", L"trunc\ufffd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::FromUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(win::FromUtf16(std::u16string(1, u'\xd800')), L"\ufffd");
}

TEST(Text, FixedFieldsRefuseTextThatDoesNotFit)
{
    char16_t field[4];
    // Three characters and the terminator fill the four units; four characters would need five.
    EXPECT_TRUE(win::CopyToUtf16Field(L"abc", field, 4));
    EXPECT_EQ(win::ReadUtf16Field(field, 4), L"abc");
    EXPECT_FALSE(win::CopyToUtf16Field(L"abcd", field, 4));
    EXPECT_EQ(win::ReadUtf16Field(field, 4), L"abc"); // untouched
    const char16_t full[3] = {u'x', u'y', u'z'};
    // A field without a terminator is read up to its capacity.
    EXPECT_EQ(win::ReadUtf16Field(full, 3), L"xyz");
}
