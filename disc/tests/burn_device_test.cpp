// The burner device wrapper and the SDK's drives: which drives are burners, speeds, progress,
// test writes, cancelling, DVD-Video trees that the IFO files contradict, and a real drive
// through the optical-drive library's file-backed pseudo-drive.
#include "disc/burn_device.h"
#include "disc_test_support.h"
#include "discsdk/starburn.h"
#include "dvd_clip.h"
#include "dvd_ifo/dvd_ifo.h"
#include "oracle_readers.h"
#include "testing/temp_folder.h"
#include "win/drives.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;

namespace {

// Describes a virtual burner whose disc is the file `image`. The disc's blank and sessionClosed
// flags keep their defaults, and the test-write case expects to find them unchanged.
win::DriveEntry Burner(wchar_t letter, int32_t number, const std::string& product, const fs::path& image)
{
    win::DriveEntry e;
    e.letter = letter;
    e.type = DRIVE_CDROM;
    e.deviceNumber = number;
    e.isVirtual = true;
    e.disc.product = product;
    e.disc.image = image;
    e.disc.discType = 6;
    return e;
}

// Fixture for tests that fill the shared drive table with SetDrives and then reach a drive through
// CDevice or the SDK calls.
class BurnDevice : public testing_env::TempFolderTest {
protected:
    // The drive table outlives a single test, so it is reset here; otherwise the next test would
    // start with this one's drives.
    void TearDown() override { win::ResetDrives(); }

    // An authored VIDEO_TS folder of a short clip (made once per test).
    fs::path VideoTs()
    {
        const fs::path folder = TempPath() / "dvd";
        if (!fs::exists(folder / "VIDEO_TS")) {
            const DvdClip clip = MakeDvdClip(m_media, true, 3.0);
            // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning
            // void and this one returns the path.
            EXPECT_TRUE(clip.error.empty()) << clip.error;
            // The lambda swallows the authoring messages of the two build calls below; the sink is
            // emptied again once they are done.
            dvd::DvdSetDiagnosticSink([](std::string_view) {});
            EXPECT_EQ(dvd::DvdBuildTitleset(folder.c_str(), clip.path.c_str()), 0);
            EXPECT_EQ(dvd::DvdBuildToc(folder.c_str()), 0);
            dvd::DvdSetDiagnosticSink({});
        }
        return folder / "VIDEO_TS";
    }

