// The framework's thread object CWinThread and AfxBeginThread, over CreateThread.
// Keeps: AfxBeginThread(proc, param, priority, stack, flags) creates the thread suspended,
// sets its priority (win/thread.h maps the levels onto nice values), and resumes it unless
// CREATE_SUSPENDED was asked for; m_hThread and m_nThreadID are valid as soon as it returns.
// The thread's exit code is the procedure's result. With m_bAutoDelete (the default) the
// object deletes itself - and closes m_hThread - when the thread ends, so a caller that wants
// to wait on m_hThread afterwards clears m_bAutoDelete before resuming a suspended thread,
// as with the framework. AfxEndThread ends the calling thread early (the stack unwinds).
// An exception that leaves the procedure ends the process, as an unhandled one does there.
// AfxGetThread is the calling thread's CWinThread (null for threads not started here).
// Run without a procedure calls InitInstance and then ExitInstance; the message loop of a
// user-interface thread belongs to the window classes, which override Run.
// Leaves out: AfxBeginThread with a runtime class, thread-local module state.
#pragma once

#include "win/types.h"
#include "win/thread.h"

#pragma GCC visibility push(default)

class CWnd;

using AFX_THREADPROC = UINT (*)(LPVOID pParam);

class CWinThread {
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    virtual ~CWinThread();
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread (suspended with CREATE_SUSPENDED); FALSE with the last error set.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                      LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
    BOOL SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
    operator HANDLE() const { return m_hThread; }

    virtual BOOL InitInstance() { return FALSE; }
    virtual int Run();
    virtual int ExitInstance() { return 0; }
    // Frees the object when m_bAutoDelete is set.
    virtual void Delete();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;
};

// A new started thread object, or null when the thread could not be created.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Ends the calling thread with nExitCode; deletes its CWinThread when bDelete and
// m_bAutoDelete are set.
[[noreturn]] void AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);
CWinThread* AfxGetThread();

namespace mfc_detail {
// For the application object: makes AfxGetThread answer `thread` on the calling thread
// (the framework's main thread answers its CWinApp).
void SetCurrentThreadObject(CWinThread* thread);
} // namespace mfc_detail

#pragma GCC visibility pop
