// Threads: creation (also suspended), suspension, priorities, exit codes, termination.
// Keeps:
//  - CreateThread and _beginthreadex start a thread that runs the routine; with
//    CREATE_SUSPENDED it waits for ResumeThread. A thread handle is signalled when the
//    thread ends; GetExitCodeThread gives STILL_ACTIVE until then, then the routine's
//    result (or the ExitThread / _endthreadex / TerminateThread code). Thread ids are the
//    kernel's thread ids (gettid); GetCurrentThread() is the pseudo-handle of the caller.
//  - SuspendThread and ResumeThread count as on Windows (each returns the previous count,
//    the thread runs while the count is 0, at most 127). A running thread really stops:
//    a signal sends it into a handler that sleeps until its count is 0 again;
//    SuspendThread returns once it is parked there (or after 2 s if its signals are
//    blocked; it parks as soon as they are not).
//  - SetThreadPriority remembers the level, so GetThreadPriority returns what was set, and
//    applies it as the thread's nice value: IDLE 19, LOWEST 10, BELOW_NORMAL 5, NORMAL 0,
//    ABOVE_NORMAL -5, HIGHEST -10, TIME_CRITICAL -20. Without the right to raise priority
//    (CAP_SYS_NICE or RLIMIT_NICE), levels above the current nice value are only
//    remembered.
//  - TerminateThread ends the thread where it is, as on Windows: no destructors, no
//    thread-local clean-up, its stack is not freed; mutexes (win/sync.h) it owns become
//    abandoned. It is only safe for a thread that holds no lock: a thread stopped inside
//    malloc or holding any lock of its own leaves that lock held for good. Suspension and
//    termination wait while the thread is inside one of this layer's own short locked
//    sections (handle, name, view and process tables, suspension bookkeeping), so those
//    locks are never left held; otherwise SuspendThread has the same hazard as on Windows
//    (suspending a thread that holds a lock the suspender needs, malloc's included,
//    deadlocks).
//  - OpenThread gives a new handle of a live thread by id (the access asked for is not
//    checked; the handle waits like the creator's); an id of an ended or unknown thread
//    fails with ERROR_INVALID_PARAMETER.
// Leaves out: thread affinity, SetThreadDescription, thread security.
// Uses the signal SIGRTMIN + 4 for suspension and termination.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259u
#endif
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
#define MAXIMUM_SUSPEND_COUNT 127
#ifndef ERROR_SIGNAL_REFCOUNT_EXCEEDED
#define ERROR_SIGNAL_REFCOUNT_EXCEEDED 156L
#endif

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The runtime library's variant: 0 on failure, else the handle as an integer.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* parameter,
                         unsigned initFlags, unsigned* threadId);
[[noreturn]] void _endthreadex(unsigned exitCode);
// Ends the calling thread; the stack unwinds (destructors run).
[[noreturn]] void ExitThread(DWORD exitCode);

// Both return the previous suspend count, or (DWORD)-1 on failure.
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);

BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

HANDLE OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();

#pragma GCC visibility pop
