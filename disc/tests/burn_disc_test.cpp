// The DVD burn job on a virtual burner: a converted clip in the work folder, the job's threads,
// the disc image read back by libdvdread, lsdvd and isoinfo.
#include "disc/burn_disc.h"
#include "disc_test_support.h"
#include "dvd_clip.h"
#include "oracle_readers.h"
#include "testing/temp_folder.h"
#include "win/drives.h"

extern "C" {
#include <dvdread/dvd_udf.h>
}

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

using disc_test::RecordingSink;
using disc_test::WriteFile;

constexpr uint32_t kItem = 9001;
const wchar_t kMpeg[] = L"W:\\KvTemp\\VIDEO_TS\\VTS_01_1.vob";

class BurnJob : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        fs::create_directories(Work());
        SetBurner(5, true);
        m_job.SetPollInterval(20);
        m_job.SetLogPath(TempPath() / "item.log");
    }
    void TearDown() override { win::ResetDrives(); }

    fs::path Work() const { return TempPath() / "work"; }
    fs::path Image() const { return TempPath() / "disc.iso"; }
    fs::path Mpeg() const { return Work() / "KvTemp" / "VIDEO_TS" / "VTS_01_1.vob"; }

    void SetBurner(int32_t discType, bool blank, const std::string& failStep = "", bool unreadable = false)
    {
        win::DriveEntry fixed;
        fixed.letter = L'W';
        fixed.folder = Work();
        win::DriveEntry burner;
        burner.letter = L'E';
        burner.type = DRIVE_CDROM;
        burner.isVirtual = true;
        burner.disc.image = Image();
        burner.disc.discType = discType;
        burner.disc.blank = blank;
        burner.disc.failStep = failStep;
        burner.disc.unreadable = unreadable;
        win::SetDrives({fixed, burner});
    }

    // A converted clip (made once per test) copied to where the burning dialog puts it.
    void PlaceMpeg()
    {
        if (m_clip.path.empty()) {
            m_clip = MakeDvdClip(m_media, true, 2.0);
            ASSERT_TRUE(m_clip.error.empty()) << m_clip.error;
        }
        fs::create_directories(Mpeg().parent_path());
        fs::copy_file(m_clip.path, Mpeg(), fs::copy_options::overwrite_existing);
    }

    void AddTask()
    {
        m_tasks.RemoveAt(0);
        ListFile_Process task;
        task.kind = TASK_BURN_DVD;
        task.burn.subKind = BURN_CONVERTING;
        task.burn.mpegPath = kMpeg;
        task.burn.drive = L"E:";
        task.burn.discTitle = L"Holiday";
        task.state = TS_RUNNING;
        task.code = TC_RUNNING;
        ASSERT_TRUE(m_tasks.AddTask(kItem, task));
    }

    // Runs the step; 1 when the thread was started (and has ended).
    int Run()
    {
        m_busy = 1;
        const int started = m_job.Start(kItem);
        m_job.WaitIdle();
        return started;
    }

    ListFile_Process Task() const
    {
        ListFile_Process task;
        EXPECT_TRUE(m_tasks.CopyTask(kItem, task));
        return task;
    }

    win::DriveEntry Burner() const
    {
        win::DriveEntry e;
        EXPECT_TRUE(win::FindDrive(L'E', &e));
        return e;
    }

    test_media::TempFolder m_media;
    DvdClip m_clip;
    TaskTable m_tasks;
    RecordingSink m_sink;
    std::atomic<int32_t> m_busy{0};
    CDVD_BurnDisc m_job{m_tasks, &m_sink, m_busy};
};

// Extent of a file on the ISO 9660 side, as isoinfo lists it.
long IsoExtent(const fs::path& image, const std::string& name)
{
    int status = 0;
    const std::string listing = oracle::RunAndCapture({"isoinfo", "-i", image.string(), "-l"}, status);
    std::smatch m;
    const std::regex line("\\[\\s*(\\d+)\\s+\\d+\\]\\s+" + name + ";1");
    return std::regex_search(listing, m, line) ? std::stol(m[1]) : -1;
}

