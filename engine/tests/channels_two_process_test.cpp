// The hand-over channels between the main program and its workers, over two processes:
// the test plays the main program, engine_test_worker plays the workers.
#include "engine/control_channel.h"
#include "engine/status_channel.h"

#include "channel_test_support.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using channel_test::Eventually;
using channel_test::ObjectNamespace;


// The handle is for waiting on and terminating the process; the pid addresses its commands and is
// the key to its reports.
struct WorkerProcess {
    KernelHandle process;
    int32_t pid = 0;
};

// The main program's status thread: polls every channel in turn, acknowledges reports
// (not state 5) and retires channels after a final report.
class StatusReader {
public:
    // Joins before the members go away. Destroying a std::thread that is still joinable would end
    // the test program.
    ~StatusReader() { Stop(); }

    // The channel is opened and labelled before it enters the list, so the lock is held only for
    // the insertion and Run does not meet a half-prepared entry. Attaching is possible before or
    // after Start.
    void Attach(int32_t pid)
    {
        auto channel = std::make_unique<StatusChannel>();
        ASSERT_TRUE(channel->Open(pid));
        // Channel() searches by Pid(), which is 0 in a new channel until this write.
        channel->WritePid(pid);
        std::lock_guard guard(m_lock);
        m_channels.push_back(std::move(channel));
    }

    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }

    // May be called twice, as happens when TearDown is followed by the destructor: after the first
    // join the thread is no longer joinable. It can block for about one 100 ms poll. m_stop stays
    // set, so a reader cannot be started again.
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Every report read from a worker, in order.
    std::vector<WorkerReport> Reports(int32_t pid)
    {
        std::lock_guard guard(m_lock);
        return m_reports[pid];
    }
    // Returns a copy, or a default report while nothing has arrived for the pid, so tests can poll
    // it from the start.
    WorkerReport Last(int32_t pid)
    {
        std::lock_guard guard(m_lock);
        auto& reports = m_reports[pid];
        return reports.empty() ? WorkerReport{} : reports.back();
    }
    // Run stores the final report and the retired mark under one lock. Once this returns true,
    // Last() already gives the final report.
    bool Retired(int32_t pid)
    {
        std::lock_guard guard(m_lock);
        return m_retired.count(pid) != 0;
    }
    // The list keeps ownership. Run destroys a channel when it retires it, and from then on the
    // lookup gives null.
    StatusChannel* Channel(int32_t pid)
    {
        std::lock_guard guard(m_lock);
        for (auto& channel : m_channels) {
            if (channel->Pid() == pid)
                return channel.get();
        }
        return nullptr;
    }

