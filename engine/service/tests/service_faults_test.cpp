// The bounded waits and their outcomes: a missing worker program, a worker that never
// answers, an output that cannot be deleted, two tasks of one source, and the outside
// library's path.
#include "service_host.h"

#include "engine/control_channel.h"
#include "testing/process.h"
#include "testing/scoped_env.h"

#include <sys/stat.h>

namespace service_test {
namespace {

namespace fs = std::filesystem;

// Drives a running service into failures and rarer paths and checks that it comes out of them with
// the right task states, no stray worker and a request thread that still serves. A test adds
// tasks, starts the service, pushes requests and polls the table until the tasks end. To replace
// the worker, a test calls UseProgramFolder before StartService and puts its own program there
// under the name kv, or leaves the folder empty. The changed environment setting is undone only
// after the service has stopped.
class ConvertServiceFaults : public ServiceHost {
protected:
    // Points the program folder at a folder of the test's own (the workers' too).
    fs::path UseProgramFolder()
    {
        const fs::path folder = m_folder.Path() / "program";
        fs::create_directories(folder);
        // Held in a member, so the setting outlasts this call and covers workers started later in
        // the test.
        m_programDir.emplace("ORV_PROGRAM_DIR", folder.c_str());
        return folder;
    }

    // Stopped after the service (TearDown), and then the test's setting goes.
    void TearDown() override
    {
        ServiceHost::TearDown();
        m_programDir.reset();
    }

private:
    std::optional<testing_env::ScopedEnv> m_programDir;
};

// The program folder stays empty, so there is no kv to start. Both tasks must fail without keeping
// a pid, and the failed DVD task must give the DVD path back, or DvdBusy would remain true.
TEST_F(ConvertServiceFaults, MissingWorkerProgramFailsTheTaskAndFreesTheDvdPath)
{
    UseProgramFolder();
    Add(9001, MakeConversion(OutputPath("a.mp4"), OutputPath("a-out.mp4")));
    ListFile_Process dvd = MakeConversion(OutputPath("b.mp4"), OutputPath("b.mpg"));
    dvd.kind = TASK_BURN_DVD;
    Add(9002, dvd);
    StartService(3);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return Finished(9001) && Finished(9002); }));
    for (uint32_t id : {9001u, 9002u}) {
        EXPECT_EQ(View(id).state, TS_FAILED) << id;
        EXPECT_EQ(View(id).code, TC_FAILED) << id;
        EXPECT_EQ(View(id).workerPid, -1) << id;
    }
    EXPECT_FALSE(m_service->DvdBusy());
    EXPECT_EQ(m_service->ChannelCount(), 0);
}

TEST_F(ConvertServiceFaults, WorkerThatNeverAnswersFailsItsTaskAndIsEnded)
{
    const fs::path folder = UseProgramFolder();
    {
        std::ofstream script(folder / "kv");
        // With exec the sleep replaces the shell under the same pid, so the pid in the table is
        // that of the sleeping process and ending it leaves no child behind. Its 300 seconds
        // outlast the 180 second default of Eventually, so it does not end by itself within one
        // wait.
        script << "#!/bin/sh\nexec sleep 300\n";
    }
    // The owner's execute bit is included; without it the script could not be started.
    fs::permissions(folder / "kv", fs::perms::owner_all);
    Add(9001, MakeConversion(OutputPath("a.mp4"), OutputPath("a-out.mp4")));
    Add(9002, MakeConversion(OutputPath("b.mp4"), OutputPath("b-out.mp4")));
    ConvertServiceTimeouts timeouts;
    // The script never acknowledges a command, so this limit decides when the task fails. It is
    // 1.5 seconds to keep the test short.
    timeouts.taskAckMs = 1500;
    StartService(3, timeouts);
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).workerPid != -1; }));
    // Noted while the task still runs, because the checks after the failure need it.
    const int32_t pid = View(9001).workerPid;
    ASSERT_TRUE(Eventually([&] { return Finished(9001); }));
    EXPECT_EQ(View(9001).state, TS_FAILED);
    EXPECT_EQ(View(9001).code, TC_FAILED);
    EXPECT_TRUE(ProcessGone(pid));
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_WORKER_ENDED, 0, 4) == 1; }));
    EXPECT_EQ(m_service->ChannelCount(), 0);

    // The command was withdrawn: nobody keeps waking on it.
    ControlChannel control;
    ASSERT_TRUE(control.Open());
    EXPECT_NE(control.Block()->targetPid, pid);
    // A zero wait only polls: WAIT_TIMEOUT means the event exists and is not set. A null handle
    // would give WAIT_FAILED and fail the check.
    EXPECT_EQ(WaitForSingleObject(OpenEventW(SYNCHRONIZE, FALSE, kControlExecEventName), 0), WAIT_TIMEOUT);

    // The request thread goes on with the next request.
    Request({9002}, REQ_START);
    // This task meets the same mute script, so it fails too. What counts is that it finishes at
    // all, which needs a request thread that got past the first one.
    ASSERT_TRUE(Eventually([&] { return Finished(9002); }));
    EXPECT_EQ(View(9002).state, TS_FAILED);
}

