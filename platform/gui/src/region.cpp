// Region arithmetic over cairo regions and scan-line rasterisation of curved shapes.
#include "region.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

// Wraps cairo's integer regions in a value type that owns one cairo_region_t, and converts between
// RECT edges and cairo's origin and size. Rectangles are half-open: right and bottom are not part
// of them, and one with no width or height counts as empty. Curves and polygons are built row by
// row, sampling at the pixel centre y + 0.5 and uniting one-pixel-high spans. Set algebra, queries
// and translation are passed on to cairo.
cairo_rectangle_int_t ToCairo(const RECT& r)
{
    return {r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top)};
}

RECT FromCairo(const cairo_rectangle_int_t& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

} // namespace

bool IsRectEmptyValue(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

RECT IntersectRects(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Disjoint inputs would give an inverted rectangle; they come back as all zeros instead, so
    // there is one form of empty.
    if (IsRectEmptyValue(r))
        return RECT{0, 0, 0, 0};
    return r;
}

RECT OffsetRectValue(const RECT& rect, int dx, int dy)
{
    return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

Region::Region() : m_region(cairo_region_create()) {}

Region::Region(const RECT& rect) : m_region(nullptr)
{
    // An inverted rectangle makes an empty region here and not one with a clamped size.
    if (IsRectEmptyValue(rect)) {
        m_region = cairo_region_create();
    } else {
        auto r = ToCairo(rect);
        m_region = cairo_region_create_rectangle(&r);
    }
}

Region::Region(const Region& other) : m_region(cairo_region_copy(other.m_region)) {}

Region& Region::operator=(const Region& other)
{
    // Each object owns its cairo region, so assignment makes a copy before it destroys the old
    // one; assigning to itself changes nothing.
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(other.m_region);
        cairo_region_destroy(m_region);
        m_region = copy;
    }
    return *this;
}

Region::~Region()
{
    cairo_region_destroy(m_region);
}

Region Region::Ellipse(const RECT& b)
{
    // Same pixels as a filled ellipse inscribed in the rectangle (pixel centres inside).
    Region result;
    double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0;
    double rx = (b.right - b.left) / 2.0, ry = (b.bottom - b.top) / 2.0;
    if (rx <= 0 || ry <= 0)
        return result;
    for (int y = b.top; y < b.bottom; ++y) {
        double dy = (y + 0.5 - cy) / ry;
        double t = 1.0 - dy * dy;
        if (t < 0)
            continue;
        // Half the chord of the ellipse at this row's centre; the span holds the pixels whose
        // centres lie within it. For (0,0)-(4,4), row 0 has dy = -0.75 and half = 1.32, which
        // gives x0 = 1 and x1 = 3, so pixels 1 and 2. Row 1 has half = 1.94 and covers 0 to 3.
        double half = rx * std::sqrt(t);
        int x0 = static_cast<int>(std::ceil(cx - half - 0.5));
        int x1 = static_cast<int>(std::floor(cx + half - 0.5)) + 1;
        if (x1 > x0)
            result.Union(RECT{x0, y, x1, y + 1});
    }
    return result;
}

Region Region::RoundRect(const RECT& b, int ew, int eh)
{
    int w = b.right - b.left, h = b.bottom - b.top;
    // Corner ellipses can't be larger than the rectangle, and their sign is ignored. Below 2
    // pixels there is nothing to round and the plain rectangle is returned.
    ew = std::min(std::abs(ew), w);
    eh = std::min(std::abs(eh), h);
    if (ew < 2 || eh < 2)
        return Region(b);
    Region result;
    double rx = ew / 2.0, ry = eh / 2.0;
    for (int y = b.top; y < b.bottom; ++y) {
        double py = y + 0.5;
        double inset = 0;
        double cyTop = b.top + ry, cyBottom = b.bottom - ry;
        // Distance into the top or bottom corner band as a fraction of the radius, and 0 for the
        // straight rows between, where the inset becomes 0 too.
        double dy = py < cyTop ? (cyTop - py) / ry : (py > cyBottom ? (py - cyBottom) / ry : 0);
        if (dy > 1)
            continue;
        // For (0,0)-(10,10) with 4x4 corners, row 0 has dy = 0.75 and inset = 0.68, so the span
        // runs from 1 to 9, leaving one pixel off at each end.
        inset = rx - rx * std::sqrt(1 - dy * dy);
        int x0 = static_cast<int>(std::ceil(b.left + inset - 0.5));
        int x1 = static_cast<int>(std::floor(b.right - inset - 0.5)) + 1;
        if (x1 > x0)
            result.Union(RECT{x0, y, x1, y + 1});
    }
    return result;
}

Region Region::Polygon(const POINT* pts, int count, bool alternate)
{
    Region result;
    if (count < 3)
        return result;
    int top = pts[0].y, bottom = pts[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min<int>(top, pts[i].y);
        bottom = std::max<int>(bottom, pts[i].y);
    }
    for (int y = top; y < bottom; ++y) {
        double py = y + 0.5;
        std::vector<std::pair<double, int>> crossings;
        for (int i = 0; i < count; ++i) {
            const POINT& a = pts[i];
            // The modulo closes the polygon from the last point to the first.
            const POINT& b = pts[(i + 1) % count];
            // Vertices are whole numbers and py ends in .5, so a row never runs through a vertex.
            // Horizontal edges can't match, which keeps the division below from dividing by zero.
            if ((a.y <= py && b.y > py) || (b.y <= py && a.y > py)) {
                double x = a.x + (py - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
                crossings.push_back({x, b.y > a.y ? 1 : -1});
            }
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].second;
            // Even-odd fills every second gap, winding fills wherever the sum is not 0. Crossings
            // with directions +1, +1, -1, -1 give sums 1, 2, 1: winding fills all three gaps,
            // even-odd leaves the middle one open.
            bool inside = alternate ? (i % 2 == 0) : winding != 0;
            if (!inside)
                continue;
            // The same rounding at both ends puts a centre lying exactly on an edge into the span
            // to its right, so polygons sharing an edge don't share pixels. Edges at 0 and 4 give
            // pixels 0 to 3.
            int x0 = static_cast<int>(std::ceil(crossings[i].first - 0.5));
            int x1 = static_cast<int>(std::ceil(crossings[i + 1].first - 0.5));
            if (x1 > x0)
                result.Union(RECT{x0, y, x1, y + 1});
        }
    }
    return result;
}

bool Region::IsEmpty() const
{
    return cairo_region_is_empty(m_region);
}

bool Region::IsRectangle() const
{
    // An empty region has no rectangles, so it is not a rectangle either.
    return cairo_region_num_rectangles(m_region) == 1;
}

bool Region::Contains(int x, int y) const
{
    return cairo_region_contains_point(m_region, x, y);
}

bool Region::Intersects(const RECT& rect) const
{
    if (IsRectEmptyValue(rect))
        return false;
    auto r = ToCairo(rect);
    // Partial overlap counts as well as full containment.
    return cairo_region_contains_rectangle(m_region, &r) != CAIRO_REGION_OVERLAP_OUT;
}

bool Region::operator==(const Region& other) const
{
    return cairo_region_equal(m_region, other.m_region);
}

RECT Region::Bounds() const
{
    // Callers can rely on all zeros for an empty region.
    if (IsEmpty())
        return RECT{0, 0, 0, 0};
    cairo_rectangle_int_t r;
    cairo_region_get_extents(m_region, &r);
    return FromCairo(r);
}

std::vector<RECT> Region::Rects() const
{
    std::vector<RECT> out;
    int n = cairo_region_num_rectangles(m_region);
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(m_region, i, &r);
        out.push_back(FromCairo(r));
    }
    return out;
}

