/*
 * Runs PixmapBlit over pictures of many format pairs and checks three things: its answer, the area
 * it writes and the bytes it produces. Most tests fill a source with seeded random bytes, blit it
 * into a destination of another size, and then ask the destination whether anything outside the
 * expected area changed. KindOf reads the converter table, which gives the expected answer for a
 * pair independently of the blit. The CPU feature word is shared by the whole process, so a test
 * that changes it affects the blits that follow until the word is set again.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <random>

#include "converter_table.h"
#include "test_pictures.h"

namespace {

using namespace pixmap_test;

// What the pair table holds for (source, destination): a dedicated cell, the
// generic cell, or nothing.
enum class Kind { kNone, kDedicated, kGeneric };
// The generic flag is looked at before the cell, so an entry with the flag set counts as generic.
// The table is selected anew on each call, after whatever feature word the caller has enabled.
Kind KindOf(int32_t s, int32_t d) {
  const pixmap::ConverterEntry& e = pixmap::SelectConverterTable().At(s, d);
  return e.generic ? Kind::kGeneric : (e.cell ? Kind::kDedicated : Kind::kNone);
}

TEST(PixmapBlit, EmptyAreasWriteNothing) {
  // The destination has ten rows of width 0, so the common area is empty although its height is
  // not. The blit still has to answer true, and OutsideUnchanged(0, 0) then demands that no byte
  // at all was touched.
  TestPicture src(kPixmapFormatXRGB8888, 4, 4), dst(kPixmapFormatRGB565, 0, 10);
  std::mt19937 rng(1);
  src.FillRandom(rng);
  EXPECT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
  EXPECT_TRUE(dst.OutsideUnchanged(0, 0));
  // Even for a pair that could not be converted.
  Pixmap nothing{nullptr, nullptr, 0, 0, 0, kPixmapFormatNull};
  EXPECT_TRUE(PixmapBlit(nothing, src.pixmap()));
}

TEST(PixmapBlit, ConvertsOnlyTheCommonArea) {
  std::mt19937 rng(2);
  // Only the first element spells out std::pair: the list's element type is deduced from it, and
  // the bare braces that follow are converted to that type.
  for (auto [s, d] : {std::pair{kPixmapFormatYUV420, kPixmapFormatXRGB8888},
                      {kPixmapFormatYUYV, kPixmapFormatYUV420},
                      {kPixmapFormatXRGB8888, kPixmapFormatXRGB8888},
                      {kPixmapFormatRGB888, kPixmapFormatRGB565}}) {
    // Each side is larger in one direction: the common area is min(640, 320) by min(480, 600),
    // that is 320x480. The 120 rows left over in the destination must keep their contents.
    TestPicture src(s, 640, 480), dst(d, 320, 600, true);
    src.FillRandom(rng);
    ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
    EXPECT_TRUE(dst.OutsideUnchanged(320, 480)) << s << "->" << d;
  }
}

TEST(PixmapBlit, SameFormatCopiesThePlanes) {
  std::mt19937 rng(3);
  for (int32_t format : {kPixmapFormatYUV420, kPixmapFormatUYVY, kPixmapFormatPal8, kPixmapFormatNV12,
                         kPixmapFormatV210, kPixmapFormatPal1}) {
    // The odd size forces rounding up in formats that share chroma between pixels, so the copy has
    // to include the partly used last group. The destination alone is flipped, which is why the
    // planes are compared row by row and not as one block.
    TestPicture src(format, 5, 3), dst(format, 5, 3, true);
    src.FillRandom(rng);
    ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
    ASSERT_TRUE(dst.OutsideUnchanged(5, 3));
    const int planes = 1 + GetPixmapFormatInfo(format).extraPlanes;
    for (int p = 0; p < planes; ++p)
      for (int32_t y = 0; y < src.plane(p).Rows(); ++y)
        EXPECT_EQ(std::memcmp(dst.plane(p).Row(y), src.plane(p).Row(y), src.plane(p).RowBytes()), 0);
  }
  // Five pixels need three two-pixel groups of 4 bytes each, hence 12 and not 10.
  EXPECT_EQ(TestPicture(kPixmapFormatUYVY, 5, 1).plane(0).RowBytes(), 12);
}

TEST(PixmapBlit, UnsupportedPairsAnswerFalse) {
  std::mt19937 rng(4);
  TestPicture pal4(kPixmapFormatPal4, 4, 2), pal2(kPixmapFormatPal2, 4, 2);
  pal4.FillRandom(rng);
  EXPECT_FALSE(PixmapBlit(pal2.pixmap(), pal4.pixmap()));
  EXPECT_TRUE(pal2.OutsideUnchanged(0, 0));
  for (int32_t s = 0; s < kPixmapFormatCount; ++s) {
    // Pal8 to Pal8 is a same-format copy, which succeeds without a table cell, so it does not
    // belong among the refusals. The null-to-null pair is left out below for the same reason.
    if (s == kPixmapFormatPal8) continue;
    TestPicture src(s, 3, 2), dst(kPixmapFormatPal8, 3, 2);
    src.FillRandom(rng);
    EXPECT_FALSE(PixmapBlit(dst.pixmap(), src.pixmap())) << s;
    EXPECT_TRUE(dst.OutsideUnchanged(0, 0));
    TestPicture fromNull(kPixmapFormatNull, 3, 2), to(s, 3, 2);
    if (s != kPixmapFormatNull) {
      EXPECT_FALSE(PixmapBlit(to.pixmap(), fromNull.pixmap())) << s;
    }
  }
}

TEST(PixmapBlit, FormatCodesOutsideTheTableAnswerFalse) {
  uint8_t bytes[64] = {};
  for (int32_t bad : {57, 58, -1, 1 << 30}) {
    Pixmap good{bytes, nullptr, 2, 2, 8, kPixmapFormatXRGB8888};
    // Each 2x2 picture takes 2 rows of 8 bytes, so the two occupy bytes 0-15 and 32-47 of the
    // buffer and do not overlap.
    Pixmap wrong{bytes + 32, nullptr, 2, 2, 8, bad};
    EXPECT_FALSE(PixmapBlit(wrong, good)) << bad;
    EXPECT_FALSE(PixmapBlit(good, wrong)) << bad;
    // Equal codes would qualify for the same-format copy, so this one fails unless the range is
    // checked before the formats are compared.
    EXPECT_FALSE(PixmapBlit(wrong, wrong)) << bad;
  }
  for (uint8_t b : bytes) EXPECT_EQ(b, 0);
}

// A pair whose only cell is the generic one converts through the generator
// graph and writes exactly the common area.
TEST(PixmapBlit, GenericPairsConvertTheCommonArea) {
  std::mt19937 rng(5);
  for (auto [s, d] : {std::pair{kPixmapFormatUYVY, kPixmapFormatXVYU}, {kPixmapFormatXVYU, kPixmapFormatXRGB8888},
                      {kPixmapFormatNV12, kPixmapFormatYUV420}, {kPixmapFormatYUV420, kPixmapFormatV210},
                      {kPixmapFormatPal8, kPixmapFormatYUYV}}) {
    // Guards the premise of the test: if one of these pairs gained a dedicated cell, the blit
    // below would no longer exercise the generic path.
    ASSERT_EQ(KindOf(s, d), Kind::kGeneric);
    TestPicture src(s, 4, 4), dst(d, 3, 5);
    src.FillRandom(rng);
    EXPECT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
    EXPECT_TRUE(dst.OutsideUnchanged(3, 4));
  }
}

// Saves the feature word on construction and puts it back in the destructor, so the word is
// restored even when a failed ASSERT returns from the test early.
struct RestoreFeatures {
  uint32_t saved = GetCpuFeatures();
  ~RestoreFeatures() { EnableCpuFeatures(saved); }
};

TEST(PixmapConverterTables, PairsOfTheTable) {
  const RestoreFeatures restore;
  // Checks the table both without any features and with all detected ones, because the kind of a
  // pair must not depend on the processor.
  for (const uint32_t word : {0u, DetectCpuFeatures()}) {
    EnableCpuFeatures(word);
    for (int32_t s = 0; s < kPixmapFormatCount; ++s)
      for (int32_t d = 0; d < kPixmapFormatCount; ++d) {
        Kind want = Kind::kNone;
        // Same-format pairs have no cell, as the blit copies them without the table. A null source
        // or a destination code below 5 has none either. Everything else starts as generic, and
        // the rules below raise some pairs to dedicated: 12 to 10 becomes dedicated, while 12 to 5
        // stays generic.
        if (s != d && s != 0 && d >= 5) {
          want = Kind::kGeneric;
          const auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
          const bool planar = in(s, 13, 19), planarD = in(d, 13, 19);
          if (in(s, 1, 4) && in(d, 5, 9)) want = Kind::kDedicated;
          if (in(s, 5, 8) && (in(d, 5, 9) || d == 12 || planarD)) want = Kind::kDedicated;
          if (s == 9 && (in(d, 5, 8) || d == 10 || d == 11 || planarD)) want = Kind::kDedicated;
          if ((s == 10 || s == 11) && (in(d, 5, 11) || planarD)) want = Kind::kDedicated;
          if (s == 12 && (d == 10 || d == 11)) want = Kind::kDedicated;
          if (planar && (in(d, 5, 8) || d == 10 || d == 11 || d == 9 || planarD)) want = Kind::kDedicated;
        }
        ASSERT_EQ(KindOf(s, d), want) << s << "->" << d;
      }
  }
}

// Half-float NaN samples reach the 10-bit coding of "v210" as 0 (they were an
// undefined float-to-integer conversion).
TEST(PixmapBlit, HalfFloatNaNToV210) {
  TestPicture src(kPixmapFormatYUV422_16F, 6, 2), dst(kPixmapFormatV210, 6, 2);
  for (int p = 0; p < 3; ++p)
    for (int32_t y = 0; y < src.plane(p).Rows(); ++y)
      for (int32_t x = 0; x + 1 < src.plane(p).RowBytes(); x += 2) {
        // The samples are little-endian, so the two bytes form 0x7E00 or 0xFE00: all exponent bits
        // set and a non-zero mantissa.
        src.plane(p).Row(y)[x] = 0x00;
        src.plane(p).Row(y)[x + 1] = (x / 2) % 2 ? 0x7E : 0xFE;  // quiet NaNs of both signs
      }
  ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
  // Six pixels of v210 fill four 32-bit words, so the 16 bytes checked hold all the samples of the
  // row.
  for (int32_t y = 0; y < 2; ++y)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(dst.plane(0).Row(y)[i], 0) << y << " " << i;
}

class PixmapBlitPairs : public PixmapVariants {};

// Every pair of the table on tiny pictures of both pitch signs: pairs with a
// cell (dedicated or generic) answer true and write exactly their area; every
// other pair answers false and writes nothing.
TEST_P(PixmapBlitPairs, EveryCellWritesExactlyItsArea) {
  std::mt19937 rng(6);
  for (int32_t s = 0; s < kPixmapFormatCount; ++s)
    for (int32_t d = 0; d < kPixmapFormatCount; ++d)
      for (int32_t w = 1; w <= 9; w += 2)
        for (int32_t h = 1; h <= 7; h += 3) {
          const bool flip = (s + d + w) % 2 == 1;
          // The source is one pixel wider and the destination two rows taller, so the common area
          // is exactly w x h and an overrun in either direction lands inside the destination's own
          // memory, where it is noticed.
          TestPicture src(s, w + 1, h, flip), dst(d, w, h + 2, !flip);
          src.FillRandom(rng);
          const bool ok = PixmapBlit(dst.pixmap(), src.pixmap());
          const bool converts = s == d || KindOf(s, d) != Kind::kNone;
          ASSERT_EQ(ok, converts) << s << "->" << d;
          ASSERT_TRUE(dst.OutsideUnchanged(ok ? w : 0, ok ? h : 0)) << s << "->" << d << " " << w << "x" << h;
        }
}

TEST_P(PixmapBlitPairs, VariantsGiveTheReferenceBytes) {
  std::mt19937 rng(7);
  const uint32_t word = GetParam();
  for (int32_t s = 1; s <= 19; ++s)
    for (int32_t d = 5; d <= 19; ++d) {
      if (s == d || KindOf(s, d) != Kind::kDedicated) continue;
      // The vector arithmetic is the one documented difference: its forms are
      // compared with its plain integer form (the MMX bit without SSE2).
      const bool vectorArithmetic = (word & CpuFeatureFlags::Mmx) && s >= 13 && (d == 5 || d == 6 || d == 8);
      const uint32_t reference = vectorArithmetic ? CpuFeatureFlags::Mmx : 0u;
      // Odd sizes: below and between the vector widths, and one long row.
      for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {3, 2}, {7, 3}, {17, 5}, {33, 9}, {64, 3}, {4095, 3}}) {
        // One source feeds both blits, so a difference between ref and var can come only from the
        // feature word in force.
        TestPicture src(s, w, h, true), ref(d, w, h), var(d, w, h);
        src.FillRandom(rng);
        EnableCpuFeatures(reference);
        ASSERT_TRUE(PixmapBlit(ref.pixmap(), src.pixmap()));
        EnableCpuFeatures(word);
        ASSERT_TRUE(PixmapBlit(var.pixmap(), src.pixmap()));
        for (int p = 0; p < 1 + GetPixmapFormatInfo(d).extraPlanes; ++p)
          for (int32_t y = 0; y < ref.plane(p).Rows(); ++y)
            ASSERT_EQ(std::memcmp(ref.plane(p).Row(y), var.plane(p).Row(y), ref.plane(p).RowBytes()), 0)
                << s << "->" << d << " plane " << p << " row " << y;
      }
    }
}

PIXMAP_VARIANTS(PixmapBlitPairs);

#if !defined(__SANITIZE_ADDRESS__)
// A converter's work buffer that cannot be had leaves the blit as MyMemoryError.
void BlitUnderAddressLimit() {
  // Lowers the address space to 512 MiB, soft and hard. The hard limit cannot be raised again
  // without privilege, so this must run only in the child process of a death test.
  const rlimit limit{512u << 20, 512u << 20};
  setrlimit(RLIMIT_AS, &limit);
  uint8_t pixel[4] = {};
  // The width of 1 << 30 makes even one byte per pixel exceed the limit. Only four real bytes
  // stand behind the pointers, so the allocation has to fail before any pixel is read or written.
  const Pixmap src{pixel, nullptr, 1 << 30, 1, 0, kPixmapFormatYUV420, pixel, 0, pixel, 0};
  const Pixmap dst{pixel, nullptr, 1 << 30, 1, 0, kPixmapFormatXRGB8888};
  try {
    PixmapBlit(dst, src);
  } catch (const MyMemoryError& e) {
    // The exit code carries the result to the parent: 3 for the expected message, 4 for another
    // message, and 0 below when nothing was thrown.
    std::exit(std::strcmp(e.message(), "Out of memory") == 0 ? 3 : 4);
  }
  std::exit(0);
}

TEST(PixmapBlitDeathTest, OutOfMemoryLeavesTheBlit) {
  EXPECT_EXIT(BlitUnderAddressLimit(), ::testing::ExitedWithCode(3), "");
}
#endif

}  // namespace
