// Waiting on kernel objects: events, mutexes, semaphores, processes and threads, also
// objects that live in other processes, mixed freely in one multiple wait.
// Keeps: WAIT_OBJECT_0 + i when object i was signalled (and taken: an auto-reset event is
// reset, a semaphore count taken, a mutex owned); when several are signalled, the LOWEST
// index wins; WAIT_ABANDONED_0 + i for a mutex whose owner ended holding it (the caller
// now owns it); WAIT_TIMEOUT when the time-out passes (0 only tests; INFINITE never
// times out); WAIT_FAILED with ERROR_INVALID_HANDLE for a bad or unwaitable handle, and
// with ERROR_INVALID_PARAMETER for 0 or more than MAXIMUM_WAIT_OBJECTS handles or, with
// waitAll, one object given twice; the pseudo-handles of the current process and thread
// are waitable alone but fail a multiple wait with ERROR_INVALID_HANDLE.
// A single wait blocks in the kernel (futex, robust mutex lock, pidfd poll). A multiple
// wait sleeps on all the objects' futex words at once (futex_waitv); when the set holds a
// mutex or a process, whose owner's death or end moves no word, it also looks again every
// 10 ms. waitAll takes the objects one by one once they all look signalled and gives back
// what it took when one was taken meanwhile, so it is not one atomic step across
// processes (no object is ever lost or taken twice).
// Leaves out: alertable waits (APCs), message waits, SignalObjectAndWait.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

#pragma GCC visibility pop
