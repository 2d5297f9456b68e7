/*
 * Runs the file helper against real files: choosing free names, creating and deleting folder
 * trees, splitting paths and writing text. A typical test sets up the disk with Touch, calls the
 * helper, then looks at the result through the standard library, so the helper's own view of the
 * disk is not the only evidence. The path-splitting test touches no files and so does without the
 * fixture.
 */
#include "engine/qxkv_file.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The helpers resolve relative paths below TempPath(), which keeps the tests' files inside the
// temporary folder.
class QxkvFile : public testing_env::TempFolderTest {
protected:
    CString Path(const char* relative) const { return CString((TempPath() / relative).wstring().c_str()); }
    void Touch(const char* relative) const
    {
        // An ofstream does not create missing folders, so the parents have to exist first.
        fs::create_directories((TempPath() / relative).parent_path());
        std::ofstream(TempPath() / relative) << "x";
    }
    std::string Contents(const char* relative) const
    {
        // A missing file gives an empty string, the same as an empty file.
        std::ifstream in(TempPath() / relative);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

} // namespace

TEST_F(QxkvFile, MakeUniqueFileNameSkipsExistingFilesAndSplitParts)
{
    fs::create_directories(TempPath() / "out");
    // A name counts as used if the file itself or a split part of it, marked by "--" and a number,
    // exists. In the third case clip.mp4 exists and clip(1)--2.mp4 blocks clip(1).mp4, so the
    // answer is clip(2).mp4. In the last case clip.mp4 is free, so an existing clip(1).mp4 does
    // not matter.
    struct Case {
        std::vector<const char*> existing;
        const char* expected;
    } cases[] = {
        {{}, "out/clip.mp4"},
        {{"out/clip.mp4"}, "out/clip(1).mp4"},
        {{"out/clip.mp4", "out/clip(1)--2.mp4"}, "out/clip(2).mp4"},
        {{"out/clip--1.mp4"}, "out/clip(1).mp4"},
        {{"out/clip(1).mp4", "out/other.mp4"}, "out/clip.mp4"},
    };
    for (const auto& c : cases) {
        // The folder is rebuilt for each case, since files left from the previous one would change
        // the number chosen.
        fs::remove_all(TempPath() / "out");
        fs::create_directories(TempPath() / "out");
        for (const char* file : c.existing)
            Touch(file);
        CQXKVFile file;
        EXPECT_EQ(file.MakeUniqueFileName(Path("out/clip.mp4")), Path(c.expected)) << c.expected;
    }
}

TEST_F(QxkvFile, TakenNamesCountExactlyAndCaseSensitively)
{
    fs::create_directories(TempPath() / "out");
    CQXKVFile file;
    // Names in this list are treated as used although no such file is on disk, as the FileExists
    // check at the end shows.
    file.m_takenNames.Add(Path("out/clip.mp4"));
    EXPECT_EQ(file.MakeUniqueFileName(Path("out/clip.mp4")), Path("out/clip(1).mp4"));
    // The comparison is by exact characters, so CLIP.mp4 is still free.
    EXPECT_EQ(file.MakeUniqueFileName(Path("out/CLIP.mp4")), Path("out/CLIP.mp4"));
    file.m_takenNames.Add(Path("out/clip(1).mp4"));
    EXPECT_EQ(file.MakeUniqueFileName(Path("out/clip.mp4")), Path("out/clip(2).mp4"));
    EXPECT_EQ(file.IsNameTaken(Path("out/clip.mp4")), 1);
    EXPECT_EQ(file.FileExists(Path("out/clip.mp4")), 0);
}

TEST_F(QxkvFile, NameWithoutExtensionGetsTheNumberAtTheEnd)
{
    // The dot belongs to the folder name. Taking the last dot of the whole path as the start of
    // the extension would put the number into "my.folder".
    Touch("my.folder/movie");
    CQXKVFile file;
    EXPECT_EQ(file.MakeUniqueFileName(Path("my.folder/movie")), Path("my.folder/movie(1)"));
}

TEST_F(QxkvFile, CreateFolderPathReportsWhetherTheLastLevelIsNew)
{
    CQXKVFile file;
    EXPECT_EQ(file.CreateFolderPath(Path("a/b/c")), 1);
    EXPECT_TRUE(fs::is_directory(TempPath() / "a/b/c"));
    EXPECT_EQ(file.CreateFolderPath(Path("a/b/c")), 0);
    // Only the last level decides the result: a/b is already there, but d is new, so the answer is
    // 1. The trailing slash does not count as a further level.
    EXPECT_EQ(file.CreateFolderPath(Path("a/b/d/")), 1);
    EXPECT_EQ(file.CreateFolderPath(CString()), 0);
}

TEST_F(QxkvFile, EnsureFolderCreatesMissingParents)
{
    CQXKVFile file;
    file.EnsureFolder(Path("x/y/z/"));
    EXPECT_TRUE(fs::is_directory(TempPath() / "x/y/z"));
    file.EnsureFolder(CString()); // nothing
}

TEST_F(QxkvFile, DeleteFolderTreeKeepsDotEntries)
{
    Touch("tree/a.vob");
    Touch("tree/sub/b.ifo");
    Touch("tree/keep/.hidden");
    CQXKVFile file;
    // The result is 1 even though the hidden file, its folder and the root remain, so 1 does not
    // mean that the folder is gone.
    EXPECT_EQ(file.DeleteFolderTree(Path("tree")), 1);
    EXPECT_FALSE(fs::exists(TempPath() / "tree/a.vob"));
    EXPECT_FALSE(fs::exists(TempPath() / "tree/sub"));
    EXPECT_TRUE(fs::exists(TempPath() / "tree/keep/.hidden"));
    EXPECT_TRUE(fs::exists(TempPath() / "tree"));

    Touch("gone/a.txt");
    // With no dot entry inside, the root folder is removed as well.
    EXPECT_EQ(file.DeleteFolderTree(Path("gone/")), 1);
    EXPECT_FALSE(fs::exists(TempPath() / "gone"));
    EXPECT_EQ(file.DeleteFolderTree(Path("missing")), 0);
    EXPECT_EQ(file.DeleteFolderTree(CString()), 0);
}

TEST(QxkvFileSplit, SplitsAtTheLastSeparator)
{
    // Surrounding spaces are trimmed, both kinds of slash separate, and a bare name gets "/" as
    // its folder. A path ending in a separator has no name part and leaves both outputs as they
    // were.
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    } cases[] = {
        {L"clip.mp4", L"/", L"clip.mp4"},
        {L"/out/clip.mp4", L"/out/", L"clip.mp4"},
        {L"  /out/clip.mp4 ", L"/out/", L"clip.mp4"},
        {L"C:\\out\\clip.mp4", L"C:\\out\\", L"clip.mp4"},
        {L"/out/", L"unchanged", L"unchanged"},
        {L"C:\\out\\", L"unchanged", L"unchanged"},
    };
    for (const auto& c : cases) {
        // The preset text shows whether an output was left alone, which an empty start value could
        // not distinguish from being set to empty.
        CString folder = L"unchanged", name = L"unchanged";
        CQXKVFile::SplitFolderAndName(c.path, folder, name);
        EXPECT_EQ(folder, CString(c.folder)) << c.path;
        EXPECT_EQ(name, CString(c.name)) << c.path;
    }
}

