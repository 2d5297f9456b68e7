// The timed-line readers, SAMI, and the helpers they share.
#include "subtitle_test_support.h"

#include <gtest/gtest.h>

using namespace subtitle_tests;

namespace {

// Feeds short subtitle texts, built in memory, to one reader at a time and compares the return
// value and the entries it leaves with the expected ones. RunCases drives the tables of cases
// through ReadWith and EntriesOf. What an entry list can't show, such as styles and segments, is
// read from the document itself, while the markup converter and the character search are called
// directly. The last test pins rows of the reader table by position.
struct ReaderCase {
    const char* name;
    SubtitleReader reader;
    std::string text;
    bool result;
    std::vector<Entry> entries;
};

// Entries are compared even when the reader returns false, so a failing case also fixes what stays
// in the document: "microdvd bad line" fails on its second line and still keeps the entry from its
// first.
void RunCases(const std::vector<ReaderCase>& cases)
{
    for (const ReaderCase& c : cases) {
        ReadResult r = ReadWith(c.reader, c.text);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(EntriesOf(r.document), c.entries) << c.name;
    }
}

TEST(SubtitleReader, TimedLineFormats)
{
    // MPL2 times are tenths of a second, so [10][25] gives 1000 to 2500. VPlayer lines carry no
    // end; the expected ends fit 1000 ms plus 50 per character: "Hi" lasts 1100, "a|b" lasts 1150.
    // MicroDVD numbers pass through unscaled; an open end becomes 60 for a start of 0, but is cut
    // to 40 when the next line starts there. A lower-case MicroDVD code is closed at the end of
    // its own line, an upper-case one runs on, and an unknown one stays in the text.
    RunCases({
        {"srt", ReadSubRip, "1\n00:00:01,000 --> 00:00:02,500\nHello <i>you</i>\n\n2\n00:00:03,000 --> 00:00:04,000\nTwo\n", true,
         {{1000, 2500, L"Hello {\\i1}you{\\i}"}, {3000, 4000, L"Two"}}},
        {"srt text before time", ReadSubRip, "Hello\n00:00:01,000 --> 00:00:02,500\nx\n", false, {}},
        {"srt number inside block", ReadSubRip, "1\n00:00:01,000 --> 00:00:02,000\nA\n7\nB\n", true, {{1000, 2000, L"A\\N7\\NB"}}},
        {"srt counter after blank", ReadSubRip, "00:00:01,000 --> 00:00:02,000\nA\n\n7\n00:00:03,000 --> 00:00:04,000\nB", true,
         {{1000, 2000, L"A"}, {3000, 4000, L"B"}}},
        {"srt huge hours saturate", ReadSubRip, "99999999999:00:00,000 --> 99999999999:00:00,000\nx\n", true,
         {{2147483647, 2147483647, L"x"}}},
        {"braced", ReadSubRipBraced, "{0:00:01}{0:00:03}One|Two\n", true, {{1000, 3000, L"One\\NTwo"}}},
        {"braced bad", ReadSubRipBraced, "{0:00:01}x\n", false, {}},
        {"vplayer", ReadVPlayer, "0:00:05:Hi\n", true, {{5000, 6100, L"Hi"}}},
        {"vplayer bar", ReadVPlayer, "0:00:01:a|b\n", true, {{1000, 2150, L"a\\Nb"}}},
        {"mpl2", ReadMpl2, "[10][25]/Hey|you\n", true, {{1000, 2500, L"{\\i1}Hey{\\i0}\\Nyou"}}},
        {"mpl2 bad", ReadMpl2, "[10]x\n", false, {}},
        {"subviewer", ReadSubViewer, "[STYLE]it\n00:00:01.50,00:00:03.00\nLine[br]two\n", true,
         {{1500, 3000, L"{\\i1}Line\\Ntwo"}}},
        {"subviewer default font", ReadSubViewer, "[FONT]Arial[SIZE]18[COLF]&HFFFFFF\n00:00:01.00,00:00:02.00\nx\n", true,
         {{1000, 2000, L"x"}}},
        {"subviewer settings", ReadSubViewer, "[FONT]Times,[SIZE]24[COLF]&H00FF00[STYLE]bd st\n00:00:01.00,00:00:02.00\nx\n",
         true, {{1000, 2000, L"{\\fnTimes\\c&H00FF00\\fs24\\s1}x"}}},
        {"subviewer text at end of file", ReadSubViewer, "00:00:01.00,00:00:02.00", false, {}},
        {"microdvd open end", ReadMicroDvd, "{0}{}x\n{100}{200}y\n", true, {{0, 60, L"x"}, {100, 200, L"y"}}},
        {"microdvd clamp", ReadMicroDvd, "{10}{}a\n{40}{90}b\n", true, {{10, 40, L"a"}, {40, 90, L"b"}}},
        {"microdvd lower case code", ReadMicroDvd, "{0}{10}{y:i}one|two\n", true, {{0, 10, L"{\\i1}one{\\i}\\Ntwo"}}},
        {"microdvd upper case code", ReadMicroDvd, "{0}{10}{Y:i}one|two\n", true, {{0, 10, L"{\\i1}one\\Ntwo"}}},
        {"microdvd unknown code", ReadMicroDvd, "{0}{10}{X:5}a\n", true, {{0, 10, L"{X:5}a"}}},
        {"microdvd codes", ReadMicroDvd, "{0}{10}{c:$0000ff}{f:Times}{s:20}{h:128}{o:10,20}a|b\n", true,
         {{0, 10, L"{\\c&Hff&}{\\fnTimes}{\\fs20.000000}{\\fe128}{\\move(10,20,0,0,0,0)}a{\\c}{\\fn}{\\fs}{\\fe}\\Nb"}}},
        {"microdvd bad line", ReadMicroDvd, "{0}{10}a\nplain\n", false, {{0, 10, L"a"}}},
    });
}

TEST(SubtitleReader, MicroDvdStylesAndSegmentsAfterTheClamp)
{
    // The {MAIN} line has no frame numbers and adds no entry; its codes go into the style "Main",
    // which the entries then name.
    ReadResult r = ReadWith(ReadMicroDvd, "{MAIN}{c:$ff0000}{y:bi}{s:22.5}{p:0}\n{10}{}a\n{40}{90}b\n");
    ASSERT_TRUE(r.result);
    // Has to stop the test on failure, because at() below throws for a missing key.
    ASSERT_EQ(r.document.styles.count(L"Main"), 1u);
    const SubtitleStyle& s = *r.document.styles.at(L"Main");
    // MicroDVD colour digits are taken over in the order written, unlike the SAMI ones, which are
    // swapped.
    EXPECT_EQ(s.colors[0], 0xFF0000u);
    EXPECT_TRUE(s.italic);
    EXPECT_EQ(s.fontSize, 22.5);
    EXPECT_EQ(s.alignment, 8);
    EXPECT_EQ(r.document.entries[0].style, L"Main");
    // Segments have to be built from the clamped ends. With a 60-frame end, "a" would run from 10
    // to 70 and overlap "b", giving three segments (10-40, 40-70, 70-90) instead of two.
    ASSERT_EQ(r.document.segments.size(), 2u);
    EXPECT_EQ(r.document.segments[0].end, 40);
    // A segment refers to its entries by index into document.entries.
    EXPECT_EQ(r.document.segments[0].entries, std::vector<int32_t>{0});
    EXPECT_EQ(r.document.segments[1].entries, std::vector<int32_t>{1});

    // An open-ended line that adds nothing leaves the entry before it alone.
    ReadResult empty = ReadWith(ReadMicroDvd, "{0}{500}a\n{10}{}\n{20}{30}b\n");
    // Clamping whatever entry happens to be last would cut "a" from 500 to 20 here, since {10}{}
    // stored nothing of its own.
    EXPECT_EQ(EntriesOf(empty.document), (std::vector<Entry>{{0, 500, L"a"}, {20, 30, L"b"}}));
}

TEST(SubtitleReader, Sami)
{
    // A SYNC has no end time, so the next one supplies it; the last entry runs to 0x7FFFFFFF. A
    // block holding just &nbsp; ends the text before it and adds no entry. Title, style and
    // comment text in the head must not leak into the entries.
    RunCases({
        {"sync", ReadSami, "<SAMI>\n<BODY>\n<SYNC Start=1000><P>Hi\n<SYNC Start=2500><P>&nbsp;\n</BODY></SAMI>\n", true,
         {{1000, 2500, L"Hi"}}},
        {"no sami", ReadSami, "<SYNC Start=1000>Hi\n", false, {}},
        {"comments", ReadSami, "<SAMI>\n<HEAD><TITLE>T</TITLE>\n<STYLE><!--\nP {color:red}\n-->\n</STYLE></HEAD>\n"
                               "<SYNC START=500>a<br>b\n<SYNC START=900M>x\n", true,
         {{500, 900, L"a\\Nb"}, {900, 0x7FFFFFFF, L"x"}}},
        {"last to the end", ReadSami, "<SAMI><SYNC START=100>last", true, {{100, 0x7FFFFFFF, L"last"}}},
    });
    // Colours are written red first in the markup and blue first in the override, so #123456
    // becomes 563412. The hash is optional, names and entities match in either case, a tag without
    // a counterpart is dropped, and an unclosed '<' takes the rest of the text with it.
    struct Case {
        std::wstring markup, converted;
    } cases[] = {
        {L"<font color=red>x</font>", L"{\\c&H0000ff&}x{\\c}"},
        {L"<font color=#00ff00>", L"{\\c&H00ff00&}"},
        {L"<font color=\"#123456\" face=x>y", L"{\\c&H563412&}y"},
        {L"<font color=000000>black", L"{\\c&H000000&}black"},
        {L"<I>a</I> <B>b</b> &QUOT;q&quot;", L"{\\i1}a{\\i} {\\b1}b{\\b} \"q\""},
        {L"<P Class=ENUSCC>text<unclosed", L"text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertSamiMarkup(c.markup), c.converted);
}

TEST(SubtitleReader, FindCharInTextSkipsTrailBytes)
{
    // 0x83 0x7C is one Shift-JIS character whose trail byte reads as '|'.
    const std::wstring text = {0x83, L'|', L'a', L'|', L'b'};
    // The bar at index 1 belongs to the lead byte 0x83, so the first real one is at 3. With the
    // flag set, or with charset 0, no pairing takes place and index 1 is found.
    EXPECT_EQ(FindCharInText(text, L'|', 0, false, 128), 3);
    EXPECT_EQ(FindCharInText(text, L'|', 0, true, 128), 1);
    EXPECT_EQ(FindCharInText(text, L'|', 0, false, 0), 1);
    EXPECT_EQ(FindCharInText(text, L'|', 4, false, 128), -1);
    // "\fe0" inside braces switches to ANSI for the rest, "\fe" back to the given charset.
    const std::wstring switched = {L'{', L'\\', L'f', L'e', L'0', L'}', 0x83, L'|', L'{', L'\\', L'f', L'e', L'}', 0x83, L'|'};
    // After "\fe0" the 0x83 at 6 is a character by itself, so the bar at 7 counts. The search from
    // 8 meets "\fe", goes back to charset 128 and takes 13 and 14 as one character.
    EXPECT_EQ(FindCharInText(switched, L'|', 0, false, 128), 7);
    EXPECT_EQ(FindCharInText(switched, L'|', 8, false, 128), -1);
    // A start past the end of the text gives -1 rather than an out-of-range read.
    EXPECT_EQ(FindCharInText(L"abc", L'|', 99, true, 1), -1);
}

TEST(SubtitleReader, TableListsTheElevenReadersInOrder)
{
    const auto& table = SubtitleReaderTable();
    // Stops here on a wrong size, since the rows below are indexed without a check.
    ASSERT_EQ(table.size(), 11u);
    EXPECT_EQ(table[0].reader, &ReadSubRip);
    EXPECT_EQ(table[3].reader, &ReadMicroDvd);
    EXPECT_EQ(table[3].timeUnit, 1);
    // The format code is not the row number: row 7 has code 8 and row 10 has code 9.
    EXPECT_EQ(table[7].formatCode, 8);
    EXPECT_EQ(table[10].reader, &ReadRealText);
    EXPECT_EQ(table[10].formatCode, 9);
}

} // namespace
