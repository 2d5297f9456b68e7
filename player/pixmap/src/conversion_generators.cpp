// Sample conversions: RGB packings, palettes, floats and half-floats, v210 and
// the colour matrices.
#include <bit>
#include <cmath>
#include <cstring>

#include "converter_cells.h"
#include "generators.h"
#include "memory_routines.h"
#include "rgb_to_planar.h"
#include "span_routines.h"

namespace pixmap {

// Converts pictures a row at a time between packed RGB, palette indexes, floats, half-floats, v210
// and YCbCr. The constructors settle the output's format word and row size; ComputeRow then
// fetches row y of its source or sources and fills one output row. Split components keep the order
// Cr, Y, Cb, both in the source lists and in a three-plane output row, whose planes lie one
// WindowPitch apart. The integer matrices fold bias and rounding into one added constant per
// output, while the matrices with float output work on a 0 to 1 scale and do not clamp.
const ColorMatrixSpec kMatrixBT601 = {0.299f, 0.114f, 0.0f, -0.3441363f, 1.772f,
                                      1.402f, -0.7141363f, 0.0f};
// The chroma weights follow from the first two values: 1.8556 is 2 * (1 - 0.0722) and 1.5748 is 2
// * (1 - 0.2126). The green weights are stored negative, so code using this record adds them.
const ColorMatrixSpec kMatrixBT709 = {0.2126f, 0.0722f, 0.0f, -0.1873243f, 1.8556f,
                                      1.5748f, -0.4681243f, 0.0f};

// Maps 0..1 to 0..255, rounding to nearest with ties to even, and saturates outside that range.
uint8_t SatFloat(float x) {
  if (!(x > -1.0f)) return 0;  // also NaN
  if (x > 2.0f) return 255;
  // At 12582912 (1.5 * 2^23) neighbouring floats are 1 apart, so the addition itself rounds to a
  // whole number and the subtraction recovers it. For x = 0.5 the product 127.5 becomes 128. The
  // fma rounds once only, and the sum must not be simplified algebraically. The early returns keep
  // the product within -255..510.
  const float v = std::fma(x, 255.0f, 12582912.0f) - 12582912.0f;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)));
}

namespace {

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline float LoadF(const uint8_t* row, int i) {
  float f;
  // memcpy lets the row be read at any byte alignment and without aliasing trouble.
  std::memcpy(&f, row + 4 * static_cast<ptrdiff_t>(i), 4);
  return f;
}
inline void StoreF(uint8_t* row, int i, float f) {
  std::memcpy(row + 4 * static_cast<ptrdiff_t>(i), &f, 4);
}
// Repeats the top bits in the freed low bits so that the full range is reached: 31 gives 255 and
// 16 gives 128 | 4 = 132. A plain shift would stop at 248.
inline uint8_t Expand5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }
// The same for six bits: 63 gives 255 and 32 gives 128 | 2 = 130.
inline uint8_t Expand6(unsigned c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }
inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// ---- RGB packings ------------------------------------------------------------------

#define PIXMAP_SIMPLE_CTOR(Name, Type, Bytes) \
  Name::Name(GenOutput s)                     \
      : OrvPixmapGenWindowBasedOneSourceSimple(s, WithType(s.gen->OutputFormat(s.output), Type), Bytes) { \
    s.gen->RequestRows(0, 0);                 \
  }

// The two numbers are the type code put into the output's format word and the bytes per output
// pixel. They must agree with what the class's ComputeRow writes.
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_X1R5G5B5_To_X8R8G8B8, 9, 4)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_R5G6B5_To_X8R8G8B8, 9, 4)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_R8G8B8_To_A8R8G8B8, 9, 4)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_X8R8G8B8_To_X1R5G5B5, 7, 2)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_X8R8G8B8_To_R5G6B5, 6, 2)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_X8R8G8B8_To_R8G8B8, 8, 3)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_X1R5G5B5_To_R5G6B5, 6, 2)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_R5G6B5_To_X1R5G5B5, 7, 2)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_8_To_32F, 13, 4)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_32F_To_8, 4, 1)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_X32B32G32R32F_To_X8R8G8B8, 9, 4)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_32F_To_16F, 10, 2)
PIXMAP_SIMPLE_CTOR(OrvPixmapGen_16F_To_32F, 13, 4)
#undef PIXMAP_SIMPLE_CTOR

void OrvPixmapGen_X1R5G5B5_To_X8R8G8B8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    // Blue sits in the low five bits and becomes the first byte. 0x7C00, pure red, gives the bytes
    // 0, 0, 255, 0.
    const unsigned v = Load16(s + 2 * i);
    dst[4 * i] = Expand5(v & 31);
    dst[4 * i + 1] = Expand5((v >> 5) & 31);
    dst[4 * i + 2] = Expand5((v >> 10) & 31);
    dst[4 * i + 3] = 0;
  }
}

void OrvPixmapGen_R5G6B5_To_X8R8G8B8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    const unsigned v = Load16(s + 2 * i);
    dst[4 * i] = Expand5(v & 31);
    dst[4 * i + 1] = Expand6((v >> 5) & 63);
    // No mask is needed: v comes from 16 bits, so the shift leaves just the five red bits.
    dst[4 * i + 2] = Expand5(v >> 11);
    dst[4 * i + 3] = 0;
  }
}

void OrvPixmapGen_R8G8B8_To_A8R8G8B8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    dst[4 * i] = s[3 * i];
    dst[4 * i + 1] = s[3 * i + 1];
    dst[4 * i + 2] = s[3 * i + 2];
    // The fourth byte is filled with 255 here, where the expansions from 16 bits write 0.
    dst[4 * i + 3] = 255;
  }
}

