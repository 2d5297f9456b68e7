// The hand-over channels within one process: failures of a send, names, report rules.
#include "engine/control_channel.h"
#include "engine/status_channel.h"

#include "channel_test_support.h"

#include "win/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using channel_test::Eventually;
using namespace std::chrono_literals;

namespace {

// Fixture for tests that play both sides in one process. A failed Open in SetUp is fatal, so gtest
// skips the test body rather than run it on a closed channel.
class ChannelsLocal : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_control.Open()); }

    // Stands before m_control because members are built in order: the namespace variable is set
    // before the control channel exists and is removed only after that channel is destroyed.
    channel_test::ObjectNamespace m_namespace;
    ControlChannel m_control;
};

// Builds a job whose size is steered by the source count alone. Source mode 3 makes the count
// matter: 50 entries fit the block, so SmallJob(51) is one too many and SmallJob(0) fits.
CONVERTING_TEM SmallJob(int sources)
{
    CONVERTING_TEM job;
    job.input = L"/in/a.mp4";
    job.sourceMode = 3;
    job.sources.assign(sources, CString(L"/in/part.mp4"));
    return job;
}

} // namespace

TEST_F(ChannelsLocal, SendsFailCleanlyWhenTheTaskDoesNotFitOrTheBlockIsBusy)
{
    CONVERTING_TEM tooMany = SmallJob(51);
    EXPECT_EQ(m_control.SendTask(1234, REQ_START, tooMany), SendResult::TaskTooLarge);
    // Block() reads the shared block directly. Its target is still 0, so the size was judged
    // before the address 1234 was written.
    EXPECT_EQ(m_control.Block()->targetPid, 0) << "nothing written";

    // Another thread holds the block mutex: the send gives up after 10 ms.
    KernelHandle mutex(CreateMutexW(nullptr, FALSE, kControlMutexName));
    // held proves that the mutex is taken before the send is tried; release keeps it taken until
    // the send has returned. The holder must be a second thread, since a Win32 mutex lets its
    // owning thread in again at once.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        WaitForSingleObject(mutex.Get(), INFINITE);
        held = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        // A Win32 mutex can be released only by the thread that owns it, so this belongs in the
        // holder and not in the test thread.
        ReleaseMutex(mutex.Get());
    });
    ASSERT_TRUE(Eventually([&] { return held.load(); }));
    EXPECT_EQ(m_control.SendTask(1234, REQ_START, SmallJob(0)), SendResult::Busy);
    EXPECT_EQ(m_control.Block()->targetPid, 0);
    release = true;
    holder.join();

    // Open is not called on this one, so even a job that fits is turned down with a result of its
    // own.
    ControlChannel closed;
    EXPECT_EQ(closed.SendTask(1234, REQ_START, SmallJob(0)), SendResult::NotOpen);
}

TEST_F(ChannelsLocal, NamesFollowTheWorkerProcessId)
{
    EXPECT_EQ(StatusChannelName(4711), CString(L"4711"));
    EXPECT_EQ(StatusMutexName(4711), CString(L"4711MutexPROCESS"));
    EXPECT_EQ(StatusReportEventName(4711), CString(L"4711ExecPROCESS"));
    EXPECT_EQ(StatusAckEventName(4711), CString(L"4711DonePROCESS"));

    // Either side may come first: the second open sees the first one's writes.
    StatusChannel mainSide, workerSide;
    ASSERT_TRUE(workerSide.Open(4711));
    ASSERT_TRUE(mainSide.Open(4711));
    EXPECT_EQ(mainSide.Pid(), 0) << "a new channel is zero-filled";
    mainSide.WritePid(4711);
    EXPECT_EQ(workerSide.Pid(), 4711);
    // Goes the other way, from worker to main side, and through the preview bytes instead of the
    // header.
    workerSide.Preview()[0] = 0x5A;
    EXPECT_EQ(mainSide.Preview()[0], 0x5A);
}