TEST_F(QxkvFile, WriteTextRefusesReadAndCreateNewModes)
{
    Touch("log.txt");
    CQXKVFile file;
    ASSERT_EQ(file.Open(Path("log.txt"), CQXKVFile::kReadExisting, FALSE, FALSE), 1);
    EXPECT_EQ(file.WriteText(L"no"), 0u);
    // This mode creates the file but still refuses text, so new.txt ends up existing and empty.
    ASSERT_EQ(file.Open(Path("new.txt"), CQXKVFile::kCreateNew, FALSE, FALSE), 1);
    EXPECT_EQ(file.WriteText(L"no"), 0u);
    file.Close();
    EXPECT_EQ(Contents("log.txt"), "x");
    EXPECT_EQ(Contents("new.txt"), "");
    EXPECT_EQ(file.Open(Path("new.txt"), CQXKVFile::kCreateNew, FALSE, FALSE), 0) << "CREATE_NEW on an existing file";
    // The failed Open leaves no file to write to, so the call returns 0.
    EXPECT_EQ(file.WriteText(L"no"), 0u) << "nothing open";
}

TEST_F(QxkvFile, AppendModeAddsAtTheEndAndLongTextsAreWrittenWhole)
{
    CQXKVFile file;
    ASSERT_EQ(file.Open(Path("log.txt"), CQXKVFile::kAppend, FALSE, FALSE), 1);
    EXPECT_EQ(file.WriteText(L"==================Converting Start"), 34u);
    file.Close();
    ASSERT_EQ(file.Open(Path("log.txt"), CQXKVFile::kAppend, FALSE, FALSE), 1);
    // The return value counts bytes, not characters: é takes two bytes in UTF-8, so 400 characters
    // give 800.
    std::wstring longText(400, L'é');
    EXPECT_EQ(file.WriteText(longText.c_str()), 800u);
    EXPECT_EQ(file.WriteText(CString()), 0u);
    file.Close();
    std::string contents = Contents("log.txt");
    EXPECT_EQ(contents.size(), 34u + 800u);
    EXPECT_EQ(contents.substr(0, 34), "==================Converting Start");

    // This mode discards the old 834 bytes, leaving just the three written next.
    ASSERT_EQ(file.Open(Path("log.txt"), CQXKVFile::kCreateAlways, FALSE, FALSE), 1);
    EXPECT_EQ(file.WriteText(L"new"), 3u);
    file.Close();
    EXPECT_EQ(Contents("log.txt"), "new");
}
