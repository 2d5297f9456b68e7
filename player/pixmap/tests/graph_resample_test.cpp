// The resampler: filters and banks, the axis, the stages, both generators
// against double-precision convolution, and the test-support resize against
// libswscale.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

#include "blitter_builder.h"
#include "generator_stack.h"
#include "pixmap_resample.h"
#include "resampler.h"
#include "test_pictures.h"

namespace {

using namespace pixmap;

// Tests the resampler from its smallest parts up to whole blits. A filter yields weights for 256
// sub-pixel phases, the bank builders tabulate them, a stage walks a 16.16 position and applies
// them, and ResampleAxis decides which outputs touch the picture's edges. The generator tests join
// these through GeneratorStack: load a source, add row or column resampling on top, create the
// blitter, then blit. Expected values come from hand-worked fixtures, scalar reference stages, a
// double-precision convolution or libswscale.
std::vector<int32_t> IntegerBank(const IOrvResamplerFilter& f) {
  // One row of weights per phase, so weight k of phase p sits at p * taps + k.
  std::vector<int32_t> bank(256 * f.GetTapCount());
  BuildIntegerBank(bank.data(), f);
  return bank;
}

TEST(PixmapGraphResampleFilters, BanksAtScaleOneAndHalf) {
  const auto one = IntegerBank(OrvResamplerLinearFilter(1.0));
  ASSERT_EQ(one.size(), 512u);
  // 16384 stands for 1.0, and each pair sums to it: phase 128 gives 8192 and 8192.
  for (int p = 0; p < 256; ++p) {
    EXPECT_EQ(one[2 * p], 16384 - 64 * p);
    EXPECT_EQ(one[2 * p + 1], 64 * p);
  }
  const auto half = IntegerBank(OrvResamplerLinearFilter(0.5));
  ASSERT_EQ(half.size(), 1024u);
  // At half scale the triangle is twice as wide and needs four taps. Phase 0 still sums to 16384.
  EXPECT_EQ(std::vector<int32_t>(half.begin(), half.begin() + 4), (std::vector<int32_t>{4096, 8192, 4096, 0}));
  // Index 512 is phase 128 times four taps, halfway between two samples, so the weights are
  // symmetric.
  EXPECT_EQ(std::vector<int32_t>(half.begin() + 512, half.begin() + 516),
            (std::vector<int32_t>{2048, 6144, 6144, 2048}));
  EXPECT_EQ(OrvResamplerCubicFilter(1.0, -0.75).GetTapCount(), 4u);
  EXPECT_EQ(OrvResamplerCubicFilter(0.5, -0.75).GetTapCount(), 8u);
  EXPECT_EQ(OrvResamplerLanczos3Filter(1.0).GetTapCount(), 6u);
  // The kernel reaches 3 / (2/3) = 4.5 samples to each side; that is rounded up to 5, giving an
  // even count of 10.
  EXPECT_EQ(OrvResamplerLanczos3Filter(2.0 / 3.0).GetTapCount(), 10u);
  std::vector<float> floats(256 * 6);
  BuildFloatBank(floats.data(), OrvResamplerLanczos3Filter(1.0));
  for (int p = 0; p < 256; p += 51) {
    float sum = 0;
    for (int k = 0; k < 6; ++k) sum += floats[6 * p + k];
    EXPECT_NEAR(sum, 1.0f, 1e-6);
  }
  EXPECT_NEAR(floats[2], 1.0f, 1e-6);  // phase 0 lands on its centre tap
  // By the cubic formula with -0.5: 1.5 * 0.125 - 2.5 * 0.25 + 1 = 0.5625.
  EXPECT_NEAR(OrvResamplerCubicFilter(1.0, -0.5).Evaluate(0.5), 0.5625, 1e-12);
}

// The inputs of one axis followed by the expected result. The last six numbers of want are lead
// fill, lead clip, inside, trail clip, trail fill and both clip.
struct AxisCase {
  int32_t count, start, step, w, taps;
  ResampleAxis want;
};

TEST(PixmapGraphResampleAxis, Spans) {
  // The start is offset * 65536 - taps * 32768 + 32768, the position of the leftmost tap. In the
  // first case it is -65536: output 0 reads samples -1..2 and clips at the left, output 1 reads
  // 1..4 and clips at the right of a 4-sample row. In the last case Init also moves the start past
  // the lead fill, from -32768 to 0.
  const AxisCase cases[] = {
      // offset 0.5, step 2 over four samples, four taps: one lead clip, one trail clip
      {2, 32768 - 4 * 32768 + 32768, 131072, 4, 4, {2, -65536, 131072, 0, 1, 0, 1, 0, 0}},
      // offset 0.5, step 0.5, eight outputs, two taps
      {8, 0, 32768, 4, 2, {8, 0, 32768, 0, 0, 6, 0, 2, 0}},
      // step 0: every sample in one span
      {5, 65536, 0, 4, 2, {5, 65536, 0, 0, 0, 5, 0, 0, 0}},
      {5, -10 * 65536, 0, 4, 2, {5, -10 * 65536, 0, 5, 0, 0, 0, 0, 0}},
      {5, 9 * 65536, 0, 4, 2, {5, 9 * 65536, 0, 0, 0, 0, 0, 5, 0}},
      // one pixel, four taps: both-clip
      {1, -65536, 131072, 1, 4, {1, -65536, 131072, 0, 0, 0, 0, 0, 1}},
      // offset 0, step 0.5: one lead fill pixel, then inside from position 0
      {8, -32768, 32768, 4, 2, {8, 0, 32768, 1, 0, 6, 0, 1, 0}},
  };
  for (const AxisCase& c : cases) {
    ResampleAxis a;
    // Init takes no step argument, so the step has to be set before it.
    a.SetStep(c.step);
    a.Init(c.count, c.start, c.w, c.taps);
    const ResampleAxis& e = c.want;
    // Comparing the nine values as one vector shows them together when a case fails.
    EXPECT_EQ(std::vector<int32_t>({a.count, a.start, a.step, a.leadFillCount, a.leadClipCount, a.insideCount,
                                    a.trailClipCount, a.trailFillCount, a.bothClipCount}),
              std::vector<int32_t>({e.count, e.start, e.step, e.leadFillCount, e.leadClipCount, e.insideCount,
                                    e.trailClipCount, e.trailFillCount, e.bothClipCount}))
        << c.count << " " << c.start << " " << c.step;
  }
}

TEST(PixmapGraphResampleStages, Fixtures) {
  uint8_t out[16];
  const uint8_t ab[] = {10, 20}, ba[] = {20, 10};
  OrvResamplerRowStageSeparableLinear8 linear8;
  // The position is 16.16 and its upper fraction byte is the phase, so 128 << 8 is halfway between
  // 10 and 20.
  linear8.Process(out, ab, 1, 128 << 8, 0);
  EXPECT_EQ(out[0], 15);
  // 255/256 of the way gives 19.96, which this stage rounds to 20.
  linear8.Process(out, ab, 1, 255 << 8, 0);
  EXPECT_EQ(out[0], 20);
  linear8.Process(out, ba, 1, 128 << 8, 0);
  EXPECT_EQ(out[0], 15);

  const uint32_t pair[2] = {0x00000000, 0x000000FF};
  uint32_t px[4];
  OrvResamplerSeparableLinearRowStageMMX mmx;
  mmx.Process(px, pair, 1, 128 << 8, 0);
  // Halfway between 0 and 255 is 127.5: the MMX form has no rounding term and cuts to 127, while
  // the scalar form below rounds to 128.
  EXPECT_EQ(px[0] & 0xFF, 127u);
  OrvResamplerRowStageSeparableLinear32 linear32;
  linear32.Process(px, pair, 1, 128 << 8, 0);
  EXPECT_EQ(px[0] & 0xFF, 128u);

  // A bank whose phases sum to 16384 exactly: linear at scale 1.
  const uint32_t same[4] = {0xFF102030, 0xFF102030, 0xFF102030, 0xFF102030};
  const OrvResamplerLinearFilter unit(1.0);
  OrvResamplerRowStageSeparableTable32 table(unit);
  OrvResamplerSeparableTableRowStageMMX tableMmx(unit);
  OrvResamplerSeparableTableRowStageSSE2 tableSse2(unit);
  for (int32_t u : {0, 77 << 8, 200 << 8}) {
    table.Process(px, same, 1, u, 0);
    // The scalar stage leaves the fourth byte zero; the MMX and SSE2 forms filter it like the
    // other three and so keep 0xFF.
    EXPECT_EQ(px[0], 0x00102030u);
    tableMmx.Process(px, same, 1, u, 0);
    EXPECT_EQ(px[0], 0xFF102030u);
    tableSse2.Process(px, same, 1, u, 0);
    EXPECT_EQ(px[0], 0xFF102030u);
  }
  OrvResamplerSeparableTableColStageSSE2 colSse2(unit);
  // A column stage takes one row pointer per tap. Both point to the same pixels, so the result
  // must equal them at phase 99 as at any other.
  const void* rows[2] = {same, same};
  uint32_t wide[4];
  colSse2.Process(wide, rows, 4, 99 << 8);
  for (uint32_t v : wide) EXPECT_EQ(v, 0xFF102030u);

  uint8_t phaseZero[] = {0, 10, 20, 30};
  OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf half;
  // This stage is fixed to phase zero and step one half, so the odd position and step passed here
  // must have no effect. The sixth output repeats its left sample, 20, and not the mean 25 it
  // would form with the sample after it.
  half.Process(out, phaseZero, 6, 12345, 999);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 5, 10, 15, 20, 20}));
  OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf_ISSE halfIsse;
  uint8_t wideSrc[40], a[64], b[64];
  for (int i = 0; i < 40; ++i) wideSrc[i] = static_cast<uint8_t>(i * 37);
  // The counts include odd ones and a multiple of 16, to exercise both the vector loop and the
  // remainder. 64 outputs need about 32 of the 40 source bytes.
  for (uint32_t n : {6u, 17u, 33u, 64u}) {
    half.Process(a, wideSrc, n, 0, 0);
    halfIsse.Process(b, wideSrc, n, 0, 0);
    EXPECT_EQ(std::memcmp(a, b, n), 0) << n;
  }
}

