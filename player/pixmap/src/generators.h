// The generators of the graph: sample conversions, colour matrices, fields,
// byte planes, packers and the fixed-factor chroma resamplers.
#pragma once

#include <cstdint>

#include "generator.h"

namespace pixmap {

// ---- shared arithmetic --------------------------------------------------------

// x x 255 rounded to nearest (ties to even), limited to 0..255.
uint8_t SatFloat(float x);
// 0 below 0, 255 from 2^24 on, else v >> 16.
inline uint8_t ClampInt(int32_t v) {
  // Both limits are tested before the shift because the cast keeps only the low eight bits: 1 <<
  // 24 shifted by 16 is 256, which would wrap to 0, and a small negative value would come out as
  // 255. The shift truncates, so 0x1FFFF gives 1; a caller that wants rounding to nearest must add
  // 0x8000 before the call.
  return static_cast<uint8_t>(v < 0 ? 0 : (v >= (1 << 24) ? 255 : v >> 16));
}

// Kr, Kb and the YCbCr-to-RGB coefficients of one standard.
struct ColorMatrixSpec {
  // The green weight has no field because the three luma weights sum to 1, so it is 1 - kr - kb.
  // For BT.601, with 0.299 and 0.114, that leaves 0.587.
  float kr, kb;
  float cbR, cbG, cbB;
  float crR, crG, crB;
};
// The extern is required: a const object at namespace scope otherwise has internal linkage and
// could not be defined in another source file.
extern const ColorMatrixSpec kMatrixBT601;
extern const ColorMatrixSpec kMatrixBT709;

// ---- one-source converters ------------------------------------------------------

#define PIXMAP_SIMPLE_GEN(Name)                                                   \
  class Name : public OrvPixmapGenWindowBasedOneSourceSimple {                   \
   public:                                                                        \
    explicit Name(GenOutput source);                                              \
    void ComputeRow(uint8_t* dst, int y) override;                                \
  };
// A variant adds no state and overrides nothing but ComputeRow, so its size, format and source
// handling are those set up by the inherited constructor. Its ComputeRow must therefore fill rows
// of exactly the layout the base promises. Base must be the direct base class, and anything the
// variant reads from it must be protected, not private.
#define PIXMAP_VARIANT_GEN(Name, Base)           \
  class Name : public Base {                     \
   public:                                       \
    using Base::Base;                            \
    void ComputeRow(uint8_t* dst, int y) override; \
  };

PIXMAP_SIMPLE_GEN(OrvPixmapGen_X1R5G5B5_To_X8R8G8B8)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_R5G6B5_To_X8R8G8B8)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_R8G8B8_To_A8R8G8B8)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_X8R8G8B8_To_X1R5G5B5)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_X8R8G8B8_To_R5G6B5)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_X8R8G8B8_To_R8G8B8)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_X1R5G5B5_To_R5G6B5)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_R5G6B5_To_X1R5G5B5)
PIXMAP_VARIANT_GEN(OrvPixmapGen_X1R5G5B5_To_X8R8G8B8_MMX, OrvPixmapGen_X1R5G5B5_To_X8R8G8B8)
PIXMAP_VARIANT_GEN(OrvPixmapGen_R5G6B5_To_X8R8G8B8_MMX, OrvPixmapGen_R5G6B5_To_X8R8G8B8)
PIXMAP_VARIANT_GEN(OrvPixmapGen_R8G8B8_To_X8R8G8B8_MMX, OrvPixmapGen_R8G8B8_To_A8R8G8B8)
PIXMAP_VARIANT_GEN(OrvPixmapGen_X8R8G8B8_To_X1R5G5B5_MMX, OrvPixmapGen_X8R8G8B8_To_X1R5G5B5)
PIXMAP_VARIANT_GEN(OrvPixmapGen_X8R8G8B8_To_R5G6B5_MMX, OrvPixmapGen_X8R8G8B8_To_R5G6B5)
PIXMAP_VARIANT_GEN(OrvPixmapGen_X8R8G8B8_To_R8G8B8_MMX, OrvPixmapGen_X8R8G8B8_To_R8G8B8)
PIXMAP_VARIANT_GEN(OrvPixmapGen_X1R5G5B5_To_R5G6B5_MMX, OrvPixmapGen_X1R5G5B5_To_R5G6B5)
PIXMAP_VARIANT_GEN(OrvPixmapGen_R5G6B5_To_X1R5G5B5_MMX, OrvPixmapGen_R5G6B5_To_X1R5G5B5)

