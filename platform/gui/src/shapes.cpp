// FillRect, FrameRect and the pen-and-brush shapes: rectangles, rounded rectangles, ellipses,
// polygons and lines. Shapes are built as exact pixel regions (as GDI draws them, without
// anti-aliasing); wide and dashed lines go through cairo.
#include "gui/gdi.h"

#include "fill.h"
#include "pixel_ops.h"

#include <cmath>
#include <cstdlib>

namespace gui {

namespace {

// A null-style pen counts as no pen. Code that reads dc.state.pen directly relies on this check
// having passed.
bool HasPen(const DeviceContext& dc)
{
    return dc.state.pen && dc.state.pen->Dash() != PS_NULL;
}

// A pen of width 0 still draws one pixel wide.
int PenWidth(const DeviceContext& dc)
{
    return dc.state.pen ? std::max(dc.state.pen->width, 1) : 1;
}

void FillShape(DeviceContext& dc, const Region& shape)
{
    if (dc.state.brush)
        FillLogicalRegion(dc, shape, *dc.state.brush);
}

// Callers fill first and outline second, so the pen's colour ends up on top along the border.
void OutlineShape(DeviceContext& dc, const Region& shape)
{
    if (HasPen(dc))
        FillLogicalRegionColor(dc, OutlineOf(shape, PenWidth(dc)), dc.state.pen->color);
}

// Bresenham from (x0,y0) towards (x1,y1); the end point itself is left out, as GDI does.
void ThinLine(DeviceContext& dc, int x0, int y0, int x1, int y1, bool includeEnd)
{
    Region pixels;
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // dy is kept negative, so err balances progress along both axes and one loop serves every
    // slope and direction.
    int err = dx + dy;
    int dash = dc.state.pen->Dash();
    int step = 0;
    while (true) {
        if (x0 == x1 && y0 == y1) {
            if (includeEnd)
                pixels.Union(RECT{x0, y0, x0 + 1, y0 + 1});
            break;
        }
        // Dotted pens set every second pixel; the remaining dashed styles share one pattern of six
        // pixels on and three off. The count starts afresh with each segment.
        bool on = dash == PS_SOLID || dash == PS_INSIDEFRAME || (dash == PS_DOT || dash == PS_ALTERNATE ? step % 2 == 0 : step % 9 < 6);
        if (on)
            pixels.Union(RECT{x0, y0, x0 + 1, y0 + 1});
        ++step;
        // e2 is taken before err changes, so both tests judge the same state and a diagonal step
        // can move x and y together.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    // The pixels are painted in one go as a region, through the same fill path as the other
    // shapes.
    FillLogicalRegionColor(dc, pixels, dc.state.pen->color);
}

void WideLine(DeviceContext& dc, int x0, int y0, int x1, int y1)
{
    cairo_t* cr = BeginCairo(dc);
    if (!cr)
        return;
    int w = PenWidth(dc);
    SetCairoColor(cr, dc.state.pen->color);
    cairo_set_line_width(cr, w);
    UINT cap = dc.state.pen->style & PS_ENDCAP_MASK;
    // Any cap style other than flat or square ends up round.
    cairo_set_line_cap(cr, cap == PS_ENDCAP_FLAT ? CAIRO_LINE_CAP_BUTT
                           : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_ROUND);
    // Cairo's whole coordinates lie on pixel corners; the half moves the line to the pixel centres
    // that the integer coordinates mean here.
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    // The area handed back is widened by the full pen width on each side, leaving room for caps
    // that reach past the end points.
    FinishCairo(dc, cr, RECT{std::min(x0, x1) - w, std::min(y0, y1) - w, std::max(x0, x1) + w + 1, std::max(y0, y1) + w + 1});
}

// Lines of one pixel are built exactly, and wider ones go to cairo. The end point rule applies to
// the thin ones; a wide line reaches its end point and adds the cap.
void Line(DeviceContext& dc, int x0, int y0, int x1, int y1, bool includeEnd)
{
    if (!HasPen(dc))
        return;
    if (PenWidth(dc) <= 1)
        ThinLine(dc, x0, y0, x1, y1, includeEnd);
    else
        WideLine(dc, x0, y0, x1, y1);
}

} // namespace

} // namespace gui

using namespace gui;

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    DeviceContextPtr dc = LookupDc(hdc);
    auto b = ResolveBrush(brush);
    if (!dc || !rect || !b)
        return 0;
    FillLogicalRegion(*dc, Region(*rect), *b);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    DeviceContextPtr dc = LookupDc(hdc);
    auto b = ResolveBrush(brush);
    if (!dc || !rect || !b)
        return 0;
    // An empty rectangle counts as success with nothing drawn, unlike a missing rectangle or an
    // unresolved brush, which return 0.
    if (IsRectEmptyValue(*rect))
        return 1;
    FillLogicalRegion(*dc, OutlineOf(Region(*rect), 1), *b);
    return 1;
}

