// INI profiles: the Windows results of the private-profile calls, as a table of cases.
#include "ini_test_support.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "win/error.h"
#include "win/ini_profile.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace {

// Tests here put a small profile into the temporary folder, run the private-profile calls on it,
// and check the returned count, the buffer with its NULs or the exact bytes left on disk. The
// lookup tables read this sample, whose odd lines probe quoting, trimming, comments and number
// parsing. Write tests compare whole files, so a lost comment, a changed line end or another
// encoding fails them too. Some start helper processes that write the same file at once or stop
// partway, and others change the file between reads to show that no stale content is returned.
const char kSample[] =
    "; leading comment\r\n"
    "[Main]\r\n"
    "Name =  Value With Spaces  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"abc'\r\n"
    "; Hidden=comment\r\n"
    "Number=42abc\r\n"
    "Negative=-17\r\n"
    "Empty=\r\n"
    "NoDigits=abc\r\n"
    "\r\n"
    "[second]\r\n"
    "key=v2\r\n"
    "[Main2]\r\n";

class Ini : public IniFileTest {};

// A string built with an explicit length keeps its inner NULs; as '|' they can be compared and
// printed like other text, so the list "key" with its two terminators shows as "key||".
std::wstring Visible(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c == L'\0')
            c = L'|';
    }
    return text;
}

} // namespace

TEST_F(Ini, GetStringTable)
{
    WriteBytes("sample.ini", kSample);
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* fallback;
        DWORD size;
        // A single value is given without its terminator, which the loop adds; a list spells out
        // both of its closing NULs.
        std::wstring text; // '|' stands for NUL
        // The count leaves out the final NUL. In a list the NUL after each name counts: 4+1, 6+1
        // and 5+1 make 18 for the three section names. An empty list gives 0 although two NULs are
        // written.
        DWORD result;
    };
    // A null key asks for the key names of a section, and a null section for the section names. A
    // value is cut to size-1 to leave room for one NUL, a list to size-2 for two: with size 8 the
    // names become "Main", NUL, "s", which is 6 characters, and two NULs fill the rest.
    const Case cases[] = {
        {L"Main", L"Name", L"d", 64, L"Value With Spaces", 17},
        {L"MAIN", L"name", L"d", 64, L"Value With Spaces", 17},       // case-insensitive
        {L"Main", L"Quoted", L"d", 64, L"  padded  ", 10},            // matching quotes removed
        {L"Main", L"Single", L"d", 64, L"x", 1},
        {L"Main", L"Mismatch", L"d", 64, L"\"abc'", 5},               // unmatched quotes stay
        {L"Main", L"Hidden", L"def", 64, L"def", 3},                  // comment line
        {L"Main", L"Missing", L"def  ", 64, L"def", 3},               // default, trailing spaces trimmed
        {L"Main", L"Missing", nullptr, 64, L"", 0},                   // null default
        {L"Nowhere", L"Name", L"dflt", 64, L"dflt", 4},               // missing section
        {L"Main", L"Empty", L"d", 64, L"", 0},                        // present but empty
        {L"Main", L"Name", L"d", 6, L"Value", 5},                     // cut to size-1
        {L"Main", L"Name", L"d", 1, L"", 0},
        {nullptr, nullptr, L"d", 64, L"Main|second|Main2||", 18},     // section names
        {nullptr, nullptr, L"d", 8, L"Main|s||", 6},                  // list cut: size-2
        {L"second", nullptr, L"d", 64, L"key||", 4},                  // key names
        {L"main", nullptr, L"d", 10, L"Name|Quo||", 8},
        {L"Main2", nullptr, L"d", 64, L"||", 0},                      // empty section
    };
    for (const Case& c : cases) {
        // No size in the table may exceed these 64 characters, since the call is told c.size and
        // not the real length.
        WCHAR buffer[64];
        // The filler makes a missing terminator visible; without it, a zero that happened to be in
        // the buffer could pass for one.
        std::wmemset(buffer, L'#', 64);
        DWORD result = GetPrivateProfileStringW(c.section, c.key, c.fallback, buffer, c.size, File("sample.ini").c_str());
        std::wstring label = std::wstring(c.section ? c.section : L"(null)") + L"/" + (c.key ? c.key : L"(null)") +
                             L" size " + std::to_wstring(c.size);
        EXPECT_EQ(result, c.result) << label;
        // A value needs one more character for its NUL: "Value" with size 6 compares 5+1
        // characters. List texts already hold their terminators.
        size_t shown = c.text.size() + (c.section && c.key ? 1 : 0);
        // Both sides are held to c.size, so the comparison stays within what the call was allowed
        // to write.
        EXPECT_EQ(Visible(std::wstring(buffer, std::min<size_t>(shown, c.size))),
                  Visible(c.section && c.key ? c.text + L'\0' : c.text).substr(0, c.size))
            << label;
    }
    // A file that is not there counts as a missing key: the fallback comes back.
    EXPECT_EQ(Get(File("absent.ini"), L"Main", L"Name", L"fallback"), L"fallback");
}

