// Single and multiple waits: results, lowest index, time-outs, mixed object kinds.
#include "kernel_test_support.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>

using kernel_test::Child;
using kernel_test::Handle;
using kernel_test::UniqueName;

namespace {

// A waitable object that is signalled by one "signal" step and consumed by one wait.
struct Consumable {
    // Gives a new, unsignalled object whose handle the caller has to close.
    std::function<HANDLE()> make;
    std::function<void(HANDLE)> signal;
};

// Auto-reset events and semaphores, unnamed and named. In all four a successful wait uses up the
// signal, which lets the order test poll for the next index. UniqueName runs at each make, not
// when the list is built.
std::vector<Consumable> Kinds()
{
    return {
        {[] { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }, [](HANDLE h) { SetEvent(h); }},
        {[] { return CreateSemaphoreW(nullptr, 0, 5, nullptr); }, [](HANDLE h) { ReleaseSemaphore(h, 1, nullptr); }},
        {[] { return CreateEventW(nullptr, FALSE, FALSE, UniqueName(L"kind").c_str()); },
         [](HANDLE h) { SetEvent(h); }},
        {[] { return CreateSemaphoreW(nullptr, 0, 1, UniqueName(L"kind").c_str()); },
         [](HANDLE h) { ReleaseSemaphore(h, 1, nullptr); }},
    };
}

} // namespace

TEST(Wait, TimesOutWithWaitTimeout)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle semaphore(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    HANDLE both[] = {event.get(), semaphore.get()};
    // 0 polls and 30 really blocks; the result has to be the same.
    for (DWORD timeout : {0u, 30u}) {
        EXPECT_EQ(WaitForSingleObject(event.get(), timeout), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, timeout), WAIT_TIMEOUT);
        EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, timeout), WAIT_TIMEOUT);
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)); // never early
}

TEST(Wait, LowestSignalledIndexWinsForEveryOrderOfSignalling)
{
    // Five objects of mixed kinds, signalled in every order: each wait takes the lowest
    // signalled index, so successive waits return 0, 1, 2, 3, 4.
    std::vector<Consumable> kinds = Kinds();
    constexpr int kCount = 5;
    std::vector<int> order(kCount);
    // next_permutation reaches every order only from the sorted one, and returns false after the
    // last.
    std::iota(order.begin(), order.end(), 0);
    int rounds = 0;
    do {
        std::vector<std::unique_ptr<Handle>> objects;
        std::vector<HANDLE> handles;
        for (int i = 0; i < kCount; ++i) {
            objects.push_back(std::make_unique<Handle>(kinds[i % kinds.size()].make()));
            ASSERT_TRUE(*objects.back());
            handles.push_back(objects.back()->get());
        }
        for (int index : order)
            kinds[index % kinds.size()].signal(handles[index]);
        // Signalling in the order 3, 0, 4, 1, 2 still gives 0 to 4, because each wait consumes the
        // object it reports. The zero time-out also shows that the signals are already in place.
        for (int expected = 0; expected < kCount; ++expected)
            ASSERT_EQ(WaitForMultipleObjects(kCount, handles.data(), FALSE, 0), WAIT_OBJECT_0 + expected);
        ASSERT_EQ(WaitForMultipleObjects(kCount, handles.data(), FALSE, 0), WAIT_TIMEOUT);
        ++rounds;
    } while (std::next_permutation(order.begin(), order.end()));
    // Five objects have 5! = 120 orders.
    EXPECT_EQ(rounds, 120);
}