private:
    void Run()
    {
        size_t position = 0;
        while (!m_stop) {
            // The pointer is used after the lock is released, so that getters are not blocked
            // during the wait. It stays valid because only this thread erases channels, and growth
            // of the vector moves the unique_ptrs but not the channels they own.
            StatusChannel* channel = nullptr;
            {
                std::lock_guard guard(m_lock);
                // Round robin: with two channels the index runs 0, 1, 0, 1. A silent channel holds
                // up the next one by at most 100 ms.
                if (!m_channels.empty())
                    channel = m_channels[position++ % m_channels.size()].get();
            }
            if (!channel) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            WorkerReport report;
            if (!channel->WaitReport(100, report))
                continue;
            // The answer goes out before the report is recorded, so a worker may already have
            // moved on or exited when its report becomes visible. Tests therefore poll Last() or
            // Retired() instead of relying on the exit.
            if (report.state != TS_STOPPED)
                channel->Acknowledge();
            std::lock_guard guard(m_lock);
            m_reports[report.pid].push_back(report);
            if (report.state == TS_STOPPED || report.state == TS_COMPLETED || report.state == TS_FAILED) {
                m_retired.insert({report.pid, true});
                // Searched by address because the index may be out of date: Attach can have
                // changed the list's size since the channel was picked. The loop must end at the
                // erase, which invalidates the iterator.
                for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
                    if (it->get() == channel) {
                        m_channels.erase(it);
                        break;
                    }
                }
            }
        }
    }

    // Guards the channel list, the reports and the retired marks, which the reader thread shares
    // with the test thread.
    std::mutex m_lock;
    std::vector<std::unique_ptr<StatusChannel>> m_channels;
    std::map<int32_t, std::vector<WorkerReport>> m_reports;
    std::map<int32_t, bool> m_retired;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class Channels : public testing_env::TempFolderTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_control.Open()); }
    // The reader is stopped first, then workers left over from a failed test are ended. A zero
    // wait that times out means the process is still running; exit code 9 differs from the 0 and 4
    // that the tests expect.
    void TearDown() override
    {
        m_reader.Stop();
        for (auto& worker : m_workers) {
            if (WaitForSingleObject(worker.process.Get(), 0) == WAIT_TIMEOUT)
                TerminateProcess(worker.process.Get(), 9);
        }
    }

    // Starts a worker and attaches its status channel afterwards, which works because either side
    // may open a channel first. The returned reference survives later calls, since push_back on a
    // deque does not move existing elements.
    WorkerProcess& StartWorker()
    {
        // The helper program lives beside the test executable (ORV_TEST_DIR).
        const char* testDir = std::getenv("ORV_TEST_DIR");
        fs::path folder = testDir ? fs::path(testDir) : win::ProgramFile().parent_path();
        std::wstring program = (folder / "engine_test_worker").wstring();
        // Without a separate program name, CreateProcessW takes the program from the command line;
        // the quotes keep a path with spaces in one piece. The string is not const because the
        // call may write to the buffer.
        std::wstring commandLine = L"\"" + program + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &info))
            << "cannot start " << fs::path(program).string() << ": error " << GetLastError();
        CloseHandle(info.hThread);
        m_workers.push_back({KernelHandle(info.hProcess), static_cast<int32_t>(info.dwProcessId)});
        m_reader.Attach(m_workers.back().pid);
        return m_workers.back();
    }

    // Spare fields steer the helper: spareText1 names the file that Received() reads back, and
    // clipEnd gives the number of steps, which returns as the report's total. Job("second", 3, 80)
    // has input /in/second.mp4, sources part0 to part2 and 80 steps.
    CONVERTING_TEM Job(const char* name, int sources, int steps)
    {
        CONVERTING_TEM job;
        job.input = CString((L"/in/" + std::wstring(name, name + strlen(name)) + L".mp4").c_str());
        job.output = L"/out/result.mp4";
        job.spareText1 = CString((TempPath() / (std::string(name) + ".received")).wstring().c_str());
        job.sourceMode = sources > 0 ? 3 : 1;
        for (int i = 0; i < sources; ++i)
            job.sources.push_back(CString((L"/in/part" + std::to_wstring(i) + L".mp4").c_str()));
        job.clipEnd = steps;
        return job;
    }

    // A file that does not exist gives an empty list, which is how a test sees that no worker took
    // a job.
    std::vector<std::string> Received(const char* name)
    {
        std::ifstream in(TempPath() / (std::string(name) + ".received"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Waits up to 60 s. If the worker is still running then, the expectation fails and the code
    // read is STILL_ACTIVE, not a real exit code.
    DWORD ExitCode(WorkerProcess& worker)
    {
        EXPECT_EQ(WaitForSingleObject(worker.process.Get(), 60000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(worker.process.Get(), &code);
        return code;
    }

    // First member, so the variable is set before the control channel opens. Workers inherit it,
    // as CreateProcessW is given no environment of its own, and so find the same objects.
    ObjectNamespace m_namespace;
    ControlChannel m_control;
    StatusReader m_reader;
    std::deque<WorkerProcess> m_workers; // stable references
};

} // namespace

TEST_F(Channels, TwoWorkersTakeOnlyTheirOwnTasksAndPauseAlone)
{
    WorkerProcess& first = StartWorker();
    WorkerProcess& second = StartWorker();
    m_reader.Start();

    // Five sources to the first, then three to the second: the second gets exactly three.
    ASSERT_EQ(m_control.SendTask(first.pid, REQ_START, Job("first", 5, 80)), SendResult::Sent);
    ASSERT_EQ(m_control.SendTask(second.pid, REQ_START, Job("second", 3, 80)), SendResult::Sent);
    ASSERT_TRUE(Eventually([&] { return m_reader.Last(first.pid).state == TS_RUNNING && m_reader.Last(second.pid).state == TS_RUNNING; }));
    // One line for the input plus one for each of the five sources; the second worker's file has 1
    // + 3 = 4.
    EXPECT_EQ(Received("first").size(), 6u);
    std::vector<std::string> second3 = Received("second");
    ASSERT_EQ(second3.size(), 4u);
    EXPECT_EQ(second3[0], "/in/second.mp4");
    EXPECT_EQ(second3[3], "/in/part2.mp4");

    // Pause the second: acknowledged once, and the first goes on.
    ASSERT_EQ(m_control.SendTask(second.pid, REQ_PAUSE, Job("second", 3, 80)), SendResult::Sent);
    // SendTask has already used up the one acknowledgement of the pause. Another signal within 300
    // ms would mean that the first worker had answered a command not meant for it.
    KernelHandle done(OpenEventW(SYNCHRONIZE, FALSE, kControlDoneEventName));
    ASSERT_TRUE(done);
    EXPECT_EQ(WaitForSingleObject(done.Get(), 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "a second acknowledgement";
    ASSERT_TRUE(Eventually([&] { return m_reader.Last(second.pid).state == TS_PAUSED; }));
    EXPECT_EQ(m_reader.Last(second.pid).code, TC_PAUSED);
    int64_t firstBefore = m_reader.Last(first.pid).done;
    int64_t pausedAt = m_reader.Last(second.pid).done;
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(m_reader.Last(second.pid).state, TS_PAUSED);
    EXPECT_EQ(m_reader.Last(second.pid).done, pausedAt) << "a paused worker does not progress";
    // The first worker may finish its 80 steps during the sleep, so retirement counts as progress
    // too.
    EXPECT_TRUE(Eventually([&] { return m_reader.Last(first.pid).done > firstBefore || m_reader.Retired(first.pid); }))
        << "the other worker goes on";
    for (const WorkerReport& report : m_reader.Reports(first.pid))
        EXPECT_NE(report.state, TS_PAUSED);

    // Resume: the same conversion continues and both complete; each final report is acknowledged.
    ASSERT_EQ(m_control.SendTask(second.pid, REQ_START, Job("second", 3, 80)), SendResult::Sent);
    ASSERT_TRUE(Eventually([&] { return m_reader.Retired(first.pid) && m_reader.Retired(second.pid); }));
    EXPECT_EQ(m_reader.Last(first.pid).state, TS_COMPLETED);
    EXPECT_EQ(m_reader.Last(first.pid).code, TC_COMPLETED);
    EXPECT_EQ(m_reader.Last(second.pid).state, TS_COMPLETED);
    // A final report carries no progress: the fields hold the last running report's.
    EXPECT_GT(m_reader.Last(second.pid).done, pausedAt) << "went on from where it paused";
    EXPECT_EQ(m_reader.Last(second.pid).total, 80);
    EXPECT_EQ(ExitCode(first), 0u);
    EXPECT_EQ(ExitCode(second), 0u);
}

TEST_F(Channels, CommandForAnEndedWorkerIsWithdrawnAndIgnoredByOthers)
{
    WorkerProcess& worker = StartWorker();
    m_reader.Start();
    // A pid that none of the started workers has, so the send must run out its 500 ms.
    const int32_t nobody = 0x7FFFFF00;
    EXPECT_EQ(m_control.SendTask(nobody, REQ_START, Job("nobody", 0, 10), 500), SendResult::NoAnswer);
    KernelHandle exec(OpenEventW(SYNCHRONIZE, FALSE, kControlExecEventName));
    ASSERT_TRUE(exec);
    EXPECT_EQ(WaitForSingleObject(exec.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the stale command is withdrawn";
    // Gives the live worker time to react wrongly, so that the empty results below mean something.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(m_reader.Reports(worker.pid).empty()) << "the worker took nothing";
    EXPECT_TRUE(Received("nobody").empty());

    // The same block must still serve a real addressee after the withdrawn command. With no
    // sources, the received file holds just the input line.
    ASSERT_EQ(m_control.SendTask(worker.pid, REQ_START, Job("own", 0, 10)), SendResult::Sent);
    ASSERT_TRUE(Eventually([&] { return m_reader.Retired(worker.pid); }));
    EXPECT_EQ(m_reader.Last(worker.pid).state, TS_COMPLETED);
    EXPECT_EQ(Received("own").size(), 1u);
    EXPECT_EQ(ExitCode(worker), 0u);
}

TEST_F(Channels, StopIsAcknowledgedThenTheWorkerIsTerminatedAndItsChannelRetired)
{
    WorkerProcess& worker = StartWorker();
    m_reader.Start();
    // 100000 steps keep the job far from its end, so the worker is still converting when the stop
    // arrives.
    ASSERT_EQ(m_control.SendTask(worker.pid, REQ_START, Job("long", 0, 100000)), SendResult::Sent);
    ASSERT_TRUE(Eventually([&] { return m_reader.Last(worker.pid).state == TS_RUNNING; }));
    EXPECT_TRUE(m_control.SendStop(worker.pid));
    ASSERT_TRUE(TerminateProcess(worker.process.Get(), 4));
    // Code 4 comes from the TerminateProcess call, so the worker did not exit by itself.
    EXPECT_EQ(ExitCode(worker), 4u);
    // Null means that the reader has already retired the channel after a stop report. Otherwise
    // MarkStopped reports on behalf of the dead process, and the reader retires the channel just
    // the same.
    StatusChannel* channel = m_reader.Channel(worker.pid);
    if (channel) // the worker may have reported its stop itself before it was terminated
        channel->MarkStopped();
    ASSERT_TRUE(Eventually([&] { return m_reader.Retired(worker.pid); }));
    EXPECT_EQ(m_reader.Last(worker.pid).state, TS_STOPPED);
}