TEST_F(Ini, GetIntTable)
{
    WriteBytes("sample.ini", kSample);
    struct Case {
        const wchar_t* key;
        INT fallback;
        // The call returns an unsigned number, so a negative result is compared in its wrapped
        // form: -17 is 4294967279.
        UINT expected;
    };
    // Reading stops at the first character that is no digit, so "42abc" gives 42. Text without
    // digits gives 0, not the fallback, while an empty value or a missing key gives the fallback,
    // here 5 and -3.
    const Case cases[] = {{L"Number", 5, 42u},   {L"Negative", 5, static_cast<UINT>(-17)}, {L"NoDigits", 5, 0u},
                          {L"Empty", 5, 5u},     {L"Missing", -3, static_cast<UINT>(-3)}};
    for (const Case& c : cases)
        EXPECT_EQ(GetPrivateProfileIntW(L"main", c.key, c.fallback, File("sample.ini").c_str()), c.expected) << c.key;
}

TEST_F(Ini, SectionCalls)
{
    WriteBytes("sample.ini", kSample);
    WCHAR buffer[128];
    DWORD length = GetPrivateProfileSectionW(L"SECOND", buffer, 128, File("sample.ini").c_str());
    // The length leaves out the list's last NUL, so one more character is taken to show both:
    // "key=v2" and its NUL make 7, and 8 characters are compared.
    EXPECT_EQ(Visible(std::wstring(buffer, length + 1)), L"key=v2||");
    length = GetPrivateProfileSectionNamesW(buffer, 128, File("sample.ini").c_str());
    EXPECT_EQ(Visible(std::wstring(buffer, length + 1)), L"Main|second|Main2||");

    // The list must end with two NULs: the written \0 closes "b=2" and the literal's own
    // terminator closes the list. The call replaces the whole content of the section, so the old
    // key=v2 is gone afterwards.
    ASSERT_TRUE(WritePrivateProfileSectionW(L"second", L"a=1\0b=2\0", File("sample.ini").c_str()));
    length = GetPrivateProfileSectionW(L"second", buffer, 128, File("sample.ini").c_str());
    EXPECT_EQ(Visible(std::wstring(buffer, length + 1)), L"a=1|b=2||");
    EXPECT_EQ(Get(File("sample.ini"), L"Main2", L"x"), L""); // the next section is untouched
    EXPECT_EQ(Get(File("sample.ini"), L"Main", L"Single"), L"x");
}

