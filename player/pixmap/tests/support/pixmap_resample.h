// Resizing for the tests and the benchmark: the library has no public resize
// entry, so this builds one from its generator graph.
#pragma once

#include "pixmap/pixmap.h"

namespace pixmap_test {

// Resamples src to the size of dst (both of one single-plane format whose
// pixels are bytes, 32-bit words or floats: "Y8", "I8", "XRGB8888", "XVYU")
// with a row and a column resampler of the given filter mode (0 point,
// 1 linear, 2 cubic, 3 Lanczos-3), sharpness 0, centres aligned. False for
// other formats or mismatched ones.
bool PixmapResample(const Pixmap& dst, const Pixmap& src, int mode);

}  // namespace pixmap_test
