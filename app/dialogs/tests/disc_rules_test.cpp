// The disc dialogs' rules without windows: the accepted patterns and the filter, the burning
// dialog's size, disc, work-drive and source checks, the image dialog's source field, selection
// and OK parse, and the ripping dialog's check. Files are answered by a table of the test's own.
#include "dialogs/disc_dialog_rules.h"

#include "testing/cstring_print.h"
#include "disc_fakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

using namespace disc_rules;

// Files by path: size, or absent.
struct FakeFiles {
    // Keys are compared exactly, letter case included, so a test must list a path just as the
    // rules will ask for it.
    std::map<CString, int64_t> sizes;
    // The returned functions point back at this object, so it must outlive them; entries added to
    // sizes afterwards are still seen.
    FileFacts Facts() const
    {
        FileFacts f;
        f.isFile = [this](const CString& p) { return sizes.count(p) != 0; };
        f.sizeOf = [this](const CString& p, int64_t& s) {
            auto it = sizes.find(p);
            // A missing file leaves s as it was, so a caller may use the size only after a true
            // answer.
            if (it == sizes.end())
                return false;
            s = it->second;
            return true;
        };
        return f;
    }
};

using disctest::FakeDrive;
using disctest::FakeDrives;

// The shipped language file of the program folder (its texts keep their trailing blanks).
const CString kLanguage = [] {
    // Read while the test program's globals are built, so the variable must be in the environment
    // before the process starts. Without it the path begins at /Languages, and the checks on
    // language texts have no shipped file to read.
    const char* program = std::getenv("ORV_PROGRAM_DIR");
    return CString(program ? program : "") + L"/Languages/1English.ini";
}();

// A passed check gives the empty string, so one comparison in a table covers both outcomes. Keys
// are compared whole: some of them end in a blank that belongs to the key.
CString Key(const Refusal& r) { return r ? CString(r.key) : CString(); }

// ---- patterns and filter ----

TEST(DiscRules, PatternTextHolds56PatternsIn345Characters)
{
    EXPECT_EQ(CString(kSupportedVideoPatterns).GetLength(), 345);
    const std::vector<CString> patterns = SupportedPatternList();
    // Stops the test here on a wrong count, since the fixed indexes below would otherwise read
    // past the end.
    ASSERT_EQ(patterns.size(), 56u);
    EXPECT_EQ(patterns.front(), CString(L"*.avi"));
    EXPECT_EQ(patterns[37], CString(L"*.r3d"));
    EXPECT_EQ(patterns[38], CString(L"*.seq"));
    EXPECT_EQ(patterns.back(), CString(L"*.ogg"));
    EXPECT_EQ(SupportedExtensions()[37], CString(L"r3d"));
    EXPECT_EQ(SupportedExtensions()[38], CString(L"seq"));
    for (const CString& pattern : patterns)
        EXPECT_EQ(pattern.Find(L','), -1);
}