TEST_F(Ini, WritesCreateReplaceAndDelete)
{
    std::wstring file = File("new.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Video", L"Width", L"640", file.c_str()));
    // The first write creates the file together with the section header, with CRLF line ends.
    EXPECT_EQ(ReadBytes("new.ini"), "[Video]\r\nWidth=640\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Video", L"Height", L"480", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Audio", L"Rate", L"48000", file.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"VIDEO", L"width", L"720", file.c_str()));
    // A key that matches without regard to case is replaced in its place and takes the new
    // spelling, so Width=640 becomes width=720 ahead of Height. The section header keeps its first
    // spelling, and a new section goes to the end.
    EXPECT_EQ(ReadBytes("new.ini"), "[Video]\r\nwidth=720\r\nHeight=480\r\n[Audio]\r\nRate=48000\r\n");
    // A null value deletes the key; the read after it must then give the fallback.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Video", L"Height", nullptr, file.c_str()));
    EXPECT_EQ(Get(file, L"Video", L"Height", L"gone"), L"gone");
    // A null key deletes the section with its header and its remaining keys, but leaves the
    // sections after it.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Video", nullptr, nullptr, file.c_str()));
    EXPECT_EQ(ReadBytes("new.ini"), "[Audio]\r\nRate=48000\r\n");
    // A write can create a file but not the folder above it, so this must fail with the path
    // error.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", File("no/folder.ini").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Ini, EditKeepsCommentsAndLineEnds)
{
    WriteBytes("unix.ini", "; top\n[A]\nx=1\n; note\n\n[B]\ny=2\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"z", L"3", File("unix.ini").c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"B", L"y", L"4", File("unix.ini").c_str()));
    // The new key goes after the last line of its section that is not blank, so z=3 follows the
    // note and the empty line still separates [A] from [B]. It ends in a bare LF like the lines
    // around it.
    EXPECT_EQ(ReadBytes("unix.ini"), "; top\n[A]\nx=1\n; note\nz=3\n\n[B]\ny=4\n");
}

TEST_F(Ini, Utf16FileIsWrittenBackAsUtf16)
{
    std::u16string text = u"[Sektion]\r\nName=Grüße\r\n";
    // The two bytes FF FE mark little-endian UTF-16, so the loop puts the low byte of each unit
    // first: U+00FC becomes FC 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WriteBytes("wide.ini", bytes);
    EXPECT_EQ(Get(File("wide.ini"), L"sektion", L"name"), L"Grüße");
    ASSERT_TRUE(WritePrivateProfileStringW(L"Sektion", L"Neu", L"Ω", File("wide.ini").c_str()));
    std::string after = ReadBytes("wide.ini");
    // The whole file is expected in the same encoding, with the mark at its start and the new Ω,
    // U+03A9, stored as A9 03.
    std::u16string expected = u"[Sektion]\r\nName=Grüße\r\nNeu=Ω\r\n";
    std::string expectedBytes = "\xFF\xFE";
    for (char16_t unit : expected) {
        expectedBytes += static_cast<char>(unit & 0xFF);
        expectedBytes += static_cast<char>(unit >> 8);
    }
    EXPECT_EQ(after, expectedBytes);
}

TEST_F(Ini, Utf8BomAndLatin1AreKept)
{
    WriteBytes("bom.ini", "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\n");
    EXPECT_EQ(Get(File("bom.ini"), L"S", L"k"), L"é");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"n", L"ü", File("bom.ini").c_str()));
    // The UTF-8 mark stays at the start of the file and is not taken as part of the [S] header;
    // the added ü is written as the two bytes C3 BC.
    EXPECT_EQ(ReadBytes("bom.ini"), "\xEF\xBB\xBF[S]\r\nk=\xC3\xA9\r\nn=\xC3\xBC\r\n");

    WriteBytes("latin.ini", "[S]\r\nk=caf\xE9\r\n"); // not valid UTF-8: read as Latin-1
    EXPECT_EQ(Get(File("latin.ini"), L"S", L"k"), L"café");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"n", L"ü", File("latin.ini").c_str()));
    // While each character fits Latin-1, the file stays in it: ü is added as the single byte FC
    // and the old E9 is not touched.
    EXPECT_EQ(ReadBytes("latin.ini"), "[S]\r\nk=caf\xE9\r\nn=\xFC\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"o", L"Ω", File("latin.ini").c_str())); // beyond Latin-1
    // Ω has no Latin-1 byte, so the whole file turns to UTF-8, without a mark. The older values
    // are converted as well, E9 to C3 A9 and FC to C3 BC; left alone, they would make the file
    // invalid as UTF-8.
    EXPECT_EQ(ReadBytes("latin.ini"), "[S]\r\nk=caf\xC3\xA9\r\nn=\xC3\xBC\r\no=\xCE\xA9\r\n");
    EXPECT_EQ(Get(File("latin.ini"), L"S", L"k"), L"café");
}

