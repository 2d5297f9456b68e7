// End to end with real worker processes: the test plays the main program, the service
// starts "kv" workers from the program folder and follows them to the end.
#include "service_host.h"

#include <atomic>

namespace service_test {
namespace {

// Checks what a task's state, code and worker pid and the posted messages come to when conversions
// complete, fail, are killed, paused, stopped or cut short by a shutdown. Each test adds its
// tasks, starts the service with a number of worker slots, sends requests and then polls with
// Eventually, because the work happens on the service's threads and in other processes.
// WM_WORKER_ENDED is posted about a second after a task's final state shows, so tests wait for it
// separately before they count messages exactly.
class ConvertServiceEndToEnd : public ServiceHost {};

// Samples how many tasks have a worker at once while a test runs.
class ConcurrencyWatch {
public:
    // The thread starts in the body, when all members it uses are initialised. The task table must
    // outlive the watch.
    ConcurrencyWatch(TaskTable& tasks, std::vector<uint32_t> ids) : m_tasks(tasks), m_ids(std::move(ids))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                int withWorker = 0;
                {
                    // Held for one whole pass, so the count describes a single moment; with a lock
                    // per task, a worker ending and the next starting could be counted together.
                    // It is released before the sleep so the service can go on.
                    TaskTable::Guard guard(m_tasks.TaskLock());
                    for (uint32_t id : m_ids) {
                        const TaskEntry* entry = m_tasks.LookupTask(id);
                        if (entry && entry->value.workerPid != -1) {
                            ++withWorker;
                            m_pids.insert(entry->value.workerPid);
                        }
                    }
                }
                // Only this thread writes m_most, so a separate load and store lose nothing.
                m_most = std::max(m_most.load(), withWorker);
                // An overlap shorter than this pause can go unseen.
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    // Joins when a failed ASSERT leaves the test early; destroying a thread that is still joinable
    // would end the whole test program.
    ~ConcurrencyWatch() { Stop(); }
    void Stop()
    {
        m_stop = true;
        // Lets Stop run twice, once from the test and once from the destructor.
        if (m_thread.joinable())
            m_thread.join();
    }
    int Most() const { return m_most; }
    // The set has no lock of its own, so read it only after Stop has joined the sampling thread.
    std::set<int32_t> Pids() const { return m_pids; }

private:
    TaskTable& m_tasks;
    std::vector<uint32_t> m_ids;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_most{0};
    std::set<int32_t> m_pids;
    std::thread m_thread;
};

TEST_F(ConvertServiceEndToEnd, ThreeConversionsRunTwoAtATime)
{
    const std::vector<uint32_t> ids = {9001, 9002, 9003};
    for (uint32_t id : ids) {
        const std::string index = std::to_string(id);
        Add(id, MakeConversion(Fixture("source" + index + ".mp4", 4.0), OutputPath("out" + index + ".mp4")));
    }
    StartService(2);
    ConcurrencyWatch watch(m_tasks, ids);
    Request(ids, REQ_START);

    // The third waits for a slot, with the code that says so.
    ASSERT_TRUE(Eventually([&] {
        // One view is taken for both comparisons, so state and code belong to the same moment.
        const TaskView third = View(9003);
        return third.state == TS_WAITING && third.code == TC_NO_FREE_SLOT;
    }));
    ASSERT_TRUE(Eventually([&] { return View(9001).workerPid != -1 && View(9002).workerPid != -1; }));

    for (uint32_t id : ids)
        ASSERT_TRUE(Eventually([&] { return Finished(id); })) << id;
    // The last message of each worker; once three have come, the completion messages that precede
    // them have been posted too.
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_WORKER_ENDED) >= 3; }));
    std::this_thread::sleep_for(2s); // nothing more may arrive
    watch.Stop();

    // Exactly 2 says two things: two workers did overlap, and no sample saw a third.
    EXPECT_EQ(watch.Most(), 2);
    // Three different pids for three tasks: a worker is not reused for the next task.
    EXPECT_EQ(watch.Pids().size(), 3u);
    for (uint32_t id : ids) {
        const TaskView view = View(id);
        EXPECT_EQ(view.state, TS_COMPLETED) << id;
        EXPECT_EQ(view.code, TC_COMPLETED) << id;
        EXPECT_EQ(view.workerPid, -1) << id;
        // The 4.0 passed to Fixture comes back as a total of 4.
        EXPECT_EQ(view.total, 4) << id;
        EXPECT_EQ(view.done, view.total) << id; // a finished task shows all of its work done
        EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, id, 2), 1) << id;
        ExpectPlayable(OutputPath("out" + std::to_string(id) + ".mp4"));
        const std::string log = LogOf(id);
        // With position 0, rfind can match only at the very start, so this tests how the log
        // begins.
        EXPECT_EQ(log.rfind("==================Converting Start", 0), 0u) << log;
        EXPECT_NE(log.find("==================Converting Finished! "), std::string::npos);
    }
    EXPECT_EQ(m_sink.Count(WM_WORKER_ENDED, 0, 4), 3);
    EXPECT_GT(m_sink.Count(WM_QUEUE_TICK, 0, 0), 0);

    StopService();
    for (int32_t pid : watch.Pids())
        EXPECT_TRUE(ProcessGone(pid)) << pid;
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(m_namespace.LeftNames().empty()) << m_namespace.LeftNames().front();
}