    // Holds the source clip apart from TempPath(), where the authored folder and the disc images
    // go.
    test_media::TempFolder m_media;
};

// Of the six drives only E and F may be listed. C is not an optical drive, D and G are named as
// ROM drives (in different letter case), and H has a writer's name but cannot be read.
TEST_F(BurnDevice, OnlyWritingOpticalDrivesAreListed)
{
    win::DriveEntry fixed;
    fixed.letter = L'C';
    fixed.folder = TempPath();
    win::DriveEntry unreadable = Burner(L'H', 6, "DVD-RW", TempPath() / "h.iso");
    unreadable.disc.unreadable = true;
    win::SetDrives({fixed, Burner(L'D', 1, "DVD-ROM Drive", TempPath() / "d.iso"),
                    Burner(L'E', 2, "DVD-RW Virtual", TempPath() / "e.iso"),
                    Burner(L'F', 3, "BD-RE Writer", TempPath() / "f.iso"),
                    Burner(L'G', 4, "CD-Rom reader", TempPath() / "g.iso"), unreadable});
    // Each slot starts as "x", so the check on names[2] shows that slots past the last burner
    // found are left untouched. E and F must also fill slots 0 and 1 without a gap for the skipped
    // D.
    char names[CDevice::kBurnerSlots][CDevice::kBurnerSlotBytes];
    for (auto& name : names)
        std::strcpy(name, "x");
    CDevice::EnumerateBurners(names);
    EXPECT_STREQ(names[0], "E:");
    EXPECT_STREQ(names[1], "F:");
    EXPECT_STREQ(names[2], "x");
}

TEST_F(BurnDevice, SpeedsAndDiscQueries)
{
    // The expected speed follows the disc type and not the blank flag: types 18 and 19 give 22160,
    // twice the 11080 of types 5 and 6, whether the disc is blank or used.
    struct Case {
        int32_t discType;
        bool blank;
        int32_t speedInUse;
    } cases[] = {{18, true, 22160}, {19, false, 22160}, {5, true, 11080}, {6, false, 11080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.discType);
        win::DriveEntry e = Burner(L'E', 0, "DVD-RW Virtual", TempPath() / "e.iso");
        e.disc.discType = c.discType;
        e.disc.blank = c.blank;
        win::SetDrives({e});
        CDevice device("E:");
        // The type is read first, since the two getters below report on the disc that was read;
        // the speeds are asked for only once the device is open.
        ASSERT_TRUE(device.ReadDiscType());
        EXPECT_EQ(device.GetDiscType(), c.discType);
        EXPECT_EQ(device.IsDiscBlank(), c.blank);
        ASSERT_TRUE(device.Open());
        BURN_SPEED speed;
        EXPECT_TRUE(device.SetSpeeds(speed));
        EXPECT_EQ(speed.speed, c.speedInUse);
    }
    // Without a device name the queries must answer false and not fail in some other way.
    CDevice nameless;
    EXPECT_FALSE(nameless.ReadDiscType());
    EXPECT_FALSE(nameless.IsDiscBlank());
    // A name of 1024 characters must be dropped whole: DeviceName() is then empty, not a shortened
    // name that could match some drive.
    const std::string tooLong(1024, 'E');
    CDevice overlong(tooLong.c_str());
    EXPECT_STREQ(overlong.DeviceName(), "");
}

TEST_F(BurnDevice, ProgressIsAPercentOfDoneBytes)
{
    // One device runs through all the steps, so a step that is ignored must show the percent of
    // the step before. 339 of 1000 is 33.9 and is cut to 33; the 900 of 1000 sent with reason 3
    // then leaves that 33 standing. Reason 41 gives 100 although both its counts are 0.
    CDevice device("E:");
    struct Step {
        int32_t reason;
        int64_t total;
        int64_t done;
        int32_t percent;
    } steps[] = {
        {12, 0, 10, 0},           // no total: nothing to tell (and no division)
        {12, 1000, 333, 33},      {12, 1000, 339, 33}, {3, 1000, 900, 33}, // other reasons ignored
        {12, int64_t{9} << 32, int64_t{9} << 31, 50}, // 64-bit counts
        {41, 0, 0, 100},
    };
    for (const Step& s : steps) {
        device.OnProgress(s.reason, s.total, s.done);
        EXPECT_EQ(device.GetPercent(), s.percent) << s.reason << " " << s.done;
    }
}

// The test write has to come first: the real burn after it uses up the blank disc, and the checks
// on an untouched disc would no longer hold.
TEST_F(BurnDevice, TestWriteSucceedsWithoutClosingOrWriting)
{
    const fs::path folder = VideoTs();
    win::SetDrives({Burner(L'E', 0, "DVD-RW Virtual", TempPath() / "e.iso")});
    CDevice device("E:");
    BURN_SETTINGS settings;
    settings.testWrite = true;
    EXPECT_TRUE(device.BurnVideoTsTree(settings, folder.c_str(), "TEST"));
    // A test write still runs its progress to the end, although no image file appears.
    EXPECT_EQ(device.GetPercent(), 100);
    win::DriveEntry e;
    ASSERT_TRUE(win::FindDrive(L'E', &e));
    EXPECT_FALSE(e.disc.sessionClosed);
    EXPECT_TRUE(e.disc.blank);
    EXPECT_FALSE(fs::exists(TempPath() / "e.iso"));

    settings.testWrite = false;
    EXPECT_TRUE(device.BurnVideoTsTree(settings, folder.c_str(), "REAL"));
    // Looked up again because `e` is a copy filled before the second burn and would still show the
    // blank disc.
    ASSERT_TRUE(win::FindDrive(L'E', &e));
    EXPECT_TRUE(e.disc.sessionClosed);
    EXPECT_FALSE(e.disc.blank);
}

// `context` is the address of the caller's grabber variable, not the grabber itself, so the handle
// is read only when a report arrives. It keeps no count: each progress report asks for the cancel
// again.
void CancelOnFirstReport(int32_t reason, void* context, void*, void*)
{
    if (reason == STARBURN_CALLBACK_PROGRESS)
        StarBurn_CdvdBurnerGrabber_Cancel(*static_cast<void**>(context));
}

// Calls the SDK directly instead of CDevice, so that the test can supply its own callback and see
// the exact error code.
TEST_F(BurnDevice, ACancelledWriteIsNoSuccess)
{
    const fs::path folder = VideoTs();
    win::SetDrives({Burner(L'E', 0, "DVD-RW Virtual", TempPath() / "e.iso")});
    char text[1024];
    uint32_t error = 31;
    uint8_t failure[54];
    void* tree = nullptr;
    int32_t treeError = 0;
    ASSERT_EQ(StarBurn_DVDVideo_Create(&tree, folder.c_str(), 1, text, sizeof text, &treeError, "T", "P", "A", 2006,
                                       10, 20, 12, 10, 0, 50),
              STARBURN_OK)
        << text;
    uint64_t size = 0;
    ASSERT_EQ(StarBurn_DVDVideo_GetSizeInUCHARs(tree, &size), STARBURN_OK);
    // 2u << 20 is 2097152 bytes. With a smaller tree the first report could come when everything
    // is already written, and the cancel would have nothing left to stop.
    ASSERT_GT(size, 2u << 20) << "the clip must take more than one piece of the write";
    void* grabber = nullptr;
    // &grabber is passed twice: once to receive the handle and once as the callback's context. The
    // handle does not exist yet at this point, so only its address can be handed over.
    ASSERT_EQ(StarBurn_CdvdBurnerGrabber_CreateEx(&grabber, text, sizeof text, &error, failure, &CancelOnFirstReport,
                                                  &grabber, "CdRom0", 0),
              STARBURN_OK);
    void* root = nullptr;
    StarBurn_DVDVideo_GetTreePointer(tree, &root);
    EXPECT_EQ(StarBurn_CdvdBurnerGrabber_TrackAtOnceFromTree(grabber, text, sizeof text, &error, failure, root, 1, 0,
                                                             0, 1, 5),
              STARBURN_ERROR_CANCELLED);
    // Takes the address of the handle and must set it to null, as the next line checks. The tree
    // goes last, because the root used by the write was obtained from it.
    StarBurn_Destroy(&grabber);
    EXPECT_EQ(grabber, nullptr);
    StarBurn_DVDVideo_Destroy(tree);
}

// A tree whose files would not sit where its IFO files say is refused before anything is
// written; the reason names the file.
TEST_F(BurnDevice, DvdTreesTheIfoFilesContradictAreRefused)
{
    const fs::path folder = VideoTs();
    const fs::path pristine = TempPath() / "pristine";
    // Without options, fs::copy creates the target folder and copies the files directly inside it,
    // which is enough for a flat VIDEO_TS.
    fs::copy(folder, pristine);
    // Overwrites four bytes in place, highest byte first: 99 is written as 00 00 00 63. Opening
    // for both in and out keeps the rest of the file; out alone would truncate it.
    auto poke = [](const fs::path& file, size_t at, uint32_t value) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        f.seekp(static_cast<std::streamoff>(at));
        f.write(bytes, 4);
    };
    auto readBe32 = [](const fs::path& file, size_t at) {
        const std::string all = disc_test::ReadAll(file);
        // Each char goes through uint8_t first; where char is signed, a byte of 0x80 or more would
        // otherwise be sign-extended and spoil the higher bytes.
        return (uint32_t(uint8_t(all[at])) << 24) | (uint32_t(uint8_t(all[at + 1])) << 16) |
               (uint32_t(uint8_t(all[at + 2])) << 8) | uint8_t(all[at + 3]);
    };
    // Each case damages one thing in a fresh copy, and `named` is the file the refusal text must
    // mention. For the missing backup that is the IFO file, not the BUP that was removed.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        const char* named;
    } cases[] = {
        {"title set start", [&](const fs::path& f) {
             // The value at 0xC4 counts sectors of 2048 bytes, so a 1 there puts the table at byte
             // 2048. The field at table + 16 is then raised by one, and the title set seems to
             // start a sector late.
             const size_t table = size_t(readBe32(f / "VIDEO_TS.IFO", 0xC4)) * 2048;
             poke(f / "VIDEO_TS.IFO", table + 8 + 8, readBe32(f / "VIDEO_TS.IFO", table + 16) + 1);
         }, "VIDEO_TS.IFO"},
        {"set size", [&](const fs::path& f) { poke(f / "VTS_01_0.IFO", 0x0C, readBe32(f / "VTS_01_0.IFO", 0x0C) + 3); },
         "VTS_01_0.IFO"},
        {"title VOB start", [&](const fs::path& f) { poke(f / "VTS_01_0.IFO", 0xC4, 99); }, "VTS_01_0.IFO"},
        {"missing backup", [&](const fs::path& f) { fs::remove(f / "VTS_01_0.BUP"); }, "VTS_01_0.IFO"},
        {"stray file", [&](const fs::path& f) { disc_test::WriteFile(f / "NOTES.TXT", "x"); }, "NOTES.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path spoilt = TempPath() / "spoilt" / "VIDEO_TS";
        // Cleared for each case, so the damage of one case cannot cause the refusal expected in
        // the next.
        fs::remove_all(spoilt.parent_path());
        fs::create_directories(spoilt.parent_path());
        fs::copy(pristine, spoilt);
        c.spoil(spoilt);
        // Zeroed so that the search below reads an empty string, not stray bytes, if the call
        // writes no text.
        char text[1024] = {};
        void* tree = nullptr;
        int32_t error = 0;
        EXPECT_EQ(StarBurn_DVDVideo_Create(&tree, spoilt.c_str(), 1, text, sizeof text, &error, "T", "P", "A", 2006,
                                           10, 20, 12, 10, 0, 50),
                  STARBURN_ERROR_DVD_LAYOUT);
        // A refused tree must leave the handle null, so there is nothing to destroy here.
        EXPECT_EQ(tree, nullptr);
        EXPECT_NE(std::string(text).find(c.named), std::string::npos) << text;
    }
}

