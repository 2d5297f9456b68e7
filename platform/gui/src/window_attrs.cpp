// Window attributes: long values, subclassing, text, properties, ids.
#include "gui/window.h"

#include "gui/message_loop.h"
#include "thread_queue.h"
#include "window_object.h"
#include "win/error.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace gui;

namespace {

// Implements the window calls that read or change one window's attributes. Each call looks up the
// window object first and returns zero, false or null if there is none. Stored values such as
// styles, ids, extra bytes and properties are accessed directly under TreeLock, while text travels
// as messages to the window procedure, so a subclass can answer for it.
bool ExtraSlot(Window& w, int index, LONG_PTR** slot)
{
    // The sign test comes first, since a negative index would turn huge in the cast. With 16 extra
    // bytes and an 8-byte LONG_PTR, index 8 fits, but 9 does not, as 9 + 8 = 17.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size())
        return false;
    *slot = reinterpret_cast<LONG_PTR*>(w.extra.data() + index);
    return true;
}

} // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return 0;
    std::lock_guard guard(TreeLock());
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    default: {
        LONG_PTR* slot;
        if (ExtraSlot(*w, index, &slot)) {
            LONG_PTR v;
            // Copied bytewise because the index is a byte offset that need not be aligned for a
            // LONG_PTR.
            memcpy(&v, slot, sizeof v);
            return v;
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    }
}

// Returns the previous value, so 0 can mean either failure or an old value of 0. For GWLP_WNDPROC
// the old procedure is what a subclass keeps to pass on to CallWindowProcW.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    bool styleChanged = false;
    {
        std::lock_guard guard(TreeLock());
        switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            if (!w->parent)
                w->owner = reinterpret_cast<HWND>(value);
            break;
        case GWL_STYLE:
            old = static_cast<LONG_PTR>(w->style);
            // WS_VISIBLE follows ShowWindow only; changing it here just flips the bit, as on Windows.
            w->style = static_cast<DWORD>(value);
            styleChanged = true;
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            styleChanged = true;
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            break;
        default: {
            LONG_PTR* slot;
            if (!ExtraSlot(*w, index, &slot)) {
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
            // The old value must be read before the slot is overwritten, as it is the return
            // value.
            memcpy(&old, slot, sizeof old);
            memcpy(slot, &value, sizeof value);
        }
        }
    }
    // Runs after the locked scope has ended, so that work done by SetWindowPos does not start with
    // TreeLock held by this call.
    if (styleChanged && (index == GWL_EXSTYLE))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOSENDCHANGING);
    return old;
}

// The cast loses high bits where LONG is narrower than LONG_PTR, so pointers and procedures need
// the Ptr variant.
LONG GetWindowLongW(HWND hwnd, int index)
{
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value)
{
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

// Only a window with a parent reports its id here; for others the result is 0, though GWLP_ID
// still returns the stored value.
int GetDlgCtrlID(HWND hwnd)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return 0;
    std::lock_guard guard(TreeLock());
    return w->parent ? static_cast<int>(w->id) : 0;
}

// A direct call on the calling thread, with no lock taken and no queue involved.
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!proc)
        return 0;
    return proc(hwnd, message, wParam, lParam);
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    if (!GetWindowObject(hwnd))
        return FALSE;
    // A null text is replaced by a real string, so the WM_SETTEXT handler gets a pointer it can
    // read.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    // Terminated before the window lookup, so the caller can read the buffer even when the window
    // does not exist.
    buffer[0] = 0;
    if (!GetWindowObject(hwnd))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd)
{
    if (!GetWindowObject(hwnd))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

namespace {

// Small integer names are atoms, not pointers, and must not be dereferenced; atom 5 becomes the
// key "#5".
std::wstring PropKey(LPCWSTR name)
{
    if (IS_INTRESOURCE(name))
        return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

} // namespace

// Setting an existing name replaces its value without releasing the old handle, which stays the
// caller's concern.
BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE value)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w || !name)
        return FALSE;
    std::lock_guard guard(TreeLock());
    w->props[PropKey(name)] = value;
    return TRUE;
}

// Null means a missing window, a missing name or a property stored as null; the result does not
// tell them apart.
HANDLE GetPropW(HWND hwnd, LPCWSTR name)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w || !name)
        return nullptr;
    std::lock_guard guard(TreeLock());
    auto it = w->props.find(PropKey(name));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w || !name)
        return nullptr;
    std::lock_guard guard(TreeLock());
    auto it = w->props.find(PropKey(name));
    if (it == w->props.end())
        return nullptr;
    // Saved before the erase, which invalidates the iterator; the handle goes back to the caller
    // unfreed.
    HANDLE value = it->second;
    w->props.erase(it);
    return value;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return w->threadId;
}

// This is the id that keys the queue registry, so it can be passed to QueueOfThread. Asking for it
// does not create a queue.
DWORD GetGuiThreadId()
{
    return CurrentThreadId();
}