TEST_F(Ini, FileNameIsResolvedIgnoringCase)
{
    std::filesystem::create_directories(TempPath() / "Profiles");
    WriteBytes("Profiles/Settings.INI", "[S]\r\nk=v\r\n");
    // Folder and file name both differ in case from those on disk, and the separator is a
    // backslash.
    EXPECT_EQ(Get(File("profiles\\settings.ini"), L"S", L"k"), L"v");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"w", File("PROFILES/settings.ini").c_str()));
    EXPECT_EQ(ReadBytes("Profiles/Settings.INI"), "[S]\r\nk=w\r\n");
    // The write has to find the existing folder and file; a second folder in the other spelling
    // would split the settings in two. The check relies on a file system that tells upper from
    // lower case.
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "PROFILES"));
}

TEST_F(Ini, TwoProcessesWritingAtOnceLoseNothing)
{
    const int kCount = 100;
    std::string file = (TempPath() / "shared.ini").string();
    // The three writers name the section Shared, shared and SHARED, so their keys must all end up
    // under one header, while the prefixes keep the keys themselves apart.
    testing_process::ChildProcess first("ini_writer", {file, "Shared", "first", std::to_string(kCount)});
    testing_process::ChildProcess second("ini_writer", {file, "shared", "second", std::to_string(kCount)});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());
    // These writes come before the waits, so that they can overlap with those of the two child
    // processes. A writer that put back an older copy of the file would drop keys the others had
    // added.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(WritePrivateProfileStringW(L"SHARED", (L"third" + std::to_wstring(i)).c_str(),
                                               std::to_wstring(i).c_str(), File("shared.ini").c_str()));
    EXPECT_EQ(first.Wait(std::chrono::minutes(2)), std::optional<DWORD>(0));
    EXPECT_EQ(second.Wait(std::chrono::minutes(2)), std::optional<DWORD>(0));
    for (const wchar_t* prefix : {L"first", L"second", L"third"}) {
        for (int i = 0; i < kCount; ++i) {
            std::wstring key = prefix + std::to_wstring(i);
            // The fallback -1 comes back as 4294967295, which equals no i, so a lost key cannot
            // pass as a stored number.
            EXPECT_EQ(GetPrivateProfileIntW(L"Shared", key.c_str(), -1, File("shared.ini").c_str()), static_cast<UINT>(i))
                << key;
        }
    }
    WCHAR sections[64];
    DWORD length = GetPrivateProfileSectionNamesW(sections, 64, File("shared.ini").c_str());
    // "Shared" has 6 letters and its NUL makes 7; a second header would make the list longer.
    EXPECT_EQ(length, 7u); // one section, created once by whoever came first
}

TEST_F(Ini, CrashBeforeRenameLeavesPreviousState)
{
    WriteBytes("crash.ini", "[S]\r\nkept=1\r\n");
    std::string file = (TempPath() / "crash.ini").string();
    // The variable is set for the child, so the writes this process makes further down run to
    // their end.
    testing_process::ChildProcess writer("ini_writer", {file, "S", "lost", "1"}, {{"ORV_TEST_CRASH_BEFORE_RENAME", "1"}});
    ASSERT_TRUE(writer.Started());
    EXPECT_EQ(writer.Wait(std::chrono::minutes(2)), std::optional<DWORD>(86));
    // The key "lost" must not appear in any form: the old file stays whole until the new one takes
    // its place.
    EXPECT_EQ(ReadBytes("crash.ini"), "[S]\r\nkept=1\r\n");
    // The next writer must not be blocked by whatever the ended process held or left behind.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"after", L"2", File("crash.ini").c_str()));
    EXPECT_EQ(ReadBytes("crash.ini"), "[S]\r\nkept=1\r\nafter=2\r\n");
    // Counted after the later write, so a temporary file from the stopped writer must be gone by
    // then as well.
    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TempPath()))
        leftovers += entry.path().filename().string().find(".orvtmp.") != std::string::npos;
    EXPECT_EQ(leftovers, 0);
}