// Taps 32768 and -16384 in every phase, so sums leave 0..255 both ways.
class OvershootFilter : public IOrvResamplerFilter {
 public:
  uint32_t GetTapCount() const override { return 2; }
  // Has no influence on the result, as the weights come from GeneratePhase.
  double Evaluate(double) const override { return 0; }
  // The weights sum to 1.0, but either one alone can push a result out of byte range.
  void GeneratePhase(float* dst, double) const override { dst[0] = 2.0f, dst[1] = -1.0f; }
};

TEST(PixmapGraphResampleStages, IntegerClamp) {
  const OvershootFilter f;
  OrvResamplerRowStageSeparableTable8 t8(f);
  OrvResamplerColStageSeparableTable8 c8(f);
  struct Case {
    uint8_t a, b, want;
  };
  // d = 8192 + 32768 a - 16384 b: below 0 gives 0, 4194304 and above 255.
  for (const Case& c : {Case{0, 255, 0}, Case{255, 0, 255}, Case{128, 0, 255}, Case{127, 0, 254}, Case{1, 2, 0}}) {
    const uint8_t src[] = {c.a, c.b};
    uint8_t out = 0;
    t8.Process(&out, src, 1, 0, 0);
    EXPECT_EQ(out, c.want) << int(c.a) << " " << int(c.b);
    // Each row is a single byte, so the column stage sees the same two taps as the row stage.
    const void* rows[2] = {&src[0], &src[1]};
    c8.Process(&out, rows, 1, 0);
    EXPECT_EQ(out, c.want);
  }
}