TEST(DiscRules, FilterPairsEachDescriptionWithThePatternsItNames)
{
    // Split the framework form at '|' and read it back as (description, patterns) pairs.
    const CString filter = VideoOpenFilter(kLanguage);
    // The splitting below relies on this ending. For "a|b||" the loop cuts at three bars and
    // yields "a", "b" and an empty piece, which is then dropped to leave whole pairs.
    ASSERT_EQ(filter.Right(2), CString(L"||"));
    std::vector<CString> parts;
    int start = 0;
    for (int bar = filter.Find(L'|'); bar >= 0; bar = filter.Find(L'|', start)) {
        parts.push_back(filter.Mid(start, bar - start));
        start = bar + 1;
    }
    parts.pop_back(); // the empty piece between the two closing bars
    // Each of the 52 filter entries takes two pieces, so descriptions sit at even indexes and
    // their patterns at the odd index after them.
    ASSERT_EQ(parts.size(), 2u * 52);
    EXPECT_EQ(parts[0], CString(L"All Files (*.*)"));
    EXPECT_EQ(parts[1], CString(L"*.*"));
    CString joined(kSupportedVideoPatterns);
    // Bars at the ends of the constant would have been split off in the filter, so they go before
    // the comparison.
    joined.Trim(L'|');
    EXPECT_EQ(parts[2], CString(L"Supported Video Formats (") + joined + L")");
    EXPECT_EQ(parts[3], joined);
    // The first two pairs were checked above, so the walk starts with the third.
    for (size_t i = 4; i < parts.size(); i += 2) {
        // The last bracket is the one that opens the patterns, even if the description has
        // brackets of its own. In "X (*.mp4)" it is at 2 and the length is 9, so Mid(3, 5) gives
        // "*.mp4".
        const int open = parts[i].ReverseFind(L'(');
        ASSERT_GT(open, 0) << i;
        EXPECT_EQ(parts[i].Mid(open + 1, parts[i].GetLength() - open - 2), parts[i + 1]) << i;
    }
    EXPECT_EQ(parts[4], CString(L"MPEG-4 Video Files (*.mp4)"));
    EXPECT_EQ(parts[parts.size() - 2], CString(L"OGG Vorbis Format (*.ogg)"));
}

// ---- burning ----

TEST(DiscRules, SizeRulesOfTheWorkedDurations)
{
    // The estimates fit one whole GiB for each full 1500 seconds plus one: 3599 gives 2 + 1 = 3,
    // and exactly 1500 already gives 2. The space needed is twice the estimate in each row.
    struct Case {
        int seconds;
        int64_t estimate;
        int64_t needed;
        bool dvd5;
        bool dvd9;
    } cases[] = {
        {3599, 3 * kGiB, 6 * kGiB, true, true},    // 59:59
        {6000, 5 * kGiB, 10 * kGiB, false, true},  // 100 minutes
        {10500, 8 * kGiB, 16 * kGiB, false, false}, // 175 minutes
        {1500, 2 * kGiB, 4 * kGiB, true, true},
        {0, 1 * kGiB, 2 * kGiB, true, true}, // "N/A" counts as 0 seconds
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BurnSizeEstimate(c.seconds), c.estimate) << c.seconds;
        EXPECT_EQ(WorkSpaceNeeded(c.seconds), c.needed) << c.seconds;
        // The last argument picks the disc size. An estimate of 5 GiB is refused for 0 and
        // accepted for 1, and 8 GiB is refused for both.
        EXPECT_EQ(FitsDisc(L"E:", c.seconds, 0), c.dvd5) << c.seconds;
        EXPECT_EQ(FitsDisc(L"E:", c.seconds, 1), c.dvd9) << c.seconds;
        // With no drive chosen the answer is no, even for a duration that would fit.
        EXPECT_FALSE(FitsDisc(L"", c.seconds, 1)) << c.seconds;
    }
}

TEST(DiscRules, OnlyWritableDvdTypesNeedABlankDisc)
{
    // The range runs past the listed codes at both ends, so negative and unlisted codes are shown
    // to count as no disc.
    for (int type = -1; type <= 20; ++type) {
        const bool writable = type == 5 || type == 6 || type == 7 || type == 8 || type == 9 || type == 13 ||
                              type == 15 || type == 16;
        EXPECT_EQ(JudgeDisc(type, true), writable ? DiscVerdict::Usable : DiscVerdict::NoDisc) << type;
        // Only a writable type makes the blank flag matter; the other codes give NoDisc with
        // either flag.
        EXPECT_EQ(JudgeDisc(type, false), writable ? DiscVerdict::NotBlank : DiscVerdict::NoDisc) << type;
    }
}

