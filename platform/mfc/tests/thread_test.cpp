// CWinThread and AfxBeginThread: start, suspended start, priority, exit codes, auto-delete.
#include "mfc/afx.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr DWORD kLongWait = 30000;

// Results passed from the worker to the test thread. The fields are atomic because both threads
// use them, and done is manual-reset, so it stays set after a wait.
struct Shared {
    std::atomic<int> runs{0};
    std::atomic<DWORD> threadId{0};
    std::atomic<CWinThread*> current{nullptr};
    CEvent done{FALSE, TRUE};
};

UINT Worker(LPVOID param)
{
    auto* shared = static_cast<Shared*>(param);
    shared->threadId = GetCurrentThreadId();
    shared->current = AfxGetThread();
    ++shared->runs;
    // Comes after the other fields are filled in, because a test may read them as soon as the
    // event is set.
    shared->done.SetEvent();
    return 17;
}

// Ends its thread from inside the procedure, so the exit code must come from AfxEndThread and not
// from the return value.
UINT EndsEarly(LPVOID param)
{
    auto* reached = static_cast<std::atomic<bool>*>(param);
    // FALSE keeps the thread object, which the test still needs for its handle and deletes itself.
    AfxEndThread(5, FALSE);
    *reached = true; // never runs
    return 0;
}

} // namespace

TEST(MfcThread, BeginThreadRunsTheProcedure)
{
    Shared shared;
    CWinThread* thread = AfxBeginThread(Worker, &shared);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(shared.done.Lock(kLongWait));
    EXPECT_EQ(shared.runs, 1);
    EXPECT_NE(shared.threadId.load(), 0u);
    EXPECT_NE(shared.current.load(), nullptr);
    // The current thread object is kept per thread, so the worker sees one while the test thread
    // has none.
    EXPECT_EQ(AfxGetThread(), nullptr) << "this thread was not started by AfxBeginThread";
    // The object deletes itself when the procedure returns; do not touch it again.
}

TEST(MfcThread, SuspendedStartWaitsForResume)
{
    Shared shared;
    CWinThread* thread = AfxBeginThread(Worker, &shared, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    // Cleared while the thread is still suspended; once it runs, it could finish and delete the
    // object first. From here on the test must delete it.
    thread->m_bAutoDelete = FALSE;
    EXPECT_NE(thread->m_hThread, nullptr);
    EXPECT_NE(thread->m_nThreadID, 0u);
    // This wait is meant to time out, so it is short.
    EXPECT_FALSE(shared.done.Lock(200)) << "must not run before ResumeThread";
    EXPECT_EQ(shared.runs, 0);
    // The result is the suspend count before the call, 1 for a thread created suspended.
    EXPECT_EQ(thread->ResumeThread(), 1u);
    // Waits for the thread itself, not for done, which is set before the procedure returns and the
    // exit code exists.
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(shared.runs, 1);
    EXPECT_EQ(shared.threadId.load(), thread->m_nThreadID);
    EXPECT_EQ(shared.current.load(), thread);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 17u);
    delete thread;
}

TEST(MfcThread, PriorityIsSetBeforeTheThreadRuns)
{
    Shared shared;
    for (int priority : {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL}) {
        CWinThread* thread = AfxBeginThread(Worker, &shared, priority, 0, CREATE_SUSPENDED);
        ASSERT_NE(thread, nullptr);
        thread->m_bAutoDelete = FALSE;
        // Read while the thread is suspended, so the priority is known to be in place before the
        // worker starts.
        EXPECT_EQ(thread->GetThreadPriority(), priority);
        thread->ResumeThread();
        // The thread object converts to its handle.
        ASSERT_EQ(WaitForSingleObject(*thread, kLongWait), WAIT_OBJECT_0);
        delete thread;
    }
}

TEST(MfcThread, EndThreadSetsTheExitCode)
{
    std::atomic<bool> reached{false};
    CWinThread* thread = AfxBeginThread(EndsEarly, &reached, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, kLongWait), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread->m_hThread, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(reached);
    delete thread;
}

namespace {

// Makes the life of a thread object visible from outside: the counter and the event belong to the
// test and outlive the object.
class CountingThread : public CWinThread {
public:
    explicit CountingThread(std::atomic<int>* destroyed, CEvent* gone = nullptr)
        : m_destroyed(destroyed), m_gone(gone)
    {
    }
    ~CountingThread() override
    {
        // Counted before the event is set, because the waiting test reads the counter right after
        // it wakes.
        ++*m_destroyed;
        if (m_gone != nullptr)
            m_gone->SetEvent();
    }
    BOOL InitInstance() override
    {
        m_initialised = true;
        return TRUE;
    }
    // The exit code is 42 only if InitInstance ran before on the same object, so one number proves
    // both calls.
    int ExitInstance() override { return m_initialised ? 42 : 0; }

private:
    std::atomic<int>* m_destroyed;
    CEvent* m_gone;
    bool m_initialised = false;
};

} // namespace

TEST(MfcThread, DerivedThreadRunsInitAndExitInstance)
{
    std::atomic<int> destroyed{0};
    auto* thread = new CountingThread(&destroyed);
    thread->m_bAutoDelete = FALSE;
    ASSERT_TRUE(thread->CreateThread());
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, kLongWait), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 42u);
    // With auto-delete off, the end of the thread leaves the object alone; only the explicit
    // delete raises the count to 1.
    EXPECT_EQ(destroyed, 0);
    delete thread;
    EXPECT_EQ(destroyed, 1);
}

TEST(MfcThread, AutoDeleteFreesTheObjectWhenTheThreadEnds)
{
    std::atomic<int> destroyed{0};
    // The test waits on this separate event because it cannot use the thread's handle once the
    // object may have been deleted.
    CEvent gone(FALSE, TRUE);
    auto* thread = new CountingThread(&destroyed, &gone);
    ASSERT_TRUE(thread->CreateThread(CREATE_SUSPENDED));
    thread->ResumeThread(); // from here on the object may be gone
    ASSERT_TRUE(gone.Lock(kLongWait));
    EXPECT_EQ(destroyed, 1);
}

TEST(MfcThread, NullProcedureFails)
{
    // Without a procedure the result is null and there is no thread object to release.
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
}

TEST(MfcThread, ApplicationObjectCanBeTheCurrentThread)
{
    CWinThread app;
    mfc_detail::SetCurrentThreadObject(&app);
    EXPECT_EQ(AfxGetThread(), &app);
    // app lives on the stack, so the pointer must be cleared before it goes. Other tests on this
    // thread also expect no current object.
    mfc_detail::SetCurrentThreadObject(nullptr);
    EXPECT_EQ(AfxGetThread(), nullptr);
}