PIXMAP_SIMPLE_GEN(OrvPixmapGen_8_To_32F)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_32F_To_8)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_X32B32G32R32F_To_X8R8G8B8)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_32F_To_16F)
PIXMAP_SIMPLE_GEN(OrvPixmapGen_16F_To_32F)

// Palette indices to 32-bit RGB; the palette arrives through BindSource.
class OrvPixmapGenBase_Pal_To_X8R8G8B8 : public OrvPixmapGenWindowBasedOneSourceSimple,
                                         public IOrvPixmapGenSrc {
 public:
  // The depth is fixed by the four subclasses below, which pass 1, 2, 4 or 8. An index of that
  // many bits reaches 2^bits - 1, so 4-bit pixels can address 16 palette entries and 8-bit pixels
  // 256.
  OrvPixmapGenBase_Pal_To_X8R8G8B8(GenOutput source, int bits);
  // The first two arguments are ignored because the index rows come from the source generator, not
  // from bound memory. Just the pointer is kept, so the palette must outlive the computing of
  // rows, and a changed palette is seen without binding again. Until the first call m_palette is
  // null.
  void BindSource(const void*, ptrdiff_t, const uint32_t* palette) override { m_palette = palette; }
  void ComputeRow(uint8_t* dst, int y) override;

 private:
  int m_bits;
  const uint32_t* m_palette = nullptr;
};
#define PIXMAP_PAL_GEN(Name, Bits)                                                        \
  class Name : public OrvPixmapGenBase_Pal_To_X8R8G8B8 {                                  \
   public:                                                                                \
    explicit Name(GenOutput source) : OrvPixmapGenBase_Pal_To_X8R8G8B8(source, Bits) {} \
  };
PIXMAP_PAL_GEN(OrvPixmapGen_Pal1_To_X8R8G8B8, 1)
PIXMAP_PAL_GEN(OrvPixmapGen_Pal2_To_X8R8G8B8, 2)
PIXMAP_PAL_GEN(OrvPixmapGen_Pal4_To_X8R8G8B8, 4)
PIXMAP_PAL_GEN(OrvPixmapGen_Pal8_To_X8R8G8B8, 8)
#undef PIXMAP_PAL_GEN

// ---- v210 -------------------------------------------------------------------------

class OrvPixmapGen_V210_To_32F : public OrvPixmapGenWindowBasedOneSource {
 public:
  explicit OrvPixmapGen_V210_To_32F(GenOutput source);
  // In v210 chroma has half the horizontal resolution of luma, so one width cannot describe every
  // output and the answer has to depend on the output index.
  int OutputWidth(int output) const override;
  void WriteRow(uint8_t* dst, int y) override;
  void ComputeRow(uint8_t* dst, int y) override;
};

class OrvPixmapGen_32F_To_V210 : public OrvPixmapGenWindowBasedMulti {
 public:
  // The sources come in the order Cr, Y, Cb, as in the matrix converters below. They share one
  // type, so swapping Cr and Cb still compiles and shows up only as wrong colours.
  OrvPixmapGen_32F_To_V210(GenOutput cr, GenOutput y, GenOutput cb);
  void ComputeRow(uint8_t* dst, int y) override;
};

// ---- colour matrices ----------------------------------------------------------------

// Three sources Cr, Y, Cb at full width.
class OrvPixmapGenYCbCrToRGBBase : public OrvPixmapGenWindowBasedMulti {
 public:
  // The type code and the pixel size describe the same output and must be changed together. The
  // two subclasses below pair 9 with 4 bytes and 14 with 16 bytes.
  OrvPixmapGenYCbCrToRGBBase(GenOutput cr, GenOutput y, GenOutput cb, uint32_t type,
                             int bytesPerPixel);
};
class OrvPixmapGenYCbCrToRGB32Base : public OrvPixmapGenYCbCrToRGBBase {
 public:
  OrvPixmapGenYCbCrToRGB32Base(GenOutput cr, GenOutput y, GenOutput cb)
      : OrvPixmapGenYCbCrToRGBBase(cr, y, cb, 9, 4) {}
};
class OrvPixmapGenYCbCrToRGB32FBase : public OrvPixmapGenYCbCrToRGBBase {
 public:
  // Sixteen bytes hold four 32-bit floats per pixel, so a row of 1920 pixels needs 30720 bytes,
  // against 7680 for the 32-bit integer output.
  OrvPixmapGenYCbCrToRGB32FBase(GenOutput cr, GenOutput y, GenOutput cb)
      : OrvPixmapGenYCbCrToRGBBase(cr, y, cb, 14, 16) {}
};

