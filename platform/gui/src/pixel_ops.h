// Per-pixel loops behind the blits: clipped to a region, reading and writing BGRA rows.
#pragma once

#include "dc.h"

#include <functional>

namespace gui {

// Calls `span(y, x0, x1)` for every clipped span of `target` (target coordinates) inside
// `rect`, flushing cairo before and marking the surface dirty after.
void ForEachSpan(DeviceContext& dc, const RECT& targetRect, const std::function<void(int y, int x0, int x1)>& span);

inline uint8_t Mul255(unsigned a, unsigned b)
{
    unsigned t = a * b + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

} // namespace gui
