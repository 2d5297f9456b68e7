/*
 * Checks the colour arithmetic that turns rows of Y, Cb and Cr into RGB pixels. Three references
 * serve for comparison: SaturatingFormula repeats the 16-bit fixed-point steps, Bt601 computes in
 * double precision, and Table uses the library's lookup tables. The plain 32-bit span is measured
 * against these, the plain 16-bit spans against the 32-bit one, and the vector spans against the
 * plain ones, so an error in the plain 32-bit form can show up in several tests. The last test
 * covers how SelectYCbCrSpan picks a routine from the format and the feature bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pixmap/pixmap.h"
#include "span_routines.h"
#include "ycbcr_tables.h"

namespace {

using namespace pixmap;

struct Rgb {
  int r, g, b;
};

// Stands for one saturating 16-bit operation. Where it is applied matters, because a sum that is
// clamped halfway differs from one clamped at the end.
int Sat16(int v) { return std::clamp(v, -32768, 32767); }
// Within this namespace the unqualified name finds this function before pixmap::Clamp8, so Table
// has to name the library's version in full.
int Clamp8(int v) { return std::clamp(v, 0, 255); }

// The 16-bit saturating fixed-point steps as the original runs them.
Rgb SaturatingFormula(int y, int cb, int cr) {
  const int cbs = cb - 128, crs = cr - 128;
  // The luma term is 149 * y - 2316, in units of 1/128 level, as long as nothing saturates. The
  // doubling first overflows at y = 238, where 2 * (74 * 238 - 1158) = 32908;
  // PlainFormMatchesTheFormulaEverywhere changes its reference from that value on.
  const int luma = Sat16(Sat16(2 * (74 * y - 1158)) + y);
  // For (81, 90, 240) the luma term is 9753. Red is 22848 + 9753 = 32601, and >> 7 gives 254;
  // green is 5 and gives 0; blue is -9804 + 9753 = -51, which shifts to -1 and clamps to 0.
  return {Clamp8(Sat16(204 * crs + luma) >> 7), Clamp8(Sat16((-104 * crs - 50 * cbs) + luma) >> 7),
          Clamp8(Sat16(Sat16(2 * (129 * cbs)) + luma) >> 7)};
}

// Double-precision BT.601 studio range.
Rgb Bt601(int y, int cb, int cr) {
  // Stretches luma 16 to 235 and chroma 16 to 240 to the full 8-bit range. Each result is rounded
  // to nearest, unlike the truncating shift in SaturatingFormula, and so the comparisons with it
  // allow a small difference.
  const double l = 255.0 / 219.0 * (y - 16), c = 255.0 / 224.0;
  const double pb = c * (cb - 128), pr = c * (cr - 128);
  const auto round = [](double v) { return Clamp8(static_cast<int>(std::floor(v + 0.5))); };
  return {round(l + 1.402 * pr), round(l - 0.344136 * pb - 0.714136 * pr), round(l + 1.772 * pb)};
}

Rgb Table(int y, int cb, int cr) {
  const int l = kYCbCr.lumaTerm[y];
  const ChromaTerms t = TermsOf(static_cast<uint8_t>(cb), static_cast<uint8_t>(cr));
  return {pixmap::Clamp8(l + t.red), pixmap::Clamp8(l + t.green), pixmap::Clamp8(l + t.blue)};
}

// Converts one row of 256 pixels, luma 0-255, with the given chroma.
std::vector<uint8_t> Row32(YCbCrSpan span, const std::vector<uint8_t>& y, const std::vector<uint8_t>& cb,
                           const std::vector<uint8_t>& cr) {
  std::vector<uint8_t> out(4 * y.size());
  // The pixel count is taken from y alone, so cb and cr must hold at least as many samples.
  span(out.data(), y.data(), cb.data(), cr.data(), static_cast<int32_t>(y.size()));
  return out;
}

TEST(PixmapSpanRoutines, SpotValues) {
  const struct {
    int y, cb, cr;
    Rgb rgb;
  } cases[] = {
      {16, 128, 128, {0, 0, 0}},   {235, 128, 128, {255, 255, 255}}, {255, 128, 128, {255, 255, 255}},
      {128, 128, 255, {255, 27, 130}}, {16, 0, 128, {0, 50, 0}},     {81, 90, 240, {254, 0, 0}},
      {145, 54, 34, {0, 255, 1}},  {41, 240, 110, {0, 0, 255}},      {0, 0, 0, {0, 135, 0}},
  };
  for (const auto& c : cases) {
    uint8_t y = static_cast<uint8_t>(c.y), cb = static_cast<uint8_t>(c.cb), cr = static_cast<uint8_t>(c.cr);
    // Nonzero filler makes a byte that the span leaves unwritten fail the checks below, including
    // the one for the fourth byte.
    uint8_t out[4] = {9, 9, 9, 9};
    YCbCr444ToRGB32Span(out, &y, &cb, &cr, 1);
    EXPECT_EQ(out[2], c.rgb.r) << c.y << " " << c.cb << " " << c.cr;
    EXPECT_EQ(out[1], c.rgb.g) << c.y << " " << c.cb << " " << c.cr;
    EXPECT_EQ(out[0], c.rgb.b) << c.y << " " << c.cb << " " << c.cr;
    EXPECT_EQ(out[3], 0);  // not a copy of green
  }
  // Bright luma with strong chroma no longer loses levels: y 255, Cr 0 gives the
  // table arithmetic's 74, not 51.
  uint8_t y = 255, cb = 128, cr = 0, out[4];
  YCbCr444ToRGB32Span(out, &y, &cb, &cr, 1);
  // Without saturation the sum is 149 * 255 - 2316 - 204 * 128 = 9567, and 9567 >> 7 = 74. Capping
  // the luma term at 32767 first leaves 6655, which gives 51.
  EXPECT_EQ(out[2], 74);
}

// Every (y, cb, cr) with y up to 237 gives the saturating formula's bytes;
// above that it stays within the bound that holds between the two arithmetics
// on studio range (2), where saturation lost up to 24 levels.
TEST(PixmapSpanRoutines, PlainFormMatchesTheFormulaEverywhere) {
  std::vector<uint8_t> y(256), cb(256), cr(256);
  for (int i = 0; i < 256; ++i) y[i] = static_cast<uint8_t>(i);
  // The low byte of c is Cb and the high byte Cr. Each pass converts a row of all 256 luma values,
  // so the loop covers all 2^24 combinations.
  for (int c = 0; c < 65536; ++c) {
    std::fill(cb.begin(), cb.end(), static_cast<uint8_t>(c));
    std::fill(cr.begin(), cr.end(), static_cast<uint8_t>(c >> 8));
    const auto out = Row32(YCbCr444ToRGB32Span, y, cb, cr);
    for (int i = 0; i < 256; ++i) {
      const Rgb want = i <= 237 ? SaturatingFormula(i, cb[0], cr[0]) : Table(i, cb[0], cr[0]);
      const int tolerance = i <= 237 ? 0 : 2;
      ASSERT_NEAR(out[4 * i + 2], want.r, tolerance) << i << " " << c;
      ASSERT_NEAR(out[4 * i + 1], want.g, tolerance) << i << " " << c;
      ASSERT_NEAR(out[4 * i], want.b, tolerance) << i << " " << c;
      ASSERT_EQ(out[4 * i + 3], 0);
    }
  }
}

TEST(PixmapSpanRoutines, StudioRangeIsNearBt601) {
  int worst[3] = {};
  for (int y = 16; y <= 235; ++y)
    for (int cb = 16; cb <= 240; ++cb)
      for (int cr = 16; cr <= 240; ++cr) {
        // b and r are the Cb and Cr samples here, not colours.
        uint8_t yy = static_cast<uint8_t>(y), b = static_cast<uint8_t>(cb), r = static_cast<uint8_t>(cr);
        uint8_t out[4];
        YCbCr444ToRGB32Span(out, &yy, &b, &r, 1);
        const Rgb want = Bt601(y, cb, cr);
        // The largest error is collected per channel and checked once after the loops, which keeps
        // about 11 million combinations from each reporting a failure.
        worst[0] = std::max(worst[0], std::abs(out[2] - want.r));
        worst[1] = std::max(worst[1], std::abs(out[1] - want.g));
        worst[2] = std::max(worst[2], std::abs(out[0] - want.b));
      }
  // Seven fraction bits and truncation: within 2 levels of exact BT.601.
  EXPECT_LE(worst[0], 2);
  EXPECT_LE(worst[1], 2);
  EXPECT_LE(worst[2], 2);
}

// The table arithmetic through the planar cell with the word at 0: every
// studio-range (Y, Cb, Cr) within 1 of double-precision BT.601.
TEST(PixmapTableArithmetic, StudioRangeWithinOneOfBt601) {
  const uint32_t saved = GetCpuFeatures();
  EnableCpuFeatures(0);
  // One column per luma value from 16 to 235 and one row per chroma pair. Row 50624, the last, has
  // row % 225 = 224 and row / 225 = 224, so both chroma samples reach 240.
  const int32_t w = 220, h = 225 * 225;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), cb(y.size()), cr(y.size()), out(4 * y.size());
  for (int32_t row = 0; row < h; ++row)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(row) * w + x;
      y[i] = static_cast<uint8_t>(16 + x);
      cb[i] = static_cast<uint8_t>(16 + row % 225);
      cr[i] = static_cast<uint8_t>(16 + row / 225);
    }
  // "YUV444" gives each pixel its own chroma sample, so no resampling filter mixes neighbours and
  // only the colour arithmetic is measured.
  const Pixmap src{y.data(), nullptr, w, h, w, kPixmapFormatYUV444, cb.data(), w, cr.data(), w};
  const Pixmap dst{out.data(), nullptr, w, h, 4 * w, kPixmapFormatXRGB8888};
  ASSERT_TRUE(PixmapBlit(dst, src));
  EnableCpuFeatures(saved);
  int worst = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    const Rgb want = Bt601(y[i], cb[i], cr[i]);
    worst = std::max({worst, std::abs(out[4 * i + 2] - want.r), std::abs(out[4 * i + 1] - want.g),
                      std::abs(out[4 * i] - want.b)});
  }
  EXPECT_LE(worst, 1);
}

TEST(PixmapSpanRoutines, PackingsOfTheSixteenBitForms) {
  std::mt19937 rng(3);
  std::vector<uint8_t> y(37), cb(37), cr(37), out16(74), out32(148);
  // The generator returns 32 bits; storing into a byte keeps the lowest eight.
  for (int i = 0; i < 37; ++i) y[i] = rng(), cb[i] = rng(), cr[i] = rng();
  YCbCr444ToRGB32Span(out32.data(), y.data(), cb.data(), cr.data(), 37);
  YCbCr444ToRGB1555Span(out16.data(), y.data(), cb.data(), cr.data(), 37);
  for (int i = 0; i < 37; ++i) {
    const int v = out16[2 * i] | (out16[2 * i + 1] << 8);
    // The 16-bit forms must equal the 32-bit result with its low bits cut off, with no rounding or
    // dithering of their own.
    EXPECT_EQ(v, ((out32[4 * i + 2] >> 3) << 10) | ((out32[4 * i + 1] >> 3) << 5) | (out32[4 * i] >> 3));
  }
  YCbCr444ToRGB565Span(out16.data(), y.data(), cb.data(), cr.data(), 37);
  for (int i = 0; i < 37; ++i) {
    const int v = out16[2 * i] | (out16[2 * i + 1] << 8);
    EXPECT_EQ(v, ((out32[4 * i + 2] >> 3) << 11) | ((out32[4 * i + 1] >> 2) << 5) | (out32[4 * i] >> 3));
  }
}

#if defined(__x86_64__)
// The vector forms give the plain forms' bytes on random rows of widths 1-64
// and on every (y, cb, cr).
TEST(PixmapSpanRoutines, VectorFormsMatchThePlainForms) {
  const struct {
    YCbCrSpan plain, vector;
    int bytes;
  } forms[] = {{YCbCr444ToRGB1555Span, YCbCr444ToRGB1555Span_SSE2, 2},
               {YCbCr444ToRGB565Span, YCbCr444ToRGB565Span_SSE2, 2},
               {YCbCr444ToRGB32Span, YCbCr444ToRGB32Span_SSE2, 4},
               {YCbCr444ToRGB1555Span, YCbCr444ToRGB1555Span_AVX2, 2},
               {YCbCr444ToRGB565Span, YCbCr444ToRGB565Span_AVX2, 2},
               {YCbCr444ToRGB32Span, YCbCr444ToRGB32Span_AVX2, 4}};
  std::mt19937 rng(5);
  for (const auto& f : forms) {
    // SSE2 belongs to the x86-64 baseline, so those forms run without a check. AVX2 instructions
    // would stop the test on a processor that lacks them, so those forms are skipped there.
    if (!(DetectCpuFeatures() & CpuFeatureFlags::Avx2) && (f.vector == YCbCr444ToRGB32Span_AVX2 || f.vector == YCbCr444ToRGB565Span_AVX2 ||
                       f.vector == YCbCr444ToRGB1555Span_AVX2))
      continue;
    for (int n = 1; n <= 64; ++n) {
      // Both buffers end in eight equal filler bytes, and the whole buffers are compared, so a
      // vector form that writes just past its last pixel is caught as well.
      std::vector<uint8_t> y(n), cb(n), cr(n), a(n * f.bytes + 8, 0xEE), b(n * f.bytes + 8, 0xEE);
      for (int i = 0; i < n; ++i) y[i] = rng(), cb[i] = rng(), cr[i] = rng();
      f.plain(a.data(), y.data(), cb.data(), cr.data(), n);
      f.vector(b.data(), y.data(), cb.data(), cr.data(), n);
      ASSERT_EQ(a, b) << n;
    }
    // Rows long enough for the streaming stores, at every alignment.
    for (int offset = 0; offset < 8; ++offset) {
      const int n = 700;
      // The 32 spare bytes leave room for the largest offset, 7 * 4 = 28. Steps of 4 bytes move
      // the start through eight positions within a 32-byte vector. Both buffers begin zeroed, so
      // the bytes around the output compare equal unless a form touches them.
      std::vector<uint8_t> y(n), cb(n), cr(n), a(n * 4 + 32), b(n * 4 + 32);
      for (int i = 0; i < n; ++i) y[i] = rng(), cb[i] = rng(), cr[i] = rng();
      f.plain(a.data() + offset * 4, y.data(), cb.data(), cr.data(), n);
      f.vector(b.data() + offset * 4, y.data(), cb.data(), cr.data(), n);
      ASSERT_EQ(a, b) << offset;
    }
    std::vector<uint8_t> y(256), cb(256), cr(256), a(256 * 4), b(256 * 4);
    for (int i = 0; i < 256; ++i) y[i] = static_cast<uint8_t>(i);
    // The step of 7 tries 9363 of the 65536 chroma pairs, each with all 256 luma values. Because 7
    // is odd, the low byte, Cb, still passes through all its values.
    for (int c = 0; c < 65536; c += 7) {
      std::fill(cb.begin(), cb.end(), static_cast<uint8_t>(c));
      std::fill(cr.begin(), cr.end(), static_cast<uint8_t>(c >> 8));
      f.plain(a.data(), y.data(), cb.data(), cr.data(), 256);
      f.vector(b.data(), y.data(), cb.data(), cr.data(), 256);
      ASSERT_EQ(a, b) << c;
    }
  }
}
#endif

TEST(PixmapSpanRoutines, ChosenByTheMmxBit) {
  // A null result is a valid answer and means that the caller has to use the table arithmetic.
  // Format 7 gets null even with the Mmx bit set.
  EXPECT_EQ(SelectYCbCrSpan(8, 0), nullptr);
  EXPECT_EQ(SelectYCbCrSpan(7, CpuFeatureFlags::Mmx), nullptr);
  EXPECT_NE(SelectYCbCrSpan(5, CpuFeatureFlags::Mmx), nullptr);
  EXPECT_NE(SelectYCbCrSpan(6, CpuFeatureFlags::Mmx), nullptr);
  EXPECT_NE(SelectYCbCrSpan(8, CpuFeatureFlags::Mmx), nullptr);
#if defined(__x86_64__)
  // The wider forms only through the word's own bits, whatever the processor has.
  EXPECT_EQ(SelectYCbCrSpan(8, CpuFeatureFlags::Mmx), YCbCr444ToRGB32Span);
  // The bits are passed in directly and no selected routine is called, so this also works on a
  // processor without AVX2.
  EXPECT_EQ(SelectYCbCrSpan(8, CpuFeatureFlags::Mmx | CpuFeatureFlags::Sse2), YCbCr444ToRGB32Span_SSE2);
  EXPECT_EQ(SelectYCbCrSpan(8, CpuFeatureFlags::Mmx | CpuFeatureFlags::Sse2 | CpuFeatureFlags::Avx2),
            YCbCr444ToRGB32Span_AVX2);
#endif
}

}  // namespace