// Inverting is its own opposite, so a second call with the same rectangle restores the pixels.
BOOL InvertRect(HDC hdc, const RECT* rect)
{
    if (!rect)
        return FALSE;
    return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

// Drawing the same rectangle again erases the frame, because the same dots are inverted back. That
// holds as long as the rectangle and the origin are unchanged between the two calls.
BOOL DrawFocusRect(HDC hdc, const RECT* rect)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !rect || !dc->target)
        return FALSE;
    // A dotted frame drawn by inverting every other pixel.
    Region outline = OutlineOf(Region(*rect), 1);
    // Collecting the dots in a region keeps each pixel in it once; a pixel inverted twice in one
    // call would look untouched.
    Region dots;
    for (const RECT& r : outline.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (((x + y) & 1) == 0)
                    dots.Union(RECT{x, y, x + 1, y + 1});
    // The dot pattern is chosen in logical coordinates and only then moved to device ones, since
    // the loop below writes straight into the target's rows.
    dots.Offset(dc->DeviceX(0), dc->DeviceY(0));
    for (const RECT& r : dots.Rects())
        ForEachSpan(*dc, r, [&](int y, int x0, int x1) {
            uint32_t* row = dc->target->Row(y);
            // The colour is inverted and alpha forced to opaque: 0xFF102030 becomes 0xFFEFDFCF,
            // and the next call turns it back.
            for (int x = x0; x < x1; ++x)
                row[x] = ~row[x] | 0xFF000000u;
        });
    return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !rect)
        return FALSE;
    RECT r = *rect;
    // Draws one ring a pixel thick and then shrinks r, so the next call lands just inside it.
    // Right and bottom come last and therefore own the corners they share with left and top.
    auto side = [&](COLORREF topLeft, COLORREF bottomRight) {
        if (flags & BF_LEFT)
            FillLogicalRegionColor(*dc, Region(RECT{r.left, r.top, r.left + 1, r.bottom}), topLeft);
        if (flags & BF_TOP)
            FillLogicalRegionColor(*dc, Region(RECT{r.left, r.top, r.right, r.top + 1}), topLeft);
        if (flags & BF_RIGHT)
            FillLogicalRegionColor(*dc, Region(RECT{r.right - 1, r.top, r.right, r.bottom}), bottomRight);
        if (flags & BF_BOTTOM)
            FillLogicalRegionColor(*dc, Region(RECT{r.left, r.bottom - 1, r.right, r.bottom}), bottomRight);
        r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    };
    // The outer ring must come before the inner one, as each call moves r inwards. EDGE_RAISED
    // sets both, so with BF_RECT and BF_ADJUST a rectangle 0,0,20,20 comes back as 2,2,18,18.
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER))
        side(GetSysColor((edge & BDR_RAISEDOUTER) ? COLOR_3DLIGHT : COLOR_3DSHADOW),
             GetSysColor((edge & BDR_RAISEDOUTER) ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT));
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER))
        side(GetSysColor((edge & BDR_RAISEDINNER) ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW),
             GetSysColor((edge & BDR_RAISEDINNER) ? COLOR_3DSHADOW : COLOR_3DLIGHT));
    if (flags & BF_ADJUST)
        *rect = r;
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    // The corners may come in any order, so they are sorted before the one-pixel reduction below,
    // which assumes right and bottom are the larger.
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (!HasPen(*dc)) {
        // Without a pen GDI fills one pixel less on the right and bottom.
        FillShape(*dc, Region(RECT{r.left, r.top, r.right - 1, r.bottom - 1}));
        return TRUE;
    }
    Region shape(r);
    FillShape(*dc, shape);
    OutlineShape(*dc, shape);
    return TRUE;
}

