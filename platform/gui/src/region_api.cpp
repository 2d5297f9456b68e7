// HRGN functions, DC clipping and window shapes.
#include "gui/gdi.h"
#include "gui/window.h"

#include "fill.h"
#include "window_internal.h"
#include "win/error.h"

using namespace gui;

namespace {

// Implements the HRGN calls by resolving handles to Region objects, working on those and reporting
// the result as NULLREGION, SIMPLEREGION or COMPLEXREGION. The DC functions keep the program's
// clip in state.userClip, relative to the DC origin, and an unset one means no clip of its own.
// The answers they report come mostly from dc->Clip(), which is in the units of DeviceX and
// DeviceY. The window functions copy a region into or out of the window's shape under TreeLock().
int Complexity(const Region& r)
{
    if (r.IsEmpty())
        return NULLREGION;
    return r.IsRectangle() ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    // Corners may come in either order: (10,10,0,0) gives the same region as (0,0,10,10).
    return NewRegion(Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)}));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height)
{
    // Windows makes the region one pixel smaller on the right and bottom than the coordinates say.
    return NewRegion(Region::RoundRect(RECT{left, top, right - 1, bottom - 1}, width, height));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return NewRegion(Region::Ellipse(RECT{left, top, right, bottom}));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect)
{
    return rect ? CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode)
{
    if (!points || count < 0)
        return nullptr;
    // Any mode other than WINDING is treated as even-odd. Fewer than three points give an empty
    // region, not a failure.
    return NewRegion(Region::Polygon(points, count, fillMode != WINDING));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode)
{
    auto d = LookupRegion(dst);
    auto ra = LookupRegion(a);
    auto rb = LookupRegion(b);
    // RGN_COPY uses only the first source, so the second may be missing for that mode.
    if (!d || !ra || (mode != RGN_COPY && !rb))
        return ERROR;
    // Works on a copy, so the destination may also be one of the sources, and an unknown mode
    // leaves it untouched.
    Region result = ra->region;
    switch (mode) {
    case RGN_AND: result.Intersect(rb->region); break;
    case RGN_OR: result.Union(rb->region); break;
    case RGN_XOR: result.Xor(rb->region); break;
    case RGN_DIFF: result.Subtract(rb->region); break;
    case RGN_COPY: break;
    default: return ERROR;
    }
    d->region = result;
    return Complexity(result);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    auto r = LookupRegion(region);
    if (!r)
        return FALSE;
    r->region.Set(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
    return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    auto r = LookupRegion(region);
    if (!r)
        return ERROR;
    r->region.Offset(dx, dy);
    return Complexity(r->region);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    auto r = LookupRegion(region);
    return r && r->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect)
{
    auto r = LookupRegion(region);
    return r && rect && r->region.Intersects(*rect) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    auto ra = LookupRegion(a);
    auto rb = LookupRegion(b);
    return ra && rb && ra->region == rb->region ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, LPRECT rect)
{
    auto r = LookupRegion(region);
    if (!r || !rect)
        return ERROR;
    *rect = r->region.Bounds();
    return Complexity(r->region);
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush)
{
    DeviceContextPtr dc = LookupDc(hdc);
    auto r = LookupRegion(region);
    auto b = ResolveBrush(brush);
    if (!dc || !r || !b)
        return FALSE;
    FillLogicalRegion(*dc, r->region, *b);
    return TRUE;
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height)
{
    DeviceContextPtr dc = LookupDc(hdc);
    auto r = LookupRegion(region);
    auto b = ResolveBrush(brush);
    if (!dc || !r || !b)
        return FALSE;
    // The frame is the part of the region within width/height pixels of its edge.
    Region inner = r->region;
    // A pixel stays inside only if the region also covers the pixels d to its left and right, for
    // each d up to width. A span 0 to 10 with width 2 shrinks to 1 to 9, then 2 to 8, leaving 0 to
    // 2 and 8 to 10 as frame. Going step by step matters for gaps narrower than the width, which
    // one shift by the full width would jump over. A width of 0 or less adds no side frame.
    for (int d = 1; d <= std::max(width, 0); ++d) {
        Region left = r->region, right = r->region;
        left.Offset(d, 0);
        right.Offset(-d, 0);
        inner.Intersect(left);
        inner.Intersect(right);
    }
    // The same for top and bottom, continuing from the narrowed region, so the frame is the union
    // of both directions.
    for (int d = 1; d <= std::max(height, 0); ++d) {
        Region up = r->region, down = r->region;
        up.Offset(0, d);
        down.Offset(0, -d);
        inner.Intersect(up);
        inner.Intersect(down);
    }
    Region frame = r->region;
    frame.Subtract(inner);
    FillLogicalRegion(*dc, frame, *b);
    return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN region)
{
    DeviceContextPtr dc = LookupDc(hdc);
    auto r = LookupRegion(region);
    // Uses the brush selected into the DC, where FillRgn is given one.
    if (!dc || !r || !dc->state.brush)
        return FALSE;
    FillLogicalRegion(*dc, r->region, *dc->state.brush);
    return TRUE;
}

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return ERROR;
    auto r = LookupRegion(region);
    // With no region, RGN_COPY removes the program's clip and the visible area alone remains; the
    // other modes have nothing to combine and fail.
    if (!r) {
        if (mode != RGN_COPY)
            return ERROR;
        dc->state.userClip.reset();
        return Complexity(dc->visible);
    }
    // Clip regions are in device units relative to the DC origin; the viewport origin does not move them.
    Region current = dc->state.userClip ? *dc->state.userClip : Region(RECT{-(1 << 28), -(1 << 28), 1 << 28, 1 << 28});
    // With no clip set, the starting point is a huge rectangle standing for everything, so RGN_AND
    // yields the region itself and RGN_DIFF everything except it.
    switch (mode) {
    case RGN_COPY: current = r->region; break;
    case RGN_AND: current.Intersect(r->region); break;
    case RGN_OR: current.Union(r->region); break;
    case RGN_XOR: current.Xor(r->region); break;
    case RGN_DIFF: current.Subtract(r->region); break;
    default: return ERROR;
    }
    // Stored only after a known mode, so the error return above leaves the old clip in place.
    dc->state.userClip = current;
    return Complexity(dc->Clip());
}

