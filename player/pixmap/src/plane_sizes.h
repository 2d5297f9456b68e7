// Plane sizes of a picture by the rule of the format table.
#pragma once

#include <cstdint>

#include "pixmap/pixmap.h"

namespace pixmap {

struct PlaneSize {
  int32_t rowBytes = 0;
  int32_t rows = 0;
};

// Rounded-up quotient by a power of two, as the negation of (-x >> shift).
constexpr int32_t CeilShift(int32_t x, int32_t shift) { return -((-x) >> shift); }

struct PlaneSizes {
  PlaneSize main;
  PlaneSize extra;  // each extra plane; zero when the format has none
};

PlaneSizes GetPlaneSizes(const PixmapFormatInfo& info, int32_t w, int32_t h);

}  // namespace pixmap
