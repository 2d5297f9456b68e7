// Update regions, WM_PAINT generation and BeginPaint/EndPaint.
#include "gui/paint.h"

#include "dc.h"
#include "display.h"
#include "gui/message_loop.h"
#include "gui/window.h"
#include "loop_internal.h"
#include "window_internal.h"

namespace gui {

namespace {

// Keeps a pending update region, an erase flag, a frame flag and an internal-paint flag per
// window, and turns them into WM_PAINT. RedrawWindow and the invalidate and validate calls change
// that state under TreeLock(), and adding to it wakes the window's queue. FindWindowToPaint then
// picks a window for a thread, or PaintNow sends WM_PAINT straight away. BeginPaint takes the
// state over, clears it and returns a DC clipped to the old update region, which EndPaint
// releases. Messages are sent with the lock released by the sending function, because handlers
// call back into these functions.
enum class Children { ByStyle, All, None };

void Wake(Window& w)
{
    if (w.queue)
        w.queue->Wake();
}

// Adds `area` (client coordinates of `w`) to the update region of `w` and, as asked, of the
// children it covers. TreeLock() held.
void AddUpdate(Window& w, Region area, bool erase, bool frame, Children children)
{
    // Children receive the area as it was before clipping to this window's client rectangle; each
    // is cut to its own rectangle further down.
    Region covered = area;
    area.Intersect(ClientRectOf(w));
    if (!area.IsEmpty()) {
        w.update.Union(area);
        if (erase)
            w.erasePending = true;
        // A sleeping thread has to look for paint work again, otherwise the new region would wait
        // until some other event arrived.
        Wake(w);
    }
    if (frame) {
        w.frameInvalid = true;
        Wake(w);
    }
    // By default WS_CLIPCHILDREN decides: a parent that doesn't draw over its children has no need
    // to dirty them. All overrides the style and None stops here.
    bool descend = children == Children::All || (children == Children::ByStyle && !(w.style & WS_CLIPCHILDREN));
    if (!descend)
        return;
    for (HWND c : w.children) {
        WindowPtr child = FindWindowObject(c);
        if (!child || !(child->style & WS_VISIBLE))
            continue;
        Region sub = covered;
        sub.Intersect(child->rect);
        if (sub.IsEmpty())
            continue;
        // True when the client area doesn't fill the whole window rectangle, so the child has a
        // frame of its own to redraw.
        bool childFrame = !(child->client.left == 0 && child->client.top == 0 &&
                            child->client.right == child->rect.right - child->rect.left &&
                            child->client.bottom == child->rect.bottom - child->rect.top);
        // The child's rect is in the parent's client coordinates and its client is relative to
        // that rect, so both offsets come off. With rect (10,20)-(110,70) and client origin (2,2),
        // the area (10,20)-(50,50) becomes (-2,-2)-(38,28); the recursive call then clips the
        // negative part away.
        sub.Offset(-child->rect.left - child->client.left, -child->rect.top - child->client.top);
        AddUpdate(*child, sub, erase, childFrame, children == Children::All ? Children::All : Children::ByStyle);
    }
}

// Mirror of AddUpdate for validation; TreeLock() must be held here too. Frame and internal-paint
// flags are left to the caller.
void RemoveUpdate(Window& w, const Region& area, bool children)
{
    w.update.Subtract(area);
    // An erase request is meaningful only with an area to erase. If part of the region remains,
    // the flag stays for that part.
    if (w.update.IsEmpty())
        w.erasePending = false;
    if (!children)
        return;
    for (HWND c : w.children) {
        WindowPtr child = FindWindowObject(c);
        if (!child)
            continue;
        Region sub = area;
        sub.Offset(-child->rect.left - child->client.left, -child->rect.top - child->client.top);
        RemoveUpdate(*child, sub, true);
    }
}

bool NeedsPaint(const Window& w)
{
    // An empty update region is not enough to skip a window: a dirty frame or RDW_INTERNALPAINT
    // calls for WM_PAINT as well.
    return !w.update.IsEmpty() || w.frameInvalid || w.internalPaint;
}

// Depth-first search, parent before children, so that a child paints on top of what its parent has
// drawn. Needs TreeLock().
HWND SearchPaint(const Window& w, DWORD threadId, HWND filter)
{
    // A hidden or minimized window ends the search for its whole subtree, and its pending state
    // stays until it can be shown.
    if (!(w.style & WS_VISIBLE) || (w.style & WS_MINIMIZE))
        return nullptr;
    // A window of another thread is passed over but its children are still searched, since they
    // may belong to the asking thread. A filter admits that window and its descendants.
    if (w.threadId == threadId && NeedsPaint(w) &&
        (!filter || filter == w.handle || IsChild(filter, w.handle)))
        return w.handle;
    // Children from the top of the z-order down, as Windows hands out WM_PAINT.
    for (auto it = w.children.begin(); it != w.children.end(); ++it) {
        WindowPtr child = FindWindowObject(*it);
        if (child)
            if (HWND found = SearchPaint(*child, threadId, filter))
                return found;
    }
    return nullptr;
}

// The region handle wins over the rectangle, and with neither the whole client area is meant.
Region AreaFrom(const Window& w, const RECT* rect, HRGN rgn)
{
    if (auto r = LookupRegion(rgn))
        return r->region;
    if (rect)
        return Region(*rect);
    return Region(ClientRectOf(w));
}

void PaintNow(HWND hwnd, bool children)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return;
    bool needs;
    std::vector<HWND> kids;
    {
        std::lock_guard guard(TreeLock());
        needs = IsVisibleChain(*w) && !(w->style & WS_MINIMIZE) && NeedsPaint(*w);
        // A snapshot of the children, because the WM_PAINT handler may create or destroy windows.
        // The recursive call looks every handle up again and skips those that are gone.
        kids = w->children;
    }
    // Sent after the lock is released, and before the children, so that they paint over their
    // parent.
    if (needs)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    if (children)
        for (HWND c : kids)
            PaintNow(c, true);
}

} // namespace