// Double-precision convolution with the normalised kernel, edges clamped.
std::vector<double> Convolve(const std::vector<double>& src, int outCount, double offset, double step,
                             const IOrvResamplerFilter& f) {
  const int T = static_cast<int>(f.GetTapCount());
  std::vector<float> phase(T);
  std::vector<double> out(outCount);
  const int n = static_cast<int>(src.size());
  for (int i = 0; i < outCount; ++i) {
    // Repeats the fixed-point position arithmetic, including the float product and the integer
    // step, so that the oracle samples at the same truncated positions. Computing positions in
    // doubles would drift from them by parts of a phase.
    const int32_t u = static_cast<int32_t>(static_cast<float>(offset) * 65536.0f) - T * 32768 + 32768 +
                      i * static_cast<int32_t>(static_cast<float>(step) * 65536.0f);
    const int q = u >> 16;
    // The fraction is cut to 256 phases, the resolution of the banks.
    f.GeneratePhase(phase.data(), ((u >> 8) & 0xFF) / 256.0);
    double sum = 0, weight = 0;
    for (int k = 0; k < T; ++k) {
      // Taps beyond either end read the edge sample, so on a one-sample row they all read sample
      // 0.
      sum += phase[k] * src[std::clamp(q + k, 0, n - 1)];
      weight += phase[k];
    }
    // Dividing by the sum makes the result independent of whether the raw weights add up to
    // exactly one.
    out[i] = sum / weight;
  }
  return out;
}

// Source and destination size, then offsets and steps in source pixels. A step above 1 shrinks and
// one below 1 enlarges.
struct Request {
  int sw, sh, dw, dh;
  float xOffset, xStep, yOffset, yStep;
};

class PixmapGraphResampleGenerators : public pixmap_test::PixmapVariants {};