void OrvPixmapGen_X8R8G8B8_To_X1R5G5B5::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  // Low bits are cut off, not rounded: 7 becomes 0 and 255 becomes 31. Bit 15 stays 0, and the
  // source's fourth byte is not read.
  for (int i = 0; i < m_width; ++i)
    Store16(dst + 2 * i, (s[4 * i] >> 3) | ((s[4 * i + 1] >> 3) << 5) | ((s[4 * i + 2] >> 3) << 10));
}

void OrvPixmapGen_X8R8G8B8_To_R5G6B5::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i)
    Store16(dst + 2 * i, (s[4 * i] >> 3) | ((s[4 * i + 1] >> 2) << 5) | ((s[4 * i + 2] >> 3) << 11));
}

void OrvPixmapGen_X8R8G8B8_To_R8G8B8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    dst[3 * i] = s[4 * i];
    dst[3 * i + 1] = s[4 * i + 1];
    dst[3 * i + 2] = s[4 * i + 2];
  }
}

void OrvPixmapGen_X1R5G5B5_To_R5G6B5::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    const unsigned v = Load16(s + 2 * i);
    // Green grows from five to six bits by repeating its top bit, so 31 becomes 63 and 16 becomes
    // 33.
    const unsigned g5 = (v >> 5) & 31;
    Store16(dst + 2 * i, (v & 31) | (((g5 << 1) | (g5 >> 4)) << 5) | (((v >> 10) & 31) << 11));
  }
}

void OrvPixmapGen_R5G6B5_To_X1R5G5B5::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    const unsigned v = Load16(s + 2 * i);
    // Green drops its lowest bit. That exactly undoes the widening from X1R5G5B5, so 16 to 33 and
    // back gives 16 again.
    Store16(dst + 2 * i, (v & 31) | ((((v >> 5) & 63) >> 1) << 5) | ((v >> 11) << 10));
  }
}

// The processor-specific packings run the vector RGB cells over one row: the
// same bytes as their base classes. The 24-to-32 form then writes its base
// class's 255 into the fourth byte.
namespace {

// Wraps one row as a picture of height 1, so that a whole-picture cell can serve ComputeRow. No
// pitch is set because RowOf multiplies it by y, which is 0 for the only row. The const_cast is
// needed because one record type describes both source and destination.
void CellRow(ConverterCell cell, uint8_t* dst, const uint8_t* src, int w) {
  Pixmap d, s;
  d.data = dst;
  s.data = const_cast<uint8_t*>(src);
  d.w = s.w = w;
  d.h = s.h = 1;
  cell(d, s, w, 1);
}

}  // namespace

#if defined(__x86_64__)
// No run-time processor test is needed, since SSE2 is part of every x86-64 processor. Other
// targets use the reference cells, which give the same bytes.
#define PIXMAP_VECTOR(cell) cell##_MMX
#else
#define PIXMAP_VECTOR(cell) cell
#endif
#define PIXMAP_CELL_ROW(Name, Cell) \
  void Name::ComputeRow(uint8_t* dst, int y) { CellRow(PIXMAP_VECTOR(Cell), dst, SourceRow(y), m_width); }
PIXMAP_CELL_ROW(OrvPixmapGen_X1R5G5B5_To_X8R8G8B8_MMX, XRGB1555ToXRGB8888Cell)
PIXMAP_CELL_ROW(OrvPixmapGen_R5G6B5_To_X8R8G8B8_MMX, RGB565ToXRGB8888Cell)
PIXMAP_CELL_ROW(OrvPixmapGen_X8R8G8B8_To_X1R5G5B5_MMX, XRGB8888ToXRGB1555Cell)
PIXMAP_CELL_ROW(OrvPixmapGen_X8R8G8B8_To_R5G6B5_MMX, XRGB8888ToRGB565Cell)
PIXMAP_CELL_ROW(OrvPixmapGen_X8R8G8B8_To_R8G8B8_MMX, XRGB8888ToRGB888Cell)
PIXMAP_CELL_ROW(OrvPixmapGen_X1R5G5B5_To_R5G6B5_MMX, XRGB1555ToRGB565Cell)
PIXMAP_CELL_ROW(OrvPixmapGen_R5G6B5_To_X1R5G5B5_MMX, RGB565ToXRGB1555Cell)
#undef PIXMAP_CELL_ROW

void OrvPixmapGen_R8G8B8_To_X8R8G8B8_MMX::ComputeRow(uint8_t* dst, int y) {
  CellRow(PIXMAP_VECTOR(RGB888ToXRGB8888Cell), dst, SourceRow(y), m_width);
  for (int i = 0; i < m_width; ++i) dst[4 * i + 3] = 255;
}
#undef PIXMAP_VECTOR

// ---- palettes ------------------------------------------------------------------------

OrvPixmapGenBase_Pal_To_X8R8G8B8::OrvPixmapGenBase_Pal_To_X8R8G8B8(GenOutput s, int bits)
    : OrvPixmapGenWindowBasedOneSourceSimple(
          s, MakeWord(9, WordSampling(s.gen->OutputFormat(s.output)), 3), 4),
      m_bits(bits) {}