TEST_F(ConvertServiceEndToEnd, UnconvertibleSourceFailsWithLogLineOthersComplete)
{
    const std::string broken = OutputPath("broken.mp4");
    // A text file under an .mp4 name: it exists, so the failure comes from its content and not
    // from a missing path.
    ASSERT_TRUE(test_media::WriteTextFile(broken));
    Add(9001, MakeConversion(Fixture("a.mp4", 2.0), OutputPath("a-out.mp4")));
    Add(9002, MakeConversion(broken, OutputPath("broken-out.mp4")));
    Add(9003, MakeConversion(Fixture("c.mp4", 2.0), OutputPath("c-out.mp4")));
    StartService(2);
    Request({9001, 9002, 9003}, REQ_START);
    for (uint32_t id : {9001u, 9002u, 9003u})
        ASSERT_TRUE(Eventually([&] { return Finished(id); })) << id;
    // Three, although one task fails: ApplyReport posts this message for failed workers as well.
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_WORKER_ENDED) >= 3; }));

    EXPECT_EQ(View(9001).state, TS_COMPLETED);
    EXPECT_EQ(View(9003).state, TS_COMPLETED);
    EXPECT_EQ(View(9002).state, TS_FAILED);
    EXPECT_EQ(View(9002).code, TC_FAILED);
    // ApplyReport announces completion only for TS_COMPLETED, so the failed task must have no such
    // message.
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, 9002, 2), 0);
    EXPECT_NE(LogOf(9002).find("The conversion failed"), std::string::npos) << LogOf(9002);
    ExpectPlayable(OutputPath("a-out.mp4"));
    ExpectPlayable(OutputPath("c-out.mp4"));
}

// A music file for a container that needs a picture: the worker refuses it and names why
// in its failed report, so the task (and so its card) carries the cause, not only the log.
TEST_F(ConvertServiceEndToEnd, MusicForAviFailsWithItsCauseInTheTask)
{
    const std::string song = OutputPath("song.flac");
    const test_media::WriteResult written = test_media::WriteMedia(song, test_media::SoundOnly("flac", "flac", 1.0));
    ASSERT_TRUE(written) << written.error;
    ListFile_Process avi = MakeConversion(song, OutputPath("song.avi"), {.videoCodec = L"mpeg4"});
    avi.format = L"avi";
    avi.audio.strCodec = L"mp2";
    Add(9001, avi);
    // A task that fails for a cause the engine cannot name carries none.
    const std::string broken = OutputPath("broken.mp4");
    ASSERT_TRUE(test_media::WriteTextFile(broken));
    Add(9002, MakeConversion(broken, OutputPath("broken-out.mp4")));
    StartService(2);
    Request({9001, 9002}, REQ_START);
    for (uint32_t id : {9001u, 9002u})
        ASSERT_TRUE(Eventually([&] { return Finished(id); })) << id;

    // Both tasks end with the same state and code; only the failure value tells the named cause
    // from the unnamed one.
    for (const auto& [id, failure] : {std::pair{9001u, CF_NO_VIDEO}, std::pair{9002u, CF_NONE}}) {
        ListFile_Process task;
        ASSERT_TRUE(m_tasks.CopyTask(id, task));
        EXPECT_EQ(task.state, TS_FAILED) << id;
        EXPECT_EQ(task.code, TC_FAILED) << id;
        EXPECT_EQ(task.failure, failure) << id << ": " << LogOf(id);
    }
    EXPECT_NE(LogOf(9001).find("The source has no video for this video target"), std::string::npos) << LogOf(9001);
    // The refusal must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(OutputPath("song.avi")));
}

TEST_F(ConvertServiceEndToEnd, WorkerKilledFromOutsideFailsItsTaskAndTheNextRuns)
{
    // A long first conversion (slow settings), killed while it runs.
    TaskShape slow;
    slow.width = 640;
    slow.height = 480;
    slow.quality = 2;
    Add(9001, MakeConversion(Fixture("long.mp4", 20.0, 320, 240, "mpeg4"), OutputPath("long-out.mp4"), slow));
    Add(9002, MakeConversion(Fixture("next.mp4", 2.0), OutputPath("next-out.mp4")));
    // With one slot, the second task can run only after the killed worker's slot is free again.
    StartService(1);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_RUNNING; }));
    EXPECT_EQ(View(9002).state, TS_WAITING);
    // Read while the task runs, because a failed task has its pid set back to -1.
    const int32_t pid = View(9001).workerPid;
    ASSERT_NE(pid, -1);
    {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        ASSERT_NE(process, nullptr);
        // No final report gets written this way. The status thread notices that the process has
        // ended and makes up a TS_FAILED report itself; it does not look at the exit code.
        ASSERT_TRUE(TerminateProcess(process, 9));
        CloseHandle(process);
    }
    ASSERT_TRUE(Eventually([&] { return Finished(9001); }));
    EXPECT_EQ(View(9001).state, TS_FAILED);
    EXPECT_EQ(View(9001).code, TC_FAILED);
    ASSERT_TRUE(Eventually([&] { return Finished(9002); }));
    EXPECT_EQ(View(9002).state, TS_COMPLETED);
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_WORKER_ENDED) >= 2; }));
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, 9001, 2), 0);
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, 9002, 2), 1);
    ExpectPlayable(OutputPath("next-out.mp4"));
}

