// The worker's own routines: names of split pieces, the DVD title's VOB list and the log
// file name.
#include "converting.h"

#include "win/shell_path.h"

#include "service/data_folder.h"
#include "testing/temp_folder.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Checks worker helpers that need no thread or channel: names of split pieces, the VOB list of a
// DVD folder and log file names. The first two depend on what is on disk, so the fixture creates
// files in a temporary folder with Touch and builds the expected paths with InFolder; the log name
// test needs no files.
class WorkerRoutines : public testing_env::TempFolderTest {
protected:
    CString InFolder(const std::string& name) const
    {
        return CString(win::FromUtf8((TempPath() / name).string()).c_str());
    }
    void Touch(const std::string& name) const
    {
        fs::create_directories((TempPath() / name).parent_path());
        std::ofstream(TempPath() / name).put('x');
    }
};

TEST_F(WorkerRoutines, SegmentNamesTakeTheFirstFreeNumber)
{
    EXPECT_EQ(CConverting::MakeSegmentFileName(InFolder("movie.mp4")), InFolder("movie--1.mp4"));
    Touch("movie--1.mp4");
    EXPECT_EQ(CConverting::MakeSegmentFileName(InFolder("movie.mp4")), InFolder("movie--2.mp4"));
    // A piece's own name leads to the same series.
    EXPECT_EQ(CConverting::MakeSegmentFileName(InFolder("movie--1.mp4")), InFolder("movie--2.mp4"));
    EXPECT_EQ(CConverting::MakeSegmentFileName(InFolder("noext")), InFolder("noext--1"));
}

TEST_F(WorkerRoutines, DvdFolderGivesTheFirstTitlesVobs)
{
    // Piece 2 is made before piece 1, so creation order can't give the expected list. VIDEO_TS.VOB
    // and the _0 file hold menus and stay out, as does title 2.
    for (const char* name : {"VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_01_2.VOB", "VTS_01_1.VOB", "VTS_02_1.VOB"})
        Touch(std::string("disc/VIDEO_TS/") + name);
    CConverting converting;
    ASSERT_EQ(converting.BuildDvdVobList(InFolder("disc")), 1);
    ASSERT_EQ(converting.Job().sources.size(), 2u);
    EXPECT_EQ(converting.Job().sources[0], InFolder("disc/VIDEO_TS/VTS_01_1.VOB"));
    EXPECT_EQ(converting.Job().sources[1], InFolder("disc/VIDEO_TS/VTS_01_2.VOB"));
    EXPECT_EQ(converting.Job().input, InFolder("disc/VIDEO_TS/VTS_01_1.VOB"));
}

TEST_F(WorkerRoutines, DvdFolderWithLowerCaseNamesGivesTheFirstTitlesVobs)
{
    for (const char* name : {"video_ts.vob", "vts_01_0.vob", "vts_01_2.vob", "vts_01_1.vob", "vts_02_1.vob"})
        Touch(std::string("copy/video_ts/") + name);
    CConverting converting;
    ASSERT_EQ(converting.BuildDvdVobList(InFolder("copy")), 1);
    ASSERT_EQ(converting.Job().sources.size(), 2u);
    const char* expected[] = {"vts_01_1.vob", "vts_01_2.vob"};
    for (size_t i = 0; i < 2; ++i) {
        const std::wstring source(converting.Job().sources[i].View());
        // Only the ending is compared: the file name must keep its lower case, and the existence
        // check covers the folder part.
        EXPECT_TRUE(source.ends_with(win::FromUtf8(expected[i]))) << win::ToUtf8(source);
        EXPECT_TRUE(PathFileExistsW(converting.Job().sources[i])) << win::ToUtf8(source); // the folder's case is found
    }
}

TEST_F(WorkerRoutines, DvdFolderWithoutVobsChangesNothing)
{
    // The folder is there, so the 0 comes from finding no VOB files, not from a missing path.
    fs::create_directories(TempPath() / "empty/VIDEO_TS");
    CConverting converting;
    EXPECT_EQ(converting.BuildDvdVobList(InFolder("empty")), 0);
    EXPECT_TRUE(converting.Job().sources.empty());
}

TEST(WorkerLogName, SeparatorsAndColonsBecomeDashesAndTheOutputNamesIt)
{
    // The colon and each backslash become a dash, giving C--v-a.avi; two dashes, the output's file
    // name and .txt follow.
    EXPECT_EQ(ConversionLogFileName(L"C:\\v\\a.avi", L"D:\\out\\a.mp4"), CString(L"C--v-a.avi--a.mp4.txt"));
    EXPECT_EQ(ConversionLogFileName(L"/home/u/a.avi", L"/out/b.mp4"), CString(L"-home-u-a.avi--b.mp4.txt"));
    EXPECT_NE(ConversionLogFileName(L"/v/a.avi", L"/out/a.mp4"), ConversionLogFileName(L"/v/a.avi", L"/out/a(1).mp4"));
    const CString longName = ConversionLogFileName(CString(std::wstring(400, L'x').c_str()), L"/o/z.mp4");
    // Linux limits a file name in bytes, hence the UTF-8 length.
    EXPECT_LE(win::ToUtf8(longName.View()).size(), 255u);
    // The source part is what gets cut: these 12 characters are its last x and the whole
    // --z.mp4.txt tail.
    EXPECT_EQ(longName.Right(12), CString(L"x--z.mp4.txt"));
}

} // namespace