void Region::Clear()
{
    cairo_region_destroy(m_region);
    m_region = cairo_region_create();
}

void Region::Set(const RECT& rect)
{
    *this = Region(rect);
}

void Region::Union(const Region& other)
{
    cairo_region_union(m_region, other.m_region);
}

void Region::Union(const RECT& rect)
{
    if (IsRectEmptyValue(rect))
        return;
    auto r = ToCairo(rect);
    cairo_region_union_rectangle(m_region, &r);
}

void Region::Intersect(const Region& other)
{
    cairo_region_intersect(m_region, other.m_region);
}

void Region::Intersect(const RECT& rect)
{
    // An empty rectangle must go through here and clear the region, whereas Union and Subtract can
    // skip it as having no effect.
    Intersect(Region(rect));
}

void Region::Subtract(const Region& other)
{
    cairo_region_subtract(m_region, other.m_region);
}

void Region::Subtract(const RECT& rect)
{
    if (IsRectEmptyValue(rect))
        return;
    auto r = ToCairo(rect);
    cairo_region_subtract_rectangle(m_region, &r);
}

void Region::Xor(const Region& other)
{
    cairo_region_xor(m_region, other.m_region);
}

void Region::Offset(int dx, int dy)
{
    cairo_region_translate(m_region, dx, dy);
}

void Region::AddToPath(cairo_t* cr) const
{
    // Adds to the current path without starting a new one or clipping; both are left to the
    // caller.
    for (const RECT& r : Rects())
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

} // namespace gui
