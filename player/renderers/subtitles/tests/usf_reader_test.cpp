// The USF reader: times, colours, markup, style inheritance and the XML it refuses.
#include "subtitle_test_support.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace subtitle_tests;

namespace {

// Puts the body inside the XML declaration and a versioned root element. The body goes in
// unescaped, so callers write ready-made markup and can cut or break it on purpose.
std::string Usf(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<USFSubtitles version=\"1.0\">" + body + "</USFSubtitles>\n";
}

// Runs both stages, LoadMemory and then ConvertToTextSubtitles. A failed load skips the second
// stage and gives back a default document, so a test that must tell that from an empty result
// passes `loaded`.
CTextSubtitles Convert(const std::string& xml, bool* loaded = nullptr)
{
    CUSFSubtitles usf;
    const bool ok = usf.LoadMemory(xml);
    if (loaded)
        *loaded = ok;
    CTextSubtitles d;
    if (ok)
        usf.ConvertToTextSubtitles(d);
    return d;
}

TEST(UsfReader, Times)
{
    // A decimal mark, dot or comma, makes the last field seconds: "3.25" is 3250. Without one the
    // number is milliseconds, so "7" is 7, and empty fields before it count as zero ("::7").
    // "0:01:02.5" is 62.5 seconds, or 62500, the same as with ".500". Five fields, letters and
    // empty text give -1, and an hour count too large for 32 bits stops at 2147483647.
    struct Case {
        const wchar_t* text;
        int32_t ms;
    } cases[] = {
        {L"00:00:03.250", 3250}, {L"3.25", 3250}, {L"0:01:02.5", 62500}, {L"0:01:02.500", 62500}, {L"1.5", 1500},
        {L"7", 7},               {L"1:2:3:4:5", -1}, {L"x", -1},         {L"1:x", -1},          {L"", -1},
        {L"1,5", 1500},          {L"::7", 7},      {L"99999999999:00:00.0", 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsfTimeToMs(c.text), c.ms) << std::wstring(c.text).size();
}

TEST(UsfReader, Colours)
{
    // The text is red, green, blue and the result has red in the low byte, so "#0000FF" becomes
    // 0xFF0000. Names match by exact case, hence "Red" gives 0. With eight digits the top byte
    // stays and the lower three swap (7F102030 becomes 7F302010), while a value above 0x7FFFFFFF
    // is capped there.
    struct Case {
        const wchar_t* text;
        uint32_t bgr;
    } cases[] = {{L"#0000FF", 0xFF0000}, {L"##FF0000", 0x0000FF}, {L"red", 0x0000FF}, {L"Red", 0},
                 {L"", 0},              {L"#FFFFFFFF", 0x7FFFFFFF}, {L"#7F102030", 0x7F302010}};
    for (const Case& c : cases)
        EXPECT_EQ(UsfColorToBgr(c.text), c.bgr) << std::wstring(c.text).size();
}

TEST(UsfReader, DocumentAndMarkup)
{
    bool loaded = false;
    CTextSubtitles d = Convert(
        Usf("<metadata><language code=\"en\">English</language></metadata>"
            "<subtitles>"
            "<subtitle start=\"00:00:01.000\" stop=\"00:00:02.000\"><text>A &amp; B<br/>next\r\n  line</text></subtitle>"
            "<subtitle start=\"3.25\" duration=\"1.5\"><text><font color=\"#0000FF\">x</font></text></subtitle>"
            "<subtitle start=\"5\" stop=\"6\"><text><font face=\"Arial\" size=\"20\">y</font><i>i</i></text></subtitle>"
            "<subtitle start=\"7.0\" stop=\"8.0\"><karaoke><k t=\"250\">dropped</k>z</karaoke></subtitle>"
            "<subtitle start=\"9.0\"><text>no stop</text></subtitle>"
            "<subtitle start=\"bad\" stop=\"10.0\"><text>bad start</text></subtitle>"
            "<subtitle start=\"11.0\" stop=\"12.0\"><text alignment=\"TopLeft\" rotate-z=\"10\">r</text></subtitle>"
            "</subtitles>"),
        &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(d.name, L"English");
    // The document states no resolution, so 640 by 480 is what the conversion fills in.
    EXPECT_EQ(d.playResX, 640);
    EXPECT_EQ(d.playResY, 480);
    EXPECT_TRUE(d.scaledBorderAndShadow);
    // Five of the seven subtitles survive: one has no stop and one an unreadable start. A duration
    // is added to the start, so 3250 + 1500 gives 4750. The line break and indent inside the first
    // text shrink to one space. Font attributes become override tags that are reset after the
    // element. Karaoke time goes from milliseconds to hundredths, 250 to \kf25, and text inside
    // the k element is lost while text after it stays.
    EXPECT_EQ(EntriesOf(d), (std::vector<Entry>{
                                {1000, 2000, L"A & B\\Nnext line"},
                                {3250, 4750, L"{\\1c&Hff0000&}x{\\1c}"},
                                {5, 6, L"{\\fnArial}{\\fs20}y{\\fn}{\\fs}{\\i1}i{\\i}"},
                                {7000, 8000, L"{\\kf25}z"},
                                {11000, 12000, L"{\\rz10}{\\an7}r"},
                            }));
}

TEST(UsfReader, StylesInheritFromDefault)
{
    CTextSubtitles d = Convert(Usf(
        "<styles><style name=\"Default\"><fontstyle face=\"Verdana\" size=\"30\" color=\"#00FF00\" weight=\"bold\" "
        "wrap=\"no\" alpha=\"50\"/><position alignment=\"TopCenter\" vertical-margin=\"10%\" relative-to=\"auto\"/></style>"
        "<style name=\"Other\"><fontstyle italic=\"yes\" wrap=\"yes\"/></style>"
        "<style name=\"Plain\"><fontstyle/></style></styles>"
        "<subtitles><subtitle start=\"1.0\" stop=\"2.0\"><text style=\"Other\">o</text><text>d</text></subtitle></subtitles>"));
    // The styles are keyed by name, and "Plain", with its empty fontstyle, still counts as one.
    ASSERT_EQ(d.styles.size(), 3u);
    const SubtitleStyle& def = *d.styles.at(L"Default");
    EXPECT_EQ(def.fontName, L"Verdana");
    EXPECT_EQ(def.fontSize, 30);
    EXPECT_EQ(def.colors[0], 0x00FF00u);
    // Half of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(def.alphas[0], 127);
    EXPECT_EQ(def.colors[1], 0u); // a colour not given is black
    EXPECT_EQ(def.weight, 700);
    // Alignments use the numeric keypad layout, so top centre is 8, and the TopLeft of the
    // previous test is 7.
    EXPECT_EQ(def.alignment, 8);
    // A percentage margin is taken of the 480-line height: 10% is 48.
    EXPECT_EQ(def.marginTop, 48);
    EXPECT_EQ(def.relativeTo, 0);
    // The wrap="no" of Default becomes the wrap style of the whole document. "Other" asks for
    // wrapping, so its text must carry its own {\q1}, as the entries below show.
    EXPECT_EQ(d.wrapStyle, 2);
    const SubtitleStyle& other = *d.styles.at(L"Other");
    // "Other" gives neither a face nor a position, so both come from Default.
    EXPECT_EQ(other.fontName, L"Verdana");
    EXPECT_TRUE(other.italic);
    EXPECT_EQ(other.alignment, 8);
    // Two text elements in one subtitle make two entries with the same times. The second names no
    // style and gets Default.
    EXPECT_EQ(EntriesOf(d), (std::vector<Entry>{{1000, 2000, L"{\\q1}o"}, {1000, 2000, L"d"}}));
    EXPECT_EQ(d.entries[1].style, L"Default");

    CTextSubtitles black = Convert(Usf("<styles><style name=\"S\"/></styles>"));
    EXPECT_EQ(black.styles.at(L"S")->colors[0], 0u);
}

TEST(UsfReader, RefusedDocuments)
{
    // The root element must be present, not just its children. The truncated case keeps 60
    // characters, which ends inside the opening subtitles tag, just before its closing bracket.
    // The last case fills the body up to the limit, so the wrapper alone pushes it over.
    struct Case {
        const char* name;
        std::string xml;
    } cases[] = {
        {"no root", "<?xml version=\"1.0\"?><subtitles/>"},
        {"not xml", "USFSubtitles <<<"},
        {"truncated", Usf("<subtitles><subtitle start=\"1\" stop=\"2\"><text>x</text>").substr(0, 60)},
        {"too large", Usf(std::string(CUSFSubtitles::kMaxFileBytes, ' '))},
    };
    for (const Case& c : cases) {
        CUSFSubtitles usf;
        EXPECT_FALSE(usf.LoadMemory(c.xml)) << c.name;
    }
    // Entity a is ten characters and each of b to k refers ten times to the one before, so a full
    // expansion of k would be 10^11 characters.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE u [<!ENTITY a \"aaaaaaaaaa\">";
    for (char e = 'b'; e <= 'k'; ++e) {
        laughs += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string("&") + static_cast<char>(e - 1) + ";";
        laughs += "\">";
    }
    CUSFSubtitles expanding;
    // The return value is ignored on purpose: refusing the document and loading it with the entity
    // unexpanded both pass, as long as the title stays short.
    expanding.LoadMemory(laughs + "]><USFSubtitles><metadata><title>&k;</title></metadata></USFSubtitles>");
    EXPECT_LT(expanding.metadata.title.size(), 1000u);

    // The root is found below other elements and without regard to case.
    CUSFSubtitles nested;
    EXPECT_TRUE(nested.LoadMemory("<a><b><usfSUBTITLES><subtitles/></usfSUBTITLES></b></a>"));
}

TEST(UsfReader, ExternalEntityIsNotRead)
{
    testing_env::TempFolder dir;
    const std::string secret = (dir.Path() / "secret.txt").string();
    std::ofstream(secret) << "SECRET-CONTENT";
    const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE USFSubtitles [<!ENTITY leak SYSTEM \"file://" + secret +
                            "\">]><USFSubtitles><subtitles><subtitle start=\"1.0\" stop=\"2.0\"><text>a&leak;b</text>"
                            "</subtitle></subtitles></USFSubtitles>";
    const std::string path = (dir.Path() / "leak.usf").string();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened for reading.
    std::ofstream(path) << xml;
    CSubtitleTextFile file;
    // The path is widened character by character, which suits an ASCII path.
    ASSERT_TRUE(file.Open(std::wstring(path.begin(), path.end())));
    CTextSubtitles d;
    ASSERT_TRUE(ReadUsf(file, d, 1));
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.entries[0].text.find(L"SECRET"), std::wstring::npos);
    // The reference leaves nothing behind, and the text on both sides of it is kept.
    EXPECT_EQ(d.entries[0].text, L"ab");
}

} // namespace
