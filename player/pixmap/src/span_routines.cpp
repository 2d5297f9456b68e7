// The vector arithmetic in plain integers.
//
// Luma gain 149/128 with offset -2316 (black at y 16). The 16-bit original
// saturates the luma term at 32767, which for y 238-255 loses up to 24 levels
// against chroma that pulls a channel down; the sum is kept in 32 bits there,
// so bright pixels stay within the table arithmetic's tolerance. Up to y 237 the
// original's saturated term is kept, so those bytes are unchanged. Every
// further saturation of the original only ever lands outside 0..255 after the
// shift, where the final clamp gives the same byte.
#include "span_routines.h"

#include "pixmap/pixmap.h"

namespace pixmap {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline Rgb Convert(int y, int cb, int cr) {
  const int cbs = cb - 128;
  const int crs = cr - 128;
  int luma = 149 * y - 2316;
  if (y <= 237 && luma > 32767) luma = 32767;
  return {Clamp((204 * crs + luma) >> 7), Clamp((luma - 104 * crs - 50 * cbs) >> 7),
          Clamp((258 * cbs + luma) >> 7)};
}

inline void Store16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void YCbCr444ToRGB1555Span(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                           int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const Rgb c = Convert(y[i], cb[i], cr[i]);
    Store16(dst + 2 * i, ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
  }
}

void YCbCr444ToRGB565Span(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                          int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const Rgb c = Convert(y[i], cb[i], cr[i]);
    Store16(dst + 2 * i, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
  }
}

// The fourth byte is 0 like every other "XRGB8888" writer's, not a copy of green.
void YCbCr444ToRGB32Span(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                         int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const Rgb c = Convert(y[i], cb[i], cr[i]);
    dst[4 * i] = c.b;
    dst[4 * i + 1] = c.g;
    dst[4 * i + 2] = c.r;
    dst[4 * i + 3] = 0;
  }
}

// The vector arithmetic runs when the word has the MMX bit; on x86-64 it is
// written with SSE2 (every such processor has it) or AVX2. A word with MMX but
// without SSE2, which only a test sets, runs the plain integer forms.
YCbCrSpan SelectYCbCrSpan(int32_t dstFormat, uint32_t cpuFeatures) {
  if (!(cpuFeatures & CpuFeatureFlags::Mmx)) return nullptr;
#if defined(__x86_64__)
  if (!(cpuFeatures & CpuFeatureFlags::Sse2)) {
    switch (dstFormat) {
      case 5: return YCbCr444ToRGB1555Span;
      case 6: return YCbCr444ToRGB565Span;
      case 8: return YCbCr444ToRGB32Span;
      default: return nullptr;
    }
  }
  if (cpuFeatures & CpuFeatureFlags::Avx2) {
    switch (dstFormat) {
      case 5: return YCbCr444ToRGB1555Span_AVX2;
      case 6: return YCbCr444ToRGB565Span_AVX2;
      case 8: return YCbCr444ToRGB32Span_AVX2;
      default: return nullptr;
    }
  }
  switch (dstFormat) {
    case 5: return YCbCr444ToRGB1555Span_SSE2;
    case 6: return YCbCr444ToRGB565Span_SSE2;
    case 8: return YCbCr444ToRGB32Span_SSE2;
    default: return nullptr;
  }
#else
  switch (dstFormat) {
    case 5: return YCbCr444ToRGB1555Span;
    case 6: return YCbCr444ToRGB565Span;
    case 8: return YCbCr444ToRGB32Span;
    default: return nullptr;
  }
#endif
}

}  // namespace pixmap
