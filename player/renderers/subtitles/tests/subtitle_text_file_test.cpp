// The subtitle text file (encodings, line ends) and whole files read by subtitle_read, the
// command-line view of a reader, in every encoding.
#include "subtitle_test_support.h"

#include "testing/temp_folder.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace subtitle_tests;

namespace {

// Checks how the text file detects an encoding, splits lines and seeks, then checks complete files
// through the command-line tool. The first test opens bytes in memory and drains them with
// LinesOf. The second writes its bytes to a temporary folder, runs subtitle_read on them and
// compares the tab-separated lines it prints, picked by their first word. Utf16 makes the marked
// UTF-16 input for both.
std::vector<std::wstring> LinesOf(CSubtitleTextFile& file)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    while (file.ReadString(line))
        lines.push_back(line);
    return lines;
}

std::string Utf16(const std::wstring& text, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Going through UTF-16 units splits a character such as U+1F600 into a surrogate pair,
    // whatever the width of wchar_t.
    for (char16_t u : win::ToUtf16(text)) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

TEST(SubtitleTextFile, EncodingsAndLineEnds)
{
    // Encoding 1 is UTF-8, 2 little-endian and 3 big-endian UTF-16, and 0 is the rest. Pure ASCII
    // counts as 0, and so does text with one malformed, overlong or cut sequence, whose bytes then
    // come out one character each. The literals are split after "\xBF" and "\xFE" because a hex
    // escape would swallow a following 'a'.
    struct Case {
        const char* name;
        std::string bytes;
        int32_t encoding;
        // A lone \r ends a line and \r\n ends one line, so "plain\r\r\n" gives "plain" and an
        // empty line. A final line end adds no further line, and a last line without one is still
        // returned.
        std::vector<std::wstring> lines;
    } cases[] = {
        {"utf-8 mark", "\xEF\xBB\xBF" "a\xC3\xA9\r\nb", 1, {L"a\u00e9", L"b"}},
        {"utf-8 without mark", "a\xC3\xA9\nb\n", 1, {L"a\u00e9", L"b"}},
        {"utf-16le", Utf16(L"x\U0001F600\ry\r\n", false), 2, {L"x\U0001F600", L"y"}},
        {"utf-16be", Utf16(L"\u3042\n\nz", true), 3, {L"\u3042", L"", L"z"}},
        {"cp1252", "caf\xE9\r\n", 0, {L"caf\u00e9"}},
        {"ascii", "plain\r\r\n", 0, {L"plain", L""}},
        {"bad utf-8", "\xC3(\n", 0, {{0xC3, L'('}}},
        {"overlong utf-8", "\xC0\xAF", 0, {{0xC0, 0xAF}}},
        {"cut utf-8", "a\xE3\x81", 0, {{L'a', 0xE3, 0x81}}},
        {"odd utf-16", "\xFF\xFE" "a", 2, {}},
        {"empty", "", 0, {}},
    };
    for (const Case& c : cases) {
        CSubtitleTextFile file;
        file.OpenMemory(c.bytes);
        EXPECT_EQ(file.GetEncoding(), c.encoding) << c.name;
        EXPECT_EQ(file.IsUnicode(), c.encoding != 0) << c.name;
        EXPECT_EQ(LinesOf(file), c.lines) << c.name;
    }

    CSubtitleTextFile file;
    file.OpenMemory("one\ntwo\nthree");
    std::wstring line;
    ASSERT_TRUE(file.ReadString(line));
    // Taken after the first line was read, so it marks the start of "two", and seeking there reads
    // that line again.
    const int64_t second = file.GetPosition();
    ASSERT_TRUE(file.ReadString(line));
    file.Seek(second);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, L"two");
    // A negative position is taken as the start of the file; one past the end makes the next read
    // fail.
    file.Seek(-5);
    EXPECT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, L"one");
    file.Seek(1000);
    EXPECT_FALSE(file.ReadString(line));

    CSubtitleTextFile missing;
    EXPECT_FALSE(missing.Open(L"/nonexistent/file.srt"));
}

