// Semaphores: the count is the shared futex word; the maximum is fixed at creation.
#include "win/sync.h"

#include "futex.h"
#include "named_objects.h"
#include "win/error.h"

#include <new>

namespace win::detail {
namespace {

// Implements counting semaphores whose state lives in a shared segment, so processes that open the
// same name work on one count. Taking a unit and releasing units are compare-and-swap loops on
// that count, with no lock around them; a release then wakes waiters through the futex. The
// exported functions check their arguments, reach the object through its handle and turn failures
// into a last error.
struct SemaphoreState {
    std::atomic<uint32_t> count;
    // Written during initialisation and only read afterwards, so it needs no atomic access.
    uint32_t maximum;
};
// Processes share this layout in mapped memory, so its size must not drift.
static_assert(sizeof(SemaphoreState) == 8);

class Semaphore final : public SegmentObject {
public:
    using SegmentObject::SegmentObject;

    bool IsWaitable() const override { return true; }
    WaitTake TryTake() override
    {
        // A failed exchange reloads `count`, so the loop retries with the fresh value and gives up
        // once it sees zero. The count therefore never drops below zero.
        uint32_t count = State().count.load(std::memory_order_acquire);
        while (count > 0) {
            if (State().count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
                return WaitTake::Taken;
        }
        return WaitTake::NotSignalled;
    }
    void GiveBack(WaitTake) override
    {
        // Release insists on somewhere to store the previous count, which is of no use here.
        LONG ignored;
        Release(1, &ignored);
    }
    WaitWord ChangeWord() const override
    {
        return {&State().count, State().count.load(std::memory_order_acquire), true};
    }

    // False (count unchanged) when the release would pass the maximum.
    bool Release(uint32_t releaseCount, LONG* previous)
    {
        uint32_t count = State().count.load(std::memory_order_acquire);
        do {
            // Subtracting instead of adding avoids overflow, and the first test keeps the
            // subtraction from wrapping. With maximum 5 and count 4, releasing 2 fails because 4 >
            // 3, while releasing 1 passes.
            if (releaseCount > State().maximum || count > State().maximum - releaseCount)
                return false;
        } while (!State().count.compare_exchange_weak(count, count + releaseCount, std::memory_order_acq_rel));
        *previous = static_cast<LONG>(count);
        // Comes after the exchange, so a woken thread finds the new count.
        FutexWake(&State().count, true);
        return true;
    }

private:
    SemaphoreState& State() const { return *static_cast<SemaphoreState*>(Segment().State()); }
};

HANDLE OpenSemaphoreObject(LPCWSTR name, Disposition disposition, LONG initialCount, LONG maximumCount)
{
    OpenRequest request;
    request.name = name;
    request.disposition = disposition;
    request.kind = SegmentKind::Semaphore;
    request.init = [=](void* memory) {
        auto* state = new (memory) SemaphoreState{};
        state->count.store(static_cast<uint32_t>(initialCount));
        state->maximum = static_cast<uint32_t>(maximumCount);
    };
    return OpenSegmentObjectOf<Semaphore>(request, [](std::unique_ptr<SharedSegment> segment) {
        return std::make_shared<Semaphore>(std::move(segment));
    });
}

} // namespace
} // namespace win::detail

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    // These limits also make the later casts to uint32_t lossless. An initial count of 0 is valid
    // and starts the semaphore unsignalled.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win::detail::OpenSemaphoreObject(name, win::detail::Disposition::CreateOrOpen, initialCount,
                                            maximumCount);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The 0 and 1 are only fillers: opening an existing object does not initialise its state.
    return win::detail::OpenSemaphoreObject(name, win::detail::Disposition::OpenExisting, 0, 1);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount)
{
    auto semaphore = win::LookupHandleAs<win::detail::Semaphore>(handle);
    if (!semaphore) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller's variable is written only after a successful release.
    LONG previous = 0;
    if (!semaphore->Release(static_cast<uint32_t>(releaseCount), &previous)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previousCount)
        *previousCount = previous;
    return TRUE;
}