TEST_F(ConvertServiceFaults, UndeletableStoppedOutputDoesNotHoldTheRequestThread)
{
    // A larger picture and a 20 second source keep the conversion going while the test swaps the
    // output path under it.
    TaskShape slow;
    slow.width = 640;
    slow.height = 480;
    slow.quality = 2;
    Add(9001, MakeConversion(Fixture("long.mp4", 20.0, 320, 240, "mpeg4"), OutputPath("long-out.mp4"), slow));
    Add(9002, MakeConversion(Fixture("short.mp4", 2.0), OutputPath("short-out.mp4")));
    StartService(2);
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_RUNNING; }));
    ASSERT_TRUE(Eventually([&] { return fs::exists(OutputPath("long-out.mp4")); }));
    // Something that DeleteFileW cannot remove now stands at the output path.
    fs::rename(OutputPath("long-out.mp4"), OutputPath("moved.mp4"));
    fs::create_directory(OutputPath("long-out.mp4"));
    // A file inside makes the directory non-empty, so a plain directory removal would fail as
    // well. The last check looks for this file, to show that the contents were not deleted.
    std::ofstream(OutputPath("long-out.mp4") + "/keep").put('x');

    Request({9001}, REQ_STOP);
    // Queued right behind the stop, so its completion shows that the output which cannot be
    // deleted did not block the requests after it.
    Request({9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_STOPPED; }));
    ASSERT_TRUE(Eventually([&] { return Finished(9002); }));
    EXPECT_EQ(View(9002).state, TS_COMPLETED);
    ExpectPlayable(OutputPath("short-out.mp4"));
    EXPECT_TRUE(fs::exists(OutputPath("long-out.mp4") + "/keep"));
}

TEST_F(ConvertServiceFaults, TwoTasksOfOneSourceKeepTheirOwnLogs)
{
    const std::string source = Fixture("same.mp4", 2.0);
    Add(9001, MakeConversion(source, OutputPath("first.mp4")));
    Add(9002, MakeConversion(source, OutputPath("second.mp4")));
    StartService(2);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return Finished(9001) && Finished(9002); }));
    ListFile_Process first, second;
    ASSERT_TRUE(m_tasks.CopyTask(9001, first));
    ASSERT_TRUE(m_tasks.CopyTask(9002, second));
    // The input is the same for both, so only the output can make the two log names differ.
    EXPECT_NE(ConversionLogFileName(first.input, first.output), ConversionLogFileName(second.input, second.output));
    for (uint32_t id : {9001u, 9002u}) {
        EXPECT_EQ(View(id).state, TS_COMPLETED);
        const std::string log = LogOf(id);
        // A reverse search from position 0 can match only at position 0, which makes this a test
        // that the log begins with the text. Lines of another run ahead of it would give npos.
        EXPECT_EQ(log.rfind("==================Converting Start", 0), 0u) << id;
        EXPECT_NE(log.find("==================Converting Finished! "), std::string::npos) << id;
    }
}