// The converters for a fixed standard add no members: the matrix belongs to the class, and the
// constructor is simply inherited. The generic converter further down has to carry its
// coefficients instead.
class OrvPixmapGenYCbCr601ToRGB32 : public OrvPixmapGenYCbCrToRGB32Base {
 public:
  using OrvPixmapGenYCbCrToRGB32Base::OrvPixmapGenYCbCrToRGB32Base;
  void ComputeRow(uint8_t* dst, int y) override;
};
PIXMAP_VARIANT_GEN(OrvPixmapGenYCbCr601ToRGB32_MMX, OrvPixmapGenYCbCr601ToRGB32)
class OrvPixmapGenYCbCr709ToRGB32 : public OrvPixmapGenYCbCrToRGB32Base {
 public:
  using OrvPixmapGenYCbCrToRGB32Base::OrvPixmapGenYCbCrToRGB32Base;
  void ComputeRow(uint8_t* dst, int y) override;
};
class OrvPixmapGenYCbCr601ToRGB32F : public OrvPixmapGenYCbCrToRGB32FBase {
 public:
  using OrvPixmapGenYCbCrToRGB32FBase::OrvPixmapGenYCbCrToRGB32FBase;
  void ComputeRow(uint8_t* dst, int y) override;
};
class OrvPixmapGenYCbCr709ToRGB32F : public OrvPixmapGenYCbCrToRGB32FBase {
 public:
  using OrvPixmapGenYCbCrToRGB32FBase::OrvPixmapGenYCbCrToRGB32FBase;
  void ComputeRow(uint8_t* dst, int y) override;
};
class OrvPixmapGenYCbCrToRGB32Generic : public OrvPixmapGenYCbCrToRGB32Base {
 public:
  // No member refers to m, so the spec need not outlive the constructor call; what ComputeRow
  // needs later is held in the integer members.
  OrvPixmapGenYCbCrToRGB32Generic(GenOutput cr, GenOutput y, GenOutput cb,
                                  const ColorMatrixSpec& m, bool studioRange);
  void ComputeRow(uint8_t* dst, int y) override;

 private:
  // One luma factor serves all three channels. There are just four chroma factors because Cb does
  // not contribute to red, nor Cr to blue, in this kind of matrix. None of the members has a
  // default value, so the constructor must set them all.
  int32_t m_yc, m_crR, m_crG, m_cbG, m_cbB, m_oR, m_oG, m_oB, m_yOffset;
};

// One 32-bit RGB source, three byte outputs Cr, Y, Cb.
class OrvPixmapGenRGB32ToYCbCrBase : public OrvPixmapGenWindowBasedOneSource {
 public:
  // The 601 and 709 subclasses pass the bare numbers 11 and 12 here, whereas the YCbCr-to-YCbCr
  // classes below hand on the same numbers already shifted left by 12. The two forms must not be
  // mixed up.
  OrvPixmapGenRGB32ToYCbCrBase(GenOutput source, uint32_t space);