TEST_F(ChannelsLocal, ReportWaitsForTheAnswerOnlyWhereTheStateAsksForIt)
{
    StatusChannel mainSide, workerSide;
    ASSERT_TRUE(mainSide.Open(5150));
    ASSERT_TRUE(workerSide.Open(5150));
    // State and last command decide together: TS_COMPLETED is signalled after REQ_START but not
    // after REQ_QUIT. Report returns true in both kinds of row, because a report that needs no
    // answer counts as acknowledged.
    struct Case {
        int32_t state;
        int32_t lastCommand;
        bool signalled;
    } cases[] = {
        {TS_READY, 0, false}, {TS_WAITING, 0, false}, {TS_WAITING_PAUSED, 0, false},
        {TS_RUNNING, REQ_START, true}, {TS_PAUSED, REQ_PAUSE, true}, {TS_COMPLETED, REQ_START, true},
        {TS_FAILED, REQ_START, true}, {TS_STOPPED, REQ_STOP, true}, {TS_COMPLETED, REQ_QUIT, false},
    };
    for (const auto& c : cases) {
        // A failed report carries its cause across.
        const int32_t reason = c.state == TS_FAILED ? CF_NO_VIDEO : CF_NONE;
        std::atomic<bool> answered{false};
        // Where no signal is expected the wait has to run out, so it is kept to 300 ms; where one
        // is expected, 10 s leaves room for a slow machine.
        std::thread mainThread([&] {
            WorkerReport report;
            if (mainSide.WaitReport(c.signalled ? 10000 : 300, report)) {
                EXPECT_EQ(report.state, c.state);
                EXPECT_EQ(report.pid, 5150);
                EXPECT_EQ(report.reason, reason);
                mainSide.Acknowledge();
                answered = true;
            }
        });
        WorkerReport report{5150, c.state, TC_NONE, 3, 9, reason};
        bool acknowledged = workerSide.Report(report, c.lastCommand, 5000);
        mainThread.join();
        EXPECT_EQ(answered.load(), c.signalled) << "state " << c.state << " command " << c.lastCommand;
        EXPECT_TRUE(acknowledged) << "state " << c.state;
    }
    // No answer to a running report: the worker goes on after 250 ms.
    WorkerReport running{5150, TS_RUNNING, TC_RUNNING, 1, 2};
    EXPECT_FALSE(workerSide.Report(running, REQ_START));
    WorkerReport stale;
    // The worker gave up, yet its signal and data remain. A wait of 0 ms succeeds only because the
    // event is already set, so a late reader still gets 1 of 2.
    EXPECT_TRUE(mainSide.WaitReport(0, stale));
    EXPECT_EQ(stale.done, 1);
    EXPECT_EQ(stale.total, 2);
}

// A worker whose main program has ended must not wait for its answer without limit.
TEST_F(ChannelsLocal, AReportWaitsNoLongerThanItsReaderLives)
{
    StatusChannel mainSide, workerSide;
    ASSERT_TRUE(mainSide.Open(5151));
    ASSERT_TRUE(workerSide.Open(5151));
    // The child stands for the main program. It only sleeps until killed, and would leave through
    // _exit so that it does not run the test program's exit handlers.
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        pause();
        _exit(0);
    }
    HANDLE readerProcess = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(reader));
    ASSERT_NE(readerProcess, nullptr);
    std::atomic<bool> returned{false};
    // Starts as true so that the final false can only come from Report. It needs no atomic, as it
    // is read after the join.
    bool acknowledged = true;
    std::thread reporter([&] {
        const WorkerReport final{5151, TS_COMPLETED, TC_COMPLETED, 9, 9};
        // With INFINITE, only an answer or the end of readerProcess can finish this wait.
        acknowledged = workerSide.Report(final, REQ_START, INFINITE, readerProcess);
        returned = true;
    });
    // While the reader lives and does not answer, the report waits.
    std::this_thread::sleep_for(300ms);
    // 300 ms is longer than the 250 ms limit of a report sent without an explicit one.
    EXPECT_FALSE(returned.load());
    ::kill(reader, SIGKILL);
    EXPECT_TRUE(Eventually([&] { return returned.load(); }, 10s));
    if (!returned.load())
        mainSide.Acknowledge(); // nothing else would end the wait
    reporter.join();
    EXPECT_FALSE(acknowledged);
    ::waitpid(reader, nullptr, 0);
    CloseHandle(readerProcess);
}
