// Activation of top-level windows (one active window per process) and the messages it sends.
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/window.h"
#include "display.h"
#include "input_state.h"
#include "window_internal.h"

namespace gui {

InputState& Input()
{
    static InputState state;
    return state;
}

namespace {

HWND Activate(HWND hwnd, WPARAM how)
{
    HWND top = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    HWND old;
    {
        std::lock_guard guard(Input().mutex);
        old = Input().active;
        if (old == top)
            return old;
        Input().active = top;
        ++Input().activations;
    }
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
    }
    if (top) {
        {
            std::lock_guard guard(TreeLock());
            WindowPtr w = FindWindowObject(top);
            if (w && w->owner)
                if (WindowPtr owner = FindWindowObject(w->owner))
                    owner->lastActivePopup = top;
            if (w)
                TheDisplay().Activated(*w);
        }
        SendMessageW(top, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(top, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
    } else {
        std::lock_guard guard(Input().mutex);
        Input().focus = nullptr;
    }
    return old;
}

} // namespace

void ActivateOnShow(HWND hwnd)
{
    DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    if ((ex & WS_EX_NOACTIVATE) || !IsWindowEnabled(hwnd))
        return;
    Activate(hwnd, WA_ACTIVE);
}

void DeactivateOnHide(HWND hwnd)
{
    if (ReadInput(&InputState::active) != hwnd)
        return;
    HWND next = nullptr;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    if (owner && IsWindowVisible(owner) && IsWindowEnabled(owner)) {
        next = owner;
    } else {
        std::lock_guard guard(TreeLock());
        for (HWND top : TopLevelOrder()) {
            WindowPtr w = FindWindowObject(top);
            if (top != hwnd && w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
                !(w->exStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW))) {
                next = top;
                break;
            }
        }
    }
    Activate(next, WA_ACTIVE);
}

HWND ActivateByClick(HWND hwnd)
{
    return Activate(hwnd, WA_CLICKACTIVE);
}

void BringForward(HWND hwnd)
{
    {
        // Our own request to bring a window forward (a restore of the active window changes
        // no activation) outdates focus reports the display made before it.
        std::lock_guard guard(Input().mutex);
        ++Input().activations;
    }
    std::lock_guard guard(TreeLock());
    WindowPtr w = FindWindowObject(hwnd);
    if (w && !w->parent && !w->messageOnly)
        TheDisplay().BringForward(*w);
}

// The display gave the keyboard to one of our top-level windows (a window manager focused
// it): it becomes the active window, so keys go where the user sees the focus. Runs on the
// window's own thread. A report that our own activation overtook (the manager focused another
// window on a minimise, and the program restored this one before the report was cooked) is
// stale: acting on it would take the activation back from the window just restored.
void FollowDisplayFocus(HWND hwnd, uint64_t activationsThen)
{
    if (ReadInput(&InputState::activations) != activationsThen)
        return;
    if (!IsWindow(hwnd) || GetActiveWindow() == hwnd || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd))
        return;
    if (GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE)
        return;
    Activate(hwnd, WA_ACTIVE);
}

} // namespace gui

using namespace gui;

HWND SetActiveWindow(HWND hwnd)
{
    if (hwnd && !IsWindow(hwnd))
        return nullptr;
    return Activate(hwnd, WA_ACTIVE);
}

HWND GetActiveWindow()
{
    return ReadInput(&InputState::active);
}

BOOL SetForegroundWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    // On top of our own z-order too (its owned windows above it), where clicks are routed by.
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Activate(top, WA_ACTIVE);
    BringForward(top);
    return TRUE;
}

HWND GetForegroundWindow()
{
    return GetActiveWindow();
}

BOOL FlashWindow(HWND hwnd, BOOL)
{
    return GetActiveWindow() == hwnd ? TRUE : FALSE;
}
