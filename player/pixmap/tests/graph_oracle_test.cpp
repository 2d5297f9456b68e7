// Conversions through the generator graph against independent oracles:
// double-precision matrix formulas, libswscale and libavcodec's v210 codec.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "memory_routines.h"
#include "test_pictures.h"

namespace {

using pixmap_test::TestPicture;

// Each test builds pictures from a fixed-seed random generator or set patterns, converts them with
// PixmapBlit and compares the result sample by sample with a second, separate computation. Colour
// tests look up a Space by format code and run ToYcc and ToRgb in doubles, or hand the same
// pictures to libswscale through Sws. Where just the layout or the number type changes, the
// comparison is exact; where a matrix or a change of depth is involved, a small tolerance absorbs
// rounding. The tests share no mutable state, so they can run alone or in any order.
struct Space {
  // Luma weights of red and blue; green's weight is not stored but taken as 1 - kr - kb, so the
  // three sum to one.
  double kr, kb;
  // True for luma in 16..235 and chroma in 16..240, false when both use the whole 0..255.
  bool studio;
};

// The default branch answers for the fourth code, kPixmapFormatYUV444_709_FR, so an unlisted code
// would quietly be given BT.709 full range. Callers pass nothing but the codes in k444.
Space SpaceOf(int32_t code) {
  switch (code) {
    case kPixmapFormatYUV444: return {0.299, 0.114, true};
    case kPixmapFormatYUV444_709: return {0.2126, 0.0722, true};
    case kPixmapFormatYUV444_FR: return {0.299, 0.114, false};
    default: return {0.2126, 0.0722, false};
  }
}

// Holds unrounded samples on the 8-bit scale with the chroma offset included, so a grey has cb =
// cr = 128.
struct Ycc {
  double y, cb, cr;
};

// Takes RGB on a 0..255 scale and leaves the result unrounded. Pure blue in the 0.299/0.114 studio
// space gives y = 29.07 and cb = 225.93 / 1.772 = 127.5, which scale to 40.97 and 128 + 112 = 240.
Ycc ToYcc(const Space& s, double r, double g, double b) {
  const double kg = 1 - s.kr - s.kb;
  const double y = s.kr * r + kg * g + s.kb * b;
  // The divisors bring both colour differences to -127.5..127.5, whatever the weights are.
  const double cb = (b - y) / (2 * (1 - s.kb)), cr = (r - y) / (2 * (1 - s.kr));
  if (s.studio) return {16 + y * 219 / 255, 128 + cb * 224 / 255, 128 + cr * 224 / 255};
  // Not clamped: pure blue gives cb = 255.5, and the 1.0 tolerance of the callers still accepts a
  // stored 255.
  return {y, 128 + cb, 128 + cr};
}

// Inverse of ToYcc for the same Space. The result is not clamped, because a YCbCr triple may lie
// outside the RGB cube; a caller comparing with stored bytes has to clamp it.
std::array<double, 3> ToRgb(const Space& s, const Ycc& c) {
  double y = c.y, cb = c.cb - 128, cr = c.cr - 128;
  if (s.studio) {
    y = (y - 16) * 255 / 219;
    cb *= 255.0 / 224;
    cr *= 255.0 / 224;
  }
  const double kg = 1 - s.kr - s.kb;
  const double r = y + 2 * (1 - s.kr) * cr, b = y + 2 * (1 - s.kb) * cb;
  // Green comes from solving y = kr r + kg g + kb b once red and blue are known.
  return {r, (y - s.kr * r - s.kb * b) / kg, b};
}

// The codes SpaceOf knows, paired with each other in YCbCrToYCbCrFormulas.
constexpr int32_t k444[] = {kPixmapFormatYUV444, kPixmapFormatYUV444_709, kPixmapFormatYUV444_FR,
                            kPixmapFormatYUV444_709_FR};

// Adds nothing to its base; the separate name lets PIXMAP_VARIANTS at the end instantiate these
// tests as their own suite.
class PixmapGraphOracle : public pixmap_test::PixmapVariants {};

TEST_P(PixmapGraphOracle, RgbToYCbCrFormulas) {
  std::mt19937 rng(21);
  for (int32_t code : {kPixmapFormatYUV444_709, kPixmapFormatYUV444_FR, kPixmapFormatYUV444_709_FR}) {
    TestPicture src(kPixmapFormatXRGB8888, 32, 4), dst(code, 32, 4);
    src.FillRandom(rng);
    ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) {
        // XRGB8888 lies in memory as blue, green, red and an unused byte, hence red from p[2].
        const uint8_t* p = src.plane(0).Row(y) + 4 * x;
        const Ycc want = ToYcc(SpaceOf(code), p[2], p[1], p[0]);
        EXPECT_NEAR(dst.plane(0).Row(y)[x], want.y, 1.0) << code;
        EXPECT_NEAR(dst.plane(1).Row(y)[x], want.cb, 1.0) << code;
        EXPECT_NEAR(dst.plane(2).Row(y)[x], want.cr, 1.0) << code;
      }
  }
}