TEST(DiscRules, WorkDriveIsTheLastFixedWritableLetterWithMoreThanNeededFree)
{
    const int64_t need = 6 * kGiB;
    // Letters are tried from Z down to C and the first that qualifies wins, whatever the order in
    // the table. In the row with the exact need, D has 6 GiB free and is passed over, while C has
    // one byte more and is taken.
    struct Case {
        const char* what;
        std::map<wchar_t, FakeDrive> drives;
        const wchar_t* expected;
    } cases[] = {
        {"D before C", {{L'C', {true, false, 100 * kGiB}}, {L'D', {true, false, 100 * kGiB}}}, L"D:"},
        {"Z first", {{L'Z', {true, false, 100 * kGiB}}, {L'D', {true, false, 100 * kGiB}}}, L"Z:"},
        {"A and B never", {{L'A', {true, false, 100 * kGiB}}, {L'B', {true, false, 100 * kGiB}}}, L""},
        {"exactly the need is not more", {{L'D', {true, false, need}}, {L'C', {true, false, need + 1}}}, L"C:"},
        {"optical drives are no work drives", {{L'E', {false, true, 100 * kGiB}}}, L""},
        {"a read-only drive is skipped", {{L'E', {true, false, 100 * kGiB, 0, false}}, {L'C', {true, false, 100 * kGiB}}},
         L"C:"},
        {"none", {}, L""},
    };
    for (const Case& c : cases) {
        FakeDrives drives;
        drives.drives = c.drives;
        EXPECT_EQ(FindWorkDrive(drives, need), CString(c.expected)) << c.what;
    }
}

TEST(DiscRules, BurnSourceFieldAgainstTheSources)
{
    FakeFiles files;
    files.sizes = {{L"/v/a.mpg", 1}, {L"/v/b.mpg", 1}, {L"/v/c.mpg", 1}};
    // A single source may be replaced by typing an existing path. Several sources show as their
    // paths joined without a separator, and a field that differs from that text is refused as a
    // path of its own.
    struct Case {
        const char* what;
        std::vector<CString> sources;
        CString field;
        const wchar_t* refusedPath; // null: passes
        std::vector<CString> after;
    } cases[] = {
        {"one, unchanged", {L"/v/a.mpg"}, L"/v/a.mpg", nullptr, {L"/v/a.mpg"}},
        {"one, deleted after it was chosen", {L"/v/gone.mpg"}, L"/v/gone.mpg", L"/v/gone.mpg", {L"/v/gone.mpg"}},
        {"one, replaced by typing", {L"/v/a.mpg"}, L"/v/b.mpg", nullptr, {L"/v/b.mpg"}},
        {"one, typed a missing path", {L"/v/a.mpg"}, L"/v/none.mpg", L"/v/none.mpg", {L"/v/a.mpg"}},
        {"two, shown run together", {L"/v/a.mpg", L"/v/b.mpg"}, L"/v/a.mpg/v/b.mpg", nullptr, {L"/v/a.mpg", L"/v/b.mpg"}},
        {"two, one deleted", {L"/v/a.mpg", L"/v/gone.mpg"}, L"/v/a.mpg/v/gone.mpg", L"/v/gone.mpg",
         {L"/v/a.mpg", L"/v/gone.mpg"}},
        {"two, typing cannot replace them", {L"/v/a.mpg", L"/v/b.mpg"}, L"/v/c.mpg", L"/v/c.mpg",
         {L"/v/a.mpg", L"/v/b.mpg"}},
    };
    // Not const, because CheckBurnSources may change the row's sources in place.
    for (Case& c : cases) {
        const Refusal r = CheckBurnSources(c.sources, c.field, files.Facts());
        if (c.refusedPath) {
            EXPECT_EQ(Key(r), CString(L"IDS_ERROR_FILE_NAME")) << c.what;
            EXPECT_EQ(r.Text(kLanguage), CString(L"This File path is invalid: ") + c.refusedPath) << c.what;
        } else {
            EXPECT_FALSE(r) << c.what;
        }
        // Compared after refusals too: a refused field must leave the sources as they were.
        EXPECT_EQ(c.sources, c.after) << c.what;
    }
}

// ---- image ----