TEST_F(BurnJob, BurnsAReadableDiscAndCleansUp)
{
    PlaceMpeg();
    WriteFile(Work() / "KvTemp" / "mine.txt", "the user's");
    WriteFile(Work() / "outside.txt", "untouched");
    AddTask();
    ASSERT_EQ(Run(), 1);

    const ListFile_Process task = Task();
    EXPECT_EQ(task.done, 100);
    EXPECT_EQ(task.total, 100);
    EXPECT_EQ(task.state, TS_COMPLETED);
    EXPECT_EQ(task.code, TC_COMPLETED);
    EXPECT_EQ(task.burn.subKind, BURN_NONE);
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, kItem, 2), 1);
    EXPECT_EQ(m_busy, 0);
    const win::DriveEntry burner = Burner();
    EXPECT_EQ(burner.ejects, 1u);
    EXPECT_FALSE(burner.disc.blank);
    EXPECT_TRUE(burner.disc.sessionClosed);
    EXPECT_FALSE(fs::exists(Mpeg()));
    EXPECT_FALSE(fs::exists(Work() / "KvTemp" / "VIDEO_TS"));
    EXPECT_EQ(disc_test::ReadAll(Work() / "KvTemp" / "mine.txt"), "the user's");
    EXPECT_EQ(disc_test::ReadAll(Work() / "outside.txt"), "untouched");

    oracle::StrictDisc disc(Image().string());
    ASSERT_TRUE(disc.Opened());
    EXPECT_TRUE(disc.reader.complaints.empty()) << disc.reader.complaints.front();
    uint32_t size = 0;
    const uint32_t vmg = UDFFindFile(disc.reader.dvd, const_cast<char*>("/VIDEO_TS/VIDEO_TS.IFO"), &size);
    const uint32_t vts = UDFFindFile(disc.reader.dvd, const_cast<char*>("/VIDEO_TS/VTS_01_0.IFO"), &size);
    const uint32_t vob = UDFFindFile(disc.reader.dvd, const_cast<char*>("/VIDEO_TS/VTS_01_1.VOB"), &size);
    ASSERT_GT(vmg, 0u);
    ASSERT_GT(vts, vmg);
    EXPECT_EQ(vts - vmg, disc.vmg->tt_srpt->title[0].title_set_sector);
    EXPECT_EQ(vob - vts, disc.vts->vtsi_mat->vtstt_vobs);
    EXPECT_EQ(IsoExtent(Image(), "VIDEO_TS.IFO"), static_cast<long>(vmg));
    EXPECT_EQ(IsoExtent(Image(), "VTS_01_0.IFO"), static_cast<long>(vts));
    EXPECT_EQ(IsoExtent(Image(), "VTS_01_1.VOB"), static_cast<long>(vob));

    int status = -1;
    const std::string udf = oracle::RunAndCapture({"udfinfo", Image().string()}, status);
    EXPECT_EQ(status, 0) << udf;
    EXPECT_NE(udf.find("udfrev=1.02"), std::string::npos) << udf;
    const std::string listing = oracle::RunAndCapture({"lsdvd", Image().string()}, status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("Title: 01"), std::string::npos) << listing;

    const std::string log = disc_test::ReadAll(TempPath() / "item.log");
    EXPECT_NE(log.find("INFO: "), std::string::npos) << log;
}

TEST_F(BurnJob, DiscTypesDecideBeforeAnyThread)
{
    struct Case {
        int32_t discType;
        bool blank;
        bool unreadable;
        int started;
        int32_t state;
    } cases[] = {
        {14, true, false, 0, TS_FAILED},   // no disc
        {5, false, false, 0, TS_FAILED},   // a used DVD-R
        {9, false, false, 0, TS_FAILED},   // a used DVD-RAM
        {10, false, false, 1, TS_COMPLETED}, // a code outside the list goes ahead
        {0, true, true, 1, TS_FAILED},     // the drive cannot be read: goes ahead, then fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.discType);
        SetBurner(c.discType, c.blank, "", c.unreadable);
        PlaceMpeg();
        AddTask();
        const size_t postedBefore = m_sink.Total();
        EXPECT_EQ(Run(), c.started);
        EXPECT_EQ(Task().state, c.state);
        EXPECT_EQ(m_busy, 0);
        EXPECT_FALSE(fs::exists(Mpeg()));
        EXPECT_EQ(m_sink.Total() - postedBefore, c.state == TS_COMPLETED ? 1u : 0u);
        EXPECT_EQ(Burner().ejects, c.started ? 1u : 0u);
    }
}

