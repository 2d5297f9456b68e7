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
    // The framework profile lives under HKCU "Software\<key>\<profile name>"; the profile
    // name is the application name. Without a key nothing is read or written (the ini file
    // form of the framework is not kept).
    void SetRegistryKey(LPCWSTR key) { m_registryKey = key ? key : L""; }
    // Values of the framework profile: "section" is a subkey of the profile key, "entry" a
    // REG_SZ value. Write returns FALSE when the key cannot be made or the value written;
    // a null entry removes the section's key, a null value the entry.
    BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
    CString GetProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);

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
// What the framework's message loops offer a message to before dispatching it: the
// application object's PreTranslateMessage on its own thread (so the modal loops of dialogs
// reach it, as the framework's do), the window tree elsewhere. TRUE when it was handled.
BOOL AfxPreTranslateMessage(MSG* msg);
// The framework's message box: owned by the main window, captioned with the application name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
// ActiveX controls are not hosted here; kept so start-up reads as it does elsewhere.
void AfxEnableControlContainer();
// Offers the message to the CWnd objects from its window up to the top-level window.
BOOL AfxPreTranslateTree(MSG* msg);
// The program's main(): runs the application object's InitInstance, Run and ExitInstance.
int AfxWinMain(int argc, char** argv);

#pragma GCC visibility pop