TEST_P(PixmapGraphOracle, YCbCrToRgbFormulas) {
  std::mt19937 rng(22);
  for (int32_t code : {kPixmapFormatYUV444_709, kPixmapFormatYUV444_FR, kPixmapFormatYUV444_709_FR}) {
    TestPicture src(code, 32, 4), dst(kPixmapFormatXRGB8888, 32, 4);
    src.FillRandom(rng);
    ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) {
        const Ycc in{double(src.plane(0).Row(y)[x]), double(src.plane(1).Row(y)[x]), double(src.plane(2).Row(y)[x])};
        const auto rgb = ToRgb(SpaceOf(code), in);
        const uint8_t* p = dst.plane(0).Row(y) + 4 * x;
        // Component c counts red, green, blue while memory runs the other way, so c = 0 reads
        // p[2].
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[2 - c], std::clamp(rgb[c], 0.0, 255.0), 2.0) << code << " " << c;
      }
  }
}

// Between the four 4:4:4 spaces, on colours inside the RGB cube.
TEST_P(PixmapGraphOracle, YCbCrToYCbCrFormulas) {
  std::mt19937 rng(23);
  for (int32_t s : k444)
    for (int32_t d : k444) {
      if (s == d) continue;
      TestPicture src(s, 24, 2), dst(d, 24, 2);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 24; ++x) {
          // Components between 20 and 235 keep the colour inside the cube even after its samples
          // are rounded to bytes. The expected value is computed without clamping, so a colour
          // outside would make the comparison depend on how the blitter clips.
          const Ycc c = ToYcc(SpaceOf(s), 20 + rng() % 216, 20 + rng() % 216, 20 + rng() % 216);
          src.plane(0).Row(y)[x] = static_cast<uint8_t>(std::lround(c.y));
          src.plane(1).Row(y)[x] = static_cast<uint8_t>(std::lround(c.cb));
          src.plane(2).Row(y)[x] = static_cast<uint8_t>(std::lround(c.cr));
        }
      ASSERT_TRUE(PixmapBlit(dst.pixmap(), src.pixmap()));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 24; ++x) {
          // Starts from the stored bytes and not from the colour that made them, so the rounding
          // of the source is not charged to the blitter.
          const Ycc in{double(src.plane(0).Row(y)[x]), double(src.plane(1).Row(y)[x]), double(src.plane(2).Row(y)[x])};
          const auto rgb = ToRgb(SpaceOf(s), in);
          const Ycc want = ToYcc(SpaceOf(d), rgb[0], rgb[1], rgb[2]);
          EXPECT_NEAR(dst.plane(0).Row(y)[x], want.y, 1.0) << s << "->" << d;
          EXPECT_NEAR(dst.plane(1).Row(y)[x], want.cb, 1.0) << s << "->" << d;
          EXPECT_NEAR(dst.plane(2).Row(y)[x], want.cr, 1.0) << s << "->" << d;
        }
    }
}

// Lets the unique_ptr in Sws free the context on the early returns of the ASSERT macros as well.
struct SwsDeleter {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};

struct SwsCase {
  int32_t format;
  AVPixelFormat av;
  int colorspace;
  int range;  // 1 full
};