 protected:
  // f(r, g, b, cr, y, cb) for every pixel of row y, into the three output rows.
  template <typename F>
  void EachPixel(uint8_t* dst, int y, F f) {
    // The source row is fetched once for the whole pass, then the other overload does the work
    // from pixel 0.
    EachPixel(dst, SourceRow(y), 0, f);
  }
  // From pixel `first` on, of a source row already fetched.
  template <typename F>
  void EachPixel(uint8_t* dst, const uint8_t* s, int first, F f) {
    // One call fills all three outputs. dst must have room for three rows lying WindowPitch()
    // bytes apart, Cr first, then Y, then Cb, matching the output numbers 0, 1 and 2.
    uint8_t* cr = dst;
    uint8_t* luma = dst + WindowPitch();
    uint8_t* cb = dst + 2 * WindowPitch();
    // Source pixels lie in memory as blue, green, red and an unused fourth byte, so pixel 5 is
    // read from bytes 22, 21 and 20 as r, g, b. f must take its last three parameters by reference
    // or its results are lost. A ComputeRow that handles leading pixels in blocks can finish here:
    // with m_width 21 and first 16, pixels 16 to 20 remain. If first is not below m_width, nothing
    // is written.
    for (int i = first; i < m_width; ++i) f(s[4 * i + 2], s[4 * i + 1], s[4 * i], cr[i], luma[i], cb[i]);
  }
};
class OrvPixmapGenRGB32ToYCbCr601 : public OrvPixmapGenRGB32ToYCbCrBase {
 public:
  explicit OrvPixmapGenRGB32ToYCbCr601(GenOutput s) : OrvPixmapGenRGB32ToYCbCrBase(s, 11) {}
  void ComputeRow(uint8_t* dst, int y) override;
};
// The variant can use both EachPixel overloads because they are protected in the base, so scalar
// handling of leftover pixels need not be duplicated.
PIXMAP_VARIANT_GEN(OrvPixmapGenRGB32ToYCbCr601_SSE2, OrvPixmapGenRGB32ToYCbCr601)
class OrvPixmapGenRGB32ToYCbCr709 : public OrvPixmapGenRGB32ToYCbCrBase {
 public:
  explicit OrvPixmapGenRGB32ToYCbCr709(GenOutput s) : OrvPixmapGenRGB32ToYCbCrBase(s, 12) {}
  void ComputeRow(uint8_t* dst, int y) override;
};
class OrvPixmapGenRGB32ToYCbCrGeneric : public OrvPixmapGenRGB32ToYCbCrBase {
 public:
  OrvPixmapGenRGB32ToYCbCrGeneric(GenOutput source, const ColorMatrixSpec& m, bool studioRange,
                                  uint32_t spaceBits);
  void ComputeRow(uint8_t* dst, int y) override;

 private:
  // Each component has three weights, one per colour channel. Cb and Cr share an offset because
  // both are centred on the same value, while the luma offset depends on the range.
  int32_t m_y[3], m_cb[3], m_cr[3], m_yOffset, m_cOffset;
};

// Three sources Cr, Y, Cb; three outputs Cr, Y, Cb of the sources' sample type.
class OrvPixmapGenYCbCrToYCbCrBase : public OrvPixmapGenWindowBasedMulti {
 public:
  OrvPixmapGenYCbCrToYCbCrBase(GenOutput cr, GenOutput y, GenOutput cb, uint32_t spaceBits,
                               int bytesPerSample);
};
// Space names the standard of the result, not of the source: converting 601 to 709 passes 12, the
// number the RGB-to-709 converter also uses. Shifted, that is 12 << 12 = 0xC000. Bytes is the
// sample size, 1 for 8-bit samples and 4 for floats, and applies to sources and outputs alike.
#define PIXMAP_YCC_GEN(Name, Space, Bytes)                                                 \
  class Name : public OrvPixmapGenYCbCrToYCbCrBase {                                       \
   public:                                                                                 \
    Name(GenOutput cr, GenOutput y, GenOutput cb)                                          \
        : OrvPixmapGenYCbCrToYCbCrBase(cr, y, cb, static_cast<uint32_t>(Space) << 12, Bytes) {} \
    void ComputeRow(uint8_t* dst, int y) override;                                         \
  };
PIXMAP_YCC_GEN(OrvPixmapGenYCbCr601ToYCbCr709, 12, 1)
PIXMAP_YCC_GEN(OrvPixmapGenYCbCr709ToYCbCr601, 11, 1)
PIXMAP_YCC_GEN(OrvPixmapGenYCbCr601ToYCbCr709_32F, 12, 4)
PIXMAP_YCC_GEN(OrvPixmapGenYCbCr709ToYCbCr601_32F, 11, 4)
#undef PIXMAP_YCC_GEN

