// The conversion, field, plane and fixed-factor generators on hand-made rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <typeinfo>
#include <vector>

#include "generators.h"
#include "memory_routines.h"
#include "test_pictures.h"

namespace {

using namespace pixmap;

// A source leaf over caller rows, `rowBytes` apart.
struct Leaf {
  // Takes over the bytes and points the source at them, so a Leaf has to stay in place and outlive
  // every generator made from out(), which carries the address of src. The body runs after both
  // members exist, so the bound address is that of the final buffer.
  Leaf(std::vector<uint8_t> bytes, int w, int h, uint32_t word, int rowBytes)
      : data(std::move(bytes)), src(w, h, word, rowBytes) {
    src.BindSource(data.data(), rowBytes, nullptr);
  }
  GenOutput out() { return {&src, 0}; }
  // The source only points at these bytes, so they must not be resized. Some tests also read them
  // back as the expected values.
  std::vector<uint8_t> data;
  OrvPixmapGenSrc src;
};

// Fetches one row of one output as a copy, because the fetched pointer belongs to the generator.
// Every call requests a one-row window and starts again, so a generator can be read repeatedly and
// in any row order. The byte count must not exceed the row.
std::vector<uint8_t> Row(IOrvPixmapGen& g, int y, int output, size_t bytes) {
  g.RequestRows(0, 0);
  g.Start();
  const uint8_t* r = g.FetchRow(y, output);
  return std::vector<uint8_t>(r, r + bytes);
}

// The index counts whole 32-bit words, not bytes. Copying with memcpy avoids an unaligned or
// wrongly typed read, and the value comes out in the host's byte order.
uint32_t Word32(const std::vector<uint8_t>& v, size_t i = 0) {
  uint32_t w;
  std::memcpy(&w, v.data() + 4 * i, 4);
  return w;
}
uint16_t Word16(const std::vector<uint8_t>& v, size_t i = 0) {
  return static_cast<uint16_t>(v[2 * i] | (v[2 * i + 1] << 8));
}
// Stores the low byte first, matching Word16: 0x7FFF becomes FF 7F.
std::vector<uint8_t> Bytes16(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> v;
  for (uint16_t w : words) v.insert(v.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
  return v;
}
std::vector<uint8_t> Floats(std::initializer_list<float> fs) {
  std::vector<uint8_t> v(fs.size() * 4);
  std::memcpy(v.data(), fs.begin(), v.size());
  return v;
}

class PixmapGraphGenerators : public pixmap_test::PixmapVariants {};

// Each packing is tried on values where an error in a mask or a shift shows: full channels, a lone
// unused bit, and a single mid value.
TEST_P(PixmapGraphGenerators, RgbPackings) {
  Leaf l1555(Bytes16({0x7FFF, 0x8000}), 2, 1, MakeWord(7, 1, 3), 4);
  OrvPixmapGen_X1R5G5B5_To_X8R8G8B8 a(l1555.out());
  const auto ra = Row(a, 0, 0, 8);
  // A channel of 31 widens to 255 and the top byte stays 0. The second pixel has only bit 15 set,
  // which is no colour, so it comes out black.
  EXPECT_EQ(Word32(ra, 0), 0x00FFFFFFu);
  EXPECT_EQ(Word32(ra, 1), 0u);
  OrvPixmapGen_X1R5G5B5_To_X8R8G8B8_MMX am(l1555.out());
  EXPECT_EQ(Row(am, 0, 0, 8), ra);
  Leaf l565(Bytes16({0x07E0}), 1, 1, MakeWord(6, 1, 3), 2);
  OrvPixmapGen_R5G6B5_To_X8R8G8B8 b(l565.out());
  EXPECT_EQ(Word32(Row(b, 0, 0, 4)), 0x0000FF00u);
  // The bytes run blue, green, red, unused. The zero in the fourth has no effect on either 16-bit
  // result below, where white fills all the colour bits.
  Leaf white({0xFF, 0xFF, 0xFF, 0x00}, 1, 1, MakeWord(9, 1, 3), 4);
  OrvPixmapGen_X8R8G8B8_To_R5G6B5 c(white.out());
  EXPECT_EQ(Word16(Row(c, 0, 0, 2)), 0xFFFF);
  OrvPixmapGen_X8R8G8B8_To_X1R5G5B5 d(white.out());
  EXPECT_EQ(Word16(Row(d, 0, 0, 2)), 0x7FFF);
  Leaf rgb({1, 2, 3, 4, 5, 6}, 2, 1, MakeWord(8, 1, 3), 6);
  OrvPixmapGen_R8G8B8_To_A8R8G8B8 e(rgb.out());
  OrvPixmapGen_R8G8B8_To_X8R8G8B8_MMX em(rgb.out());
  // Unlike the 16-bit unpackers above, the 24-bit ones fill the fourth byte with 255. The vector
  // class must do this too, although its name has an X where the plain one has an A.
  EXPECT_EQ(Row(e, 0, 0, 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_EQ(Row(em, 0, 0, 8), Row(e, 0, 0, 8));
  Leaf g5(Bytes16({0x03E0, 0x8000 | 0x0200}), 2, 1, MakeWord(7, 1, 3), 4);
  OrvPixmapGen_X1R5G5B5_To_R5G6B5 f(g5.out());
  const auto rf = Row(f, 0, 0, 4);
  // Green grows from five bits to six by repeating its top bit: 31 gives (31 << 1) | (31 >> 4) =
  // 63, and 63 << 5 is 0x07E0. The next pixel's 16 gives 33.
  EXPECT_EQ(Word16(rf, 0), 0x07E0);
  EXPECT_EQ(Word16(rf, 1), ((16 << 1) | (16 >> 4)) << 5);  // bit 15 ignored
  Leaf g6(Bytes16({0xFFFF}), 1, 1, MakeWord(6, 1, 3), 2);
  OrvPixmapGen_R5G6B5_To_X1R5G5B5 g(g6.out());
  // Green loses its lowest bit and red and blue keep theirs, so white fills the 15 colour bits and
  // bit 15 stays clear.
  EXPECT_EQ(Word16(Row(g, 0, 0, 2)), 0x7FFF);
}

// The vector packings over long rows give their base classes' bytes.
template <typename Base, typename Vector>
void SameBytes(int inBytes, int outBytes, uint32_t type) {
  std::mt19937 rng(31);
  // 37 is not a multiple of 4, 8 or 16, so a vector loop of any of those widths leaves a remainder
  // for its tail code.
  constexpr int w = 37;
  std::vector<uint8_t> bytes(static_cast<size_t>(inBytes) * w);
  for (auto& v : bytes) v = static_cast<uint8_t>(rng());
  Leaf l(bytes, w, 1, MakeWord(type, 1, 3), inBytes * w);
  Base base(l.out());
  Vector vector(l.out());
  // Both generators read the same leaf, so the random input is identical. The output size is
  // passed in because it may differ from the input: 3 to 4 bytes turns 111 bytes into 148.
  EXPECT_EQ(Row(base, 0, 0, static_cast<size_t>(outBytes) * w), Row(vector, 0, 0, static_cast<size_t>(outBytes) * w))
      << typeid(Vector).name();
}

// The arguments are input bytes per pixel, output bytes per pixel and the type code of the source
// format.
TEST(PixmapGraphGeneratorsVector, RgbPackingsMatchTheirBases) {
  SameBytes<OrvPixmapGen_X1R5G5B5_To_X8R8G8B8, OrvPixmapGen_X1R5G5B5_To_X8R8G8B8_MMX>(2, 4, 7);
  SameBytes<OrvPixmapGen_R5G6B5_To_X8R8G8B8, OrvPixmapGen_R5G6B5_To_X8R8G8B8_MMX>(2, 4, 6);
  SameBytes<OrvPixmapGen_R8G8B8_To_A8R8G8B8, OrvPixmapGen_R8G8B8_To_X8R8G8B8_MMX>(3, 4, 8);
  SameBytes<OrvPixmapGen_X8R8G8B8_To_X1R5G5B5, OrvPixmapGen_X8R8G8B8_To_X1R5G5B5_MMX>(4, 2, 9);
  SameBytes<OrvPixmapGen_X8R8G8B8_To_R5G6B5, OrvPixmapGen_X8R8G8B8_To_R5G6B5_MMX>(4, 2, 9);
  SameBytes<OrvPixmapGen_X8R8G8B8_To_R8G8B8, OrvPixmapGen_X8R8G8B8_To_R8G8B8_MMX>(4, 3, 9);
  SameBytes<OrvPixmapGen_X1R5G5B5_To_R5G6B5, OrvPixmapGen_X1R5G5B5_To_R5G6B5_MMX>(2, 2, 7);
  SameBytes<OrvPixmapGen_R5G6B5_To_X1R5G5B5, OrvPixmapGen_R5G6B5_To_X1R5G5B5_MMX>(2, 2, 6);
}

TEST_P(PixmapGraphGenerators, Palettes) {
  // Entry n is n times 0x111111, so an output pixel shows directly which index was looked up.
  const uint32_t palette[16] = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777,
                                0x888888, 0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF};
  // The high half of each byte is the left pixel, so B4 1F holds the indexes 11, 4, 1 and 15.
  Leaf l({0xB4, 0x1F}, 4, 1, MakeWord(3, 1, 1), 2);
  OrvPixmapGen_Pal4_To_X8R8G8B8 g(l.out());
  // The converter needs only the palette. Its pixels come from the leaf, which has its own
  // binding, so the pixel pointer is null here.
  g.BindSource(nullptr, 0, palette);
  const auto r = Row(g, 0, 0, 16);
  EXPECT_EQ(Word32(r, 0), 0xBBBBBBu);
  EXPECT_EQ(Word32(r, 1), 0x444444u);
  EXPECT_EQ(Word32(r, 2), 0x111111u);
  EXPECT_EQ(Word32(r, 3), 0xFFFFFFu);
  // The highest bit is the leftmost pixel: A0 is 1010 0000, and a width of 3 reads 1, 0, 1.
  Leaf bits({0xA0}, 3, 1, MakeWord(1, 1, 1), 1);
  OrvPixmapGen_Pal1_To_X8R8G8B8 one(bits.out());
  one.BindSource(nullptr, 0, palette);
  const auto r1 = Row(one, 0, 0, 12);
  EXPECT_EQ(Word32(r1, 0), 0x111111u);
  EXPECT_EQ(Word32(r1, 1), 0u);
  EXPECT_EQ(Word32(r1, 2), 0x111111u);
}

TEST_P(PixmapGraphGenerators, FloatsAndHalves) {
  Leaf f(Floats({-0.3f, 0.5f, 1.2f, 1.0f}), 4, 1, MakeWord(13, 1, 5), 16);
  OrvPixmapGen_32F_To_8 to8(f.out());
  // Values are clamped to 0 and 1 before coding: -0.3 gives 0 and 1.2 gives 255. The middle one is
  // 0.5 x 255 = 127.5, which rounds to 128.
  EXPECT_EQ(Row(to8, 0, 0, 4), (std::vector<uint8_t>{0, 128, 255, 255}));
  Leaf bytes({0, 1, 128, 255}, 4, 1, MakeWord(4, 1, 5), 4);
  OrvPixmapGen_8_To_32F to32(bytes.out());
  const auto r = Row(to32, 0, 0, 16);
  // Written as bits so that the factor is one exact float, since the results below are compared
  // for equality and not within a tolerance.
  const float k = std::bit_cast<float>(0x3B808081u);
  for (int i = 0; i < 4; ++i) {
    float v;
    std::memcpy(&v, &r[4 * i], 4);
    EXPECT_EQ(v, static_cast<float>(bytes.data[i]) * k);
  }
  // Every half converts exactly to float and back.
  std::vector<uint8_t> halves;
  // Steps of 7 take 9363 of the 65536 bit patterns, spread over both signs and the whole exponent
  // range.
  for (uint32_t h = 0; h < 65536; h += 7) halves.insert(halves.end(), {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)});
  const int n = static_cast<int>(halves.size() / 2);
  Leaf lh(halves, n, 1, MakeWord(10, 1, 5), 2 * n);
  OrvPixmapGen_16F_To_32F up(lh.out());
  // The two converters are chained, and Row drives only the second one. The row request and the
  // start have to reach the first through it.
  OrvPixmapGen_32F_To_16F down({&up, 0});
  const auto back = Row(down, 0, 0, halves.size());
  for (int i = 0; i < n; ++i) {
    const uint16_t h = Word16(halves, i);
    // A NaN has all exponent bits set and a nonzero fraction. It is left out because its fraction
    // need not survive the trip, while infinities are kept: 0xFC00 is a multiple of 7 and is
    // checked.
    const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF);
    if (!nan) {
      ASSERT_EQ(Word16(back, i), h) << i;
    }
  }
  Leaf rgbaF(Floats({1.0f, 0.5f, 0.0f, 7.0f}), 1, 1, MakeWord(14, 1, 3), 16);
  OrvPixmapGen_X32B32G32R32F_To_X8R8G8B8 pack(rgbaF.out());
  // Red 1.0 gives FF, green 0.5 gives 80 and blue 0. The fourth float is dropped, not clamped: 7.0
  // would otherwise put FF in the top byte.
  EXPECT_EQ(Word32(Row(pack, 0, 0, 4)), 0x00FF8000u);
}

// The "v210" row of float Y and chroma rows of width w.
std::vector<uint8_t> EncodeV210(const std::vector<float>& y, const std::vector<float>& c) {
  const auto bytes = [](const std::vector<float>& f) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f.data()),
                                reinterpret_cast<const uint8_t*>(f.data()) + 4 * f.size());
  };
  const int w = static_cast<int>(y.size()), cw = static_cast<int>(c.size());
  Leaf ly(bytes(y), w, 1, MakeWord(13, 2, 11), 4 * w);
  Leaf lc(bytes(c), cw, 1, MakeWord(13, 2, 11), 4 * cw);
  // The inputs go in as Cr, Y, Cb. One chroma leaf serves both ends, so equal Cb and Cr fields are
  // expected in the coded words.
  OrvPixmapGen_32F_To_V210 enc(lc.out(), ly.out(), lc.out());
  // The filler is not zero, so the zeros expected after the last pixel must really have been
  // written. 64 bytes hold four groups of 16 bytes, or 24 pixels.
  std::vector<uint8_t> row(64, 0xEE);
  enc.RequestRows(0, 0);
  enc.Start();
  enc.WriteRow(row.data(), 0);
  return row;
}