// A path of `length` characters: a long folder, a short name.
CString Path(int i, int length)
{
    // The name part, such as "/007.mp4", has 8 characters, so the folder is padded to length - 8.
    // For a length of 200 that is 192 + 8. An index above 999 would make the path longer than
    // asked.
    CString folder = L"/m/";
    while (folder.GetLength() < length - 8)
        folder += L"x";
    CString p;
    p.Format(L"%s/%03d.mp4", folder.GetString(), i);
    return p;
}

TEST(DiscRules, HandedInSourcesAreCutAfter5120CharactersAndComeBackWhole)
{
    FakeFiles files;
    std::vector<CString> sources;
    // Twenty-five paths hold 5000 characters, or 5075 with a bar and its blanks after each; a
    // twenty-sixth passes 5120 either way.
    for (int i = 0; i < 30; ++i) {
        sources.push_back(Path(i, 200)); // 25 fit in 5120 characters, the 26th passes them
        files.sizes[sources.back()] = 10;
    }
    const SourceField field = ShowSources(sources);
    ASSERT_EQ(field.shown.Right(3), CString(L"..."));
    // Replace returns how many separators it found. One follows each shown path, the last before
    // the dots included, so the count equals the number of paths shown.
    EXPECT_EQ(field.shown.Left(field.shown.GetLength() - 3).Replace(L" | ", L"|"), 25);
    ImageRequest request{field.shown, field.hiddenRest, L"/out/disc.iso", 4};
    const ImageResult whole = CheckImageRequest(request, files.Facts());
    EXPECT_FALSE(whole.refusal);
    EXPECT_EQ(whole.sources, sources);
    // Thirty files of 10 bytes each: the hidden ones count towards the total as well.
    EXPECT_EQ(whole.totalSize, 300);
    EXPECT_EQ(whole.fileCount, 30);
    // Deleting the "..." drops the sources that were not shown.
    request.sourceText = field.shown.Left(field.shown.GetLength() - 3);
    // Cutting the dots leaves a closing " | ", which would otherwise trail the last path. The
    // request still carries hiddenRest, but without the dots it is not read back.
    request.sourceText.TrimRight(L" |");
    const ImageResult shownOnly = CheckImageRequest(request, files.Facts());
    EXPECT_FALSE(shownOnly.refusal);
    EXPECT_EQ(shownOnly.sources, std::vector<CString>(sources.begin(), sources.begin() + 25));
    // One source shows as it is; none shows nothing.
    EXPECT_EQ(ShowSources({L"/a b.mp4"}).shown, CString(L"/a b.mp4"));
    EXPECT_EQ(ShowSources({}).shown, CString());
}