TEST(Wait, LowestIndexWinsWhenAnotherProcessSignalsInEveryOrder)
{
    constexpr int kCount = 4;
    std::wstring prefix = UniqueName(L"rounds");
    std::wstring goName = UniqueName(L"go");
    std::wstring doneName = UniqueName(L"done");
    // go is released once a round's events exist; done is awaited before they are polled. Each is
    // used once a round, so a maximum count of 1 is enough.
    Handle go(CreateSemaphoreW(nullptr, 0, 1, goName.c_str()));
    Handle done(CreateSemaphoreW(nullptr, 0, 1, doneName.c_str()));
    Child child({L"signal-rounds", prefix, std::to_wstring(kCount), goName, doneName});
    ASSERT_TRUE(child.Started());
    // Four events have 4! = 24 orders.
    for (int round = 0; round < 24; ++round) {
        std::vector<std::unique_ptr<Handle>> events;
        std::vector<HANDLE> handles;
        for (int i = 0; i < kCount; ++i) {
            // The child is given the prefix and the count, not these names, so it must build the
            // same prefix.round.index form.
            std::wstring name = prefix + L"." + std::to_wstring(round) + L"." + std::to_wstring(i);
            events.push_back(std::make_unique<Handle>(CreateEventW(nullptr, FALSE, FALSE, name.c_str())));
            handles.push_back(events.back()->get());
        }
        ReleaseSemaphore(go.get(), 1, nullptr);
        ASSERT_EQ(WaitForSingleObject(done.get(), 60000), WAIT_OBJECT_0) << "round " << round;
        for (int expected = 0; expected < kCount; ++expected)
            ASSERT_EQ(WaitForMultipleObjects(kCount, handles.data(), FALSE, 0), WAIT_OBJECT_0 + expected)
                << "round " << round;
    }
    EXPECT_EQ(child.Join(), 0u);
}

TEST(Wait, WaitAllTakesNothingUntilEveryObjectIsSignalled)
{
    Handle semaphore(CreateSemaphoreW(nullptr, 1, 1, nullptr));
    Handle autoEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    Handle missing(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE all[] = {semaphore.get(), autoEvent.get(), missing.get()};
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 20), WAIT_TIMEOUT);
    // Nothing was consumed by the failed wait.
    HANDLE firstTwo[] = {semaphore.get(), autoEvent.get()};
    // With the last object set, a zero time-out succeeds only if the semaphore and the auto-reset
    // event still hold their signals.
    SetEvent(missing.get());
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, firstTwo, FALSE, 0), WAIT_TIMEOUT); // both taken
    EXPECT_EQ(WaitForSingleObject(missing.get(), 0), WAIT_OBJECT_0);        // manual stays
}

TEST(Wait, WaitAllCompletesWhenTheLastObjectIsSignalledLater)
{
    Handle a(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE all[] = {a.get(), b.get()};
    std::thread setter([&] {
        Sleep(20);
        SetEvent(b.get());
    });
    EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 60000), WAIT_OBJECT_0);
    // The thread uses b, so it must end before b goes out of scope.
    setter.join();
}

TEST(Wait, BlockedMultipleWaitWakesWhenAnotherThreadSignals)
{
    Handle first(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    Handle second(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    HANDLE both[] = {first.get(), second.get()};
    std::thread releaser([&] {
        Sleep(20);
        ReleaseSemaphore(second.get(), 1, nullptr);
    });
    // Index 1 is returned although index 0 is never signalled. With INFINITE a lost wake-up would
    // hang the test.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    releaser.join();
}

TEST(Wait, MixesProcessesThreadsMutexesAndEventsInOneWait)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    Handle owned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // A mutex belongs to the thread that took it, so a second thread has to hold and release it to
    // keep it from the test.
    std::thread owner([&] {
        WaitForSingleObject(mutex.get(), INFINITE);
        SetEvent(owned.get());
        WaitForSingleObject(event.get(), INFINITE);
        ReleaseMutex(mutex.get());
    });
    // Until the mutex is owned, the mixed wait could take it at index 2.
    ASSERT_EQ(WaitForSingleObject(owned.get(), 60000), WAIT_OBJECT_0);
    // Left suspended, so its handle stays unsignalled until TerminateThread.
    Handle thread(CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { Sleep(INFINITE); return 0; }, nullptr, CREATE_SUSPENDED, nullptr));
    Child child({L"exit", L"0"});
    ASSERT_TRUE(child.Started());
    HANDLE mixed[] = {event.get(), thread.get(), mutex.get(), child.Process()};
    // The event is unset, the thread alive and the mutex held, which leaves the child's exit at
    // index 3.
    EXPECT_EQ(WaitForMultipleObjects(4, mixed, FALSE, 60000), WAIT_OBJECT_0 + 3);
    SetEvent(event.get());
    owner.join();
    // Event, mutex and process are now signalled; index 0 wins and the mutex is not taken.
    EXPECT_EQ(WaitForMultipleObjects(4, mixed, FALSE, 60000), WAIT_OBJECT_0 + 0);
    HANDLE notEvent[] = {thread.get(), mutex.get()};
    // This wait does take the mutex, so it is released before the next one.
    EXPECT_EQ(WaitForMultipleObjects(2, notEvent, FALSE, 60000), WAIT_OBJECT_0 + 1);
    ReleaseMutex(mutex.get());
    TerminateThread(thread.get(), 5);
    // The terminated thread counts as signalled, and waiting for all takes the mutex a second
    // time, hence the second release.
    EXPECT_EQ(WaitForMultipleObjects(2, notEvent, TRUE, 60000), WAIT_OBJECT_0);
    ReleaseMutex(mutex.get());
}

