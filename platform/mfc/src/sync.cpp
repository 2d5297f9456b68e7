// CEvent, CMutex, CSemaphore, CCriticalSection and CSingleLock.
#include "mfc/sync.h"

#include "win/handle.h"
#include "win/sync.h"
#include "win/wait.h"

#include <chrono>

// Wraps event, mutex and semaphore handles in objects that own them, plus a critical section built
// on a timed C++ lock instead of a handle. The constructors pass new handles through Created,
// which turns a null into a CResourceException, and the CSyncObject destructor closes them.
// CSingleLock records in m_bAcquired whether it holds its object, so its destructor releases just
// what it took.
void AfxThrowResourceException() { throw new CResourceException(); }

namespace {

HANDLE Created(HANDLE handle)
{
    if (handle == nullptr)
        AfxThrowResourceException();
    return handle;
}

} // namespace

CSyncObject::CSyncObject(LPCWSTR pstrName) : m_hObject(nullptr) { (void)pstrName; }

CSyncObject::~CSyncObject()
{
    if (m_hObject != nullptr)
        CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout)
{
    DWORD result = WaitForSingleObject(m_hObject, dwTimeout);
    // An abandoned mutex counts as locked: its last owner ended without releasing it, and the wait
    // has made the caller the owner.
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

BOOL CSyncObject::Unlock(LONG lCount, LPLONG lpPrevCount)
{
    (void)lCount;
    (void)lpPrevCount;
    return TRUE;
}

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCWSTR lpszName, LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(lpszName)
{
    // An event has no owner; bInitiallyOwn is its initial signalled state.
    m_hObject = Created(CreateEventW(lpsaAttribute, bManualReset, bInitiallyOwn, lpszName));
}

BOOL CEvent::SetEvent() { return ::SetEvent(m_hObject); }

BOOL CEvent::ResetEvent() { return ::ResetEvent(m_hObject); }

CMutex::CMutex(BOOL bInitiallyOwn, LPCWSTR lpszName, LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(lpszName)
{
    m_hObject = Created(CreateMutexW(lpsaAttribute, bInitiallyOwn, lpszName));
}

BOOL CMutex::Unlock() { return ReleaseMutex(m_hObject); }

CSemaphore::CSemaphore(LONG lInitialCount, LONG lMaxCount, LPCWSTR pstrName,
                       LPSECURITY_ATTRIBUTES lpsaAttributes)
    : CSyncObject(pstrName)
{
    m_hObject = Created(CreateSemaphoreW(lpsaAttributes, lInitialCount, lMaxCount, pstrName));
}

BOOL CSemaphore::Unlock(LONG lCount, LPLONG lpPrevCount)
{
    return ReleaseSemaphore(m_hObject, lCount, lpPrevCount);
}

BOOL CCriticalSection::Lock(DWORD dwTimeout)
{
    // INFINITE is 0xFFFFFFFF, which as milliseconds would be a limit of about 49.7 days.
    if (dwTimeout == INFINITE) {
        m_sect.lock();
        return TRUE;
    }
    return m_sect.try_lock_for(std::chrono::milliseconds(dwTimeout));
}

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject)
{
    if (m_pObject == nullptr)
        AfxThrowInvalidArgException();
    if (bInitialLock)
        Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD dwTimeOut)
{
    // Locking again while held returns TRUE without a second wait, so one Unlock is enough.
    if (!m_bAcquired)
        m_bAcquired = m_pObject->Lock(dwTimeOut);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock()
{
    // If the release fails the flag stays set, and a later Unlock or the destructor tries again.
    if (m_bAcquired)
        m_bAcquired = !m_pObject->Unlock();
    // The framework answers TRUE when nothing is held any more.
    return !m_bAcquired;
}

BOOL CSingleLock::Unlock(LONG lCount, LPLONG lPrevCount)
{
    if (m_bAcquired)
        m_bAcquired = !m_pObject->Unlock(lCount, lPrevCount);
    return !m_bAcquired;
}
