// Threads: suspended start, suspension of a running thread, exit codes, priorities.
#include "kernel_test_support.h"

#include <atomic>
#include <thread>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>

using kernel_test::Handle;

namespace {

// Shared by a test and its worker, both at the same time, hence the atomics. It lives on the
// test's stack, so the worker must have ended before the test returns.
struct Counter {
    std::atomic<uint64_t> count{0};
    std::atomic<bool> stop{false};
};

// Spins without blocking until stop is set; the 17 becomes the exit code that a test reads back.
DWORD Count(LPVOID parameter)
{
    auto* counter = static_cast<Counter*>(parameter);
    while (!counter->stop.load())
        counter->count.fetch_add(1);
    return 17;
}

// Waits (generously) until the counter moves past `value`.
bool MovesPast(const Counter& counter, uint64_t value)
{
    // Gives up after 60000 sleeps, a minute or more. The final load decides, so progress during
    // the last sleep still counts.
    for (int i = 0; i < 60000 && counter.count.load() <= value; ++i)
        Sleep(1);
    return counter.count.load() > value;
}

} // namespace

TEST(Thread, CreateSuspendedRunsOnlyAfterResume)
{
    Counter counter;
    DWORD id = 0;
    Handle thread(CreateThread(nullptr, 0, Count, &counter, CREATE_SUSPENDED, &id));
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    // Leaves time for a wrongly started thread to show itself in the count.
    Sleep(30);
    EXPECT_EQ(counter.count.load(), 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // ResumeThread returns the count before the call: 1 drops to 0 and the thread starts.
    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    EXPECT_TRUE(MovesPast(counter, 0));
    counter.stop = true;
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 17u);
}

TEST(Thread, SuspendReallyStopsACountingThreadAndResumeLetsItGoOn)
{
    Counter counter;
    Handle thread(CreateThread(nullptr, 0, Count, &counter, 0, nullptr));
    ASSERT_TRUE(thread);
    ASSERT_TRUE(MovesPast(counter, 1000));
    EXPECT_EQ(SuspendThread(thread.get()), 0u);
    // The count is sampled straight after SuspendThread, so the thread must have stopped by the
    // time that call returns.
    uint64_t stopped = counter.count.load();
    Sleep(50);
    EXPECT_EQ(counter.count.load(), stopped);
    // Each call returns the suspend count from before its change. From here the count goes 1 to 2,
    // back to 1, then to 0, so the returns are 1, 2 and 1.
    EXPECT_EQ(SuspendThread(thread.get()), 1u); // counts nest
    EXPECT_EQ(ResumeThread(thread.get()), 2u);
    Sleep(20);
    EXPECT_EQ(counter.count.load(), stopped); // still suspended once
    EXPECT_EQ(ResumeThread(thread.get()), 1u);
    EXPECT_TRUE(MovesPast(counter, stopped));
    EXPECT_EQ(ResumeThread(thread.get()), 0u); // not suspended: nothing changes
    counter.stop = true;
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
}

TEST(Thread, ASuspendedThreadInABlockingWaitStaysSuspendedWhenWoken)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // A lambda that converts to a plain function pointer cannot capture, so the handle travels
    // through a static set before the thread is created.
    static HANDLE s_event;
    s_event = event.get();
    Handle thread(CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return WaitForSingleObject(s_event, INFINITE) == WAIT_OBJECT_0 ? 3 : 4; },
        nullptr, 0, nullptr));
    // Lets the thread reach its wait. If it is late, the checks still hold, as it cannot finish
    // while suspended.
    Sleep(20);
    EXPECT_EQ(SuspendThread(thread.get()), 0u);
    // The manual-reset event stays set, so the wait can succeed after the resume and give 3; until
    // then the thread cannot return and its handle stays unsignalled.
    SetEvent(event.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 50), WAIT_TIMEOUT);
    ResumeThread(thread.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, 3u);
}

TEST(Thread, ExitThreadAndEndthreadexSetTheExitCode)
{
    Handle exiting(CreateThread(nullptr, 0, [](LPVOID) -> DWORD { ExitThread(44); }, nullptr, 0, nullptr));
    unsigned id = 0;
    Handle crt(reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0, [](void*) -> unsigned { _endthreadex(55); }, nullptr, 0, &id)));
    ASSERT_TRUE(exiting && crt);
    EXPECT_NE(id, 0u);
    HANDLE both[] = {exiting.get(), crt.get()};
    // Waiting for both comes first, since a thread still running would report STILL_ACTIVE.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(exiting.get(), &code);
    EXPECT_EQ(code, 44u);
    GetExitCodeThread(crt.get(), &code);
    EXPECT_EQ(code, 55u);
}

TEST(Thread, TerminateThreadEndsARunningThreadWithTheCode)
{
    Counter counter;
    Handle thread(CreateThread(nullptr, 0, Count, &counter, 0, nullptr));
    ASSERT_TRUE(MovesPast(counter, 0));
    EXPECT_TRUE(TerminateThread(thread.get(), 9));
    // The code and the counter are read after this wait, once the thread has surely ended.
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, 9u);
    uint64_t after = counter.count.load();
    Sleep(20);
    EXPECT_EQ(counter.count.load(), after);
    // The handle outlives the thread, but an ended thread cannot be suspended: -1 signals failure.
    EXPECT_EQ(SuspendThread(thread.get()), static_cast<DWORD>(-1)); // it has ended
}