TEST_P(PixmapGraphGenerators, V210) {
  // One Y of 1.0 codes as 1023; a row of width 7 writes two groups, then zeros to 24 pixels.
  const int w = 7;
  // Two pixels share a chroma sample, rounded up, so width 7 needs 4 samples.
  std::vector<float> y(w, 1.0f), c((w + 1) / 2, 0.5f);
  y[1] = 0.0f;
  const std::vector<uint8_t> row = EncodeV210(y, c);
  const auto word = [&](int i) { return Word32(row, i); };
  // Three 10-bit fields fill a word from the low end up. Chroma 0.5 is 511.5 of 1023 and rounds to
  // 512.
  EXPECT_EQ(word(0), 512u | (1023u << 10) | (512u << 20));  // Cb0 Y0 Cr0
  EXPECT_EQ(word(1) & 1023, 0u);                             // Y1 = 0
  EXPECT_EQ(word(4), 512u | (1023u << 10) | (512u << 20));  // Cb3, Y6, Cr3
  // Pixel 6 is the last one, and word 4 already holds its Y and both chroma values, so the rest of
  // the group is zero.
  EXPECT_EQ(word(5), 0u);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(word(i), 0u) << i;
  // NaN (as a half-float source gives it) codes as 0 like a negative value, and an
  // infinity as 1023.
  std::vector<float> yn(w, std::numeric_limits<float>::quiet_NaN()), cn(c.size(), -std::numeric_limits<float>::quiet_NaN());
  yn[1] = std::numeric_limits<float>::infinity();
  const std::vector<uint8_t> nanRow = EncodeV210(yn, cn);
  // Comparisons with NaN are false, so a clamp has to be ordered to let NaN end up at 0. The
  // chroma NaN has its sign set, which must make no difference.
  EXPECT_EQ(Word32(nanRow, 0), 0u);     // Cb0 Y0 Cr0
  EXPECT_EQ(Word32(nanRow, 1), 1023u);  // Y1 Cb1 Y2
  EXPECT_EQ(Word32(nanRow, 2), 0u);
  // And back: 10-bit values over 1023.
  Leaf lv(row, w, 1, MakeWord(19, 2, 11), 64);
  OrvPixmapGen_V210_To_32F dec(lv.out());
  // Output 0 is a chroma plane of half width, rounded up, and output 1 is luma at full width.
  EXPECT_EQ(dec.OutputWidth(0), 4);
  EXPECT_EQ(dec.OutputWidth(1), 7);
  const auto luma = Row(dec, 0, 1, 28);
  float v;
  std::memcpy(&v, &luma[0], 4);
  EXPECT_EQ(v, 1.0f);
  std::memcpy(&v, &luma[4], 4);
  EXPECT_EQ(v, 0.0f);
  const auto cb = Row(dec, 0, 2, 16);
  std::memcpy(&v, &cb[0], 4);
  // Not 0.5 again: the value was coded as 512, so the decoder returns 512 of 1023. Luma 0 and 1
  // have exact codes and come back unchanged.
  EXPECT_EQ(v, 512.0f / 1023.0f);
}

