// The image job end to end: a task in the table, the job on its thread, the image read back
// by 7-Zip and xorriso.
#include "disc/iso_create.h"
#include "disc_test_support.h"
#include "engine/thread_lib.h"
#include "engine/task_codes.h"
#include "testing/temp_folder.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using disc_test::RecordingSink;
using disc_test::ReadAll;
using disc_test::WriteFile;
using disc_test::Wide;

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), got);
    pclose(pipe);
    return out;
}

std::string Quote(const fs::path& p)
{
    return "'" + p.string() + "'";
}

std::map<std::string, std::string> Files(const fs::path& root)
{
    std::map<std::string, std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file())
            out[fs::relative(item.path(), root).string()] = ReadAll(item.path());
    return out;
}

class IsoJob : public testing_env::TempFolderTest {
protected:
    static void SetUpTestSuite() { ThreadLib::Startup(1999); }

    fs::path Image() const { return m_imagePath.empty() ? TempPath() / "out.iso" : m_imagePath; }
    fs::path Log() const { return TempPath() / "item.log"; }

    // Queues and starts a job for a fresh image task; waits until it has left the queue.
    ListFile_Process Run(int32_t type, const std::vector<fs::path>& sources, bool cancel = false,
                         int64_t failingChunk = -1)
    {
        const uint32_t id = m_nextId++;
        ListFile_Process task;
        task.kind = TASK_ISO;
        task.iso.imageType = type;
        task.iso.imagePath = Wide(Image());
        task.iso.fileCount = static_cast<int32_t>(sources.size());
        for (const fs::path& s : sources)
            task.sources.push_back(Wide(s));
        EXPECT_TRUE(m_tasks.AddTask(id, task));
        auto* job = new CDVD_ISOCreate(id, m_tasks, &m_sink, m_queue);
        job->SetLogPath(Log());
        job->SetFailingChunk(failingChunk);
        EXPECT_EQ(m_queue.Push(job), 1);
        EXPECT_TRUE(job->Start());
        if (cancel)
            m_queue.WithJob(id, [](CDVD_ISOCreate& j) { j.Cancel(); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (m_queue.Count() != 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(m_queue.Count(), 0);
        ListFile_Process out;
        EXPECT_TRUE(m_tasks.CopyTask(id, out));
        m_lastId = id;
        return out;
    }

    TaskTable m_tasks;
    RecordingSink m_sink;
    CDVD_ISOCreate::Queue m_queue;
    uint32_t m_nextId = 7001;
    uint32_t m_lastId = 0;
    fs::path m_imagePath;
};

TEST_F(IsoJob, EachImageTypeHoldsEverySourceFile)
{
    const fs::path src = TempPath() / "src";
    WriteFile(src / "docs" / "readme.txt", "read me\n");
    WriteFile(src / "docs" / "sub" / "data.bin", std::string(1310720 * 2 + 5, 'd'));
    WriteFile(src / "empty.txt", "");
    WriteFile(TempPath() / "single.dat", "single");
    for (int32_t type : {1, 2, 3, 4}) {
        fs::remove_all(TempPath() / "x");
        const ListFile_Process task = Run(type, {src / "docs", src / "empty.txt", TempPath() / "single.dat"});
        EXPECT_EQ(task.state, TS_COMPLETED) << type;
        EXPECT_EQ(task.code, TC_COMPLETED) << type;
        EXPECT_EQ(task.done, 100);
        EXPECT_EQ(task.total, 100);
        EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, m_lastId, 2), 1) << type;
        Shell("7zz x -y -o" + Quote(TempPath() / "x") + " " + Quote(Image()));
        std::map<std::string, std::string> want = {
            {"docs/readme.txt", "read me\n"},
            {"docs/sub/data.bin", std::string(1310720 * 2 + 5, 'd')},
            {"empty.txt", ""},
            {"single.dat", "single"}};
        std::map<std::string, std::string> got = Files(TempPath() / "x");
        if (type <= 2) {  // upper-case names in the ISO 9660 levels
            want = {{"DOCS/README.TXT", "read me\n"},
                    {"DOCS/SUB/DATA.BIN", std::string(1310720 * 2 + 5, 'd')},
                    {"EMPTY.TXT", ""},
                    {"SINGLE.DAT", "single"}};
        }
        EXPECT_EQ(got, want) << type;
    }
}

// ISO 9660 tells a file ("SAME.;1") from a folder ("SAME"); Joliet and UDF names cannot, so
// there the second is refused and the job fails.
TEST_F(IsoJob, AFileAndAFolderOfOneName)
{
    WriteFile(TempPath() / "a" / "same", "file");
    WriteFile(TempPath() / "b" / "same" / "inner.txt", "inner");
    ListFile_Process task = Run(2, {TempPath() / "a" / "same", TempPath() / "b" / "same"});
    EXPECT_EQ(task.state, TS_COMPLETED);
    const std::string listing = Shell("isoinfo -f -i " + Quote(Image()));
    EXPECT_NE(listing.find("/SAME.;1\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("/SAME/INNER.TXT;1\n"), std::string::npos) << listing;
    for (int32_t type : {3, 4}) {
        fs::remove(Image());
        task = Run(type, {TempPath() / "a" / "same", TempPath() / "b" / "same"});
        EXPECT_EQ(task.state, TS_FAILED) << type;
        EXPECT_FALSE(fs::exists(Image()));
    }
}

// Sources that cannot reach the image fail the job, and nothing of the image is left.
TEST_F(IsoJob, ASourceLeftOutFailsTheJob)
{
    WriteFile(TempPath() / "a" / "clip.txt", "a");
    WriteFile(TempPath() / "b" / "clip.txt", "b");
    WriteFile(TempPath() / "long" / "a_name_longer_than_eight.txt", "c");
    // Joliet names are UCS-2: no character outside the Basic Multilingual Plane.
    WriteFile(TempPath() / "wide" / "smile \xF0\x9F\x98\x80.txt", "d");
    // ISO 9660 nests folders 8 levels deep, the root being the first: d7 would be the ninth.
    fs::path deep = TempPath() / "deep";
    for (int level = 1; level <= 7; ++level)
        deep /= "d" + std::to_string(level);
    WriteFile(deep / "f.txt", "e");
    struct Case {
        int32_t type;
        std::vector<fs::path> sources;
        fs::path leftOut;  // what the item's log names
    } cases[] = {
        {3, {TempPath() / "a" / "clip.txt", TempPath() / "b" / "clip.txt"}, TempPath() / "b" / "clip.txt"},
        {4, {TempPath() / "a" / "clip.txt", TempPath() / "missing.txt"}, TempPath() / "missing.txt"},
        {1, {TempPath() / "long"}, TempPath() / "long" / "a_name_longer_than_eight.txt"},
        {3, {TempPath()}, TempPath()},  // the image inside a source
        {3, {TempPath() / "wide"}, TempPath() / "wide" / "smile \xF0\x9F\x98\x80.txt"},
        {2, {TempPath() / "deep"}, deep},
        {3, {TempPath() / "deep"}, deep},
    };
    for (const Case& c : cases) {
        fs::remove(Log());
        const ListFile_Process task = Run(c.type, c.sources);
        EXPECT_EQ(task.state, TS_FAILED) << c.leftOut;
        EXPECT_EQ(task.code, TC_FAILED);
        EXPECT_FALSE(fs::exists(Image())) << c.leftOut;
        EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, m_lastId, 2), 0);
        EXPECT_NE(ReadAll(Log()).find("left out of the image: " + c.leftOut.string() + " ("), std::string::npos)
            << ReadAll(Log());
    }
}

// Eight levels are ISO 9660's own; UDF holds deeper folders and names outside the plane.
TEST_F(IsoJob, EightFolderLevelsAndUdfNamesPass)
{
    fs::path deep = TempPath() / "deep";
    for (int level = 1; level <= 6; ++level)
        deep /= "d" + std::to_string(level);
    WriteFile(deep / "f.txt", "eight");
    ListFile_Process task = Run(2, {TempPath() / "deep"});
    EXPECT_EQ(task.state, TS_COMPLETED) << ReadAll(Log());
    const std::string listing = Shell("isoinfo -f -i " + Quote(Image()));
    EXPECT_NE(listing.find("/DEEP/D1/D2/D3/D4/D5/D6/F.TXT;1\n"), std::string::npos) << listing;

    WriteFile(deep / "d7" / "smile \xF0\x9F\x98\x80.txt", "nine");
    task = Run(4, {TempPath() / "deep"});
    EXPECT_EQ(task.state, TS_COMPLETED) << ReadAll(Log());
    Shell("7zz x -y -o" + Quote(TempPath() / "x") + " " + Quote(Image()));
    EXPECT_EQ(ReadAll(TempPath() / "x" / "deep" / fs::relative(deep, TempPath() / "deep") / "d7" /
                      "smile \xF0\x9F\x98\x80.txt"),
              "nine");
}

// An image path that can be no image fails at once, naming the path and the reason, and
// leaves what is there alone: a FIFO (whose open would wait for a reader for ever), a link,
// a folder that does not exist.
TEST_F(IsoJob, AnImagePathThatCannotBeAnImageFailsNamingWhy)
{
    WriteFile(TempPath() / "src" / "one.txt", "1");
    const fs::path fifo = TempPath() / "fifo.iso";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const fs::path kept = TempPath() / "kept.iso";
    WriteFile(kept, "kept");
    const fs::path link = TempPath() / "link.iso";
    fs::create_symlink(kept, link);
    const fs::path missing = TempPath() / "nowhere" / "x.iso";
    const std::pair<fs::path, std::string> cases[] = {
        {fifo, "ERR:  cannot write the image " + fifo.string() + ": it is no regular file\n"},
        {link, "ERR:  cannot write the image " + link.string() + ": it is no regular file\n"},
        {missing, "ERR:  cannot create the image " + missing.string() + ": the folder " +
                      missing.parent_path().string() + " does not exist\n"},
    };
    for (const auto& [path, logged] : cases) {
        SCOPED_TRACE(path.string());
        m_imagePath = path;
        fs::remove(Log());
        const ListFile_Process task = Run(4, {TempPath() / "src"});
        EXPECT_EQ(task.state, TS_FAILED);
        EXPECT_NE(ReadAll(Log()).find(logged), std::string::npos) << ReadAll(Log());
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(kept), "kept");
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// A write that fails at any chunk fails the job and removes the image.
TEST_F(IsoJob, AFailureAtChunkKRemovesTheImage)
{
    WriteFile(TempPath() / "src" / "three.bin", std::string(0x140000 * 2 + 7, 'k'));
    for (int64_t chunk : {0, 1, 2}) {
        const ListFile_Process task = Run(4, {TempPath() / "src"}, false, chunk);
        EXPECT_EQ(task.state, TS_FAILED) << chunk;
        EXPECT_LT(task.done, 100) << chunk;
        EXPECT_FALSE(fs::exists(Image())) << chunk;
        EXPECT_EQ(m_sink.Total(), 0u);
    }
}

// A special file named as the image is not written to, and stays.
TEST_F(IsoJob, AnImagePathThatIsNoRegularFileFails)
{
    WriteFile(TempPath() / "src" / "one.txt", "1");
    m_imagePath = "/dev/null";
    const ListFile_Process task = Run(4, {TempPath() / "src"});
    EXPECT_EQ(task.state, TS_FAILED);
    EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST_F(IsoJob, StoppingDeletesThePartialImage)
{
    const fs::path big = TempPath() / "big.bin";
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, 256u << 20);
    const ListFile_Process task = Run(4, {big}, true);
    EXPECT_EQ(task.state, TS_STOPPED);
    EXPECT_EQ(task.code, TC_STOPPED);
    EXPECT_FALSE(fs::exists(Image()));
    EXPECT_EQ(m_sink.Total(), 0u);
}

TEST_F(IsoJob, EntryNumbersGoOnAcrossJobs)
{
    WriteFile(TempPath() / "src" / "one.txt", "1");
    WriteFile(TempPath() / "src" / "two.txt", "2");
    const int32_t before = NextIsoEntryNumber();
    Run(3, {TempPath() / "src"});
    Run(2, {TempPath() / "src"});
    // Each job: the folder and its two files; plus the number taken here.
    EXPECT_EQ(NextIsoEntryNumber(), before + 1 + 3 + 3);
}

TEST(IsoVolumeTime, ZoneIsTheTrueOffsetFromUtc)
{
    const std::pair<const char*, int> zones[] = {
        {"Asia/Kolkata", 330}, {"America/St_Johns", -210}, {"Pacific/Kiritimati", 840}, {"UTC", 0}};
    const char* saved = getenv("TZ");
    const std::string keep = saved ? saved : "";
    for (const auto& [zone, minutes] : zones) {
        setenv("TZ", zone, 1);
        tzset();
        StarBurnVolumeTime time{};
        MakeVolumeTime(time);
        int value = time.zone & 0xFFF;
        if (value >= 0x800)
            value -= 0x1000;
        // St. John's keeps daylight time half the year.
        EXPECT_TRUE(value == minutes || (minutes == -210 && value == -150)) << zone << " " << value;
        EXPECT_EQ(time.zone & 0xF000, 0);
    }
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