// Row and column generators on 8-bit and float planes against the oracle.
TEST_P(PixmapGraphResampleGenerators, AgainstConvolution) {
  // Includes a single-pixel source, a single-pixel result, a step of exactly 1 with a fractional
  // offset, and the offset 0, step 0.5 request that has its own 8-bit stage.
  const Request requests[] = {
      {10, 7, 5, 4, 1.0f, 2.0f, 1.0f, 2.0f},    {7, 5, 17, 11, 0.2f, 0.4f, 0.25f, 0.45f},
      {9, 8, 4, 3, 1.1f, 2.25f, 1.3f, 2.5f},    {5, 3, 5, 3, 0.3f, 1.0f, 0.7f, 1.0f},
      {1, 1, 3, 2, 0.5f, 2.0f, 0.5f, 2.0f},     {3, 2, 1, 1, 0.5f, 4.0f, 0.5f, 4.0f},
      {12, 9, 24, 18, 0.0f, 0.5f, 0.0f, 0.5f},  {16, 4, 6, 9, 1.5f, 2.7f, 0.1f, 0.3f},
  };
  std::mt19937 rng(3);
  for (const Request& r : requests)
    for (uint32_t type : {4u, 13u}) {
      SCOPED_TRACE(testing::Message() << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh << " type " << type);
      // Type 4 is tested as one byte per sample, type 13 as one float.
      const int bpp = type == 4 ? 1 : 4;
      std::vector<uint8_t> src(static_cast<size_t>(r.sw) * r.sh * bpp);
      std::vector<double> values(static_cast<size_t>(r.sw) * r.sh);
      for (size_t i = 0; i < values.size(); ++i) {
        const int v = static_cast<int>(rng() % 256);
        if (type == 4) {
          src[i] = static_cast<uint8_t>(v);
          // The same samples kept as doubles for the oracle, so it never reads the packed source.
          values[i] = v;
        } else {
          const float f = v / 255.0f;
          std::memcpy(&src[4 * i], &f, 4);
          values[i] = f;
        }
      }
      // The source must be loaded first; each resampling request then works on the entry on top of
      // the stack, rows before columns here.
      GeneratorStack stack;
      stack.LoadSource(0, 0, 0, r.sw, r.sh, MakeWord(type, 1, 5), r.sw * bpp);
      stack.ResampleRows(r.xOffset, r.xStep, r.dw, FilterLinear, 0, false);
      stack.ResampleColumns(r.yOffset, r.yStep, r.dh, FilterLinear, 0, false);
      std::unique_ptr<IOrvPixmapBlitter> blitter(stack.Create());
      std::vector<uint8_t> out(static_cast<size_t>(r.dw) * r.dh * bpp);
      Pixmap s, d;
      s.data = src.data();
      s.pitch = r.sw * bpp;
      d.data = out.data();
      d.pitch = r.dw * bpp;
      d.w = r.dw;
      d.h = r.dh;
      d.format = type == 4 ? kPixmapFormatY8 : kPixmapFormatXRGB8888;  // row bytes only
      if (type == 13) d.w = r.dw;  // one float per pixel: four bytes like XRGB8888
      blitter->Blit(d, s);
      // Horizontal then vertical, with the filters the generators chose.
      const double xf = r.xStep > 1 ? 1.0 / r.xStep : 1.0, yf = r.yStep > 1 ? 1.0 / r.yStep : 1.0;
      std::vector<double> rowsDone(static_cast<size_t>(r.dw) * r.sh);
      for (int y = 0; y < r.sh; ++y) {
        std::vector<double> line(values.begin() + y * r.sw, values.begin() + (y + 1) * r.sw);
        if (type == 4 && r.xOffset == 0.0f && r.xStep == 0.5f) continue;  // the special stage, below
        const auto res = Convolve(line, r.dw, r.xOffset, r.xStep, OrvResamplerLinearFilter(xf));
        // Rows of the 8-bit case are rounded because the column pass reads stored bytes; float
        // rows are carried on unrounded. Leaving out the rounding would add its error to the
        // comparison.
        for (int x = 0; x < r.dw; ++x) rowsDone[static_cast<size_t>(y) * r.dw + x] = type == 4 ? std::round(res[x]) : res[x];
      }
      // For this 8-bit request the blit still runs but is not compared, as its stage treats the
      // last output differently from a convolution. The float version of the same request is
      // compared.
      if (type == 4 && r.xOffset == 0.0f && r.xStep == 0.5f) continue;
      for (int x = 0; x < r.dw; ++x) {
        std::vector<double> col(r.sh);
        for (int y = 0; y < r.sh; ++y) col[y] = rowsDone[static_cast<size_t>(y) * r.dw + x];
        const auto res = Convolve(col, r.dh, r.yOffset, r.yStep, OrvResamplerLinearFilter(yf));
        for (int y = 0; y < r.dh; ++y) {
          if (type == 4) {
            ASSERT_NEAR(out[static_cast<size_t>(y) * r.dw + x], res[y], 1.0) << x << "," << y;
          } else {
            float got;
            std::memcpy(&got, &out[(static_cast<size_t>(y) * r.dw + x) * 4], 4);
            ASSERT_NEAR(got, res[y], 1e-5) << x << "," << y;
          }
        }
      }
    }
}