// The AV pixel format tells libswscale the layout but not the matrix or the range, so the last two
// columns must agree with the format code in the first. The rows cover interleaved chroma,
// separate planes and both packed orders.
constexpr SwsCase kSwsCases[] = {
    {kPixmapFormatNV12, AV_PIX_FMT_NV12, SWS_CS_ITU601, 0},
    {kPixmapFormatYUV420_709, AV_PIX_FMT_YUV420P, SWS_CS_ITU709, 0},
    {kPixmapFormatYUV420_FR, AV_PIX_FMT_YUV420P, SWS_CS_ITU601, 1},
    {kPixmapFormatYUV422_709_FR, AV_PIX_FMT_YUV422P, SWS_CS_ITU709, 1},
    {kPixmapFormatUYVY_709, AV_PIX_FMT_UYVY422, SWS_CS_ITU709, 0},
    {kPixmapFormatYUYV_FR, AV_PIX_FMT_YUYV422, SWS_CS_ITU601, 1},
};

// Does the conversion from s to d with libswscale, writing into memory the caller owns. It returns
// void because the ASSERT macros need that, and a failure inside leaves this helper, not the
// calling test.
void Sws(const Pixmap& s, AVPixelFormat sf, const Pixmap& d, AVPixelFormat df, int colorspace, int srcRange,
         int dstRange) {
  // Accurate rounding and full horizontal chroma interpolation keep libswscale's own
  // approximations small enough for the narrow tolerances of the callers.
  std::unique_ptr<SwsContext, SwsDeleter> ctx(sws_getContext(s.w, s.h, sf, d.w, d.h, df,
                                                              SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                                              nullptr, nullptr, nullptr));
  ASSERT_TRUE(ctx);
  const int* table = sws_getCoefficients(colorspace);
  // Must come before sws_scale, or the default matrix would be used. The same table serves both
  // sides since the RGB side needs none; brightness 0 and 1 << 16 for contrast and saturation are
  // neutral in 16.16.
  sws_setColorspaceDetails(ctx.get(), table, srcRange, table, dstRange, 0, 1 << 16, 1 << 16);
  // The fourth entry of each array is left null or zero, as libswscale takes four planes and these
  // formats have at most three.
  const uint8_t* in[4] = {static_cast<uint8_t*>(s.data), static_cast<uint8_t*>(s.data2), static_cast<uint8_t*>(s.data3)};
  const int inPitch[4] = {s.pitch, s.pitch2, s.pitch3};
  uint8_t* out[4] = {static_cast<uint8_t*>(d.data), static_cast<uint8_t*>(d.data2), static_cast<uint8_t*>(d.data3)};
  const int outPitch[4] = {d.pitch, d.pitch2, d.pitch3};
  // The picture goes in as one slice, so the number of rows returned must be the full output
  // height.
  ASSERT_EQ(sws_scale(ctx.get(), in, inPitch, 0, s.h, out, outPitch), d.h);
}

// Fills luma at random and every chroma sample with one colour.
void FillFlatChroma(TestPicture& p, std::mt19937& rng, uint8_t cb, uint8_t cr) {
  const PixmapFormatInfo& info = GetPixmapFormatInfo(p.pixmap().format);
  if (info.packed) {  // UYVY or YUYV
    // Only this one code is recognised as UYVY; another packed format would be filled in YUYV
    // order, so a new packed row in kSwsCases needs a look here.
    const bool uyvy = p.pixmap().format == kPixmapFormatUYVY_709;
    for (int y = 0; y < p.plane(0).Rows(); ++y)
      for (int x = 0; x < p.plane(0).RowBytes(); x += 4) {
        uint8_t* q = p.plane(0).Row(y) + x;
        const uint8_t y0 = static_cast<uint8_t>(16 + rng() % 220), y1 = static_cast<uint8_t>(16 + rng() % 220);
        // One block is two pixels sharing a chroma pair: cb y0 cr y1 for UYVY, y0 cb y1 cr for
        // YUYV.
        const uint8_t block[4] = {uyvy ? cb : y0, uyvy ? y0 : cb, uyvy ? cr : y1, uyvy ? y1 : cr};
        std::memcpy(q, block, 4);
      }
    return;
  }
  for (int y = 0; y < p.plane(0).Rows(); ++y)
    for (int x = 0; x < p.plane(0).RowBytes(); ++x) p.plane(0).Row(y)[x] = static_cast<uint8_t>(16 + rng() % 220);
  // A single extra plane holds cb and cr in turn, so even bytes take cb; with two extra planes the
  // first is cb and the second cr.
  for (int k = 1; k <= info.extraPlanes; ++k)
    for (int y = 0; y < p.plane(k).Rows(); ++y)
      for (int x = 0; x < p.plane(k).RowBytes(); ++x)
        p.plane(k).Row(y)[x] = info.extraPlanes == 1 ? (x % 2 ? cr : cb) : (k == 1 ? cb : cr);
}

