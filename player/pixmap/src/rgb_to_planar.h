// Processor-specific forms of the RGB and packed to planar cell.
#pragma once

#include "pixmap/pixmap.h"

namespace pixmap {

#if defined(__x86_64__)
// "UYVY"/"YUYV" to "YUV420", the bytes of RgbToPlanarCell.
void PackedToYUV420_SSE2(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
#endif

}  // namespace pixmap