TEST_P(PixmapGraphResampleGenerators, RowFixtures) {
  // One row short enough to work the results out by hand.
  const uint8_t row[] = {10, 20, 30, 40};
  const auto run = [&](float offset, float step, int n) {
    GeneratorStack stack;
    stack.LoadSource(0, 0, 0, 4, 1, MakeWord(4, 1, 5), 4);
    stack.ResampleRows(offset, step, n, FilterLinear, 0, false);
    // The generator is not owned here. Taps() is read from it at the end, while the blitter made
    // from the stack is still alive.
    auto* gen = dynamic_cast<OrvPixmapGenResampleRow*>(stack.Entries().back().gen);
    EXPECT_NE(gen, nullptr);
    std::unique_ptr<IOrvPixmapBlitter> blitter(stack.Create());
    std::vector<uint8_t> out(n);
    Pixmap s, d;
    s.data = const_cast<uint8_t*>(row);
    s.pitch = 4;
    d.data = out.data();
    d.pitch = n;
    d.w = n;
    d.h = 1;
    d.format = kPixmapFormatY8;
    blitter->Blit(d, s);
    return std::make_pair(out, gen->Taps());
  };
  const auto [down, downTaps] = run(0.5f, 2.0f, 2);
  // The leftmost tap starts at -1 with weights 1/4, 1/2, 1/4, 0. The first output is 2.5 + 5 + 5 =
  // 12.5, rounded to 13, with the edge sample 10 read twice; the second is 5 + 15 + 10 = 30.
  EXPECT_EQ(down, (std::vector<uint8_t>{13, 30}));
  EXPECT_EQ(downTaps, 4);
  const auto [up, upTaps] = run(0.5f, 0.5f, 8);
  // Enlarging from offset 0.5 starts at position 0, and the last output stands at 3.5, where the
  // tap beyond the row repeats 40.
  EXPECT_EQ(up.front(), 10);
  EXPECT_EQ(up.back(), 40);
  EXPECT_EQ(upTaps, 2);
  const auto [special, specialTaps] = run(0.0f, 0.5f, 8);
  EXPECT_EQ(special.front(), 10);
  const uint8_t one[] = {77};
  GeneratorStack stack;
  stack.LoadSource(0, 0, 0, 1, 1, MakeWord(4, 1, 5), 1);
  stack.ResampleRows(0.5f, 2.0f, 1, FilterLinear, 0, false);
  auto* gen = static_cast<OrvPixmapGenResampleRow*>(stack.Entries().back().gen);
  // Four taps over one sample run past both ends at once, so the output counts as clipped on both
  // sides rather than as lead or trail.
  EXPECT_EQ(gen->Axis().bothClipCount, 1);
  EXPECT_EQ(gen->Axis().start, -65536);
  std::unique_ptr<IOrvPixmapBlitter> blitter(stack.Create());
  uint8_t out = 0;
  Pixmap s, d;
  s.data = const_cast<uint8_t*>(one);
  d.data = &out;
  d.w = d.h = 1;
  d.format = kPixmapFormatY8;
  blitter->Blit(d, s);
  // Whatever the weights, each tap reads the one sample, so 77 must come back unchanged.
  EXPECT_EQ(out, 77);
}

TEST_P(PixmapGraphResampleGenerators, StageChoice) {
  // The test parameter is the processor word, and the expected stage class follows from its bits.
  const uint32_t word = GetParam();
  GeneratorStack stack;
  stack.LoadSource(0, 0, 0, 8, 8, MakeWord(4, 1, 5), 8);
  stack.ResampleRows(0.0f, 0.5f, 16, FilterLinear, 0, false);
  const auto* row = static_cast<OrvPixmapGenResampleRow*>(stack.Entries().back().gen);
  if (word & CpuFeatureFlags::IntegerSse)
    EXPECT_EQ(typeid(*row->Stage()), typeid(OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf_ISSE));
  else
    EXPECT_EQ(typeid(*row->Stage()), typeid(OrvResamplerRowStageSeparableLinear8_phaseZeroStepHalf));
  // The 8-bit table stages fold their edge taps once per axis.
  stack.LoadSource(0, 0, 0, 9, 2, MakeWord(4, 1, 5), 9);
  stack.ResampleRows(0.3f, 1.7f, 5, FilterLinear, 0, false);
  auto* folded = static_cast<OrvPixmapGenResampleRow*>(stack.Entries().back().gen);
  if (word & CpuFeatureFlags::Mmx) {
    auto* stage = dynamic_cast<OrvResamplerSeparableTableRowStage8MMX*>(folded->Stage());
    ASSERT_NE(stage, nullptr);
    // The stage implements the second interface itself and returns its own address.
    EXPECT_EQ(stage->GetRowStage2(), stage);
    // Rows are requested before Start, the order the generator expects. The second Start must find
    // the axis already prepared, so the count stays at 1.
    folded->RequestRows(0, 0);
    folded->Start();
    folded->Start();
    EXPECT_EQ(stage->PrepareCount(), 1);
  } else {
    EXPECT_EQ(typeid(*folded->Stage()), typeid(OrvResamplerRowStageSeparableTable8));
  }
  stack.ResampleColumns(0.5f, 2.0f, 4, FilterPoint, 0, false);
  const auto* col = static_cast<OrvPixmapGenResampleCol*>(stack.Entries().back().gen);
  // A point request for columns has no stage at all, since whole rows can be copied; it counts as
  // one tap.
  EXPECT_EQ(col->Stage(), nullptr);
  EXPECT_EQ(col->Taps(), 1);
  // A request no table row serves is refused by name.
  stack.LoadSource(0, 0, 0, 8, 8, MakeWord(6, 1, 3), 16);
  try {
    stack.ResampleRows(0.5f, 2.0f, 4, FilterLinear, 0, false);
    ADD_FAILURE() << "no error";
  } catch (const MyError& e) {
    // The message carries the numeric values of the pixel type and the filter mode, so renumbering
    // either one breaks this line.
    EXPECT_STREQ(e.message(), "No row resampling stage for pixel type 6 with filter mode 1");
  }
  // The same stack goes on being used after the refused request, with a new source on top.
  stack.LoadSource(0, 0, 0, 8, 8, MakeWord(9, 1, 3), 32);
  stack.ResampleColumns(0.5f, 0.5f, 16, FilterLinear, 0, false);
  const auto* rgb = static_cast<OrvPixmapGenResampleCol*>(stack.Entries().back().gen);
  if (word & CpuFeatureFlags::Mmx)
    EXPECT_EQ(typeid(*rgb->Stage()), typeid(OrvResamplerSeparableLinearColStageMMX));
  else
    EXPECT_EQ(typeid(*rgb->Stage()), typeid(OrvResamplerColStageSeparableLinear32));
}

