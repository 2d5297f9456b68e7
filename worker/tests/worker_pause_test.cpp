// Pause and resume of a worker whose start is already waiting in the control block when its
// threads begin, as the service sends it right after launching the process: the paused
// conversion really stands (its output file does not grow, it does not finish), and after
// the resume it goes on to a whole output with every frame in order.
#include "converting.h"
#include "service_side.h"

#include "engine/control_channel.h"
#include "engine/status_channel.h"
#include "engine/task_records.h"
#include "engine/thread_lib.h"

#include "testing/media_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/process.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <sched.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using worker_test::Eventually;
using worker_test::ServiceSide;

// Threads of this process now.
size_t ThreadCount()
{
    size_t count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/self/task", error); !error && it != fs::directory_iterator(); ++it)
        ++count;
    return count;
}

int64_t SizeOf(const fs::path& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<int64_t>(size);
}

// Keeps this thread, and the threads it starts, on one processor until it goes.
class OneProcessor {
public:
    OneProcessor()
    {
        m_kept = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        if (!m_kept)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                return;
            }
    }
    ~OneProcessor()
    {
        if (m_kept)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }

private:
    cpu_set_t m_before{};
    bool m_kept = false;
};

class WorkerPause : public worker_test::InProcessWorkerTest {
protected:
    // A source and a task slow enough that two seconds of a running conversion show in its
    // output file.
    CONVERTING_TEM SlowTask(const std::string& input, const std::string& output, test_media::WriteResult& written,
                            double seconds = 20.0)
    {
        test_media::MediaRecipe recipe;
        recipe.duration = seconds;
        recipe.video.width = 320;
        recipe.video.height = 240;
        written = test_media::WriteMedia(input, recipe);
        EXPECT_TRUE(written) << written.error;
        CONVERTING_TEM task = worker_test::Mp4Task(input, output, 640, 480, 300);
        task.quality = 2;
        return task;
    }
};

TEST_F(WorkerPause, AStartWaitingBeforeTheThreadsBeginIsPausedForRealAndResumesToAWholeOutput)
{
    const fs::path output = TempPath() / "out.mp4";
    test_media::WriteResult written;
    const CONVERTING_TEM task = SlowTask((TempPath() / "in.mp4").string(), output.string(), written);
    ASSERT_TRUE(written);
    const auto pid = static_cast<int32_t>(GetCurrentProcessId());

    ServiceSide service(pid);
    ASSERT_TRUE(service.Opened());
    const size_t threadsBefore = ThreadCount();
    CConverting worker;
    ASSERT_TRUE(worker.InitWorker(pid));
    // The start waits in the control block before the worker's threads run.
    std::optional<SendResult> started;
    std::thread sender([&] { started = service.Send(REQ_START, task); });
    ASSERT_TRUE(Eventually([&] { return service.Control().Block()->targetPid == pid; }, 10s));
    // The threads start from one processor, as a worker launched on a busy machine does: the
    // listener it resumes runs at once and takes the waiting start before the caller goes on.
    bool threadsStarted = false;
    std::thread starter([&] {
        OneProcessor pinned;
        threadsStarted = worker.StartWorkerThreads();
    });
    starter.join();
    ASSERT_TRUE(threadsStarted);
    sender.join();
    ASSERT_EQ(started, SendResult::Sent);

    ASSERT_TRUE(Eventually([&] { return service.Last().state == TS_RUNNING && SizeOf(output) > 0; }));
    ASSERT_EQ(service.Send(REQ_PAUSE, task), SendResult::Sent);
    ASSERT_TRUE(Eventually([&] { return service.Last().state == TS_PAUSED; }, 10s));
    // The conversion thread parks at its next packet; give it that long.
    std::this_thread::sleep_for(300ms);
    const int64_t pausedSize = SizeOf(output);
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(SizeOf(output), pausedSize) << "the paused conversion went on";
        ASSERT_EQ(service.Last().state, TS_PAUSED);
        std::this_thread::sleep_for(100ms);
    }

    ASSERT_EQ(service.Send(REQ_START, task), SendResult::Sent);
    ASSERT_TRUE(Eventually([&] { return service.Last().state == TS_COMPLETED; }, 300s));
    EXPECT_GT(SizeOf(output), pausedSize);
    EXPECT_TRUE(worker.WaitFinished());
    worker.EndThreads();
    worker.CloseChannels();
    // The worker had its three threads and no other: none is left behind.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == threadsBefore; }, 10s))
        << ThreadCount() << " threads, " << threadsBefore << " before the worker";

    test_media::ReadOptions options;
    options.read_frame_marks = true;
    const test_media::ReadResult read = test_media::ReadMedia(output.string(), options);
    ASSERT_TRUE(read) << read.error;
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->decoded_frames, written.video->frames);
    bool inOrder = !video->frame_marks.empty();
    for (size_t i = 0; i < video->frame_marks.size(); ++i)
        inOrder = inOrder && video->frame_marks[i] == static_cast<int>(i);
    EXPECT_TRUE(inOrder);
}


// A pause sent right behind the start, before the conversion thread has taken its first
// step, must hold: the thread's own start may not turn it back into "running", or the next
// start would find nothing paused and the conversion would stand for ever.
TEST_F(WorkerPause, APauseRightBehindTheStartHoldsAndTheNextStartCompletes)
{
    const auto pid = static_cast<int32_t>(GetCurrentProcessId());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const fs::path output = TempPath() / ("out" + std::to_string(round) + ".mp4");
        test_media::WriteResult written;
        const CONVERTING_TEM task =
            SlowTask((TempPath() / ("in" + std::to_string(round) + ".mp4")).string(), output.string(), written, 4.0);
        ASSERT_TRUE(written);
        ServiceSide service(pid);
        ASSERT_TRUE(service.Opened());
        CConverting worker;
        ASSERT_TRUE(worker.InitWorker(pid));
        {
            // On one processor the listener and this thread run ahead of the waking
            // conversion thread, whose priority is the lowest.
            OneProcessor pinned;
            ASSERT_TRUE(worker.StartWorkerThreads());
            ASSERT_EQ(service.Send(REQ_START, task), SendResult::Sent);
            ASSERT_EQ(service.Send(REQ_PAUSE, task), SendResult::Sent);
        }
        ASSERT_TRUE(Eventually([&] { return service.Last().state == TS_PAUSED; }, 10s));
        const auto until = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_EQ(service.Last().state, TS_PAUSED);
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_EQ(service.Send(REQ_START, task), SendResult::Sent);
        EXPECT_TRUE(Eventually([&] { return service.Last().state == TS_COMPLETED; }, 120s)) << service.Last().state;
        EXPECT_TRUE(worker.WaitFinished());
        worker.EndThreads();
        worker.CloseChannels();
        if (HasFailure())
            return;
        const test_media::ReadResult read = test_media::ReadMedia(output.string());
        ASSERT_TRUE(read) << read.error;
        EXPECT_EQ(read.First(AVMEDIA_TYPE_VIDEO)->decoded_frames, written.video->frames);
    }
}

} // namespace
