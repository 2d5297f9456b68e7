// CWinThread and AfxBeginThread.
#include "mfc/thread.h"

#include "mfc/exception.h"
#include "win/error.h"
#include "win/handle.h"

namespace {

// Starts threads and ties them to their CWinThread through this thread-local pointer. CreateThread
// hands the object to ThreadEntry, which stores it here, runs the thread function or Run, and ends
// in FinishThread. An object with m_bAutoDelete set is gone once its thread finishes, so other
// threads must not use it after that.
thread_local CWinThread* t_currentThread = nullptr;

// Ends the thread's life as the framework does: the object goes away if it deletes itself.
void FinishThread(CWinThread* thread, BOOL bDelete)
{
    // Cleared before the delete, so that AfxGetThread on this thread cannot return a destroyed
    // object.
    t_currentThread = nullptr;
    if (bDelete && thread != nullptr)
        thread->Delete();
}

DWORD ThreadEntry(LPVOID parameter)
{
    auto* thread = static_cast<CWinThread*>(parameter);
    t_currentThread = thread;
    UINT result;
    if (thread->m_pfnThreadProc != nullptr)
        result = thread->m_pfnThreadProc(thread->m_pThreadParams);
    else
        result = UINT(thread->Run());
    FinishThread(thread, TRUE);
    return result;
}

} // namespace

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam)
{
}

CWinThread::~CWinThread()
{
    // Closing the handle does not stop the thread, so this also works when the thread deletes its
    // own object.
    if (m_hThread != nullptr)
        CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    // Always start suspended, so that the handle and id are stored before the thread can
    // finish and delete this object.
    DWORD id = 0;
    HANDLE handle = ::CreateThread(lpSecurityAttrs, nStackSize, ThreadEntry, this,
                                   dwCreateFlags | CREATE_SUSPENDED, &id);
    if (handle == nullptr)
        return FALSE;
    m_hThread = handle;
    m_nThreadID = id;
    // Once resumed, the thread may delete this object at any moment; hence the local handle, and
    // no member is touched afterwards.
    if ((dwCreateFlags & CREATE_SUSPENDED) == 0)
        ::ResumeThread(handle);
    return TRUE;
}

int CWinThread::Run()
{
    InitInstance();
    return ExitInstance();
}

void CWinThread::Delete()
{
    if (m_bAutoDelete)
        delete this;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    if (pfnThreadProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* thread = mfc_detail::WithMemoryException(
        [&] { return new CWinThread(pfnThreadProc, pParam); });
    // Suspended whatever the caller asked for, so that the priority is set before the thread
    // function runs. The caller's own flag decides below whether to resume.
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if ((dwCreateFlags & CREATE_SUSPENDED) == 0)
        thread->ResumeThread();
    return thread;
}

void AfxEndThread(UINT nExitCode, BOOL bDelete)
{
    // ExitThread does not return to ThreadEntry, so the clean-up there would be skipped without
    // this call.
    FinishThread(t_currentThread, bDelete);
    ExitThread(nExitCode);
}

CWinThread* AfxGetThread() { return t_currentThread; }

void mfc_detail::SetCurrentThreadObject(CWinThread* thread) { t_currentThread = thread; }
