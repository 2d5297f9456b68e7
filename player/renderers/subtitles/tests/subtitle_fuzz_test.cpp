// Every reader over damaged inputs: bit flips, truncations, splices, huge numbers, deep
// nesting and invalid UTF-8/16, in seeded rounds. Nothing may crash or read out of bounds
// (the sanitizer build makes that visible); results are not checked.
#include "subtitle_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace subtitle_tests;

namespace {

// Pairs a reader with a small sample of its own format, so that damage starts from input that gets
// deep into the parser.
struct Seed {
    SubtitleReader reader;
    std::string text;
};

// Built once on first use and kept for the whole run, so the references handed out stay valid.
// Mutate draws its splices from the same list.
const std::vector<Seed>& Seeds()
{
    static const std::vector<Seed> seeds = {
        {ReadSubRip, "1\n00:00:01,000 --> 00:00:02,500\nHello <i>you</i>\n\n2\n00:00:03,000 --> 00:00:04,000\nx\n"},
        {ReadSubRipBraced, "{0:00:01}{0:00:03}One|Two\n{0:00:04}{0:00:05}x\n"},
        {ReadSubViewer, "[FONT]Times[SIZE]24[COLF]&H00FF00[STYLE]bd it\n00:00:01.50,00:00:03.00\nLine[br]two\n"},
        {ReadMicroDvd, "{MAIN}{c:$ff0000}{y:bi}{s:22}{h:128}{p:0}{f:x}\n{0}{}x\n{10}{20}{Y:b}{o:1,2}{c:$ff}a|b\n"},
        {ReadSami, "<SAMI><BODY>\n<SYNC Start=1000><P><font color=\"#ff0000\" face=x>Hi</font><br>&nbsp;\n"
                   "<!-- c -->\n<SYNC Start=2500M>\n</BODY></SAMI>\n"},
        {ReadVPlayer, "0:00:05:Hi|there\n0:00:07:x\n"},
        {ReadSsa, "[Script Info]\nScriptType: v4.00++\nPlayResX: 640\nWrapStyle: 1\nCollisions: Reverse\n"
                  "[V4++ Styles]\nStyle: Main,Arial,20,&H80FF0000,&H0,&H0,&H0,-1,0,0,0,100,100,0,0,1,2,1,2,1,2,3,4,1,0\n"
                  "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,*Main,Bob,1,2,3,4,Fx,Hi, there\n"
                  "[Fonts]\nfontname: a.ttf\n!!!!````!!\n"},
        {ReadXombie, "ScreenVertical=480\nStyle=A,B,Arial,20,1,2,3,4,5,6,7,8,1,0,0,0,3,100,100,0,0,0,0,1,2,1,2,1,2,3,0\n"
                     "Line=D,1,0,0:00:01.000,0:00:02.500,A,B,Bob,1,2,3,Hello\nfontname=x\n!!!!\n"},
        {ReadMpl2, "[10][25]/Hey|you\n[30][40]x\n"},
        {ReadRealText, "<window>\n<time begin=\"1\" end=\"2\"/><b>x</b><font size=20 color=red>y</font>\n"
                       "<time begin=\"1:30\"/><clear/>z<br/>\n"},
    };
    return seeds;
}

// Kept apart from the table because this format is loaded through CUSFSubtitles and not through a
// SubtitleReader function.
const char* const kUsfSeed =
    "<?xml version=\"1.0\"?><USFSubtitles><metadata><language code=\"en\">E</language></metadata>"
    "<styles><style name=\"Default\"><fontstyle face=\"A\" color=\"#ff\" alpha=\"-1\" wrap=\"no\"/>"
    "<position alignment=\"TopLeft\" horizontal-margin=\"10%\"/></style></styles>"
    "<effects><effect name=\"e\"><keyframes><keyframe position=\"1\"/></keyframes></effect></effects>"
    "<subtitles><subtitle start=\"0:00:01.5\" duration=\"2\"><text style=\"x\" rotate-y=\"3\">a<br/><k t=\"99\"/>"
    "<font color=\"red\" size=\"9\">b</font></text></subtitle></subtitles></USFSubtitles>";

// Applies one to four damaging steps, each to the result of the one before, so kinds of damage
// combine. The choices come from the caller's generator alone, so a fixed seed repeats the same
// inputs in the same order.
std::string Mutate(std::string text, std::mt19937& random)
{
    // Gives an index below n, or 0 when n is 0, which avoids a division by zero once a truncation
    // has emptied the text. Insert positions pass size + 1 so that the very end can be chosen too.
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
    const int steps = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (random() % 8) {
        case 0: // bit flips
            // The emptiness test matters because pick would return 0 for an empty string and the
            // flip would then hit its terminator.
            for (int i = 0; i < 4 && !text.empty(); ++i)
                text[pick(text.size())] ^= static_cast<char>(1 << (random() % 8));
            break;
        case 1: // truncation
            text.resize(pick(text.size() + 1));
            break;
        case 2: { // splice of another seed
            const std::string& other = Seeds()[pick(Seeds().size())].text;
            // The start lies inside the other seed and the length reaches at most to its end; a
            // length of 0 leaves the text as it was.
            const size_t from = pick(other.size());
            text.insert(pick(text.size() + 1), other.substr(from, pick(other.size() - from + 1)));
            break;
        }
        case 3: { // a huge number in place of a digit
            // The search begins at a random place and takes the first digit from there on, so a
            // step that finds none changes nothing. One replacement overflows 64 bits; the other
            // lies just one below the smallest int32_t.
            const size_t at = text.find_first_of("0123456789", pick(text.size()));
            if (at != std::string::npos)
                text.replace(at, 1, random() % 2 ? "99999999999999999999999" : "-2147483649");
            break;
        }
        case 4: { // deep nesting
            static const char* const kOpen[] = {"<b>", "{", "<font color=red>", "[", "<i>"};
            const char* open = kOpen[pick(5)];
            std::string nest;
            // None of the 2000 openers gets a matching close, so a parser that recurses or keeps a
            // stack for each is pushed hard.
            for (int i = 0; i < 2000; ++i)
                nest += open;
            text.insert(pick(text.size() + 1), nest);
            break;
        }
        case 5: // invalid UTF-8
            // The first string has a lead byte without its continuation and two sequences cut
            // short; the second has an encoded surrogate and 0xFF, which is never valid in UTF-8.
            text.insert(pick(text.size() + 1), random() % 2 ? "\xC3\x28\xE2\x82\xF0\x9F" : "\xED\xA0\x80\xFF");
            break;
        case 6: // UTF-16 marks over odd and unpaired data
            text = (random() % 2 ? "\xFF\xFE" : "\xFE\xFF") + text + (random() % 2 ? "\x00\xD8" : "\x3D");
            break;
        default: // separators and markup characters
            // The literal holds 17 characters, so pick(17) can't land on its terminating zero. The
            // bound must change along with the string.
            for (int i = 0; i < 3; ++i)
                text.insert(pick(text.size() + 1), 1, "|{}<>[],:;=\\\"'\r\n\t"[pick(17)]);
            break;
        }
    }
    return text;
}

