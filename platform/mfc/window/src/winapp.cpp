// CWinApp and the framework's main function.
#include "mfc/winapp.h"

#include "mfc/app_frame.h"
#include "mfc/dialog.h"

namespace {

// Runs the application: AfxWinMain takes the CWinApp that registered itself here on construction,
// calls InitInstance and then Run. Run does idle work while the queue is empty and otherwise pumps
// messages, offering each to PreTranslateMessage before it is dispatched. The application object
// must therefore exist before AfxWinMain is entered, or that returns -1.
CWinApp* g_app = nullptr;

} // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    // A later CWinApp may have taken the slot, and its registration must survive this destructor.
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::ExitInstance()
{
    return m_exitCode;
}

BOOL CWinApp::OnIdle(LONG)
{
    // Frees the temporary wrappers, so pointers from FromHandle do not outlast an idle pass.
    AfxDeleteTempObjects();
    return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg)
{
    return AfxPreTranslateTree(msg);
}

BOOL CWinApp::PumpMessage()
{
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT, whose wParam carries the exit code that ExitInstance
    // reports.
    if (!::GetMessageW(&msg, nullptr, 0, 0)) {
        m_exitCode = static_cast<int>(msg.wParam);
        return FALSE;
    }
    if (!PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return TRUE;
}

int CWinApp::Run()
{
    LONG idle = 0;
    while (true) {
        MSG msg;
        // PM_NOREMOVE leaves the message queued for PumpMessage. Once OnIdle returns FALSE the
        // loop ends, and PumpMessage blocks until something arrives.
        while (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idle++))
                break;
        }
        if (!PumpMessage())
            break;
        if (msg.message != WM_TIMER && msg.message != WM_PAINT)
            idle = 0;
    }
    return ExitInstance();
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    return g_app ? g_app->m_hInstance : nullptr;
}

BOOL AfxPreTranslateTree(MSG* msg)
{
    // Walks from the target window up to its top-level window, and the first object to return TRUE
    // ends the walk. The WS_CHILD test matters because GetParent returns the owner for a popup,
    // which would carry the walk into another window tree.
    for (HWND hwnd = msg->hwnd; hwnd; hwnd = (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? ::GetParent(hwnd) : nullptr) {
        if (CWnd* wnd = CWnd::FromHandlePermanent(hwnd))
            if (wnd->PreTranslateMessage(msg))
                return TRUE;
    }
    return FALSE;
}

BOOL AfxPreTranslateMessage(MSG* msg)
{
    if (auto* app = dynamic_cast<CWinApp*>(AfxGetThread()))
        return app->PreTranslateMessage(msg);
    return AfxPreTranslateTree(msg);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT)
{
    CWnd* main = AfxGetMainWnd();
    HWND owner = main ? main->m_hWnd : nullptr;
    const CWinApp* app = AfxGetApp();
    return ::MessageBoxW(owner, text, app && app->m_pszAppName ? app->m_pszAppName : L"", type);
}

void AfxEnableControlContainer()
{
}

int AfxWinMain(int, char**)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    mfc_detail::SetCurrentThreadObject(app);
    // A FALSE from InitInstance skips the message loop, but ExitInstance still runs and supplies
    // the exit code.
    if (!app->InitInstance()) {
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
