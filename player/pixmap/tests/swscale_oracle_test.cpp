// libswscale converting the same pictures, as an independent oracle.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "test_pictures.h"

namespace {

using namespace pixmap_test;

struct SwsDeleter {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// Converts `src` into `dst` with libswscale: BT.601 studio-range YCbCr and
// full-range RGB on both sides.
// Chroma sits on the first luma pixel of its pair and, vertically subsampled,
// midway between its two rows, as the planar cells assume.
void SwsConvert(TestPicture& src, AVPixelFormat srcFormat, TestPicture& dst, AVPixelFormat dstFormat, int flags) {
  const Pixmap& s = src.pixmap();
  const Pixmap& d = dst.pixmap();
  std::unique_ptr<SwsContext, SwsDeleter> ctx(sws_alloc_context());
  ASSERT_TRUE(ctx);
  av_opt_set_int(ctx.get(), "srcw", s.w, 0);
  av_opt_set_int(ctx.get(), "srch", s.h, 0);
  av_opt_set_int(ctx.get(), "src_format", srcFormat, 0);
  av_opt_set_int(ctx.get(), "dstw", d.w, 0);
  av_opt_set_int(ctx.get(), "dsth", d.h, 0);
  av_opt_set_int(ctx.get(), "dst_format", dstFormat, 0);
  av_opt_set_int(ctx.get(), "sws_flags", flags, 0);
  av_opt_set_int(ctx.get(), "threads", 1, 0);
  for (const char* side : {"src", "dst"}) {
    av_opt_set_int(ctx.get(), (std::string(side) + "_h_chr_pos").c_str(), 0, 0);
    av_opt_set_int(ctx.get(), (std::string(side) + "_v_chr_pos").c_str(), 128, 0);
  }
  ASSERT_GE(sws_init_context(ctx.get(), nullptr, nullptr), 0);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(ctx.get(), coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
  const uint8_t* in[4] = {static_cast<uint8_t*>(s.data), static_cast<uint8_t*>(s.data2), static_cast<uint8_t*>(s.data3)};
  const int inPitch[4] = {s.pitch, s.pitch2, s.pitch3};
  uint8_t* out[4] = {static_cast<uint8_t*>(d.data), static_cast<uint8_t*>(d.data2), static_cast<uint8_t*>(d.data3)};
  const int outPitch[4] = {d.pitch, d.pitch2, d.pitch3};
  // libswscale takes the planes in Y, U (Cb), V (Cr) order, as we keep them.
  ASSERT_EQ(sws_scale(ctx.get(), in, inPitch, 0, s.h, out, outPitch), d.h);
}

constexpr int kAccurate = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

int MaxDifference(TestPicture& a, TestPicture& b, int plane, int32_t bytes, int32_t rows, int skipEvery = 0) {
  int worst = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < bytes; ++x) {
      if (skipEvery && (x + 1) % skipEvery == 0) continue;
      worst = std::max(worst, std::abs(a.plane(plane).Row(y)[x] - b.plane(plane).Row(y)[x]));
    }
  return worst;
}

class PixmapSwscaleOracle : public PixmapVariants {};

// YCbCr to RGB: random luma, smooth chroma.
TEST_P(PixmapSwscaleOracle, PlanarToRgbWithinTwo) {
  // The vector arithmetic (MMX bit) truncates its seven fraction bits: one level more.
  const int vector = (GetParam() & CpuFeatureFlags::Mmx) ? 1 : 0;
  const int32_t w = 96, h = 64;
  std::mt19937 rng(31);
  for (auto [ours, av] : {std::pair{kPixmapFormatYUV444, AV_PIX_FMT_YUV444P}, {kPixmapFormatYUV422, AV_PIX_FMT_YUV422P},
                          {kPixmapFormatYUV420, AV_PIX_FMT_YUV420P}}) {
    TestPicture src(ours, w, h);
    const PixmapFormatInfo& info = GetPixmapFormatInfo(ours);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) src.plane(0).Row(y)[x] = static_cast<uint8_t>(16 + rng() % 220);
    for (int32_t y = 0; y < src.plane(1).Rows(); ++y)
      for (int32_t x = 0; x < src.plane(1).RowBytes(); ++x) {
        const double fx = x << info.extraWShift, fy = y << info.extraHShift;
        src.plane(1).Row(y)[x] = static_cast<uint8_t>(128 + 100 * std::sin(fx / 23.0) * std::cos(fy / 97.0));
        src.plane(2).Row(y)[x] = static_cast<uint8_t>(128 + 100 * std::cos(fx / 19.0 + fy / 89.0));
      }
    TestPicture mine(kPixmapFormatXRGB8888, w, h), theirs(kPixmapFormatXRGB8888, w, h);
    ASSERT_TRUE(PixmapBlit(mine.pixmap(), src.pixmap()));
    // Its RGB output path places vertically subsampled chroma a luma row lower
    // than its planar path does; the planar path has our siting, so the chroma
    // is brought to full resolution there first.
    TestPicture full(kPixmapFormatYUV444, w, h);
    SwsConvert(src, av, full, AV_PIX_FMT_YUV444P, kAccurate);
    SwsConvert(full, AV_PIX_FMT_YUV444P, theirs, AV_PIX_FMT_BGR0, kAccurate);
    // Vertically subsampled chroma is rounded to bytes after the vertical and
    // again after the horizontal step, which adds one level in the worst case.
    EXPECT_LE(MaxDifference(mine, theirs, 0, 4 * w, h, 4), (info.extraHShift ? 3 : 2) + vector) << info.name;
  }
}

// RGB to YCbCr on pictures whose chroma is flat within 8 x 8 blocks.
TEST_P(PixmapSwscaleOracle, RgbToPlanarWithinTwo) {
  const int32_t w = 64, h = 48;
  std::mt19937 rng(37);
  TestPicture src(kPixmapFormatXRGB8888, w, h);
  for (int32_t by = 0; by < h; by += 8)
    for (int32_t bx = 0; bx < w; bx += 8) {
      const uint32_t colour = rng() & 0xFFFFFF;
      for (int32_t y = by; y < by + 8; ++y)
        for (int32_t x = bx; x < bx + 8; ++x) std::memcpy(src.plane(0).Row(y) + 4 * x, &colour, 4);
    }
  for (auto [ours, av] : {std::pair{kPixmapFormatYUV444, AV_PIX_FMT_YUV444P}, {kPixmapFormatYUV420, AV_PIX_FMT_YUV420P}}) {
    TestPicture mine(ours, w, h), theirs(ours, w, h);
    ASSERT_TRUE(PixmapBlit(mine.pixmap(), src.pixmap()));
    SwsConvert(src, AV_PIX_FMT_BGR0, theirs, av, kAccurate);
    EXPECT_LE(MaxDifference(mine, theirs, 0, w, h), 2);
    // Chroma inside the blocks, away from the filters' reach across edges.
    const int s = GetPixmapFormatInfo(ours).extraWShift;
    for (int p : {1, 2})
      for (int32_t y = 0; y < (h >> s); ++y)
        for (int32_t x = 0; x < (w >> s); ++x) {
          const int32_t inX = (x << s) % 8, inY = (y << s) % 8;
          if (inX < 2 || inX > 5 || inY < 2 || inY > 5) continue;
          ASSERT_NEAR(mine.plane(p).Row(y)[x], theirs.plane(p).Row(y)[x], 2) << p << " " << x << "," << y;
        }
  }
}

// Same bit rules on both sides: exact.
TEST_P(PixmapSwscaleOracle, RgbPackingsExact) {
  std::mt19937 rng(41);
  const int32_t w = 256, h = 256;
  for (auto [s, sav, d, dav] : {std::tuple{kPixmapFormatRGB565, AV_PIX_FMT_RGB565LE, kPixmapFormatRGB888, AV_PIX_FMT_BGR24},
                                {kPixmapFormatXRGB8888, AV_PIX_FMT_BGR0, kPixmapFormatRGB888, AV_PIX_FMT_BGR24},
                                {kPixmapFormatRGB888, AV_PIX_FMT_BGR24, kPixmapFormatXRGB8888, AV_PIX_FMT_BGR0},
                                {kPixmapFormatXRGB1555, AV_PIX_FMT_RGB555LE, kPixmapFormatRGB888, AV_PIX_FMT_BGR24},
                                {kPixmapFormatRGB565, AV_PIX_FMT_RGB565LE, kPixmapFormatXRGB8888, AV_PIX_FMT_BGR0},
                                {kPixmapFormatXRGB1555, AV_PIX_FMT_RGB555LE, kPixmapFormatXRGB8888, AV_PIX_FMT_BGR0}}) {
    TestPicture src(s, w, h), mine(d, w, h), theirs(d, w, h);
    src.FillRandom(rng);
    if (s == kPixmapFormatXRGB1555)  // libswscale keeps the unused top bit clear on input
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) src.plane(0).Row(y)[2 * x + 1] &= 0x7F;
    ASSERT_TRUE(PixmapBlit(mine.pixmap(), src.pixmap()));
    SwsConvert(src, sav, theirs, dav, SWS_BILINEAR);
    const int32_t bytes = GetPixmapFormatInfo(d).blockBytes * w;
    EXPECT_EQ(MaxDifference(mine, theirs, 0, bytes, h, d == kPixmapFormatXRGB8888 ? 4 : 0), 0)
        << GetPixmapFormatInfo(s).name << "->" << GetPixmapFormatInfo(d).name;
  }
}

PIXMAP_VARIANTS(PixmapSwscaleOracle);

}  // namespace
