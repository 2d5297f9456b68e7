// Base of the client's own worker threads: one suspended-then-resumed thread running Run.
// Failures to create or resume are thrown as ThreadError; destroying the object waits for
// its thread, except for a thread that never got going (a failed resume ends it instead).
#pragma once

#include "win/types.h"

#include <cstdint>
#include <string>

namespace orvID {

struct ThreadError {
    int code;
    std::wstring message;
};

class ThreadUnmanaged {
public:
    ThreadUnmanaged() = default;
    virtual ~ThreadUnmanaged();
    ThreadUnmanaged(const ThreadUnmanaged&) = delete;
    ThreadUnmanaged& operator=(const ThreadUnmanaged&) = delete;

    // The previous suspend count; throws ThreadError -1 (creation) or -2 (resume).
    virtual int Start();
    // True when the thread has ended or there is none, false on time-out; throws -3.
    virtual bool Wait(DWORD milliseconds);
    void Join();

    uint32_t ThreadId() const { return m_id; }

protected:
    virtual void Run() = 0;
    // The resume step of Start, apart so that a failing resume can be shown.
    virtual DWORD ResumeCreated(HANDLE thread);

private:
    static DWORD __stdcall Routine(void* self);

    uint32_t m_id = 0;
    HANDLE m_handle = nullptr;
};

} // namespace orvID
