// Geometry: SetWindowPos and everything built on it (show, move, z-order), rectangles and
// coordinate mapping, shapes and layering.
#include "gui/window.h"

#include "display.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/paint.h"
#include "dialog_state.h"
#include "input_state.h"
#include "window_internal.h"
#include "win/error.h"

#include <algorithm>

namespace gui {

namespace {

bool IsTopmost(const Window& w)
{
    return (w.exStyle & WS_EX_TOPMOST) != 0;
}

// What ApplyPos found and changed under the lock. SetWindowPos reads it after releasing the lock
// to decide what to repaint and which messages to send.
struct Change {
    RECT oldRect{};
    bool wasVisible = false;
    bool isVisible = false;
    bool moved = false;
    bool sized = false;
    bool zChanged = false;
    HWND parent = nullptr;
    bool topLevel = false;
};

// Changes only the stored state and sends no messages, so the caller can and must hold TreeLock().
// The old rectangle and visibility are recorded before anything is overwritten.
bool ApplyPos(Window& w, HWND after, int x, int y, int cx, int cy, UINT flags, Change* c)
{
    c->oldRect = w.rect;
    c->wasVisible = IsVisibleChain(w);
    c->parent = w.parent;
    c->topLevel = !w.parent && !w.messageOnly;
    RECT r = w.rect;
    if (!(flags & SWP_NOMOVE)) {
        // A move keeps the size: {10, 10, 110, 60} moved to 30,40 becomes {30, 40, 130, 90}.
        int width = r.right - r.left, height = r.bottom - r.top;
        r = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
        // Measured from the corner after the move, so a combined move and resize comes out right.
        // Negative sizes become zero.
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    // These compare values, not flags: asking for the present position or size counts as no
    // change, and SetWindowPos then skips the work.
    c->moved = r.left != w.rect.left || r.top != w.rect.top;
    c->sized = (r.right - r.left) != (w.rect.right - w.rect.left) || (r.bottom - r.top) != (w.rect.bottom - w.rect.top);
    w.rect = r;
    if (!(flags & SWP_NOZORDER)) {
        InsertInZOrder(w, after);
        // Set whenever a z-order was requested, even if the window lands where it was.
        c->zChanged = true;
    }
    if (flags & SWP_SHOWWINDOW)
        w.style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW)
        w.style &= ~WS_VISIBLE;
    c->isVisible = IsVisibleChain(w);
    return true;
}

// Indirect owners count: a box owned by a dialog that the main window owns is also owned by the
// main window. The limit of 64 steps ends the walk if the owners form a loop.
bool OwnedBy(const Window& w, HWND owner)
{
    HWND o = w.owner;
    for (int depth = 0; o && depth < 64; ++depth) {
        if (o == owner)
            return true;
        WindowPtr next = FindWindowObject(o);
        o = next ? next->owner : nullptr;
    }
    return false;
}

// As on Windows, a window's owned windows stay above it: raising an owner (a restore of the
// main window) raises the modal box it owns with it, so clicks still reach the box.
void KeepOwnedAbove(std::vector<HWND>& list, const Window& owner)
{
    auto at = std::find(list.begin(), list.end(), owner.handle);
    if (at == list.end())
        return;
    std::vector<HWND> owned;
    // Only windows below the owner need moving, and only those in the same topmost band. If M owns
    // D, the list [M, A, D] becomes [D, M, A].
    for (auto it = at + 1; it != list.end(); ++it) {
        WindowPtr o = FindWindowObject(*it);
        if (o && IsTopmost(*o) == IsTopmost(owner) && OwnedBy(*o, owner.handle))
            owned.push_back(*it);
    }
    if (owned.empty())
        return;
    std::erase_if(list, [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); });
    // The erase invalidated the iterator, so the owner is looked up again. Inserting the group in
    // front of it keeps the owned windows in their order among themselves.
    at = std::find(list.begin(), list.end(), owner.handle);
    list.insert(at, owned.begin(), owned.end());
}

} // namespace