// Expands packed indexes of m_bits each, with the leftmost pixel in the highest bits of its byte.
// m_bits has to divide 8. With 4 bits, pixel 3 lies in byte 1 at shift 8 - 4 * 2 = 0, the low
// half.
void OrvPixmapGenBase_Pal_To_X8R8G8B8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  const int perByte = 8 / m_bits;
  const unsigned mask = (1u << m_bits) - 1;
  // Runs from right to left: each write starts at or after the byte just read, so indexes still to
  // be read would survive even if both rows shared a buffer.
  for (int i = m_width - 1; i >= 0; --i) {
    const int shift = 8 - m_bits * (i % perByte + 1);
    const unsigned index = (s[i / perByte] >> shift) & mask;
    std::memcpy(dst + 4 * i, m_palette + index, 4);
  }
}

// ---- floats ----------------------------------------------------------------------------

void OrvPixmapGen_8_To_32F::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  // This bit pattern is the float nearest to 1/255, so 255 maps to exactly 1.0, and SatFloat turns
  // each result back into the byte it came from.
  const float k = std::bit_cast<float>(0x3B808081u);
  for (int i = 0; i < m_width; ++i) StoreF(dst, i, static_cast<float>(s[i]) * k);
}

void OrvPixmapGen_32F_To_8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  // Comes after the source row is fetched and before the float work, as in the matrix converters
  // below.
  EndSimdSection();
  for (int i = 0; i < m_width; ++i) dst[i] = SatFloat(LoadF(s, i));
}

void OrvPixmapGen_X32B32G32R32F_To_X8R8G8B8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  EndSimdSection();
  for (int i = 0; i < m_width; ++i) {
    // The floats are stored red first and the bytes blue first, hence the reversed indexes. The
    // fourth float of each pixel is not read.
    dst[4 * i] = SatFloat(LoadF(s, 4 * i + 2));
    dst[4 * i + 1] = SatFloat(LoadF(s, 4 * i + 1));
    dst[4 * i + 2] = SatFloat(LoadF(s, 4 * i));
    dst[4 * i + 3] = 0;
  }
}

void OrvPixmapGen_32F_To_16F::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    const float f = LoadF(s, i);
    Store16(dst + 2 * i, FloatToHalf(&f));
  }
}

void OrvPixmapGen_16F_To_32F::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  for (int i = 0; i < m_width; ++i) {
    uint32_t bits;
    // The result arrives as the bit pattern of a float, so it is copied as bits; a numeric
    // conversion would change the value.
    HalfToFloat(Load16(s + 2 * i), &bits);
    std::memcpy(dst + 4 * i, &bits, 4);
  }
}

// ---- v210 -------------------------------------------------------------------------------

OrvPixmapGen_V210_To_32F::OrvPixmapGen_V210_To_32F(GenOutput s)
    : OrvPixmapGenWindowBasedOneSource(
          s, -1, -1, WithType(s.gen->OutputFormat(s.output), 13),
          (s.gen->OutputWidth(s.output) + 5) / 6 * 24, 3) {
  s.gen->RequestRows(0, 0);
}

// Output 1 is luma at full width; the others are chroma at half width, rounded up, so a width of 7
// gives 4 samples.
int OrvPixmapGen_V210_To_32F::OutputWidth(int output) const {
  return output == 1 ? m_width : (m_width + 1) / 2;
}

// Serves output 0, the Cr plane at the start of the window row. Just the real samples are copied,
// without the padding that ComputeRow fills to complete a group.
void OrvPixmapGen_V210_To_32F::WriteRow(uint8_t* dst, int y) {
  std::memcpy(dst, FetchRow(y, 0), static_cast<size_t>(OutputWidth(0)) * 4);
}

// Unpacks groups of four 32-bit words into six luma, three Cb and three Cr floats. The fields run
// Cb, Y, Cr, Y through the words, so a component's position shifts from one word to the next.
void OrvPixmapGen_V210_To_32F::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  uint8_t* cr = dst;
  uint8_t* luma = dst + WindowPitch();
  uint8_t* cb = dst + 2 * WindowPitch();
  // Field 0 is the lowest ten bits. Codes are scaled over the full 0..1023 with no black offset
  // removed, so 1023 gives 1.0.
  const auto value = [](uint32_t word, int field) {
    return static_cast<float>((word >> (10 * field)) & 1023) / 1023.0f;
  };
  // A partial last group is decoded whole. Width 8 takes two groups, reads 32 source bytes and
  // writes 12 luma floats, which is why the constructor sizes rows as 24 bytes per started group.
  const int groups = (m_width + 5) / 6;
  for (int g = 0; g < groups; ++g) {
    uint32_t w[4];
    std::memcpy(w, s + 16 * g, 16);
    StoreF(cb, 3 * g, value(w[0], 0));
    StoreF(luma, 6 * g, value(w[0], 1));
    StoreF(cr, 3 * g, value(w[0], 2));
    StoreF(luma, 6 * g + 1, value(w[1], 0));
    StoreF(cb, 3 * g + 1, value(w[1], 1));
    StoreF(luma, 6 * g + 2, value(w[1], 2));
    StoreF(cr, 3 * g + 1, value(w[2], 0));
    StoreF(luma, 6 * g + 3, value(w[2], 1));
    StoreF(cb, 3 * g + 2, value(w[2], 2));
    StoreF(luma, 6 * g + 4, value(w[3], 0));
    StoreF(cr, 3 * g + 2, value(w[3], 1));
    StoreF(luma, 6 * g + 5, value(w[3], 2));
  }
}