// A column point request copies the nearest source row for every middle row.
TEST_P(PixmapGraphResampleGenerators, ColumnPointCopiesRows) {
  uint8_t src[6 * 2];
  // Both bytes of row y hold 10 * y, so each output value names the row it came from.
  for (int y = 0; y < 6; ++y) src[2 * y] = src[2 * y + 1] = static_cast<uint8_t>(10 * y);
  GeneratorStack stack;
  stack.LoadSource(0, 0, 0, 2, 6, MakeWord(4, 1, 5), 2);
  stack.ResampleColumns(1.0f, 2.0f, 3, FilterPoint, 0, false);
  std::unique_ptr<IOrvPixmapBlitter> blitter(stack.Create());
  uint8_t out[6];
  Pixmap s, d;
  s.data = src;
  s.pitch = 2;
  d.data = out;
  d.pitch = 2;
  d.w = 2;
  d.h = 3;
  d.format = kPixmapFormatY8;
  blitter->Blit(d, s);
  // With one tap, offset 1.0 and step 2.0 the positions are 1, 3 and 5, which select rows 10, 30
  // and 50.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{10, 10, 30, 30, 50, 50}));
}

// Every processor form of the 32-bit stages gives its reference's bytes but
// the stated differences: the fourth byte filtered, no rounding term.
TEST_P(PixmapGraphResampleGenerators, VectorStagesMatchTheirReferences) {
  std::mt19937 rng(11);
  std::vector<uint32_t> src(64);
  for (auto& v : src) v = static_cast<uint32_t>(rng());
  for (const double scale : {1.0, 0.5, 2.0 / 3.0}) {
    const OrvResamplerLinearFilter f(scale);
    OrvResamplerRowStageSeparableTable32 ref(f);
    OrvResamplerSeparableTableRowStageSSE2 vec(f);
    const int T = ref.GetTapCount();
    // Odd counts too: the SSE2 form makes two pixels a step.
    for (const uint32_t n : {1u, 3u, 19u}) {
      // One extra element holds a fill pattern in both buffers, so a two-pixel step that writes
      // past an odd count shows up as a difference.
      std::vector<uint32_t> a(n + 1, 0xEEEEEEEE), b(n + 1, 0xEEEEEEEE);
      OrvResamplerSeparableTableRowStageMMX mmx(f);
      mmx.Process(a.data(), src.data(), n, 3 << 8, 100000);
      vec.Process(b.data(), src.data(), n, 3 << 8, 100000);
      EXPECT_EQ(a, b) << scale << " " << n;
    }
    std::vector<uint32_t> a(20), b(20);
    // The 20th output stands at (768 + 19 * 100000) >> 16 = 29, so position and taps stay well
    // within the 64 source pixels.
    ref.Process(a.data(), src.data(), 20, 3 << 8, 100000);
    vec.Process(b.data(), src.data(), 20, 3 << 8, 100000);
    for (int i = 0; i < 20; ++i) {
      // Compares the three colour bytes alone, because the reference does not filter the fourth.
      EXPECT_EQ(a[i] & 0xFFFFFF, b[i] & 0xFFFFFF) << scale << " " << i;
      // Byte 3 by the same formula.
      const int32_t u = (3 << 8) + i * 100000;
      const std::vector<int32_t> bank = IntegerBank(f);
      int32_t d = 8192;
      for (int k = 0; k < T; ++k) d += bank[((u >> 8) & 0xFF) * T + k] * static_cast<int32_t>(src[(u >> 16) + k] >> 24);
      // The vector form's fourth byte is checked against the integer formula: 8192 is half of
      // 16384 for rounding, and sums from 4194304 upwards, which is 256 * 16384, give 255.
      EXPECT_EQ(b[i] >> 24, static_cast<uint32_t>(d < 0 ? 0 : d >= 4194304 ? 255 : d >> 14));
    }
    OrvResamplerColStageSeparableTable32 cref(f);
    OrvResamplerSeparableTableColStageSSE2 cvec(f);
    std::vector<const void*> rows;
    // The rows overlap in one buffer, each starting four pixels after the previous one.
    for (int k = 0; k < T; ++k) rows.push_back(src.data() + 4 * k);
    cref.Process(a.data(), rows.data(), 13, 77 << 8);
    cvec.Process(b.data(), rows.data(), 13, 77 << 8);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(a[i] & 0xFFFFFF, b[i] & 0xFFFFFF);
  }
  OrvResamplerSeparableLinearRowStageMMX lin;
  OrvResamplerSeparableLinearColStageMMX lincol;
  std::vector<uint32_t> a(21), b(21);
  lin.Process(a.data(), src.data(), 21, 5 << 8, 47000);
  const void* rows[2] = {src.data(), src.data() + 30};
  lincol.Process(b.data(), rows, 21, 200 << 8);
  for (int i = 0; i < 21; ++i) {
    const int32_t u = (5 << 8) + i * 47000;
    const int n = u >> 16, p = (u >> 8) & 0xFF;
    for (int c = 0; c < 4; ++c) {
      const auto byte = [&](uint32_t v) { return static_cast<int>((v >> (8 * c)) & 0xFF); };
      // Linear forms weigh with 256 - p and p and then shift by 8 without a rounding term, so
      // results are cut downwards.
      EXPECT_EQ(byte(a[i]), (byte(src[n]) * (256 - p) + byte(src[n + 1]) * p) >> 8);
      // Phase 200 leaves a weight of 56 for the first row.
      EXPECT_EQ(byte(b[i]), (byte(src[i]) * 56 + byte(src[i + 30]) * 200) >> 8);
    }
  }
}