// Serves both for linking a new window and for moving an existing one. The caller holds
// TreeLock(). If the parent no longer resolves, nothing changes.
void InsertInZOrder(Window& w, HWND after)
{
    std::vector<HWND>* list;
    if (w.parent) {
        WindowPtr p = FindWindowObject(w.parent);
        if (!p)
            return;
        list = &p->children;
    } else {
        if (w.messageOnly)
            return;
        list = &TopLevelOrder();
    }
    // Removal comes before any iterator is taken, and it keeps a handle from being listed twice.
    std::erase(*list, w.handle);
    // The topmost bit must be settled before the band is chosen below, since IsTopmost reads it.
    // Child windows have no bands, so their bit is left alone.
    if (!w.parent) {
        if (after == HWND_TOPMOST)
            w.exStyle |= WS_EX_TOPMOST;
        else if (after == HWND_NOTOPMOST)
            w.exStyle &= ~WS_EX_TOPMOST;
    }
    // The band is the range of positions this window may take. In [T1, T2, N1, N2], with two
    // topmost windows first, a topmost window goes between positions 0 and 2 and a normal one
    // between 2 and 4.
    auto bandStart = list->begin();
    auto bandEnd = list->end();
    if (!w.parent) {
        // Topmost windows stay above all others: find the band this window belongs to.
        auto firstNormal = std::find_if(list->begin(), list->end(), [](HWND h) {
            WindowPtr o = FindWindowObject(h);
            return o && !IsTopmost(*o);
        });
        if (IsTopmost(w))
            bandEnd = firstNormal;
        else
            bandStart = firstNormal;
    }
    // The top of the band is the default. It also applies when `after` is not in this list.
    auto pos = bandStart;
    if (after == HWND_BOTTOM) {
        pos = bandEnd;
    } else if (after && after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
        auto it = std::find(list->begin(), list->end(), after);
        // The place just behind `after`, forced into the band: a normal window put after T1 in the
        // example above lands at position 2, the top of the normal windows.
        if (it != list->end())
            pos = std::clamp(it + 1, bandStart, bandEnd);
    }
    list->insert(pos, w.handle);
    // Inserting the window may have put it above windows it owns, so they are lifted again.
    if (!w.parent)
        KeepOwnedAbove(*list, w);
}

// The caller holds TreeLock(), as the surface has to be replaced together with the rectangle. An
// unchanged size keeps the present surface.
void ResizeBacking(Window& w)
{
    int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
    if (w.backing && w.backing->Width() == width && w.backing->Height() == height)
        return;
    // A surface is at least one pixel each way, even for an empty window.
    auto surface = std::make_shared<Surface>(std::max(width, 1), std::max(height, 1));
    if (w.backing) {
        w.backing->Flush();
        int rows = std::min(surface->Height(), w.backing->Height());
        int cols = std::min(surface->Width(), w.backing->Width());
        // Only the shared top-left part is copied. Going from 640x480 to 800x300 copies 300 rows
        // of 640 pixels.
        for (int yy = 0; yy < rows; ++yy)
            std::copy_n(w.backing->Row(yy), cols, surface->Row(yy));
        surface->MarkDirty();
    }
    w.backing = surface;
}

// Does nothing for child and message-only windows, so callers need not check. The object is looked
// up again because the window may have been destroyed meanwhile.
void UpdateNative(HWND hwnd)
{
    std::lock_guard guard(TreeLock());
    WindowPtr w = FindWindowObject(hwnd);
    if (w && !w->parent && !w->messageOnly)
        TheDisplay().Update(*w);
}

void RecalcClient(HWND hwnd, bool sizeChanged)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return;
    NCCALCSIZE_PARAMS params{};
    {
        std::lock_guard guard(TreeLock());
        params.rgrc[0] = w->rect;
        params.rgrc[1] = w->rect;
        // The stored client rectangle is relative to the window's corner, while the message uses
        // the coordinates of `rect`, hence the shift.
        params.rgrc[2] = OffsetRectValue(w->client, w->rect.left, w->rect.top);
    }
    // Sent without the lock, as procedures require. With wParam FALSE the message takes a single
    // RECT; rgrc[0] is the structure's first member, so the same pointer serves both forms.
    SendMessageW(hwnd, WM_NCCALCSIZE, sizeChanged ? TRUE : FALSE, reinterpret_cast<LPARAM>(&params));
    std::lock_guard guard(TreeLock());
    RECT c = params.rgrc[0];
    // Read again because the procedure may have moved or resized the window while the lock was
    // free.
    RECT wr = w->rect;
    // The answer is forced inside the window. Left is settled before right and top before bottom,
    // so each clamp has ordered bounds and the client area cannot be negative.
    c.left = std::clamp(c.left, wr.left, wr.right);
    c.right = std::clamp(c.right, c.left, wr.right);
    c.top = std::clamp(c.top, wr.top, wr.bottom);
    c.bottom = std::clamp(c.bottom, c.top, wr.bottom);
    // Back to corner-relative form: for a window at {40, 40, 680, 520}, an answer of {44, 64, 676,
    // 516} is stored as {4, 24, 636, 476}.
    w->client = OffsetRectValue(c, -wr.left, -wr.top);
}

} // namespace gui