HWND FindWindowToPaint(const ThreadQueue& queue, HWND filter)
{
    std::lock_guard guard(TreeLock());
    const auto& order = TopLevelOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        WindowPtr w = FindWindowObject(*it);
        if (w)
            if (HWND found = SearchPaint(*w, queue.ThreadId(), filter))
                return found;
    }
    return nullptr;
}

void InvalidateWhole(HWND hwnd, bool frame)
{
    std::lock_guard guard(TreeLock());
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return;
    AddUpdate(*w, Region(ClientRectOf(*w)), true, frame, Children::All);
}

void InvalidateParentArea(HWND parent, const RECT& rectInParent)
{
    std::lock_guard guard(TreeLock());
    WindowPtr p = FindWindowObject(parent);
    if (!p)
        return;
    AddUpdate(*p, Region(rectInParent), true, false, Children::All);
}

void PresentTopLevel(HWND topLevel, const RECT& dirty)
{
    std::lock_guard guard(TreeLock());
    WindowPtr w = FindWindowObject(topLevel);
    // A handle of a child window is ignored here; only a window without a parent is presented.
    if (w && !w->parent)
        TheDisplay().Present(*w, dirty);
}

} // namespace gui

using namespace gui;

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags)
{
    // No window means every top-level window. The rectangle and region are dropped, as they would
    // be in one window's coordinates, and the list is copied so that no lock is held while the
    // calls below send messages.
    if (!hwnd) {
        std::vector<HWND> tops;
        {
            std::lock_guard guard(TreeLock());
            tops = TopLevelOrder();
        }
        for (HWND top : tops)
            RedrawWindow(top, nullptr, nullptr, flags);
        return TRUE;
    }
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    Children children = (flags & RDW_ALLCHILDREN) ? Children::All
                        : (flags & RDW_NOCHILDREN) ? Children::None
                                                   : Children::ByStyle;
    {
        std::lock_guard guard(TreeLock());
        Region area = AreaFrom(*w, rect, rgn);
        // Invalidation comes before validation, so when a caller passes both flags for one area,
        // validation has the last word.
        if (flags & RDW_INVALIDATE)
            AddUpdate(*w, area, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0, children);
        if (flags & RDW_INTERNALPAINT) {
            w->internalPaint = true;
            Wake(*w);
        }
        if (flags & RDW_VALIDATE) {
            // Children are validated only on RDW_ALLCHILDREN, while invalidation reaches them by
            // style without it.
            RemoveUpdate(*w, area, children == Children::All);
            if (flags & RDW_NOFRAME)
                w->frameInvalid = false;
        }
        if (flags & RDW_NOERASE)
            w->erasePending = false;
        if (flags & RDW_NOINTERNALPAINT)
            w->internalPaint = false;
    }
    // Has to follow the locked block: PaintNow reads the state just changed and sends messages.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        PaintNow(hwnd, children != Children::None);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL ValidateRgn(HWND hwnd, HRGN region)
{
    return RedrawWindow(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    bool empty;
    bool pendingErase;
    {
        std::lock_guard guard(TreeLock());
        empty = w->update.IsEmpty();
        if (rect)
            *rect = w->update.Bounds();
        // Region and flag are read under one lock so that they belong together; the message below
        // goes out after it is released.
        pendingErase = w->erasePending;
    }
    if (erase && pendingErase && !empty) {
        HDC dc = GetDC(hwnd);
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
        std::lock_guard guard(TreeLock());
        w->erasePending = false;
    }
    // Reports the state from before the erase message; the update region itself is not validated
    // by this call.
    return empty ? FALSE : TRUE;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL)
{
    WindowPtr w = GetWindowObject(hwnd);
    auto r = LookupRegion(region);
    if (!w || !r)
        return ERROR;
    std::lock_guard guard(TreeLock());
    // Copies the region into the caller's object, so later invalidation doesn't alter it.
    r->region = w->update;
    if (r->region.IsEmpty())
        return NULLREGION;
    return r->region.IsRectangle() ? SIMPLEREGION : COMPLEXREGION;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    PaintNow(hwnd, true);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w || !paint)
        return nullptr;
    bool frame;
    {
        std::lock_guard guard(TreeLock());
        frame = w->frameInvalid;
        // Cleared before WM_NCPAINT is sent, so a frame invalidated again by the handler is kept
        // for the next round.
        w->frameInvalid = false;
    }
    if (frame)
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    Region area;
    bool erase;
    {
        std::lock_guard guard(TreeLock());
        // Read after WM_NCPAINT, so anything that handler invalidated is painted now. Clearing
        // before the erase and the program's drawing means that an invalidation made during
        // painting starts a new WM_PAINT and isn't lost.
        area = w->update;
        erase = w->erasePending;
        w->update.Clear();
        w->erasePending = false;
        w->internalPaint = false;
    }
    DeviceContextPtr dc = MakeWindowDc(hwnd, false);
    if (!dc)
        return nullptr;
    // The update region is in client coordinates and dc->visible in those of the target surface,
    // so it moves by the DC origin before the two are intersected.
    Region onTarget = area;
    onTarget.Offset(dc->origin.x, dc->origin.y);
    dc->visible.Intersect(onTarget);
    HDC hdc = InsertDc(dc);
    *paint = PAINTSTRUCT{};
    paint->hdc = hdc;
    paint->rcPaint = area.Bounds();
    paint->fErase = FALSE;
    // fErase tells the program whether the background is still its job: a handler that returns
    // nonzero has erased and gives FALSE, one that returns 0 gives TRUE.
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (!paint)
        return FALSE;
    ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}

BOOL LockWindowUpdate(HWND)
{
    return TRUE;
}