// The real-drive road: the optical-drive library's pseudo-drive on a file takes the burn, and
// the file is a disc libdvdread opens strictly.
TEST_F(BurnDevice, ARealDriveBurnsThroughTheDriveLibrary)
{
    const fs::path folder = VideoTs();
    const fs::path target = TempPath() / "pseudo.iso";
    // isVirtual and the disc fields stay at their defaults; the drive is reached through
    // devicePath, where "stdio:" makes the library treat a plain file as a drive.
    win::DriveEntry real;
    real.letter = L'R';
    real.type = DRIVE_CDROM;
    real.deviceNumber = 7;
    real.devicePath = "stdio:" + target.string();
    win::SetDrives({real});
    char names[CDevice::kBurnerSlots][CDevice::kBurnerSlotBytes] = {};
    CDevice::EnumerateBurners(names);
    EXPECT_STREQ(names[0], "R:");
    CDevice device("R:");
    ASSERT_TRUE(device.ReadDiscType());
    EXPECT_EQ(device.GetDiscType(), 9);
    BURN_SETTINGS settings;
    ASSERT_TRUE(device.BurnVideoTsTree(settings, folder.c_str(), "REAL")) << device.ExceptionText();
    EXPECT_EQ(device.GetPercent(), 100);
    oracle::StrictDisc disc(target.string());
    ASSERT_TRUE(disc.Opened());
    // front() is safe to name here: gtest evaluates the streamed message only when the check
    // fails, and then the list is not empty.
    EXPECT_TRUE(disc.reader.complaints.empty()) << disc.reader.complaints.front();
}

// The machine's own optical drives (the default table lists /sys/block/srN) open through the
// drive library and are asked what they hold.
TEST_F(BurnDevice, TheMachinesOpticalDrivesOpen)
{
    win::ResetDrives();
    int real = 0;
    for (const win::DriveEntry& e : win::Drives()) {
        // Entries without a device path have nothing the drive library could open, so they are
        // passed over and not counted.
        if (e.type != DRIVE_CDROM || e.devicePath.empty())
            continue;
        ++real;
        // Builds a name such as "E:" with its terminator; the wide drive letter is narrowed to the
        // char that CDevice takes.
        const char root[3] = {static_cast<char>(e.letter), ':', '\0'};
        CDevice device(root);
        EXPECT_TRUE(device.ReadDiscType()) << e.devicePath;
    }
    // Reported as skipped, since a pass would suggest that a drive had been opened.
    if (real == 0)
        GTEST_SKIP() << "this machine has no optical drive";
}

} // namespace
