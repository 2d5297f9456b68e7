// Framework window class registration.
#include "mfc/wnd_class.h"

#include "mfc/sync.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

// Lets window classes be registered more than once without harm: a class already found under the
// same instance and name counts as success. Names for framework classes are built from style,
// cursor, brush and icon, so equal arguments share one class. A static set under a mutex owns
// those names, and a name whose registration fails is taken out again before the exception.
BOOL AfxRegisterClass(WNDCLASSW* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName)
        return FALSE;
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(windowClass->hInstance, windowClass->lpszClassName, &existing))
        return TRUE;
    return RegisterClassW(windowClass) != 0;
}

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    static std::mutex lock;
    static std::set<std::wstring> names; // node-based: the pointers handed out stay valid
    wchar_t name[96];
    // The longest name is 4 + 8 + 3 × 16 digits + 3 colons = 63 characters, which fits in 96.
    swprintf(name, 96, L"Afx:%x:%llx:%llx:%llx", classStyle,
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(cursor)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(background)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(icon)));
    std::lock_guard guard(lock);
    auto found = names.find(name);
    if (found != names.end())
        return found->c_str();
    const std::wstring& stored = *names.insert(name).first;
    WNDCLASSW wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = stored.c_str();
    if (!AfxRegisterClass(&wc)) {
        names.erase(stored);
        AfxThrowResourceException();
    }
    return stored.c_str();
}
