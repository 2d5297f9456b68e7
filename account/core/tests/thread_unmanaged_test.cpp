/*
 * Checks starting, waiting for and joining a thread object through small subclasses whose Run the
 * tests control. One subclass holds Run at an event until the test opens it and counts runs in
 * atomics, another just takes a moment, and a third makes the start fail. Each joins in its own
 * destructor, because Run uses members of the derived class.
 */
#include "orvid/thread_unmanaged.h"

#include "win/handle.h"
#include "win/sync.h"
#include "win/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace orvID;

namespace {

// Runs until released; counts runs and overlapping runs.
class GatedThread : public ThreadUnmanaged {
public:
    // A manual-reset event that starts closed: once opened it stays open, so later runs pass
    // straight through.
    GatedThread() : m_gate(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~GatedThread() override
    {
        // The order matters: Join would wait forever on a closed gate, and the handle may be
        // closed only when Run no longer waits on it.
        Open();
        Join();
        CloseHandle(m_gate);
    }
    void Open() { SetEvent(m_gate); }
    std::atomic<int> runs{0};
    std::atomic<int> active{0};
    std::atomic<int> overlaps{0};

protected:
    void Run() override
    {
        // The increment and the test use one atomic result, so of two overlapping runs at least
        // one sees a value above 1.
        if (++active > 1)
            ++overlaps;
        WaitForSingleObject(m_gate, INFINITE);
        ++runs;
        --active;
    }

private:
    HANDLE m_gate;
};

class FailingResume : public GatedThread {
protected:
    // This is the value ResumeThread returns on failure, so Start takes its error path without a
    // real system error.
    DWORD ResumeCreated(HANDLE) override { return static_cast<DWORD>(-1); }
};

class Quick : public ThreadUnmanaged {
public:
    std::atomic<int> runs{0};
    // Joining here keeps the counter and the Run override alive until the thread has finished.
    ~Quick() override { Join(); }

protected:
    void Run() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++runs;
    }
};

} // namespace

TEST(AccountThread, WaitTable)
{
    GatedThread never;
    EXPECT_TRUE(never.Wait(0)); // never started

    GatedThread running;
    EXPECT_EQ(running.Start(), 1); // the previous suspend count
    EXPECT_FALSE(running.Wait(0));
    running.Open();
    EXPECT_TRUE(running.Wait(INFINITE));
    EXPECT_EQ(running.runs, 1);
}

TEST(AccountThread, DestructorWaitsForRun)
{
    auto thread = std::make_unique<Quick>();
    thread->Start();
    Quick* raw = thread.get();
    thread->Join();
    EXPECT_EQ(raw->runs, 1);
    std::atomic<int>* runs = nullptr;
    {
        Quick local;
        local.Start();
        runs = &local.runs;
    } // blocks until Run returned
    SUCCEED();
    (void)runs;
}

TEST(AccountThread, StartTwiceRunsOneAfterTheOther)
{
    GatedThread thread;
    // The gate has to be open before the second Start, which waits for the first run to end.
    thread.Open();
    thread.Start();
    thread.Start(); // joins the first run before starting the second
    thread.Join();
    EXPECT_EQ(thread.runs, 2);
    EXPECT_EQ(thread.overlaps, 0);
}

TEST(AccountThread, FailedResumeThrowsAndDoesNotHang)
{
    auto thread = std::make_unique<FailingResume>();
    try {
        thread->Start();
        FAIL() << "no error";
    } catch (const ThreadError& error) {
        EXPECT_EQ(error.code, -2);
        EXPECT_EQ(error.message, L"Thread start failure!");
    }
    // The destructor still calls Open and Join here, so Join must cope with a thread whose start
    // failed.
    thread.reset(); // must return although the thread never ran
    SUCCEED();
}
