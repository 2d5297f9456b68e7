// "UYVY"/"YUYV" to "YUV420" in one pass with SSE2: per pair of luma rows the
// luma bytes are gathered and the chroma of the four rows around them filtered
// straight from the source, with the bytes of the ring-based reference.
#include <emmintrin.h>

#include <algorithm>

#include "converter_cells.h"
#include "rgb_to_planar.h"

namespace pixmap {
namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Luma of 16 pixels (32 source bytes).
inline __m128i Luma16(const uint8_t* s, bool uyvy) {
  const __m128i mask = _mm_set1_epi16(0x00FF);
  const __m128i a = Load(s), b = Load(s + 16);
  return uyvy ? _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8))
              : _mm_packus_epi16(_mm_and_si128(a, mask), _mm_and_si128(b, mask));
}

// Chroma bytes of 4 blocks (16 source bytes) as 16-bit lanes Cb0 Cr0 Cb1 Cr1 ...
inline __m128i Chroma8(const uint8_t* s, bool uyvy) {
  const __m128i v = Load(s);
  return uyvy ? _mm_and_si128(v, _mm_set1_epi16(0x00FF)) : _mm_srli_epi16(v, 8);
}

// (r0 + 3 r1 + 3 r2 + r3 + 4) >> 3 on 16-bit lanes.
inline __m128i Down2(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  const __m128i middle = _mm_add_epi16(r1, r2);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(r0, r3), _mm_add_epi16(middle, _mm_add_epi16(middle, middle)));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);
}

}  // namespace

void PackedToYUV420_SSE2(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const bool uyvy = src.format == kPixmapFormatUYVY;
  const int lumaAt = uyvy ? 1 : 0, cbAt = uyvy ? 0 : 1;
  const int32_t blocks = (w + 1) / 2;
  const auto srcRow = [&](int32_t y) { return RowOf(src.data, src.pitch, std::clamp(y, 0, h - 1)); };
  for (int32_t j = 0; 2 * j < h; ++j) {
    for (int32_t y = 2 * j; y < std::min(2 * j + 2, h); ++y) {
      const uint8_t* s = RowOf(src.data, src.pitch, y);
      uint8_t* d = RowOf(dst.data, dst.pitch, y);
      int32_t x = 0;
      for (; x + 16 <= w; x += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), Luma16(s + 2 * x, uyvy));
      for (; x < w; ++x) d[x] = s[2 * x + lumaAt];
    }
    const uint8_t* r[4] = {srcRow(2 * j - 1), srcRow(2 * j), srcRow(2 * j + 1), srcRow(2 * j + 2)};
    uint8_t* cb = RowOf(dst.data2, dst.pitch2, j);
    uint8_t* cr = RowOf(dst.data3, dst.pitch3, j);
    int32_t b = 0;
    const __m128i low = _mm_set1_epi32(0xFFFF), zero = _mm_setzero_si128();
    for (; b + 8 <= blocks && 2 * b + 16 <= w; b += 8) {
      const int32_t o = 4 * b;
      const __m128i lo = Down2(Chroma8(r[0] + o, uyvy), Chroma8(r[1] + o, uyvy), Chroma8(r[2] + o, uyvy),
                               Chroma8(r[3] + o, uyvy));
      const __m128i hi = Down2(Chroma8(r[0] + o + 16, uyvy), Chroma8(r[1] + o + 16, uyvy),
                               Chroma8(r[2] + o + 16, uyvy), Chroma8(r[3] + o + 16, uyvy));
      // Cb in the low, Cr in the high half of each 32-bit lane.
      const __m128i cbs = _mm_packs_epi32(_mm_and_si128(lo, low), _mm_and_si128(hi, low));
      const __m128i crs = _mm_packs_epi32(_mm_srli_epi32(lo, 16), _mm_srli_epi32(hi, 16));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + b), _mm_packus_epi16(cbs, zero));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + b), _mm_packus_epi16(crs, zero));
    }
    for (; b < blocks; ++b) {
      const int32_t o = 4 * b;
      for (int c = 0; c < 2; ++c) {
        const int at = o + cbAt + 2 * c;
        const int sum = r[0][at] + 3 * r[1][at] + 3 * r[2][at] + r[3][at] + 4;
        (c ? cr : cb)[b] = static_cast<uint8_t>(sum >> 3);
      }
    }
  }
}

}  // namespace pixmap