TEST_F(Ini, WriteThroughSymbolicLinkKeepsTheLink)
{
    std::filesystem::create_directories(TempPath() / "real");
    WriteBytes("real/target.ini", "[S]\r\nk=1\r\n");
    std::filesystem::create_symlink(TempPath() / "real" / "target.ini", TempPath() / "link.ini");
    // Replacing the path by a rename would put a plain file where the link was and leave the
    // target with its old value, so the link has to be followed first.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"2", File("link.ini").c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(TempPath() / "link.ini"));
    EXPECT_EQ(ReadBytes("real/target.ini"), "[S]\r\nk=2\r\n");
}

// Reads keep the decoded file: a change in place of the same size, at once, must still show.
TEST_F(Ini, ReadsSeeAChangeInPlaceOfTheSameSizeAtOnce)
{
    const std::wstring file = File("same.ini");
    WriteBytes("same.ini", "[A]\r\nk=1\r\n");
    EXPECT_EQ(Get(file, L"A", L"k"), L"1");
    // Both versions are 10 bytes long and follow each other at once, so neither the size nor a
    // coarse time stamp is enough to tell that the file has changed.
    WriteBytes("same.ini", "[A]\r\nk=2\r\n");
    EXPECT_EQ(Get(file, L"A", L"k"), L"2");
    std::filesystem::remove(TempPath() / "same.ini");
    // Once the file is removed, the content decoded earlier must no longer answer.
    EXPECT_EQ(Get(file, L"A", L"k", L"gone"), L"gone");
    ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"3", file.c_str()));
    EXPECT_EQ(Get(file, L"A", L"k"), L"3");
    WCHAR buffer[64];
    // The section call has to see the written value too, not just the call for a single key.
    DWORD length = GetPrivateProfileSectionW(L"A", buffer, 64, file.c_str());
    EXPECT_EQ(Visible(std::wstring(buffer, length + 1)), L"k=3||");
}

// What Windows' own conformance checks of the profile calls show.
TEST_F(Ini, SectionNamesCountAsCutUnlessBothTerminatorsFit)
{
    WriteBytes("three.ini", "[section1]\r\n[section2]\r\n[section3]\r\n");
    const std::wstring file = File("three.ini");
    struct Case {
        // Three names of 8 letters with their NULs make 27, and the list's own NUL makes 28. Size
        // 29 returns the full 27, but at exactly 28 the result is already size-2, or 26, the same
        // as for a cut list; 27 gives 25.
        DWORD size;
        DWORD returned;
        bool cut; // else the list ends with its last name's NUL and one more
    };
    for (const Case& c : {Case{29, 27, false}, Case{28, 26, true}, Case{27, 25, true}}) {
        // Longer than the largest size in the table, so that the element just past c.size can be
        // looked at.
        WCHAR buffer[40];
        std::fill(std::begin(buffer), std::end(buffer), L'x');
        EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, c.size, file.c_str()), c.returned) << c.size;
        EXPECT_EQ(buffer[c.returned], L'\0') << c.size;
        if (c.cut) // the last name kept whole or not, then two NULs
            EXPECT_EQ(buffer[c.size - 1], L'\0') << c.size;
        else
            EXPECT_EQ(buffer[c.returned - 1], L'\0') << c.size;
        // The filler at index c.size must survive: the call may not write beyond the size it was
        // given.
        EXPECT_EQ(buffer[c.size], L'x') << c.size;
    }
}