// Size and format come from the luma source. Rows are padded to 128 bytes per started 48 pixels,
// so 1920 pixels take 40 * 128 = 5120 bytes.
OrvPixmapGen_32F_To_V210::OrvPixmapGen_32F_To_V210(GenOutput cr, GenOutput y, GenOutput cb)
    : OrvPixmapGenWindowBasedMulti({cr, y, cb}, y.gen->OutputWidth(y.output),
                                   y.gen->OutputHeight(y.output),
                                   WithType(y.gen->OutputFormat(y.output), 19),
                                   (y.gen->OutputWidth(y.output) + 47) / 48 * 128, 1) {}

void OrvPixmapGen_32F_To_V210::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* cr = SourceRow(0, y);
  const uint8_t* luma = SourceRow(1, y);
  const uint8_t* cb = SourceRow(2, y);
  const int chroma = (m_width + 1) / 2;
  // Turns one float sample into a ten-bit code. Positions past the end give 0, so a partial last
  // group never reads beyond its source row.
  const auto code = [](const uint8_t* row, int i, int n) -> uint32_t {
    if (i >= n) return 0;
    float v = LoadF(row, i);
    v = !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v);  // NaN codes as 0, as SatFloat gives it
    // The clamp above keeps the code within 0..1023; a larger value would spill into the
    // neighbouring field. In the default rounding mode ties go to even, so 0.5 gives 511.5 and
    // then 512.
    return static_cast<uint32_t>(std::nearbyint(v * 1023.0f));
  };
  const auto pack = [](uint32_t a, uint32_t b, uint32_t c) { return a | (b << 10) | (c << 20); };
  const int groups = (m_width + 5) / 6;
  // Data is filled out to 64 bytes per started 24 pixels, that is, four groups, so this is never
  // less than 16 * groups. Width 8 has 32 bytes of groups and a total of 64.
  const int totalBytes = (m_width + 23) / 24 * 64;
  for (int g = 0; g < groups; ++g) {
    const int l = 6 * g, c = 3 * g;
    const uint32_t w[4] = {
        pack(code(cb, c, chroma), code(luma, l, m_width), code(cr, c, chroma)),
        pack(code(luma, l + 1, m_width), code(cb, c + 1, chroma), code(luma, l + 2, m_width)),
        pack(code(cr, c + 1, chroma), code(luma, l + 3, m_width), code(cb, c + 2, chroma)),
        pack(code(luma, l + 4, m_width), code(cr, c + 2, chroma), code(luma, l + 5, m_width))};
    std::memcpy(dst + 16 * g, w, 16);
  }
  // Clears the groups after the last one written; for width 8 these are bytes 32 to 63.
  std::memset(dst + 16 * groups, 0, static_cast<size_t>(totalBytes - 16 * groups));
}

// ---- YCbCr to RGB --------------------------------------------------------------------------

OrvPixmapGenYCbCrToRGBBase::OrvPixmapGenYCbCrToRGBBase(GenOutput cr, GenOutput y, GenOutput cb,
                                                       uint32_t type, int bytesPerPixel)
    : OrvPixmapGenWindowBasedMulti(
          {cr, y, cb}, y.gen->OutputWidth(y.output), y.gen->OutputHeight(y.output),
          WithSpace(WithType(y.gen->OutputFormat(y.output), type), 3),
          y.gen->OutputWidth(y.output) * bytesPerPixel, 1) {}

// Rows y of the three sources Cr, Y, Cb, fetched before any float work.
#define PIXMAP_RGB_ROWS                    \
  const uint8_t* cr = SourceRow(0, y);     \
  const uint8_t* luma = SourceRow(1, y);   \
  const uint8_t* cb = SourceRow(2, y);     \
  EndSimdSection();

namespace {

// Weights per byte step, already divided by 255 so that the sums land on the 0..1 scale SatFloat
// expects. The two green weights are positive and get subtracted.
struct FixedRgbCoefficients {
  float kY, kCrR, kCrG, kCbG, kCbB;
};
FixedRgbCoefficients MakeFixed(float crR, float crG, float cbG, float cbB) {
  return {1.164f / 255.0f, crR / 255.0f, crG / 255.0f, cbG / 255.0f, cbB / 255.0f};
}
const FixedRgbCoefficients k601 = MakeFixed(1.596f, 0.813f, 0.391f, 2.018f);
const FixedRgbCoefficients k709 = MakeFixed(1.793f, 0.533f, 0.213f, 2.112f);

void FixedYCbCrToRgb32(const FixedRgbCoefficients& k, uint8_t* dst, const uint8_t* cr,
                       const uint8_t* luma, const uint8_t* cb, int n) {
  for (int i = 0; i < n; ++i) {
    // Luma 16 is black and 235 is white: 219 * 1.164 is 254.9, which SatFloat rounds to 255.
    // Values outside that range saturate.
    const float y = static_cast<float>(luma[i] - 16) * k.kY;
    const double c = cb[i] - 128, r = cr[i] - 128;
    // The chroma products and sums are done in double and narrowed once. Doing them in float could
    // move results that lie close to a rounding boundary.
    dst[4 * i] = SatFloat(static_cast<float>(y + static_cast<double>(k.kCbB) * c));
    dst[4 * i + 1] = SatFloat(
        static_cast<float>(y - static_cast<double>(k.kCrG) * r - static_cast<double>(k.kCbG) * c));
    dst[4 * i + 2] = SatFloat(static_cast<float>(y + static_cast<double>(k.kCrR) * r));
    dst[4 * i + 3] = 255;
  }
}

// a and b weigh Cr in red and green, c and d weigh Cb in green and blue. Results are not clamped,
// so they can leave 0..1, and pixels are stored red first, unlike the byte form.
void FloatYCbCrToRgb(float a, float b, float c, float d, uint8_t* dst, const uint8_t* cr,
                     const uint8_t* luma, const uint8_t* cb, int n) {
  // These are 16/255 and 128/255, the byte form's black level and chroma centre on the float
  // scale.
  const float k16 = std::bit_cast<float>(0x3D808081u), k128 = std::bit_cast<float>(0x3F008081u);
  for (int i = 0; i < n; ++i) {
    const float y = (LoadF(luma, i) - k16) * 1.164f;
    const float r = LoadF(cr, i) - k128, u = LoadF(cb, i) - k128;
    StoreF(dst, 4 * i, y + a * r);
    StoreF(dst, 4 * i + 1, y - b * r - c * u);
    StoreF(dst, 4 * i + 2, y + d * u);
    StoreF(dst, 4 * i + 3, 1.0f);
  }
}

}  // namespace