TEST_F(BurnJob, AFaultAtEachStepFailsAndStillEjects)
{
    for (const char* step : {"open", "ready", "probe", "bup", "write", "close-session"}) {
        SCOPED_TRACE(step);
        SetBurner(6, true, step);
        PlaceMpeg();
        AddTask();
        const size_t postedBefore = m_sink.Total();
        ASSERT_EQ(Run(), 1);
        const ListFile_Process task = Task();
        EXPECT_EQ(task.state, TS_FAILED);
        EXPECT_LT(task.done, 100);
        EXPECT_EQ(m_sink.Total(), postedBefore);
        EXPECT_EQ(Burner().ejects, 1u);
        EXPECT_FALSE(fs::exists(Work() / "KvTemp"));
    }
}

// A converted file without a navigation pack gives a disc without video: nothing is burnt,
// the task fails and the item's log says why.
TEST_F(BurnJob, AnMpegWithoutVobusBurnsNothing)
{
    WriteFile(Mpeg(), "");
    AddTask();
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Task().state, TS_FAILED);
    EXPECT_EQ(m_sink.Total(), 0u);
    EXPECT_TRUE(Burner().disc.blank);
    const std::string log = disc_test::ReadAll(TempPath() / "item.log");
    EXPECT_NE(log.find("ERR:  No VOBU in "), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Work() / "KvTemp"));
}

TEST_F(BurnJob, DeletesNothingOutsideTheWorkFolder)
{
    // An MPEG path that leaves the work folder: the file outside stays.
    WriteFile(Work() / "elsewhere" / "VTS_01_1.vob", "not ours");
    AddTask();
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        m_tasks.LookupTask(kItem)->value.burn.mpegPath = L"W:\\elsewhere\\VTS_01_1.vob";
    }
    SetBurner(14, true);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(disc_test::ReadAll(Work() / "elsewhere" / "VTS_01_1.vob"), "not ours");
}

// Every file below a folder with its content, links as "-> target".
std::map<std::string, std::string> Listing(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(item.path(), root).string();
        if (item.is_symlink())
            out[name] = "-> " + fs::read_symlink(item.path()).string();
        else if (item.is_regular_file())
            out[name] = disc_test::ReadAll(item.path());
        else
            out[name] = "folder";
    }
    return out;
}

// A link planted in the work folder leads no write out of it: where the authoring folder goes
// the link is replaced by a fresh folder; where a folder holding the MPEG file is expected it
// fails the burn, naming it. What the link points at is the same before and after.
TEST_F(BurnJob, APlantedLinkLeadsNoWriteOutOfTheWorkFolder)
{
    struct Case {
        fs::path link;      // below the work drive
        int32_t state;
        const char* logged; // empty: the burn completes
    } cases[] = {
        {"KvTemp/VIDEO_TS/dvd", TS_COMPLETED, ""},
        {"KvTemp/VIDEO_TS", TS_FAILED, "VIDEO_TS is a link, not a folder"},
        {"KvTemp", TS_FAILED, "KvTemp is a link, not a folder"},
    };
    const fs::path outside = TempPath() / "outside";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.string());
        fs::remove_all(Work() / "KvTemp");
        fs::remove_all(outside);
        fs::remove(TempPath() / "item.log");
        SetBurner(5, true);
        WriteFile(outside / "VIDEO_TS" / "keep.txt", "keep");
        fs::create_directories((Work() / c.link).parent_path());
        fs::create_directory_symlink(outside, Work() / c.link);
        PlaceMpeg();
        AddTask();
        const std::map<std::string, std::string> before = Listing(outside);
        EXPECT_EQ(Run(), 1);
        EXPECT_EQ(Task().state, c.state);
        EXPECT_EQ(Listing(outside), before);
        const std::string log = disc_test::ReadAll(TempPath() / "item.log");
        if (*c.logged) {
            EXPECT_NE(log.find("ERR:  the work folder "), std::string::npos) << log;
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(Work() / c.link))) << "the link went with the work folder";
        }
    }
}

} // namespace
