// Geometry of the balloon tip: where the body, the tail and the texts go for given text
// sizes and margins. Pure arithmetic, so the look can be checked without a window.
#pragma once

#include "gui/winuser.h"

#include <array>

namespace skinkit
{

struct TipGeometry
{
    SIZE window{}; // the popup's size
    RECT body{};   // the rounded body, window coordinates
    RECT title{};  // empty when there is no title
    RECT text{};
    std::array<POINT, 3> tail{}; // point first; the base lies inside the body's top border
};

TipGeometry LayOutTip(SIZE titleExtent, SIZE textExtent, SIZE margins);

// The popup's shape for SetWindowRgn or painting; the caller owns the region.
HRGN CreateTipRegion(const TipGeometry& geometry);

constexpr int kTipCornerDiameter = 8;

} // namespace skinkit