void OrvPixmapGenYCbCr601ToRGB32::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_RGB_ROWS
  FixedYCbCrToRgb32(k601, dst, cr, luma, cb, m_width);
}

void OrvPixmapGenYCbCr601ToRGB32_MMX::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_RGB_ROWS
  // The widest form the word allows; all give the same bytes.
  const YCbCrSpan span = SelectYCbCrSpan(kPixmapFormatXRGB8888, GetCpuFeatures() | CpuFeatureFlags::Mmx);
  // The span takes luma, Cb, Cr, not the Cr, Y, Cb order used elsewhere here. All three are byte
  // rows, so the compiler would not notice a swap.
  span(dst, luma, cb, cr, m_width);
  // The fourth byte is the base class's.
  for (int i = 0; i < m_width; ++i) dst[4 * i + 3] = 255;
}

void OrvPixmapGenYCbCr709ToRGB32::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_RGB_ROWS
  FixedYCbCrToRgb32(k709, dst, cr, luma, cb, m_width);
}

void OrvPixmapGenYCbCr601ToRGB32F::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_RGB_ROWS
  FloatYCbCrToRgb(1.596f, 0.813f, 0.391f, 2.018f, dst, cr, luma, cb, m_width);
}

void OrvPixmapGenYCbCr709ToRGB32F::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_RGB_ROWS
  FloatYCbCrToRgb(1.793f, 0.533f, 0.213f, 2.112f, dst, cr, luma, cb, m_width);
}

OrvPixmapGenYCbCrToRGB32Generic::OrvPixmapGenYCbCrToRGB32Generic(GenOutput cr, GenOutput y,
                                                                 GenOutput cb,
                                                                 const ColorMatrixSpec& m,
                                                                 bool studioRange)
    : OrvPixmapGenYCbCrToRGB32Base(cr, y, cb) {
  // The studio form (never asked for by the builder) scales luma by 255/219
  // and chroma by 255/224 around black 16.
  const double ys = studioRange ? 255.0 / 219.0 : 1.0;
  const double cs = studioRange ? 255.0 / 224.0 : 1.0;
  // The weights become integers with 16 fraction bits; 1.402, for example, becomes 91881.
  m_yc = RoundToInt(65536.0 * ys);
  m_crR = RoundToInt(65536.0 * m.crR * cs);
  m_crG = RoundToInt(65536.0 * m.crG * cs);
  m_cbG = RoundToInt(65536.0 * m.cbG * cs);
  m_cbB = RoundToInt(65536.0 * m.cbB * cs);
  m_yOffset = studioRange ? -16 * m_yc : 0;
  // Gathers the rounding half 32768, the chroma centre of 128 and the black level, so that
  // ComputeRow needs no subtraction per sample. With Cr at 128 the Cr term cancels and just the
  // rounding half remains.
  m_oR = 32768 - 128 * m_crR + m_yOffset;
  m_oG = 32768 - 128 * (m_crG + m_cbG) + m_yOffset;
  m_oB = 32768 - 128 * m_cbB + m_yOffset;
}

void OrvPixmapGenYCbCrToRGB32Generic::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_RGB_ROWS
  for (int i = 0; i < m_width; ++i) {
    // The green weights are added because they are negative already. With the BT.601 and BT.709
    // matrices the sums stay near 46 million at most, well inside 32 bits.
    const int32_t yy = m_yc * luma[i];
    dst[4 * i] = ClampInt(yy + m_cbB * cb[i] + m_oB);
    dst[4 * i + 1] = ClampInt(yy + m_cbG * cb[i] + m_crG * cr[i] + m_oG);
    dst[4 * i + 2] = ClampInt(yy + m_crR * cr[i] + m_oR);
    dst[4 * i + 3] = 255;
  }
}

// ---- RGB to YCbCr ------------------------------------------------------------------------

OrvPixmapGenRGB32ToYCbCrBase::OrvPixmapGenRGB32ToYCbCrBase(GenOutput s, uint32_t space)
    : OrvPixmapGenWindowBasedOneSource(s, -1, -1,
                                       WithSpace(WithType(s.gen->OutputFormat(s.output), 4), space),
                                       s.gen->OutputWidth(s.output), 3) {}

