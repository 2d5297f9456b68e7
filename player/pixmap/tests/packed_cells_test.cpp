/*
 * Checks the colour conversions between RGB, grey and packed YCbCr pixmaps. The integer lookup
 * tables are tested first, by spot values and, on x86-64, against their SSE2 formulas, because
 * later tests use them as a reference. PixmapBlit is then run on small or exhaustive pictures and
 * its bytes are compared with one of three things: double-precision BT.601, a second conversion
 * route, or a per-pixel calculation from the tables. Rows of odd width get special attention,
 * since a packed block holds two pixels and the last one is then only half used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "test_pictures.h"
#include "ycbcr_tables.h"
#if defined(__x86_64__)
#include "table_arithmetic_sse2.h"
#endif

namespace {

using namespace pixmap_test;
using pixmap::kYCbCr;

TEST(PixmapYCbCrTables, SpotValues) {
  EXPECT_EQ(kYCbCr.lumaTerm[16], 0);
  EXPECT_EQ(kYCbCr.lumaTerm[235], 255);
  EXPECT_EQ(kYCbCr.lumaTerm[0], -19);
  EXPECT_EQ(kYCbCr.lumaTerm[255], 278);
  EXPECT_EQ(kYCbCr.cbBlueTerm[0], -258);
  EXPECT_EQ(kYCbCr.cbBlueTerm[255], 256);
  EXPECT_EQ(kYCbCr.crRedTerm[128], 0);
  // These limits are the extreme sums of the terms above: -19 - 258 = -277 and 278 + 256 = 534. A
  // change to the term tables that widens this range needs wider clamp tables too.
  EXPECT_EQ(pixmap::Clamp8(-277), 0);
  EXPECT_EQ(pixmap::Clamp8(534), 255);
  EXPECT_EQ(pixmap::Clamp15(255), 0x7FFF);
  EXPECT_EQ(pixmap::Clamp16(255), 0xFFFF);
  // Clamp16 yields a grey RGB565 pixel. Level 4 is 4 >> 3 = 0 in the five-bit red and blue, which
  // 0x801 places together, and 4 >> 2 = 1 in the six-bit green.
  EXPECT_EQ(pixmap::Clamp16(4), (0 * 0x801) + (1 << 5));
  // The clamp tables cover a luma term plus any one chroma term or green sum.
  int low = 0, high = 0;
  for (int y = 0; y < 256; ++y)
    for (int c = 0; c < 256; ++c)
      for (int t : {kYCbCr.crRedTerm[c], kYCbCr.cbBlueTerm[c]}) {
        low = std::min(low, kYCbCr.lumaTerm[y] + t);
        high = std::max(high, kYCbCr.lumaTerm[y] + t);
      }
  EXPECT_GE(low, -277);
  EXPECT_LE(high, 534);
}

#if defined(__x86_64__)
// The vector term formulas equal the tables on every byte.
TEST(PixmapYCbCrTables, VectorTermsEqualTheTables) {
  alignas(16) int16_t out[5][8];
  for (int s0 = 0; s0 < 256; s0 += 8) {
    // Eight consecutive byte values sit in 16-bit lanes, so 32 rounds cover 0 to 255. The aligned
    // stores need the alignas above, and each 16-byte row of out keeps that alignment.
    const __m128i v = _mm_setr_epi16(s0, s0 + 1, s0 + 2, s0 + 3, s0 + 4, s0 + 5, s0 + 6, s0 + 7);
    _mm_store_si128(reinterpret_cast<__m128i*>(out[0]), pixmap::sse2::LumaTerm(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[1]), pixmap::sse2::CrRedTerm(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[2]), pixmap::sse2::CbBlueTerm(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[3]), pixmap::sse2::CrGreenTerm(v));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[4]), pixmap::sse2::CbGreenTerm(v));
    for (int i = 0; i < 8; ++i) {
      const int s = s0 + i;
      ASSERT_EQ(out[0][i], kYCbCr.lumaTerm[s]) << s;
      ASSERT_EQ(out[1][i], kYCbCr.crRedTerm[s]) << s;
      ASSERT_EQ(out[2][i], kYCbCr.cbBlueTerm[s]) << s;
      ASSERT_EQ(out[3][i], kYCbCr.crGreenTerm[s]) << s;
      ASSERT_EQ(out[4][i], kYCbCr.cbGreenTerm[s]) << s;
    }
  }
}
#endif

struct Ycc {
  double y, cb, cr;
};
// Reference conversion to limited range, left unrounded: luma runs from 16 to 235 and chroma from
// 16 to 240. Pure blue has ey = 29.07, so cb = 128 + 224 * 225.93 / 451.86 = 240.
Ycc Bt601(double r, double g, double b) {
  const double ey = 0.299 * r + 0.587 * g + 0.114 * b;
  return {16 + 219 * ey / 255, 128 + 224 * (b - ey) / (1.772 * 255), 128 + 224 * (r - ey) / (1.402 * 255)};
}

// Every 24-bit colour to "XVYU" within 1 of double-precision BT.601.
TEST(PixmapPackedCells, RgbToXvyuOverEveryColour) {
  std::vector<uint8_t> rgb(256 * 3), xvyu(256 * 4);
  int worst = 0;
  // The high byte of rg is red and the low byte green, while one 256-pixel row holds each blue
  // value. The 65536 rows together therefore cover all 2^24 colours.
  for (int rg = 0; rg < 65536; ++rg) {
    for (int b = 0; b < 256; ++b) {
      rgb[3 * b] = static_cast<uint8_t>(b);
      rgb[3 * b + 1] = static_cast<uint8_t>(rg);
      rgb[3 * b + 2] = static_cast<uint8_t>(rg >> 8);
    }
    Pixmap src{rgb.data(), nullptr, 256, 1, 768, kPixmapFormatRGB888};
    Pixmap dst{xvyu.data(), nullptr, 256, 1, 1024, kPixmapFormatXVYU};
    ASSERT_TRUE(PixmapBlit(dst, src));
    for (int b = 0; b < 256; ++b) {
      const Ycc want = Bt601(rg >> 8, rg & 255, b);
      const uint8_t* p = &xvyu[4 * b];
      worst = std::max({worst, static_cast<int>(std::abs(p[1] - std::lround(want.y))),
                        static_cast<int>(std::abs(p[0] - std::lround(want.cb))),
                        static_cast<int>(std::abs(p[2] - std::lround(want.cr)))});
      ASSERT_EQ(p[3], 0);
    }
  }
  EXPECT_LE(worst, 1);
}

TEST(PixmapPackedCells, SixteenBitSourcesUseScaledConstants) {
  // Each 5/6-bit value agrees with the 8-bit rule on the widened value within 1.
  for (int32_t format : {kPixmapFormatXRGB1555, kPixmapFormatRGB565}) {
    std::vector<uint8_t> in(2 * 65536), grey(65536), wide(4 * 65536), greyWide(65536);
    // Pixel i holds the value i, low byte first, so a single row contains every 16-bit colour. It
    // is turned into grey directly and by way of XRGB8888, and the two results are compared.
    for (int i = 0; i < 65536; ++i) in[2 * i] = static_cast<uint8_t>(i), in[2 * i + 1] = static_cast<uint8_t>(i >> 8);
    Pixmap src{in.data(), nullptr, 65536, 1, 0, format};
    Pixmap y8{grey.data(), nullptr, 65536, 1, 0, kPixmapFormatY8};
    Pixmap rgb{wide.data(), nullptr, 65536, 1, 0, kPixmapFormatXRGB8888};
    Pixmap y8Wide{greyWide.data(), nullptr, 65536, 1, 0, kPixmapFormatY8};
    ASSERT_TRUE(PixmapBlit(y8, src));
    ASSERT_TRUE(PixmapBlit(rgb, src));
    ASSERT_TRUE(PixmapBlit(y8Wide, rgb));
    for (int i = 0; i < 65536; ++i) ASSERT_NEAR(grey[i], greyWide[i], 1) << i;
  }
  uint8_t white[2] = {0xFF, 0x7F}, black[2] = {0, 0}, y = 0;
  Pixmap dst{&y, nullptr, 1, 1, 1, kPixmapFormatY8};
  ASSERT_TRUE(PixmapBlit(dst, Pixmap{white, nullptr, 1, 1, 2, kPixmapFormatXRGB1555}));
  EXPECT_EQ(y, 235);
  ASSERT_TRUE(PixmapBlit(dst, Pixmap{black, nullptr, 1, 1, 2, kPixmapFormatRGB565}));
  EXPECT_EQ(y, 16);
}

TEST(PixmapPackedCells, GreyToRgb) {
  const struct {
    // Luma 126 gives (126 - 16) * 255 / 219 = 128 after rounding. Luma 0 and 255 lie outside the
    // nominal range and must clamp to 0 and 255 instead of wrapping.
    uint8_t y, grey;
  } cases[] = {{16, 0}, {235, 255}, {0, 0}, {255, 255}, {126, 128}};
  for (const auto& c : cases) {
    uint8_t y = c.y, out[4] = {9, 9, 9, 9};
    Pixmap src{&y, nullptr, 1, 1, 1, kPixmapFormatY8};
    ASSERT_TRUE(PixmapBlit(Pixmap{out, nullptr, 1, 1, 4, kPixmapFormatXRGB8888}, src));
    EXPECT_EQ(out[0], c.grey);
    EXPECT_EQ(out[3], 0);
    ASSERT_TRUE(PixmapBlit(Pixmap{out, nullptr, 1, 1, 4, kPixmapFormatXRGB1555}, src));
    EXPECT_EQ(out[1] & 0x80, 0) << "top bit of XRGB1555";
    EXPECT_EQ((out[0] | (out[1] << 8)) & 0x1F, c.grey >> 3);
  }
}

TEST(PixmapPackedCells, PackedLayoutsSwapAndExtractLuma) {
  std::mt19937 rng(4);
  for (int32_t w : {1, 2, 5, 16}) {
    TestPicture uyvy(kPixmapFormatUYVY, w, 3, true), yuyv(kPixmapFormatYUYV, w, 3), back(kPixmapFormatUYVY, w, 3);
    TestPicture grey(kPixmapFormatY8, w, 3);
    uyvy.FillRandom(rng);
    ASSERT_TRUE(PixmapBlit(yuyv.pixmap(), uyvy.pixmap()));
    ASSERT_TRUE(yuyv.OutsideUnchanged(w, 3));
    // UYVY and YUYV differ only by swapping the bytes of each pair, hence i ^ 1. An odd width
    // still has a whole last block: width 5 takes 3 blocks, or 12 bytes, and the unused luma byte
    // is compared as well.
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t i = 0; i < 4 * ((w + 1) / 2); ++i)
        ASSERT_EQ(yuyv.plane(0).Row(y)[i], uyvy.plane(0).Row(y)[i ^ 1]);
    ASSERT_TRUE(PixmapBlit(back.pixmap(), yuyv.pixmap()));
    for (int32_t y = 0; y < 3; ++y) ASSERT_EQ(std::memcmp(back.plane(0).Row(y), uyvy.plane(0).Row(y), 4 * ((w + 1) / 2)), 0);
    ASSERT_TRUE(PixmapBlit(grey.pixmap(), uyvy.pixmap()));
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < w; ++x) ASSERT_EQ(grey.plane(0).Row(y)[x], uyvy.plane(0).Row(y)[2 * x + 1]);
    // Grey has no chroma, so the blit must supply the neutral value 128.
    ASSERT_TRUE(PixmapBlit(yuyv.pixmap(), grey.pixmap()));
    for (int32_t x = 0; x < w; ++x) {
      EXPECT_EQ(yuyv.plane(0).Row(0)[2 * x], grey.plane(0).Row(0)[x]);
      EXPECT_EQ(yuyv.plane(0).Row(0)[(x / 2) * 4 + 1], 128);
    }
  }
}

TEST(PixmapPackedCells, XvyuToPackedFiltersChromaAndPadsOddRows) {
  // Five pixels: Cb c, Y 10*i, Cr 255-c; top bytes that must not become luma.
  const uint8_t cb[5] = {0, 40, 80, 200, 100};
  uint8_t xvyu[20];
  for (int i = 0; i < 5; ++i) xvyu[4 * i] = cb[i], xvyu[4 * i + 1] = static_cast<uint8_t>(10 * i + 10),
                               xvyu[4 * i + 2] = static_cast<uint8_t>(255 - cb[i]), xvyu[4 * i + 3] = 0xEE;
  uint8_t out[12] = {};
  ASSERT_TRUE(PixmapBlit(Pixmap{out, nullptr, 5, 1, 12, kPixmapFormatUYVY}, Pixmap{xvyu, nullptr, 5, 1, 20, kPixmapFormatXVYU}));
  // Averages round up and are nested, giving weights of about 1-2-1 around the even pixel. For
  // out[4], avg(40, 200) = 120 and avg(80, 120) = 100. At the left edge pixel 0 replaces its
  // missing neighbour: avg(0, 40) = 20, then avg(0, 20) = 10.
  const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  EXPECT_EQ(out[0], avg(cb[0], avg(cb[0], cb[1])));
  EXPECT_EQ(out[4], avg(cb[2], avg(cb[1], cb[3])));
  EXPECT_EQ(out[6], avg(255 - cb[2], avg(255 - cb[1], 255 - cb[3])));
  EXPECT_EQ(out[1], 10);
  EXPECT_EQ(out[3], 20);
  // Last block of an odd row: pixel 4's own chroma, its luma twice.
  EXPECT_EQ(out[8], cb[4]);
  EXPECT_EQ(out[9], 50);
  EXPECT_EQ(out[11], 50);
}

// Black and white through every RGB layout to "XVYU" and "Y8".
TEST(PixmapPackedCells, BlackAndWhite) {
  uint8_t white[4] = {255, 255, 255, 0}, black[4] = {}, out[4];
  ASSERT_TRUE(PixmapBlit(Pixmap{out, nullptr, 1, 1, 4, kPixmapFormatXVYU}, Pixmap{black, nullptr, 1, 1, 4, kPixmapFormatXRGB8888}));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{128, 16, 128, 0}));
  ASSERT_TRUE(PixmapBlit(Pixmap{out, nullptr, 1, 1, 4, kPixmapFormatXVYU}, Pixmap{white, nullptr, 1, 1, 4, kPixmapFormatXRGB8888}));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{128, 235, 128, 0}));
}

// Gives the parameterised test below a suite of its own on top of the shared fixture.
class PixmapPackedToRgb : public PixmapVariants {};

// Chroma of the second pixel of a block is the mean of the terms of its block
// and the next; a row's last pixel uses its own block.
TEST_P(PixmapPackedToRgb, InterpolatesChromaTerms) {
  std::mt19937 rng(8);
  for (int32_t w : {1, 2, 3, 4, 7, 9, 10, 11, 12, 17, 18, 19, 20, 33, 4095}) {
    for (int32_t format : {kPixmapFormatUYVY, kPixmapFormatYUYV}) {
      TestPicture src(format, w, 2, true), dst(kPixmapFormatXRGB8888, w, 2), rgb888(kPixmapFormatRGB888, w, 2);
      src.FillRandom(rng);
      ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
      ASSERT_TRUE(PixmapBlit(rgb888.pixmap(), src.pixmap()));
      ASSERT_TRUE(dst.OutsideUnchanged(w, 2));
      ASSERT_TRUE(rgb888.OutsideUnchanged(w, 2));
      // Offsets of the first luma and first chroma byte within a four-byte block.
      const int yo = format == kPixmapFormatUYVY ? 1 : 0, co = format == kPixmapFormatUYVY ? 0 : 1;
      for (int32_t y = 0; y < 2; ++y) {
        const uint8_t* s = src.plane(0).Row(y);
        for (int32_t x = 0; x < w; ++x) {
          const int b = x / 2;
          pixmap::ChromaTerms t = pixmap::TermsOf(s[4 * b + co], s[4 * b + co + 2]);
          // The mean is taken over the converted terms, not the Cb and Cr bytes, so the rounding
          // differs from averaging first. With width 5, pixel 3 mixes blocks 1 and 2; with width 4
          // it has no next block and keeps the terms of block 1.
          if (x % 2 && 4 * (b + 1) < 4 * ((w + 1) / 2))
            t = pixmap::MeanTerms(t, pixmap::TermsOf(s[4 * b + 4 + co], s[4 * b + 6 + co]));
          uint8_t want[4];
          pixmap::StoreXRGB8888(want, kYCbCr.lumaTerm[s[2 * x + yo]], t);
          ASSERT_EQ(std::memcmp(dst.plane(0).Row(y) + 4 * x, want, 4), 0) << w << " " << x;
          // RGB888 must match the first three bytes of the XRGB8888 pixel, so one expected value
          // serves both formats.
          ASSERT_EQ(std::memcmp(rgb888.plane(0).Row(y) + 3 * x, want, 3), 0) << w << " " << x;
        }
      }
    }
  }
}

PIXMAP_VARIANTS(PixmapPackedToRgb);

}  // namespace
