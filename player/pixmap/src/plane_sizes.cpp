#include "plane_sizes.h"

namespace pixmap {

PlaneSizes GetPlaneSizes(const PixmapFormatInfo& info, int32_t w, int32_t h) {
  PlaneSizes sizes;
  if (info.packed) {
    // Blocks need not be a power of two wide ("v210" has 24 pixels per block).
    sizes.main.rowBytes = (w + info.blockW - 1) / info.blockW * info.blockBytes;
    sizes.main.rows = CeilShift(h, info.blockHShift);
  } else {
    sizes.main.rowBytes = w * info.blockBytes;
    sizes.main.rows = h;
  }
  if (info.extraPlanes > 0) {
    sizes.extra.rowBytes = CeilShift(w, info.extraWShift) * info.extraBytes;
    sizes.extra.rows = CeilShift(h, info.extraHShift);
  }
  return sizes;
}

}  // namespace pixmap