TEST(DiscRules, ImageOkChecksInOrder)
{
    FakeFiles files;
    files.sizes = {{L"/v/a.mp4", 5}, {L"/v/B.MP4", 7}, {L"/w/a.mp4", 1}, {L"/w/A.mp4", 1}, {L"/v/noext", 1},
                   {L"/v/long name.mp4", 1}};
    // The count is the number of sources accepted before the check stopped. A missing second file
    // leaves 1, while a clash of names leaves 2 because both files had been taken by then. A
    // missing or wrong image name still leaves the source that was read.
    struct Case {
        const char* what;
        CString text;
        CString image;
        int type;
        const wchar_t* key; // null: passes
        int count;
    } cases[] = {
        {"two typed paths", L"/v/a.mp4 | /v/B.MP4", L"/o/x.iso", 4, nullptr, 2},
        {"blanks around the bars", L"  /v/a.mp4  |   /v/B.MP4  ", L"/o/x.iso", 3, nullptr, 2},
        {"a capital extension is accepted", L"/v/B.MP4", L"/o/x.iso", 4, nullptr, 1},
        {"no extension", L"/v/noext", L"/o/x.iso", 4, L"IDS_ERROR_FILE_NAME", 0},
        {"a missing file", L"/v/a.mp4 | /v/none.mp4", L"/o/x.iso", 4, L"IDS_ERROR_FILE_NAME", 1},
        {"level 1 refuses a blank in the name", L"/v/long name.mp4", L"/o/x.iso", 1, L"IDS_ERROR_ISO9660_LEVEL1", 0},
        {"level 2 refuses it too", L"/v/long name.mp4", L"/o/x.iso", 2, L"IDS_ERROR_ISO9660_LEVEL2", 0},
        {"Joliet holds it", L"/v/long name.mp4", L"/o/x.iso", 3, nullptr, 1},
        {"one name twice", L"/v/a.mp4 | /w/a.mp4", L"/o/x.iso", 4, L"IDS_ERROR_SAME_NAME", 2},
        {"names one upper-cased for level 2", L"/w/a.mp4 | /w/A.mp4", L"/o/x.iso", 2, L"IDS_ERROR_SAME_NAME", 2},
        {"UDF keeps case apart", L"/w/a.mp4 | /w/A.mp4", L"/o/x.iso", 4, nullptr, 2},
        {"no image name", L"/v/a.mp4", L"", 4, L"IDS_BURN_ISO_NO_TARGET_FILENAME ", 1},
        {".ISO counts letter case", L"/v/a.mp4", L"/o/x.ISO", 4, L"IDS_ERROR_ISO_NAME ", 1},
        {"no sources", L"", L"/o/x.iso", 4, L"IDS_BURN_ISO_NO_SOURCEFILE ", 0},
    };
    for (const Case& c : cases) {
        const ImageResult r = CheckImageRequest({c.text, L"", c.image, c.type}, files.Facts());
        EXPECT_EQ(Key(r.refusal), CString(c.key ? c.key : L"")) << c.what;
        EXPECT_EQ(static_cast<int>(r.sources.size()), c.count) << c.what;
    }
    const ImageResult missing = CheckImageRequest({L"/v/none.mp4", L"", L"/o/x.iso", 4}, files.Facts());
    // There is one blank more before the path here than in the burning dialog's refusal, so the
    // two texts are not interchangeable.
    EXPECT_EQ(missing.refusal.Text(kLanguage), CString(L"This File path is invalid:  /v/none.mp4"));
}

TEST(DiscRules, UdfHolds127CharactersNot128)
{
    // The extension counts: 123 + 4 characters make 127 and fit, 124 + 4 make 128 and do not.
    EXPECT_TRUE(NameFits(CString(L'n', 123) + L".mp4", 4));
    EXPECT_FALSE(NameFits(CString(L'n', 124) + L".mp4", 4));
    EXPECT_FALSE(NameFits(L"", 4));
    // The types in use are 1 to 4; an unknown type refuses even a plain name.
    EXPECT_FALSE(NameFits(L"a.mp4", 5));
    EXPECT_TRUE(NameFits(L"CLIP01.MP4", 1));
    EXPECT_TRUE(NameFits(L"clip01.mp4", 1)); // written upper-case
    // The eight-character base is fine, but level 1 takes no more than three characters of
    // extension. Level 2 takes the same name.
    EXPECT_FALSE(NameFits(L"CLIP0123.MPEG", 1));
    EXPECT_TRUE(NameFits(L"CLIP0123.MPEG", 2));
    EXPECT_FALSE(NameFits(L"a:b.mp4", 3));
}

TEST(DiscRules, SelectionKeeps100AndCutsTheShownTextAt4096)
{
    FakeFiles files;
    std::vector<CString> chosen;
    // All 150 files exist and have a supported extension, so only the limit of 100 can drop any of
    // them.
    for (int i = 0; i < 150; ++i) {
        chosen.push_back(Path(i, 100));
        files.sizes[chosen.back()] = 1;
    }
    const Selection s = SelectSources(chosen, 4, files.Facts());
    EXPECT_FALSE(s.ended);
    ASSERT_EQ(s.kept.size(), 100u);
    // The first hundred are kept in the order chosen; index 99 is the last to get in.
    EXPECT_EQ(s.kept.back(), chosen[99]);
    EXPECT_TRUE(s.tooMany);
    EXPECT_EQ(Key(SelectionMessage(s, 4)), CString(L"IDS_ISO_SELECT_TOO_MANY_FILES"));
    // 40 paths of 100 characters stay below 4096; the 41st reaches it and becomes "...".
    ASSERT_EQ(s.field.shown.Right(3), CString(L"..."));
    // Replace edits the string it is called on and s is const, so it works on a copy.
    EXPECT_EQ(CString(s.field.shown).Replace(L" | ", L"|"), 40);
    const ImageResult back = CheckImageRequest({s.field.shown, s.field.hiddenRest, L"/o/x.iso", 4}, files.Facts());
    EXPECT_FALSE(back.refusal);
    // The paths behind the dots must come back through hiddenRest, in order, or files the user
    // chose would be lost on OK.
    EXPECT_EQ(back.sources, s.kept);
}

