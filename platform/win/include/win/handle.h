// Process-wide handle table: a HANDLE names a reference to a kernel object.
// Keeps: CloseHandle drops one reference; an object lives while any handle or
// in-process user holds it; handle values are never reused within a process run
// (a stale handle fails with ERROR_INVALID_HANDLE instead of reaching a new object);
// the pseudo-handles of GetCurrentProcess() and GetCurrentThread() resolve to the
// calling process and thread, and closing them does nothing; the two low bits of a
// handle are the caller's tag bits and are ignored (h | 1 names the object h names).
// Leaves out: handle inheritance, DuplicateHandle and per-handle access rights.
#pragma once

#include "win/types.h"

#include <atomic>
#include <chrono>
#include <memory>

#pragma GCC visibility push(default)

namespace win {

// What a wait did with an object it tried.
enum class WaitTake {
    NotSignalled,
    Taken,     // signalled; auto-reset events, semaphore counts and mutexes are consumed
    Abandoned, // a mutex whose owner died holding it; the caller now owns it
};

// A 32-bit futex word that changes when an object may have become signalled, with the
// value it had before the object was tried (so that a change in between is not missed).
struct WaitWord {
    const std::atomic<uint32_t>* word = nullptr;
    uint32_t seen = 0;
    bool shared = false; // lives in memory shared with other processes
};

using WaitClock = std::chrono::steady_clock;

// Base of everything a HANDLE can name (files, mappings, events, processes, ...).
// Waitable objects (events, mutexes, semaphores, processes, threads) override the wait
// interface; everything else keeps the defaults and a wait on it fails.
class KernelObject {
public:
    virtual ~KernelObject() = default;

    virtual bool IsWaitable() const { return false; }
    // Takes the object when it is signalled, without blocking.
    virtual WaitTake TryTake() { return WaitTake::NotSignalled; }
    // Undoes a successful TryTake (a wait for all objects that could not take the rest).
    virtual void GiveBack(WaitTake) {}
    // The word to sleep on before the next TryTake; word == null means "poll".
    virtual WaitWord ChangeWord() const { return {}; }
    // True when the object can become signalled without its word changing (a mutex whose
    // owner dies, a process that ends): a multiple wait then polls at a short interval.
    virtual bool NeedsPolling() const { return ChangeWord().word == nullptr; }
    // Blocks until the object is taken or the deadline passes (NotSignalled). The default
    // sleeps on ChangeWord(); objects with a blocking primitive of their own override it.
    virtual WaitTake TakeBefore(WaitClock::time_point deadline, bool infinite);
};
using KernelObjectPtr = std::shared_ptr<KernelObject>;

// Stores the object and returns a new handle for it (never null or INVALID_HANDLE_VALUE).
HANDLE InsertHandle(KernelObjectPtr object);
// The object behind a handle, or null (with ERROR_INVALID_HANDLE) when there is none.
KernelObjectPtr LookupHandle(HANDLE handle);
// Removes a handle from the table; false when it was not there.
bool RemoveHandle(HANDLE handle);
// True for the pseudo-handles of the current process and thread.
bool IsPseudoHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

} // namespace win

BOOL CloseHandle(HANDLE handle);

#pragma GCC visibility pop
