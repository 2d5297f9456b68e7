// Window class registration: names compare case-insensitively, classes are process-wide.
#include "gui/window.h"

#include "control_common.h"
#include "dialog_state.h"
#include "window_object.h"
#include "win/error.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>

namespace gui {

namespace {

// Builds the map key under which a class is stored and looked up. Letters are lowered one by one,
// so "EDIT" and "Edit" both give "edit". An integer name becomes "#" plus its decimal value, so
// 32770 finds a class registered as "#32770". The name must not be null.
std::wstring Key(LPCWSTR name)
{
    std::wstring key;
    if (IS_INTRESOURCE(name)) {
        key = L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
        return key;
    }
    for (const wchar_t* p = name; *p; ++p)
        key.push_back(static_cast<wchar_t>(std::towlower(*p)));
    return key;
}

std::map<std::wstring, WindowClassPtr>& Classes()
{
    static std::map<std::wstring, WindowClassPtr> classes;
    return classes;
}

// The counter has no lock of its own, so call this with TreeLock() held, as RegisterClassExW does.
// Values rise by one for each new class and are not handed out again after UnregisterClassW.
ATOM NextAtom()
{
    static ATOM next = 0xC000;
    return next++;
}

} // namespace

// Returns shared ownership, so the class stays usable after the lock is released, even if another
// thread unregisters it. A null or unknown name gives nullptr without touching the last error;
// callers choose their own code.
WindowClassPtr FindWindowClass(LPCWSTR name)
{
    if (!name)
        return nullptr;
    static std::once_flag systemClasses;
    // The first lookup registers the built-in classes, and other threads wait here until that is
    // done. The three functions must not look up a class through FindWindowClass, since
    // re-entering call_once on the same flag would hang.
    std::call_once(systemClasses, [] {
        RegisterDialogClass();
        RegisterBasicControlClasses();
        RegisterStandardControlClasses();
    });
    std::lock_guard guard(TreeLock());
    auto it = Classes().find(Key(name));
    return it == Classes().end() ? nullptr : it->second;
}

} // namespace gui

using namespace gui;

ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    // The integer test has to come before the name is dereferenced, because an integer name is not
    // a readable address.
    if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Held from the duplicate test to the insertion, so two threads cannot both register the same
    // name.
    std::lock_guard guard(TreeLock());
    std::wstring key = Key(wc->lpszClassName);
    if (Classes().count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    // The caller's spelling is kept here for GetClassNameW; only the key is lowered.
    cls->name = wc->lpszClassName;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->clsExtra = wc->cbClsExtra;
    cls->wndExtra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->iconSmall = wc->hIconSm;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    // A negative size counts as zero. This vector's length is the bound that GetClassLongPtrW and
    // SetClassLongPtrW check against.
    cls->extra.assign(static_cast<size_t>(std::max(0, wc->cbClsExtra)), 0);
    Classes()[key] = cls;
    return NextAtom();
}

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The initialiser is positional. The plain structure has no small icon, so the last member is
    // null, and the name is checked by RegisterClassExW.
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                   wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

// The instance is ignored because the table is process-wide. Existing windows share ownership of
// their class and go on working; only lookup by name ends.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    if (!className)
        return FALSE;
    std::lock_guard guard(TreeLock());
    if (!Classes().erase(Key(className))) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out)
{
    WindowClassPtr cls = FindWindowClass(className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A null `out` turns the call into a plain existence test. The returned class name is the
    // caller's own pointer, not a copy.
    if (out) {
        *out = WNDCLASSEXW{sizeof(WNDCLASSEXW), cls->style, cls->proc, cls->clsExtra, cls->wndExtra, cls->instance,
                           cls->icon, cls->cursor, cls->background, nullptr, className, cls->iconSmall};
    }
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w || !buffer || capacity <= 0)
        return 0;
    std::lock_guard guard(TreeLock());
    // The capacity includes the terminator: "Button" with capacity 4 stores "But" plus the zero
    // and returns 3.
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), capacity - 1);
    std::copy_n(w->cls->name.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return 0;
    std::lock_guard guard(TreeLock());
    const WindowClass& c = *w->cls;
    switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE: return c.style;
    default:
        // Non-negative indexes are byte offsets into the extra bytes, and the whole value must
        // fit. With 16 bytes and an 8-byte LONG_PTR, offset 8 is accepted and 9 is refused.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= c.extra.size()) {
            ULONG_PTR v;
            memcpy(&v, c.extra.data() + index, sizeof v);
            return v;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return 0;
    std::lock_guard guard(TreeLock());
    // The class object is shared, so a change made here shows in every window that holds it.
    WindowClass& c = *w->cls;
    ULONG_PTR old = 0;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        old = reinterpret_cast<ULONG_PTR>(c.background);
        c.background = reinterpret_cast<HBRUSH>(value);
        return old;
    case GCLP_HCURSOR:
        old = reinterpret_cast<ULONG_PTR>(c.cursor);
        c.cursor = reinterpret_cast<HCURSOR>(value);
        return old;
    case GCLP_HICON:
        old = reinterpret_cast<ULONG_PTR>(c.icon);
        c.icon = reinterpret_cast<HICON>(value);
        return old;
    case GCL_STYLE:
        old = c.style;
        c.style = static_cast<UINT>(value);
        return old;
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= c.extra.size()) {
            memcpy(&old, c.extra.data() + index, sizeof old);
            memcpy(c.extra.data() + index, &value, sizeof value);
            return old;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}