TEST(Thread, TerminateThreadAlsoEndsASuspendedThread)
{
    Counter counter;
    Handle thread(CreateThread(nullptr, 0, Count, &counter, CREATE_SUSPENDED, nullptr));
    EXPECT_TRUE(TerminateThread(thread.get(), 12));
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(code, 12u);
    // Zero shows that the thread was ended without first being let run.
    EXPECT_EQ(counter.count.load(), 0u);
}

TEST(Thread, PriorityIsRememberedForEveryLevel)
{
    Handle thread(CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr));
    const int levels[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                          THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                          THREAD_PRIORITY_TIME_CRITICAL};
    EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_NORMAL);
    for (int level : levels) {
        EXPECT_TRUE(SetThreadPriority(thread.get(), level)) << level;
        EXPECT_EQ(GetThreadPriority(thread.get()), level);
    }
    // These lie outside the defined levels, which are -15, -2 to 2, and 15.
    for (int bad : {5, -1000, 3}) {
        EXPECT_FALSE(SetThreadPriority(thread.get(), bad)) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The last level set above survives the refused calls.
    EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_TIME_CRITICAL);
    ResumeThread(thread.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60000), WAIT_OBJECT_0);
}

TEST(Thread, LoweredPriorityReachesTheKernelThread)
{
    Handle thread(CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr));
    DWORD id = GetThreadId(thread.get());
    ASSERT_TRUE(SetThreadPriority(thread.get(), THREAD_PRIORITY_IDLE));
    errno = 0;
    // On Linux PRIO_PROCESS with a thread id reads that thread's own nice value; 19 is the lowest
    // priority. It has to apply before the thread first runs.
    EXPECT_EQ(getpriority(PRIO_PROCESS, id), 19);
    ResumeThread(thread.get());
    WaitForSingleObject(thread.get(), 60000);
}

TEST(Thread, CurrentThreadIdIsTheKernelThreadId)
{
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(syscall(SYS_gettid)));
    DWORD seen = 0;
    static DWORD* s_seen;
    s_seen = &seen;
    DWORD id = 0;
    Handle thread(CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { *s_seen = GetCurrentThreadId(); return 0; }, nullptr, 0, &id));
    WaitForSingleObject(thread.get(), 60000);
    EXPECT_EQ(seen, id);
    EXPECT_EQ(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL), TRUE);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

TEST(Thread, SuspendingAThreadBusyWithHandlesNeverLeavesTheHandleTableLocked)
{
    // The worker spends nearly all its time inside handle look-ups; if it were parked
    // holding the table's lock, the SetEvent below would never return.
    Handle busyEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    Handle mine(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    static HANDLE s_busy;
    static std::atomic<bool> s_stop;
    static std::atomic<uint64_t> s_rounds;
    s_busy = busyEvent.get();
    // The statics outlive a run, so a repeated run in the same process must reset them before the
    // worker starts.
    s_stop = false;
    s_rounds = 0;
    Handle worker(CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            while (!s_stop.load()) {
                WaitForSingleObject(s_busy, 0); // signalled: no system call, mostly the table
                s_rounds.fetch_add(1);
            }
            return 0;
        },
        nullptr, 0, nullptr));
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(SuspendThread(worker.get()), 0u);
        EXPECT_TRUE(SetEvent(mine.get()));
        EXPECT_TRUE(ResetEvent(mine.get()));
        // Read while the worker is suspended, so the value cannot move. With 500 here, the loop
        // below goes on at 510, which proves the worker runs between two suspensions.
        uint64_t before = s_rounds.load();
        ASSERT_EQ(ResumeThread(worker.get()), 1u);
        while (s_rounds.load() < before + 10) // let it get back into its loop
            std::this_thread::yield();
    }
    s_stop = true;
    EXPECT_EQ(WaitForSingleObject(worker.get(), 60000), WAIT_OBJECT_0);
}

TEST(Thread, OpenThreadGivesAWaitableHandleOfALiveThreadOnly)
{
    Counter counter;
    DWORD id = 0;
    Handle thread(CreateThread(nullptr, 0, Count, &counter, 0, &id));
    ASSERT_TRUE(thread);
    Handle opened(OpenThread(SYNCHRONIZE, FALSE, id));
    ASSERT_TRUE(opened);
    EXPECT_EQ(WaitForSingleObject(opened.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    counter.stop = true;
    EXPECT_EQ(WaitForSingleObject(opened.get(), 60000), WAIT_OBJECT_0);
    // Two handles are still open, yet the id can no longer be opened once the thread has ended.
    EXPECT_EQ(OpenThread(SYNCHRONIZE, FALSE, id), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The id may also be that of the calling thread, which this test did not create.
    Handle self(OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()));
    EXPECT_TRUE(self);
}
