/*
 * Drives ThreadLib from outside: routines run on library threads and report through a shared
 * Counter, while the test thread creates, resumes, pauses and kills them by id. A thread is
 * created suspended, starts on ResumeThread, and is taken to have ended once FindThread no longer
 * returns its record. The fixture opens and closes the library around the thread tests; the
 * ThreadLibLife tests that need an open library do this themselves, because opening and closing is
 * what they check.
 */
#include "engine/thread_lib.h"

#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// TearDown also runs when a test body stops at a failed ASSERT, so the next test does not find the
// library still open.
class ThreadLibTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ThreadLib::Startup(ThreadLib::kDefaultTableSize), 0); }
    void TearDown() override { ThreadLib::Cleanup(); }
};

// Waits (generously) until `done` holds.
template <class Condition>
bool Eventually(Condition done, std::chrono::milliseconds limit = 30s)
{
    // The end is fixed once, on a clock that does not follow changes of the system time. The
    // condition is tried before the limit, so it gets at least one try even with a limit of zero.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Shared between the test thread and one routine, hence the atomics. The routine holds a plain
// pointer to it, so it has to outlive the routine's last access.
struct Counter {
    std::atomic<int> steps{0};
    std::atomic<bool> finish{false};
    std::atomic<bool> returned{false};
};

// A looping routine with a safe point per step, as the conversion and service loops have.
uint32_t CountingLoop(void* argument)
{
    auto* counter = static_cast<Counter*>(argument);
    while (!counter->finish) {
        // A true result asks the routine to leave. A pause is expected to hold the thread inside
        // this call, so steps stands still meanwhile.
        if (ThreadLib::SafePoint())
            break;
        ++counter->steps;
        std::this_thread::sleep_for(1ms);
    }
    // Reached by both ways out of the loop, finish and a stop request, but not when the thread is
    // terminated. Tests read it as proof that the routine ended by itself.
    counter->returned = true;
    return 7;
}

// A loop that sleeps between passes, as the service's threads do.
uint32_t SleepingLoop(void* argument)
{
    auto* counter = static_cast<Counter*>(argument);
    // False means the 500 ms passed and another step is due; true means stop, and the loop ends
    // without counting.
    while (!ThreadLib::SleepOrStop(500))
        ++counter->steps;
    counter->returned = true;
    return 0;
}

// Never reaches a safe point: only the hard kill can end it.
uint32_t Stubborn(void* argument)
{
    auto* counter = static_cast<Counter*>(argument);
    // The kill test leaves finish false, so this loop has no end of its own there.
    while (!counter->finish) {
        ++counter->steps;
        std::this_thread::sleep_for(1ms);
    }
    return 0;
}

uint32_t Quick(void*) { return 5; }

} // namespace

TEST(ThreadLibTime, FormatsAndParsesHms)
{
    // 3725 is 1 × 3600 + 2 × 60 + 5. Hours are not wrapped into days or held to two digits: 360000
    // / 3600 gives 100.
    struct Case { uint32_t seconds; const wchar_t* text; } formats[] = {
        {3725, L"01:02:05"}, {360000, L"100:00:00"}, {0, L"00:00:00"}, {59, L"00:00:59"},
    };
    for (const auto& c : formats)
        EXPECT_EQ(FormatSecondsHms(c.seconds), CString(c.text)) << c.seconds;

    // Fields are not held to 59, so a seconds field of 75 counts as 75. Text without numbers gives
    // 0, and in "1x" the leading digit still counts: 3600 + 120 + 3 = 3723.
    struct Parse { const wchar_t* text; int seconds; } parses[] = {
        {L"01:02:03", 3723}, {L"00:00:75", 75}, {L"N/A", 0}, {L"", 0}, {L"10:30:00", 37800},
        {L"1x:02:03", 3723},
    };
    for (const auto& c : parses)
        EXPECT_EQ(ParseHmsToSeconds(c.text), c.seconds) << CStringA(c.text).GetString();
}

TEST(ThreadLibSemaphore, IsATwoStateSignal)
{
    // The signal starts unset, so the first WaitFor(0) fails. One Release sets it, a second has no
    // room, and the successful Wait uses it up again, which is why WaitFor(10) then times out.
    ThreadLib::Semaphore signal;
    ASSERT_TRUE(signal.IsValid());
    EXPECT_EQ(signal.WaitFor(0), 0);
    EXPECT_EQ(signal.Release(), 1);
    EXPECT_EQ(signal.Release(), 0) << "already at its maximum";
    EXPECT_EQ(signal.Wait(), 1);
    EXPECT_EQ(signal.WaitFor(10), 0);
    signal.Close();
    EXPECT_EQ(signal.Release(), 0);
}