TEST_P(PixmapGraphGenerators, FixedMatrices) {
  // Studio black and white through both fixed converters and back.
  Leaf y({16, 235}, 2, 1, MakeWord(4, 1, 11), 2);
  Leaf c({128, 128}, 2, 1, MakeWord(4, 1, 11), 2);
  // The YCbCr converters take Cr, Y and Cb in that order. With neutral chroma both matrices reduce
  // to scaling Y, so they must agree: 16 is black, 235 is white and the fourth byte is 255.
  OrvPixmapGenYCbCr601ToRGB32 a(c.out(), y.out(), c.out());
  OrvPixmapGenYCbCr709ToRGB32 b(c.out(), y.out(), c.out());
  for (IOrvPixmapGen* g : {static_cast<IOrvPixmapGen*>(&a), static_cast<IOrvPixmapGen*>(&b)}) {
    const auto r = Row(*g, 0, 0, 8);
    EXPECT_EQ(Word32(r, 0), 0xFF000000u);
    EXPECT_EQ(Word32(r, 1), 0xFFFFFFFFu);
  }
  OrvPixmapGenYCbCr601ToRGB32_MMX m(c.out(), y.out(), c.out());
  const auto rm = Row(m, 0, 0, 8);
  // For the MMX converter only the fourth byte of both pixels is asserted here.
  EXPECT_EQ(rm[3], 255);
  EXPECT_EQ(rm[7], 255);
  Leaf rgb({0, 0, 0, 0, 255, 255, 255, 0}, 2, 1, MakeWord(9, 1, 3), 8);
  OrvPixmapGenRGB32ToYCbCr601 p(rgb.out());
  OrvPixmapGenRGB32ToYCbCr709 q(rgb.out());
  OrvPixmapGenRGB32ToYCbCr601_SSE2 s(rgb.out());
  for (IOrvPixmapGen* g : {static_cast<IOrvPixmapGen*>(&p), static_cast<IOrvPixmapGen*>(&q), static_cast<IOrvPixmapGen*>(&s)}) {
    // The outputs are numbered like the inputs of the reverse converters: 0 is Cr, 1 is Y and 2 is
    // Cb.
    EXPECT_EQ(Row(*g, 0, 0, 2), (std::vector<uint8_t>{128, 128}));
    EXPECT_EQ(Row(*g, 0, 1, 2), (std::vector<uint8_t>{16, 235}));
    EXPECT_EQ(Row(*g, 0, 2, 2), (std::vector<uint8_t>{128, 128}));
  }
  // The SSE2 coefficients stay within one level of the reference.
  std::mt19937 rng(4);
  std::vector<uint8_t> px(4 * 256);
  for (auto& v : px) v = static_cast<uint8_t>(rng());
  Leaf many(px, 256, 1, MakeWord(9, 1, 3), 1024);
  OrvPixmapGenRGB32ToYCbCr601 ref(many.out());
  OrvPixmapGenRGB32ToYCbCr601_SSE2 vec(many.out());
  for (int k = 0; k < 3; ++k) {
    const auto a1 = Row(ref, 0, k, 256), a2 = Row(vec, 0, k, 256);
    for (int i = 0; i < 256; ++i) EXPECT_LE(std::abs(a1[i] - a2[i]), 1);
  }
  // Its vector body gives its own rule's bytes, across the vector width and tails.
  for (const int w : {1, 7, 8, 13, 4095}) {
    std::vector<uint8_t> wide(4 * w);
    for (auto& v : wide) v = static_cast<uint8_t>(rng());
    Leaf row(wide, w, 1, MakeWord(9, 1, 3), 4 * w);
    OrvPixmapGenRGB32ToYCbCr601_SSE2 g(row.out());
    const auto cr = Row(g, 0, 0, w), luma = Row(g, 0, 1, w), cb = Row(g, 0, 2, w);
    const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    for (int i = 0; i < w; ++i) {
      const int b = wide[4 * i], gr = wide[4 * i + 1], r = wide[4 * i + 2];
      // Fixed point with 15 fraction bits, where the added constant is the offset plus a half for
      // rounding: 16.5 x 32768 = 540672. White gives 28141 x 255 + 540672 = 7716627, and shifting
      // right by 15 yields 235.
      ASSERT_EQ(luma[i], clamp((3208 * b + 16519 * gr + 8414 * r + 540672) >> 15)) << w << " " << i;
      // Here the constant is 128.5 x 32768 = 4210688. The right shift acts on the sum after the
      // offset is added, so a negative colour difference still rounds the same way.
      ASSERT_EQ(cr[i], clamp((14392 * r - 12050 * gr - 2340 * b + 4210688) >> 15)) << w << " " << i;
      ASSERT_EQ(cb[i], clamp((14392 * b - 9535 * gr - 4857 * r + 4210688) >> 15)) << w << " " << i;
    }
  }
  // Neutral chroma stays neutral and Y unchanged in every 601/709 converter.
  Leaf yy({16, 100, 235}, 3, 1, MakeWord(4, 1, 11), 3);
  Leaf cc({128, 128, 128}, 3, 1, MakeWord(4, 1, 11), 3);
  OrvPixmapGenYCbCr601ToYCbCr709 u(cc.out(), yy.out(), cc.out());
  OrvPixmapGenYCbCr709ToYCbCr601 v(cc.out(), yy.out(), cc.out());
  for (IOrvPixmapGen* g : {static_cast<IOrvPixmapGen*>(&u), static_cast<IOrvPixmapGen*>(&v)}) {
    EXPECT_EQ(Row(*g, 0, 0, 3), (std::vector<uint8_t>{128, 128, 128}));
    EXPECT_EQ(Row(*g, 0, 1, 3), (std::vector<uint8_t>{16, 100, 235}));
    EXPECT_EQ(Row(*g, 0, 2, 3), (std::vector<uint8_t>{128, 128, 128}));
  }
  // Neutral chroma in float is 128/255, the value of the byte 128, and not 0.5. With 0.5 the two
  // matrices would see a small colour and shift Y.
  const float c0 = 128.0f / 255.0f;
  Leaf fy(Floats({0.1f, 0.7f}), 2, 1, MakeWord(13, 1, 11), 8);
  Leaf fc(Floats({c0, c0}), 2, 1, MakeWord(13, 1, 11), 8);
  OrvPixmapGenYCbCr601ToYCbCr709_32F fu(fc.out(), fy.out(), fc.out());
  OrvPixmapGenYCbCr709ToYCbCr601_32F fv(fc.out(), fy.out(), fc.out());
  for (IOrvPixmapGen* g : {static_cast<IOrvPixmapGen*>(&fu), static_cast<IOrvPixmapGen*>(&fv)}) {
    // Whole bytes are compared, so Y and neutral chroma have to come through the float matrices
    // without a change in the last bit.
    EXPECT_EQ(Row(*g, 0, 1, 8), fy.data);
    EXPECT_EQ(Row(*g, 0, 0, 8), fc.data);
  }
}

