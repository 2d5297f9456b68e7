// A set of pixels as y-x banded rectangles (cairo regions), the model of HRGN and update regions.
// Non-rectangular shapes (ellipses, rounded rectangles, polygons) are stored as one
// rectangle per scan-line span, which is what GDI regions are too.
#pragma once

#include "gui/types.h"

#include <cairo.h>

#include <vector>

namespace gui {

class Region {
public:
    Region();
    explicit Region(const RECT& rect);
    Region(const Region& other);
    Region& operator=(const Region& other);
    ~Region();

    static Region Ellipse(const RECT& bounds);
    static Region RoundRect(const RECT& bounds, int ellipseWidth, int ellipseHeight);
    // Even-odd (alternate == true) or winding fill of a polygon.
    static Region Polygon(const POINT* points, int count, bool alternate);

    bool IsEmpty() const;
    bool IsRectangle() const;
    bool Contains(int x, int y) const;
    bool Intersects(const RECT& rect) const;
    bool operator==(const Region& other) const;
    RECT Bounds() const;
    std::vector<RECT> Rects() const;

    void Clear();
    void Set(const RECT& rect);
    void Union(const Region& other);
    void Union(const RECT& rect);
    void Intersect(const Region& other);
    void Intersect(const RECT& rect);
    void Subtract(const Region& other);
    void Subtract(const RECT& rect);
    void Xor(const Region& other);
    void Offset(int dx, int dy);

    // Adds this region to the path of `cr` (rectangles) for clipping.
    void AddToPath(cairo_t* cr) const;

private:
    cairo_region_t* m_region;
};

bool IsRectEmptyValue(const RECT& rect);
RECT IntersectRects(const RECT& a, const RECT& b);
RECT OffsetRectValue(const RECT& rect, int dx, int dy);
inline bool PtInRectValue(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace gui
