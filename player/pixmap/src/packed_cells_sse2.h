// Vector forms of the packed YCbCr cells.
#pragma once

#include <cstdint>

namespace pixmap {

#if defined(__x86_64__)
// The leading blocks of one "UYVY"/"YUYV" row (blocks of the row in all) to an
// RGB format (codes 5-8), as PackedToRgbCell computes them; returns how many
// blocks it wrote (a multiple of 4, always leaving the last block).
int32_t PackedToRgbRow_SSE2(int32_t srcFormat, int32_t dstFormat, uint8_t* d, const uint8_t* s, int32_t blocks);
#endif

}  // namespace pixmap