TEST_F(Ini, ListsFromAMissingFileAreOneNul)
{
    const std::wstring absent = File("absent.ini");
    // Each call passes 10, which has to match the length of the buffer in the loop below. The last
    // one gives no file name at all and is expected to act as if the file were absent.
    const std::vector<std::function<DWORD(LPWSTR)>> calls = {
        [&](LPWSTR b) { return GetPrivateProfileSectionNamesW(b, 10, absent.c_str()); },
        [&](LPWSTR b) { return GetPrivateProfileSectionW(L"s", b, 10, absent.c_str()); },
        [&](LPWSTR b) { return GetPrivateProfileStringW(L"s", nullptr, L"", b, 10, absent.c_str()); },
        [&](LPWSTR b) { return GetPrivateProfileSectionW(L"s", b, 10, nullptr); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        WCHAR buffer[10];
        std::fill(std::begin(buffer), std::end(buffer), L'x');
        EXPECT_EQ(calls[i](buffer), 0u) << i;
        EXPECT_EQ(buffer[0], L'\0') << i;
        // The second element keeps its filler, which shows that just one NUL was written.
        EXPECT_EQ(buffer[1], L'x') << i;
    }
    // A file that exists but holds nothing still ends its empty list with two.
    WriteBytes("empty.ini", "");
    WCHAR buffer[10];
    std::fill(std::begin(buffer), std::end(buffer), L'x');
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 10, File("empty.ini").c_str()), 0u);
    EXPECT_EQ(buffer[1], L'\0');
}

TEST_F(Ini, MisuseSetsTheLastErrorWindowsSets)
{
    WriteBytes("codes.ini", "[s]\r\nk=v\r\n");
    const std::wstring file = File("codes.ini");
    struct Case {
        const char* name;
        // Returning DWORD lets the BOOL calls and the length calls share one table. The lambdas
        // hold the file name by reference, so it must outlive the table.
        std::function<DWORD()> call; // the result as a number
        DWORD result;
        DWORD error;
    };
    const std::vector<Case> cases = {
        {"write without a section", [&] { return DWORD(WritePrivateProfileStringW(nullptr, L"k", L"v", file.c_str())); },
         FALSE, ERROR_FILE_NOT_FOUND},
        {"write to an empty file name", [&] { return DWORD(WritePrivateProfileStringW(L"s", L"k", L"v", L"")); },
         FALSE, ERROR_ACCESS_DENIED},
        {"value into no buffer",
         [&] { return GetPrivateProfileStringW(L"s", L"k", L"d", nullptr, 64, file.c_str()); }, 0,
         ERROR_INVALID_PARAMETER},
        {"missing value into no buffer",
         [&] { return GetPrivateProfileStringW(L"s", L"none", L"d", nullptr, 64, file.c_str()); }, 0,
         ERROR_INVALID_PARAMETER},
        {"section names into no buffer", [&] { return GetPrivateProfileSectionNamesW(nullptr, 64, file.c_str()); }, 0,
         ERROR_INVALID_PARAMETER},
        {"section into no buffer", [&] { return GetPrivateProfileSectionW(L"s", nullptr, 64, file.c_str()); }, 0,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // A value that none of the cases expects, so an error code left over from an earlier call
        // cannot satisfy the check.
        SetLastError(12345);
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // The refused writes must leave the file as it was.
    EXPECT_EQ(ReadBytes("codes.ini"), "[s]\r\nk=v\r\n");
}

TEST_F(Ini, ADeleteInAFileThatDoesNotExistLeavesItEmpty)
{
    // Deleting from a file that is not there succeeds and still creates the file.
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", nullptr, File("key.ini").c_str()));
    // ReadBytes gives an empty string for a missing file as well, so opening the file is what
    // proves that it exists.
    EXPECT_TRUE(std::ifstream(TempPath() / "key.ini").good());
    EXPECT_EQ(ReadBytes("key.ini"), "");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", nullptr, nullptr, File("section.ini").c_str()));
    EXPECT_EQ(ReadBytes("section.ini"), "");
    ASSERT_TRUE(WritePrivateProfileSectionW(L"S", nullptr, File("whole.ini").c_str()));
    EXPECT_EQ(ReadBytes("whole.ini"), "");
    // In a file that exists, a delete of nothing leaves it as it was.
    WriteBytes("kept.ini", "; note\r\n");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", nullptr, File("kept.ini").c_str()));
    // No [S] header may be added just because the delete named that section.
    EXPECT_EQ(ReadBytes("kept.ini"), "; note\r\n");
}
