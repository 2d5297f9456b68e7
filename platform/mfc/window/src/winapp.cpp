// CWinApp and the framework's main function.
#include "mfc/winapp.h"

#include "mfc/dialog.h"
#include "win/registry.h"

#include <vector>

namespace {

CWinApp* g_app = nullptr;

} // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::ExitInstance()
{
    return m_exitCode;
}

BOOL CWinApp::OnIdle(LONG)
{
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

namespace {

// "Software\<key>\<app>" plus "\<section>" when one is given; empty without a key.
CString ProfileKeyPath(const CWinApp& app, LPCWSTR section)
{
    if (app.m_registryKey.IsEmpty())
        return CString();
    CString path = L"Software\\" + app.m_registryKey + L"\\" + CString(app.m_pszAppName ? app.m_pszAppName : L"");
    if (section && *section)
        path += CString(L"\\") + section;
    return path;
}

} // namespace

BOOL CWinApp::WriteProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR value)
{
    const CString path = ProfileKeyPath(*this, section);
    if (path.IsEmpty() || !section)
        return FALSE;
    if (!entry)
        return ::RegDeleteTreeW(HKEY_CURRENT_USER, path) == ERROR_SUCCESS
            && ::RegDeleteKeyW(HKEY_CURRENT_USER, path) == ERROR_SUCCESS;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG result;
    if (!value) {
        result = ::RegDeleteValueW(key, entry);
    } else {
        const std::vector<BYTE> bytes = win::RegStringBytes(value);
        result = ::RegSetValueExW(key, entry, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

CString CWinApp::GetProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue)
{
    const CString fallback(defaultValue ? defaultValue : L"");
    const CString path = ProfileKeyPath(*this, section);
    if (path.IsEmpty() || !entry)
        return fallback;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return fallback;
    DWORD type = 0;
    DWORD size = 0;
    CString result = fallback;
    if (::RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<BYTE> bytes(size);
        if (::RegQueryValueExW(key, entry, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            result = CString(win::RegStringFromBytes(bytes.data(), bytes.size()).c_str());
        }
    }
    ::RegCloseKey(key);
    return result;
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
    if (!app->InitInstance()) {
        if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd)
            app->m_pMainWnd->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}