TEST(SubtitleReaderFuzz, ReadersSurviveDamagedInput)
{
    std::mt19937 random(0x52);
    for (int round = 0; round < 400; ++round) {
        for (const Seed& seed : Seeds()) {
            const std::string input = Mutate(seed.text, random);
            // The same damaged bytes are read under two charsets, so a difference in outcome comes
            // from the charset alone.
            for (int charset : {1, 128}) {
                ReadResult r = ReadWith(seed.reader, input, charset);
                // The one property asked of the output: however bad the input, no reader may
                // deliver an entry that ends before it starts.
                for (const SubtitleEntry& e : r.document.entries)
                    ASSERT_LE(e.start, e.end);
            }
            // Every reader also sees every other format.
            ReadWith(SubtitleReaderTable()[static_cast<size_t>(random() % SubtitleReaderTable().size())].reader, input);
        }
    }
}

TEST(SubtitleReaderFuzz, UsfAndHelpersSurviveDamagedInput)
{
    std::mt19937 random(0x152);
    for (int round = 0; round < 600; ++round) {
        const std::string xml = Mutate(kUsfSeed, random);
        CUSFSubtitles usf;
        CTextSubtitles d;
        // Damage often breaks the XML itself, so the conversion runs just for the inputs that
        // still load.
        if (usf.LoadMemory(xml))
            usf.ConvertToTextSubtitles(d);

        const std::string text = Mutate(Seeds()[static_cast<size_t>(random() % Seeds().size())].text, random);
        CSubtitleTextFile file;
        file.OpenMemory(text);
        // The decoded lines are joined with bars into one wide string and handed to the markup
        // helpers directly. That way they meet text which a reader might have rejected or split
        // first.
        std::wstring line, all;
        while (file.ReadString(line))
            all += line + L"|";
        ConvertSamiMarkup(all);
        ConvertMicroDvdCodes(all, false, 128);
        ParseMicroDvdStyle(all);
        ConvertRealTextFontTags(all);
        FindCharInText(all, L'|', all.size() / 2, false, 136);
        CRealTextParser parser;
        parser.Parse(all);
        std::vector<uint8_t> bytes;
        DecodeEmbeddedFont(all, bytes);
    }
}

} // namespace