int SelectClipRgn(HDC hdc, HRGN region)
{
    return ExtSelectClipRgn(hdc, region, RGN_COPY);
}

namespace {

Region LogicalToClipUnits(const DeviceContext& dc, RECT r)
{
    // Clip regions don't follow the viewport origin, so logical coordinates have it added once,
    // here. With a viewport origin of (5,0), the span 0 to 10 is stored as 5 to 15.
    return Region(OffsetRectValue(r, dc.state.viewportOrg.x, dc.state.viewportOrg.y));
}

} // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return ERROR;
    // Corners are not put in order, so an inverted rectangle is empty and leaves nothing to draw
    // on.
    Region add = LogicalToClipUnits(*dc, RECT{left, top, right, bottom});
    if (dc->state.userClip)
        dc->state.userClip->Intersect(add);
    else
        dc->state.userClip = add;
    return Complexity(dc->Clip());
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return ERROR;
    Region cut = LogicalToClipUnits(*dc, RECT{left, top, right, bottom});
    // Subtracting needs a region to start from. Without a clip that is the visible area, moved
    // from target coordinates back to the DC origin.
    if (!dc->state.userClip) {
        Region all = dc->visible;
        all.Offset(-dc->origin.x, -dc->origin.y);
        dc->state.userClip = all;
    }
    dc->state.userClip->Subtract(cut);
    return Complexity(dc->Clip());
}

int GetClipBox(HDC hdc, LPRECT rect)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !rect)
        return ERROR;
    // Clip() is in target coordinates; taking off where logical (0,0) lands turns its bounds back
    // into logical units.
    Region clip = dc->Clip();
    *rect = OffsetRectValue(clip.Bounds(), -dc->DeviceX(0), -dc->DeviceY(0));
    return Complexity(clip);
}

int GetClipRgn(HDC hdc, HRGN region)
{
    DeviceContextPtr dc = LookupDc(hdc);
    auto r = LookupRegion(region);
    // Three outcomes: -1 for a bad handle or DC, 0 for no clip, with the caller's region left as
    // it was, and 1 when the clip has been copied.
    if (!dc || !r)
        return -1;
    if (!dc->state.userClip)
        return 0;
    r->region = *dc->state.userClip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y)
{
    DeviceContextPtr dc = LookupDc(hdc);
    // The point is mapped into target coordinates first, because that is what Clip() uses.
    return dc && dc->Clip().Contains(dc->DeviceX(x), dc->DeviceY(y)) ? TRUE : FALSE;
}

BOOL RectVisible(HDC hdc, const RECT* rect)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !rect)
        return FALSE;
    return dc->Clip().Intersects(OffsetRectValue(*rect, dc->DeviceX(0), dc->DeviceY(0))) ? TRUE : FALSE;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return 0;
    auto r = LookupRegion(region);
    // A null handle is a valid request to remove the shape, but a handle that finds no region is
    // an error and leaves the window alone.
    if (region && !r)
        return 0;
    {
        std::lock_guard guard(TreeLock());
        if (r)
            w->shape = r->region;
        else
            w->shape.reset();
    }
    // The window owns the region from now on.
    if (region)
        DeleteObject(region);
    // Has to come after the new shape is stored, and runs outside the locked block above.
    UpdateNative(hwnd);
    if (redraw) {
        InvalidateWhole(hwnd, true);
        // A child's new shape may uncover parts of its parent, so the area under the child is
        // invalidated there too.
        if (HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr) {
            // Guards the read of w->rect. InvalidateParentArea locks again on the same thread, so
            // TreeLock() has to allow nested locking.
            std::lock_guard guard(TreeLock());
            InvalidateParentArea(parent, w->rect);
        }
    }
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region)
{
    WindowPtr w = GetWindowObject(hwnd);
    auto r = LookupRegion(region);
    if (!w || !r)
        return ERROR;
    std::lock_guard guard(TreeLock());
    // A window without a shape reports ERROR, which differs from a shape that is empty.
    if (!w->shape)
        return ERROR;
    r->region = *w->shape;
    return Complexity(r->region);
}
