// Processor-specific chroma kernels, written with SSE2: they cover the bulk of a
// row in 16-byte steps and leave the rest to the plain kernels' rule.
#include <emmintrin.h>

#include <cstring>

#include "chroma_kernels.h"

namespace pixmap {
namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Reads exactly four bytes, through memcpy because p may be unaligned, and widens them to 16-bit
// lanes so that sums such as 3 * a + b cannot overflow.
inline __m128i Load4Words(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

}  // namespace

void ChromaUp2_ISSE(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t out = 0;
  if (n > 16) {
    // Rounding down from n - 1 leaves 1 to 16 outputs for the tail, so the second load, which
    // reads up to src[out / 2 + 8], stays inside the row. For n = 33, bulk is 32 and the last step
    // ends at src[16], the last of 17 inputs.
    const int32_t bulk = (n - 1) & ~15;
    for (; out < bulk; out += 16) {
      const __m128i a = Load8(src + out / 2);
      const __m128i b = Load8(src + out / 2 + 1);
      Store16(dst + out, _mm_unpacklo_epi8(a, _mm_avg_epu8(a, b)));
    }
  }
  ChromaUp2Tail(dst, src, n, out);
}

void ChromaUp4_MMX(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t out = 0;
  int32_t k = 0;
  if (n > 16) {
    const __m128i two = _mm_set1_epi16(2), one = _mm_set1_epi16(1);
    // Each step reads src[k] to src[k + 4] for 16 outputs, and counting from n - 1 keeps that
    // fifth sample inside the row. For n = 17 there is one step over all five inputs, and output
    // 16 goes to the tail.
    for (int32_t steps = (n - 1) >> 4; steps > 0; --steps, k += 4, out += 16) {
      const __m128i a = Load4Words(src + k);
      const __m128i b = Load4Words(src + k + 1);
      const __m128i a3 = _mm_add_epi16(_mm_add_epi16(a, a), a);
      const __m128i b3 = _mm_add_epi16(_mm_add_epi16(b, b), b);
      const __m128i v1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a3, b), two), 2);
      const __m128i v2 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), one), 1);
      const __m128i v3 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b3), two), 2);
      // Two rounds of interleaving turn the four lists into a, v1, v2, v3 for each source sample
      // in turn; the pack then narrows them to bytes.
      const __m128i p01 = _mm_unpacklo_epi16(a, v1);
      const __m128i p23 = _mm_unpacklo_epi16(v2, v3);
      Store16(dst + out,
              _mm_packus_epi16(_mm_unpacklo_epi32(p01, p23), _mm_unpackhi_epi32(p01, p23)));
    }
  }
  ChromaUp4Tail(dst, src, n, out);
}

void ChromaRowsBlend8ths_ISSE(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase) {
  static constexpr int16_t kWeight0[4] = {7, 5, 3, 1};
  const int16_t w0 = kWeight0[(phase >> 6) & 3];
  const __m128i k0 = _mm_set1_epi16(w0), k1 = _mm_set1_epi16(static_cast<int16_t>(8 - w0));
  const __m128i four = _mm_set1_epi16(4), zero = _mm_setzero_si128();
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = rows[1];
  int32_t i = 0;
  // The weights sum to 8, so the largest sum is 8 * 255 + 4 = 2044: it fits a 16-bit lane, and
  // after the shift the pack has nothing to saturate.
  auto blend = [&](__m128i a, __m128i b) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, k0), _mm_mullo_epi16(b, k1)), four), 3);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i a = Load16(r0 + i), b = Load16(r1 + i);
    Store16(dst + i, _mm_packus_epi16(blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                      blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))));
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>((w0 * r0[i] + (8 - w0) * r1[i] + 4) >> 3);
}

void ChromaRowsBlend4ths_ISSE(uint8_t* dst, const uint8_t* const* rows, int32_t n, uint8_t phase) {
  const uint8_t* h = (phase & 0x80) ? rows[1] : rows[0];
  const uint8_t* l = (phase & 0x80) ? rows[0] : rows[1];
  const __m128i ones = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i vh = Load16(h + i), vl = Load16(l + i);
    // Complementing the inputs and the result turns the rounding-up average into one that rounds
    // down. This matters because a second rounding up follows: for h = 10 and l = 7 the mean 8
    // averages with 10 to 9, as (30 + 7 + 2) >> 2 does, while a first mean of 9 would give 10.
    const __m128i floorMean =
        _mm_xor_si128(_mm_avg_epu8(_mm_xor_si128(vh, ones), _mm_xor_si128(vl, ones)), ones);
    Store16(dst + i, _mm_avg_epu8(floorMean, vh));
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>((3 * h[i] + l[i] + 2) >> 2);
}

}  // namespace pixmap

namespace pixmap {

// Eight outputs per step from j = 1 on while the step's last odd sample lies in
// the row; output 0 and the rest by the plain rule (edge repeats).
void ChromaDown2_SSE2(uint8_t* dst, const uint8_t* src, int32_t n) {
  const __m128i byte = _mm_set1_epi16(0xFF), two = _mm_set1_epi16(2);
  // With the left edge repeated, src[0] counts three times; for n = 1 it also stands in for the
  // right neighbour.
  dst[0] = static_cast<uint8_t>((3 * src[0] + src[n > 1 ? 1 : 0] + 2) >> 2);
  int32_t j = 1;
  for (; 2 * j + 16 <= n; j += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j));
    // Loading one byte earlier puts src[2 * j - 1] in the low byte of the first lane, which is why
    // this loop cannot start at j = 0.
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * j - 1));
    const __m128i even = _mm_and_si128(v, byte), odd = _mm_srli_epi16(v, 8);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(before, byte), odd),
                                      _mm_add_epi16(_mm_slli_epi16(even, 1), two));
    const __m128i out = _mm_srli_epi16(sum, 2);
    // Stores only the low eight bytes, so nothing past dst[j + 7] is touched.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(out, out));
  }
  for (; 2 * j < n; ++j) {
    const int32_t next = 2 * j + 1 < n ? 2 * j + 1 : n - 1;
    dst[j] = static_cast<uint8_t>((src[2 * j - 1] + 2 * src[2 * j] + src[next] + 2) >> 2);
  }
}

void ChromaRowsDown2_SSE2(uint8_t* dst, const uint8_t* const* rows, int32_t n) {
  const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi16(4);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Starting from 4 puts the rounding term in before the rows are added with weights 1, 3, 3, 1.
    __m128i lo = four, hi = four;
    for (int k = 0; k < 4; ++k) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
      __m128i l = _mm_unpacklo_epi8(r, zero), h = _mm_unpackhi_epi8(r, zero);
      if (k == 1 || k == 2) l = _mm_add_epi16(l, _mm_slli_epi16(l, 1)), h = _mm_add_epi16(h, _mm_slli_epi16(h, 1));
      lo = _mm_add_epi16(lo, l);
      hi = _mm_add_epi16(hi, h);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 3), _mm_srli_epi16(hi, 3)));
  }
  if (i < n) {
    const uint8_t* const rest[4] = {rows[0] + i, rows[1] + i, rows[2] + i, rows[3] + i};
    ChromaRowsDown2(dst + i, rest, n - i);
  }
}

}  // namespace pixmap
