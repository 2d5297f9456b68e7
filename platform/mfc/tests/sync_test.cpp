// CEvent, CMutex, CSemaphore, CCriticalSection and CSingleLock.
#include "mfc/afx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// Waits that should succeed get a generous limit: the CI machine may be loaded.
constexpr DWORD kLongWait = 30000;

// The process id keeps test runs apart and the suffix keeps tests apart, so that no named object
// is shared by accident. In this wide format %s takes wide text.
CString UniqueName(const wchar_t* what)
{
    CString name;
    name.Format(L"Local\\orv-mfc-test-%d-%s", int(getpid()), what);
    return name;
}

} // namespace

struct EventCase {
    BOOL initiallySet;
    BOOL manualReset;
    bool firstLock;
    bool secondLock;
};

// A wait of 0 only asks for the state and returns at once. A successful wait resets an auto-reset
// event, so the second answer tells the two kinds apart.
TEST(MfcSync, EventStatesTable)
{
    const EventCase cases[] = {
        {FALSE, FALSE, false, false},
        {TRUE, FALSE, true, false}, // auto-reset: one wait takes it
        {FALSE, TRUE, false, false},
        {TRUE, TRUE, true, true}, // manual-reset: stays set
    };
    for (const auto& c : cases) {
        CEvent event(c.initiallySet, c.manualReset);
        // BOOL is an integer type, so it is converted before the comparison with bool.
        EXPECT_EQ(bool(event.Lock(0)), c.firstLock) << c.initiallySet << c.manualReset;
        EXPECT_EQ(bool(event.Lock(0)), c.secondLock) << c.initiallySet << c.manualReset;
        EXPECT_TRUE(event.SetEvent());
        EXPECT_TRUE(event.Lock(0));
        EXPECT_EQ(bool(event.Lock(0)), bool(c.manualReset));
        // Needed for the manual-reset rows, where the waits before it leave the event set.
        EXPECT_TRUE(event.ResetEvent());
        EXPECT_FALSE(event.Lock(0));
    }
}

TEST(MfcSync, EventWakesAWaitingThread)
{
    // Both events use the defaults: not set, and auto-reset.
    CEvent ready;
    CEvent go;
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        ready.SetEvent();
        woke = go.Lock(kLongWait) != FALSE;
    });
    ASSERT_TRUE(ready.Lock(kLongWait));
    // The waiter may not have reached its wait yet. That does no harm, since the event stays set
    // until one wait takes it.
    go.SetEvent();
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(WaitForSingleObject(go, 0), WAIT_TIMEOUT) << "auto-reset after the wake";
}

TEST(MfcSync, NamedEventsShareOneObject)
{
    CString name = UniqueName(L"event");
    CEvent a(FALSE, TRUE, name);
    // The second constructor with the same name opens the existing event, so a set through one
    // object is seen through the other.
    CEvent b(FALSE, TRUE, name);
    EXPECT_FALSE(b.Lock(0));
    a.SetEvent();
    EXPECT_TRUE(b.Lock(0));
}

TEST(MfcSync, MutexExcludesOtherThreads)
{
    CMutex mutex;
    {
        CSingleLock lock(&mutex, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(mutex.Lock(0)) << "recursive for the owner";
        // Each Lock needs its own Unlock. Without this one the mutex would still be owned after
        // the block, and the later thread would wait until its limit.
        EXPECT_TRUE(mutex.Unlock());
        bool other = true;
        // This has to run on another thread, because the owner's own attempt would succeed.
        std::thread([&] { other = mutex.Lock(0) != FALSE; }).join();
        EXPECT_FALSE(other);
    }
    bool taken = false;
    std::thread([&] {
        taken = mutex.Lock(kLongWait) != FALSE;
        if (taken)
            mutex.Unlock();
    }).join();
    EXPECT_TRUE(taken) << "CSingleLock released it";
}

TEST(MfcSync, InitiallyOwnedNamedMutex)
{
    CString name = UniqueName(L"mutex");
    // TRUE makes the creating thread the owner at once, so another thread fails even through the
    // second object.
    CMutex owner(TRUE, name);
    CMutex other(FALSE, name);
    bool got = true;
    std::thread([&] { got = other.Lock(0) != FALSE; }).join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(owner.Unlock());
    EXPECT_FALSE(owner.Unlock()) << "no longer owned";
}

TEST(MfcSync, SemaphoreCountsUpToItsMaximum)
{
    // Starts with 2 of at most 3. Two waits bring the count to 0, Unlock(3) raises it to 3 and
    // reports the earlier 0, and one more is refused.
    CSemaphore semaphore(2, 3);
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_TRUE(semaphore.Lock(0));
    EXPECT_FALSE(semaphore.Lock(0));
    LONG previous = -1;
    EXPECT_TRUE(semaphore.Unlock(3, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(semaphore.Unlock()) << "past the maximum";
    CSingleLock lock(&semaphore);
    EXPECT_TRUE(lock.Lock(0));
    // The lock took the count from 3 to 2, so releasing reports 2.
    EXPECT_TRUE(lock.Unlock(1, &previous));
    EXPECT_EQ(previous, 2);
    EXPECT_FALSE(lock.IsLocked());

    // By default the count is one.
    CSemaphore defaults;
    EXPECT_TRUE(defaults.Lock(0));
    EXPECT_FALSE(defaults.Lock(0));
}

TEST(MfcSync, CriticalSectionIsRecursiveAndExclusive)
{
    CCriticalSection section;
    EXPECT_TRUE(section.Lock());
    EXPECT_TRUE(section.Lock(0));
    bool other = true;
    std::thread([&] { other = section.Lock(0) != FALSE; }).join();
    EXPECT_FALSE(other);
    // Both locks must be undone, or the threads below would block forever.
    section.Unlock();
    section.Unlock();

    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CSingleLock lock(&section, TRUE);
                // The counter is a plain int guarded only by the section; without exclusion some
                // increments would be lost and the total could fall below 40000.
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(MfcSync, SingleLockTimesOut)
{
    CEvent never;
    CSingleLock lock(&never);
    EXPECT_FALSE(lock.Lock(10));
    EXPECT_FALSE(lock.IsLocked());
    // Unlocking succeeds even though the timed-out wait left nothing to release.
    EXPECT_TRUE(lock.Unlock()) << "nothing held";
}