TEST_F(ConvertServiceEndToEnd, PauseResumeAndStopOfOneLeaveTheOtherUntouched)
{
    TaskShape slow;
    slow.width = 640;
    slow.height = 480;
    slow.quality = 2;
    Add(9001, MakeConversion(Fixture("a.mp4", 20.0, 320, 240, "mpeg4"), OutputPath("a-out.mp4"), slow));
    // Shorter than the first source (6.0 against 20.0), so this task can finish while the first is
    // paused or being stopped.
    Add(9002, MakeConversion(Fixture("b.mp4", 6.0, 320, 240, "mpeg4"), OutputPath("b-out.mp4"), slow));
    StartService(2);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_RUNNING && View(9002).state == TS_RUNNING; }));
    const int32_t pidA = View(9001).workerPid;

    Request({9001}, REQ_PAUSE);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_PAUSED; }));
    EXPECT_EQ(View(9001).code, TC_PAUSED);
    // Pausing keeps the process alive; an unchanged pid shows that it was not ended and started
    // anew.
    EXPECT_EQ(View(9001).workerPid, pidA);
    const TaskView other = View(9002);
    // The shorter task may already be done by now, so completion is accepted too; a pause or
    // failure is not.
    EXPECT_TRUE(other.state == TS_RUNNING || other.state == TS_COMPLETED) << other.state;

    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_RUNNING; }));
    EXPECT_EQ(View(9001).workerPid, pidA); // the same worker goes on

    const auto stopAsked = std::chrono::steady_clock::now();
    Request({9001}, REQ_STOP);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_STOPPED; }));
    EXPECT_EQ(View(9001).code, TC_STOPPED);
    EXPECT_EQ(View(9001).workerPid, -1);
    EXPECT_TRUE(ProcessGone(pidA, 5000));
    // The stop bound (10 s) plus the request thread's pass and a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 60s);
    // Polled, since the partial output may be removed only after the task already shows as
    // stopped.
    ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(OutputPath("a-out.mp4")); }));

    ASSERT_TRUE(Eventually([&] { return Finished(9002); }));
    EXPECT_EQ(View(9002).state, TS_COMPLETED);
    // A stopped worker is announced as ended like a finished one, hence two messages, but the
    // stopped task gets no WM_TASK_COMPLETED.
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_WORKER_ENDED) >= 2; }));
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, 9001, 2), 0);
    EXPECT_EQ(m_sink.Count(WM_TASK_COMPLETED, 9002, 2), 1);
    ExpectPlayable(OutputPath("b-out.mp4"));
}

TEST_F(ConvertServiceEndToEnd, ShutdownStopsRunningWorkersAndLeavesNoNames)
{
    TaskShape slow;
    slow.width = 640;
    slow.height = 480;
    slow.quality = 2;
    Add(9001, MakeConversion(Fixture("a.mp4", 20.0, 320, 240, "mpeg4"), OutputPath("a-out.mp4"), slow));
    // Both sources are long and the settings slow, so that both workers are still busy when the
    // shutdown comes and the third task is still waiting for a slot.
    Add(9002, MakeConversion(Fixture("b.mp4", 20.0, 320, 240, "mpeg4"), OutputPath("b-out.mp4"), slow));
    Add(9003, MakeConversion(Fixture("c.mp4", 2.0), OutputPath("c-out.mp4")));
    StartService(2);
    Request({9001, 9002, 9003}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_RUNNING && View(9002).state == TS_RUNNING; }));
    // Taken before the shutdown, since a stopped task no longer holds its worker's pid.
    const int32_t pids[] = {View(9001).workerPid, View(9002).workerPid};
    StopService();
    for (int32_t pid : pids)
        EXPECT_TRUE(ProcessGone(pid, 5000)) << pid;
    // Checked without polling: the states must be settled by the time StopService returns.
    EXPECT_EQ(View(9001).state, TS_STOPPED);
    EXPECT_EQ(View(9002).state, TS_STOPPED);
    EXPECT_EQ(View(9003).state, TS_READY); // its waiting start was withdrawn
    EXPECT_TRUE(m_namespace.LeftNames().empty()) << m_namespace.LeftNames().front();
}

} // namespace
} // namespace service_test
