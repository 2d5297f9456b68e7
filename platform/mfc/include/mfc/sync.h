// The framework's synchronisation classes over the kernel stand-in's objects.
// Keeps: CEvent, CMutex and CSemaphore own a kernel HANDLE (m_hObject, usable with
// WaitForSingleObject/WaitForMultipleObjects, named objects shared across processes as
// win/sync.h describes); Lock(timeout) is TRUE when the wait returned WAIT_OBJECT_0 or
// WAIT_ABANDONED (the mutex is then owned), FALSE on time-out or failure; an object that
// cannot be created throws CResourceException*. CEvent defaults to auto-reset and not
// signalled, CMutex to not owned, CSemaphore to a count of 1 of at most 1.
// CCriticalSection is an in-process recursive lock (no kernel object, m_hObject is null);
// unlike the framework's, its Lock honours a time-out. CSingleLock locks one object,
// remembers whether it holds it, and unlocks in its destructor.
// Leaves out: PulseEvent, CMultiLock, security attributes (accepted and ignored).
#pragma once

#include "mfc/exception.h"
#include "win/types.h"

#include <mutex>

#pragma GCC visibility push(default)

class CResourceException : public CSimpleException {
public:
    CResourceException() : CSimpleException(L"A required resource was unavailable.") {}
};
[[noreturn]] void AfxThrowResourceException();

class CSyncObject {
public:
    explicit CSyncObject(LPCWSTR pstrName);
    virtual ~CSyncObject();
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    // Waits for the object; TRUE when it was taken within dwTimeout milliseconds.
    virtual BOOL Lock(DWORD dwTimeout = INFINITE);
    virtual BOOL Unlock() = 0;
    virtual BOOL Unlock(LONG lCount, LPLONG lpPrevCount = nullptr);

    operator HANDLE() const { return m_hObject; }

    HANDLE m_hObject;
};

class CEvent : public CSyncObject {
public:
    explicit CEvent(BOOL bInitiallyOwn = FALSE, BOOL bManualReset = FALSE, LPCWSTR lpszName = nullptr,
                    LPSECURITY_ATTRIBUTES lpsaAttribute = nullptr);
    BOOL SetEvent();
    BOOL ResetEvent();
    // Nothing to release: waiting on an event does not own it.
    BOOL Unlock() override { return TRUE; }
    using CSyncObject::Unlock;
};

class CMutex : public CSyncObject {
public:
    explicit CMutex(BOOL bInitiallyOwn = FALSE, LPCWSTR lpszName = nullptr,
                    LPSECURITY_ATTRIBUTES lpsaAttribute = nullptr);
    BOOL Unlock() override;
    using CSyncObject::Unlock;
};

class CSemaphore : public CSyncObject {
public:
    explicit CSemaphore(LONG lInitialCount = 1, LONG lMaxCount = 1, LPCWSTR pstrName = nullptr,
                        LPSECURITY_ATTRIBUTES lpsaAttributes = nullptr);
    BOOL Unlock() override { return Unlock(1, nullptr); }
    // Releases lCount; FALSE (nothing released) past the maximum count.
    BOOL Unlock(LONG lCount, LPLONG lpPrevCount = nullptr) override;
};

class CCriticalSection : public CSyncObject {
public:
    CCriticalSection() : CSyncObject(nullptr) {}
    BOOL Lock() { m_sect.lock(); return TRUE; }
    BOOL Lock(DWORD dwTimeout) override;
    BOOL Unlock() override { m_sect.unlock(); return TRUE; }
    using CSyncObject::Unlock;

private:
    std::recursive_timed_mutex m_sect;
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // TRUE when the object is now held (also when it already was).
    BOOL Lock(DWORD dwTimeOut = INFINITE);
    BOOL Unlock();
    BOOL Unlock(LONG lCount, LPLONG lPrevCount = nullptr);
    BOOL IsLocked() const { return m_bAcquired; }

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired = FALSE;
};

#pragma GCC visibility pop
