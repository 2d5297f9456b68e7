/*
 * Checks raw block copies, fills and swaps, the float and half-float conversions in both
 * directions, and the error and aligned allocation helpers. The memory tests prefill their buffers
 * so that stray writes show up as changed bytes. The half-float tests share three helpers: two
 * wrap library calls, and the third computes a half's value arithmetically. That third one is the
 * reference for the exhaustive loops, so it must not call the library.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "memory_routines.h"
#include "pixmap/pixmap.h"

namespace {

using namespace pixmap;

TEST(PixmapMemory, CopyRectWithNegativePitchesCopiesTheBlockBelow) {
  std::vector<uint8_t> src(40), dst(40, 0), rows(40, 0);
  // The source holds 1 to 40 and never 0, so a zero in dst means that byte was not written.
  std::iota(src.begin(), src.end(), 1);
  // rows = 3, rowBytes = 8, pitch -8 from offset 24: the 24 bytes from offset 8.
  CopyRect(dst.data() + 24, -8, src.data() + 24, -8, 8, 3);
  for (int y = 0; y < 3; ++y) std::memcpy(rows.data() + 24 - 8 * y, src.data() + 24 - 8 * y, 8);
  EXPECT_EQ(dst, rows);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(dst[i], src[i]);
  EXPECT_EQ(dst[7], 0);
  EXPECT_EQ(dst[32], 0);
}

TEST(PixmapMemory, CopyRectMixedPitchesAndEmptyAreas) {
  std::vector<uint8_t> src(64), dst(64, 0);
  std::iota(src.begin(), src.end(), 1);
  // Zero bytes per row, or zero rows, must write nothing at all.
  CopyRect(dst.data(), 16, src.data(), 16, 0, 4);
  CopyRect(dst.data(), 16, src.data(), 16, 16, 0);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0), 64);
  // Bottom-up destination from a top-down source flips the rows.
  CopyRect(dst.data() + 48, -16, src.data(), 16, 5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(dst[(3 - y) * 16 + x], x < 5 ? src[y * 16 + x] : 0);
}

TEST(PixmapMemory, FillsAndSwap) {
  std::vector<uint8_t> plane(30, 1);
  FillRect8(plane.data() + 20, -10, 128, 4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(plane[y * 10 + x], x < 4 ? 128 : 1);
  uint32_t words[5] = {};
  // Counts are in elements, not bytes: Fill32 writes 4 words and Fill128 two 16-byte blocks, so
  // words[4] and blocks[32] are the first places that must stay untouched.
  Fill32(words, 0xDEADBEEF, 4);
  EXPECT_EQ(words[3], 0xDEADBEEFu);
  EXPECT_EQ(words[4], 0u);
  uint8_t value[16], blocks[48] = {};
  std::iota(value, value + 16, 100);
  Fill128(blocks, value, 2);
  EXPECT_EQ(std::memcmp(blocks + 16, value, 16), 0);
  EXPECT_EQ(blocks[32], 0);
  uint8_t a[7] = {1, 2, 3, 4, 5, 6, 7}, b[7] = {9, 9, 9, 9, 9, 9, 9};
  SwapBlocks(a, b, 7);
  EXPECT_EQ(a[6], 9);
  EXPECT_EQ(b[0], 1);
}

// Halves go towards positive infinity, not away from zero: -2.5 gives -2, as floor(x + 0.5) would,
// while std::lround gives -3.
TEST(PixmapMemory, RoundToIntRoundsHalvesUp) {
  EXPECT_EQ(RoundToInt(2.5), 3);
  EXPECT_EQ(RoundToInt(-2.5), -2);
  EXPECT_EQ(RoundToInt(-2.51), -3);
  EXPECT_EQ(RoundToInt(0.49999), 0);
}

uint16_t Half(float f) { return FloatToHalf(&f); }
uint32_t FloatBits(uint16_t h) {
  uint32_t bits = 0;
  HalfToFloat(h, &bits);
  return bits;
}
// The value of a finite half, computed independently of the library.
double HalfValue(uint16_t h) {
  // Exponent 0 marks a subnormal, m * 2^-24; otherwise the implicit leading bit adds 1024. For
  // 0x3C00, e is 15 and m is 0, giving 1024 * 2^-10 = 1.
  const int e = (h >> 10) & 31, m = h & 0x3FF;
  const double v = e == 0 ? std::ldexp(m, -24) : std::ldexp(1024 + m, e - 25);
  return (h & 0x8000) ? -v : v;
}

TEST(PixmapHalfFloat, SpotValues) {
  EXPECT_EQ(Half(1.0f), 0x3C00);
  EXPECT_EQ(Half(65504.0f), 0x7BFF);
  EXPECT_EQ(Half(65520.0f), 0x7C00);
  EXPECT_EQ(Half(std::ldexp(1.0f, -24)), 0x0001);
  EXPECT_EQ(Half(std::ldexp(1.0f, -25)), 0x0000);
  EXPECT_EQ(Half(-0.0f), 0x8000);
  EXPECT_EQ(Half(std::numeric_limits<float>::infinity()), 0x7C00);
  // The NaN payload is not just shifted down, which would give 0x7E00 here. The sign and the quiet
  // bit (0x200) do carry over.
  EXPECT_EQ(Half(std::bit_cast<float>(0x7FC00000u)), 0x7F00);  // quiet NaN
  EXPECT_EQ(Half(std::bit_cast<float>(0xFF800001u)), 0xFD00);  // signalling NaN
  EXPECT_EQ(FloatBits(0x0001), 0x33800000u);
}

TEST(PixmapHalfFloat, EveryHalfConvertsExactlyAndBack) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const auto half = static_cast<uint16_t>(h);
    const uint32_t bits = FloatBits(half);
    if ((h & 0x7FFF) > 0x7C00) {
      EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits))) << h;
      continue;
    }
    if ((h & 0x7FFF) == 0x7C00) {
      EXPECT_TRUE(std::isinf(std::bit_cast<float>(bits))) << h;
    } else {
      EXPECT_EQ(static_cast<double>(std::bit_cast<float>(bits)), HalfValue(half)) << h;
    }
    // The round trip also covers the sign of zero, which the value comparison above cannot see
    // because -0.0 == 0.0.
    EXPECT_EQ(Half(std::bit_cast<float>(bits)), half) << h;
  }
}

// Around every boundary between two neighbouring halves: the midpoint goes to
// the even one, the floats just beside it to the nearer one.
TEST(PixmapHalfFloat, FloatsAroundEveryBoundaryRoundToNearestEven) {
  for (uint16_t h = 0; h < 0x7C00; ++h) {
    const uint16_t next = static_cast<uint16_t>(h + 1);
    // 0x7C00 encodes infinity, so the step after 65504 is taken as 65536. That puts the last
    // midpoint at 65520, where the odd 0x7BFF rounds up to infinity.
    const auto mid = static_cast<float>((HalfValue(h) + (next == 0x7C00 ? 65536.0 : HalfValue(next))) / 2);
    const float below = std::nextafter(mid, 0.0f);
    const float above = std::nextafter(mid, 1e30f);
    EXPECT_EQ(Half(mid), (h & 1) ? next : h) << h;
    EXPECT_EQ(Half(below), h) << h;
    // Magnitudes below 2^-24 become zero rather than the smallest subnormal.
    EXPECT_EQ(Half(above), h == 0 ? 0 : next) << h;
    EXPECT_EQ(Half(-above), static_cast<uint16_t>((h == 0 ? 0 : next) | 0x8000)) << h;
  }
}

TEST(PixmapErrors, FormatListGrowsUpTo32KiB) {
  MyError error;
  const std::string text(2000, 'x');
  error.Format("%s", text.c_str());
  ASSERT_NE(error.message(), nullptr);
  EXPECT_EQ(error.message(), text);
  // 32767 characters plus the terminator fill 32768 bytes exactly. The 40000 characters below do
  // not fit, and then message() is null rather than truncated text or the previous message.
  const std::string longest(32767, 'y');
  error.Format("%s", longest.c_str());
  ASSERT_NE(error.message(), nullptr);
  EXPECT_EQ(std::strlen(error.message()), 32767u);
  const std::string tooLong(40000, 'z');
  error.Format("%s", tooLong.c_str());
  EXPECT_EQ(error.message(), nullptr);
  const MyError copy = error;
  EXPECT_EQ(copy.message(), nullptr);
}

TEST(PixmapErrors, OutOfMemoryIsAMyError) {
  try {
    ThrowOutOfMemory();
    FAIL();
  } catch (const MyError& e) {
    EXPECT_STREQ(e.message(), "Out of memory");
    const MyError copy = e;
    EXPECT_STREQ(copy.message(), "Out of memory");
  }
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer aborts on such a request instead of failing it
  EXPECT_THROW(AlignedAlloc(std::numeric_limits<size_t>::max() / 2, 16), MyMemoryError);
#endif
  void* p = AlignedAlloc(100, 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  AlignedFree(p);
  // Freeing null has to be accepted.
  AlignedFree(nullptr);
}

}  // namespace