class OrvPixmapGenYCbCrToYCbCrGeneric : public OrvPixmapGenYCbCrToYCbCrBase {
 public:
  // The destination matrix and range come before the source ones, the reverse of the class name.
  // Both pairs have the same types, so exchanging them compiles and converts in the wrong
  // direction.
  OrvPixmapGenYCbCrToYCbCrGeneric(GenOutput cr, GenOutput y, GenOutput cb,
                                  const ColorMatrixSpec& dstMatrix, bool dstStudio,
                                  const ColorMatrixSpec& srcMatrix, bool srcStudio,
                                  uint32_t spaceBits);
  void ComputeRow(uint8_t* dst, int y) override;

 protected:
  // This constructor takes no matrices; it lets the float subclass choose its own sample size and
  // leaves m_m and m_o for that subclass to fill.
  OrvPixmapGenYCbCrToYCbCrGeneric(GenOutput cr, GenOutput y, GenOutput cb, uint32_t spaceBits,
                                  int bytes);
  // Y->Y', Cb->Y', Cr->Y', Cb->Cb', Cr->Cb', Cb->Cr', Cr->Cr'; offsets Y', Cb', Cr'.
  float m_m[7];
  // Seven weights suffice where the full matrix has nine, because luma never feeds Cb' or Cr':
  // grey stays grey in either standard. In the terms of YCbCrGenericMatrix, m[0][1] and m[0][2]
  // are dropped, and Y' = Y m[0][0] + Cb m[1][0] + Cr m[2][0] + o[0].
  float m_o[3];

 private:
  // Integer counterparts of m_m and m_o for 8-bit samples. They are private, so the float subclass
  // has to work from the float members.
  int32_t m_k[7];
  int32_t m_off[3];
};
class OrvPixmapGenYCbCrToYCbCrGeneric_32F : public OrvPixmapGenYCbCrToYCbCrGeneric {
 public:
  OrvPixmapGenYCbCrToYCbCrGeneric_32F(GenOutput cr, GenOutput y, GenOutput cb,
                                      const ColorMatrixSpec& dstMatrix, bool dstStudio,
                                      const ColorMatrixSpec& srcMatrix, bool srcStudio,
                                      uint32_t spaceBits);
  void ComputeRow(uint8_t* dst, int y) override;
};

// The float matrix M (row vectors: (Y', Cb', Cr') = (Y, Cb, Cr) x M) and offsets o
// of the generic YCbCr-to-YCbCr converter, for one studio-range scale of chroma.
void YCbCrGenericMatrix(const ColorMatrixSpec& dst, bool dstStudio, const ColorMatrixSpec& src,
                        bool srcStudio, float chromaStudioScale, float m[3][3], float o[3]);

// ---- fields -------------------------------------------------------------------------

class OrvPixmapGen_MergeFields : public IOrvPixmapGen {
 public:
  // Size and row length come from the caller and are not checked here against the two fields, so
  // they must fit: a frame of 5 rows needs 3 even and 2 odd ones.
  OrvPixmapGen_MergeFields(GenOutput even, GenOutput odd, int width, int height, int rowBytes)
      : m_fields{even, odd}, m_width(width), m_height(height), m_rowBytes(rowBytes) {}
  void RequestRows(int a, int b) override;
  void Start() override;
  int OutputWidth(int) const override { return m_width; }
  int OutputHeight(int) const override { return m_height; }
  // The object holds two sources and three numbers but no row storage, so it has no window of its
  // own to report.
  bool KeepsRowWindow() const override { return false; }
  // The even field answers for both, so the odd field must have the same format or its rows would
  // be misread.
  uint32_t OutputFormat(int) const override { return m_fields[0].gen->OutputFormat(m_fields[0].output); }
  const uint8_t* FetchRow(int y, int output) override;
  void WriteRow(uint8_t* dst, int y) override;

 private:
  GenOutput m_fields[2];
  int m_width, m_height, m_rowBytes;
};

