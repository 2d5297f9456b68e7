// Locks and events of the base classes.
// Keeps: CCritSec is recursive, as a critical section; CAutoLock holds one for a scope.
// CAMEvent wraps a kernel event (win/sync.h), so its handle can be given to a clock's
// AdviseTime or waited on with WaitForMultipleObjects. CAMMsgEvent is left out.
#pragma once

#include "win/sync.h"
#include "win/wait.h"

#include <mutex>

#pragma GCC visibility push(default)

class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    std::recursive_mutex& Native() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : m_lock(lock) { m_lock->Lock(); }
    ~CAutoLock() { m_lock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_lock;
};

class CAMEvent {
public:
    explicit CAMEvent(BOOL manualReset = FALSE, HRESULT* hr = nullptr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    // True when signalled within the time-out.
    BOOL Wait(DWORD milliseconds = INFINITE) { return WaitForSingleObject(m_hEvent, milliseconds) == WAIT_OBJECT_0; }
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent;
};

#pragma GCC visibility pop