TEST_P(PixmapGraphGenerators, FieldsAndPlanes) {
  std::vector<uint8_t> rows;
  for (int y = 0; y < 5; ++y) rows.insert(rows.end(), {static_cast<uint8_t>(y), 0});
  Leaf five(rows, 2, 5, MakeWord(4, 1, 5), 2);
  OrvPixmapGen_SplitFields split(five.out(), 2);
  // Five rows split into rows 0, 2 and 4 and rows 1 and 3, so the first field has one row more.
  EXPECT_EQ(split.OutputHeight(0), 3);
  EXPECT_EQ(split.OutputHeight(1), 2);
  OrvPixmapGen_MergeFields merge({&split, 0}, {&split, 1}, 2, 5, 2);
  merge.RequestRows(0, 0);
  merge.Start();
  for (int y = 0; y < 5; ++y) EXPECT_EQ(merge.FetchRow(y, 0)[0], y);

  Leaf seven({1, 2, 3, 4, 5, 6, 7}, 7, 1, MakeWord(4, 1, 5), 7);
  OrvPixmapGen_Swap8In16 sw(seven.out(), 7, 1, 7);
  OrvPixmapGen_Swap8In16_MMX swm(seven.out(), 7, 1, 7);
  // Bytes swap in pairs, and the seventh has no partner, so it stays where it is.
  EXPECT_EQ(Row(sw, 0, 0, 7), (std::vector<uint8_t>{2, 1, 4, 3, 6, 5, 7}));
  EXPECT_EQ(Row(swm, 0, 0, 7), Row(sw, 0, 0, 7));

  Leaf y5({10, 11, 12, 13, 14}, 5, 1, MakeWord(4, 1, 11), 5);
  Leaf cb({20, 21, 22}, 3, 1, MakeWord(4, 1, 11), 3);
  Leaf cr({30, 31, 32}, 3, 1, MakeWord(4, 1, 11), 3);
  OrvPixmapGen_B8x3_To_B8G8_R8G8 uyvy(cr.out(), y5.out(), cb.out());
  // Two pixels share each block of Cb, Y, Cr, Y. Five pixels need three blocks, and the plain
  // packer fills the missing sixth Y with the last one, 14.
  EXPECT_EQ(Row(uyvy, 0, 0, 12), (std::vector<uint8_t>{20, 10, 30, 11, 21, 12, 31, 13, 22, 14, 32, 14}));
  OrvPixmapGen_B8x3_To_B8G8_R8G8_MMX uyvyMmx(cr.out(), y5.out(), cb.out());
  // The MMX packer puts 0 in the missing Y instead of repeating 14, so the two classes agree only
  // within the picture's width. The same holds for the other byte order below.
  EXPECT_EQ(Row(uyvyMmx, 0, 0, 12), (std::vector<uint8_t>{20, 10, 30, 11, 21, 12, 31, 13, 22, 14, 32, 0}));
  OrvPixmapGen_B8x3_To_G8B8_G8R8 yuyv(cr.out(), y5.out(), cb.out());
  EXPECT_EQ(Row(yuyv, 0, 0, 12), (std::vector<uint8_t>{10, 20, 11, 30, 12, 21, 13, 31, 14, 22, 14, 32}));
  OrvPixmapGen_B8x3_To_G8B8_G8R8_MMX yuyvMmx(cr.out(), y5.out(), cb.out());
  EXPECT_EQ(Row(yuyvMmx, 0, 0, 12), (std::vector<uint8_t>{10, 20, 11, 30, 12, 21, 13, 31, 14, 22, 0, 32}));
  Leaf y3({10, 11, 12}, 3, 1, MakeWord(4, 1, 11), 3);
  OrvPixmapGen_B8x3_To_X8R8G8B8 xvyu(cr.out(), y3.out(), cb.out());
  // Chroma is not shared between pixels here, so all three planes have the same width. Each pixel
  // is Cb, Y, Cr and a constant 255.
  EXPECT_EQ(Row(xvyu, 0, 0, 12), (std::vector<uint8_t>{20, 10, 30, 255, 21, 11, 31, 255, 22, 12, 32, 255}));
  OrvPixmapGen_B8x2_To_B8R8 nv(cb.out(), cr.out());
  OrvPixmapGen_B8x2_To_B8R8_MMX nvm(cb.out(), cr.out());
  // The first constructor argument takes the first byte of each pair, so this order gives Cb
  // before Cr.
  EXPECT_EQ(Row(nv, 0, 0, 6), (std::vector<uint8_t>{20, 30, 21, 31, 22, 32}));
  EXPECT_EQ(Row(nvm, 0, 0, 6), Row(nv, 0, 0, 6));

  // Vector pickers and interleaver over long rows equal their base classes.
  std::mt19937 rng(9);
  std::vector<uint8_t> wide(4 * 61);
  for (auto& v : wide) v = static_cast<uint8_t>(rng());
  Leaf lw(wide, 61, 1, MakeWord(9, 1, 11), 4 * 61);
  for (int offset = 0; offset < 4; ++offset) {
    OrvPixmapGen_8In32 a(lw.out(), offset, 61, 1);
    OrvPixmapGen_8In32_MMX b(lw.out(), offset, 61, 1);
    EXPECT_EQ(Row(a, 0, 0, 61), Row(b, 0, 0, 61));
  }
  for (int offset = 0; offset < 2; ++offset) {
    // 121 samples two bytes apart reach at most byte 241, within the 244 of the row. The Even
    // class answers for offset 0 and the Odd class for offset 1.
    OrvPixmapGen_8In16 a(lw.out(), offset, 121, 1);
    OrvPixmapGen_8In16_Even_MMX even(lw.out(), offset, 121, 1);
    OrvPixmapGen_8In16_Odd_MMX odd(lw.out(), offset, 121, 1);
    EXPECT_EQ(Row(a, 0, 0, 121), offset ? Row(odd, 0, 0, 121) : Row(even, 0, 0, 121));
  }
  // 243 bytes are 121 pairs and a single byte, so the long row checks the unpaired end as well.
  OrvPixmapGen_Swap8In16 s1(lw.out(), 121, 1, 243);
  OrvPixmapGen_Swap8In16_MMX s2(lw.out(), 121, 1, 243);
  EXPECT_EQ(Row(s1, 0, 0, 243), Row(s2, 0, 0, 243));
}

