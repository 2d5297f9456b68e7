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

    // Profile values in the INI file m_pszProfileName (the registry key is not used here);
    // without a profile name the reads give their defaults and the writes fail. Binary values
    // are text of two letters a byte, 'A' plus the low four bits first, then the high four.
    UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
    CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);
    // *data is a new[] block the caller deletes[]; FALSE (and null) when absent or empty.
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, BYTE** data, UINT* bytes);
    BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
    // A null value deletes the entry, a null entry the section.
    BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT bytes);

    LPCWSTR m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CString m_registryKey;
    int m_exitCode = 0;
    LPCWSTR m_pszProfileName = nullptr;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Offers the message to the CWnd objects from its window up to the top-level window.
BOOL AfxPreTranslateTree(MSG* msg);
// The program's main(): runs the application object's InitInstance, Run and ExitInstance.
int AfxWinMain(int argc, char** argv);

#pragma GCC visibility pop