using namespace gui;

// Works in three stages: the procedure may adjust the request, ApplyPos changes the state under
// the lock, and then repainting, activation and notifications run without it. Handlers can
// re-enter at either end, so nothing may hold TreeLock() when calling this.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    Change change;
    {
        std::lock_guard guard(TreeLock());
        // Uses the values in `pos`, which the WM_WINDOWPOSCHANGING handler may have edited.
        ApplyPos(*w, pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags, &change);
        // Done under the same lock as the new rectangle, so other threads do not see the two
        // disagree.
        if (change.topLevel && change.sized)
            ResizeBacking(*w);
    }
    // Has to precede the invalidation below, which depends on the new client area.
    if (change.sized || (flags & SWP_FRAMECHANGED))
        RecalcClient(hwnd, change.sized);
    bool geometry = change.moved || change.sized || (flags & SWP_FRAMECHANGED);
    if (!(flags & SWP_NOREDRAW)) {
        // A change of z-order alone repaints only children, which draw into a shared backing
        // store; a top-level window has its own.
        if (change.isVisible && (geometry || !change.wasVisible || (change.zChanged && !change.topLevel)))
            InvalidateWhole(hwnd, true);
        // A child that moved, changed size or was hidden may uncover part of its parent, so the
        // old rectangle is repainted there.
        if (change.parent && change.wasVisible && (geometry || !change.isVisible))
            InvalidateParentArea(change.parent, change.oldRect);
    }
    if (change.topLevel)
        UpdateNative(hwnd);
    if (change.topLevel && (flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE))
        ActivateOnShow(hwnd);
    if (change.topLevel && (flags & SWP_HIDEWINDOW))
        DeactivateOnHide(hwnd);
    if (change.wasVisible && !change.isVisible) {
        std::lock_guard guard(Input().mutex);
        // Only a hidden child loses the focus here, whether it held it itself or one of its
        // descendants did. Top-level windows go through DeactivateOnHide.
        if (Input().focus && (Input().focus == hwnd || IsChild(hwnd, Input().focus)) && change.parent)
            Input().focus = nullptr;
    }
    {
        // The rectangle is read again because the calls above may have run handlers that changed
        // it.
        std::lock_guard guard(TreeLock());
        pos.x = w->rect.left;
        pos.y = w->rect.top;
        pos.cx = w->rect.right - w->rect.left;
        pos.cy = w->rect.bottom - w->rect.top;
    }
    // The notification tells what really changed: a MoveWindow call that keeps the size arrives
    // with SWP_NOSIZE set.
    pos.flags = flags | (change.moved ? 0 : SWP_NOMOVE) | (change.sized ? 0 : SWP_NOSIZE);
    if (geometry || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) || change.zChanged)
        SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd)
{
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The result is the earlier visibility, not success, so showing a hidden window returns FALSE. It
// goes by the window's own WS_VISIBLE bit, so a shown child of a hidden parent counts as visible.
BOOL ShowWindow(HWND hwnd, int command)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    bool wasVisible;
    {
        std::lock_guard guard(TreeLock());
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    UINT flags = SWP_NOMOVE | SWP_NOSIZE;
    bool show = true;
    switch (command) {
    case SW_HIDE:
        // Hiding a hidden window ends here, without messages.
        if (!wasVisible)
            return FALSE;
        show = false;
        flags |= SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOACTIVATE;
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWMINNOACTIVE:
        // These commands show the window without activating it or changing its place in the
        // z-order.
        flags |= SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE;
        break;
    default:
        flags |= SWP_SHOWWINDOW;
        break;
    }
    {
        std::lock_guard guard(TreeLock());
        // The minimized and maximized bits exclude each other. SW_SHOW is in none of these
        // branches and leaves both as they are.
        if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE)
            w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        else if (command == SW_RESTORE || command == SW_SHOWNORMAL)
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        else if (command == SW_MAXIMIZE)
            w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        if (w->parent)
            flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    }
    // Sent only when visibility is about to change, and before SetWindowPos changes the style bit.
    if (show != wasVisible)
        SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (command == SW_MAXIMIZE) {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        SetWindowPos(hwnd, HWND_TOP, work.left, work.top, work.right - work.left, work.bottom - work.top,
                     SWP_SHOWWINDOW);
    } else {
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, flags);
    }
    // Handlers run by SetWindowPos may have destroyed the window, so the handle is tested again.
    if (IsWindow(hwnd) && (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED))
        UpdateNative(hwnd);
    if (IsWindow(hwnd) && command == SW_RESTORE)
        BringForward(hwnd);
    return wasVisible ? TRUE : FALSE;
}

