// The vector arithmetic, eight pixels per step in 32-bit lanes (the luma sum
// exceeds 16 bits above y 237); bytes equal the plain integer forms.
#include <emmintrin.h>

#include <cstring>

#include "span_routines.h"

namespace pixmap {
namespace {

struct Channels8 {
  __m128i r, g, b;  // eight results each, as 16-bit lanes in 0..255
};

inline __m128i Pairs(int lo, int hi) {
  return _mm_set1_epi32((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                        static_cast<uint16_t>(lo));
}

// Sums for four pixels: (y, cr') and (cb', 1) lane pairs against coefficient pairs.
inline __m128i Sum4(__m128i ycr, __m128i cb1, __m128i k1, __m128i k2, __m128i adjust) {
  const __m128i s = _mm_add_epi32(_mm_madd_epi16(ycr, k1), _mm_madd_epi16(cb1, k2));
  return _mm_srai_epi32(_mm_sub_epi32(s, adjust), 7);
}

inline Channels8 Convert8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i y16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero);
  const __m128i cb16 = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero), bias);
  const __m128i cr16 = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero), bias);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i ycrLo = _mm_unpacklo_epi16(y16, cr16), ycrHi = _mm_unpackhi_epi16(y16, cr16);
  const __m128i cbLo = _mm_unpacklo_epi16(cb16, one), cbHi = _mm_unpackhi_epi16(cb16, one);
  // Up to y 237 the luma term saturates at 32767: only y 236 and 237 reach it,
  // by 81 and 230.
  const __m128i adj16 = _mm_or_si128(
      _mm_and_si128(_mm_cmpeq_epi16(y16, _mm_set1_epi16(236)), _mm_set1_epi16(81)),
      _mm_and_si128(_mm_cmpeq_epi16(y16, _mm_set1_epi16(237)), _mm_set1_epi16(230)));
  const __m128i adjLo = _mm_unpacklo_epi16(adj16, zero), adjHi = _mm_unpackhi_epi16(adj16, zero);
  const __m128i kR1 = Pairs(149, 204), kR2 = Pairs(0, -2316);
  const __m128i kG1 = Pairs(149, -104), kG2 = Pairs(-50, -2316);
  const __m128i kB1 = Pairs(149, 0), kB2 = Pairs(258, -2316);
  Channels8 c;
  const __m128i clampMax = _mm_set1_epi16(255);
  auto finish = [&](__m128i lo, __m128i hi) {
    const __m128i v = _mm_max_epi16(_mm_packs_epi32(lo, hi), zero);
    return _mm_min_epi16(v, clampMax);
  };
  c.r = finish(Sum4(ycrLo, cbLo, kR1, kR2, adjLo), Sum4(ycrHi, cbHi, kR1, kR2, adjHi));
  c.g = finish(Sum4(ycrLo, cbLo, kG1, kG2, adjLo), Sum4(ycrHi, cbHi, kG1, kG2, adjHi));
  c.b = finish(Sum4(ycrLo, cbLo, kB1, kB2, adjLo), Sum4(ycrHi, cbHi, kB1, kB2, adjHi));
  return c;
}

}  // namespace

void YCbCr444ToRGB1555Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const Channels8 c = Convert8(y + i, cb + i, cr + i);
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(c.r, 3), 10),
                     _mm_slli_epi16(_mm_srli_epi16(c.g, 3), 5)),
        _mm_srli_epi16(c.b, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), v);
  }
  YCbCr444ToRGB1555Span(dst + 2 * i, y + i, cb + i, cr + i, count - i);
}

void YCbCr444ToRGB565Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const Channels8 c = Convert8(y + i, cb + i, cr + i);
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(c.r, 3), 11),
                     _mm_slli_epi16(_mm_srli_epi16(c.g, 2), 5)),
        _mm_srli_epi16(c.b, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), v);
  }
  YCbCr444ToRGB565Span(dst + 2 * i, y + i, cb + i, cr + i, count - i);
}

void YCbCr444ToRGB32Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                              const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const Channels8 c = Convert8(y + i, cb + i, cr + i);
    const __m128i bg = _mm_or_si128(c.b, _mm_slli_epi16(c.g, 8));  // fourth byte 0 from r's top
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_unpacklo_epi16(bg, c.r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i + 16), _mm_unpackhi_epi16(bg, c.r));
  }
  YCbCr444ToRGB32Span(dst + 4 * i, y + i, cb + i, cr + i, count - i);
}

}  // namespace pixmap
