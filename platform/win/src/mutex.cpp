// Mutexes: a process-shared, robust, recursive pthread mutex in the segment. The kernel
// marks it when the owning thread ends (its robust list), so the next locker gets
// EOWNERDEAD, which becomes WAIT_ABANDONED.
#include "win/sync.h"

#include "futex.h"
#include "named_objects.h"
#include "win/error.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <linux/futex.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

namespace win::detail {
namespace {

struct MutexState {
    pthread_mutex_t lock;
    std::atomic<uint32_t> releases;         // bumped by every release; multiple waits sleep on it
    std::atomic<uint32_t> abandonedPending; // an abandoned mutex given back by a wait for all
};
static_assert(sizeof(MutexState) + kStateOffset <= kControlSize);

class Mutex final : public SegmentObject {
public:
    using SegmentObject::SegmentObject;

    ~Mutex() override
    {
        // A live thread here still owns it: its robust list links through the mapping, which
        // must therefore stay mapped (and the object alive) until the process ends.
        if (OwnedByALiveThreadHere())
            static_cast<void>(m_segment.release());
    }

    bool IsWaitable() const override { return true; }
    WaitTake TryTake() override { return Taken(pthread_mutex_trylock(&State().lock)); }
    void GiveBack(WaitTake how) override
    {
        if (how == WaitTake::Abandoned)
            State().abandonedPending.store(1);
        Release();
    }
    WaitWord ChangeWord() const override
    {
        return {&State().releases, State().releases.load(std::memory_order_acquire), true};
    }
    bool NeedsPolling() const override { return true; } // an owner's death bumps no word
    WaitTake TakeBefore(WaitClock::time_point deadline, bool infinite) override
    {
        if (infinite)
            return Taken(pthread_mutex_lock(&State().lock));
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
        return Taken(pthread_mutex_clocklock(&State().lock, CLOCK_MONOTONIC, &ts));
    }

    bool Release()
    {
        if (pthread_mutex_unlock(&State().lock) != 0)
            return false;
        m_heldHere.fetch_sub(1);
        State().releases.fetch_add(1, std::memory_order_acq_rel);
        FutexWake(&State().releases, true);
        return true;
    }

    void NoteInitialOwner() { m_heldHere.fetch_add(1); }

private:
    MutexState& State() const { return *static_cast<MutexState*>(Segment().State()); }

    WaitTake Taken(int rc)
    {
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&State().lock);
            State().abandonedPending.store(0);
            m_heldHere.fetch_add(1);
            return WaitTake::Abandoned;
        }
        if (rc != 0)
            return WaitTake::NotSignalled; // EBUSY, ETIMEDOUT (ENOTRECOVERABLE cannot happen: we always recover)
        m_heldHere.fetch_add(1);
        return State().abandonedPending.exchange(0) ? WaitTake::Abandoned : WaitTake::Taken;
    }

    // The lock word holds the owner's thread id; the kernel clears it when the owner dies.
    bool OwnedByALiveThreadHere() const
    {
        if (m_heldHere.load() <= 0)
            return false;
        unsigned owner = static_cast<unsigned>(__atomic_load_n(&State().lock.__data.__lock, __ATOMIC_ACQUIRE)) &
                         FUTEX_TID_MASK;
        if (owner == 0)
            return false;
        struct stat st{};
        return stat(("/proc/self/task/" + std::to_string(owner)).c_str(), &st) == 0;
    }

    std::atomic<int> m_heldHere{0}; // how often this process's threads took it, minus releases
};

void InitMutex(void* memory, bool initialOwner)
{
    auto* state = new (memory) MutexState{};
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&state->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (initialOwner)
        pthread_mutex_lock(&state->lock); // before anyone else can see the object
}

HANDLE OpenMutexObject(LPCWSTR name, Disposition disposition, bool initialOwner)
{
    OpenRequest request;
    request.name = name;
    request.disposition = disposition;
    request.kind = SegmentKind::Mutex;
    bool ownedByInit = false;
    request.init = [&](void* memory) {
        InitMutex(memory, initialOwner);
        ownedByInit = initialOwner;
    };
    return OpenSegmentObjectOf<Mutex>(request, [&](std::unique_ptr<SharedSegment> segment) {
        auto mutex = std::make_shared<Mutex>(std::move(segment));
        if (ownedByInit)
            mutex->NoteInitialOwner();
        return mutex;
    });
}

} // namespace
} // namespace win::detail

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    return win::detail::OpenMutexObject(name, win::detail::Disposition::CreateOrOpen, initialOwner);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win::detail::OpenMutexObject(name, win::detail::Disposition::OpenExisting, false);
}

BOOL ReleaseMutex(HANDLE handle)
{
    auto mutex = win::LookupHandleAs<win::detail::Mutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