// The luma weights add up to 56284, or 219/255 in 16-bit fractions, so white gives 235 and black
// 16. The Cr weights add up to 0 and the Cb weights to -1, which keeps grey at 128. Chroma stays
// within 16..240, so no clamp is needed.
void OrvPixmapGenRGB32ToYCbCr601::ComputeRow(uint8_t* dst, int y) {
  EachPixel(dst, y, [&](int r, int g, int b, uint8_t& cr, uint8_t& luma, uint8_t& cb) {
    cr = static_cast<uint8_t>((28784 * r - 24103 * g - 4681 * b + 0x808000) >> 16);
    luma = static_cast<uint8_t>((16829 * r + 33039 * g + 6416 * b + 0x108000) >> 16);
    cb = static_cast<uint8_t>((28784 * b - 19071 * g - 9714 * r + 0x808000) >> 16);
  });
}

void OrvPixmapGenRGB32ToYCbCr601_SSE2::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  int done = 0;
#if defined(__x86_64__)
  // Returns how many pixels the vector code has finished; the loop below takes over from there.
  // Without it done stays 0 and the loop converts the whole row.
  done = RGB32ToYCbCr601Row_SSE2(s, dst, dst + WindowPitch(), dst + 2 * WindowPitch(), m_width);
#endif
  EachPixel(dst, s, done, [&](int r, int g, int b, uint8_t& cr, uint8_t& luma, uint8_t& cb) {
    // These weights have 15 fraction bits, not the 16 of the plain class, so results can differ
    // from it by rounding. 540672 is 16.5 * 32768 and 4210688 is 128.5 * 32768: the offset plus
    // the rounding half.
    luma = Clamp255((3208 * b + 16519 * g + 8414 * r + 540672) >> 15);
    cr = Clamp255((14392 * r - 12050 * g - 2340 * b + 4210688) >> 15);
    cb = Clamp255((14392 * b - 9535 * g - 4857 * r + 4210688) >> 15);
  });
}

// Same scheme as the 601 form: the luma weights again add up to 56284 and the offsets are the
// same, so the output ranges match and no clamp is needed.
void OrvPixmapGenRGB32ToYCbCr709::ComputeRow(uint8_t* dst, int y) {
  EachPixel(dst, y, [&](int r, int g, int b, uint8_t& cr, uint8_t& luma, uint8_t& cb) {
    cr = static_cast<uint8_t>((28784 * r - 26145 * g - 2639 * b + 0x808000) >> 16);
    luma = static_cast<uint8_t>((11966 * r + 40254 * g + 4064 * b + 0x108000) >> 16);
    cb = static_cast<uint8_t>((28784 * b - 22189 * g - 6596 * r + 0x808000) >> 16);
  });
}

OrvPixmapGenRGB32ToYCbCrGeneric::OrvPixmapGenRGB32ToYCbCrGeneric(GenOutput s,
                                                                 const ColorMatrixSpec& m,
                                                                 bool studioRange,
                                                                 uint32_t spaceBits)
    : OrvPixmapGenRGB32ToYCbCrBase(s, spaceBits >> 12) {
  const float kg = 1.0f - m.kr - m.kb;
  // Scales B - Y and R - Y so that chroma spans -0.5..0.5. For BT.601 sb is 0.5 / 0.886, which
  // makes blue's own Cb weight 0.5.
  const float sb = 0.5f / (1.0f - m.kb), sr = 0.5f / (1.0f - m.kr);
  // The studio form (never asked for by the builder) scales to 219 and 224 levels.
  const double ys = studioRange ? 219.0 / 255.0 : 1.0;
  const double cs = studioRange ? 224.0 / 255.0 : 1.0;
  m_y[0] = RoundToInt(65536.0 * m.kr * ys);
  m_y[1] = RoundToInt(65536.0 * kg * ys);
  m_y[2] = RoundToInt(65536.0 * m.kb * ys);
  m_cb[0] = RoundToInt(65536.0 * static_cast<float>(-m.kr * sb) * cs);
  m_cb[1] = RoundToInt(65536.0 * static_cast<float>(-kg * sb) * cs);
  m_cb[2] = RoundToInt(65536.0 * static_cast<float>((1.0f - m.kb) * sb) * cs);
  m_cr[0] = RoundToInt(65536.0 * static_cast<float>((1.0f - m.kr) * sr) * cs);
  m_cr[1] = RoundToInt(65536.0 * static_cast<float>(-kg * sr) * cs);
  m_cr[2] = RoundToInt(65536.0 * static_cast<float>(-m.kb * sr) * cs);
  // 16.5 or 0.5 in 16-bit fractions: the black level, if there is one, plus the rounding half. The
  // chroma offset is 128.5 in both cases.
  m_yOffset = studioRange ? 0x108000 : 0x8000;
  m_cOffset = 0x808000;
}

void OrvPixmapGenRGB32ToYCbCrGeneric::ComputeRow(uint8_t* dst, int y) {
  EachPixel(dst, y, [&](int r, int g, int b, uint8_t& cr, uint8_t& luma, uint8_t& cb) {
    luma = ClampInt(m_y[0] * r + m_y[1] * g + m_y[2] * b + m_yOffset);
    // At full range pure blue reaches 32768 * 255 + 0x808000, exactly 256.0, one step past a byte,
    // so these results need the clamp that the fixed matrices do without.
    cb = ClampInt(m_cb[0] * r + m_cb[1] * g + m_cb[2] * b + m_cOffset);
    cr = ClampInt(m_cr[0] * r + m_cr[1] * g + m_cr[2] * b + m_cOffset);
  });
}

// ---- YCbCr to YCbCr --------------------------------------------------------------------------

