// ThreadUnmanaged over the platform's threads.
#include "orvid/thread_unmanaged.h"

#include "win/handle.h"
#include "win/thread.h"
#include "win/wait.h"

namespace orvID {

ThreadUnmanaged::~ThreadUnmanaged() { Join(); }

DWORD __stdcall ThreadUnmanaged::Routine(void* self)
{
    static_cast<ThreadUnmanaged*>(self)->Run();
    return 0;
}

DWORD ThreadUnmanaged::ResumeCreated(HANDLE thread) { return ResumeThread(thread); }

int ThreadUnmanaged::Start()
{
    // Starting again blocks here until an earlier Run has returned and its handle is closed.
    Join();
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, Routine, this, CREATE_SUSPENDED, &id);
    if (!handle)
        throw ThreadError{-1, L"Thread creation failure!"};
    // Stored while the thread is still suspended, so both members are set before Run begins.
    m_id = id;
    m_handle = handle;
    DWORD previous = ResumeCreated(handle);
    if (previous == static_cast<DWORD>(-1)) {
        // It never ran: end it now, or Join would wait for a thread that cannot finish.
        TerminateThread(handle, 0);
        throw ThreadError{-2, L"Thread start failure!"};
    }
    // The suspend count before the resume: 1 for a thread created suspended.
    return static_cast<int>(previous);
}

// True when the thread has ended or none is held, false on timeout; a wait that fails in another
// way throws.
bool ThreadUnmanaged::Wait(DWORD milliseconds)
{
    if (!m_handle)
        return true;
    DWORD rc = WaitForSingleObject(m_handle, milliseconds);
    if (rc == WAIT_OBJECT_0)
        return true;
    if (rc == WAIT_TIMEOUT)
        return false;
    throw ThreadError{-3, L"Thread wait failure!"};
}

void ThreadUnmanaged::Join()
{
    if (!m_handle)
        return;
    // A failed wait is swallowed so that the handle is still closed and the members cleared.
    try {
        Wait(INFINITE);
    } catch (const ThreadError&) {
    }
    CloseHandle(m_handle);
    m_handle = nullptr;
    m_id = 0;
}

} // namespace orvID
