// Filling regions with brushes and pens' colours: the primitive under FillRect, the shapes
// and the frames.
#pragma once

#include "dc.h"

namespace gui {

// A brush handle as GDI accepts it: a real brush, or a system colour index + 1.
std::shared_ptr<BrushObject> ResolveBrush(HBRUSH brush);
// Fills `logical` (logical coordinates of the DC) with the brush; no-op for BS_NULL.
void FillLogicalRegion(DeviceContext& dc, const Region& logical, const BrushObject& brush);
void FillLogicalRegionColor(DeviceContext& dc, const Region& logical, COLORREF color);
// The region a pen of width `w` draws as the outline of `shape` (pixels within w of its edge).
Region OutlineOf(const Region& shape, int width);

} // namespace gui