OrvPixmapGenYCbCrToYCbCrBase::OrvPixmapGenYCbCrToYCbCrBase(GenOutput cr, GenOutput y,
                                                           GenOutput cb, uint32_t spaceBits,
                                                           int bytesPerSample)
    : OrvPixmapGenWindowBasedMulti(
          {cr, y, cb}, y.gen->OutputWidth(y.output), y.gen->OutputHeight(y.output),
          WithSpace(y.gen->OutputFormat(y.output), spaceBits >> 12),
          y.gen->OutputWidth(y.output) * bytesPerSample, 3) {}

// Fetches all three source rows first, then sets up the output planes in the same Cr, Y, Cb order.
#define PIXMAP_YCC_ROWS                                  \
  const uint8_t* scr = SourceRow(0, y);                  \
  const uint8_t* sy = SourceRow(1, y);                   \
  const uint8_t* scb = SourceRow(2, y);                  \
  uint8_t* dcr = dst;                                    \
  uint8_t* dy = dst + WindowPitch();                     \
  uint8_t* dcb = dst + 2 * WindowPitch();

void OrvPixmapGenYCbCr601ToYCbCr709::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_YCC_ROWS
  for (int i = 0; i < m_width; ++i) {
    const int Y = sy[i], cb = scb[i], cr = scr[i];
    // With both chromas at 128 the bracket is 32777, which shifts down to 0, so grey keeps its
    // luma. Negative sums rely on the arithmetic shift, which rounds down.
    dy[i] = Clamp255(Y + ((2746377 - 7573 * cb - 13627 * cr) >> 16));
    dcb[i] = Clamp255((66758 * cb + 7512 * cr - 1085078) >> 16);
    dcr[i] = Clamp255((4918 * cb + 67196 * cr - 809251) >> 16);
  }
}

void OrvPixmapGenYCbCr709ToYCbCr601::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_YCC_ROWS
  for (int i = 0; i < m_width; ++i) {
    const int Y = sy[i], cb = scb[i], cr = scr[i];
    dy[i] = Clamp255(Y + ((6508 * cb + 12563 * cr - 2408320) >> 16));
    // The constant holds the rounding half, the output centre and the input centres together. For
    // neutral chroma, (64871 - 7252) * 128 + 0xFF680 is 0x808000, which gives 128.
    dcb[i] = Clamp255((64871 * cb - 7252 * cr + 0xFF680) >> 16);
    dcr[i] = Clamp255((64448 * cr - 4748 * cb + 0xBE600) >> 16);
  }
}

void OrvPixmapGenYCbCr601ToYCbCr709_32F::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_YCC_ROWS
  EndSimdSection();
  const float c0 = 128.0f / 255.0f;
  for (int i = 0; i < m_width; ++i) {
    const float Y = LoadF(sy, i), cb = LoadF(scb, i) - c0, cr = LoadF(scr, i) - c0;
    // Luma has weight 1, so its black level passes through unchanged and just the chroma needs
    // centring.
    StoreF(dy, i, Y - 0.1155497f * cb - 0.2079376f * cr);
    StoreF(dcb, i, c0 + 1.0186397f * cb + 0.114618f * cr);
    StoreF(dcr, i, c0 + 0.0750494f * cb + 1.0253271f * cr);
  }
}

void OrvPixmapGenYCbCr709ToYCbCr601_32F::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_YCC_ROWS
  EndSimdSection();
  const float c0 = 128.0f / 255.0f;
  // The luma weights are the integer form's own, divided by 65536, so that both forms agree on
  // them.
  const float kY1 = 6508.0f / 65536.0f, kY2 = 12563.0f / 65536.0f;
  for (int i = 0; i < m_width; ++i) {
    const float Y = LoadF(sy, i), cb = LoadF(scb, i) - c0, cr = LoadF(scr, i) - c0;
    StoreF(dy, i, Y + kY1 * cb + kY2 * cr);
    StoreF(dcb, i, c0 + 0.9898538f * cb - 0.1106525f * cr);
    StoreF(dcr, i, c0 - 0.072453f * cb + 0.9833978f * cr);
  }
}

