// The SSA/ASS and Xombie readers and the embedded-font encoding.
#include "subtitle_test_support.h"

#include <gtest/gtest.h>

using namespace subtitle_tests;

namespace {

// The top byte of a colour is its alpha, so &H80FF0000 carries alpha 0x80 and colour 0xFF0000. The
// line has no section header; the test puts one in front.
const char* const kV4PlusStyle =
    "Style: Main,Arial,20,&H80FF0000,&H00FFFFFF,&H00000000,&H40000000,-1,0,0,0,100,100,0,0,1,2,1,2,10,20,30,1\n";

TEST(SsaReader, ScriptInfo)
{
    // A missing dimension is derived from the other at 4:3, so 480 lines give 640 columns. The
    // pair 1280 and 1024 is the exception: either one brings the other, not 960. The expected
    // values of failing cases count too, since a WrapStyle that is no number fails the read and
    // still leaves 1 in the document.
    struct Case {
        const char* text;
        bool result;
        int32_t playResX, playResY, wrapStyle, collisions;
    } cases[] = {
        {"[Script Info]\nPlayResX: 1280\n", true, 1280, 1024, 0, 0},
        {"[Script Info]\nPlayResY: 480\n", true, 640, 480, 0, 0},
        {"[Script Info]\nPlayResY: 1024\n", true, 1280, 1024, 0, 0},
        {"[Script Info]\nPlayResX: 800\nPlayResY: 700\n", true, 800, 700, 0, 0},
        {"[Script Info]\nPlayResX: wide\n", false, 0, 0, 0, 0},
        {"[Script Info]\nWrapStyle: 2\nCollisions: Reverse\n", true, 0, 0, 2, 1},
        {"[Script Info]\nWrapStyle: x\n", false, 0, 0, 1, 0},
        {"[Script Info]\nCollisions:\n", false, 0, 0, 0, 0},
        {"; only a comment\nTitle: x\n", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ReadResult r = ReadWith(ReadSsa, c.text);
        EXPECT_EQ(r.result, c.result) << c.text;
        EXPECT_EQ(r.document.playResX, c.playResX) << c.text;
        EXPECT_EQ(r.document.playResY, c.playResY) << c.text;
        EXPECT_EQ(r.document.wrapStyle, c.wrapStyle) << c.text;
        EXPECT_EQ(r.document.collisions, c.collisions) << c.text;
    }
    EXPECT_TRUE(ReadWith(ReadSsa, "[Script Info]\nScaledBorderAndShadow: yes\n").document.scaledBorderAndShadow);
}

TEST(SsaReader, StylesByVersion)
{
    // The style section is read without any Script Info before it, so the header alone has to
    // select the field layout.
    ReadResult plus = ReadWith(ReadSsa, std::string("[V4+ Styles]\n") + kV4PlusStyle);
    ASSERT_TRUE(plus.result);
    const SubtitleStyle& s = *plus.document.styles.at(L"Main");
    EXPECT_EQ(s.colors[0], 0xFF0000u);
    EXPECT_EQ(s.alphas[0], 0x80);
    EXPECT_EQ(s.alphas[3], 0x40);
    EXPECT_EQ(s.weight, 700);
    // The file's border style 1 is stored as 0; the Xombie test below shows 3 stored as 1.
    EXPECT_EQ(s.borderStyle, 0);
    EXPECT_EQ(s.alignment, 2);
    EXPECT_EQ(s.marginLeft, 10);
    EXPECT_EQ(s.marginRight, 20);
    // This layout has a single vertical margin, and it fills both the top and the bottom.
    EXPECT_EQ(s.marginTop, 30);
    EXPECT_EQ(s.marginBottom, 30);
    EXPECT_EQ(s.charset, 1);

    // The old numbering keeps the column in the low two bits and adds 4 for the top or 8 for the
    // middle. So 6 is 4 + 2, top centre, which is 8 on the numeric pad, and 11 is 8 + 3, middle
    // right, which is 6.
    struct Alignment {
        int legacy, numpad;
    } alignments[] = {{6, 8}, {9, 4}, {2, 2}, {5, 7}, {11, 6}};
    for (const Alignment& a : alignments) {
        ReadResult v4 = ReadWith(ReadSsa, "[V4 Styles]\nStyle: Old,Arial,20,&HFF,&HFFFF,&H00FF00,&H0000FF,0,1,1,2,3," +
                                              std::to_string(a.legacy) + ",10,10,10,300,0\n");
        ASSERT_TRUE(v4.result);
        const SubtitleStyle& o = *v4.document.styles.at(L"Old");
        EXPECT_EQ(o.alignment, a.numpad) << a.legacy;
        // The old layout has one alpha field near the end of the line. Its 300 is capped at 255
        // here, not wrapped, while the last alpha is fixed at 0x80.
        EXPECT_EQ(o.alphas[0], 255);
        EXPECT_EQ(o.alphas[2], 255);
        EXPECT_EQ(o.alphas[3], 0x80);
        // The outline takes the fourth colour of an old style line, &H0000FF, not the third,
        // &H00FF00.
        EXPECT_EQ(o.colors[2], 0x0000FFu);
        EXPECT_EQ(o.weight, 400);
        EXPECT_TRUE(o.italic);
    }

    // A style line cut short or with a size that isn't a number fails the whole read.
    EXPECT_FALSE(ReadWith(ReadSsa, "[V4+ Styles]\nStyle: Cut,Arial,20,&H0\n").result);
    EXPECT_FALSE(ReadWith(ReadSsa, "[V4+ Styles]\nStyle: Bad,Arial,big,0,0,0,0,0,0,0,0,100,100,0,0,1,2,1,2,1,1,1,1\n").result);
}

TEST(SsaReader, DialogueLines)
{
    const std::string v5 = "[Script Info]\nScriptType: v4.00+\n[Events]\n";
    // Text is the last field, so its own commas survive, as in "Hi, there". When no comma follows
    // the margins, the rest is the text and the effect stays empty. Without a ScriptType line the
    // first field isn't kept as the layer: 5 still gives 0.
    struct Case {
        std::string text;
        bool result;
        std::vector<Entry> entries;
        std::wstring style, actor, effect;
        int32_t layer;
    } cases[] = {
        {v5 + "Dialogue: 3,0:00:01.50,0:00:02.00,*default,Bob,1,2,3,Fade,Hi, there\n", true,
         {{1500, 2000, L"Hi, there"}}, L"Default", L"Bob", L"Fade", 3},
        {v5 + "Dialogue: 0,0:00:01.00,0:00:02.00,Main,,0,0,0,Text without effect\n", true,
         {{1000, 2000, L"Text without effect"}}, L"Main", L"", L"", 0},
        {"[V4+ Styles]\n[Events]\nDialogue: Marked=0,0:00:01.00,0:00:02.00,Main,,0,0,0,,x\n", true,
         {{1000, 2000, L"x"}}, L"Main", L"", L"", 0},
        {"[V4+ Styles]\n[Events]\nDialogue: 5,0:00:01.00,0:00:02.00,Main,,0,0,0,,x\n", true,
         {{1000, 2000, L"x"}}, L"Main", L"", L"", 0},
        {v5 + "Dialogue: 0,0:00:01.00\n", false, {}, L"", L"", L"", 0},
        {v5 + "Dialogue: 0,0:zz:01.00,0:00:02.00,Main,,0,0,0,,x\n", false, {}, L"", L"", L"", 0},
    };
    for (const Case& c : cases) {
        ReadResult r = ReadWith(ReadSsa, c.text);
        EXPECT_EQ(r.result, c.result) << c.text;
        EXPECT_EQ(EntriesOf(r.document), c.entries) << c.text;
        // The failing cases leave no entry to look at, so their expected style, actor, effect and
        // layer go unread.
        if (r.document.entries.empty())
            continue;
        const SubtitleEntry& e = r.document.entries[0];
        EXPECT_EQ(e.style, c.style) << c.text;
        EXPECT_EQ(e.actor, c.actor) << c.text;
        EXPECT_EQ(e.effect, c.effect) << c.text;
        EXPECT_EQ(e.layer, c.layer) << c.text;
    }
    // The v4.00++ script type has four margins on a dialogue line, in the order left, right, top,
    // bottom, so 4, 5, 6, 7 must not be folded into one vertical value.
    ReadResult v6 = ReadWith(ReadSsa, "ScriptType: v4.00++\n[Events]\nDialogue: 1,0:00:01.00,0:00:02.00,S,,4,5,6,7,,t\n");
    ASSERT_EQ(v6.document.entries.size(), 1u);
    const SubtitleMargins& m = v6.document.entries[0].margins;
    EXPECT_EQ(std::tie(m.left, m.right, m.top, m.bottom), std::make_tuple(4, 5, 6, 7));
}

TEST(SsaReader, Xombie)
{
    // The style is stored under its second name, an underscore and its first name, so A,B becomes
    // B_A, and a line has to resolve its two names the same way. Lines marked D are kept and those
    // marked C dropped. The width of 800 alone implies 600 lines.
    const std::string text =
        "ScreenHorizontal=800\n"
        "Style=A,B,Arial,20,&HFF,&H0,&H0,&H0,0,0,0,300,1,0,0,0,3,-100,100,-5,0,0,0,3,2,1,9,10,20,30,0\n"
        "Line=D,1,0,0:00:01.000,0:00:02.500,A,B,Bob,1,2,3,Hello, you\n"
        "Line=C,1,0,0:00:03.000,0:00:04.000,A,B,,0,0,0,skipped\n";
    ReadResult r = ReadWith(ReadXombie, text);
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.document.playResX, 800);
    EXPECT_EQ(r.document.playResY, 600);
    ASSERT_EQ(r.document.styles.count(L"B_A"), 1u);
    const SubtitleStyle& s = *r.document.styles.at(L"B_A");
    // Here an alpha past 255 keeps its low byte, 300 becoming 44, unlike the cap in the old style
    // layout.
    EXPECT_EQ(s.alphas[3], 300 & 0xFF);
    EXPECT_EQ(s.auxLevel, 3);
    // The negative scale of -100 and spacing of -5 are both raised to zero.
    EXPECT_EQ(s.scaleX, 0);
    EXPECT_EQ(s.spacing, 0);
    EXPECT_EQ(s.borderStyle, 1);
    EXPECT_EQ(s.alignment, 9);
    EXPECT_EQ(EntriesOf(r.document), (std::vector<Entry>{{1000, 2500, L"Hello, you"}}));
    EXPECT_EQ(r.document.entries[0].style, L"B_A");
    EXPECT_EQ(r.document.entries[0].actor, L"Bob");
    EXPECT_FALSE(ReadWith(ReadXombie, "Line=D,1,x\n").result);
}

TEST(SsaReader, EmbeddedFontEncoding)
{
    // Each character holds six bits as its code minus 33, so ! is 0 and ` is 63. Four characters
    // make three bytes, and a rest of two or three makes one or two. A rest of one has too few
    // bits for a byte, so lengths 1 and 5 are refused. Six backquotes give 3 + 1 bytes of 0xFF.
    struct Case {
        std::wstring text;
        bool decodes;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {L"", false, {}},
        {L"!", false, {}},
        {L"!!!!!", false, {}},
        {L"!!", true, {0}},
        {L"!!!", true, {0, 0}},
        {L"!!!!", true, {0, 0, 0}},
        {L"``````", true, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(DecodeEmbeddedFont(c.text, bytes), c.decodes) << c.text.size();
        // This runs for refused texts as well, so a failed decode has to leave the output empty.
        EXPECT_EQ(bytes, c.bytes) << c.text.size();
    }
    EXPECT_FALSE(InstallEmbeddedFont(L"!!!!!!!!")); // decodes, but is no font
}

} // namespace
