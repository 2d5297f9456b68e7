/*
 * Checks the pixmap format table and the plane sizes that GetPlaneSizes derives from it. Lookups
 * outside the table have to yield the null row, and selected rows are held to fixed values. Plane
 * sizes are checked first against worked cases and then against FFmpeg's line sizes for the
 * formats both sides know.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

#include "pixmap/pixmap.h"
#include "plane_sizes.h"

namespace {

using pixmap::GetPlaneSizes;

TEST(PixmapFormatTable, CodesOutsideTheTableGiveTheNullRow) {
  // A lookup never fails: codes past the end and negative ones alike give a row that can be read.
  for (int32_t code : {57, 58, 1000, -1, -57}) EXPECT_STREQ(GetPixmapFormatInfo(code).name, "null");
  EXPECT_STREQ(GetPixmapFormatInfo(56).name, "YUV420ib-709-FR");
  EXPECT_STREQ(GetPixmapFormatInfo(kPixmapFormatXRGB8888).name, "XRGB8888");
}

TEST(PixmapFormatTable, RowsThatBreakThePatternKeepTheirValues) {
  const PixmapFormatInfo& v210 = GetPixmapFormatInfo(kPixmapFormatV210);
  EXPECT_EQ(v210.blockW, 24);
  EXPECT_EQ(v210.blockWShift, 2);
  EXPECT_EQ(v210.blockBytes, 64);
  EXPECT_EQ(v210.extraBytes, 1);
  EXPECT_EQ(GetPixmapFormatInfo(kPixmapFormatI8).blockWShift, 1);
  EXPECT_FALSE(GetPixmapFormatInfo(kPixmapFormatPal8).packed);
  EXPECT_EQ(GetPixmapFormatInfo(kPixmapFormatNV12).extraBytes, 2);
  for (int32_t code = 45; code <= 56; ++code) {
    const PixmapFormatInfo& info = GetPixmapFormatInfo(code);
    const PixmapFormatInfo& yuv420 = GetPixmapFormatInfo(kPixmapFormatYUV420);
    // Compares everything from the packed field to the end of the struct in one go. Fields
    // declared before it are left out, so they may differ between these rows.
    EXPECT_EQ(std::memcmp(&info.packed, &yuv420.packed,
                          sizeof(PixmapFormatInfo) - offsetof(PixmapFormatInfo, packed)),
              0)
        << code;
  }
  for (int32_t code = 0; code < kPixmapFormatCount; ++code) {
    EXPECT_EQ(GetPixmapFormatInfo(code).blockH, 1);
    EXPECT_EQ(GetPixmapFormatInfo(code).blockHShift, 0);
  }
}

struct SizeCase {
  int32_t format, w, h;
  int32_t mainBytes, mainRows, extraBytes, extraRows;
};

TEST(PixmapFormatTable, PlaneSizes) {
  // Partial blocks round up. YUV420 at 5x3 has chroma planes of 3x2, NV12 at 5x5 has three
  // two-byte chroma pairs in each of 3 rows, and 25 pixels of V210 need two 64-byte blocks, 128
  // bytes.
  const SizeCase cases[] = {
      {kPixmapFormatYUV420, 5, 3, 5, 3, 3, 2},  {kPixmapFormatUYVY, 5, 1, 12, 1, 0, 0},
      {kPixmapFormatPal1, 9, 1, 2, 1, 0, 0},    {kPixmapFormatV210, 25, 1, 128, 1, 0, 0},
      {kPixmapFormatYUV410, 9, 9, 9, 9, 3, 3},  {kPixmapFormatPal2, 5, 2, 2, 2, 0, 0},
      {kPixmapFormatPal4, 3, 1, 2, 1, 0, 0},    {kPixmapFormatNV12, 5, 5, 5, 5, 6, 3},
      {kPixmapFormatRGB888, 7, 2, 21, 2, 0, 0}, {kPixmapFormatYUV422_16F, 3, 2, 6, 2, 4, 2},
  };
  for (const SizeCase& c : cases) {
    const auto sizes = GetPlaneSizes(GetPixmapFormatInfo(c.format), c.w, c.h);
    EXPECT_EQ(sizes.main.rowBytes, c.mainBytes) << GetPixmapFormatInfo(c.format).name;
    EXPECT_EQ(sizes.main.rows, c.mainRows) << GetPixmapFormatInfo(c.format).name;
    EXPECT_EQ(sizes.extra.rowBytes, c.extraBytes) << GetPixmapFormatInfo(c.format).name;
    EXPECT_EQ(sizes.extra.rows, c.extraRows) << GetPixmapFormatInfo(c.format).name;
  }
}

// The standard layouts agree with the FFmpeg library's own line sizes.
TEST(PixmapFormatTable, LineSizesAgreeWithTheFfmpegHelpers) {
  // The names follow different conventions: RGB888 is paired with BGR24 because its bytes lie in
  // memory with blue first.
  const struct {
    int32_t format;
    AVPixelFormat av;
  } pairs[] = {
      {kPixmapFormatPal8, AV_PIX_FMT_PAL8},       {kPixmapFormatXRGB1555, AV_PIX_FMT_RGB555LE},
      {kPixmapFormatRGB565, AV_PIX_FMT_RGB565LE}, {kPixmapFormatRGB888, AV_PIX_FMT_BGR24},
      {kPixmapFormatXRGB8888, AV_PIX_FMT_BGR0},   {kPixmapFormatY8, AV_PIX_FMT_GRAY8},
      {kPixmapFormatUYVY, AV_PIX_FMT_UYVY422},    {kPixmapFormatYUYV, AV_PIX_FMT_YUYV422},
      {kPixmapFormatYUV444, AV_PIX_FMT_YUV444P},  {kPixmapFormatYUV422, AV_PIX_FMT_YUV422P},
      {kPixmapFormatYUV420, AV_PIX_FMT_YUV420P},  {kPixmapFormatYUV411, AV_PIX_FMT_YUV411P},
      {kPixmapFormatYUV410, AV_PIX_FMT_YUV410P},  {kPixmapFormatNV12, AV_PIX_FMT_NV12},
      {kPixmapFormatPal1, AV_PIX_FMT_MONOBLACK},
  };
  for (const auto& p : pairs) {
    // The odd widths and those just above a multiple of 4, 8 or 16 bring out errors in rounding
    // up.
    for (int32_t w : {1, 2, 3, 5, 9, 17, 640}) {
      int lines[4] = {};
      // The helper returns a negative value on failure, and the line sizes would then mean
      // nothing. It adds no alignment padding, so its results can be compared directly with
      // rowBytes.
      ASSERT_GE(av_image_fill_linesizes(lines, p.av, w), 0);
      const auto sizes = GetPlaneSizes(GetPixmapFormatInfo(p.format), w, 8);
      EXPECT_EQ(sizes.main.rowBytes, lines[0]) << GetPixmapFormatInfo(p.format).name << " " << w;
      if (GetPixmapFormatInfo(p.format).extraPlanes) {
        EXPECT_EQ(sizes.extra.rowBytes, lines[1]) << GetPixmapFormatInfo(p.format).name << " " << w;
      }
    }
  }
}

}  // namespace
