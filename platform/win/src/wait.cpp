// Single and multiple waits over the KernelObject wait interface.
#include "win/wait.h"

#include "futex.h"
#include "win/error.h"
#include "win/handle.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace win {
namespace {

// Waits on kernel objects by looping: read an object's change word, try to take the object, and
// sleep on the word if it was not signalled. Reading the word before the try matters, because a
// change in between then shows up as a different value and is not slept through. Waiting for any
// object ends at the first one taken, while waiting for all takes them in order and gives them
// back when one refuses. The public functions resolve handles, fix one deadline and translate the
// result into wait codes.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// The index is added to the base code, so taking an abandoned object at index 2 returns
// WAIT_ABANDONED_0 + 2.
DWORD Result(WaitTake take, DWORD index)
{
    return take == WaitTake::Abandoned ? WAIT_ABANDONED_0 + index : WAIT_OBJECT_0 + index;
}

// Sleeps until a word changes, the deadline passes or (when polling) one interval is over.
void SleepOnWords(const std::vector<WaitWord>& words, bool polling, WaitClock::time_point deadline,
                  bool infinite)
{
    WaitClock::time_point until = deadline;
    bool forever = infinite;
    // Limits the sleep to one interval. The forever flag must be cleared too, or an infinite wait
    // would never get to look again.
    if (polling) {
        WaitClock::time_point next = WaitClock::now() + kPollInterval;
        if (forever || next < until)
            until = next;
        forever = false;
    }
    // Objects without a change word leave a null pointer, which cannot be slept on.
    std::vector<WaitWord> live;
    for (const WaitWord& word : words) {
        if (word.word)
            live.push_back(word);
    }
    if (live.size() == 1) {
        detail::FutexWait(live[0].word, live[0].seen, live[0].shared, until, forever);
        return;
    }
    if (!live.empty() && detail::FutexWaitAny(live.data(), live.size(), until, forever))
        return;
    // No words, or no futex_waitv: look again after one interval.
    WaitClock::time_point next = WaitClock::now() + kPollInterval;
    // Sleeps to whichever comes first, the interval or the deadline, so a wait with 3 ms left does
    // not last the full 10 ms.
    std::this_thread::sleep_until(forever || next < until ? next : until);
}

bool Expired(WaitClock::time_point deadline, bool infinite)
{
    return !infinite && WaitClock::now() >= deadline;
}

DWORD WaitForAny(const std::vector<KernelObjectPtr>& objects, WaitClock::time_point deadline, bool infinite)
{
    std::vector<WaitWord> words(objects.size());
    bool polling = false;
    for (;;) {
        for (size_t i = 0; i < objects.size(); ++i) {
            words[i] = objects[i]->ChangeWord();
            polling = polling || objects[i]->NeedsPolling();
        }
        // With several objects signalled, the lowest index wins and the others are left untaken.
        for (size_t i = 0; i < objects.size(); ++i) {
            WaitTake take = objects[i]->TryTake();
            if (take != WaitTake::NotSignalled)
                return Result(take, static_cast<DWORD>(i));
        }
        // Tested after the attempt, so a zero timeout still tries each object once.
        if (Expired(deadline, infinite))
            return WAIT_TIMEOUT;
        SleepOnWords(words, polling, deadline, infinite);
    }
}

DWORD WaitForAll(const std::vector<KernelObjectPtr>& objects, WaitClock::time_point deadline, bool infinite)
{
    std::vector<WaitTake> taken(objects.size(), WaitTake::NotSignalled);
    for (;;) {
        // The value one past the last index means that no object has refused.
        size_t blocker = objects.size();
        WaitWord blockerWord;
        for (size_t i = 0; i < objects.size(); ++i) {
            WaitWord word = objects[i]->ChangeWord();
            taken[i] = objects[i]->TryTake();
            if (taken[i] == WaitTake::NotSignalled) {
                blocker = i;
                blockerWord = word;
                break;
            }
        }
        if (blocker == objects.size()) {
            // When several objects were abandoned, the lowest index is the one reported.
            auto abandoned = std::find(taken.begin(), taken.end(), WaitTake::Abandoned);
            return abandoned == taken.end() ? WAIT_OBJECT_0
                                            : WAIT_ABANDONED_0 + static_cast<DWORD>(abandoned - taken.begin());
        }
        // Returns what was taken in this pass, last first: a refusal at index 2 gives back 1, then
        // 0. Sleeping while still holding them would keep other waiters from objects this thread
        // cannot use yet.
        for (size_t i = blocker; i-- > 0;)
            objects[i]->GiveBack(taken[i]);
        if (Expired(deadline, infinite))
            return WAIT_TIMEOUT;
        // Sleep on the object that held us up; the others are tried again when it changes.
        SleepOnWords({blockerWord}, objects[blocker]->NeedsPolling(), deadline, infinite);
    }
}

KernelObjectPtr WaitableFrom(HANDLE handle)
{
    KernelObjectPtr object = LookupHandle(handle);
    if (!object || !object->IsWaitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

} // namespace

// Returns NotSignalled only when the deadline has passed; WaitForSingleObject turns that into
// WAIT_TIMEOUT.
WaitTake KernelObject::TakeBefore(WaitClock::time_point deadline, bool infinite)
{
    for (;;) {
        WaitWord word = ChangeWord();
        WaitTake take = TryTake();
        if (take != WaitTake::NotSignalled || Expired(deadline, infinite))
            return take;
        SleepOnWords({word}, NeedsPolling(), deadline, infinite);
    }
}

} // namespace win

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    win::KernelObjectPtr object = win::WaitableFrom(handle);
    if (!object)
        return WAIT_FAILED;
    bool infinite = false;
    auto deadline = win::detail::DeadlineAfter(milliseconds, &infinite);
    win::WaitTake take = object->TakeBefore(deadline, infinite);
    return take == win::WaitTake::NotSignalled ? WAIT_TIMEOUT : win::Result(take, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<win::KernelObjectPtr> objects;
    for (DWORD i = 0; i < count; ++i) {
        // A multiple wait takes no pseudo handle (a single wait does), as on Windows.
        if (win::IsPseudoHandle(handles[i])) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(win::WaitableFrom(handles[i]));
        // WaitableFrom has already set the last error.
        if (!objects.back())
            return WAIT_FAILED;
    }
    if (waitAll) {
        // Sorts a separate list of addresses, since the objects must keep the handle order for the
        // returned index. Two different handles to one object count as duplicates; a wait for any
        // object accepts them.
        std::vector<win::KernelObject*> distinct;
        for (const auto& object : objects)
            distinct.push_back(object.get());
        std::sort(distinct.begin(), distinct.end());
        if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    bool infinite = false;
    // Computed once before the loops, so repeated wakeups do not lengthen the wait.
    auto deadline = win::detail::DeadlineAfter(milliseconds, &infinite);
    return waitAll ? win::WaitForAll(objects, deadline, infinite) : win::WaitForAny(objects, deadline, infinite);
}
