// The vector arithmetic: fixed-point BT.601 studio-range YCbCr 4:4:4 rows to
// RGB with 7 fraction bits. Each routine reads count bytes of each row and
// writes count pixels.
#pragma once

#include <cstdint>

namespace pixmap {

using YCbCrSpan = void (*)(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                           int32_t count);

// Plain integer forms; they define the bytes of the vector forms.
void YCbCr444ToRGB1555Span(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                           int32_t count);
void YCbCr444ToRGB565Span(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                          int32_t count);
void YCbCr444ToRGB32Span(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                         int32_t count);

#if defined(__x86_64__)
void YCbCr444ToRGB1555Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t count);
void YCbCr444ToRGB565Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, int32_t count);
void YCbCr444ToRGB32Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                              const uint8_t* cr, int32_t count);
// AVX2 forms, for words with the Avx2 bit.
void YCbCr444ToRGB1555Span_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t count);
void YCbCr444ToRGB565Span_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, int32_t count);
void YCbCr444ToRGB32Span_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                              const uint8_t* cr, int32_t count);
// ChromaUp2 and the vector arithmetic in one pass, from half-resolution chroma
// rows, for the leading outputs of a row whose right chroma neighbour exists;
// returns how many pixels it wrote (a multiple of 16). The bytes are those of
// ChromaUp2 followed by YCbCr444ToRGB32Span.
int32_t YCbCr420RowToRGB32_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                int32_t count);
int32_t YCbCr420RowToRGB32_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                int32_t count);
#endif

// The vector routine for a destination code (5, 6 or 8) when the word has the
// MMX bit, in the widest instructions the processor has; null when the table
// arithmetic is to run.
YCbCrSpan SelectYCbCrSpan(int32_t dstFormat, uint32_t cpuFeatures);

}  // namespace pixmap
