// CAMThread: a worker thread that takes requests from its owner, one at a time.
// Keeps: Create starts ThreadProc on a new thread (false when one runs); CallWorker posts
// a request and waits for the worker's Reply; GetRequest/CheckRequest read it on the
// worker. Close waits for the thread to end: nothing here ever terminates a thread, so an
// owner asks its worker to leave (a request such as CMD_EXIT) and then closes.
#pragma once

#include "dshow/base_sync.h"
#include "win/types.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#pragma GCC visibility push(default)

class CAMThread {
public:
    explicit CAMThread(HRESULT* hr = nullptr);
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    BOOL Create();
    BOOL ThreadExists() const { return m_thread.joinable(); }
    // Posts a request and waits for its reply.
    DWORD CallWorker(DWORD request);
    // On the worker: waits for the next request.
    DWORD GetRequest();
    // On the worker: true and the request when one is waiting.
    BOOL CheckRequest(DWORD* request);
    void Reply(DWORD result);
    // Waits for the thread to end.
    void Close();
    // An event signalled while a request waits (for the worker's multiple waits).
    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

    CCritSec m_AccessLock; // serialises callers of CallWorker
    CCritSec m_WorkerLock; // held by the worker while it handles a request (by convention)

protected:
    virtual DWORD ThreadProc() = 0;

private:
    CAMEvent m_EventSend;
    CAMEvent m_EventComplete;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
    std::thread m_thread;
};

#pragma GCC visibility pop
