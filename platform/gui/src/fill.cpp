// Brush fills over regions, with solid, hatched and pattern brushes.
#include "fill.h"

#include "pixel_ops.h"

namespace gui {

// Values 1 to 31 are read as a system colour index plus one, so 6 looks up the brush of index 5.
// Null goes on to LookupBrush like a real handle.
std::shared_ptr<BrushObject> ResolveBrush(HBRUSH brush)
{
    auto value = reinterpret_cast<uintptr_t>(brush);
    if (value > 0 && value <= 31)
        return LookupBrush(GetSysColorBrush(static_cast<int>(value) - 1));
    return LookupBrush(brush);
}

namespace {

// Tells whether a hatch line covers the pixel, in a cell of 8 by 8. Masking with 7 also works left
// of and above the origin: -1 & 7 is 7, so the lines run on without a break.
bool HatchHit(int hatch, int x, int y)
{
    int px = x & 7, py = y & 7;
    switch (hatch) {
    case HS_HORIZONTAL: return py == 7;
    case HS_VERTICAL: return px == 7;
    case HS_FDIAGONAL: return px == py;
    case HS_BDIAGONAL: return px == 7 - py;
    case HS_CROSS: return px == 7 || py == 7;
    case HS_DIAGCROSS: return px == py || px == 7 - py;
    default: return false;
    }
}

} // namespace

void FillLogicalRegion(DeviceContext& dc, const Region& logical, const BrushObject& brush)
{
    if (brush.style == BS_NULL || !dc.target)
        return;
    // A shifted copy, because the clip it is intersected with is in device pixels and the caller's
    // region must stay as it is.
    Region target = logical;
    target.Offset(dc.DeviceX(0), dc.DeviceY(0));
    Region clip = dc.Clip();
    clip.Intersect(target);
    if (clip.IsEmpty())
        return;
    uint32_t solid = OpaquePixel(brush.color);
    uint32_t background = OpaquePixel(dc.state.bkColor);
    // In OPAQUE mode the gaps between hatch lines get the background colour; otherwise they keep
    // what was there.
    bool opaqueHatch = dc.state.bkMode == OPAQUE;
    const Surface* pattern = brush.style == BS_PATTERN && brush.pattern ? brush.pattern->surface.get() : nullptr;
    int ox = dc.DeviceX(0) + dc.state.brushOrg.x, oy = dc.DeviceY(0) + dc.state.brushOrg.y;
    for (const RECT& r : clip.Rects()) {
        ForEachSpan(dc, r, [&](int y, int x0, int x1) {
            uint32_t* row = dc.target->Row(y);
            for (int x = x0; x < x1; ++x) {
                if (brush.style == BS_SOLID) {
                    row[x] = solid;
                } else if (pattern) {
                    // `%` keeps the sign of its left side, so the width is added and the remainder
                    // taken again: with x - ox = -3 and a width of 8, -3 + 8 = 5 is the column
                    // read.
                    int px = ((x - ox) % pattern->Width() + pattern->Width()) % pattern->Width();
                    int py = ((y - oy) % pattern->Height() + pattern->Height()) % pattern->Height();
                    row[x] = pattern->Pixel(px, py) | 0xFF000000u;
                } else if (brush.style == BS_HATCHED) {
                    if (HatchHit(brush.hatch, x - ox, y - oy))
                        row[x] = solid;
                    else if (opaqueHatch)
                        row[x] = background;
                }
            }
        });
    }
}

void FillLogicalRegionColor(DeviceContext& dc, const Region& logical, COLORREF color)
{
    // A new BrushObject is BS_SOLID, so the colour is all that has to be set.
    BrushObject brush;
    brush.color = color;
    FillLogicalRegion(dc, logical, brush);
}

Region OutlineOf(const Region& shape, int width)
{
    // Pixels of the shape whose neighbourhood of radius `width` leaves the shape.
    Region inner = shape;
    // Each shifted copy removes the pixels that have no shape pixel d steps away in that
    // direction; what survives is the interior. A 10 by 10 square with width 1 keeps 8 by 8,
    // leaving a ring of 36 pixels. Going through every d up to width, not just the last, also
    // catches gaps narrower than the pen. A width of 0 gives an empty outline.
    for (int d = 1; d <= width; ++d) {
        for (auto [dx, dy] : {std::pair{d, 0}, std::pair{-d, 0}, std::pair{0, d}, std::pair{0, -d}}) {
            Region moved = shape;
            moved.Offset(dx, dy);
            inner.Intersect(moved);
        }
    }
    Region outline = shape;
    outline.Subtract(inner);
    return outline;
}

} // namespace gui
