// Events, mutexes and semaphores, in one process and across two.
#include "kernel_test_support.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

using kernel_test::Child;
using kernel_test::Handle;
using kernel_test::UniqueName;

// Checks events, mutexes, semaphores and file mappings, first through several handles and threads
// in this process and then with helper processes started through Child. Waits with a zero timeout
// probe an object's state without blocking, but a successful one also takes an auto-reset event, a
// semaphore count or a mutex. In tests with waiting or holding helpers, a "ready" semaphore tells
// the parent when to go on. GetLastError is read before the next call on an object, because that
// call may replace the value.
TEST(Sync, CreateOnAnExistingNameReturnsThatObjectWithAlreadyExists)
{
    std::wstring name = UniqueName(L"event");
    Handle first(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    Handle second(CreateEventW(nullptr, FALSE, TRUE, name.c_str())); // mode and state ignored
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
    SetEvent(second.get());
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0); // still manual-reset
}

TEST(Sync, OpenFailsForNamesNobodyHolds)
{
    std::wstring name = UniqueName(L"gone");
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    {
        // The block limits the life of both handles. The name disappears only when the last of
        // them closes, so neither may outlive the block.
        Handle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
        ASSERT_TRUE(mutex);
        Handle opened(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
        EXPECT_TRUE(opened);
    }
    // The last handle closed: the object is gone.
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// All kinds of objects share one set of names. A clash between kinds gives ERROR_INVALID_HANDLE,
// not ERROR_ALREADY_EXISTS, and no handle.
TEST(Sync, ANameHeldByAnotherKindOfObjectFails)
{
    std::wstring name = UniqueName(L"kind");
    Handle event(CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Sync, GlobalAndLocalPrefixesReachTheSameObjects)
{
    std::wstring bare = UniqueName(L"prefix").substr(6); // without "Local\"
    Handle global(CreateEventW(nullptr, TRUE, FALSE, (L"Global\\" + bare).c_str()));
    ASSERT_TRUE(global);
    Handle local(OpenEventW(EVENT_ALL_ACCESS, FALSE, (L"Local\\" + bare).c_str()));
    Handle plain(OpenEventW(EVENT_ALL_ACCESS, FALSE, bare.c_str()));
    ASSERT_TRUE(local);
    ASSERT_TRUE(plain);
    // Set through the name without a prefix and seen through the Global one, which proves that all
    // three handles refer to one event.
    SetEvent(plain.get());
    EXPECT_EQ(WaitForSingleObject(global.get(), 0), WAIT_OBJECT_0);
}

TEST(Sync, NamesNeverLeaveTheNamespace)
{
    struct Case {
        std::wstring tag;
        bool valid;
    };
    // The valid tags hold characters that could change a file path. "a/b" and "a%2Fb" belong
    // together: if a slash were escaped as %2F without escaping the percent sign, both would
    // become the same name. A backslash after the prefix is refused.
    const Case cases[] = {
        {L"../../../tmp/escape", true}, {L"a/b", true},       {L"a%2Fb", true},
        {L"space and \u00e9", true},    {L"nul\u0001ctl", true}, {L"back\\slash", false},
        {std::wstring(600, L'x'), true},
    };
    std::vector<Handle*> held;
    // Keeps each event open until the test ends. If they were closed at once, their names would be
    // free again and a collision could not show up as ERROR_ALREADY_EXISTS.
    std::vector<std::unique_ptr<Handle>> handles;
    std::wstring base = UniqueName(L"n");
    for (const Case& c : cases) {
        std::wstring name = base + c.tag;
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (!c.valid) {
            EXPECT_EQ(h, nullptr) << kernel_test::Narrow(c.tag);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
            continue;
        }
        ASSERT_NE(h, nullptr) << kernel_test::Narrow(c.tag);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "names must not collide";
        handles.push_back(std::make_unique<Handle>(h));
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape"));
    // A long name that differs only at the end is another object.
    Handle other(CreateEventW(nullptr, TRUE, FALSE, (base + std::wstring(599, L'x') + L"y").c_str()));
    ASSERT_TRUE(other);
    // 599 x and one y make a tag as long as the 600 x above, whose event is still open. If long
    // names were simply cut off, this would report ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(Sync, AutoResetEventResetsWhenAWaitTakesIt)
{
    Handle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    ASSERT_TRUE(event);
    // The event was created signalled; this wait takes the signal, so the next one times out.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    SetEvent(event.get());
    SetEvent(event.get()); // not counted
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Sync, ManualResetEventStaysSignalledUntilReset)
{
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    SetEvent(event.get());
    // Two successful waits in a row show that waiting does not clear the event; that takes
    // ResetEvent.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    ResetEvent(event.get());
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Sync, SemaphoreCountsAndRefusesReleasesPastTheMaximum)
{
    Handle semaphore(CreateSemaphoreW(nullptr, 1, 3, nullptr));
    ASSERT_TRUE(semaphore);
    LONG previous = -1;
    // The count goes from 1 to 3, the maximum, and previous receives the count before the release.
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
    EXPECT_EQ(previous, 1);
    // 3 + 1 would pass the maximum. The release must fail as a whole and leave the count at 3,
    // which the three waits below confirm.
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
    // The count is now 0, but 4 is more than the maximum by itself. Releasing 3 then fits exactly.
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 4, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 3, &previous));
    EXPECT_EQ(previous, 0);
}

TEST(Sync, SemaphoreCountsOutOfRangeAreRefused)
{
    // Pairs of initial count and maximum: a maximum of zero, a negative start, a start above the
    // maximum, and a negative maximum.
    const LONG cases[][2] = {{0, 0}, {-1, 1}, {2, 1}, {0, -5}};
    for (const auto& c : cases) {
        EXPECT_EQ(CreateSemaphoreW(nullptr, c[0], c[1], nullptr), nullptr) << c[0] << "/" << c[1];
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Sync, MutexIsRecursiveAndOnlyItsOwnerReleasesIt)
{
    // Created as owned by this thread, so the wait below is already the second acquisition.
    Handle mutex(CreateMutexW(nullptr, TRUE, UniqueName(L"mutex").c_str()));
    ASSERT_TRUE(mutex);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0); // recursion: count 2
    DWORD otherWait = 0;
    BOOL otherRelease = TRUE;
    DWORD otherError = 0;
    // Ownership belongs to a thread, not to the process, so a second thread is enough to play the
    // stranger. It is joined before its results are read.
    std::thread([&] {
        otherWait = WaitForSingleObject(mutex.get(), 20);
        otherRelease = ReleaseMutex(mutex.get());
        // The last error is kept per thread, so it has to be fetched here and not after the join.
        otherError = GetLastError();
    }).join();
    EXPECT_EQ(otherWait, WAIT_TIMEOUT);
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
    // Two releases match the creation and the extra wait. The third fails because this thread no
    // longer owns the mutex.
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    // The thread releases the mutex before it ends; otherwise it would leave it abandoned.
    std::thread([&] { otherWait = WaitForSingleObject(mutex.get(), 0); ReleaseMutex(mutex.get()); }).join();
    EXPECT_EQ(otherWait, WAIT_OBJECT_0);
}

TEST(Sync, MutexLeftByAnEndedThreadIsTakenWithWaitAbandoned)
{
    Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
    // The thread takes the mutex and ends without releasing it.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0); }).join();
    // WAIT_ABANDONED still hands over ownership, so a release has to follow as after a normal
    // wait.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 10000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0); // reported once
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Sync, ManualResetEventWakesWaitersInOtherProcessesAndStaysSet)
{
    std::wstring eventName = UniqueName(L"manual");
    std::wstring readyName = UniqueName(L"ready");
    Handle event(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    // Starts at zero, so the parent blocks until the helpers report.
    Handle ready(CreateSemaphoreW(nullptr, 0, 10, readyName.c_str()));
    Child first({L"wait", eventName, readyName, L"60000"});
    Child second({L"wait", eventName, readyName, L"60000"});
    ASSERT_TRUE(first.Started() && second.Started());
    // One wait for each helper; the event is set only after both have reported.
    ASSERT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(first.Join(), 0u);
    EXPECT_EQ(second.Join(), 0u);
    // Still signalled after releasing both helpers, as no wait resets a manual-reset event.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

TEST(Sync, AutoResetEventReleasesExactlyOneWaiterPerSet)
{
    std::wstring eventName = UniqueName(L"auto");
    std::wstring readyName = UniqueName(L"ready");
    Handle event(CreateEventW(nullptr, FALSE, FALSE, eventName.c_str()));
    Handle ready(CreateSemaphoreW(nullptr, 0, 10, readyName.c_str()));
    Child first({L"wait", eventName, readyName, L"120000"});
    Child second({L"wait", eventName, readyName, L"120000"});
    ASSERT_TRUE(first.Started() && second.Started());
    ASSERT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
    Sleep(100); // let both reach their wait; a waiter that is late still finds the event set
    ASSERT_TRUE(SetEvent(event.get()));
    HANDLE both[] = {first.Process(), second.Process()};
    // Waits on the process handles and returns as soon as either helper ends. The result is the
    // index of that helper; a timeout or failure gives a value above 1.
    DWORD ended = WaitForMultipleObjects(2, both, FALSE, 60000);
    ASSERT_LT(ended, 2u);
    // Either helper may win, so the roles are assigned from the result and not from the starting
    // order.
    Child& done = ended == 0 ? first : second;
    Child& waiting = ended == 0 ? second : first;
    EXPECT_EQ(done.Join(), 0u);
    // The other one is not released by the same SetEvent, and the event was reset.
    EXPECT_EQ(WaitForSingleObject(waiting.Process(), 300), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    // The second set releases the helper that is still waiting.
    ASSERT_TRUE(SetEvent(event.get()));
    EXPECT_EQ(waiting.Join(), 0u);
}

TEST(Sync, MutexOfAKilledOwnerProcessIsTakenWithWaitAbandoned)
{
    std::wstring mutexName = UniqueName(L"held");
    std::wstring readyName = UniqueName(L"ready");
    Handle ready(CreateSemaphoreW(nullptr, 0, 1, readyName.c_str()));
    Child holder({L"hold-mutex", mutexName, readyName});
    ASSERT_TRUE(holder.Started());
    // Waiting for the report first makes sure that the helper owns the mutex before it is tested
    // and killed.
    ASSERT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
    // Opened before the helper is killed: this handle keeps the object alive. Without it the last
    // handle would close with the process, and there would be no mutex left to find abandoned.
    Handle mutex(OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str()));
    ASSERT_TRUE(mutex);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_TIMEOUT);
    // The helper gets no chance to release the mutex. The 7 becomes its exit code, which Join
    // returns below.
    ASSERT_TRUE(TerminateProcess(holder.Process(), 7));
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 60000), WAIT_ABANDONED);
    EXPECT_EQ(holder.Join(), 7u);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Sync, ACrashedHolderLeavesItsNamesUsable)
{
    std::wstring name = UniqueName(L"crash");
    Child crasher({L"crash", name});
    ASSERT_TRUE(crasher.Started());
    DWORD code = crasher.Join();
    ASSERT_EQ(code, 3u) << "the helper should have aborted";
    // Nobody holds the objects any more: they are gone, and creating them starts afresh.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, (name + L".e").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    Handle event(CreateEventW(nullptr, TRUE, FALSE, (name + L".e").c_str()));
    ASSERT_TRUE(event);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Unsignalled, as requested in this creation, so no state of the crashed process comes
    // through.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    Handle semaphore(CreateSemaphoreW(nullptr, 0, 1, (name + L".s").c_str()));
    ASSERT_TRUE(semaphore);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
    Handle mutex(CreateMutexW(nullptr, FALSE, (name + L".m").c_str()));
    ASSERT_TRUE(mutex);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // WAIT_OBJECT_0 and not WAIT_ABANDONED: the new mutex knows nothing of an earlier owner.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex.get());
    Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, (name + L".map").c_str()));
    ASSERT_TRUE(mapping);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // A size of zero maps the whole section.
    auto* bytes = static_cast<unsigned char*>(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(bytes, nullptr);
    // A new mapping starts out filled with zeros, so one nonzero byte would mean that old contents
    // were reused.
    EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096);
    UnmapViewOfFile(bytes);
}

