// Processor-specific forms of the RGB and packed to planar cell.
#pragma once

#include "pixmap/pixmap.h"

namespace pixmap {

#if defined(__x86_64__)
// "UYVY"/"YUYV" to "YUV420", the bytes of RgbToPlanarCell.
void PackedToYUV420_SSE2(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
// The leading pixels of one "XRGB8888" row into luma and full-resolution chroma
// rows, as RgbToYCbCr gives them; returns how many (a multiple of 8).
int32_t SplitXRGB8888Row_SSE2(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t w);
// The leading pixels of OrvPixmapGenRGB32ToYCbCr601_SSE2's row; returns how many
// (a multiple of 8).
int32_t RGB32ToYCbCr601Row_SSE2(const uint8_t* s, uint8_t* cr, uint8_t* luma, uint8_t* cb, int32_t w);
#endif

}  // namespace pixmap