// The 8-bit table stages' processor forms against the reference loops, on odd
// counts and on positions running past both ends of the row (the row form
// folds those taps into the edge samples).
TEST(PixmapGraphResampleStages, EightBitStagesMatchTheirReferences) {
  std::mt19937 rng(21);
  // This test has no processor parameter, so it asks the machine itself and skips running the
  // SSE4.1 forms where they are not supported.
  const bool sse41 = (DetectCpuFeatures() & CpuFeatureFlags::Sse41) != 0;
  const OrvResamplerLinearFilter lin1(1.0), linHalf(0.5);
  const OrvResamplerCubicFilter cubic(2.0 / 3.0, -0.75f);
  const OrvResamplerLanczos3Filter lanczos(0.4);
  for (const IOrvResamplerFilter* f : std::initializer_list<const IOrvResamplerFilter*>{&lin1, &linHalf, &cubic, &lanczos}) {
    const int T = static_cast<int>(f->GetTapCount());
    const std::vector<int32_t> bank = IntegerBank(*f);
    // Columns.
    OrvResamplerColStageSeparableTable8 ref(*f);
    OrvResamplerSeparableTableColStage8MMX mmx(*f);
    OrvResamplerSeparableTableColStage8SSE41 s41(*f);
    // Counts just below, at and above 16 and 32 exercise the switch between vector blocks and
    // leftover bytes.
    for (const uint32_t count : {1u, 7u, 15u, 16u, 17u, 33u, 4095u}) {
      std::vector<std::vector<uint8_t>> rowBytes(T, std::vector<uint8_t>(count));
      std::vector<const void*> rows;
      for (auto& r : rowBytes) {
        for (auto& b : r) b = static_cast<uint8_t>(rng());
        rows.push_back(r.data());
      }
      for (const int32_t v : {0, 77 << 8, 255 << 8}) {
        // The pattern 0xEE stands in for bytes a vector form might leave unwritten.
        std::vector<uint8_t> a(count), b(count, 0xEE), c(count, 0xEE);
        ref.Process(a.data(), rows.data(), count, v);
        mmx.Process(b.data(), rows.data(), count, v);
        ASSERT_EQ(a, b) << T << " " << count << " " << v;
        if (!sse41) continue;
        s41.Process(c.data(), rows.data(), count, v);
        ASSERT_EQ(a, c) << T << " " << count << " " << v;
      }
    }
    // Rows through the second interface.
    OrvResamplerSeparableTableRowStage8MMX rmmx(*f);
    OrvResamplerSeparableTableRowStage8SSE41 rs41(*f);
    // Several widths are smaller than the tap count, so taps fall off both ends for the same
    // output.
    for (const int32_t width : {1, 2, 3, 5, 17, 4095}) {
      std::vector<uint8_t> src(width);
      for (auto& b : src) b = static_cast<uint8_t>(rng());
      for (const int32_t n : {1, 3, 4, 9, 4095}) {
        ResampleAxis axis;
        // Starts almost three samples left of the row, and the step spreads n outputs over width +
        // 6 samples. With width 5 and n = 4 the step is 2.75 and the positions are about -2.98,
        // -0.23, 2.52 and 5.27.
        axis.start = -3 * 65536 + 1000;
        axis.step = static_cast<int32_t>(65536.0 * (width + 6) / n);
        // The outputs are declared inside although some are not, which leaves the edge handling to
        // the stage.
        axis.insideCount = n;
        std::vector<uint8_t> want(n);
        for (int32_t i = 0; i < n; ++i) {
          const int32_t u = axis.start + i * axis.step;
          int32_t d = 8192;
          // Clamping the index in the reference is what folding must reproduce: weights of taps
          // beyond an end add up on the edge sample.
          for (int k = 0; k < T; ++k) d += bank[((u >> 8) & 0xFF) * T + k] * src[std::clamp((u >> 16) + k, 0, width - 1)];
          want[i] = static_cast<uint8_t>(d < 0 ? 0 : d >= 4194304 ? 255 : d >> 14);
        }
        for (IOrvResamplerSeparableRowStage2* stage : {rmmx.GetRowStage2(), rs41.GetRowStage2()}) {
          if (stage == rs41.GetRowStage2() && !sse41) continue;
          std::vector<uint8_t> got(n + 8, 0xEE);
          // Prepare must precede Process, which receives no position or step and relies on what
          // was prepared from the axis.
          stage->Prepare(axis, static_cast<uint32_t>(width));
          stage->Process(got.data(), src.data(), static_cast<uint32_t>(n));
          ASSERT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + n), want) << T << " " << width << " " << n;
          // The first byte after the n outputs must keep its pattern, so a block write may not run
          // over.
          ASSERT_EQ(got[n], 0xEE);
        }
      }
    }
  }
  // The point stages.
  std::vector<uint32_t> px(64);
  for (auto& v : px) v = static_cast<uint32_t>(rng());
  OrvResamplerRowStageSeparablePoint32 point;
  OrvResamplerSeparablePointRowStageX86 x86;
  OrvResamplerSeparablePointRowStageMMX pmmx;
  for (const uint32_t count : {1u, 3u, 4u, 5u, 31u}) {
    std::vector<uint32_t> a(count), b(count), c(count);
    // The last of 31 positions is (5000 + 30 * 110000) >> 16 = 50, still inside the 64 pixels.
    point.Process(a.data(), px.data(), count, 5000, 110000);
    x86.Process(b.data(), px.data(), count, 5000, 110000);
    pmmx.Process(c.data(), px.data(), count, 5000, 110000);
    EXPECT_EQ(a, b) << count;
    EXPECT_EQ(a, c) << count;
  }
}

