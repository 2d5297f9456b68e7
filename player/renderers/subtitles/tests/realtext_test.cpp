// The RealText parser and reader.
#include "subtitle_test_support.h"

#include <gtest/gtest.h>

using namespace subtitle_tests;

namespace {

using Lines = std::map<std::pair<int32_t, int32_t>, std::wstring>;

// The map is keyed by start and end in milliseconds. Success goes out through ok, which may stay
// null when a test needs just the lines.
Lines Parse(const std::wstring& markup, bool* ok = nullptr)
{
    CRealTextParser parser;
    const bool parsed = parser.Parse(markup);
    if (ok)
        *ok = parsed;
    return parser.Result().lines;
}

TEST(RealText, ParseTimecode)
{
    // Short fractions are padded to milliseconds, so .5 is 500 and .25 is 250, but a fourth digit
    // isn't cut off: 1.2345 is 1000 plus 2345. The groups are base 60, so 1:02:03.25 is 3600 + 120
    // + 3.25 seconds, and a value too large stops at the int32_t maximum.
    struct Case {
        const wchar_t* value;
        int32_t ms;
    } cases[] = {{L"12.5", 12500}, {L"1:02:03.25", 3723250}, {L"90", 90000}, {L"1:30", 90000}, {L"", 0},
                 {L"0.001", 1},    {L"1.2345", 2345 + 1000}, {L"99:99:99:99:99:99:99:99", 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(CRealTextParser::ParseTimecode(c.value), c.ms) << std::wstring(c.value).size();
}

TEST(RealText, Lines)
{
    // Text piles up until a clear tag, which is why the second span of the first case repeats Hi.
    // A last line without an end lasts four seconds, 2000 to 6000. A begin that isn't later than
    // the open start closes no line, so A is lost.
    struct Case {
        const char* name;
        std::wstring markup;
        bool ok;
        Lines lines;
    } cases[] = {
        {"clear", L"<time begin='1' end='3'/>Hi<time begin='4'/>There<time begin='8'/><clear/>", true,
         {{{1000, 3000}, L"Hi"}, {{4000, 8000}, L"HiThere"}}},
        {"open end at the end", L"<time begin='2'/>Last", true, {{{2000, 6000}, L"Last"}}},
        {"begin not after the open start", L"<time begin='5'/>A<time begin='5'/><clear/>B", true,
         {{{5000, 9000}, L"B"}}},
        {"bold", L"<time begin='1' end='2'/><b>x</b>", true, {{{1000, 2000}, L"<b>x</b>"}}},
        {"font sizes", L"<time begin='1' end='2'/><font size=10 color=red>a</font><font size=\"20\">b</font>"
                       L"<font size='+2'>c</font>",
         true, {{{1000, 2000}, L"<font color=\"red\">a</font><font size=\"20\">b</font><font size=\"+2\">c</font>"}}},
        {"comment and unknown tags", L"<!-- note --><window duration='10'><time begin='1' end='2'/>a<br/>b<p>", true,
         {{{1000, 2000}, L"a\nb"}}},
        {"text after the last tag", L"<time begin='1' end='2'/>tail text", true, {{{1000, 2000}, L"tail text"}}},
        {"tag without >", L"<time begin='1' end='2'/>a<b", false, {}},
        {"attribute to the end", L"<time begin='1", false, {}},
        {"space before the name", L"<time begin='1' end='2'/>a< b>", true, {{{1000, 2000}, L"a<b>"}}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        Lines lines = Parse(c.markup, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        // Lines gathered before a parse failed carry no promise, so they are compared just on
        // success.
        if (c.ok) {
            EXPECT_EQ(lines, c.lines) << c.name;
        }
    }
}

TEST(RealText, ReaderTurnsTagsIntoOverrides)
{
    // RealText colours put red first and the overrides blue first, so #FF0000 turns into 0000ff.
    // Closing the inner font writes the outer colour again, because a bare reset would drop it.
    ReadResult r = ReadWith(ReadRealText,
                            "<window>\n<time begin=\"1\" end=\"2\"/><b>x</b>\n"
                            "<time begin=\"3\" end=\"4\"/><clear/><font color=\"#FF0000\" face=\"Times\">r<font "
                            "color=\"blue\">b</font>r</font>\n");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(EntriesOf(r.document),
              (std::vector<Entry>{{1000, 2000, L"{\\b1}x{\\b}"},
                                  {3000, 4000, L"{\\fnTimes}{\\c&H0000ff&}r{\\c&Hff0000&}b{\\c&H0000ff&}r{\\fn}{\\c}"}}));
    EXPECT_FALSE(ReadWith(ReadRealText, "<time begin=\"1\" end=\"2\"/>a<b\n").result);
    EXPECT_FALSE(ReadWith(ReadRealText, "").result);
}

} // namespace