// Chroma is flat within a picture, so the two sides may upsample it with different filters and
// still agree; what remains under test is the matrix, the range and the layout.
TEST_P(PixmapGraphOracle, ToRgbAgainstLibswscale) {
  std::mt19937 rng(24);
  for (const SwsCase& c : kSwsCases)
    for (auto [cb, cr] : {std::pair<uint8_t, uint8_t>{128, 128}, {90, 170}, {200, 60}}) {
      TestPicture src(c.format, 16, 8), ours(kPixmapFormatXRGB8888, 16, 8), theirs(kPixmapFormatXRGB8888, 16, 8);
      FillFlatChroma(src, rng, cb, cr);
      ASSERT_TRUE(PixmapBlit(ours.pixmap(), src.pixmap()));
      // BGR0 has the byte order of XRGB8888, and its range is given as full.
      Sws(src.pixmap(), c.av, theirs.pixmap(), AV_PIX_FMT_BGR0, c.colorspace, c.range, 1);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16 * 4; ++x) {
          // The fourth byte carries no colour, and the two sides need not fill it alike.
          if (x % 4 == 3) continue;
          ASSERT_NEAR(ours.plane(0).Row(y)[x], theirs.plane(0).Row(y)[x], 2)
              << GetPixmapFormatInfo(c.format).name << " " << x / 4 << "," << y << " chroma " << int(cb);
        }
    }
}

// One colour fills the whole picture, so the choice of chroma downsampling filter cannot show and
// a tolerance of 1 is enough.
TEST_P(PixmapGraphOracle, FromFlatRgbAgainstLibswscale) {
  std::mt19937 rng(25);
  for (const SwsCase& c : kSwsCases)
    for (int colour = 0; colour < 4; ++colour) {
      TestPicture src(kPixmapFormatXRGB8888, 16, 8), ours(c.format, 16, 8), theirs(c.format, 16, 8);
      const uint32_t rgb = static_cast<uint32_t>(rng()) & 0xFFFFFF;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) std::memcpy(src.plane(0).Row(y) + 4 * x, &rgb, 4);
      ASSERT_TRUE(PixmapBlit(ours.pixmap(), src.pixmap()));
      // The ranges trade places compared with the test above: full for the RGB source, the case's
      // own for the destination.
      Sws(src.pixmap(), AV_PIX_FMT_BGR0, theirs.pixmap(), c.av, c.colorspace, 1, c.range);
      const PixmapFormatInfo& info = GetPixmapFormatInfo(c.format);
      for (int k = 0; k <= info.extraPlanes; ++k)
        for (int y = 0; y < ours.plane(k).Rows(); ++y)
          for (int x = 0; x < ours.plane(k).RowBytes(); ++x)
            ASSERT_NEAR(ours.plane(k).Row(y)[x], theirs.plane(k).Row(y)[x], 1)
                << info.name << " plane " << k << " " << x << "," << y << " rgb " << std::hex << rgb;
    }
}

// Half-float planes: 8-bit samples become b x (1/255) as halves, and come back exactly.
TEST_P(PixmapGraphOracle, HalfFloatPlanes) {
  std::mt19937 rng(26);
  TestPicture src(kPixmapFormatYUV422, 11, 3), half(kPixmapFormatYUV422_16F, 11, 3), back(kPixmapFormatYUV422, 11, 3);
  src.FillRandom(rng);
  ASSERT_TRUE(PixmapBlit(half.pixmap(), src.pixmap()));
  ASSERT_TRUE(PixmapBlit(back.pixmap(), half.pixmap()));
  // Given by its bits and multiplied, not divided by 255, because a single-precision division can
  // round to a different last bit and the halves are compared exactly.
  const float k = std::bit_cast<float>(0x3B808081u);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < src.plane(p).RowBytes(); ++x) {
        const float f = static_cast<float>(src.plane(p).Row(y)[x]) * k;
        const uint8_t* h = half.plane(p).Row(y) + 2 * x;
        // Each half is put together low byte first from two bytes.
        ASSERT_EQ(h[0] | (h[1] << 8), pixmap::FloatToHalf(&f)) << p << " " << x;
        // The way back can be exact because halves below 1.0 lie at most 1/2048 apart, far finer
        // than the 1/255 between neighbouring samples.
        ASSERT_EQ(back.plane(p).Row(y)[x], src.plane(p).Row(y)[x]);
      }
}

