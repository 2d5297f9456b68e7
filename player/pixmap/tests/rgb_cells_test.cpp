/*
 * Checks conversions among the four RGB formats, and from palette formats, against simple bit
 * arithmetic. Read takes a pixel apart into channels at their stored depth, Depth brings each
 * channel to the destination's depth and Expected packs the result into bytes, which are compared
 * with what PixmapBlit wrote. Palette sources are expanded by hand to XRGB8888 first and then sent
 * through the RGB conversions, so those expectations rest on the RGB tests. A separate test
 * compares the entries of the two converter tables without converting anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "converter_table.h"
#include "test_pictures.h"

namespace {

using namespace pixmap_test;

// One pixel read as 8-bit channels by the bit rules: narrowing keeps the top
// bits, widening replicates them.
struct Channels {
  uint32_t r, g, b;  // at the source's own depths
  // The depths travel with the values because Depth needs them to choose between dropping and
  // replicating bits.
  int rBits, gBits, bBits;
};

Channels Read(int32_t format, const uint8_t* p) {
  // Pixels of 16 bits are stored low byte first. The default case does not use this value, but its
  // pixels have at least three bytes, so reading two is within bounds.
  const uint32_t v16 = p[0] | (p[1] << 8);
  switch (format) {
    case kPixmapFormatXRGB1555: return {(v16 >> 10) & 31, (v16 >> 5) & 31, v16 & 31, 5, 5, 5};
    // Red needs no mask, since v16 is at most 0xFFFF and the shift leaves five bits. In the 15-bit
    // format above, the mask is what drops the unused top bit.
    case kPixmapFormatRGB565: return {v16 >> 11, (v16 >> 5) & 63, v16 & 31, 5, 6, 5};
    default: return {p[2], p[1], p[0], 8, 8, 8};
  }
}

uint32_t Depth(uint32_t v, int from, int to) {
  if (to <= from) return v >> (from - to);
  // Replicate the top bits into the new low bits.
  uint32_t out = v << (to - from);
  // Filling the low bits this way maps full scale to full scale: 31 from 5 to 8 bits is 248 | 7 =
  // 255. The shift needs to <= 2 * from, which holds for 5 to 6, 5 to 8 and 6 to 8.
  out |= v >> (2 * from - to);
  return out;
}

std::vector<uint8_t> Expected(int32_t dst, const Channels& c) {
  switch (dst) {
    case kPixmapFormatXRGB1555: {
      const uint32_t v = (Depth(c.r, c.rBits, 5) << 10) | (Depth(c.g, c.gBits, 5) << 5) | Depth(c.b, c.bBits, 5);
      return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    }
    case kPixmapFormatRGB565: {
      const uint32_t v = (Depth(c.r, c.rBits, 5) << 11) | (Depth(c.g, c.gBits, 6) << 5) | Depth(c.b, c.bBits, 5);
      return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    }
    case kPixmapFormatRGB888:
      return {static_cast<uint8_t>(Depth(c.b, c.bBits, 8)), static_cast<uint8_t>(Depth(c.g, c.gBits, 8)),
              static_cast<uint8_t>(Depth(c.r, c.rBits, 8))};
    default:
      return {static_cast<uint8_t>(Depth(c.b, c.bBits, 8)), static_cast<uint8_t>(Depth(c.g, c.gBits, 8)),
              static_cast<uint8_t>(Depth(c.r, c.rBits, 8)), 0};
  }
}

class PixmapRgbCells : public PixmapVariants {};

TEST_P(PixmapRgbCells, EveryPairFollowsTheBitRules) {
  std::mt19937 rng(21);
  for (int32_t s = 5; s <= 8; ++s) {
    for (int32_t d = 5; d <= 8; ++d) {
      if (s == d) continue;
      for (int32_t w : {1, 3, 5, 7, 9, 17, 64, 257}) {
        // 257 x 256 is 65792 pixels, enough for each of the 65536 values of a 16-bit source.
        const int32_t h = w == 257 ? 256 : 3;
        TestPicture src(s, w, h, w % 2 == 1), dst(d, w, h);
        src.FillRandom(rng);
        if (w == 257 && s <= 6)  // every 16-bit value once
          for (int32_t i = 0; i < 65536; ++i) {
            // The values run on across rows: the last one, 65535, lands in row 255, column 0, and
            // the remaining 256 pixels of that row keep their random content.
            uint8_t* p = src.plane(0).Row(i / 257) + 2 * (i % 257);
            p[0] = static_cast<uint8_t>(i), p[1] = static_cast<uint8_t>(i >> 8);
          }
        ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
        ASSERT_TRUE(dst.OutsideUnchanged(w, h)) << s << "->" << d << " " << w;
        const int32_t sb = GetPixmapFormatInfo(s).blockBytes, db = GetPixmapFormatInfo(d).blockBytes;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const auto want = Expected(d, Read(s, src.plane(0).Row(y) + x * sb));
            const uint8_t* got = dst.plane(0).Row(y) + x * db;
            ASSERT_EQ(std::vector<uint8_t>(got, got + db), want) << s << "->" << d << " " << x << "," << y;
          }
      }
    }
  }
}

TEST_P(PixmapRgbCells, SpotValues) {
  const auto convert = [](int32_t s, int32_t d, std::vector<uint8_t> in) {
    std::vector<uint8_t> out(4, 0xCC);
    Pixmap src{in.data(), nullptr, 1, 1, 4, s};
    Pixmap dst{out.data(), nullptr, 1, 1, 4, d};
    // EXPECT is needed because the lambda returns a value, and a failing ASSERT would try to
    // return without one.
    EXPECT_TRUE(PixmapBlit(dst, src));
    out.resize(GetPixmapFormatInfo(d).blockBytes);
    return out;
  };
  EXPECT_EQ(convert(5, 6, {0xFF, 0x7F}), (std::vector<uint8_t>{0xFF, 0xFF}));
  // Only the unused top bit is set, so the result must be black.
  EXPECT_EQ(convert(5, 6, {0x00, 0x80}), (std::vector<uint8_t>{0x00, 0x00}));
  EXPECT_EQ(convert(6, 5, {0xFF, 0xFF}), (std::vector<uint8_t>{0xFF, 0x7F}));
  EXPECT_EQ(convert(5, 8, {0x00, 0x7C}), (std::vector<uint8_t>{0, 0, 255, 0}));
  EXPECT_EQ(convert(6, 8, {0xE0, 0x07}), (std::vector<uint8_t>{0, 255, 0, 0}));
  // 0x0841 holds red 1, green 2 and blue 1. All widen to 8, since the replicated top bits are
  // zero.
  EXPECT_EQ(convert(6, 8, {0x41, 0x08}), (std::vector<uint8_t>{8, 8, 8, 0}));
  EXPECT_EQ(convert(8, 6, {255, 255, 255, 0}), (std::vector<uint8_t>{0xFF, 0xFF}));
  // Narrowing truncates: 7 >> 3 and 3 >> 2 are both 0, where rounding to nearest would give 1.
  EXPECT_EQ(convert(8, 6, {7, 3, 7, 0}), (std::vector<uint8_t>{0, 0}));
  // "RGB888" -> "XRGB8888" writes the top byte 0, whatever follows the pixel.
  EXPECT_EQ(convert(7, 8, {1, 2, 3, 0x99}), (std::vector<uint8_t>{1, 2, 3, 0}));
}

// The processor-specific table really holds other cells, with the same bytes.
TEST(PixmapConverterTables, VectorTableReplacesEightRgbCells) {
  // Counts table entries that differ among the 12 pairs of distinct formats. The output bytes are
  // compared in EveryPairFollowsTheBitRules.
  int replaced = 0;
  for (int32_t s = 5; s <= 8; ++s)
    for (int32_t d = 5; d <= 8; ++d)
      if (s != d && pixmap::GetMmxConverterTable().At(s, d).cell != pixmap::GetReferenceConverterTable().At(s, d).cell)
        ++replaced;
#if defined(__x86_64__)
  EXPECT_EQ(replaced, 8);
#else
  EXPECT_EQ(replaced, 0);
#endif
}

TEST_P(PixmapRgbCells, PaletteExpansion) {
  std::mt19937 rng(5);
  for (int32_t s = 1; s <= 4; ++s) {
    const int bits = s == 4 ? 8 : (1 << (s - 1));
    for (int32_t d = 5; d <= 9; ++d) {
      for (int32_t w : {1, 7, 9, 33}) {
        TestPicture src(s, w, 3, true), dst(d, w, 3), viaRgb(8, w, 3), expected(d, w, 3);
        src.FillRandom(rng);
        ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
        ASSERT_TRUE(dst.OutsideUnchanged(w, 3));
        // Expected: the palette entry per pixel, then the XRGB8888 cell.
        for (int32_t y = 0; y < 3; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const uint8_t byte = src.plane(0).Row(y)[x * bits / 8];
            // Indices are packed from the high bits down. With 2 bits, pixel 5 lies in byte 1 at
            // bit offset 2, so the shift is 8 - 2 - 2 = 4. With 8 bits the shift is 0.
            const int shift = 8 - bits - (x * bits) % 8;
            const uint32_t index = (byte >> shift) & ((1u << bits) - 1);
            std::memcpy(viaRgb.plane(0).Row(y) + 4 * x, &src.pixmap().palette[index], 4);
          }
        // The palette entry is itself an XRGB8888 pixel, so the hand-made row is already the
        // expected output.
        if (d == 8) {
          for (int32_t y = 0; y < 3; ++y)
            ASSERT_EQ(std::memcmp(dst.plane(0).Row(y), viaRgb.plane(0).Row(y), 4 * w), 0);
          continue;
        }
        ASSERT_TRUE(PixmapBlit(expected.pixmap(), viaRgb.pixmap()));
        const int32_t db = GetPixmapFormatInfo(d).blockBytes;
        for (int32_t y = 0; y < 3; ++y)
          ASSERT_EQ(std::memcmp(dst.plane(0).Row(y), expected.plane(0).Row(y), db * w), 0) << s << "->" << d;
      }
    }
  }
  // Fixtures: "Pal1" 0x80 with black and white; "Pal8" to "RGB565".
  uint32_t palette[256] = {0x000000, 0xFFFFFF};
  uint8_t index = 0x80, out[32] = {};
  Pixmap src{&index, palette, 8, 1, 1, kPixmapFormatPal1};
  Pixmap dst{out, nullptr, 8, 1, 32, kPixmapFormatXRGB8888};
  ASSERT_TRUE(PixmapBlit(dst, src));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[4], 0);
  palette[7] = 0xFF8040;
  index = 7;
  src = Pixmap{&index, palette, 1, 1, 1, kPixmapFormatPal8};
  dst = Pixmap{out, nullptr, 1, 1, 2, kPixmapFormatRGB565};
  ASSERT_TRUE(PixmapBlit(dst, src));
  // 0xFF8040 narrows to red 31, green 32 and blue 8, which pack to 0xF800 | 0x0400 | 0x0008.
  EXPECT_EQ(out[0] | (out[1] << 8), 0xFC08);
}

PIXMAP_VARIANTS(PixmapRgbCells);

}  // namespace