BOOL AnimateWindow(HWND hwnd, DWORD, DWORD flags)
{
    // The end state is what counts for the code; the slide itself is left to the display.
    if (!IsWindow(hwnd))
        return FALSE;
    // The comma drops ShowWindow's result, the earlier visibility, so that the call reports
    // success.
    if (flags & AW_HIDE)
        return ShowWindow(hwnd, SW_HIDE), TRUE;
    ShowWindow(hwnd, (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA);
    UpdateWindow(hwnd);
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return FALSE;
    std::lock_guard guard(TreeLock());
    return IsVisibleChain(*w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call, not success.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    bool wasDisabled;
    {
        std::lock_guard guard(TreeLock());
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // True when the window is already in the requested state: enabling an enabled window compares
    // false with false and returns without sending WM_ENABLE.
    if (wasDisabled == !enable)
        return wasDisabled ? TRUE : FALSE;
    if (!enable) {
        // Focus and capture are taken away before WM_ENABLE is sent, so the handler already sees
        // them gone. Focus is also taken from a descendant, capture only from the window itself.
        std::lock_guard guard(Input().mutex);
        HWND focus = Input().focus;
        if (focus == hwnd || IsChild(hwnd, focus)) {
            // A dialog disabled under a modal box gets the focus back where it was.
            if (focus != hwnd && w->dialog) {
                // The lock order is the input mutex first, then TreeLock(). Taking them the other
                // way round elsewhere could deadlock with this.
                std::lock_guard tree(TreeLock());
                w->dialog->savedFocus = focus;
            }
            Input().focus = nullptr;
        }
        if (Input().capture == hwnd)
            Input().capture = nullptr;
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return FALSE;
    std::lock_guard guard(TreeLock());
    return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    if (!rect)
        return FALSE;
    // The desktop is answered from the screen metrics, before any lookup of a window object.
    if (hwnd == GetDesktopWindow()) {
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    std::lock_guard guard(TreeLock());
    // A child's `rect` is in its parent's client coordinates, so the screen position comes from
    // OffsetOnScreen; only the size is taken from `rect`.
    POINT p = OffsetOnScreen(*w);
    *rect = RECT{p.x, p.y, p.x + (w->rect.right - w->rect.left), p.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    if (!rect)
        return FALSE;
    if (hwnd == GetDesktopWindow())
        return GetWindowRect(hwnd, rect);
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    std::lock_guard guard(TreeLock());
    *rect = ClientRectOf(*w);
    return TRUE;
}

namespace {

// Gives the screen position of the client area's corner, the common base of the three mapping
// functions below. Null and the desktop stand for the screen itself, with origin 0,0.
bool ClientOrigin(HWND hwnd, POINT* origin)
{
    if (!hwnd || hwnd == GetDesktopWindow()) {
        *origin = POINT{0, 0};
        return true;
    }
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return false;
    std::lock_guard guard(TreeLock());
    POINT p = OffsetOnScreen(*w);
    *origin = POINT{p.x + w->client.left, p.y + w->client.top};
    return true;
}

} // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    POINT o;
    if (!point || !ClientOrigin(hwnd, &o))
        return FALSE;
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    POINT o;
    if (!point || !ClientOrigin(hwnd, &o))
        return FALSE;
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    POINT a, b;
    if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b))
        return 0;
    // Going through the screen reduces the mapping to one shift. With origins 44,64 and 100,100 it
    // is -56,-36, so the point 60,40 becomes 4,4.
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift is packed with x in the low word and y in the high word. Zero can mean failure or
    // equal origins.
    return MAKELONG(dx, dy);
}

namespace gui {

// The deepest visible window under a screen point, skipping disabled children when asked and
// the windows in `skip` (those that answered HTTRANSPARENT).
HWND HitWindow(POINT screen, bool skipDisabledChildren, const std::vector<HWND>& skip)
{
    // Held for the whole walk, so the lists and rectangles cannot change between levels.
    std::lock_guard guard(TreeLock());
    for (HWND top : TopLevelOrder()) {
        WindowPtr w = FindWindowObject(top);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE))
            continue;
        POINT local{screen.x - w->rect.left, screen.y - w->rect.top};
        RECT size{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        // The right and bottom edges are outside: a window 100 wide covers 0 to 99.
        if (local.x < 0 || local.y < 0 || local.x >= size.right || local.y >= size.bottom)
            continue;
        // A point outside the shape falls through to the window below.
        if (w->shape && !w->shape->Contains(local.x, local.y))
            continue;
        WindowPtr current = w;
        // Goes down one level per round, with `local` relative to the corner of `current`. A point
        // in the frame, outside the client area, ends the descent and hits `current` itself.
        while (true) {
            POINT inClient{local.x - current->client.left, local.y - current->client.top};
            RECT client = ClientRectOf(*current);
            if (inClient.x < client.left || inClient.y < client.top || inClient.x >= client.right ||
                inClient.y >= client.bottom)
                break;
            WindowPtr next;
            for (HWND c : current->children) {
                WindowPtr child = FindWindowObject(c);
                if (!child || !(child->style & WS_VISIBLE))
                    continue;
                const RECT& r = child->rect;
                if (inClient.x < r.left || inClient.y < r.top || inClient.x >= r.right || inClient.y >= r.bottom)
                    continue;
                if (child->shape && !child->shape->Contains(inClient.x - r.left, inClient.y - r.top))
                    continue;
                // A skipped child does not end the search: a sibling beneath it may be hit, or
                // else the parent.
                if (skipDisabledChildren && (child->style & WS_DISABLED))
                    continue;
                if (std::find(skip.begin(), skip.end(), c) != skip.end())
                    continue;
                // Children are listed topmost first, so the first match is the one on top.
                next = child;
                break;
            }
            if (!next)
                break;
            // From the parent's client area to the child's corner: 15,30 in a child placed at
            // 10,20 becomes 5,10.
            local = POINT{inClient.x - next->rect.left, inClient.y - next->rect.top};
            current = next;
        }
        return current->handle;
    }
    return nullptr;
}

} // namespace gui

HWND WindowFromPoint(POINT screenPoint)
{
    return HitWindow(screenPoint, false, {});
}

// Looks at direct children only and, unlike HitWindow, also finds hidden ones. A point in the
// client area but on no child returns the parent; one outside the client area returns null.
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint)
{
    WindowPtr p = GetWindowObject(parent);
    if (!p)
        return nullptr;
    std::lock_guard guard(TreeLock());
    RECT client = ClientRectOf(*p);
    if (clientPoint.x < 0 || clientPoint.y < 0 || clientPoint.x >= client.right || clientPoint.y >= client.bottom)
        return nullptr;
    for (HWND c : p->children) {
        WindowPtr child = FindWindowObject(c);
        const RECT& r = child->rect;
        if (clientPoint.x >= r.left && clientPoint.y >= r.top && clientPoint.x < r.right && clientPoint.y < r.bottom)
            return c;
    }
    return parent;
}

BOOL CenterWindowOver(HWND hwnd, HWND over)
{
    RECT r, o;
    if (!GetWindowRect(hwnd, &r))
        return FALSE;
    // Without a usable window to centre over, the work area takes its place.
    if (!over || !GetWindowRect(over, &o))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &o, 0);
    int w = r.right - r.left, h = r.bottom - r.top;
    // A 300x200 window over {0, 0, 800, 600} goes to 250,200. If it is larger than the target, it
    // sticks out equally on both sides.
    POINT p{o.left + ((o.right - o.left) - w) / 2, o.top + ((o.bottom - o.top) - h) / 2};
    // The style is tested because GetParent also returns the owner of a pop-up, whose position
    // must stay in screen coordinates. A child's position is converted to its parent's client
    // area, as SetWindowPos expects.
    HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
    if (parent)
        ScreenToClient(parent, &p);
    return SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Refused unless the window already has WS_EX_LAYERED. Key and alpha are both stored whatever the
// flags say, and the display is updated once the lock is released.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    {
        std::lock_guard guard(TreeLock());
        if (!(w->exStyle & WS_EX_LAYERED)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        w->layeredKey = key;
        w->layeredAlpha = alpha;
        w->layeredFlags = flags;
    }
    UpdateNative(hwnd);
    return TRUE;
}

// Each output pointer may be null. A window whose attributes were not set reports the defaults:
// alpha 255, key 0, flags 0.
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    std::lock_guard guard(TreeLock());
    if (key)
        *key = w->layeredKey;
    if (alpha)
        *alpha = w->layeredAlpha;
    if (flags)
        *flags = w->layeredFlags;
    return TRUE;
}