PIXMAP_VARIANTS(PixmapGraphResampleGenerators);

struct SwsDeleter {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// PixmapResample with the linear filter against libswscale's bilinear scaler on
// smooth pictures, two pixels in from the edges.
class PixmapGraphResampleHelper : public pixmap_test::PixmapVariants {};

TEST_P(PixmapGraphResampleHelper, AgainstLibswscale) {
  // Shrinks to two thirds, enlarges by one and a half, and halves the height alone while the width
  // stays.
  for (auto [sw, sh, dw, dh] : {std::array{96, 54, 64, 36}, std::array{64, 36, 96, 54}, std::array{50, 40, 50, 20}}) {
    std::vector<uint8_t> src(static_cast<size_t>(sw) * sh * 4), ours(static_cast<size_t>(dw) * dh * 4),
        theirs(ours.size());
    // Values stay between 28 and 228, so nothing clips, and they change slowly, so small
    // differences between the two scalers' kernels do not matter. Each channel has its own phase,
    // which would reveal swapped bytes.
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x)
        for (int c = 0; c < 4; ++c)
          src[(static_cast<size_t>(y) * sw + x) * 4 + c] =
              static_cast<uint8_t>(128 + 100 * std::sin(x / 15.0 + c) * std::cos(y / 11.0 - c));
    Pixmap s, d;
    s.data = src.data();
    s.pitch = sw * 4;
    s.w = sw;
    s.h = sh;
    s.format = kPixmapFormatXRGB8888;
    // Takes over the format from the source; data, pitch and size are then replaced.
    d = s;
    d.data = ours.data();
    d.pitch = dw * 4;
    d.w = dw;
    d.h = dh;
    ASSERT_TRUE(pixmap_test::PixmapResample(d, s, FilterLinear));
    std::unique_ptr<SwsContext, SwsDeleter> ctx(
        sws_getContext(sw, sh, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    ASSERT_TRUE(ctx);
    const uint8_t* in[4] = {src.data()};
    const int inPitch[4] = {sw * 4};
    uint8_t* out[4] = {theirs.data()};
    const int outPitch[4] = {dw * 4};
    sws_scale(ctx.get(), in, inPitch, 0, sh, out, outPitch);
    int worst = 0;
    double bias = 0;
    // Two pixels at each border are left out, where the scalers may treat missing neighbours
    // differently.
    for (int y = 2; y < dh - 2; ++y)
      for (int x = 2; x < dw - 2; ++x)
        for (int c = 0; c < 3; ++c) {  // the fourth byte is each stage's own
          const size_t i = (static_cast<size_t>(y) * dw + x) * 4 + c;
          worst = std::max(worst, std::abs(ours[i] - theirs[i]));
          // The signed sum appears just in the failure message, to tell a constant shift from
          // scattered errors.
          bias += ours[i] - theirs[i];
        }
    EXPECT_LE(worst, 2) << worst << " bias " << bias / (dw * dh * 4) << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
  }
  Pixmap bad;
  bad.format = kPixmapFormatYUV420;
  bad.w = bad.h = 4;
  // A planar 4:2:0 picture is refused with a return of false, not an exception.
  EXPECT_FALSE(pixmap_test::PixmapResample(bad, bad, FilterLinear));
}

PIXMAP_VARIANTS(PixmapGraphResampleHelper);

}  // namespace