// Packed variants of one space take apart and put together byte for byte.
TEST_P(PixmapGraphOracle, PackedLayoutsExact) {
  std::mt19937 rng(27);
  // The odd width makes each packed row end in a block that is half used: 9 pixels take five
  // blocks, and the second luma of the fifth lies outside the picture.
  TestPicture uyvy(kPixmapFormatUYVY_709, 9, 3), yuyv(kPixmapFormatYUYV_709, 9, 3), planes(kPixmapFormatYUV422_709, 9, 3),
      again(kPixmapFormatUYVY_709, 9, 3);
  uyvy.FillRandom(rng);
  ASSERT_TRUE(PixmapBlit(yuyv.pixmap(), uyvy.pixmap()));
  ASSERT_TRUE(PixmapBlit(planes.pixmap(), uyvy.pixmap()));
  for (int y = 0; y < 3; ++y) {
    const uint8_t* u = uyvy.plane(0).Row(y);
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(yuyv.plane(0).Row(y)[4 * j], u[4 * j + 1]);
      EXPECT_EQ(yuyv.plane(0).Row(y)[4 * j + 1], u[4 * j]);
      EXPECT_EQ(planes.plane(1).Row(y)[j], u[4 * j]);
      EXPECT_EQ(planes.plane(2).Row(y)[j], u[4 * j + 2]);
      EXPECT_EQ(planes.plane(0).Row(y)[2 * j], u[4 * j + 1]);
      // For j = 4 the second luma would be sample 9 of a 9-pixel row, so it is not compared.
      if (j < 4) {
        EXPECT_EQ(planes.plane(0).Row(y)[2 * j + 1], u[4 * j + 3]);
      }
    }
  }
  ASSERT_TRUE(PixmapBlit(again.pixmap(), planes.pixmap()));
  // 18 bytes are 9 pixels at two bytes each; they end after the first luma of the fifth block,
  // before its cr and its surplus luma.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(again.plane(0).Row(y), uyvy.plane(0).Row(y), 18), 0);
}

// Interlaced 4:2:0 keeps its fields apart: chroma rows of the first field go to
// even picture rows, those of the second to odd rows, and back.
TEST_P(PixmapGraphOracle, InterlacedFields) {
  for (int32_t code : {kPixmapFormatYUV420i, kPixmapFormatYUV420i_709}) {
    // The 4:4:4 format has the same matrix and range, so the conversion only moves chroma and
    // samples can be compared for equality.
    const int32_t flat = code == kPixmapFormatYUV420i ? kPixmapFormatYUV444 : kPixmapFormatYUV444_709;
    TestPicture fields(code, 6, 8), full(flat, 6, 8), back(code, 6, 8);
    for (int y = 0; y < 8; ++y) std::memset(fields.plane(0).Row(y), 16 + 20 * y, 6);
    // Even chroma rows hold 190 + p and odd ones 60 + p. If the fields were mixed, values between
    // the two would appear in the full picture.
    for (int p = 1; p <= 2; ++p)
      for (int y = 0; y < 4; ++y) std::memset(fields.plane(p).Row(y), y % 2 ? 60 + p : 190 + p, 3);
    ASSERT_TRUE(PixmapBlit(full.pixmap(), fields.pixmap()));
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(std::memcmp(full.plane(0).Row(y), fields.plane(0).Row(y), 6), 0);
      for (int p = 1; p <= 2; ++p)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(full.plane(p).Row(y)[x], y % 2 ? 60 + p : 190 + p) << y;
    }
    ASSERT_TRUE(PixmapBlit(back.pixmap(), full.pixmap()));
    for (int p = 1; p <= 2; ++p)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) ASSERT_EQ(back.plane(p).Row(y)[x], fields.plane(p).Row(y)[x]) << y;
  }
}