TEST(SubtitleTextFile, FilesInEveryFormatAndEncodingReadExactly)
{
    testing_env::TempFolder folder;
    // An expected line holds start, end, style and text, with the text printed as UTF-8 whatever
    // the input encoding was. Spaces at the end of a line are dropped, as in the first case. The
    // charset matters for input without Unicode: under 128 the bytes 0x83 0x7C stay one character,
    // and the bar after them still breaks the line.
    struct Case {
        const char* name;
        const char* reader;
        std::string bytes;
        int charset;
        std::vector<std::string> entries;
    } cases[] = {
        {"srt utf-8 mark crlf", "srt", "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xC3\xA9  \r\n\r\n", 1,
         {"entry\t1000\t2000\tDefault\tCaf\xC3\xA9"}},
        {"srt utf-8 no final newline", "srt", "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9", 1,
         {"entry\t1000\t2000\tDefault\t\xC3\xA9t\xC3\xA9"}},
        {"srt utf-16le", "srt", Utf16(L"1\r\n00:00:01,000 --> 00:00:02,000\r\n\u65e5\u672c\r\n", false), 1,
         {"entry\t1000\t2000\tDefault\t\xE6\x97\xA5\xE6\x9C\xAC"}},
        {"sami utf-16be", "sami", Utf16(L"<SAMI>\n<SYNC Start=0><P>\u00fc\n<SYNC Start=10>\n", true), 1,
         {"entry\t0\t10\tDefault\t\xC3\xBC"}},
        {"microdvd cp1252", "microdvd", "{1}{2}na\xEFve|line   \r\n", 0, {"entry\t1\t2\tDefault\tna\xC3\xAFve\\Nline"}},
        // 0x83 0x7C and 0x83 0x7B are Shift-JIS characters whose trail bytes read as '|' and '{'.
        {"microdvd cp932", "microdvd", "{1}{2}\x83\x7C\x83\x7B|x\n", 128,
         {"entry\t1\t2\tDefault\t\xE3\x83\x9D\xE3\x83\x9C\\Nx"}},
        {"vplayer cp932", "vplayer", "0:00:01:\x83\x7C|b\n", 128, {"entry\t1000\t2200\tDefault\t\xE3\x83\x9D\\Nb"}},
        {"ssa crlf", "ssa", "[Script Info]\r\nScriptType: v4.00+\r\n[Events]\r\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\\Nb\r\n",
         1, {"entry\t1000\t2000\tDefault\ta\\Nb"}},
        {"mpl2", "mpl2", "[1][2]/a|b", 1, {"entry\t100\t200\tDefault\t{\\i1}a{\\i0}\\Nb"}},
        {"realtext", "realtext", "<time begin=\"1\" end=\"2\"/><i>r</i>\n", 1, {"entry\t1000\t2000\tDefault\t{\\i1}r{\\i}"}},
        {"usf", "usf", "<USFSubtitles><subtitles><subtitle start=\"1.0\" stop=\"2.0\"><text>u</text></subtitle>"
                       "</subtitles></USFSubtitles>", 1, {"entry\t1000\t2000\tDefault\tu"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The name has no extension, so the format comes from --reader alone.
        const std::string path = (folder.Path() / ("file" + std::to_string(index++))).string();
        // Binary mode keeps \r\n and the UTF-16 bytes unchanged. The temporary stream is closed at
        // the end of this statement, so the file is complete before the tool opens it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        ToolRun run = RunTool(std::string("--reader ") + c.reader + " --charset " + std::to_string(c.charset) + " " + path);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        // The exit code doesn't tell whether the reader accepted the text; the "result" line does.
        EXPECT_EQ(Matching(run, "result"), std::vector<std::string>{"result\t1"}) << c.name;
        EXPECT_EQ(Matching(run, "entry"), c.entries) << c.name;
    }

    const std::string srt = (folder.Path() / "two.srt").string();
    std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:02,000\nA\n\n2\n00:00:01,000 --> 00:00:03,000\nB\n";
    ToolRun two = RunTool("--reader srt " + srt);
    // Entries 0-2000 and 1000-3000 are cut at every start and end, so the middle segment,
    // 1000-2000, lists both.
    EXPECT_EQ(Matching(two, "segment"),
              (std::vector<std::string>{"segment\t0\t1000\t0", "segment\t1000\t2000\t0,1", "segment\t2000\t3000\t1"}));
    EXPECT_EQ(Matching(two, "doc"), std::vector<std::string>{"doc\t0\t0\t0\t0"});

    const std::string ssa = (folder.Path() / "style.ssa").string();
    std::ofstream(ssa) << "[V4+ Styles]\nStyle: Main,Arial,20.5,&H80FF0000,0,0,0,-1,1,0,0,100,100,0,0,1,2,1,2,1,1,1,1\n";
    // The colour &H80FF0000 splits into FF0000 and the top byte 0x80, printed as 128. Bold -1
    // becomes weight 700, and the closing 2 is the alignment.
    EXPECT_EQ(Matching(RunTool("--reader ssa " + ssa), "style"),
              std::vector<std::string>{"style\tMain\tArial\t20.5\t700\t1\tFF0000\t128\t2"});

    // A file that can't be opened gives exit code 2, while a readable file in the wrong format
    // gives 0 with a result of 0.
    EXPECT_EQ(RunTool("--reader srt " + (folder.Path() / "missing.srt").string()).exitCode, 2);
    ToolRun wrong = RunTool("--reader srt " + ssa);
    EXPECT_EQ(wrong.exitCode, 0);
    EXPECT_EQ(Matching(wrong, "result"), std::vector<std::string>{"result\t0"});
}

} // namespace
