// Processor-specific RGB packing cells, written with SSE2: eight 16-bit or four
// 32-bit pixels per step, the rest of the row by the reference rule.
#include <emmintrin.h>

#include "converter_cells.h"
#include "rgb_pixels.h"

namespace pixmap {
namespace {

using namespace rgb;

// Rows start wherever pitch puts them and groups start at any pixel, so loads and stores must not
// assume 16-byte alignment.
inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Runs `vector` over groups of kGroup pixels and `scalar` over the rest of each row.
template <int kSrcBytes, int kDstBytes, int kGroup, typename Vector, typename Scalar>
void Walk(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h, Vector vector, Scalar scalar,
          int32_t spare = 0) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    int32_t x = 0;
    // spare is the number of pixels that must still follow a group, for vector bodies that load
    // more bytes than they convert. With kGroup 4, spare 2 and w 10, groups start at 0 and 4, and
    // pixels 8 and 9 are left to scalar.
    for (; x + kGroup + spare <= w; x += kGroup) vector(d + x * kDstBytes, s + x * kSrcBytes);
    // Carries on from the x the vector loop reached; a row narrower than kGroup + spare is done
    // here entirely.
    for (; x < w; ++x) scalar(d + x * kDstBytes, s + x * kSrcBytes);
  }
}

// Eight 16-bit pixels as 32-bit "XRGB8888" from widened 8-bit channel words.
inline void Store8888(uint8_t* d, __m128i r8, __m128i g8, __m128i b8) {
  // Each channel word must be 0..255, or blue would spill into green. Blue becomes the low byte
  // and green the high byte of a 16-bit word.
  const __m128i bg = _mm_or_si128(b8, _mm_slli_epi16(g8, 8));
  // Interleaving with the red words gives B, G, R, 0 in memory, pixels 0 to 3 here and 4 to 7 in
  // the next store.
  StoreU(d, _mm_unpacklo_epi16(bg, r8));
  StoreU(d + 16, _mm_unpackhi_epi16(bg, r8));
}

// The same bit repetition as the scalar Widen5 and Widen6, in 16-bit lanes. Inputs must already be
// masked to 5 or 6 bits, since higher bits would survive the left shift.
inline __m128i Widen5(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2)); }
inline __m128i Widen6(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 2), _mm_srli_epi16(v, 4)); }

// Narrow 32-bit lanes of two registers to 16 bits without saturation.
inline __m128i Pack32To16(__m128i lo, __m128i hi) {
  // Sign-extending the low 16 bits lets the signed pack pass them through unchanged. 0xF800 as a
  // positive 63488 would be clipped to 0x7FFF; as -2048 it keeps its bits.
  lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
  hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
  return _mm_packs_epi32(lo, hi);
}

}  // namespace

void XRGB1555ToRGB565Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const __m128i m31 = _mm_set1_epi16(31), red = _mm_set1_epi16(0x7C00);
  Walk<2, 2, 8>(
      dst, src, w, h,
      [&](uint8_t* d, const uint8_t* s) {
        const __m128i p = LoadU(s);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), m31);
        // Green grows from 5 to 6 bits by repeating its top bit at the bottom, so 31 becomes 63
        // and 16 becomes 33, as in X1555To565.
        const __m128i g6 = _mm_or_si128(_mm_slli_epi16(g, 1), _mm_srli_epi16(g, 4));
        // Red moves up one bit, from bits 10-14 to 11-15, while blue stays where it is.
        StoreU(d, _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(p, red), 1),
                                            _mm_slli_epi16(g6, 5)),
                               _mm_and_si128(p, m31)));
      },
      [](uint8_t* d, const uint8_t* s) { Store16(d, X1555To565(Load16(s))); });
}

void XRGB1555ToXRGB8888Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const __m128i m31 = _mm_set1_epi16(31);
  Walk<2, 4, 8>(
      dst, src, w, h,
      [&](uint8_t* d, const uint8_t* s) {
        const __m128i p = LoadU(s);
        // The mask after each shift removes the neighbouring fields, and for red also the unused
        // bit 15.
        Store8888(d, Widen5(_mm_and_si128(_mm_srli_epi16(p, 10), m31)),
                  Widen5(_mm_and_si128(_mm_srli_epi16(p, 5), m31)), Widen5(_mm_and_si128(p, m31)));
      },
      [](uint8_t* d, const uint8_t* s) { Store32(d, X1555To8888(Load16(s))); });
}

void RGB565ToXRGB1555Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const __m128i high = _mm_set1_epi16(0x7FE0), m31 = _mm_set1_epi16(31);
  Walk<2, 2, 8>(
      dst, src, w, h,
      [&](uint8_t* d, const uint8_t* s) {
        const __m128i p = LoadU(s);
        // One shift places both red and green. Green's lowest bit lands on bit 4, where the mask
        // clears it to make room for blue's top bit.
        StoreU(d, _mm_or_si128(_mm_and_si128(_mm_srli_epi16(p, 1), high), _mm_and_si128(p, m31)));
      },
      [](uint8_t* d, const uint8_t* s) { Store16(d, R565ToX1555(Load16(s))); });
}

