// The process-wide thread library: threads created suspended, named, started, paused and
// resumed, given one of five priority levels, stopped; a table of thread records keyed by
// the operating-system thread id; failures of a thread routine reported to the event log
// under the source "ThreadLib".
//
// Pausing and killing are cooperative. Stopping a thread at an arbitrary point can leave
// the allocator or a decoder's lock held, so SuspendThread asks the thread to pause and it
// does so at its next safe point (ThreadLib::SafePoint, which long-running loops call at
// least every ~100 ms); ResumeSuspended lets it go on. KillThread asks the thread to stop,
// wakes it from SafePoint / SleepOrStop, and waits up to kKillJoinMs for it to end; only a
// thread that is still running then is terminated hard (TerminateThread), as a last resort.
// The hard kill happens while the library lock is held, and every library step (including
// a thread's own end-of-thread step) runs under that lock, so a killed thread can never
// leave a library lock held; locks of its own that it held stay held.
//
// Threads: every function may be called from any thread once Startup has run; before
// Startup and after Shutdown every operation on a thread id fails (returns 0).
#pragma once

#include "mfc/cstring.h"
#include "win/windows.h"
#include "win/event_log.h"
#include "win/thread.h"

#include <cstdint>
#include <optional>

class ThreadLib {
public:
    using Routine = uint32_t (*)(void* argument);

    // Time a kill waits for a thread to stop by itself before terminating it.
    static constexpr DWORD kKillJoinMs = 3000;
    static constexpr int kDefaultTableSize = 1999;

    // An unnamed semaphore used as a two-state signal (count 0, maximum 1 by default).
    class Semaphore {
    public:
        explicit Semaphore(LONG initialCount = 0, LONG maximumCount = 1);
        ~Semaphore();
        Semaphore(const Semaphore&) = delete;
        Semaphore& operator=(const Semaphore&) = delete;

        bool IsValid() const { return m_handle != nullptr; }
        // The kernel semaphore, for a wait on it together with other objects.
        HANDLE Handle() const { return m_handle; }
        // 1 when obtained, 0 on any other wait result (waits without limit).
        int Wait();
        // 1 when obtained within `milliseconds`, 0 on time-out or failure.
        int WaitFor(DWORD milliseconds);
        // 1 when the count was raised, 0 when it failed (e.g. already at its maximum).
        int Release();
        // Closes the handle (also done by the destructor).
        void Close();

    private:
        HANDLE m_handle = nullptr;
        LONG m_initialCount;
        LONG m_maximumCount;
    };

    // A snapshot of one thread's record.
    struct ThreadInfo {
        uint32_t id = 0;
        int32_t state = 0; // 1 created and suspended, 2 started
        CString name;      // empty until SetThreadName
        bool pauseRequested = false;
    };

    // Starts the library for the process (both programs pass 1999): non-zero on success.
    static int Startup(int tableSize);
    // Opens the library, builds the table and registers the calling thread: its id, 0 on failure.
    static uint32_t Init(int tableSize);
    // Frees the table and the starter record and marks the library shut down: 1.
    // Call it after every thread the program still controls has been killed; threads that
    // end later free their own records and never touch the table.
    static int Shutdown();
    // 1 when Shutdown returned non-zero, else 0.
    static int Cleanup();

    // Creates a suspended thread running routine(argument) and registers it (state 1):
    // the new thread's id, 0 on failure. The argument stays the caller's to free.
    static uint32_t CreateThread(Routine routine, void* argument);
    // Stores a copy of the name: 1, or 0 for an unknown id.
    static int SetThreadName(uint32_t threadId, const wchar_t* name);
    // Starts a thread in state 1 (it becomes 2): 1, else 0 (unknown id or already started).
    static int ResumeThread(uint32_t threadId);
    // Asks the thread to pause at its next safe point: 1, or 0 for an unknown id.
    static int SuspendThread(uint32_t threadId);
    // Lets a thread paused by SuspendThread go on: 1, or 0 for an unknown id.
    static int ResumeSuspended(uint32_t threadId);
    // Level 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest: the system
    // call's result (non-zero on success), 0 for an unknown id or level.
    static int SetThreadPriority(uint32_t threadId, int level);
    // Stops the thread (see the top of this file), unregisters it and wakes its waiters:
    // 1 when it was stopped or killed, 0 for an unknown id (never created, or already ended).
    // A thread that kills itself is only asked to stop (1).
    static int KillThread(uint32_t threadId);
    // A snapshot of a registered thread's record, or none.
    static std::optional<ThreadInfo> FindThread(uint32_t threadId);

    // Safe point of the calling thread: blocks while a pause is requested; true when the
    // thread is asked to stop (its routine should return soon). Threads not made by the
    // library never pause and are never asked to stop.
    static bool SafePoint();
    // True when the calling thread is asked to stop.
    static bool StopRequested();
    // Sleeps up to `milliseconds`, returning early when the thread is asked to stop:
    // true when it was. Looping threads sleep with it so that a kill ends them promptly.
    static bool SleepOrStop(DWORD milliseconds);

    // The locale every library thread sets before its routine runs (SetThreadLocale);
    // 0, the default, leaves new threads at the user default. Kept across Init and Shutdown.
    static void SetLocaleSetting(LCID locale);
    static LCID LocaleSetting();

    // The text written to the event log for a thread routine that threw.
    static CString ExceptionReportText(const wchar_t* threadName);
};

// "HH:MM:SS" of a number of seconds ("%02d:%02ld:%02ld"; hours may exceed two digits).
CString FormatSecondsHms(uint32_t seconds);
// Seconds of an "HH:MM:SS" text: hours from the first two characters, minutes from the
// four starting at the fourth, seconds from the last two; each read as the decimal
// digits at its start (none reads as 0).
int ParseHmsToSeconds(const CString& text);
