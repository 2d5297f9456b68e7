// Timed text to SSA: the exact lines for alignment, styles, highlight, blink, karaoke,
// text boxes and placement, and boxes that break their limits.
#include "atom_builder.h"

#include <gtest/gtest.h>

using namespace mp4_test;

namespace
{

// White, opaque, 18-point text with the remaining fields at their defaults. Each test changes just
// the field it is about, so differences from kHeader come from that field.
MP4_Tx3gDescription Plain()
{
    MP4_Tx3gDescription d;
    d.default_style.font_size = 18;
    d.default_style.text_color = {255, 255, 255, 255};
    return d;
}

// Fixes the font to Arial, the video to 640x480 and both offsets to 0. The text box the converter
// reports is copied out only when a test asks for it.
std::wstring Convert(const std::wstring& text, const Bytes& boxes, const MP4_Tx3gDescription& d, int duration = 1000,
                     MP4_TextBox* out = nullptr)
{
    MP4_TextBox box;
    std::wstring line = ConvertTx3gToSsa(text, L"Arial", boxes.data(), int32_t(boxes.size()), 640, 480, 0, 0,
                                         duration, box, d);
    if (out)
        *out = box;
    return line;
}

// Each margin is the distance from the text box to the frame edge plus 2. With no box given the
// whole frame is used, so all four are 0 + 2.
const std::wstring kPrefix = L"0,0,Text,,2,2,2,2,,{\\clip(0,0,640,480)}";
// SSA writes colours as blue, green, red, and its alpha is inverted: opaque 255 becomes 00.
const std::wstring kWhite = L"{\\1cffffff\\1a00}";
const std::wstring kHeader = L"{\\b0\\i0\\u0}{\\fs18}" + kWhite + L"{\\fnArial}{\\an7}{\\2cffffff\\2a00}";

TEST(Tx3gToSsa, PlainTextGetsTheDefaultHeaderAndPlacement)
{
    EXPECT_EQ(Convert(L"Hi", {}, Plain()), kPrefix + kHeader + L"Hi");
    EXPECT_EQ(Convert(L"", {}, Plain()), kPrefix + kHeader);
}

// Covers all nine pairs. The numbers follow the numeric keypad: horizontal 0, 1, -1 is left,
// centre, right and vertical 0, 1, -1 is top, middle, bottom, so (1, -1) gives 2.
TEST(Tx3gToSsa, AlignmentTable)
{
    struct Case
    {
        int8_t h, v;
        int n;
    } cases[] = {{0, 0, 7}, {1, -1, 2}, {-1, 1, 6}, {0, -1, 1}, {0, 1, 4}, {1, 0, 8}, {1, 1, 5}, {-1, -1, 3}, {-1, 0, 9}};
    for (const Case& c : cases)
    {
        MP4_Tx3gDescription d = Plain();
        d.horizontal_justification = c.h;
        d.vertical_justification = c.v;
        EXPECT_NE(Convert(L"x", {}, d).find(L"{\\an" + std::to_wstring(c.n) + L"}"), std::wstring::npos)
            << int(c.h) << "," << int(c.v);
    }
}

TEST(Tx3gToSsa, DefaultStyleAndGenericFonts)
{
    MP4_Tx3gDescription d = Plain();
    // Bits of the face: 1 is bold, 2 italic, 4 underline. 5 therefore means bold and underlined.
    d.default_style.font_face = 5;
    d.default_style.text_color = {255, 0, 0, 255};
    std::wstring line = Convert(L"x", {}, d);
    // A match exactly at the prefix length proves that the style tags follow the prefix directly.
    EXPECT_EQ(line.find(L"{\\b1\\i0\\u1}{\\fs18}{\\1c0000ff\\1a00}"), kPrefix.size());
    struct Case
    {
        const wchar_t* given;
        // Generic names are matched without regard to case; other names pass through unchanged.
        const wchar_t* used;
    } fonts[] = {{L"Serif", L"Times New Roman"}, {L"SANS-SERIF", L"Arial"}, {L"monospace", L"Courier New"},
                 {L"Verdana", L"Verdana"}};
    for (const Case& c : fonts)
    {
        MP4_TextBox box;
        std::wstring l = ConvertTx3gToSsa(L"x", c.given, nullptr, 0, 640, 480, 0, 0, 0, box, Plain());
        EXPECT_NE(l.find(std::wstring(L"{\\fn") + c.used + L"}"), std::wstring::npos) << c.given;
    }
}

TEST(Tx3gToSsa, StyleRecordPastTheEndCoversToTheLastCharacter)
{
    // One record for characters 1 to 50 of a three-character text: italic, size 24, green with
    // alpha 128. The end is cut to 3, and the alpha becomes 255 - 128 = 127, hex 7f. The default
    // colour, size and face are restored after the run.
    Bytes styl = Atom("styl", Cat({U16(1), U16(1), U16(50), U16(1), U8(2), U8(24), U8(0), U8(255), U8(0), U8(128)}));
    std::wstring line = Convert(L"abc", styl, Plain());
    const std::wstring C = kWhite, S = L"{\\fs18}", F = L"{\\b0\\i0\\u0}";
    EXPECT_EQ(line, kPrefix + kHeader + L"a{\\1c00ff00\\1a7f}{\\fs24}{\\b0\\i1\\u0}bc" + C + S + F);
}

TEST(Tx3gToSsa, HighlightUsesTheHighlightColour)
{
    Bytes boxes = Cat({Atom("hclr", Cat({U8(1), U8(2), U8(3), U8(255)})), Atom("hlit", Cat({U16(0), U16(1)}))});
    std::wstring line = Convert(L"ab", boxes, Plain());
    EXPECT_EQ(line, kPrefix + kHeader + L"{\\3c030201\\3a00}{\\bord0.1}a" + kWhite + L"{\\bord}b");
}

TEST(Tx3gToSsa, BlinkTransformsEvery750Ms)
{
    // Phases start at 0, 750 and 1500 ms. The third begins before 2000 ms, so it is written whole
    // and runs to 2250. With duration 0 only the closing tag remains.
    std::wstring line = Convert(L"ab", Atom("blnk", Cat({U16(0), U16(2)})), Plain(), 2000);
    EXPECT_EQ(line, kPrefix + kHeader +
                        L"{\\t(0, 750, \\alpha&Hff&)}{\\t(750, 1500, \\alpha&H00&)}{\\t(1500, 2250, \\alpha&Hff&)}"
                        L"ab{\\alpha}");
    EXPECT_EQ(Convert(L"ab", Atom("blnk", Cat({U16(0), U16(2)})), Plain(), 0), kPrefix + kHeader + L"ab{\\alpha}");
}

TEST(Tx3gToSsa, KaraokeRecords)
{
    // Times are in milliseconds and the tags in hundredths of a second. The first record runs from
    // 1000 to 1500, giving kt100 and kf50; the second starts where the first ended, giving kt150
    // and kf70.
    Bytes krok = Atom("krok", Cat({U32(1000), U16(2), U32(1500), U16(0), U16(1), U32(2200), U16(1), U16(2)}));
    MP4_Tx3gDescription d = Plain();
    // Without an hclr box the karaoke colour is taken from the background colour.
    d.background_color = {0, 0, 255, 255};
    std::wstring line = Convert(L"ab", krok, d);
    const std::wstring blue = L"{\\1cff0000\\1a00}";
    EXPECT_EQ(line, kPrefix + kHeader + L"{\\kt100\\kf50}" + blue + L"a{\\kt}" + kWhite + L"{\\kt150\\kf70}" + blue +
                        L"b{\\kt}" + kWhite);
}

TEST(Tx3gToSsa, ContinuousKaraokeSweepsEachLine)
{
    MP4_Tx3gDescription d = Plain();
    d.display_flags = 0x800;
    std::wstring line = Convert(L"ab\ncde", {}, d, 1500);
    // The total of 100 is shared out by characters without counting the line feed: 2 of 5 gives
    // 40, 3 of 5 gives 60.
    EXPECT_EQ(line, kPrefix + kHeader + L"{\\1c000000\\1aff}" + L"{\\kf40}ab\n{\\kf60}cde");
    // A text ending with a line feed gets no tag for the empty last line.
    EXPECT_EQ(Convert(L"ab\n", {}, d, 1500), kPrefix + kHeader + L"{\\1c000000\\1aff}" + L"{\\kf100}ab\n");
}

TEST(Tx3gToSsa, VerticalTextBreaksAfterEveryCharacter)
{
    MP4_Tx3gDescription d = Plain();
    d.display_flags = 0x20000;
    EXPECT_EQ(Convert(L"ab", {}, d), kPrefix + kHeader + L"a\\Nb\\N");
}

TEST(Tx3gToSsa, TextBoxAndPlacement)
{
    MP4_TextBox box;
    // tbox stores top, left, bottom, right.
    std::wstring line = Convert(L"x", Atom("tbox", Cat({U16(400), U16(10), U16(470), U16(630)})), Plain(), 1000, &box);
    // Left 10 + 2, right 640 - 630 + 2, top 400 + 2, bottom 480 - 470 + 2.
    EXPECT_EQ(line.substr(0, line.find(L"}") + 1), L"0,0,Text,,12,12,402,12,,{\\clip(10,400,630,470)}");
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.bottom, 470);
    MP4_Tx3gDescription d = Plain();
    d.default_text_box = {100, 50, 104, 300}; // inner height 0: vertical margins 0
    MP4_TextBox moved;
    // The offsets 5 and 7 move the box to 55,107,305,111. The side margins become 55 + 2 = 57 and
    // 640 - 305 + 2 = 337.
    std::wstring l = ConvertTx3gToSsa(L"x", L"Arial", nullptr, 0, 640, 480, 5, 7, 0, moved, d);
    EXPECT_EQ(l.substr(0, l.find(L"}") + 1), L"0,0,Text,,57,337,0,0,,{\\clip(55,107,305,111)}");
}