class OrvPixmapGen_SplitFields : public IOrvPixmapGen {
 public:
  OrvPixmapGen_SplitFields(GenOutput source, int rowBytes);
  // The request does not say which field is wanted, so it covers both. Rows 3 to 5 become 6 to 11:
  // row 3 of output 0 is frame row 6, and row 5 of output 1 is frame row 11.
  void RequestRows(int a, int b) override { m_source.gen->RequestRows(2 * a, 2 * b + 1); }
  void Start() override { m_source.gen->Start(); }
  int OutputWidth(int) const override { return m_width; }
  // With an odd height the extra row goes to output 0, since frame rows 0, 2 and 4 belong to it: 5
  // rows split into 3 and 2.
  int OutputHeight(int output) const override { return output == 0 ? (m_height + 1) / 2 : m_height / 2; }
  bool KeepsRowWindow() const override { return false; }
  uint32_t OutputFormat(int) const override { return m_source.gen->OutputFormat(m_source.output); }
  const uint8_t* FetchRow(int y, int output) override {
    // Nothing is copied: the pointer is the source's own and stays valid just as long as the
    // source keeps that row. output must be 0 or 1, as it is added directly to the row number; row
    // 2 of output 1 is frame row 5.
    return m_source.gen->FetchRow(2 * y + output, m_source.output);
  }
  void WriteRow(uint8_t* dst, int y) override;

 private:
  GenOutput m_source;
  int m_width, m_height, m_rowBytes;
};

// ---- byte pickers and packers ----------------------------------------------------------

class OrvPixmapGen_8In16 : public OrvPixmapGenWindowBasedOneSource {
 public:
  // offset selects the byte within each 16-bit group, so it must be 0 or 1. width counts output
  // samples, and the source row must hold twice as many bytes.
  OrvPixmapGen_8In16(GenOutput source, int offset, int width, int height);
  void ComputeRow(uint8_t* dst, int y) override;

 protected:
  int m_offset;
};
// Both variants inherit the constructor with its offset argument, so nothing ties the class to the
// offset; the code that builds the graph must choose Even for 0 and Odd for 1.
PIXMAP_VARIANT_GEN(OrvPixmapGen_8In16_Even_MMX, OrvPixmapGen_8In16)
PIXMAP_VARIANT_GEN(OrvPixmapGen_8In16_Odd_MMX, OrvPixmapGen_8In16)
class OrvPixmapGen_8In32 : public OrvPixmapGenWindowBasedOneSource {
 public:
  // Here the groups are four bytes long, so offset runs from 0 to 3 and a row of width samples
  // consumes 4 * width source bytes. For packed 4:2:2 chroma, width is thus half the picture
  // width.
  OrvPixmapGen_8In32(GenOutput source, int offset, int width, int height);
  void ComputeRow(uint8_t* dst, int y) override;

 protected:
  int m_offset;
};
PIXMAP_VARIANT_GEN(OrvPixmapGen_8In32_MMX, OrvPixmapGen_8In32)
class OrvPixmapGen_Swap8In16 : public OrvPixmapGenWindowBasedOneSource {
 public:
  // Exchanging the bytes of each pair turns UYVY into YUYV and back. rowBytes is passed separately
  // because width alone does not give the row's length in bytes.
  OrvPixmapGen_Swap8In16(GenOutput source, int width, int height, int rowBytes);
  void ComputeRow(uint8_t* dst, int y) override;
};
PIXMAP_VARIANT_GEN(OrvPixmapGen_Swap8In16_MMX, OrvPixmapGen_Swap8In16)

class OrvPixmapGen_B8x2_To_B8R8 : public OrvPixmapGenWindowBasedMulti {
 public:
  OrvPixmapGen_B8x2_To_B8R8(GenOutput a, GenOutput b);
  void ComputeRow(uint8_t* dst, int y) override;
};
PIXMAP_VARIANT_GEN(OrvPixmapGen_B8x2_To_B8R8_MMX, OrvPixmapGen_B8x2_To_B8R8)