TEST(Sync, SegmentsLeftByACrashAreSweptByTheNextProcess)
{
    // Counts the entries in /dev/shm whose file name contains the escaped form of the given name.
    auto leftovers = [](const std::wstring& name) {
        // The objects' file names hold the name with its dots escaped.
        std::string key = "orvtest";
        // Skips the 7 characters of "orvtest" but not the dot behind them, so that dot is escaped
        // as well: "orvtest.a" becomes "orvtest%2Ea".
        for (char c : kernel_test::Narrow(name.substr(name.find(L"orvtest.") + 7)))
            key += c == '.' ? std::string("%2E") : std::string(1, c);
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm"))
            count += entry.path().filename().string().find(key) != std::string::npos;
        return count;
    };
    // Any process of this user that starts in between (other tests run in parallel) sweeps
    // them too: crash again until the leftovers are seen.
    std::wstring name;
    int left = 0;
    // Ends as soon as all four leftovers are seen, or after five attempts.
    for (int attempt = 0; attempt < 5 && left != 4; ++attempt) {
        // A new name for each attempt keeps leftovers of an earlier crash out of the count.
        name = UniqueName(L"sweep");
        Child crasher({L"crash", name});
        ASSERT_EQ(crasher.Join(), 3u);
        left = leftovers(name);
    }
    EXPECT_EQ(left, 4); // the crash left its four objects behind
    // This helper works with an unrelated name, so the leftovers must go without anyone asking for
    // their own names again.
    Child next({L"touch", UniqueName(L"other")});
    ASSERT_EQ(next.Join(), 0u);
    EXPECT_EQ(leftovers(name), 0);
}
