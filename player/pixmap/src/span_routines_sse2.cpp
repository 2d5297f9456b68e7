// The vector arithmetic, eight pixels per step in 16-bit lanes; bytes equal
// the plain integer forms.
#include <emmintrin.h>

#include <cstring>

#include "span_routines.h"

namespace pixmap {
namespace {

struct Channels8 {
  __m128i r, g, b;  // eight results each, as 16-bit lanes in 0..255
};

// The sums reach 16 bits unsigned (the luma term alone up to 37995), so each
// channel is built as the unsigned luma term plus its positive chroma part,
// minus its negative part and the offset 2316, all saturating. A result that
// saturates at 0 or 65535 on the way lies outside 0..255 after the shift either
// way, so the final clamp gives the plain form's byte.
inline __m128i Channel(__m128i luma, __m128i term, __m128i offset, __m128i zero, int repeat) {
  const __m128i plus = _mm_max_epi16(term, zero);
  const __m128i minus = _mm_max_epi16(_mm_sub_epi16(zero, term), zero);
  __m128i v = luma;
  for (int i = 0; i < repeat; ++i) v = _mm_adds_epu16(v, plus);
  for (int i = 0; i < repeat; ++i) v = _mm_subs_epu16(v, minus);
  return _mm_srli_epi16(_mm_subs_epu16(v, offset), 7);
}

inline Channels8 Convert8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i y16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero);
  const __m128i cb16 = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero), bias);
  const __m128i cr16 = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero), bias);
  // Up to y 237 the luma term saturates at 32767: only y 236 and 237 reach it,
  // by 81 and 230.
  const __m128i adjust = _mm_or_si128(
      _mm_and_si128(_mm_cmpeq_epi16(y16, _mm_set1_epi16(236)), _mm_set1_epi16(81)),
      _mm_and_si128(_mm_cmpeq_epi16(y16, _mm_set1_epi16(237)), _mm_set1_epi16(230)));
  const __m128i luma = _mm_sub_epi16(_mm_mullo_epi16(y16, _mm_set1_epi16(149)), adjust);
  const __m128i offset = _mm_set1_epi16(2316);
  const __m128i red = _mm_mullo_epi16(cr16, _mm_set1_epi16(204));
  const __m128i green = _mm_add_epi16(_mm_mullo_epi16(cr16, _mm_set1_epi16(-104)),
                                      _mm_mullo_epi16(cb16, _mm_set1_epi16(-50)));
  const __m128i blue = _mm_mullo_epi16(cb16, _mm_set1_epi16(129));  // applied twice
  return {Channel(luma, red, offset, zero, 1), Channel(luma, green, offset, zero, 1),
          Channel(luma, blue, offset, zero, 2)};
}

// Lanes of 0..511 down to 0..255.
inline Channels8 Clamp(const Channels8& c) {
  const __m128i top = _mm_set1_epi16(255);
  return {_mm_min_epi16(c.r, top), _mm_min_epi16(c.g, top), _mm_min_epi16(c.b, top)};
}

}  // namespace

void YCbCr444ToRGB1555Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const Channels8 c = Clamp(Convert8(y + i, cb + i, cr + i));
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
    const Channels8 c = Clamp(Convert8(y + i, cb + i, cr + i));
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(c.r, 3), 11),
                     _mm_slli_epi16(_mm_srli_epi16(c.g, 2), 5)),
        _mm_srli_epi16(c.b, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), v);
  }
  YCbCr444ToRGB565Span(dst + 2 * i, y + i, cb + i, cr + i, count - i);
}

namespace {

inline void RGB32x8(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
  const Channels8 c = Clamp(Convert8(y, cb, cr));
  const __m128i bg = _mm_or_si128(c.b, _mm_slli_epi16(c.g, 8));  // fourth byte 0 from r's top
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(bg, c.r));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm_unpackhi_epi16(bg, c.r));
}

}  // namespace

void YCbCr444ToRGB32Span_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                              const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) RGB32x8(dst + 4 * i, y + i, cb + i, cr + i);
  YCbCr444ToRGB32Span(dst + 4 * i, y + i, cb + i, cr + i, count - i);
}

int32_t YCbCr420RowToRGB32_SSE2(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                int32_t count) {
  // Outputs whose right neighbour sample exists, as in ChromaUp2's bulk.
  const int32_t bulk = count > 16 ? (count - 1) & ~15 : 0;
  for (int32_t i = 0; i < bulk; i += 16) {
    alignas(16) uint8_t u[16], v[16];
    for (int p = 0; p < 2; ++p) {
      const uint8_t* c = (p ? cr : cb) + i / 2;
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 1));
      _mm_store_si128(reinterpret_cast<__m128i*>(p ? v : u), _mm_unpacklo_epi8(a, _mm_avg_epu8(a, b)));
    }
    RGB32x8(dst + 4 * i, y + i, u, v);
    RGB32x8(dst + 4 * i + 32, y + i + 8, u + 8, v + 8);
  }
  return bulk;
}

}  // namespace pixmap
