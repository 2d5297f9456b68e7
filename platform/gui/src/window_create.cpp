// CreateWindowExW and DestroyWindow, with the creation and destruction message sequences.
#include "gui/window.h"

#include "display.h"
#include "gui/message_loop.h"
#include "loop_internal.h"
#include "thread_queue.h"
#include "window_internal.h"
#include "win/error.h"

namespace gui {

namespace {

// The hook is per thread and serves one creation: CreateWindowExW clears both variables before it
// calls the hook.
thread_local WindowCreationHook t_hook = nullptr;
thread_local void* t_hookContext = nullptr;

int Default(int value, int fallback)
{
    return value == CW_USEDEFAULT ? fallback : value;
}

// The caller holds TreeLock() and the handle must already be assigned. A message-only window
// enters no list.
void LinkNewWindow(Window& w, HWND parent)
{
    if (parent) {
        // New children go to the bottom of the z-order, so that creation order is tab order.
        WindowPtr p = FindWindowObject(parent);
        p->children.push_back(w.handle);
    } else if (!w.messageOnly) {
        InsertInZOrder(w, HWND_TOP);
    }
}

// First pass of destruction: WM_DESTROY goes from the parent down, while the children still exist.
void DestroyTree(HWND hwnd, bool sendDestroy)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return;
    if (sendDestroy)
        CallProcedure(hwnd, WM_DESTROY, 0, 0);
    // Copied after WM_DESTROY, whose handler may change the list, and iterated without the lock
    // because the recursion calls procedures.
    std::vector<HWND> children;
    {
        std::lock_guard guard(TreeLock());
        children = w->children;
    }
    for (HWND child : children)
        DestroyTree(child, true);
}

// Second pass, children first, so WM_NCDESTROY is the last message of this sequence for each
// window and its handle still resolves during it.
void FinishTree(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return;
    std::vector<HWND> children;
    {
        std::lock_guard guard(TreeLock());
        children = w->children;
    }
    for (HWND child : children)
        FinishTree(child);
    CallProcedure(hwnd, WM_NCDESTROY, 0, 0);
    // Timers and input state go after the last message, so whatever that handler set up is dropped
    // too.
    RemoveTimersOf(hwnd);
    ForgetWindowInput(hwnd);
    std::lock_guard guard(TreeLock());
    UnlinkFromParent(*w);
    w->children.clear();
    w->native.reset();
    RemoveWindowObject(hwnd);
}

} // namespace

void SetThreadCreationHook(WindowCreationHook hook, void* context)
{
    t_hook = hook;
    t_hookContext = context;
}

} // namespace gui

using namespace gui;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param)
{
    WindowClassPtr cls = FindWindowClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // HWND_MESSAGE is a marker, not a window, so it is replaced by null before the IsWindow test
    // could reject it.
    bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly)
        parent = nullptr;
    if (parent && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if ((style & WS_CHILD) && !parent && !messageOnly) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->queue = CurrentQueue();
    w->threadId = CurrentThreadId();
    w->proc = cls->proc;
    // WS_VISIBLE is held back until the final ShowWindow. If it were set now, ShowWindow would
    // take the window as already visible and send no WM_SHOWWINDOW.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->text = windowName && !IS_INTRESOURCE(windowName) ? windowName : L"";
    w->instance = instance;
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wndExtra)), 0);
    w->messageOnly = messageOnly;
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = reinterpret_cast<LONG_PTR>(menuOrId);
    } else {
        // Without WS_CHILD the parent argument names an owner, which is raised to its top-level
        // window.
        w->owner = parent ? TopLevelOf(parent) : nullptr;
        w->id = reinterpret_cast<LONG_PTR>(menuOrId);
    }
    if (!(style & (WS_CHILD | WS_POPUP)))
        w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
    int cx = Default(width, 640), cy = Default(height, 480);
    int px = Default(x, 40), py = Default(y, 40);
    // With all four values defaulted this gives {40, 40, 680, 520}. The client area covers the
    // whole window until RecalcClient runs.
    w->rect = RECT{px, py, px + std::max(cx, 0), py + std::max(cy, 0)};
    w->client = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    // The handle must resolve before the first message, because the procedure may use it during
    // WM_NCCREATE.
    HWND hwnd = InsertWindowObject(w);
    {
        std::lock_guard guard(TreeLock());
        LinkNewWindow(*w, w->parent);
        if (!w->parent && !messageOnly) {
            // The backing store is made first, so it exists when the display creates its side.
            ResizeBacking(*w);
            w->native = TheDisplay().CreateNative(*w);
        }
    }
    if (WindowCreationHook hook = t_hook) {
        void* context = t_hookContext;
        // Cleared before the call, so windows created inside the hook do not trigger it again.
        t_hook = nullptr;
        t_hookContext = nullptr;
        hook(hwnd, context);
    }
    // The structure lists height before width and y before x. Defaults are already resolved, while
    // the style is the one passed in, WS_VISIBLE included.
    CREATESTRUCTW cs{param, instance, menuOrId, parent, cy, cx, py, px, static_cast<LONG>(style), windowName,
                     className, exStyle};
    if (!CallProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        // Set after DestroyWindow, whose handlers may change the last error.
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // Runs before WM_CREATE so that its handler can lay out children in the real client area.
    RecalcClient(hwnd, true);
    if (CallProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A handler may have destroyed the window; `w` keeps the object alive, but the handle no
    // longer resolves.
    if (!IsWindow(hwnd))
        return nullptr;
    {
        std::lock_guard guard(TreeLock());
        w->created = true;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    CallProcedure(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    RECT r = w->rect;
    // A window at 40,40 whose client area starts at 4,24 reports 44,64 in WM_MOVE.
    POINT origin{r.left + w->client.left, r.top + w->client.top};
    CallProcedure(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY) && parent)
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, GetDlgCtrlID(hwnd)), reinterpret_cast<LPARAM>(hwnd));
    if ((style & WS_VISIBLE) && IsWindow(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    if (w->threadId != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    {
        std::lock_guard guard(TreeLock());
        // A repeated call, for instance from a WM_DESTROY handler, succeeds without starting the
        // sequence again.
        if (w->destroying)
            return TRUE;
        w->destroying = true;
    }
    // Owned pop-ups go first, as on Windows.
    for (HWND other : AllWindows()) {
        // The handle list is a copy, so an entry may have gone since; a failed lookup is skipped.
        WindowPtr o = FindWindowObject(other);
        if (o && o->owner == hwnd && !o->parent)
            DestroyWindow(other);
    }
    bool wasVisible = IsWindowVisible(hwnd);
    if (wasVisible)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ForgetWindowInput(hwnd);
    // The whole tree gets WM_DESTROY before FinishTree frees anything. For parent P and child C
    // the order is P, C, then WM_NCDESTROY to C, P.
    DestroyTree(hwnd, true);
    FinishTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    return FindWindowObject(hwnd) ? TRUE : FALSE;
}