void RGB565ToXRGB8888Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const __m128i m31 = _mm_set1_epi16(31), m63 = _mm_set1_epi16(63);
  Walk<2, 4, 8>(
      dst, src, w, h,
      [&](uint8_t* d, const uint8_t* s) {
        const __m128i p = LoadU(s);
        // Red needs no mask, as the logical shift by 11 leaves only its five bits.
        Store8888(d, Widen5(_mm_srli_epi16(p, 11)), Widen6(_mm_and_si128(_mm_srli_epi16(p, 5), m63)),
                  Widen5(_mm_and_si128(p, m31)));
      },
      [](uint8_t* d, const uint8_t* s) { Store32(d, R565To8888(Load16(s))); });
}

// Four pixels from one 16-byte load at their first byte; the spare pixels keep
// the load inside the row, so nothing past the last pixel's bytes is read.
void RGB888ToXRGB8888Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  // Four pixels take 12 bytes but the load takes 16, which reaches into the sixth pixel. The final
  // argument, 2, therefore asks for six pixels, or 18 bytes, before a vector step.
  Walk<3, 4, 4>(
      dst, src, w, h,
      [&](uint8_t* d, const uint8_t* s) {
        const __m128i v = LoadU(s);
        // Shifting by 3, 6 and 9 bytes brings pixels 1, 2 and 3 to the bottom of a register, and
        // the unpack lines them up as 32-bit lanes.
        const __m128i p01 = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
        const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
        // Each lane's top byte still holds the first byte of the following pixel; the mask makes
        // it 0, as the scalar rule does.
        StoreU(d, _mm_and_si128(_mm_unpacklo_epi64(p01, p23), mask));
      },
      [](uint8_t* d, const uint8_t* s) { Store32(d, s[0] | (s[1] << 8) | (s[2] << 16)); }, 2);
}

void XRGB8888ToXRGB1555Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const __m128i mr = _mm_set1_epi32(0x7C00), mg = _mm_set1_epi32(0x03E0), mb = _mm_set1_epi32(0x1F);
  const auto narrow = [&](__m128i p) {
    // Keeps the top five bits of each channel: red from bits 19-23 to 10-14, green from 11-15 to
    // 5-9, blue from 3-7 to 0-4.
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 9), mr),
                                     _mm_and_si128(_mm_srli_epi32(p, 6), mg)),
                        _mm_and_si128(_mm_srli_epi32(p, 3), mb));
  };
  // A 1555 value is at most 0x7FFF, so the signed pack cannot clip it and Pack32To16 is not
  // needed.
  Walk<4, 2, 8>(
      dst, src, w, h,
      [&](uint8_t* d, const uint8_t* s) { StoreU(d, _mm_packs_epi32(narrow(LoadU(s)), narrow(LoadU(s + 16)))); },
      [](uint8_t* d, const uint8_t* s) { Store16(d, X8888ToX1555(Load32(s))); });
}

void XRGB8888ToRGB565Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const __m128i mr = _mm_set1_epi32(0xF800), mg = _mm_set1_epi32(0x07E0), mb = _mm_set1_epi32(0x1F);
  const auto narrow = [&](__m128i p) {
    // Green keeps six bits here, moving from bits 10-15 to 5-10.
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), mr),
                                     _mm_and_si128(_mm_srli_epi32(p, 5), mg)),
                        _mm_and_si128(_mm_srli_epi32(p, 3), mb));
  };
  // Results reach 0xFFFF, beyond the signed 16-bit range, so the narrowing has to go through
  // Pack32To16.
  Walk<4, 2, 8>(
      dst, src, w, h,
      [&](uint8_t* d, const uint8_t* s) { StoreU(d, Pack32To16(narrow(LoadU(s)), narrow(LoadU(s + 16)))); },
      [](uint8_t* d, const uint8_t* s) { Store16(d, X8888To565(Load32(s))); });
}

// Four pixels into twelve bytes through 64-bit words.
void XRGB8888ToRGB888Cell_MMX(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<4, 3, 4>(
      dst, src, w, h,
      [](uint8_t* d, const uint8_t* s) {
        // The top bytes must be cleared first, or they would be ORed into the next pixel's blue.
        const uint64_t p0 = Load32(s) & 0xFFFFFFu, p1 = Load32(s + 4) & 0xFFFFFFu;
        const uint64_t p2 = Load32(s + 8) & 0xFFFFFFu, p3 = Load32(s + 12) & 0xFFFFFFu;
        // Only the low 16 bits of p2 fit above bit 48; its third byte is shifted out here and
        // picked up by hi.
        const uint64_t lo = p0 | (p1 << 24) | (p2 << 48);
        const uint32_t hi = static_cast<uint32_t>((p2 >> 16) | (p3 << 8));
        // Eight bytes and then four make exactly the twelve of this group, so no spare pixels are
        // needed.
        std::memcpy(d, &lo, 8);
        std::memcpy(d + 8, &hi, 4);
      },
      [](uint8_t* d, const uint8_t* s) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      });
}

}  // namespace pixmap