TEST(DiscRules, SelectionSkipsAndFlags)
{
    FakeFiles files;
    files.sizes = {{L"/v/a.mp4", 1}, {L"/v/notes.txt", 1}, {L"/v/noext", 1}, {L"/v/long name.avi", 1},
                   {L"/v/x|y.mp4", 1}};
    // A file that cannot be used is skipped and flagged, and the later ones are still looked at.
    // When two files are skipped for different reasons, as in the second row, a single message is
    // given. A file that is gone ends the selection instead.
    struct Case {
        const char* what;
        std::vector<CString> chosen;
        int type;
        size_t kept;
        const wchar_t* message;
        bool ended;
    } cases[] = {
        {"all kept", {L"/v/a.mp4"}, 4, 1, nullptr, false},
        {"an unsupported file first", {L"/v/notes.txt", L"/v/long name.avi", L"/v/a.mp4"}, 1, 1, L"IDS_UNSUPPORT", false},
        {"no extension is unsupported", {L"/v/noext"}, 4, 0, L"IDS_UNSUPPORT", false},
        {"a name level 1 cannot hold", {L"/v/long name.avi", L"/v/a.mp4"}, 1, 1, L"IDS_ERROR_ISO9660_LEVEL1", false},
        {"a bar cannot be read back", {L"/v/x|y.mp4"}, 4, 0, L"IDS_ERROR_FILE_NAME", false},
        {"a gone file ends it", {L"/v/a.mp4", L"/v/gone.mp4"}, 4, 1, nullptr, true},
    };
    for (const Case& c : cases) {
        const Selection s = SelectSources(c.chosen, c.type, files.Facts());
        EXPECT_EQ(s.ended, c.ended) << c.what;
        // For an ended selection the row's kept count and message are not compared.
        if (c.ended)
            continue;
        EXPECT_EQ(s.kept.size(), c.kept) << c.what;
        EXPECT_EQ(Key(SelectionMessage(s, c.type)), CString(c.message ? c.message : L"")) << c.what;
    }
}

// ---- ripping ----

TEST(DiscRules, RipNeedsADriveHoldingTheFirstTitleSet)
{
    FakeFiles files;
    files.sizes = {{L"E:\\VIDEO_TS\\VTS_01_1.VOB", 1}};
    FakeDrives drives;
    drives.drives = {{L'E', {false, true, 0, 4700000000LL}}, {L'F', {false, true, 0, 700}}};
    // Starts at a value no drive has, so the last check shows that it was really written.
    int64_t size = -1;
    EXPECT_EQ(Key(CheckRipSource(L"", drives, files.Facts(), size)), CString(L"IDS_SOURCE_DRIVE"));
    // F: is a known optical drive, but the table has no title set file for it, so the file check
    // refuses it.
    EXPECT_EQ(Key(CheckRipSource(L"F:", drives, files.Facts(), size)), CString(L"IDS_FILE_NOT_EXIST"));
    EXPECT_FALSE(CheckRipSource(L"E:", drives, files.Facts(), size));
    // This is the drive's total size, not the 1 byte of the title set file.
    EXPECT_EQ(size, 4700000000LL);
    EXPECT_EQ(OpticalDrives(drives), (std::vector<CString>{L"E:", L"F:"}));
}

} // namespace