// Builds the direct step from one YCbCr form to another: source to RGB, then the inverse of
// destination to RGB. Samples are row vectors, so m[r][c] is the weight of source component r in
// output c, with components in the order Y, Cb, Cr. The offsets in o are on the 0..1 scale.
void YCbCrGenericMatrix(const ColorMatrixSpec& dst, bool dstStudio, const ColorMatrixSpec& src,
                        bool srcStudio, float chromaStudioScale, float m[3][3], float o[3]) {
  const auto build = [&](const ColorMatrixSpec& s, bool studio, float a[3][3]) {
    const float rows[3][3] = {{1, 1, 1}, {s.cbR, s.cbG, s.cbB}, {s.crR, s.crG, s.crB}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a[r][c] = rows[r][c];
    if (studio) {
      // This is 255/219, which stretches the 219 studio luma steps to the full range.
      const float ys = std::bit_cast<float>(0x3F950A85u);
      for (int c = 0; c < 3; ++c) {
        a[0][c] = ys;
        a[1][c] *= chromaStudioScale;
        a[2][c] *= chromaStudioScale;
      }
    }
  };
  float S[3][3], D[3][3];
  build(src, srcStudio, S);
  build(dst, dstStudio, D);
  // D^-1 by the adjugate over the determinant.
  float adj[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Taking the indexes cyclically gives each cofactor its sign, so there is no separate plus
      // and minus pattern. Rows follow c and columns follow r, which supplies the adjugate's
      // transpose.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      adj[r][c] = D[r1][c1] * D[r2][c2] - D[r1][c2] * D[r2][c1];
    }
  const float det = D[0][0] * adj[0][0] + D[0][1] * adj[1][0] + D[0][2] * adj[2][0];
  float inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inv[r][c] = adj[r][c] / det;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = S[r][0] * inv[0][c] + S[r][1] * inv[1][c] + S[r][2] * inv[2][c];
  // The source's black level and chroma centre are removed before the matrix. Passing them through
  // m turns that into a constant per output, to which the destination's own levels are added
  // below.
  const float p[3] = {srcStudio ? -16.0f / 255.0f : -0.0f, -128.0f / 255.0f, -128.0f / 255.0f};
  for (int c = 0; c < 3; ++c) {
    float sum = p[0] * m[0][c];
    sum += p[1] * m[1][c];
    sum += p[2] * m[2][c];
    o[c] = sum;
  }
  o[0] += dstStudio ? 16.0f / 255.0f : 0.0f;
  o[1] += 128.0f / 255.0f;
  o[2] += 128.0f / 255.0f;
}

// Sets no coefficients. The float class builds on this constructor, passing 4 bytes per sample,
// and keeps its own floats.
OrvPixmapGenYCbCrToYCbCrGeneric::OrvPixmapGenYCbCrToYCbCrGeneric(GenOutput cr, GenOutput y,
                                                                 GenOutput cb, uint32_t spaceBits,
                                                                 int bytes)
    : OrvPixmapGenYCbCrToYCbCrBase(cr, y, cb, spaceBits, bytes) {}

OrvPixmapGenYCbCrToYCbCrGeneric::OrvPixmapGenYCbCrToYCbCrGeneric(
    GenOutput cr, GenOutput y, GenOutput cb, const ColorMatrixSpec& dstMatrix, bool dstStudio,
    const ColorMatrixSpec& srcMatrix, bool srcStudio, uint32_t spaceBits)
    : OrvPixmapGenYCbCrToYCbCrBase(cr, y, cb, spaceBits, 1) {
  float m[3][3], o[3];
  YCbCrGenericMatrix(dstMatrix, dstStudio, srcMatrix, srcStudio, std::bit_cast<float>(0x3F924925u),
                     m, o);
  // m[0][1] and m[0][2] are left out: luma adds equally to R, G and B in both spaces, so it has no
  // part in the output chroma. Equal source and destination settings give weights of 65536, 0, 0,
  // 65536, 0, 0, 65536.
  const float k[7] = {m[0][0], m[1][0], m[2][0], m[1][1], m[2][1], m[1][2], m[2][2]};
  for (int i = 0; i < 7; ++i) m_k[i] = RoundToInt(65536.0 * k[i]);
  // The offset goes from the 0..1 scale to byte steps and then to 16 fraction bits, with 0x8000
  // added as the rounding half.
  for (int i = 0; i < 3; ++i) m_off[i] = RoundToInt(255.0 * 65536.0 * o[i]) + 0x8000;
}

void OrvPixmapGenYCbCrToYCbCrGeneric::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_YCC_ROWS
  for (int i = 0; i < m_width; ++i) {
    const int32_t Y = sy[i], cb = scb[i], cr = scr[i];
    dy[i] = ClampInt(m_k[0] * Y + m_k[1] * cb + m_k[2] * cr + m_off[0]);
    dcb[i] = ClampInt(m_k[3] * cb + m_k[4] * cr + m_off[1]);
    dcr[i] = ClampInt(m_k[5] * cb + m_k[6] * cr + m_off[2]);
  }
}

OrvPixmapGenYCbCrToYCbCrGeneric_32F::OrvPixmapGenYCbCrToYCbCrGeneric_32F(
    GenOutput cr, GenOutput y, GenOutput cb, const ColorMatrixSpec& dstMatrix, bool dstStudio,
    const ColorMatrixSpec& srcMatrix, bool srcStudio, uint32_t spaceBits)
    : OrvPixmapGenYCbCrToYCbCrGeneric(cr, y, cb, spaceBits, 4) {
  float m[3][3], o[3];
  // The chroma studio scale here is about 1.138393 (255/224), while the integer class passes about
  // 1.142857, so the two sets of coefficients are not interchangeable when a studio range is
  // involved.
  YCbCrGenericMatrix(dstMatrix, dstStudio, srcMatrix, srcStudio, std::bit_cast<float>(0x3F91B6DBu),
                     m, o);
  const float k[7] = {m[0][0], m[1][0], m[2][0], m[1][1], m[2][1], m[1][2], m[2][2]};
  std::memcpy(m_m, k, sizeof k);
  // The size is taken from m_o, so m_o must not be larger than the three floats of o.
  std::memcpy(m_o, o, sizeof m_o);
}

void OrvPixmapGenYCbCrToYCbCrGeneric_32F::ComputeRow(uint8_t* dst, int y) {
  PIXMAP_YCC_ROWS
  EndSimdSection();
  for (int i = 0; i < m_width; ++i) {
    const float Y = LoadF(sy, i), cb = LoadF(scb, i), cr = LoadF(scr, i);
    // Samples are used as they come, because m_o already includes the removal of the chroma centre
    // and black level. Nothing is clamped.
    StoreF(dy, i, m_m[0] * Y + m_m[1] * cb + m_m[2] * cr + m_o[0]);
    StoreF(dcb, i, m_m[3] * cb + m_m[4] * cr + m_o[1]);
    StoreF(dcr, i, m_m[5] * cb + m_m[6] * cr + m_o[2]);
  }
}
#undef PIXMAP_YCC_ROWS
#undef PIXMAP_RGB_ROWS

}  // namespace pixmap
