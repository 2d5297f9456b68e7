// The table arithmetic of YCbCr -> RGB in 16-bit vector lanes, bit for bit.
//
// Each term table is (K (s - c) + 32768) >> 16 of one byte s. Over the 256
// bytes it equals an unsigned high multiply of a scaled byte plus a constant,
// so no table is read: the constants were found by search and the tests check
// every byte against the tables.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace pixmap::sse2 {

// Terms of eight bytes in 16-bit lanes (0..255 each).
inline __m128i LumaTerm(__m128i y) {
  const __m128i x = _mm_add_epi16(_mm_slli_epi16(y, 2), _mm_set1_epi16(3));
  return _mm_sub_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(19077)), _mm_set1_epi16(19));
}
inline __m128i CrRedTerm(__m128i cr) {
  const __m128i x = _mm_add_epi16(_mm_slli_epi16(cr, 1), _mm_set1_epi16(98));
  return _mm_sub_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<int16_t>(52299))), _mm_set1_epi16(282));
}
inline __m128i CbBlueTerm(__m128i cb) {
  const __m128i x = _mm_add_epi16(_mm_slli_epi16(cb, 3), _mm_set1_epi16(29));
  return _mm_sub_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(16524)), _mm_set1_epi16(265));
}
// The two green terms, of the complemented byte.
inline __m128i CrGreenTerm(__m128i cr) {
  const __m128i x = _mm_sub_epi16(_mm_set1_epi16(255 + 4), cr);
  return _mm_sub_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<int16_t>(53278))), _mm_set1_epi16(106));
}
inline __m128i CbGreenTerm(__m128i cb) {
  const __m128i x = _mm_sub_epi16(_mm_set1_epi16(255 + 7), cb);
  return _mm_sub_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(25674)), _mm_set1_epi16(52));
}

// Luma term plus chroma terms of eight pixels; the sums lie in -277..534.
struct Sums8 {
  __m128i r, g, b;
};

inline Sums8 SumsOf(__m128i luma, __m128i red, __m128i green, __m128i blue) {
  return {_mm_add_epi16(luma, red), _mm_add_epi16(luma, green), _mm_add_epi16(luma, blue)};
}

// Clamp8 of 16-bit lanes, still in 16-bit lanes.
inline __m128i Clamp8x16(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// The four RGB layouts of eight pixels. Every clamp table entry masked to its
// field equals the field of the clamped byte, so the bytes are the tables'.
inline void StoreXRGB8888x8(uint8_t* d, const Sums8& s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i b = _mm_packus_epi16(s.b, zero), g = _mm_packus_epi16(s.g, zero);
  const __m128i r = _mm_packus_epi16(s.r, zero);
  const __m128i bg = _mm_unpacklo_epi8(b, g), r0 = _mm_unpacklo_epi8(r, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, r0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, r0));
}

// The 16-bit layouts: red at bit kRedAt, green's top kGreenBits bits at bit 5.
template <int kRedAt, int kGreenBits>
inline void Store16x8(uint8_t* d, const Sums8& s) {
  const __m128i r = Clamp8x16(s.r), g = Clamp8x16(s.g), b = Clamp8x16(s.b);
  const __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), kRedAt),
                                              _mm_slli_epi16(_mm_srli_epi16(g, 8 - kGreenBits), 5)),
                                 _mm_srli_epi16(b, 3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}
inline void StoreRGB565x8(uint8_t* d, const Sums8& s) { Store16x8<11, 6>(d, s); }
inline void StoreXRGB1555x8(uint8_t* d, const Sums8& s) { Store16x8<10, 5>(d, s); }

// Writes 24 bytes and up to 2 bytes past them (callers leave that room).
inline void StoreRGB888x8(uint8_t* d, const Sums8& s) {
  alignas(16) uint64_t px[4];
  StoreXRGB8888x8(reinterpret_cast<uint8_t*>(px), s);
  for (int i = 0; i < 4; ++i) {
    const uint64_t v = (px[i] & 0xFFFFFFu) | ((px[i] >> 32) << 24);
    __builtin_memcpy(d + 6 * i, &v, 8);
  }
}

// The sums of eight pixels with one Cb and one Cr each, samples in 16-bit lanes.
inline Sums8 PixelSums8(__m128i y16, __m128i cb16, __m128i cr16) {
  return SumsOf(LumaTerm(y16), CrRedTerm(cr16), _mm_add_epi16(CbGreenTerm(cb16), CrGreenTerm(cr16)),
                CbBlueTerm(cb16));
}

// The same from 8 bytes of each row.
inline Sums8 PlanarSums8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128();
  const auto load = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  return PixelSums8(load(y), load(cb), load(cr));
}

}  // namespace pixmap::sse2
