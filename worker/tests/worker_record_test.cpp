// Task records from a broken main program: numbers the outside library's path would
// multiply or narrow out of range are refused by name, and such a job fails with a log line.
#include "converting.h"
#include "service_side.h"

#include "engine/task_control_block.h"

#include "win/process.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Spoils numbers in a sound task record and checks that the worker refuses it by the field's name.
// The parameterized cases start from the task built here, copy it into a control block and load it
// with no threads running, so the refusal is judged on its own. The last test sends such a record
// through a whole in-process worker and looks for the same name in the log it leaves.
CONVERTING_TEM GoodMftTask()
{
    CONVERTING_TEM task = worker_test::Mp4Task("/nowhere/in.mp4", "/nowhere/out.mp4", 320, 240, 300);
    task.mftPath = 1;
    task.video.strFrameRate = L"29.97";
    task.clip = 1;
    task.clipStart = 2;
    task.clipEnd = 5;
    return task;
}

struct BrokenCase {
    const char* name;
    // Changes a fresh sound task, so a refusal can come only from what the case itself altered.
    std::function<void(CONVERTING_TEM&)> breakIt;
    const char* field; // null: the record is sound
};

class WorkerRecord : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(WorkerRecord, NumbersOutOfRangeAreRefusedByName)
{
    const BrokenCase& c = GetParam();
    CONVERTING_TEM task = GoodMftTask();
    c.breakIt(task);
    auto block = std::make_unique<TaskControlBlock>();
    // The copy has to take the bad number as it is; the refusal is then the worker's, after
    // LoadTask.
    ASSERT_EQ(CopyTaskToControlBlock(*block, task), TaskEncodeResult::Ok);
    CConverting worker;
    worker.LoadTask(*block);
    if (!c.field) {
        EXPECT_EQ(worker.MftRefusal(), nullptr) << worker.MftRefusal();
        const MftTransformParams& params = *worker.MftParams();
        EXPECT_EQ(params.audioBytesPerSecond, 12000);
        // The whole division comes first: 300 / 8 = 37, then 37 * 1000 = 37000; multiplying first
        // would give 37500.
        EXPECT_EQ(params.videoBytesPerSecond, 37000);
        // 29.97 loses its fraction, as the block holds whole frames.
        EXPECT_EQ(params.frameRate, 29);
        // Seconds become 100-ns units: 2 * 10000000 here, 5 * 10000000 for the end.
        EXPECT_EQ(params.windowStart, 20000000);
        EXPECT_EQ(params.windowEnd, 50000000);
        return;
    }
    ASSERT_NE(worker.MftRefusal(), nullptr);
    EXPECT_STREQ(worker.MftRefusal(), c.field);
}

// About 4.6e18: it fits int64_t, but that many seconds times 10000000 ticks does not.
constexpr int64_t kHuge = std::numeric_limits<int64_t>::max() / 2;

INSTANTIATE_TEST_SUITE_P(
    Fields, WorkerRecord,
    ::testing::Values(
        BrokenCase{"Sound", [](CONVERTING_TEM&) {}, nullptr},
        BrokenCase{"AudioRateBeyondInt", [](CONVERTING_TEM& t) { t.audio.fBitRate = 1e30f; }, "audio bit rate"},
        BrokenCase{"AudioRateNotANumber",
                   [](CONVERTING_TEM& t) { t.audio.fBitRate = std::numeric_limits<float>::quiet_NaN(); },
                   "audio bit rate"},
        BrokenCase{"VideoRateBeyondInt",
                   [](CONVERTING_TEM& t) { t.video.nBitRate = std::numeric_limits<int32_t>::max(); },
                   "video bit rate"},
        BrokenCase{"ClipStartBeyondTicks", [](CONVERTING_TEM& t) { t.clipStart = kHuge; }, "clip window"},
        BrokenCase{"ClipEndBelowTicks",
                   [](CONVERTING_TEM& t) { t.clipEnd = std::numeric_limits<int64_t>::min() + 1; }, "clip window"},
        BrokenCase{"SplitOverAHugeSource",
                   [](CONVERTING_TEM& t) {
                       // With the clip off, the window has to come from the split.
                       t.clip = 0;
                       t.duration = kHuge;
                       t.splitTime = 10000000;
                   },
                   "split window"},
        BrokenCase{"SplitIntoTooManyPieces",
                   [](CONVERTING_TEM& t) {
                       t.clip = 0;
                       // 900000 times the split time below, though the number itself is far under
                       // the int64_t limit.
                       t.duration = 900000000000LL;
                       t.splitTime = 1000000;
                   },
                   "split window"}),
    [](const auto& info) { return std::string(info.param.name); });

class WorkerBrokenRecord : public worker_test::InProcessWorkerTest {};

std::string TextOfFilesUnder(const fs::path& folder)
{
    std::string text;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         ++it) {
        if (!it->is_regular_file())
            continue;
        std::ifstream in(it->path());
        std::stringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

TEST_F(WorkerBrokenRecord, AJobWithABrokenRecordFailsWithTheFieldInItsLog)
{
    CONVERTING_TEM task = GoodMftTask();
    task.input = CString(win::FromUtf8((TempPath() / "in.mp4").string()).c_str());
    task.output = CString(win::FromUtf8((TempPath() / "out.mp4").string()).c_str());
    // 2147483647 / 8 * 1000 is about 2.7e11, beyond the int32_t field for bytes per second.
    task.video.nBitRate = std::numeric_limits<int32_t>::max();
    worker_test::ServiceSide service(static_cast<int32_t>(GetCurrentProcessId()));
    ASSERT_TRUE(service.Opened());
    ASSERT_TRUE(worker_test::RunWorkerUntil(service, task, TS_FAILED, 30s)) << service.Last().state;
    EXPECT_EQ(service.Last().code, TC_FAILED);
    // No in.mp4 was written, so the failed state alone would not show what ended the job; the log
    // line does.
    EXPECT_NE(TextOfFilesUnder(TempPath()).find("its video bit rate is out of range"), std::string::npos);
    EXPECT_FALSE(fs::exists(TempPath() / "out.mp4"));
}

} // namespace