TEST(Wait, MultipleWaitReportsAnAbandonedMutexAtItsIndex)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Handle mutex(CreateMutexW(nullptr, FALSE, UniqueName(L"abandon").c_str()));
    // The thread takes the mutex and ends without releasing it, which abandons it.
    std::thread([&] { WaitForSingleObject(mutex.get(), 0); }).join();
    HANDLE both[] = {event.get(), mutex.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 60000), WAIT_ABANDONED_0 + 1);
    // An abandoned mutex still passes to the waiter, who must release it.
    ReleaseMutex(mutex.get());
}

TEST(Wait, BadHandlesAndCountsFail)
{
    Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7fff0000));
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE withBogus[] = {event.get(), bogus};
    // The signalled event at index 0 does not save the call: a bad handle fails the whole wait.
    EXPECT_EQ(WaitForMultipleObjects(2, withBogus, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForMultipleObjects(0, withBogus, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // One handle too many. They all name one signalled event, which waiting for any accepts
    // repeatedly, as shown below, so the count is the cause.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.get());
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0), WAIT_FAILED);
    HANDLE twice[] = {event.get(), event.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Wait, TheTwoLowTagBitsOfAHandleAreIgnored)
{
    // Held raw because the test closes it through a tagged value.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    const auto tagged = [event](uintptr_t bits) {
        return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | bits);
    };
    EXPECT_EQ(WaitForSingleObject(tagged(1), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(tagged(2)));
    // The manual-reset event stays set through all eight waits.
    for (uintptr_t bits = 0; bits < 4; ++bits) {
        EXPECT_EQ(WaitForSingleObject(tagged(bits), 0), WAIT_OBJECT_0) << bits;
        HANDLE one[] = {tagged(bits)};
        EXPECT_EQ(WaitForMultipleObjects(1, one, FALSE, 0), WAIT_OBJECT_0) << bits;
    }
    // Still one object: waitAll refuses it given twice.
    HANDLE both[] = {event, tagged(3)};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Closing through a tagged value closes the real handle, so the plain value fails next.
    EXPECT_TRUE(CloseHandle(tagged(1)));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Wait, PseudoHandlesWaitAloneButFailAMultipleWait)
{
    Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    for (HANDLE pseudo : {GetCurrentProcess(), GetCurrentThread()}) {
        // The running process and thread are unsignalled, so a single wait times out.
        EXPECT_EQ(WaitForSingleObject(pseudo, 0), WAIT_TIMEOUT);
        HANDLE alone[] = {pseudo};
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(1, alone, FALSE, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // Even behind a signalled object, and with waitAll.
        HANDLE mixed[] = {event.get(), pseudo};
        // A wait for any would succeed on the event if handles were tried in turn, so the failure
        // shows that the pseudo-handle is refused first.
        for (BOOL waitAll : {FALSE, TRUE}) {
            SetLastError(0);
            EXPECT_EQ(WaitForMultipleObjects(2, mixed, waitAll, 0), WAIT_FAILED);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
    }
}