// libavcodec's v210 codec as the layout oracle, both ways.
struct CodecDeleter {
  // The FFmpeg free functions take the address of a pointer and null it; here that is the
  // parameter, so the unique_ptr itself is not touched.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Returns null if the codec is missing from the libavcodec build or does not open, which the test
// turns into a failure. The caller owns the context.
std::unique_ptr<AVCodecContext, CodecDeleter> OpenV210(bool encoder, int w, int h) {
  const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_V210) : avcodec_find_decoder(AV_CODEC_ID_V210);
  if (!codec) return nullptr;
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  // A video encoder wants a time base before it is opened; the rate has no bearing on the bytes.
  ctx->time_base = {1, 25};
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

TEST_P(PixmapGraphOracle, V210AgainstLibavcodec) {
  // v210 packs 6 pixels into 16 bytes and pads rows to 128 bytes. 48 pixels are 8 groups, exactly
  // 128 bytes, so there is no padding to compare.
  constexpr int w = 48, h = 4;  // the decoder works in slices of four rows
  std::mt19937 rng(28);
  // Encoded by libavcodec, read by us.
  auto enc = OpenV210(true, w, h);
  ASSERT_TRUE(enc);
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  frame->width = w;
  frame->height = h;
  frame->format = AV_PIX_FMT_YUV422P10LE;
  // Width, height and format must be set before this call, which sizes the planes from them.
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  // Samples run from 64 to 940, the 10-bit studio luma range, away from the codes at both ends
  // that v210 reserves. Rows are stepped by linesize in bytes, which may exceed the row's own
  // length.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < (p ? w / 2 : w); ++x)
        reinterpret_cast<uint16_t*>(frame->data[p] + y * frame->linesize[p])[x] = static_cast<uint16_t>(64 + rng() % 877);
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  ASSERT_EQ(avcodec_send_frame(enc.get(), frame.get()), 0);
  ASSERT_EQ(avcodec_receive_packet(enc.get(), packet.get()), 0);
  const int stride = packet->size / h;
  ASSERT_EQ(stride, 128);
  TestPicture v210(kPixmapFormatV210, w, h), planes(kPixmapFormatYUV422, w, h);
  for (int y = 0; y < h; ++y) std::memcpy(v210.plane(0).Row(y), packet->data + y * stride, stride);
  ASSERT_TRUE(PixmapBlit(planes.pixmap(), v210.pixmap()));
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < (p ? w / 2 : w); ++x) {
        const int v10 = reinterpret_cast<uint16_t*>(frame->data[p] + y * frame->linesize[p])[x];
        // The 10-bit scale maps by 255/1023 and not by dropping two bits: 940 becomes 234.3, not
        // 235.
        ASSERT_NEAR(planes.plane(p).Row(y)[x], v10 * 255.0 / 1023.0, 1.0) << p << " " << x;
      }
  // Written by us, decoded by libavcodec.
  TestPicture ours(kPixmapFormatV210, w, h);
  // Uses the planes decoded in the first half as its source, so this half depends on that one
  // having passed.
  ASSERT_TRUE(PixmapBlit(ours.pixmap(), planes.pixmap()));
  auto dec = OpenV210(false, w, h);
  ASSERT_TRUE(dec);
  // libavcodec may read past the end of the packet, so the buffer needs this tail; the vector
  // fills it with zeros.
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * h + AV_INPUT_BUFFER_PADDING_SIZE);
  for (int y = 0; y < h; ++y) std::memcpy(bytes.data() + y * stride, ours.plane(0).Row(y), stride);
  std::unique_ptr<AVPacket, PacketDeleter> in(av_packet_alloc());
  // The packet gets a plain pointer and no buffer reference, so the vector keeps ownership. It is
  // declared before the packet and therefore outlives it.
  in->data = bytes.data();
  in->size = stride * h;
  ASSERT_EQ(avcodec_send_packet(dec.get(), in.get()), 0);
  std::unique_ptr<AVFrame, FrameDeleter> out(av_frame_alloc());
  ASSERT_EQ(avcodec_receive_frame(dec.get(), out.get()), 0);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < (p ? w / 2 : w); ++x) {
        const int v10 = reinterpret_cast<uint16_t*>(out->data[p] + y * out->linesize[p])[x];
        // The widened value is compared on the 10-bit scale: a sample of 100 should come out near
        // 401.2.
        ASSERT_NEAR(v10, planes.plane(p).Row(y)[x] * 1023.0 / 255.0, 1.0) << p << " " << x;
      }
}

PIXMAP_VARIANTS(PixmapGraphOracle);

}  // namespace
