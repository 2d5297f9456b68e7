// "UYVY"/"YUYV" to the RGB formats by the table arithmetic, eight pixels per
// step: the same bytes as PackedToRgbCell's plain loop.
#include "packed_cells_sse2.h"

#include "pixmap/pixmap.h"
#include "table_arithmetic_sse2.h"

namespace pixmap {
namespace {

// The terms of four blocks whose chroma bytes sit in 16-bit lanes Cb, Cr, Cb, ...:
// blue and red in the Cb and Cr lanes, the green sum in both lanes of a block.
struct BlockTerms {
  __m128i blueRed, green;
};

inline BlockTerms TermsOf4(__m128i c) {
  const __m128i primary = _mm_sub_epi16(
      _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi32(0x00020008)), _mm_set1_epi32(0x0062001D)),
                      _mm_set1_epi32(static_cast<int32_t>(0xCC4B408Cu))),
      _mm_set1_epi32(0x011A0109));
  const __m128i greens = _mm_sub_epi16(
      _mm_mulhi_epu16(_mm_sub_epi16(_mm_set1_epi32(0x01030106), c),
                      _mm_set1_epi32(static_cast<int32_t>(0xD01E644Au))),
      _mm_set1_epi32(0x006A0034));
  const __m128i swapped = _mm_or_si128(_mm_srli_epi32(greens, 16), _mm_slli_epi32(greens, 16));
  return {primary, _mm_add_epi16(greens, swapped)};
}

inline __m128i Mean(__m128i a, __m128i b) {
  return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_set1_epi16(1)), 1);
}

template <bool kUyvy, void (*kStore)(uint8_t*, const sse2::Sums8&), int kBytes>
int32_t Row(uint8_t* d, const uint8_t* s, int32_t blocks) {
  const __m128i low = _mm_set1_epi32(0xFFFF), high = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
  const __m128i byte = _mm_set1_epi16(0xFF);
  int32_t b = 0;
  // Four blocks per step while the block after them exists.
  for (; b + 5 <= blocks; b += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * b));
    const __m128i vn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * b + 4));
    const __m128i y = kUyvy ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, byte);
    const BlockTerms t = TermsOf4(kUyvy ? _mm_and_si128(v, byte) : _mm_srli_epi16(v, 8));
    const BlockTerms n = TermsOf4(kUyvy ? _mm_and_si128(vn, byte) : _mm_srli_epi16(vn, 8));
    const __m128i meanBlueRed = Mean(t.blueRed, n.blueRed), meanGreen = Mean(t.green, n.green);
    // Even pixels take their block's terms, odd pixels the means.
    const __m128i blue = _mm_or_si128(_mm_and_si128(t.blueRed, low), _mm_slli_epi32(meanBlueRed, 16));
    const __m128i red = _mm_or_si128(_mm_srli_epi32(t.blueRed, 16), _mm_and_si128(meanBlueRed, high));
    const __m128i green = _mm_or_si128(_mm_and_si128(t.green, low), _mm_and_si128(meanGreen, high));
    kStore(d + 2 * b * kBytes, sse2::SumsOf(sse2::LumaTerm(y), red, green, blue));
  }
  return b;
}

template <bool kUyvy>
int32_t RowFor(int32_t dstFormat, uint8_t* d, const uint8_t* s, int32_t blocks) {
  switch (dstFormat) {
    case kPixmapFormatXRGB1555: return Row<kUyvy, sse2::StoreXRGB1555x8, 2>(d, s, blocks);
    case kPixmapFormatRGB565: return Row<kUyvy, sse2::StoreRGB565x8, 2>(d, s, blocks);
    case kPixmapFormatRGB888: return Row<kUyvy, sse2::StoreRGB888x8, 3>(d, s, blocks);
    default: return Row<kUyvy, sse2::StoreXRGB8888x8, 4>(d, s, blocks);
  }
}

}  // namespace

int32_t PackedToRgbRow_SSE2(int32_t srcFormat, int32_t dstFormat, uint8_t* d, const uint8_t* s, int32_t blocks) {
  return srcFormat == kPixmapFormatUYVY ? RowFor<true>(dstFormat, d, s, blocks)
                                        : RowFor<false>(dstFormat, d, s, blocks);
}

}  // namespace pixmap
