// What the main program last sees of a conversion's progress: a completed one has reported
// its whole source as done before its final state.
#include "converting.h"
#include "service_side.h"

#include "testing/media_fixture.h"
#include "win/process.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

// Runs a short conversion through a worker in this process and checks the end of its progress as
// the service side reads it. ServiceSide keeps the reports in the order read, so once
// RunWorkerUntil has seen the completed state the test can look back for the last running one.
class WorkerProgress : public worker_test::InProcessWorkerTest {};

TEST_F(WorkerProgress, TheLastRunningReportOfACompletedConversionHasTheWholeDone)
{
    test_media::MediaRecipe recipe;
    recipe.duration = 2.0;
    recipe.video.width = 160;
    recipe.video.height = 120;
    const test_media::WriteResult source = test_media::WriteMedia((TempPath() / "in.mp4").string(), recipe);
    ASSERT_TRUE(source) << source.error;
    const CONVERTING_TEM task =
        worker_test::Mp4Task(source.path, (TempPath() / "out.mp4").string(), 160, 120, 200);

    worker_test::ServiceSide service(static_cast<int32_t>(GetCurrentProcessId()));
    ASSERT_TRUE(service.Opened());
    ASSERT_TRUE(worker_test::RunWorkerUntil(service, task, TS_COMPLETED, 120s)) << service.Last().state;

    const std::vector<WorkerReport> reports = service.Reports();
    std::optional<WorkerReport> lastRunning;
    for (const WorkerReport& report : reports)
        if (report.state == TS_RUNNING)
            lastRunning = report;
    ASSERT_TRUE(lastRunning.has_value());
    // A total of 0 would let the equality below hold with no progress at all.
    EXPECT_GT(lastRunning->total, 0);
    EXPECT_EQ(lastRunning->done, lastRunning->total);
    // Nothing follows the final state: the reporter leaves its loop once that report is
    // acknowledged.
    EXPECT_EQ(reports.back().state, TS_COMPLETED);
}

} // namespace
