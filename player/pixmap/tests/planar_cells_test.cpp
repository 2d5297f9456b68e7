/*
 * Checks PixmapBlit conversions to and from the planar YCbCr formats, sample by sample, against
 * expectations rebuilt in the test. VerticalOracle writes the vertical filters out by hand, while
 * Horizontal and RowChroma call the library's own chroma kernels, so the sweeps show which steps
 * run and in what order, and the fixtures pin actual numbers. ResampleOracle narrows or widens
 * each row before the vertical filter; RowChroma does it the other way round, and each step rounds
 * to 8 bits, so the two orders are not interchangeable. A sweep fills a random source, blits it,
 * checks that nothing outside the destination picture changed and then compares planes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "chroma_kernels.h"
#include "span_routines.h"
#include "test_pictures.h"
#include "ycbcr_tables.h"

namespace {

using namespace pixmap_test;
using Plane = std::vector<std::vector<uint8_t>>;  // rows of samples

constexpr int32_t kPlanar[] = {13, 14, 15, 16, 17, 18, 19};

// Copies just the visible samples of each row, so a plain == between two planes ignores row
// padding. The caller passes the plane's own size, which for subsampled chroma is the rounded-up
// one from Ceil.
Plane ReadPlane(TestPicture& p, int plane, int32_t samples, int32_t rows) {
  Plane out(rows);
  for (int32_t y = 0; y < rows; ++y) out[y].assign(p.plane(plane).Row(y), p.plane(plane).Row(y) + samples);
  return out;
}

// Divides by 2^s rounding up: the right shift of a negative number rounds towards minus infinity,
// and the second minus turns that into a ceiling. Ceil(5, 1) is -(-5 >> 1) = -(-3) = 3, and a
// shift of 0 returns x itself.
int32_t Ceil(int32_t x, int s) { return -((-x) >> s); }

// The vertical windows of the chroma sitings, written out as rows and weights.
std::vector<uint8_t> VerticalOracle(const Plane& in, int dy, int32_t j) {
  // The height and width come from the input plane, so it needs at least one row. dy is the
  // source's vertical shift minus the destination's: negative shrinks the plane, positive enlarges
  // it, and 0 copies row j.
  const int32_t n = static_cast<int32_t>(in[0].size());
  const int32_t last = static_cast<int32_t>(in.size()) - 1;
  // Taps may point above the first or below the last row; clamping the index repeats the edge row,
  // so the full weight still lands on real samples.
  const auto row = [&](int32_t i) -> const std::vector<uint8_t>& { return in[std::clamp(i, 0, last)]; };
  std::vector<std::pair<int32_t, int>> taps;
  int shift = 0;
  switch (dy) {
    case 0: taps = {{j, 1}}; break;
    // Output row j lies midway between source rows 2j and 2j + 1, which gives the symmetric
    // weights 1 3 3 1 with sum 8. For j = 0 the tap at row -1 clamps to row 0, whose weight
    // becomes 4.
    case -1: taps = {{2 * j - 1, 1}, {2 * j, 3}, {2 * j + 1, 3}, {2 * j + 2, 1}}, shift = 3; break;
    case -2: {
      static constexpr int kW[8] = {1, 7, 21, 35, 35, 21, 7, 1};
      // Eight rows from 4j - 2 to 4j + 5, centred on the four rows that output row j replaces. The
      // weights add up to 128, hence the shift of 7.
      for (int t = 0; t < 8; ++t) taps.push_back({4 * j - 2 + t, kW[t]});
      shift = 7;
      break;
    }
    case 1: {  // output row j sits at source row 0.75 + 0.5 j, in quarters
      // The position is carried one row too high, which keeps q positive so that / and % split it
      // into row and fraction; the taps take the row back with i - 1. For j = 1, q = 5 gives i = 1
      // and f = 1, that is 3 parts of row 0 and 1 part of row 1. For j = 0 both taps clamp to row
      // 0.
      const int32_t q = 3 + 2 * j, i = q / 4, f = q % 4;
      taps = {{i - 1, 4 - f}, {i, f}}, shift = 2;
      break;
    }
    default: {  // 0.625 + 0.25 j, in eighths
      // The same one-row offset at four times the height. For j = 2, e = 9 gives i = 1 and f = 1,
      // so the result is (7 * row 0 + row 1 + 4) >> 3.
      const int32_t e = 5 + 2 * j, i = e / 8, f = e % 8;
      taps = {{i - 1, 8 - f}, {i, f}}, shift = 3;
      break;
    }
  }
  std::vector<uint8_t> out(n);
  for (int32_t x = 0; x < n; ++x) {
    // Starts at half the divisor so that the shift rounds to nearest. In each case the weights add
    // up to 1 << shift, so the result stays within 0 to 255 and the cast loses nothing.
    int sum = shift ? 1 << (shift - 1) : 0;
    for (auto [i, w] : taps) sum += w * row(i)[x];
    out[x] = static_cast<uint8_t>(sum >> shift);
  }
  return out;
}

// Horizontal steps of planar-to-planar resampling (co-sited, "C" formats alike).
std::vector<uint8_t> Horizontal(const std::vector<uint8_t>& in, int dx, int32_t outCount) {
  std::vector<uint8_t> out(outCount);
  const auto n = static_cast<int32_t>(in.size());
  switch (dx) {
    // The count means different things here: the narrowing kernels are given the number of input
    // samples, the widening ones the number of output samples. Swapping them would make a kernel
    // run past one of the two buffers.
    case -2: pixmap::ChromaDown4(out.data(), in.data(), n); break;
    case -1: pixmap::ChromaDown2(out.data(), in.data(), n); break;
    case 1: pixmap::ChromaUp2(out.data(), in.data(), outCount); break;
    case 2: pixmap::ChromaUp4(out.data(), in.data(), outCount); break;
    // With equal horizontal shifts the input already has outCount samples, so a copy keeps the
    // size right.
    default: out = in;
  }
  return out;
}

Plane ResampleOracle(const Plane& in, int32_t srcFormat, int32_t dstFormat, int32_t w, int32_t h) {
  const PixmapFormatInfo& s = GetPixmapFormatInfo(srcFormat);
  const PixmapFormatInfo& d = GetPixmapFormatInfo(dstFormat);
  Plane wide;
  // The shift difference selects the kernel: from "YUV444" to "YUV410" it is 0 - 2 = -2 and rows
  // shrink by four; the other way it is 2 and they grow by four. Rows are resampled first, so the
  // vertical filter works on samples already rounded to the destination's width.
  for (const auto& row : in) wide.push_back(Horizontal(row, s.extraWShift - d.extraWShift, Ceil(w, d.extraWShift)));
  Plane out;
  for (int32_t j = 0; j < Ceil(h, d.extraHShift); ++j) out.push_back(VerticalOracle(wide, s.extraHShift - d.extraHShift, j));
  return out;
}

// Chroma per output row of the planar-to-RGB/packed cell: the vertical window
// first, over the source's chroma width, then the horizontal step.
Plane RowChroma(TestPicture& src, int plane, int32_t s, int32_t w, int32_t h, bool packed) {
  const PixmapFormatInfo& si = GetPixmapFormatInfo(s);
  const int32_t cw = Ceil(w, si.extraWShift);
  const Plane in = ReadPlane(src, plane, cw, Ceil(h, si.extraHShift));
  // A packed block holds two pixels and one chroma pair, so packed rows need half of w rounded up,
  // while RGB rows need one chroma sample for each pixel.
  const int32_t outCount = packed ? Ceil(w, 1) : w;
  Plane out;
  for (int32_t j = 0; j < h; ++j) {
    // The destination has full height here, so the source's own vertical shift serves as dy.
    // Formats with shift 0 get their chroma rows back unchanged.
    const std::vector<uint8_t> v = VerticalOracle(in, si.extraHShift, j);
    std::vector<uint8_t> o(outCount);
    switch (s) {
      case 13: if (packed) pixmap::ChromaDown2(o.data(), v.data(), w); else o = v; break;
      case 14:
      case 15: if (packed) o = v; else pixmap::ChromaUp2(o.data(), v.data(), w); break;
      case 18:
      case 19:
        // The centred formats have the same sample count as a packed row but another position, so
        // even the packed case needs a filter, where formats 14 and 15 can copy.
        if (packed) pixmap::ChromaToCosited(o.data(), v.data(), cw); else pixmap::ChromaUp2Centred(o.data(), v.data(), w);
        break;
      // Formats 16 and 17 carry a quarter of the horizontal chroma: doubling it gives the packed
      // width, and quadrupling it gives one sample per pixel.
      default: if (packed) pixmap::ChromaUp2(o.data(), v.data(), outCount); else pixmap::ChromaUp4(o.data(), v.data(), w);
    }
    out.push_back(o);
  }
  return out;
}

// A class of its own gives these tests their own suite name. The parameter is a 32-bit word of CPU
// feature bits, which PlanarToRgbAgreesWithFullChroma hands to SelectYCbCrSpan.
class PixmapPlanarCells : public PixmapVariants {};

TEST_P(PixmapPlanarCells, PlanarToPlanarFollowsTheSitings) {
  std::mt19937 rng(13);
  for (int32_t s : kPlanar)
    for (int32_t d : kPlanar) {
      if (s == d) continue;
      // Only the first pair is spelled out, since the list's element type is deduced from it. The
      // odd sizes exercise rounded-up chroma planes and the clamped edges, and 1 x 1 makes each
      // filter tap fall on the same sample.
      for (auto [w, h] : {std::pair{1, 1}, {4, 4}, {5, 3}, {9, 7}, {17, 11}, {33, 18}}) {
        TestPicture src(s, w, h, (w + h) % 2 == 1), dst(d, w, h);
        src.FillRandom(rng);
        ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
        ASSERT_TRUE(dst.OutsideUnchanged(w, h));
        const PixmapFormatInfo& si = GetPixmapFormatInfo(s);
        const PixmapFormatInfo& di = GetPixmapFormatInfo(d);
        // No planar pair changes the luma, so it is compared directly with the source and needs no
        // oracle.
        EXPECT_EQ(ReadPlane(dst, 0, w, h), ReadPlane(src, 0, w, h));
        for (int p : {1, 2}) {
          const Plane in = ReadPlane(src, p, Ceil(w, si.extraWShift), Ceil(h, si.extraHShift));
          ASSERT_EQ(ReadPlane(dst, p, Ceil(w, di.extraWShift), Ceil(h, di.extraHShift)), ResampleOracle(in, s, d, w, h))
              << si.name << "->" << di.name << " " << w << "x" << h << " plane " << p;
        }
      }
    }
}

TEST_P(PixmapPlanarCells, ChromaFixtures) {
  // "YUV420" -> "YUV422" of 4 x 4 and back, "YUV444" -> "YUV422" of width 3.
  TestPicture a(15, 4, 4), b(14, 4, 4);
  // The chroma of a 4 x 4 "YUV420" picture is 2 x 2, so these two rows are the entire plane. Both
  // formats have the same chroma width, which leaves the vertical step as the only thing measured.
  const uint8_t r0[2] = {10, 200}, r1[2] = {90, 0};
  for (int p : {1, 2}) std::memcpy(a.plane(p).Row(0), r0, 2), std::memcpy(a.plane(p).Row(1), r1, 2);
  ASSERT_TRUE(PixmapBlit(b.pixmap(), a.pixmap()));
  for (int x = 0; x < 2; ++x) {
    EXPECT_EQ(b.plane(1).Row(0)[x], r0[x]);
    // For x = 0 this is (30 + 90 + 2) >> 2 = 30, and row 2 below gives (10 + 270 + 2) >> 2 = 70.
    // Rows 0 and 3 lie outside the outermost source centres, so clamping returns r0 and r1
    // unchanged.
    EXPECT_EQ(b.plane(1).Row(1)[x], (3 * r0[x] + r1[x] + 2) >> 2);
    EXPECT_EQ(b.plane(2).Row(2)[x], (r0[x] + 3 * r1[x] + 2) >> 2);
    EXPECT_EQ(b.plane(2).Row(3)[x], r1[x]);
  }
  TestPicture c(15, 4, 4);
  ASSERT_TRUE(PixmapBlit(c.pixmap(), b.pixmap()));
  const auto row = [&](int y, int x) { return b.plane(1).Row(y)[x]; };
  for (int x = 0; x < 2; ++x) {
    // The edge tap falls back on row 0, turning the weights 1 3 3 1 into 4 3 1. With the column
    // 10, 30, 70, 90 the sum is 40 + 90 + 70 + 4 = 204 and the result 25, so going up and back
    // does not restore the 10.
    EXPECT_EQ(c.plane(1).Row(0)[x], (4 * row(0, x) + 3 * row(1, x) + row(2, x) + 4) >> 3);
    EXPECT_EQ(c.plane(1).Row(1)[x], (row(1, x) + 3 * row(2, x) + 4 * row(3, x) + 4) >> 3);
  }
  TestPicture e(13, 3, 1), f(14, 3, 1);
  const uint8_t cs[3] = {0, 100, 255};
  std::memcpy(e.plane(1).Row(0), cs, 3);
  ASSERT_TRUE(PixmapBlit(f.pixmap(), e.pixmap()));
  // The window 1 2 1 is centred on input samples 0 and 2, and at an end the missing neighbour is
  // the end sample again, which raises its weight to 3. The results are 102 >> 2 = 25 and 867 >> 2
  // = 216.
  EXPECT_EQ(f.plane(1).Row(0)[0], (3 * 0 + 100 + 2) >> 2);
  EXPECT_EQ(f.plane(1).Row(0)[1], (100 + 3 * 255 + 2) >> 2);
  // "Y8" -> "YUV420" of 5 x 3 fills 3 x 2 chroma samples with 128.
  TestPicture g(9, 5, 3), k(15, 5, 3);
  ASSERT_TRUE(PixmapBlit(k.pixmap(), g.pixmap()));
  EXPECT_EQ(ReadPlane(k, 1, 3, 2), Plane(2, std::vector<uint8_t>(3, 128)));
  EXPECT_EQ(ReadPlane(k, 2, 3, 2), Plane(2, std::vector<uint8_t>(3, 128)));
  EXPECT_TRUE(k.OutsideUnchanged(5, 3));
}

// Planar to RGB: the chroma rows of RowChroma, then every pixel by the table
// arithmetic, or by the vector arithmetic when the word has the MMX bit.
TEST_P(PixmapPlanarCells, PlanarToRgbAgreesWithFullChroma) {
  std::mt19937 rng(17);
  const uint32_t word = GetParam();
  for (int32_t s : kPlanar)
    for (int32_t d : {5, 6, 7, 8}) {
      for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {5, 5}, {9, 7}, {20, 9}, {57, 5}}) {
        TestPicture src(s, w, h, true), dst(d, w, h);
        src.FillRandom(rng);
        ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
        ASSERT_TRUE(dst.OutsideUnchanged(w, h));
        const PixmapFormatInfo& si = GetPixmapFormatInfo(s);
        // Both planes are widened to w samples per row before any pixel is computed, so either
        // arithmetic below can index chroma by x.
        const Plane cbRows = RowChroma(src, 1, s, w, h, false), crRows = RowChroma(src, 2, s, w, h, false);
        const pixmap::YCbCrSpan span = pixmap::SelectYCbCrSpan(d, word);
        const int32_t bytes = GetPixmapFormatInfo(d).blockBytes;
        for (int32_t y = 0; y < h; ++y) {
          std::vector<uint8_t> want(bytes * w);
          const uint8_t* yy = src.plane(0).Row(y);
          const uint8_t* cb = cbRows[y].data();
          const uint8_t* cr = crRows[y].data();
          // A non-null span is the routine expected for this format and word, so it supplies the
          // reference bytes itself. This loop therefore tests the chroma reconstruction and the
          // choice of arithmetic; the span's own values are checked in span_routines_test.cpp.
          if (span) {
            span(want.data(), yy, cb, cr, w);
          } else {
            for (int32_t x = 0; x < w; ++x) {
              // Red, green and blue share one luma term and differ only in the chroma terms, so
              // both are looked up once per pixel. Just one of the four stores below applies to a
              // given d.
              const auto t = pixmap::TermsOf(cb[x], cr[x]);
              const int l = pixmap::kYCbCr.lumaTerm[yy[x]];
              uint8_t* p = want.data() + bytes * x;
              if (d == 5) pixmap::StoreXRGB1555(p, l, t);
              if (d == 6) pixmap::StoreRGB565(p, l, t);
              if (d == 7) pixmap::StoreRGB888(p, l, t);
              if (d == 8) pixmap::StoreXRGB8888(p, l, t);
            }
          }
          ASSERT_EQ(std::memcmp(dst.plane(0).Row(y), want.data(), want.size()), 0)
              << si.name << "->" << d << " " << w << "x" << h << " row " << y;
        }
      }
    }
}

TEST_P(PixmapPlanarCells, RgbFixtures) {
  // "YUV420" 2 x 2 of Y 16, 235 and neutral chroma: black and white.
  for (int32_t d : {5, 6, 7, 8}) {
    TestPicture src(15, 2, 2), dst(d, 2, 2);
    for (int y = 0; y < 2; ++y) src.plane(0).Row(y)[0] = 16, src.plane(0).Row(y)[1] = 235;
    // A 2 x 2 picture in this format has a single chroma sample per plane, so setting one byte in
    // each makes the whole picture neutral.
    src.plane(1).Row(0)[0] = src.plane(2).Row(0)[0] = 128;
    ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
    const int32_t bytes = GetPixmapFormatInfo(d).blockBytes;
    for (int y = 0; y < 2; ++y) {
      const uint8_t* row = dst.plane(0).Row(y);
      for (int i = 0; i < bytes; ++i) {
        EXPECT_EQ(row[i], 0) << d;
        // White is 0x7FFF in the 15-bit format, stored low byte first, so its second byte is 0x7F.
        // In the 32-bit format the fourth byte is unused and must be written as 0.
        const int white = (d == 5 && i == 1) ? 0x7F : (d == 8 && i == 3 ? 0 : 0xFF);
        EXPECT_EQ(row[bytes + i], white) << d;
      }
    }
  }
  // "YUV444" of width 3 -> "UYVY": second block's chroma from ChromaDown2 at sample 2.
  TestPicture s444(13, 3, 1), uyvy(10, 3, 1);
  const uint8_t y3[3] = {50, 60, 70}, c3[3] = {10, 100, 250};
  std::memcpy(s444.plane(0).Row(0), y3, 3);
  std::memcpy(s444.plane(1).Row(0), c3, 3);
  std::memcpy(s444.plane(2).Row(0), c3, 3);
  ASSERT_TRUE(PixmapBlit(uyvy.pixmap(), s444.pixmap()));
  const uint8_t* u = uyvy.plane(0).Row(0);
  // Pixel 2 starts the second block, and the sample right of it is missing, so 250 counts again:
  // 852 >> 2 = 213. At the left edge 10 is repeated in the same way, giving 132 >> 2 = 33 for
  // u[0].
  EXPECT_EQ(u[4], (100 + 2 * 250 + 250 + 2) >> 2);
  EXPECT_EQ(u[5], 70);
  // With an odd width the second luma of the last block has no pixel of its own and repeats the
  // first one.
  EXPECT_EQ(u[7], 70);
  EXPECT_EQ(u[0], (10 + 2 * 10 + 100 + 2) >> 2);
}

// Planar to packed: luma bytes as they stand, chroma of RowChroma per block.
TEST_P(PixmapPlanarCells, PlanarToPackedAgreesWithHalfChroma) {
  std::mt19937 rng(19);
  for (int32_t s : kPlanar)
    for (int32_t d : {10, 11})
      for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {8, 5}, {17, 9}}) {
        TestPicture src(s, w, h), dst(d, w, h);
        src.FillRandom(rng);
        ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
        ASSERT_TRUE(dst.OutsideUnchanged(w, h));
        const Plane cbRows = RowChroma(src, 1, s, w, h, true), crRows = RowChroma(src, 2, s, w, h, true);
        // Offsets of the first luma and the first chroma byte in a four-byte block. Format 10 is
        // ordered Cb Y Cr Y and format 11 Y Cb Y Cr, so the second luma and Cr each follow two
        // bytes later.
        const int yo = d == 10 ? 1 : 0, co = d == 10 ? 0 : 1;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const uint8_t* block = dst.plane(0).Row(y) + 4 * (x / 2);
            ASSERT_EQ(block[yo + 2 * (x % 2)], src.plane(0).Row(y)[x]);
            ASSERT_EQ(block[co], cbRows[y][x / 2]) << s << " " << w << "x" << h;
            ASSERT_EQ(block[co + 2], crRows[y][x / 2]);
            // True only for the last pixel of an odd row, where x is even and the block's second
            // half lies beyond the picture; it must still hold a copy of the last luma.
            if (x == w - 1 && w % 2) {
              ASSERT_EQ(block[yo + 2], block[yo]);
            }
          }
      }
}

// RGB and packed sources: luma and full chroma of every pixel as "XVYU" or the
// packed bytes, then the planar cell's windows from "YUV444" or "YUV422" (the
// "C" destinations with the centred narrowing).
TEST_P(PixmapPlanarCells, RgbAndPackedToPlanar) {
  std::mt19937 rng(23);
  for (int32_t s : {5, 6, 7, 8, 10, 11})
    for (int32_t d : kPlanar)
      for (auto [w, h] : {std::pair{1, 1}, {2, 2}, {5, 5}, {9, 7}, {18, 11}, {49, 6}}) {
        TestPicture src(s, w, h, true), dst(d, w, h);
        src.FillRandom(rng);
        ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
        ASSERT_TRUE(dst.OutsideUnchanged(w, h));
        const bool packed = s >= 10;
        // Packed sources already have half-width chroma and match "YUV422"; RGB sources give
        // chroma for each pixel and match "YUV444". The split picture then plays the source in the
        // planar oracle.
        const int32_t mid = packed ? 14 : 13;
        TestPicture split(mid, w, h);
        if (packed) {
          const int yo = s == 10 ? 1 : 0, co = s == 10 ? 0 : 1;
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
              const uint8_t* block = src.plane(0).Row(y) + 4 * (x / 2);
              split.plane(0).Row(y)[x] = block[yo + 2 * (x % 2)];
              // Both pixels of a block write the same chroma sample, so the repeated store changes
              // nothing and an odd last pixel needs no special case.
              split.plane(1).Row(y)[x / 2] = block[co];
              split.plane(2).Row(y)[x / 2] = block[co + 2];
            }
        } else {
          TestPicture xvyu(12, w, h);
          // The colour values come from the library's own conversion, so this test compares planar
          // layout and resampling. RgbToPlanarOverEveryColour checks the colours themselves.
          ASSERT_TRUE(PixmapBlit(xvyu.pixmap(), src.pixmap()));
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
              // Byte 0 is Cb, byte 1 luma and byte 2 Cr; byte 3 carries nothing that is needed.
              const uint8_t* p = xvyu.plane(0).Row(y) + 4 * x;
              split.plane(0).Row(y)[x] = p[1];
              split.plane(1).Row(y)[x] = p[0];
              split.plane(2).Row(y)[x] = p[2];
            }
        }
        const PixmapFormatInfo& di = GetPixmapFormatInfo(d);
        EXPECT_EQ(ReadPlane(dst, 0, w, h), ReadPlane(split, 0, w, h));
        for (int p : {1, 2}) {
          const int32_t inSamples = packed ? Ceil(w, 1) : w;
          Plane in = ReadPlane(split, p, inSamples, h);
          Plane want;
          // ResampleOracle uses the co-sited kernels for these two formats as well, which is right
          // between planar formats but not here, so the centred narrowing is applied by hand.
          // Packed chroma is only moved to the new position and keeps its count, while full-width
          // chroma is halved.
          if (d == 18 || d == 19) {
            Plane narrow;
            for (auto& row : in) {
              std::vector<uint8_t> out(Ceil(w, 1));
              if (packed)
                pixmap::ChromaToCentred(out.data(), row.data(), inSamples);
              else
                pixmap::ChromaDown2Centred(out.data(), row.data(), inSamples);
              narrow.push_back(out);
            }
            // The rows in narrow still have the picture's full height, a source shift of 0, so dy
            // is just the destination's shift negated.
            for (int32_t j = 0; j < Ceil(h, di.extraHShift); ++j) want.push_back(VerticalOracle(narrow, -di.extraHShift, j));
          } else {
            want = ResampleOracle(in, mid, d, w, h);
          }
          ASSERT_EQ(ReadPlane(dst, p, Ceil(w, di.extraWShift), Ceil(h, di.extraHShift)), want)
              << s << "->" << di.name << " " << w << "x" << h << " plane " << p;
        }
      }
}

TEST_P(PixmapPlanarCells, MoreFixtures) {
  // "YUV420" of height 5: rows 3 and 4 blend chroma rows 1 and 2 by 3:1 and 1:3.
  TestPicture tall(15, 2, 5), out444(13, 2, 5);
  for (int y = 0; y < 3; ++y) tall.plane(1).Row(y)[0] = tall.plane(2).Row(y)[0] = static_cast<uint8_t>(40 * y + 20);
  for (int y = 0; y < 5; ++y) tall.plane(0).Row(y)[0] = tall.plane(0).Row(y)[1] = 128;
  TestPicture rgb(8, 2, 5);
  ASSERT_TRUE(PixmapBlit(rgb.pixmap(), tall.pixmap()));
  const Plane chroma = RowChroma(tall, 1, 15, 2, 5, false);
  // Worked by hand from chroma rows 20, 60 and 100: 282 >> 2 = 70 and 362 >> 2 = 90. This checks
  // RowChroma itself, on which the sweep tests rely for their expected chroma.
  EXPECT_EQ(chroma[3][0], (3 * 60 + 100 + 2) >> 2);
  EXPECT_EQ(chroma[4][0], (60 + 3 * 100 + 2) >> 2);
  // "YUV422" of width 4 to "XRGB8888": pixel 3 uses the second sample unchanged.
  TestPicture s422(14, 4, 1), d(8, 4, 1), single(8, 1, 1);
  const uint8_t cbs[2] = {60, 200}, crs[2] = {90, 30};
  std::memset(s422.plane(0).Row(0), 150, 4);
  std::memcpy(s422.plane(1).Row(0), cbs, 2);
  std::memcpy(s422.plane(2).Row(0), crs, 2);
  ASSERT_TRUE(PixmapBlit(d.pixmap(), s422.pixmap()));
  TestPicture one(13, 1, 1);
  one.plane(0).Row(0)[0] = 150, one.plane(1).Row(0)[0] = 200, one.plane(2).Row(0)[0] = 30;
  ASSERT_TRUE(PixmapBlit(single.pixmap(), one.pixmap()));
  // Offset 12 is pixel 3 at four bytes a pixel. It would lie between the second chroma sample and
  // a third one, but there is no third, so it must equal a lone pixel with that luma and chroma.
  EXPECT_EQ(std::memcmp(d.plane(0).Row(0) + 12, single.plane(0).Row(0), 4), 0);
  // "YUV410" to "RGB888" takes the table arithmetic whatever the word holds.
  TestPicture s410(17, 8, 8), d888(7, 8, 8), reference(7, 8, 8);
  std::mt19937 rng(29);
  s410.FillRandom(rng);
  ASSERT_TRUE(PixmapBlit(d888.pixmap(), s410.pixmap()));
  // With the word at 0 no span is selected, so the reference is made by the tables. Equal bytes
  // then mean that the word in force for d888 made no difference.
  const uint32_t word = GetCpuFeatures();
  EnableCpuFeatures(0);
  ASSERT_TRUE(PixmapBlit(reference.pixmap(), s410.pixmap()));
  EnableCpuFeatures(word);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(std::memcmp(d888.plane(0).Row(y), reference.plane(0).Row(y), 24), 0);
  // Y 255 with neutral chroma is white in either arithmetic.
  TestPicture bright(13, 1, 1), white(8, 1, 1);
  bright.plane(0).Row(0)[0] = 255, bright.plane(1).Row(0)[0] = bright.plane(2).Row(0)[0] = 128;
  ASSERT_TRUE(PixmapBlit(white.pixmap(), bright.pixmap()));
  // The parentheses around the vector are needed: the preprocessor does not treat braces as
  // grouping and would split the macro argument at the commas.
  EXPECT_EQ(std::vector<uint8_t>(white.plane(0).Row(0), white.plane(0).Row(0) + 4), (std::vector<uint8_t>{255, 255, 255, 0}));
}

// Every 24-bit colour to "YUV444" gives the integer rule's bytes in the vector
// form (which splits each 32-bit product in two halves).
TEST(PixmapPlanarCellsColours, RgbToPlanarOverEveryColour) {
  // Holds the feature word read before the change below and puts it back on leaving the test. A
  // failing ASSERT returns from the function early, and the destructor runs then too.
  struct Restore {
    uint32_t saved = GetCpuFeatures();
    ~Restore() { EnableCpuFeatures(saved); }
  } restore;
  EnableCpuFeatures(DetectCpuFeatures());
  // One band is 4096 * 64 = 2^18 pixels, so 64 bands cover all 2^24 colours while the buffers hold
  // only one band at a time.
  constexpr int32_t w = 4096, h = 64;
  std::vector<uint8_t> rgb(4 * w * h), y(w * h), cb(w * h), cr(w * h);
  for (int32_t band = 0; band < 64; ++band) {
    for (int32_t i = 0; i < w * h; ++i) {
      const uint32_t c = static_cast<uint32_t>(band) * w * h + i;
      rgb[4 * i] = static_cast<uint8_t>(c), rgb[4 * i + 1] = static_cast<uint8_t>(c >> 8);
      // The unused fourth byte is filled with a nonzero value, so a conversion that let it into
      // the sums would give different results.
      rgb[4 * i + 2] = static_cast<uint8_t>(c >> 16), rgb[4 * i + 3] = 0x5A;
    }
    const Pixmap src{rgb.data(), nullptr, w, h, 4 * w, kPixmapFormatXRGB8888};
    const Pixmap dst{y.data(), nullptr, w, h, w, kPixmapFormatYUV444, cb.data(), w, cr.data(), w};
    ASSERT_TRUE(PixmapBlit(dst, src));
    for (int32_t i = 0; i < w * h; ++i) {
      // Pixels are stored blue first, so the indices run backwards to pass red, green, blue.
      const pixmap::YCbCr want = pixmap::RgbToYCbCr(rgb[4 * i + 2], rgb[4 * i + 1], rgb[4 * i]);
      ASSERT_EQ(y[i], want.y) << band << " " << i;
      ASSERT_EQ(cb[i], want.cb) << band << " " << i;
      ASSERT_EQ(cr[i], want.cr) << band << " " << i;
    }
  }
}

TEST_P(PixmapPlanarCells, RgbToPlanarFixtures) {
  // White "XRGB8888" 2 x 2 to "YUV420": luma 235, one chroma sample of 128.
  TestPicture white(8, 2, 2), w420(15, 2, 2);
  for (int y = 0; y < 2; ++y) std::memset(white.plane(0).Row(y), 255, 8);
  ASSERT_TRUE(PixmapBlit(w420.pixmap(), white.pixmap()));
  EXPECT_EQ(ReadPlane(w420, 0, 2, 2), Plane(2, std::vector<uint8_t>(2, 235)));
  EXPECT_EQ(w420.plane(1).Row(0)[0], 128);
  EXPECT_EQ(w420.plane(2).Row(0)[0], 128);
  EXPECT_TRUE(w420.OutsideUnchanged(2, 2));
  // Black "RGB888" to "YUV444".
  TestPicture black(7, 3, 2), b444(13, 3, 2);
  for (int y = 0; y < 2; ++y) std::memset(black.plane(0).Row(y), 0, 9);
  ASSERT_TRUE(PixmapBlit(b444.pixmap(), black.pixmap()));
  EXPECT_EQ(ReadPlane(b444, 0, 3, 2), Plane(2, std::vector<uint8_t>(3, 16)));
  EXPECT_EQ(ReadPlane(b444, 1, 3, 2), Plane(2, std::vector<uint8_t>(3, 128)));
  // "YUYV" to "YUV444" of width 4: c0, (c0 + c1 + 1) >> 1, c1, c1.
  TestPicture yuyv(11, 4, 1), y444(13, 4, 1);
  // Read as Y Cb Y Cr, this has Cb 20 and 61, whose sum is odd: the sample between them is 82 >> 1
  // = 41, where dropping the + 1 would give 40. The fourth pixel has no right neighbour and
  // repeats 61.
  const uint8_t block[8] = {10, 20, 30, 40, 50, 61, 70, 80};
  std::memcpy(yuyv.plane(0).Row(0), block, 8);
  ASSERT_TRUE(PixmapBlit(y444.pixmap(), yuyv.pixmap()));
  EXPECT_EQ(ReadPlane(y444, 1, 4, 1)[0], (std::vector<uint8_t>{20, 41, 61, 61}));
  // "RGB565" of width 5 to "YUV411": 2 chroma samples per row.
  TestPicture r565(6, 5, 1), y411(16, 5, 1);
  ASSERT_TRUE(PixmapBlit(y411.pixmap(), r565.pixmap()));
  EXPECT_TRUE(y411.OutsideUnchanged(5, 1));
  EXPECT_EQ(y411.plane(1).RowBytes(), 2);
}

PIXMAP_VARIANTS(PixmapPlanarCells);

}  // namespace