class OrvPixmapGenB8x3Base : public OrvPixmapGenWindowBasedMulti {
 public:
  // The three sources are named by their position on the generator stack, not by their colour
  // component. The subclasses supply type and rowBytes because the packings differ in bytes per
  // pixel.
  OrvPixmapGenB8x3Base(GenOutput bottom, GenOutput middle, GenOutput top, uint32_t type,
                       int rowBytes);
};
class OrvPixmapGen_B8x3_To_B8G8_R8G8 : public OrvPixmapGenB8x3Base {
 public:
  // Four output bytes cover two pixels: two samples of one plane and one of each other plane, so
  // two of the sources run at half the horizontal resolution.
  OrvPixmapGen_B8x3_To_B8G8_R8G8(GenOutput bottom, GenOutput middle, GenOutput top);
  void ComputeRow(uint8_t* dst, int y) override;
};
PIXMAP_VARIANT_GEN(OrvPixmapGen_B8x3_To_B8G8_R8G8_MMX, OrvPixmapGen_B8x3_To_B8G8_R8G8)
class OrvPixmapGen_B8x3_To_G8B8_G8R8 : public OrvPixmapGenB8x3Base {
 public:
  OrvPixmapGen_B8x3_To_G8B8_G8R8(GenOutput bottom, GenOutput middle, GenOutput top);
  void ComputeRow(uint8_t* dst, int y) override;
};
PIXMAP_VARIANT_GEN(OrvPixmapGen_B8x3_To_G8B8_G8R8_MMX, OrvPixmapGen_B8x3_To_G8B8_G8R8)
class OrvPixmapGen_B8x3_To_X8R8G8B8 : public OrvPixmapGenB8x3Base {
 public:
  OrvPixmapGen_B8x3_To_X8R8G8B8(GenOutput bottom, GenOutput middle, GenOutput top);
  void ComputeRow(uint8_t* dst, int y) override;
};

// ---- fixed-factor chroma resamplers (8-bit samples) --------------------------------------

class OrvPixmapGenFixedRow : public OrvPixmapGenWindowBasedOneSource {
 public:
  // Only the width is passed because horizontal resampling leaves the number of rows alone.
  OrvPixmapGenFixedRow(GenOutput source, int width);
};
#define PIXMAP_FIXED_ROW(Name)                             \
  class Name : public OrvPixmapGenFixedRow {               \
   public:                                                 \
    explicit Name(GenOutput source);                       \
    void ComputeRow(uint8_t* dst, int y) override;         \
  };
PIXMAP_FIXED_ROW(OrvPixmapGenResampleRow_d2_p0_lin_u8)
PIXMAP_FIXED_ROW(OrvPixmapGenResampleRow_d4_p0_lin_u8)
PIXMAP_FIXED_ROW(OrvPixmapGenResampleRow_x2_p0_lin_u8)
PIXMAP_FIXED_ROW(OrvPixmapGenResampleRow_x4_p0_lin_u8)
#undef PIXMAP_FIXED_ROW
PIXMAP_VARIANT_GEN(OrvPixmapGenResampleRow_x2_p0_lin_u8_ISSE, OrvPixmapGenResampleRow_x2_p0_lin_u8)
PIXMAP_VARIANT_GEN(OrvPixmapGenResampleRow_x4_p0_lin_u8_MMX, OrvPixmapGenResampleRow_x4_p0_lin_u8)

class OrvPixmapGenFixedCol : public OrvPixmapGenWindowBasedOneSource {
 public:
  // A vertical filter blends several source rows into one output row, so besides the new height
  // this base takes a window, which the row resamplers do without.
  OrvPixmapGenFixedCol(GenOutput source, int height, int window);
};
// The scale factor is part of the class, so a generated constructor needs just the source; the
// code building the graph must pick a class that matches the requested step and offset exactly.
#define PIXMAP_FIXED_COL(Name)                             \
  class Name : public OrvPixmapGenFixedCol {               \
   public:                                                 \
    explicit Name(GenOutput source);                       \
    void ComputeRow(uint8_t* dst, int y) override;         \
  };
PIXMAP_FIXED_COL(OrvPixmapGenResampleCol_x2_phalf_lin_u8)
PIXMAP_FIXED_COL(OrvPixmapGenResampleCol_x4_p1half_lin_u8)
PIXMAP_FIXED_COL(OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8)
PIXMAP_FIXED_COL(OrvPixmapGenResampleCol_d4_pn38_lin_u8)
#undef PIXMAP_FIXED_COL
PIXMAP_VARIANT_GEN(OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8_ISSE, OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8)
PIXMAP_VARIANT_GEN(OrvPixmapGenResampleCol_d4_pn38_lin_u8_ISSE, OrvPixmapGenResampleCol_d4_pn38_lin_u8)

#undef PIXMAP_SIMPLE_GEN
#undef PIXMAP_VARIANT_GEN

}  // namespace pixmap
