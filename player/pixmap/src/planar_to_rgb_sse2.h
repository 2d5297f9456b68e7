// Vector forms of the planar YCbCr to RGB rows (table arithmetic).
#pragma once

#include <cstdint>

namespace pixmap {

#if defined(__x86_64__)
// The leading pixels of a row with one Cb and one Cr per pixel, in an RGB
// format (codes 5-8); returns how many it wrote (a multiple of 8).
int32_t TableArithmeticRow_SSE2(int32_t format, uint8_t* d, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t w);
// ChromaUp2 and the table arithmetic in one pass, from half-resolution chroma
// rows, for the leading outputs whose right chroma neighbour exists; returns
// how many pixels it wrote (a multiple of 16).
int32_t TableArithmeticHalfChromaRow_SSE2(int32_t format, uint8_t* d, const uint8_t* y, const uint8_t* cb,
                                          const uint8_t* cr, int32_t w);
#endif

}  // namespace pixmap
