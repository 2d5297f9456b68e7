// Events: one shared futex word (0 = reset, 1 = signalled) and the reset mode.
#include "win/sync.h"

#include "futex.h"
#include "named_objects.h"
#include "win/error.h"

#include <new>

namespace win::detail {
namespace {

// Implements manual-reset and auto-reset events on a state block that lives in a shared segment.
// Creating or opening an event goes through one request that carries the initial state, and the
// result is a handle that later calls resolve back to the object. Waiters try to take the event
// and otherwise sleep on its futex word; setting it stores 1 and wakes them. The reset mode
// decides whether a successful take leaves the word at 1 or puts it back to 0.
struct EventState {
    std::atomic<uint32_t> signalled;
    uint32_t manualReset;
};
// The block is shared memory, so its size is part of the layout that users of the segment must
// agree on.
static_assert(sizeof(EventState) == 8);

class Event final : public SegmentObject {
public:
    using SegmentObject::SegmentObject;

    bool IsWaitable() const override { return true; }
    // A manual-reset event is only read, so any number of waiters can take it. An auto-reset event
    // is taken by swapping 1 for 0 in one atomic step, so two waiters cannot both consume one
    // signal.
    WaitTake TryTake() override
    {
        if (State().manualReset)
            return State().signalled.load(std::memory_order_acquire) ? WaitTake::Taken : WaitTake::NotSignalled;
        uint32_t expected = 1;
        return State().signalled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)
                   ? WaitTake::Taken
                   : WaitTake::NotSignalled;
    }
    // Undoes a take. Only the auto-reset form changed the word, so only it must be signalled
    // again, which also wakes other waiters.
    void GiveBack(WaitTake) override
    {
        if (!State().manualReset)
            Set();
    }
    // Pairs the word's address with the value just read, because a futex wait sleeps only while
    // the word still holds the expected value.
    WaitWord ChangeWord() const override
    {
        return {&State().signalled, State().signalled.load(std::memory_order_acquire), true};
    }

    void Set()
    {
        // The store must come before the wake, or a woken waiter could still see 0 and go back to
        // sleep.
        State().signalled.store(1, std::memory_order_release);
        // Every waiter is woken; for an auto-reset event only one of them wins the exchange.
        FutexWake(&State().signalled, true);
    }
    void Reset() { State().signalled.store(0, std::memory_order_release); }

private:
    EventState& State() const { return *static_cast<EventState*>(Segment().State()); }
};

// Sets the last error on failure, so callers only need to return FALSE.
std::shared_ptr<Event> EventFrom(HANDLE handle)
{
    auto event = LookupHandleAs<Event>(handle);
    if (!event)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

HANDLE OpenEventObject(LPCWSTR name, Disposition disposition, bool manualReset, bool initialState)
{
    OpenRequest request;
    request.name = name;
    request.disposition = disposition;
    request.kind = SegmentKind::Event;
    // Captures by value, so the callback does not depend on this function's locals.
    request.init = [=](void* memory) {
        auto* state = new (memory) EventState{};
        state->signalled.store(initialState ? 1 : 0);
        state->manualReset = manualReset ? 1 : 0;
    };
    return OpenSegmentObjectOf<Event>(request, [](std::unique_ptr<SharedSegment> segment) {
        return std::make_shared<Event>(std::move(segment));
    });
}

} // namespace
} // namespace win::detail

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return win::detail::OpenEventObject(name, win::detail::Disposition::CreateOrOpen, manualReset, initialState);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The two false values only feed the init callback's starting state; they do not describe the
    // event being opened.
    return win::detail::OpenEventObject(name, win::detail::Disposition::OpenExisting, false, false);
}

BOOL SetEvent(HANDLE handle)
{
    auto event = win::detail::EventFrom(handle);
    if (!event)
        return FALSE;
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    auto event = win::detail::EventFrom(handle);
    if (!event)
        return FALSE;
    event->Reset();
    return TRUE;
}
