// The vector arithmetic with AVX2, sixteen pixels per step, for processors that
// have it (checked by the caller); compiled for AVX2 in this file only, so the
// library still runs on baseline x86-64. Bytes equal the plain forms.
#include <immintrin.h>

#include <cstdint>

#include "span_routines.h"

#define PIXMAP_AVX2 __attribute__((target("avx2")))

namespace pixmap {
namespace {

struct Channels16 {
  __m256i r, g, b;  // sixteen results each, 16-bit lanes in 0..511 (clamped on packing), in pixel order
};

// As in the SSE2 form, with the offset folded into the chroma term (which
// stays within 16 bits signed for red and green): unsigned luma term plus the
// positive part, minus the negative part, saturating; results 0..511.
PIXMAP_AVX2 inline __m256i Channel(__m256i luma, __m256i term) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v = _mm256_adds_epu16(luma, _mm256_max_epi16(term, zero));
  return _mm256_srli_epi16(_mm256_subs_epu16(v, _mm256_max_epi16(_mm256_sub_epi16(zero, term), zero)), 7);
}

// Blue's term (258 cb') does not fit 16 bits: its half is applied twice, then the offset.
PIXMAP_AVX2 inline __m256i BlueChannel(__m256i luma, __m256i half) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i plus = _mm256_max_epi16(half, zero);
  const __m256i minus = _mm256_max_epi16(_mm256_sub_epi16(zero, half), zero);
  __m256i v = _mm256_adds_epu16(_mm256_adds_epu16(luma, plus), plus);
  v = _mm256_subs_epu16(_mm256_subs_epu16(v, minus), minus);
  return _mm256_srli_epi16(_mm256_subs_epu16(v, _mm256_set1_epi16(2316)), 7);
}

// Lanes of 0..511 down to 0..255.
PIXMAP_AVX2 inline __m256i Clamp255(__m256i v) { return _mm256_min_epi16(v, _mm256_set1_epi16(255)); }

PIXMAP_AVX2 inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

PIXMAP_AVX2 inline Channels16 Convert16(__m128i y8, __m128i cb8, __m128i cr8) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i y16 = _mm256_cvtepu8_epi16(y8);
  const __m256i cb16 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cb8), bias);
  const __m256i cr16 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cr8), bias);
  const __m256i adjust = _mm256_or_si256(
      _mm256_and_si256(_mm256_cmpeq_epi16(y16, _mm256_set1_epi16(236)), _mm256_set1_epi16(81)),
      _mm256_and_si256(_mm256_cmpeq_epi16(y16, _mm256_set1_epi16(237)), _mm256_set1_epi16(230)));
  const __m256i luma = _mm256_sub_epi16(_mm256_mullo_epi16(y16, _mm256_set1_epi16(149)), adjust);
  const __m256i offset = _mm256_set1_epi16(2316);
  const __m256i red = _mm256_sub_epi16(_mm256_mullo_epi16(cr16, _mm256_set1_epi16(204)), offset);
  const __m256i green = _mm256_sub_epi16(_mm256_add_epi16(_mm256_mullo_epi16(cr16, _mm256_set1_epi16(-104)),
                                                          _mm256_mullo_epi16(cb16, _mm256_set1_epi16(-50))),
                                         offset);
  const __m256i blue = _mm256_mullo_epi16(cb16, _mm256_set1_epi16(129));
  return {Channel(luma, red), Channel(luma, green), BlueChannel(luma, blue)};
}

PIXMAP_AVX2 inline void Store16(uint8_t* d, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }

}  // namespace

PIXMAP_AVX2 void YCbCr444ToRGB1555Span_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                            const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    Channels16 c = Convert16(Load(y + i), Load(cb + i), Load(cr + i));
    c = {Clamp255(c.r), Clamp255(c.g), Clamp255(c.b)};
    Store16(dst + 2 * i, _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(c.r, 3), 10),
                                                         _mm256_slli_epi16(_mm256_srli_epi16(c.g, 3), 5)),
                                         _mm256_srli_epi16(c.b, 3)));
  }
  YCbCr444ToRGB1555Span_SSE2(dst + 2 * i, y + i, cb + i, cr + i, count - i);
}

PIXMAP_AVX2 void YCbCr444ToRGB565Span_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                           const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    Channels16 c = Convert16(Load(y + i), Load(cb + i), Load(cr + i));
    c = {Clamp255(c.r), Clamp255(c.g), Clamp255(c.b)};
    Store16(dst + 2 * i, _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(c.r, 3), 11),
                                                         _mm256_slli_epi16(_mm256_srli_epi16(c.g, 2), 5)),
                                         _mm256_srli_epi16(c.b, 3)));
  }
  YCbCr444ToRGB565Span_SSE2(dst + 2 * i, y + i, cb + i, cr + i, count - i);
}

// Packing with unsigned saturation clamps to 0..255 on the way.
PIXMAP_AVX2 inline void StoreRGB32(uint8_t* d, const Channels16& c) {
  const __m256i br = _mm256_packus_epi16(c.b, c.r);  // per half: b0-7, r0-7
  const __m256i g0 = _mm256_packus_epi16(c.g, _mm256_setzero_si256());
  const __m256i bg = _mm256_unpacklo_epi8(br, g0);  // b g pairs
  const __m256i r0 = _mm256_unpackhi_epi8(br, g0);  // r 0 pairs
  const __m256i lo = _mm256_unpacklo_epi16(bg, r0);  // pixels 0-3 and 8-11
  const __m256i hi = _mm256_unpackhi_epi16(bg, r0);  // pixels 4-7 and 12-15
  Store16(d, _mm256_permute2x128_si256(lo, hi, 0x20));
  Store16(d + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

PIXMAP_AVX2 void YCbCr444ToRGB32Span_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                          const uint8_t* cr, int32_t count) {
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) StoreRGB32(dst + 4 * i, Convert16(Load(y + i), Load(cb + i), Load(cr + i)));
  YCbCr444ToRGB32Span_SSE2(dst + 4 * i, y + i, cb + i, cr + i, count - i);
}

namespace {

PIXMAP_AVX2 inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Sixteen chroma samples at full resolution from half-resolution samples k..k+8.
PIXMAP_AVX2 inline __m128i Chroma16(const uint8_t* half, int32_t k) {
  const __m128i c0 = Load8(half + k), c1 = Load8(half + k + 1);
  return _mm_unpacklo_epi8(c0, _mm_avg_epu8(c0, c1));
}

}  // namespace

PIXMAP_AVX2 int32_t YCbCr420RowToRGB32_AVX2(uint8_t* dst, const uint8_t* y, const uint8_t* cb,
                                            const uint8_t* cr, int32_t count) {
  // Outputs whose right neighbour sample exists, as in ChromaUp2's bulk.
  const int32_t bulk = count > 16 ? (count - 1) & ~15 : 0;
  for (int32_t i = 0; i < bulk; i += 16)
    StoreRGB32(dst + 4 * i, Convert16(Load(y + i), Chroma16(cb, i / 2), Chroma16(cr, i / 2)));
  return bulk;
}

}  // namespace pixmap
