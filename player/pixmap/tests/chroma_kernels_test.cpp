/*
 * Checks the chroma resampling kernels against slow reference versions that compute each output
 * sample straight from its window. The horizontal references share Taps, which clamps positions to
 * the row and rounds; the vertical ones are written inline in the tests. RunKernel calls a
 * horizontal kernel on a row with guard bytes behind it. The parameterised tests pass their
 * feature word to SelectChromaKernels, so one set of expectations covers the plain and the
 * processor-specific forms, while kernels without a selectable form are called by name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "chroma_kernels.h"
#include "test_pictures.h"
#include "pixmap/pixmap.h"

namespace {

using namespace pixmap;
using Bytes = std::vector<uint8_t>;

// Weighted taps over clamped source positions, the windows written out again.
int Taps(const Bytes& in, std::initializer_list<std::pair<int, int>> taps, int shift) {
  const int n = static_cast<int>(in.size());
  // Starting from half the divisor rounds to nearest, with halves going up: 20 and 31 with equal
  // weights give (1 + 51) >> 1 = 26.
  int sum = 1 << (shift - 1);
  // Clamping repeats the edge sample, so the weights keep their full sum and a constant row stays
  // constant. The row must not be empty, since std::clamp requires n - 1 >= 0.
  for (auto [i, w] : taps) sum += w * in[std::clamp(i, 0, n - 1)];
  return sum >> shift;
}

Bytes OracleUp2(const Bytes& in, int n) {
  Bytes out(n);
  const int m = static_cast<int>(in.size());
  for (int j = 0; j < n; ++j) {
    const int k = j / 2;
    // Even outputs sit on a source sample and copy it; odd ones average their two neighbours. With
    // no right neighbour the last sample is repeated, so {10, 20} widened to 4 gives 10, 15, 20,
    // 20.
    out[j] = (j % 2 == 0 || k + 1 >= m) ? in[k] : static_cast<uint8_t>(Taps(in, {{k, 1}, {k + 1, 1}}, 1));
  }
  return out;
}

Bytes OracleUp4(const Bytes& in, int n) {
  Bytes out(n);
  for (int j = 0; j < n; ++j) {
    const int k = j / 4, r = j % 4;
    // Interpolates only when more than four outputs remain from the start of the group, which
    // means that a sample k + 1 exists. For n = 6 the group at k = 0 blends and the one at k = 1
    // (2 outputs left) copies.
    out[j] = n - 4 * k > 4 ? static_cast<uint8_t>(Taps(in, {{k, 4 - r}, {k + 1, r}}, 2)) : in[k];
  }
  return out;
}

Bytes OracleUp2Centred(const Bytes& in, int n) {
  Bytes out(n);
  out[0] = in[0];
  for (int j = 1; j < n; ++j) {
    const int k = (j - 1) / 2;
    // Outputs 2k + 1 and 2k + 2 lie between samples k and k + 1, nearer to the first and to the
    // second in turn. Only the last output of an even width lacks its partner and copies the last
    // sample: {0, 100} gives 0, 25, 75, 100.
    if (2 * k + 2 >= n)
      out[j] = in[n / 2 - 1];
    else
      out[j] = static_cast<uint8_t>(j % 2 ? Taps(in, {{k, 3}, {k + 1, 1}}, 2) : Taps(in, {{k, 1}, {k + 1, 3}}, 2));
  }
  return out;
}

// A 1-2-1 window centred on every even sample. For {0, 100, 200} the first output is (0 + 0 + 100
// + 2) >> 2 = 25, with the left tap clamped to the first sample.
Bytes OracleDown2(const Bytes& in) {
  Bytes out((in.size() + 1) / 2);
  for (int j = 0; j < static_cast<int>(out.size()); ++j)
    out[j] = static_cast<uint8_t>(Taps(in, {{2 * j - 1, 1}, {2 * j, 2}, {2 * j + 1, 1}}, 2));
  return out;
}

// The even window 1-3-3-1 is centred between samples 2j and 2j + 1. {10, 21} gives (10 + 30 + 63 +
// 21 + 4) >> 3 = 16.
Bytes OracleDown2Centred(const Bytes& in) {
  Bytes out((in.size() + 1) / 2);
  for (int j = 0; j < static_cast<int>(out.size()); ++j)
    out[j] = static_cast<uint8_t>(
        Taps(in, {{2 * j - 1, 1}, {2 * j, 3}, {2 * j + 1, 3}, {2 * j + 2, 1}}, 3));
  return out;
}

Bytes OracleDown4(const Bytes& in) {
  Bytes out((in.size() + 3) / 4);
  for (int j = 0; j < static_cast<int>(out.size()); ++j)
    out[j] = static_cast<uint8_t>(Taps(
        in, {{4 * j - 2, 1}, {4 * j - 1, 4}, {4 * j, 6}, {4 * j + 1, 4}, {4 * j + 2, 1}}, 4));
  return out;
}

// Moves each sample a quarter of the way towards its right neighbour. The last one has only itself
// to blend with and keeps its value; OracleToCosited mirrors this to the left and keeps the first.
Bytes OracleToCentred(const Bytes& in) {
  Bytes out(in.size());
  for (int k = 0; k < static_cast<int>(in.size()); ++k)
    out[k] = static_cast<uint8_t>(Taps(in, {{k, 3}, {k + 1, 1}}, 2));
  return out;
}

Bytes OracleToCosited(const Bytes& in) {
  Bytes out(in.size());
  for (int k = 0; k < static_cast<int>(in.size()); ++k)
    out[k] = static_cast<uint8_t>(Taps(in, {{k - 1, 1}, {k, 3}}, 2));
  return out;
}

Bytes Random(std::mt19937& rng, int n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// n is the width handed to the kernel: the output count when widening but the input count when
// halving or quartering. That is why outCount is passed separately. The eight 0xEE bytes behind
// the output reveal a write past the row.
Bytes RunKernel(void (*kernel)(uint8_t*, const uint8_t*, int32_t), const Bytes& in, int n, int outCount) {
  Bytes out(outCount + 8, 0xEE);
  kernel(out.data(), in.data(), n);
  for (int i = outCount; i < outCount + 8; ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the row";
  out.resize(outCount);
  return out;
}

TEST(PixmapChromaKernels, Fixtures) {
  Bytes out(8);
  ChromaUp2(out.data(), Bytes{10, 20}.data(), 4);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{10, 15, 20, 20}));
  ChromaUp2(out.data(), Bytes{10, 20, 31}.data(), 5);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{10, 15, 20, 26, 31}));
  ChromaUp4(out.data(), Bytes{0, 100}.data(), 6);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0, 25, 50, 75, 100, 100}));
  ChromaUp2Centred(out.data(), Bytes{0, 100}.data(), 4);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0, 25, 75, 100}));
  ChromaDown2(out.data(), Bytes{0, 100, 200}.data(), 3);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), (Bytes{25, 175}));
  ChromaDown4(out.data(), Bytes{77}.data(), 1);
  EXPECT_EQ(out[0], 77);
  ChromaDown4(out.data(), Bytes{16, 32}.data(), 2);
  EXPECT_EQ(out[0], (11 * 16 + 5 * 32 + 8) >> 4);
  ChromaDown2Centred(out.data(), Bytes{10, 21}.data(), 2);
  EXPECT_EQ(out[0], 16);

  const Bytes zero(20, 0), full(20, 255), one(20, 1), h254(20, 254);
  const uint8_t* rows[2] = {zero.data(), full.data()};
  for (const auto blend : {ChromaRowsBlend8ths, SelectChromaKernels(DetectCpuFeatures()).blend8ths}) {
    Bytes b(20);
    blend(b.data(), rows, 20, 0x40);
    // Phase 0x40 gives the weights 5 and 3, so each byte is (5 * 0 + 3 * 255 + 4) >> 3 = 96.
    EXPECT_EQ(b, Bytes(20, 96));
  }
  for (const auto blend : {ChromaRowsBlend4ths, SelectChromaKernels(DetectCpuFeatures()).blend4ths}) {
    Bytes b(20);
    const uint8_t* hl[2] = {one.data(), zero.data()};
    blend(b.data(), hl, 20, 0);
    EXPECT_EQ(b, Bytes(20, 1));
    const uint8_t* lh[2] = {h254.data(), zero.data()};
    blend(b.data(), lh, 20, 0x80);
    // Bit 7 moves the heavier weight to the second row: (3 * 0 + 254 + 2) >> 2 = 64.
    EXPECT_EQ(b, Bytes(20, 64));
  }
  Bytes avg(11);
  RowAverage(avg.data(), rows, 11);
  EXPECT_EQ(avg, Bytes(11, 128));
}

class PixmapChromaKernelVariants : public ::testing::TestWithParam<uint32_t> {};

// The plain kernels (word 0) and the processor-specific forms (detected word)
// against the windows written out again, on random rows of widths 1-64.
TEST_P(PixmapChromaKernelVariants, HorizontalKernelsMatchTheirWindows) {
  const ChromaKernels k = SelectChromaKernels(GetParam());
  std::mt19937 rng(7);
  for (int n = 1; n <= 64; ++n) {
    for (int round = 0; round < 8; ++round) {
      const Bytes half = Random(rng, (n + 1) / 2), quarter = Random(rng, (n + 3) / 4), full = Random(rng, n);
      EXPECT_EQ(RunKernel(k.up2, half, n, n), OracleUp2(half, n)) << n;
      EXPECT_EQ(RunKernel(k.up4, quarter, n, n), OracleUp4(quarter, n)) << n;
      EXPECT_EQ(RunKernel(ChromaUp2Centred, half, n, n), OracleUp2Centred(half, n)) << n;
      EXPECT_EQ(RunKernel(ChromaDown2, full, n, (n + 1) / 2), OracleDown2(full)) << n;
      EXPECT_EQ(RunKernel(k.down2, full, n, (n + 1) / 2), OracleDown2(full)) << n;
      EXPECT_EQ(RunKernel(ChromaDown2Centred, full, n, (n + 1) / 2), OracleDown2Centred(full)) << n;
      EXPECT_EQ(RunKernel(ChromaDown4, full, n, (n + 3) / 4), OracleDown4(full)) << n;
      EXPECT_EQ(RunKernel(ChromaToCentred, full, n, n), OracleToCentred(full)) << n;
      EXPECT_EQ(RunKernel(ChromaToCosited, full, n, n), OracleToCosited(full)) << n;
    }
  }
}

TEST_P(PixmapChromaKernelVariants, VerticalKernelsMatchTheirWeights) {
  const ChromaKernels k = SelectChromaKernels(GetParam());
  std::mt19937 rng(11);
  for (int n = 1; n <= 64; ++n) {
    Bytes r[8];
    for (auto& row : r) row = Random(rng, n);
    const uint8_t* rows[8];
    for (int i = 0; i < 8; ++i) rows[i] = r[i].data();
    Bytes out(n);
    // Steps of 17 vary the low bits along with the high ones. blend8ths may depend on only the top
    // two bits and blend4ths on only bit 7, so the rest must make no difference.
    for (int phase = 0; phase < 256; phase += 17) {
      // The top two bits 0 to 3 select the weights 7, 5, 3 and 1 for the first row; the second row
      // gets what is missing to 8.
      const int w0 = 7 - 2 * ((phase >> 6) & 3);
      k.blend8ths(out.data(), rows, n, static_cast<uint8_t>(phase));
      for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], (w0 * r[0][i] + (8 - w0) * r[1][i] + 4) >> 3);
      k.blend4ths(out.data(), rows, n, static_cast<uint8_t>(phase));
      const Bytes& hi = (phase & 0x80) ? r[1] : r[0];
      const Bytes& lo = (phase & 0x80) ? r[0] : r[1];
      for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], (3 * hi[i] + lo[i] + 2) >> 2);
    }
    RowAverage(out.data(), rows, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], (r[0][i] + r[1][i] + 1) >> 1);
    k.rowsDown2(out.data(), rows, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], (r[0][i] + 3 * r[1][i] + 3 * r[2][i] + r[3][i] + 4) >> 3);
    ChromaRowsDown4(out.data(), rows, n);
    // The weights add up to 128, so the sum starts at 64 for rounding and is shifted by 7.
    static constexpr int kW[8] = {1, 7, 21, 35, 35, 21, 7, 1};
    for (int i = 0; i < n; ++i) {
      int sum = 64;
      for (int t = 0; t < 8; ++t) sum += kW[t] * r[t][i];
      ASSERT_EQ(out[i], sum >> 7);
    }
  }
}

TEST_P(PixmapChromaKernelVariants, ExtremeBytesInEveryLane) {
  // All pairs of byte values through the blends' vector lanes.
  const ChromaKernels k = SelectChromaKernels(GetParam());
  Bytes a(256 * 256), b(256 * 256), out(256 * 256);
  // The low byte of i goes to one row and the high byte to the other, so each of the 65536 pairs
  // occurs exactly once.
  for (int i = 0; i < 65536; ++i) a[i] = static_cast<uint8_t>(i), b[i] = static_cast<uint8_t>(i >> 8);
  const uint8_t* rows[2] = {a.data(), b.data()};
  // These four phases cover all four weights of blend8ths and both row orders of blend4ths.
  for (int phase : {0x00, 0x40, 0x80, 0xC0}) {
    k.blend8ths(out.data(), rows, 65536, static_cast<uint8_t>(phase));
    const int w0 = 7 - 2 * (phase >> 6);
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(out[i], (w0 * a[i] + (8 - w0) * b[i] + 4) >> 3);
    k.blend4ths(out.data(), rows, 65536, static_cast<uint8_t>(phase));
    for (int i = 0; i < 65536; ++i) {
      const int hi = phase & 0x80 ? b[i] : a[i], lo = phase & 0x80 ? a[i] : b[i];
      ASSERT_EQ(out[i], (3 * hi + lo + 2) >> 2);
    }
  }
}

PIXMAP_VARIANTS(PixmapChromaKernelVariants);

}  // namespace
