// Events, mutexes and semaphores, named or unnamed, shared between processes.
// Keeps:
//  - Names share one namespace with file mappings; `Global\` and `Local\` reach the same
//    objects (no sessions here). Create* on an existing name returns that object with
//    ERROR_ALREADY_EXISTS (its initial state, owner and counts are then ignored); a name
//    held by another kind of object fails with ERROR_INVALID_HANDLE; Open* of a name that
//    nobody holds fails with ERROR_FILE_NOT_FOUND. An object lives while any process
//    holds a handle (or a view, for mappings); a crashed process leaves no name in use.
//  - Events: manual-reset events stay signalled until ResetEvent and release every waiter;
//    auto-reset events release exactly one waiter per SetEvent and reset as they do.
//  - Mutexes: owned by a thread, recursive (each wait needs one ReleaseMutex);
//    ReleaseMutex by another thread fails with ERROR_NOT_OWNER. When the owning thread or
//    process ends without releasing, the next wait takes it and returns WAIT_ABANDONED.
//  - Semaphores: initial and maximum count; ReleaseSemaphore past the maximum fails with
//    ERROR_TOO_MANY_POSTS and changes nothing.
// Leaves out: PulseEvent (unreliable on Windows too), security descriptors and access
// rights (every handle has full access), the *Ex variants, object names per user session.
// Names are case-sensitive, as on Windows.
// How objects live: each named object is a POSIX shared-memory segment of this user
// ("/dev/shm/orvk.<uid>.<namespace>.<escaped name>"; escaping keeps every name inside the
// namespace). Every process that holds it keeps a shared open-file-description lock on it,
// which the kernel drops when the process ends, however it ends; the last holder to close
// removes the name, and a creator that finds a segment nobody holds (left by a crash)
// starts it afresh, zero-filled. Event and semaphore states are futex words in the
// segment; a mutex is a process-shared robust pthread mutex, whose owner's death the
// kernel reports (WAIT_ABANDONED). ORV_OBJECT_NAMESPACE in the environment selects a
// separate set of names. Closing the last handle of a mutex that a thread of this process
// still owns keeps the object until the process ends.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define SYNCHRONIZE 0x00100000u
#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x001F0003u

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// maximumCount must be positive and initialCount in 0..maximumCount (ERROR_INVALID_PARAMETER).
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// previousCount (may be null) receives the count before the release.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES a, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return CreateEventW(a, manualReset, initialState, name);
}
inline HANDLE OpenEvent(DWORD access, BOOL inherit, LPCWSTR name) { return OpenEventW(access, inherit, name); }
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES a, BOOL initialOwner, LPCWSTR name)
{
    return CreateMutexW(a, initialOwner, name);
}
inline HANDLE OpenMutex(DWORD access, BOOL inherit, LPCWSTR name) { return OpenMutexW(access, inherit, name); }
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES a, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    return CreateSemaphoreW(a, initialCount, maximumCount, name);
}
inline HANDLE OpenSemaphore(DWORD access, BOOL inherit, LPCWSTR name)
{
    return OpenSemaphoreW(access, inherit, name);
}

#pragma GCC visibility pop