// Fill and outline use the same region, so the border follows the rounded corners of the filled
// area exactly.
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    Region shape = Region::RoundRect(RECT{left, top, right, bottom}, width, height);
    FillShape(*dc, shape);
    OutlineShape(*dc, shape);
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    Region shape = Region::Ellipse(RECT{left, top, right, bottom});
    FillShape(*dc, shape);
    OutlineShape(*dc, shape);
    return TRUE;
}

// The interior is filled first and the edges are drawn over it.
BOOL Polygon(HDC hdc, const POINT* points, int count)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    FillShape(*dc, Region::Polygon(points, count, true));
    for (int i = 0; i < count; ++i) {
        const POINT& a = points[i];
        // The modulo closes the shape from the last point to the first. Each edge leaves out its
        // end, which the next edge sets as its start, so with a solid thin pen every corner gets
        // drawn.
        const POINT& b = points[(i + 1) % count];
        Line(*dc, a.x, a.y, b.x, b.y, false);
    }
    return TRUE;
}

// Unlike Polygon this neither fills nor closes, so with a thin pen the last point stays unpainted.
// The current position is neither used nor changed.
BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !points || count < 2)
        return FALSE;
    for (int i = 0; i + 1 < count; ++i)
        Line(*dc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, false);
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    // The old position must be copied out before it is overwritten.
    if (old)
        *old = dc->state.position;
    dc->state.position = POINT{x, y};
    return TRUE;
}

// The position moves even when there is no pen. A following LineTo starts at the point this one
// left out, so chained calls have no gap.
BOOL LineTo(HDC hdc, int x, int y)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    Line(*dc, dc->state.position.x, dc->state.position.y, x, y, false);
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT out)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc || !out)
        return FALSE;
    *out = dc->state.position;
    return TRUE;
}

namespace {

// Builds the arc on a unit circle that is moved and scaled onto the bounding box. Pie adds the two
// radii and a fill.
BOOL ArcPath(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, bool pie)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    cairo_t* cr = BeginCairo(*dc);
    if (!cr)
        return TRUE;
    double cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    // This must come before the angles, which divide by both radii. The context is dropped here
    // because nothing was drawn that needs finishing.
    if (rx <= 0 || ry <= 0) {
        cairo_destroy(cr);
        return TRUE;
    }
    // GDI arcs run counter-clockwise from the start radial to the end radial.
    double a0 = std::atan2((ys - cy) / ry, (xs - cx) / rx);
    double a1 = std::atan2((ye - cy) / ry, (xe - cx) / rx);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    if (pie)
        cairo_move_to(cr, 0, 0);
    // With y pointing down, decreasing angles run counter-clockwise on screen; the example above
    // goes from the right side up to the top. For a pie, cairo also joins the centre to the arc's
    // start.
    cairo_arc_negative(cr, 0, 0, 1, a0, a1);
    if (pie)
        cairo_close_path(cr);
    // The scaling is undone before stroking; otherwise the pen would be stretched along with the
    // ellipse and come out uneven. The path itself keeps its shape.
    cairo_restore(cr);
    if (pie && dc->state.brush && dc->state.brush->style == BS_SOLID) {
        SetCairoColor(cr, dc->state.brush->color);
        // Preserve keeps the path, which a plain fill would discard, so that the stroke below can
        // outline it.
        cairo_fill_preserve(cr);
    }
    if (HasPen(*dc)) {
        SetCairoColor(cr, dc->state.pen->color);
        cairo_set_line_width(cr, PenWidth(*dc));
        cairo_stroke(cr);
    }
    FinishCairo(*dc, cr, RECT{l - 1, t - 1, r + 1, b + 1});
    return TRUE;
}

} // namespace

BOOL Arc(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return ArcPath(hdc, l, t, r, b, xs, ys, xe, ye, false);
}

BOOL Pie(HDC hdc, int l, int t, int r, int b, int xs, int ys, int xe, int ye)
{
    return ArcPath(hdc, l, t, r, b, xs, ys, xe, ye, true);
}