TEST_F(ThreadLibTest, CreatedThreadWaitsUntilResumedAndIsFreedWhenItEnds)
{
    Counter counter;
    uint32_t id = ThreadLib::CreateThread(CountingLoop, &counter);
    ASSERT_NE(id, 0u);
    auto info = ThreadLib::FindThread(id);
    ASSERT_TRUE(info);
    // State 1 is created but not started; ResumeThread moves it to 2.
    EXPECT_EQ(info->state, 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counter.steps, 0) << "created suspended";
    EXPECT_EQ(ThreadLib::SetThreadName(id, L"Worker"), 1);
    EXPECT_EQ(ThreadLib::FindThread(id)->name, CString(L"Worker"));
    EXPECT_EQ(ThreadLib::ResumeThread(id), 1);
    EXPECT_EQ(ThreadLib::FindThread(id)->state, 2);
    EXPECT_TRUE(Eventually([&] { return counter.steps > 0; }));
    // ResumeThread is only for the first start. A pause made by SuspendThread is ended with
    // ResumeSuspended.
    EXPECT_EQ(ThreadLib::ResumeThread(id), 0) << "already started";
    EXPECT_TRUE(Eventually([&] { return counter.steps > 5; })) << "still running";
    counter.finish = true;
    EXPECT_TRUE(Eventually([&] { return !ThreadLib::FindThread(id); })) << "record freed at the end";
    EXPECT_EQ(ThreadLib::KillThread(id), 0) << "an ended thread cannot be killed";
}

TEST_F(ThreadLibTest, UnknownIdsFail)
{
    const uint32_t unknown = 0x7FFFFFF0u;
    EXPECT_EQ(ThreadLib::KillThread(unknown), 0);
    EXPECT_EQ(ThreadLib::ResumeThread(unknown), 0);
    EXPECT_EQ(ThreadLib::SuspendThread(unknown), 0);
    EXPECT_EQ(ThreadLib::ResumeSuspended(unknown), 0);
    EXPECT_EQ(ThreadLib::SetThreadName(unknown, L"x"), 0);
    EXPECT_EQ(ThreadLib::SetThreadPriority(unknown, 2), 0);
    EXPECT_FALSE(ThreadLib::FindThread(unknown));
    // Zero is what CreateThread returns on failure, so it must not pass for a thread either.
    EXPECT_EQ(ThreadLib::KillThread(0), 0);
}

TEST_F(ThreadLibTest, PriorityLevelsOutsideZeroToFourAreRefused)
{
    Counter counter;
    uint32_t id = ThreadLib::CreateThread(CountingLoop, &counter);
    ASSERT_NE(id, 0u);
    // -1 and 5 lie just outside the accepted range 0 to 4.
    for (int level : {-1, 5, 100})
        EXPECT_EQ(ThreadLib::SetThreadPriority(id, level), 0) << level;
    EXPECT_NE(ThreadLib::SetThreadPriority(id, 0), 0);
    EXPECT_NE(ThreadLib::SetThreadPriority(id, 2), 0);
    ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    counter.finish = true;
    EXPECT_TRUE(Eventually([&] { return !ThreadLib::FindThread(id); }));
}