TEST(Tx3gToSsa, BoxesBreakingTheirLimitsEndTheWalk)
{
    Bytes good = Atom("hlit", Cat({U16(0), U16(1)}));
    struct Case
    {
        const char* name;
        Bytes boxes;
    } cases[] = {
        {"size below 8", Cat({U32(4), Text("hlit"), good})},
        {"size beyond the rest", Cat({U32(400), Text("hlit"), U16(0), U16(1)})},
        {"styl count beyond its box", Atom("styl", Cat({U16(1000), U16(0), U16(1)}))},
        {"krok count beyond its box", Atom("krok", Cat({U32(0), U16(1000), U32(5)}))},
        {"hlit without its range", Atom("hlit", U16(0))},
        {"tbox cut short", Atom("tbox", U32(0))},
    };
    for (const Case& c : cases)
    {
        // Copy into an exact-size heap block so that a read beyond it is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.boxes.size()]);
        std::copy(c.boxes.begin(), c.boxes.end(), exact.get());
        MP4_TextBox box;
        std::wstring line = ConvertTx3gToSsa(L"ab", L"Arial", exact.get(), int32_t(c.boxes.size()), 640, 480, 0, 0,
                                             1000, box, Plain());
        // A rejected box must leave no trace: the result equals that of the text without boxes.
        EXPECT_EQ(line, kPrefix + kHeader + L"ab") << c.name;
    }
}

} // namespace