TEST_P(PixmapGraphGenerators, FixedFactorResamplers) {
  Leaf three({10, 20, 30}, 3, 1, MakeWord(4, 1, 11), 3);
  OrvPixmapGenResampleRow_d2_p0_lin_u8 down(three.out());
  // Weights 1, 2, 1 around every second pixel, with edges repeated: (10 + 2 x 10 + 20 + 2) >> 2 =
  // 13 and (20 + 2 x 30 + 30 + 2) >> 2 = 28.
  EXPECT_EQ(Row(down, 0, 0, 2), (std::vector<uint8_t>{13, 28}));
  Leaf two({10, 20}, 2, 1, MakeWord(4, 1, 11), 2);
  OrvPixmapGenResampleRow_x2_p0_lin_u8 up(two.out());
  OrvPixmapGenResampleRow_x2_p0_lin_u8_ISSE upIsse(two.out());
  // Even outputs copy a pixel, and odd ones average it with the next: (10 + 20) / 2 = 15. The last
  // has no right neighbour and repeats 20.
  EXPECT_EQ(Row(up, 0, 0, 4), (std::vector<uint8_t>{10, 15, 20, 20}));
  EXPECT_EQ(Row(upIsse, 0, 0, 4), Row(up, 0, 0, 4));

  // 2x column enlarger, output row 0: rows -1 and 0 with weights 1 and 3.
  std::vector<uint8_t> col(2 * 16);
  for (int x = 0; x < 16; ++x) col[x] = 40, col[16 + x] = 80;
  Leaf rows2(col, 16, 2, MakeWord(4, 1, 11), 16);
  OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8 c2(rows2.out());
  // Row -1 clamps to row 0, so both weights fall on 40 and the top row is unchanged.
  EXPECT_EQ(Row(c2, 0, 0, 16), std::vector<uint8_t>(16, 40));
  EXPECT_EQ(Row(c2, 1, 0, 16), std::vector<uint8_t>(16, 50));  // (3 x 40 + 80 + 2) >> 2
  // 4x column enlarger: rows 0 of 0 and 1 of 8 give rows 2..5 of 1, 3, 5, 7.
  std::vector<uint8_t> ramp(2 * 24);
  for (int x = 0; x < 24; ++x) ramp[24 + x] = 8;
  Leaf rows4(ramp, 24, 2, MakeWord(4, 1, 11), 24);
  OrvPixmapGenResampleCol_d4_pn38_lin_u8 c4(rows4.out());
  OrvPixmapGenResampleCol_d4_pn38_lin_u8_ISSE c4i(rows4.out());
  for (IOrvPixmapGen* g : {static_cast<IOrvPixmapGen*>(&c4), static_cast<IOrvPixmapGen*>(&c4i)}) {
    g->RequestRows(0, 0);
    g->Start();
    const uint8_t want[] = {1, 3, 5, 7};
    // Output row y lies at (y + 0.5) / 4 - 0.5 between the source rows: y = 2 gives 0.125 and y =
    // 5 gives 0.875, which times 8 are 1 and 7. The rows are fetched in rising order after a
    // single start.
    for (int y = 2; y <= 5; ++y) {
      const uint8_t* r = g->FetchRow(y, 0);
      for (int x = 0; x < 24; ++x) ASSERT_EQ(r[x], want[y - 2]) << y << " " << x;
    }
  }
  // Column reducers: ceil(h / 2) and floor((h + 2) / 4) rows.
  std::vector<uint8_t> tall(9, 100);
  Leaf nine(tall, 1, 9, MakeWord(4, 1, 11), 1);
  OrvPixmapGenResampleCol_x2_phalf_lin_u8 r2(nine.out());
  OrvPixmapGenResampleCol_x4_p1half_lin_u8 r4(nine.out());
  // Nine rows give (9 + 1) / 2 = 5 and (9 + 2) / 4 = 2, so the twofold reducer keeps a partial
  // last group while the fourfold one drops it.
  EXPECT_EQ(r2.OutputHeight(0), 5);
  EXPECT_EQ(r4.OutputHeight(0), 2);
  // Output row 4 straddles source rows 8 and 9, and row 9 does not exist. An even picture must
  // stay at 100, so the edge row has to be repeated and the weights have to add up to one.
  EXPECT_EQ(Row(r2, 4, 0, 1)[0], 100);
  EXPECT_EQ(Row(r4, 1, 0, 1)[0], 100);
}

// Test bodies declared with TEST_P run only for the parameters a suite is instantiated with, so
// the fixture needs this line.
PIXMAP_VARIANTS(PixmapGraphGenerators);

}  // namespace
