// What the main program last sees of a conversion's progress: a completed one has reported
// its whole source as done before its final state.
#include "converting.h"
#include "service_side.h"

#include "engine/thread_lib.h"

#include "testing/media_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/process.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class WorkerProgress : public testing_env::TempFolderTest {
protected:
    static void SetUpTestSuite() { ThreadLib::Startup(1999); }
    void SetUp() override
    {
        m_name = "worker-progress-" + std::to_string(getpid());
        m_namespace.emplace("ORV_OBJECT_NAMESPACE", m_name.c_str());
    }
    std::string m_name;
    std::optional<testing_env::ScopedEnv> m_namespace;
};

TEST_F(WorkerProgress, TheLastRunningReportOfACompletedConversionHasTheWholeDone)
{
    test_media::MediaRecipe recipe;
    recipe.duration = 2.0;
    recipe.video.width = 160;
    recipe.video.height = 120;
    const test_media::WriteResult source = test_media::WriteMedia((TempPath() / "in.mp4").string(), recipe);
    ASSERT_TRUE(source) << source.error;
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.sourceMode = 1;
    task.optionScale = 1;
    task.input = CString(win::FromUtf8(source.path).c_str());
    task.output = CString(win::FromUtf8((TempPath() / "out.mp4").string()).c_str());
    task.format = L"mp4";
    task.video.strCodec = L"h264";
    task.video.nWidth = 160;
    task.video.nHeight = 120;
    task.video.strFrameRate = L"25";
    task.video.nBitRate = 200;
    task.audio.strCodec = L"aac";
    task.audio.fBitRate = 96.0f;
    task.audio.nSampleRate = 44100;
    task.audio.nChannels = 2;

    const auto pid = static_cast<int32_t>(GetCurrentProcessId());
    worker_test::ServiceSide service(pid);
    ASSERT_TRUE(service.Opened());
    CConverting worker;
    ASSERT_TRUE(worker.InitWorker(pid));
    ASSERT_TRUE(worker.StartWorkerThreads());
    ASSERT_EQ(service.Send(REQ_START, task), SendResult::Sent);
    ASSERT_TRUE(worker_test::Eventually([&] { return service.Last().state == TS_COMPLETED; })) << service.Last().state;
    EXPECT_TRUE(worker.WaitFinished());
    worker.EndThreads();
    worker.CloseChannels();

    const std::vector<WorkerReport> reports = service.Reports();
    std::optional<WorkerReport> lastRunning;
    for (const WorkerReport& report : reports)
        if (report.state == TS_RUNNING)
            lastRunning = report;
    ASSERT_TRUE(lastRunning.has_value());
    EXPECT_GT(lastRunning->total, 0);
    EXPECT_EQ(lastRunning->done, lastRunning->total);
    EXPECT_EQ(reports.back().state, TS_COMPLETED);
}

} // namespace