TEST_F(ThreadLibTest, SuspendPausesAtTheNextSafePointAndResumeGoesOn)
{
    Counter counter;
    uint32_t id = ThreadLib::CreateThread(CountingLoop, &counter);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    ASSERT_TRUE(Eventually([&] { return counter.steps > 3; }));
    ASSERT_EQ(ThreadLib::SuspendThread(id), 1);
    // Paused: the count stops moving.
    int last = -1;
    // The pause takes hold at a safe point, so a step may still be counted after SuspendThread
    // returns. The loop samples 100 ms apart until two readings agree, then keeps that count as
    // the reference.
    ASSERT_TRUE(Eventually([&] {
        int now = counter.steps;
        std::this_thread::sleep_for(100ms);
        bool still = now == counter.steps;
        last = counter.steps;
        return still;
    }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(counter.steps, last);
    EXPECT_TRUE(ThreadLib::FindThread(id)->pauseRequested);
    EXPECT_EQ(ThreadLib::FindThread(id)->state, 2) << "the state field is not changed";
    ASSERT_EQ(ThreadLib::ResumeSuspended(id), 1);
    // Going past last + 3 shows that the loop is running again, not just finishing the step it was
    // paused in.
    EXPECT_TRUE(Eventually([&] { return counter.steps > last + 3; }));
    counter.finish = true;
    EXPECT_TRUE(Eventually([&] { return !ThreadLib::FindThread(id); }));
}

TEST_F(ThreadLibTest, KillStopsAPausedThreadCooperatively)
{
    Counter counter;
    uint32_t id = ThreadLib::CreateThread(CountingLoop, &counter);
    ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    ASSERT_TRUE(Eventually([&] { return counter.steps > 0; }));
    ASSERT_EQ(ThreadLib::SuspendThread(id), 1);
    // The kill has to end the pause as well, otherwise the routine would stay held in its safe
    // point. Since returned is read right after, the call must also wait for the routine to
    // finish.
    EXPECT_EQ(ThreadLib::KillThread(id), 1);
    EXPECT_TRUE(counter.returned) << "the routine returned by itself";
    EXPECT_FALSE(ThreadLib::FindThread(id));
    EXPECT_EQ(ThreadLib::KillThread(id), 0);
}

TEST_F(ThreadLibTest, KillWakesASleepingLoop)
{
    Counter counter;
    uint32_t id = ThreadLib::CreateThread(SleepingLoop, &counter);
    ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    // Gives the thread time to enter its first 500 ms sleep, so that the kill most likely meets it
    // there.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ThreadLib::KillThread(id), 1);
    EXPECT_TRUE(counter.returned);
}

TEST_F(ThreadLibTest, KillOfANeverStartedThreadEndsItWithoutRunningTheRoutine)
{
    Counter counter;
    uint32_t id = ThreadLib::CreateThread(CountingLoop, &counter);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ThreadLib::KillThread(id), 1);
    EXPECT_EQ(counter.steps, 0);
    // CountingLoop sets this on each normal way out, so false, together with zero steps, shows
    // that the routine was not entered.
    EXPECT_FALSE(counter.returned);
    EXPECT_FALSE(ThreadLib::FindThread(id));
}

TEST_F(ThreadLibTest, ThreadWithoutSafePointsIsTerminatedAsALastResort)
{
    static Counter counter; // outlives the terminated thread, which never returns
    counter.finish = false;
    counter.steps = 0;
    uint32_t id;
    {
#if defined(__SANITIZE_ADDRESS__)
        // Covers only the creation: what this thread allocates inside the block is left out of the
        // leak report, and later allocations are checked as usual.
        __lsan::ScopedDisabler terminatedThreadsLeakTheirState; // as on Windows
#endif
        id = ThreadLib::CreateThread(Stubborn, &counter);
    }
    ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    ASSERT_TRUE(Eventually([&] { return counter.steps > 0; }));
    EXPECT_EQ(ThreadLib::KillThread(id), 1);
    EXPECT_FALSE(ThreadLib::FindThread(id));
    // A loop still alive would add dozens of steps in 100 ms, at about one per millisecond; at
    // most one is accepted.
    int after = counter.steps;
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(counter.steps - after, 1) << "the thread no longer runs";
    // The library lock was not left held: the library still works.
    uint32_t next = ThreadLib::CreateThread(Quick, nullptr);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(ThreadLib::ResumeThread(next), 1);
    EXPECT_TRUE(Eventually([&] { return !ThreadLib::FindThread(next); }));
}

TEST_F(ThreadLibTest, ManyThreadsShareTheTable)
{
    // Sized once and not grown afterwards, because each thread keeps a pointer to its element.
    std::vector<Counter> counters(40);
    std::vector<uint32_t> ids;
    for (auto& counter : counters) {
        uint32_t id = ThreadLib::CreateThread(CountingLoop, &counter);
        ASSERT_NE(id, 0u);
        ids.push_back(id);
        ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    }
    for (uint32_t id : ids)
        EXPECT_TRUE(ThreadLib::FindThread(id)) << id;
    // The 20 even entries are killed while the 20 odd ones still run; those then end through
    // finish. Both ways must free the record.
    for (size_t i = 0; i < ids.size(); i += 2)
        EXPECT_EQ(ThreadLib::KillThread(ids[i]), 1);
    for (size_t i = 1; i < ids.size(); i += 2)
        counters[i].finish = true;
    for (uint32_t id : ids)
        EXPECT_TRUE(Eventually([&] { return !ThreadLib::FindThread(id); })) << id;
}

TEST(ThreadLibLife, ThreadEndingAfterShutdownEndsNormallyAndFreesItsRecord)
{
    ASSERT_NE(ThreadLib::Startup(ThreadLib::kDefaultTableSize), 0);
    // Static because the thread outlives Shutdown, and from then on no record is left to tell when
    // it has ended.
    static Counter counter;
    counter.finish = false;
    counter.returned = false;
    uint32_t id = ThreadLib::CreateThread(CountingLoop, &counter);
    ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    EXPECT_EQ(ThreadLib::Shutdown(), 1);
    EXPECT_FALSE(ThreadLib::FindThread(id)) << "no table after shutdown";
    EXPECT_EQ(ThreadLib::CreateThread(Quick, nullptr), 0u);
    counter.finish = true;
    // FindThread finds nothing once the table is closed, so the routine's own flag is the sign of
    // its end.
    EXPECT_TRUE(Eventually([&] { return counter.returned.load(); }));
    // A new start after a shutdown works, and the late thread kept away from it.
    ASSERT_NE(ThreadLib::Startup(ThreadLib::kDefaultTableSize), 0);
    uint32_t next = ThreadLib::CreateThread(Quick, nullptr);
    EXPECT_NE(next, 0u);
    EXPECT_EQ(ThreadLib::ResumeThread(next), 1);
    EXPECT_TRUE(Eventually([&] { return !ThreadLib::FindThread(next); }));
    ThreadLib::Cleanup();
}

TEST(ThreadLibLife, OperationsBeforeStartupFail)
{
    EXPECT_EQ(ThreadLib::CreateThread(Quick, nullptr), 0u);
    EXPECT_EQ(ThreadLib::Startup(0), 0);
    // Init returns the id of the calling thread, which gets a record too; Startup only reports
    // success or failure.
    uint32_t starter = ThreadLib::Init(ThreadLib::kDefaultTableSize);
    EXPECT_EQ(starter, GetCurrentThreadId());
    EXPECT_TRUE(ThreadLib::FindThread(starter));
    EXPECT_EQ(ThreadLib::Init(ThreadLib::kDefaultTableSize), 0u) << "already open";
    EXPECT_EQ(ThreadLib::Cleanup(), 1);
}

TEST(ThreadLibLife, ExceptionReportTextNamesTheThread)
{
    EXPECT_EQ(ThreadLib::ExceptionReportText(L"ISOThread"), CString(L"ThreadLib::Thread Exception::ISOThread"));
    EXPECT_EQ(ThreadLib::ExceptionReportText(nullptr), CString(L"ThreadLib::Thread Exception::"));
    std::wstring longName(2000, L'n');
    // The prefix has 29 characters, so the full text would be 2029 long; it is cut to 1023.
    EXPECT_EQ(ThreadLib::ExceptionReportText(longName.c_str()).GetLength(), 1023);
}

namespace {

uint32_t Thrower(void* argument)
{
    auto* reached = static_cast<std::atomic<bool>*>(argument);
    *reached = true;
    // An exception that left the thread's entry function would end the whole process, so the
    // library has to catch it. Its message does not appear in the expected log line.
    throw std::runtime_error("conversion failed");
}

} // namespace

TEST_F(ThreadLibTest, RoutineThatThrowsIsReportedOnceAndItsRecordFreed)
{
    testing_env::TempFolder folder;
    std::string logPath = (folder.Path() / "events.log").string();
    setenv("ORV_EVENT_LOG_FILE", logPath.c_str(), 1);
    std::atomic<bool> reached{false};
    uint32_t id = ThreadLib::CreateThread(Thrower, &reached);
    ASSERT_NE(id, 0u);
    // Named before it starts, so the name is in place when the routine throws.
    ASSERT_EQ(ThreadLib::SetThreadName(id, L"ISOThread"), 1);
    ASSERT_EQ(ThreadLib::ResumeThread(id), 1);
    EXPECT_TRUE(Eventually([&] { return !ThreadLib::FindThread(id); }));
    EXPECT_TRUE(reached);
    unsetenv("ORV_EVENT_LOG_FILE");

    std::ifstream log(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    // The log is read as soon as the record is gone, so the report must be written before the
    // record is freed. A second report would make this 2.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ThreadLib ERROR 0: ThreadLib::Thread Exception::ISOThread");
}
