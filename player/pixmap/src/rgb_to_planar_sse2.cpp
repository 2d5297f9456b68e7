// "XRGB8888" rows to luma and full-resolution chroma rows by the integer
// RGB -> YCbCr rule, eight pixels per step, the same bytes as RgbToYCbCr.
//
// The chroma rule is 32-bit arithmetic that wraps: with t expanded it is one
// sum c_R R + c_G G + c_B B + c_0 modulo 2^32, shifted right by 24. Each
// coefficient is split into a high part times 65536 and a signed 16-bit low
// part; the low parts go through pairwise multiply-adds, the high parts
// through one 16-bit sum placed in the upper half of each 32-bit lane.
#include <emmintrin.h>

#include "rgb_to_planar.h"

namespace pixmap {
namespace {

struct Channels {
  __m128i r, g, b;  // eight samples each in 16-bit lanes
};

inline Channels Split8(const uint8_t* s) {
  const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
  const __m128i byte = _mm_set1_epi32(0xFF);
  const auto lane = [&](int shift) {
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, shift), byte),
                           _mm_and_si128(_mm_srli_epi32(p1, shift), byte));
  };
  return {lane(16), lane(8), lane(0)};
}

// Coefficients as 16-bit pairs for _mm_madd_epi16.
inline __m128i Pair(int lo, int hi) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFF)));
}

// One chroma rule over eight pixels: the results (0..255) in 16-bit lanes.
inline __m128i Chroma(__m128i rgLo, __m128i rgHi, __m128i b0Lo, __m128i b0Hi, const Channels& c,
                      int lowR, int lowG, int lowB, int highR, int highG, int highB) {
  const __m128i rg = Pair(lowR, lowG), bz = Pair(lowB, 0);
  // High parts plus the high half of c_0 = 0x80800000, modulo 2^16.
  const __m128i high = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(c.r, _mm_set1_epi16(static_cast<int16_t>(highR))),
                    _mm_mullo_epi16(c.g, _mm_set1_epi16(static_cast<int16_t>(highG)))),
      _mm_add_epi16(_mm_mullo_epi16(c.b, _mm_set1_epi16(static_cast<int16_t>(highB))),
                    _mm_set1_epi16(static_cast<int16_t>(0x8080))));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rgLo, rg), _mm_madd_epi16(b0Lo, bz)),
                                   _mm_unpacklo_epi16(zero, high));
  const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rgHi, rg), _mm_madd_epi16(b0Hi, bz)),
                                   _mm_unpackhi_epi16(zero, high));
  return _mm_packs_epi32(_mm_srli_epi32(lo, 24), _mm_srli_epi32(hi, 24));
}

}  // namespace

int32_t SplitXRGB8888Row_SSE2(const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t w) {
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const Channels c = Split8(s + 4 * x);
    const __m128i rgLo = _mm_unpacklo_epi16(c.r, c.g), rgHi = _mm_unpackhi_epi16(c.r, c.g);
    const __m128i b0Lo = _mm_unpacklo_epi16(c.b, zero), b0Hi = _mm_unpackhi_epi16(c.b, zero);
    // Y = (1052 R + 2065 G + 401 B + 67584) >> 12, the constant as 16 x 4224.
    const __m128i b16Lo = _mm_unpacklo_epi16(c.b, _mm_set1_epi16(16));
    const __m128i b16Hi = _mm_unpackhi_epi16(c.b, _mm_set1_epi16(16));
    const __m128i ylo = _mm_add_epi32(_mm_madd_epi16(rgLo, Pair(1052, 2065)), _mm_madd_epi16(b16Lo, Pair(401, 4224)));
    const __m128i yhi = _mm_add_epi32(_mm_madd_epi16(rgHi, Pair(1052, 2065)), _mm_madd_epi16(b16Hi, Pair(401, 4224)));
    const __m128i luma = _mm_packs_epi32(_mm_srli_epi32(ylo, 12), _mm_srli_epi32(yhi, 12));
    // Cr: 7365608 R - 6168155 G - 1197787 B; Cb: -2485876 R - 4879595 G + 7364462 B.
    const __m128i red = Chroma(rgLo, rgHi, b0Lo, b0Hi, c, 25576, -7771, -18139, 112, -94, -18);
    const __m128i blue = Chroma(rgLo, rgHi, b0Lo, b0Hi, c, 4492, -29931, 24430, -38, -74, 112);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(luma, luma));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x), _mm_packus_epi16(blue, blue));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x), _mm_packus_epi16(red, red));
  }
  return x;
}

}  // namespace pixmap

namespace pixmap {

// The graph's BT.601 RGB32 -> YCbCr rule with 15 fraction bits:
// (c_B B + c_G G + c_R R + k) >> 15, k carried as 256 x (k / 256) in the R pair.
int32_t RGB32ToYCbCr601Row_SSE2(const uint8_t* s, uint8_t* cr, uint8_t* luma, uint8_t* cb, int32_t w) {
  const __m128i k256 = _mm_set1_epi16(256);
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const Channels c = Split8(s + 4 * x);
    const __m128i bgLo = _mm_unpacklo_epi16(c.b, c.g), bgHi = _mm_unpackhi_epi16(c.b, c.g);
    const __m128i rkLo = _mm_unpacklo_epi16(c.r, k256), rkHi = _mm_unpackhi_epi16(c.r, k256);
    const auto rule = [&](uint8_t* out, int cB, int cG, int cR, int k) {
      const __m128i bg = Pair(cB, cG), rk = Pair(cR, k / 256);
      const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(bgLo, bg), _mm_madd_epi16(rkLo, rk)), 15);
      const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(bgHi, bg), _mm_madd_epi16(rkHi, rk)), 15);
      const __m128i words = _mm_packs_epi32(lo, hi);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    };
    rule(luma, 3208, 16519, 8414, 540672);
    rule(cr, -2340, -12050, 14392, 4210688);
    rule(cb, 14392, -9535, -4857, 4210688);
  }
  return x;
}

}  // namespace pixmap