TEST_F(ConvertServiceFaults, OutsideLibraryPathConvertsWithoutTheEngine)
{
    ListFile_Process task = MakeConversion(Fixture("mft.mp4", 3.0), OutputPath("mft-out.mp4"));
    task.mftPath = 1;
    // The clip end and the duration both match the 3.0 seconds of the fixture.
    task.clipEnd = 3;
    task.duration = 3;
    Add(9001, task);
    StartService(2);
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return Finished(9001); }));
    EXPECT_EQ(View(9001).state, TS_COMPLETED);
    ExpectPlayable(OutputPath("mft-out.mp4"));
    // Only the engine's path writes a conversion log.
    const CString log = ServiceLogFolder() + L"/" + ConversionLogFileName(task.input, task.output);
    EXPECT_FALSE(fs::exists(win::ToUtf8(log.View())));
}

TEST_F(ConvertServiceFaults, HungWorkerIsForgottenAndItsStopDoesNotHoldTheService)
{
    const fs::path helper = testing_process::FindTestProgram("service_silent_worker");
    ASSERT_FALSE(helper.empty());
    const fs::path folder = UseProgramFolder();
    // The link gives the helper the name kv in the test's folder without copying the binary.
    fs::create_symlink(helper, folder / "kv");
    Add(9001, MakeConversion(OutputPath("a.mp4"), OutputPath("a-out.mp4")));
    ConvertServiceTimeouts timeouts;
    timeouts.inFlightMs = 2000;
    // Longer than the 2 seconds of inFlightMs, so the stop is still waiting for its answer while
    // the test watches the ticks below.
    timeouts.stopAckMs = 6000;
    StartService(2, timeouts);
    Request({9001}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return View(9001).workerPid != -1; }));
    const int32_t pid = View(9001).workerPid;

    // It took the start but never reports: the request thread forgets it and goes on.
    Request({9001}, REQ_STOP);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_STOPPING; }));
    // While the stop waits for an answer that never comes, the scheduler (which takes the
    // service lock on every pass) keeps ticking.
    const int ticks = m_sink.Count(WM_QUEUE_TICK);
    // Ends on three more ticks or on the stop's completion, whichever comes first. The check after
    // it tells them apart: with 5 ticks before, reaching 8 while the state is still TS_STOPPING
    // shows that the scheduler ran during the wait.
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_QUEUE_TICK) >= ticks + 3 || View(9001).state == TS_STOPPED; }));
    EXPECT_EQ(View(9001).state, TS_STOPPING);
    ASSERT_TRUE(Eventually([&] { return View(9001).state == TS_STOPPED; }));
    EXPECT_EQ(View(9001).code, TC_STOPPED);
    EXPECT_TRUE(ProcessGone(pid));
    ASSERT_TRUE(Eventually([&] { return m_sink.Count(WM_WORKER_ENDED, 0, 4) == 1; }));
}

TEST_F(ConvertServiceFaults, TaskWithAnOverlongTextFailsWithALogLine)
{
    const std::string source = Fixture("short.mp4", 1.0);
    // The file name alone has 304 characters: 300 letters and the extension.
    ListFile_Process longPath = MakeConversion(source, OutputPath(std::string(300, 'p') + ".mp4"));
    ListFile_Process longFormat = MakeConversion(source, OutputPath("format-out.mp4"));
    longFormat.format = CString(std::wstring(80, L'f').c_str());
    Add(9001, longPath);
    Add(9002, longFormat);
    StartService(3);
    Request({9001, 9002}, REQ_START);
    ASSERT_TRUE(Eventually([&] { return Finished(9001) && Finished(9002); }));
    const char* fields[] = {"output path", "format"};
    for (uint32_t id : {9001u, 9002u}) {
        EXPECT_EQ(View(id).state, TS_FAILED) << id;
        EXPECT_EQ(View(id).code, TC_FAILED) << id;
        const std::string log = LogOf(id);
        EXPECT_NE(log.find("cannot be handed to the converter"), std::string::npos) << id << ": " << log;
        // The id picks the expected field: 9001 - 9001 = 0 is the output path and 9002 - 9001 = 1
        // the format. New rows must keep ids and array in step.
        EXPECT_NE(log.find(fields[id - 9001]), std::string::npos) << log;
    }
    EXPECT_EQ(m_service->ChannelCount(), 0);
}

} // namespace
} // namespace service_test
