// CWinApp: the application object. AfxWinMain runs InitInstance; when it answers TRUE, Run
// pumps messages (calling OnIdle while the queue is empty and PreTranslateMessage before each
// dispatch) until WM_QUIT; ExitInstance's result is the process exit code.
#pragma once

#include "mfc/thread.h"
#include "mfc/wnd.h"

#pragma GCC visibility push(default)

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    BOOL InitInstance() override { return TRUE; }
    int ExitInstance() override;
    int Run() override;
    virtual BOOL OnIdle(LONG count);
    virtual BOOL PreTranslateMessage(MSG* msg);
    // One pass of the loop: gets, pre-translates and dispatches a message; FALSE on WM_QUIT.
    BOOL PumpMessage();

    HCURSOR LoadStandardCursor(LPCWSTR name) const { return ::LoadCursorW(nullptr, name); }
    HICON LoadStandardIcon(LPCWSTR name) const { return ::LoadIconW(nullptr, name); }
    void SetRegistryKey(LPCWSTR key) { m_registryKey = key ? key : L""; }

    LPCWSTR m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CString m_registryKey;
    int m_exitCode = 0;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Offers the message to the CWnd objects from its window up to the top-level window.
BOOL AfxPreTranslateTree(MSG* msg);
// The program's main(): runs the application object's InitInstance, Run and ExitInstance.
int AfxWinMain(int argc, char** argv);

#pragma GCC visibility pop
