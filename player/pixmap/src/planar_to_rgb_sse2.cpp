// Planar YCbCr rows to RGB by the table arithmetic, eight pixels per step: the
// same bytes as the plain rows of PlanarToRgbCell.
#include "planar_to_rgb_sse2.h"

#include "pixmap/pixmap.h"
#include "table_arithmetic_sse2.h"

namespace pixmap {
namespace {

using Store = void (*)(uint8_t*, const sse2::Sums8&);

template <Store kStore, int kBytes>
int32_t FullRow(uint8_t* d, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w) {
  // "RGB888" stores run 2 bytes long, so a pixel must follow.
  const int32_t end = kBytes == 3 ? w - 1 : w;
  int32_t x = 0;
  for (; x + 8 <= end; x += 8) kStore(d + kBytes * x, sse2::PlanarSums8(y + x, cb + x, cr + x));
  return x;
}

// Sixteen chroma samples of ChromaUp2 from half-resolution samples k .. k + 8.
inline __m128i Up2x16(const uint8_t* c, int32_t k) {
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + k));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + k + 1));
  return _mm_unpacklo_epi8(a, _mm_avg_epu8(a, b));
}

template <Store kStore, int kBytes>
int32_t HalfRow(uint8_t* d, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w) {
  // Outputs whose right chroma neighbour exists, as in ChromaUp2's bulk; the
  // "RGB888" overrun lands on the pixel after the bulk.
  const int32_t bulk = w > 16 ? (w - 1) & ~15 : 0;
  const __m128i zero = _mm_setzero_si128();
  for (int32_t x = 0; x < bulk; x += 16) {
    const __m128i u = Up2x16(cb, x / 2), v = Up2x16(cr, x / 2);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
    for (int half = 0; half < 2; ++half) {
      const __m128i y16 = half ? _mm_unpackhi_epi8(luma, zero) : _mm_unpacklo_epi8(luma, zero);
      const __m128i cb16 = half ? _mm_unpackhi_epi8(u, zero) : _mm_unpacklo_epi8(u, zero);
      const __m128i cr16 = half ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero);
      kStore(d + kBytes * (x + 8 * half), sse2::PixelSums8(y16, cb16, cr16));
    }
  }
  return bulk;
}

template <template <Store, int> class Row>
int32_t ForFormat(int32_t format, uint8_t* d, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w) {
  switch (format) {
    case kPixmapFormatXRGB1555: return Row<sse2::StoreXRGB1555x8, 2>::Run(d, y, cb, cr, w);
    case kPixmapFormatRGB565: return Row<sse2::StoreRGB565x8, 2>::Run(d, y, cb, cr, w);
    case kPixmapFormatRGB888: return Row<sse2::StoreRGB888x8, 3>::Run(d, y, cb, cr, w);
    default: return Row<sse2::StoreXRGB8888x8, 4>::Run(d, y, cb, cr, w);
  }
}

template <Store kStore, int kBytes>
struct Full {
  static int32_t Run(uint8_t* d, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w) {
    return FullRow<kStore, kBytes>(d, y, cb, cr, w);
  }
};
template <Store kStore, int kBytes>
struct Half {
  static int32_t Run(uint8_t* d, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t w) {
    return HalfRow<kStore, kBytes>(d, y, cb, cr, w);
  }
};

}  // namespace

int32_t TableArithmeticRow_SSE2(int32_t format, uint8_t* d, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t w) {
  return ForFormat<Full>(format, d, y, cb, cr, w);
}

int32_t TableArithmeticHalfChromaRow_SSE2(int32_t format, uint8_t* d, const uint8_t* y, const uint8_t* cb,
                                          const uint8_t* cr, int32_t w) {
  return ForFormat<Half>(format, d, y, cb, cr, w);
}

}  // namespace pixmap
