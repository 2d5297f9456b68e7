// Fields, byte planes, packers and the fixed-factor chroma resamplers.
#include <cstring>

#include "chroma_kernels.h"
#include "generators.h"
#include "pixmap/pixmap.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace pixmap {

// ---- fields ---------------------------------------------------------------------------

void OrvPixmapGen_MergeFields::RequestRows(int a, int b) {
  for (const GenOutput& f : m_fields) f.gen->RequestRows(a >> 1, b >> 1);
}

void OrvPixmapGen_MergeFields::Start() {
  for (const GenOutput& f : m_fields) f.gen->Start();
}

// Even rows come from field 0 and odd rows from field 1, so row 5 is row 2 of field 1. The field's
// own row pointer is passed on without copying.
const uint8_t* OrvPixmapGen_MergeFields::FetchRow(int y, int) {
  const GenOutput& f = m_fields[y & 1];
  return f.gen->FetchRow(y >> 1, f.output);
}

void OrvPixmapGen_MergeFields::WriteRow(uint8_t* dst, int y) {
  std::memcpy(dst, FetchRow(y, 0), static_cast<size_t>(m_rowBytes));
}

// The byte length of a row comes from the caller, because a width in pixels does not say how many
// bytes each pixel takes.
OrvPixmapGen_SplitFields::OrvPixmapGen_SplitFields(GenOutput source, int rowBytes)
    : m_source(source),
      m_width(source.gen->OutputWidth(source.output)),
      m_height(source.gen->OutputHeight(source.output)),
      m_rowBytes(rowBytes) {}

void OrvPixmapGen_SplitFields::WriteRow(uint8_t* dst, int y) {
  std::memcpy(dst, FetchRow(y, 0), static_cast<size_t>(m_rowBytes));
}

// ---- byte pickers -----------------------------------------------------------------------

OrvPixmapGen_8In16::OrvPixmapGen_8In16(GenOutput s, int offset, int width, int height)
    : OrvPixmapGenWindowBasedOneSource(s, width, height, WithType(s.gen->OutputFormat(s.output), 4),
                                       width, 1),
      m_offset(offset) {
  // Output row y needs source row y alone, so no neighbouring rows are requested.
  s.gen->RequestRows(0, 0);
}

// m_width counts output bytes, so the source row must hold twice as many. With m_offset 1 and a
// width of 3, bytes 1, 3 and 5 are taken.
void OrvPixmapGen_8In16::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y) + m_offset;
  for (int i = 0; i < m_width; ++i) dst[i] = s[2 * i];
}

namespace {

// Bytes 2i + offset of a row, 16 outputs per step; the rest by the plain rule.
void PickEvenOdd(uint8_t* dst, const uint8_t* s, int n, int offset) {
  int i = 0;
#if defined(__x86_64__)
  const __m128i mask = _mm_set1_epi16(0xFF);
  // Sixteen outputs use 32 source bytes, and the condition keeps both loads within the 2n bytes of
  // the row.
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i + 16));
    // Either branch leaves one wanted byte in each 16-bit lane with zero above it. The values are
    // thus 0..255 and the unsigned pack below does not clip them.
    if (offset) {
      a = _mm_srli_epi16(a, 8);
      b = _mm_srli_epi16(b, 8);
    } else {
      a = _mm_and_si128(a, mask);
      b = _mm_and_si128(b, mask);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
  }
#endif
  // Finishes the last n % 16 outputs after the vector loop, or the whole row where that loop is
  // not compiled in.
  for (; i < n; ++i) dst[i] = s[2 * i + offset];
}

}  // namespace

// The byte position is fixed by the class here and in the odd form below; m_offset is not
// consulted.
void OrvPixmapGen_8In16_Even_MMX::ComputeRow(uint8_t* dst, int y) {
  PickEvenOdd(dst, SourceRow(y), m_width, 0);
}

void OrvPixmapGen_8In16_Odd_MMX::ComputeRow(uint8_t* dst, int y) {
  PickEvenOdd(dst, SourceRow(y), m_width, 1);
}

OrvPixmapGen_8In32::OrvPixmapGen_8In32(GenOutput s, int offset, int width, int height)
    : OrvPixmapGenWindowBasedOneSource(s, width, height, WithType(s.gen->OutputFormat(s.output), 4),
                                       width, 1),
      m_offset(offset) {
  s.gen->RequestRows(0, 0);
}

// Takes one byte out of each group of four: with m_offset 2 these are bytes 2, 6, 10 and so on.
void OrvPixmapGen_8In32::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y) + m_offset;
  for (int i = 0; i < m_width; ++i) dst[i] = s[4 * i];
}

void OrvPixmapGen_8In32_MMX::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  int i = 0;
#if defined(__x86_64__)
  const __m128i mask = _mm_set1_epi32(0xFF);
  // Converts the byte position into a bit count, so that offset 2 shifts its byte down by 16 bits.
  const int shift = 8 * m_offset;
  for (; i + 8 <= m_width; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
    // The count is only known at run time, hence the shift form that takes it from a register. The
    // mask then removes the bytes above the wanted one.
    a = _mm_and_si128(_mm_srl_epi32(a, _mm_cvtsi32_si128(shift)), mask);
    b = _mm_and_si128(_mm_srl_epi32(b, _mm_cvtsi32_si128(shift)), mask);
    // Lanes hold 0..255, so neither this pack nor the next one changes a value.
    const __m128i words = _mm_packs_epi32(a, b);
    // Stores just the eight finished bytes, since the upper half of the register is only a
    // duplicate.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(words, words));
  }
#endif
  for (; i < m_width; ++i) dst[i] = s[4 * i + m_offset];
}

// The row length is given in bytes and drives the swap loops, whatever the pixel width is.
OrvPixmapGen_Swap8In16::OrvPixmapGen_Swap8In16(GenOutput s, int width, int height, int rowBytes)
    : OrvPixmapGenWindowBasedOneSource(s, width, height, s.gen->OutputFormat(s.output), rowBytes,
                                       1) {
  s.gen->RequestRows(0, 0);
}

void OrvPixmapGen_Swap8In16::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  int i = 0;
  // Stops before an incomplete pair, so s[i + 1] stays inside the row.
  for (; i + 1 < m_rowBytes; i += 2) {
    dst[i] = s[i + 1];
    dst[i + 1] = s[i];
  }
  // An odd final byte has no partner and is copied as it is: a b c d e becomes b a d c e.
  if (i < m_rowBytes) dst[i] = s[i];
}

void OrvPixmapGen_Swap8In16_MMX::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* s = SourceRow(y);
  int i = 0;
#if defined(__x86_64__)
  for (; i + 16 <= m_rowBytes; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Within each 16-bit lane one shift moves the low byte up and the other the high byte down;
    // ORed together they are the swapped pair.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
#endif
  // Continues with whole pairs after the 16-byte steps, giving the same bytes as the plain form.
  for (; i + 1 < m_rowBytes; i += 2) {
    dst[i] = s[i + 1];
    dst[i + 1] = s[i];
  }
  if (i < m_rowBytes) dst[i] = s[i];
}

// ---- packers ------------------------------------------------------------------------------

OrvPixmapGen_B8x2_To_B8R8::OrvPixmapGen_B8x2_To_B8R8(GenOutput a, GenOutput b)
    : OrvPixmapGenWindowBasedMulti({a, b}, a.gen->OutputWidth(a.output),
                                   a.gen->OutputHeight(a.output),
                                   WithType(a.gen->OutputFormat(a.output), 21),
                                   2 * a.gen->OutputWidth(a.output), 1) {}

// Bytes of source 0 land at even positions and those of source 1 at odd ones. The output size is
// taken from source 0, so source 1 must supply at least m_width bytes in each row.
void OrvPixmapGen_B8x2_To_B8R8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* a = SourceRow(0, y);
  const uint8_t* b = SourceRow(1, y);
  for (int i = 0; i < m_width; ++i) {
    dst[2 * i] = a[i];
    dst[2 * i + 1] = b[i];
  }
}

void OrvPixmapGen_B8x2_To_B8R8_MMX::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* a = SourceRow(0, y);
  const uint8_t* b = SourceRow(1, y);
  int i = 0;
#if defined(__x86_64__)
  for (; i + 16 <= m_width; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // The low halves give output pairs 0 to 7 and the high halves pairs 8 to 15, 32 bytes from 16
    // of each source.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_unpacklo_epi8(va, vb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i + 16), _mm_unpackhi_epi8(va, vb));
  }
#endif
  for (; i < m_width; ++i) {
    dst[2 * i] = a[i];
    dst[2 * i + 1] = b[i];
  }
}

// Size and format follow the middle source, which is the luma plane for the 4:2:2 packers, where
// the other two are half as wide. The order bottom, middle, top fixes the indices 0, 1, 2 that the
// ComputeRow methods pass to SourceRow.
OrvPixmapGenB8x3Base::OrvPixmapGenB8x3Base(GenOutput bottom, GenOutput middle, GenOutput top,
                                           uint32_t type, int rowBytes)
    : OrvPixmapGenWindowBasedMulti({bottom, middle, top}, middle.gen->OutputWidth(middle.output),
                                   middle.gen->OutputHeight(middle.output),
                                   WithType(middle.gen->OutputFormat(middle.output), type),
                                   rowBytes, 1) {}

namespace {

// Packed 4:2:2 from Cr (bottom), Y (middle) and Cb (top) planes: Cb Y0 Cr Y1 or,
// luma first, Y0 Cb Y1 Cr. An odd width's padding sample repeats the last luma
// in the plain form and is 0 in the vector form.
void Pack422(uint8_t* dst, const uint8_t* bottom, const uint8_t* middle, const uint8_t* top, int width,
             bool lumaFirst, bool vector) {
  // Counts pixel pairs, so luma is at 2j, chroma at j and output at 4j.
  int j = 0;
#if defined(__x86_64__)
  // A step takes 16 luma samples and 8 of each chroma, and fills 32 output bytes.
  for (; vector && 2 * j + 16 <= width; j += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(middle + 2 * j));
    // Only 8 bytes are loaded from each chroma plane, as a half-width row may end there.
    // Interleaving them gives Cb Cr Cb Cr, ready to be mixed with luma.
    const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + j)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + j)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * j),
                     lumaFirst ? _mm_unpacklo_epi8(l, c) : _mm_unpacklo_epi8(c, l));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * j + 16),
                     lumaFirst ? _mm_unpackhi_epi8(l, c) : _mm_unpackhi_epi8(c, l));
  }
#endif
  const int luma = lumaFirst ? 0 : 1, chroma = lumaFirst ? 1 : 0;
  // Also runs for the half pair of an odd width, so a width of 5 gives three groups, or 12 bytes.
  for (; 2 * j < width; ++j) {
    uint8_t* q = dst + 4 * j;
    q[luma] = middle[2 * j];
    q[chroma] = top[j];
    // For width 5 and j 2, middle[5] would lie outside the row, so the padding value is written in
    // its place.
    q[luma + 2] = 2 * j + 1 < width ? middle[2 * j + 1] : (vector ? 0 : middle[2 * j]);
    q[chroma + 2] = bottom[j];
  }
}

}  // namespace

// An odd width is rounded up to a whole pair of four bytes: 5 pixels take 12 bytes, the amount
// Pack422 writes.
OrvPixmapGen_B8x3_To_B8G8_R8G8::OrvPixmapGen_B8x3_To_B8G8_R8G8(GenOutput b, GenOutput m,
                                                               GenOutput t)
    : OrvPixmapGenB8x3Base(b, m, t, 17, (m.gen->OutputWidth(m.output) + 1) / 2 * 4) {}

OrvPixmapGen_B8x3_To_G8B8_G8R8::OrvPixmapGen_B8x3_To_G8B8_G8R8(GenOutput b, GenOutput m,
                                                               GenOutput t)
    : OrvPixmapGenB8x3Base(b, m, t, 18, (m.gen->OutputWidth(m.output) + 1) / 2 * 4) {}

// Defines ComputeRow for one class. The first two rows are fetched in statements of their own, so
// the sources are asked in the order 0, 1, 2 whatever order the compiler evaluates call arguments
// in.
#define PIXMAP_PACK_ROW(Name, LumaFirst, Vector)                                                  \
  void Name::ComputeRow(uint8_t* dst, int y) {                                                    \
    const uint8_t* bottom = SourceRow(0, y);                                                      \
    const uint8_t* middle = SourceRow(1, y);                                                      \
    Pack422(dst, bottom, middle, SourceRow(2, y), m_width, LumaFirst, Vector);                    \
  }
// The flags are luma first and vector; the plain and vector classes of a layout differ only in the
// padding sample of an odd width.
PIXMAP_PACK_ROW(OrvPixmapGen_B8x3_To_B8G8_R8G8, false, false)
PIXMAP_PACK_ROW(OrvPixmapGen_B8x3_To_B8G8_R8G8_MMX, false, true)
PIXMAP_PACK_ROW(OrvPixmapGen_B8x3_To_G8B8_G8R8, true, false)
PIXMAP_PACK_ROW(OrvPixmapGen_B8x3_To_G8B8_G8R8_MMX, true, true)
#undef PIXMAP_PACK_ROW

OrvPixmapGen_B8x3_To_X8R8G8B8::OrvPixmapGen_B8x3_To_X8R8G8B8(GenOutput b, GenOutput m,
                                                             GenOutput t)
    : OrvPixmapGenB8x3Base(b, m, t, 9, 4 * m.gen->OutputWidth(m.output)) {}

// All three planes are read at full width, without subsampling. In memory a pixel is top, middle,
// bottom and then a constant 255.
void OrvPixmapGen_B8x3_To_X8R8G8B8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* bottom = SourceRow(0, y);
  const uint8_t* middle = SourceRow(1, y);
  const uint8_t* top = SourceRow(2, y);
  for (int i = 0; i < m_width; ++i) {
    dst[4 * i] = top[i];
    dst[4 * i + 1] = middle[i];
    dst[4 * i + 2] = bottom[i];
    dst[4 * i + 3] = 255;
  }
}

// ---- fixed-factor resamplers ------------------------------------------------------------------

OrvPixmapGenFixedRow::OrvPixmapGenFixedRow(GenOutput s, int width)
    : OrvPixmapGenWindowBasedOneSource(s, width, -1, s.gen->OutputFormat(s.output), width, 1) {
  // Horizontal resampling needs no rows besides the one being computed.
  s.gen->RequestRows(0, 0);
}

// The reducing forms round the width up, so a source of 5 gives 3 samples when halved and 2 when
// quartered; the enlarging forms multiply it exactly.
OrvPixmapGenResampleRow_d2_p0_lin_u8::OrvPixmapGenResampleRow_d2_p0_lin_u8(GenOutput s)
    : OrvPixmapGenFixedRow(s, (s.gen->OutputWidth(s.output) + 1) / 2) {}
OrvPixmapGenResampleRow_d4_p0_lin_u8::OrvPixmapGenResampleRow_d4_p0_lin_u8(GenOutput s)
    : OrvPixmapGenFixedRow(s, (s.gen->OutputWidth(s.output) + 3) / 4) {}
OrvPixmapGenResampleRow_x2_p0_lin_u8::OrvPixmapGenResampleRow_x2_p0_lin_u8(GenOutput s)
    : OrvPixmapGenFixedRow(s, 2 * s.gen->OutputWidth(s.output)) {}
OrvPixmapGenResampleRow_x4_p0_lin_u8::OrvPixmapGenResampleRow_x4_p0_lin_u8(GenOutput s)
    : OrvPixmapGenFixedRow(s, 4 * s.gen->OutputWidth(s.output)) {}

// The reducing kernels are given the source's sample count, while the enlarging ones below are
// given the output count. Swapping the two would make a kernel run over the wrong length.
void OrvPixmapGenResampleRow_d2_p0_lin_u8::ComputeRow(uint8_t* dst, int y) {
  ChromaDown2(dst, SourceRow(y), m_sourceWidth);
}
void OrvPixmapGenResampleRow_d4_p0_lin_u8::ComputeRow(uint8_t* dst, int y) {
  ChromaDown4(dst, SourceRow(y), m_sourceWidth);
}
void OrvPixmapGenResampleRow_x2_p0_lin_u8::ComputeRow(uint8_t* dst, int y) {
  ChromaUp2(dst, SourceRow(y), m_width);
}
void OrvPixmapGenResampleRow_x4_p0_lin_u8::ComputeRow(uint8_t* dst, int y) {
  ChromaUp4(dst, SourceRow(y), m_width);
}
// Falls back to the plain kernel on other processors, so the class can be used on every platform.
void OrvPixmapGenResampleRow_x2_p0_lin_u8_ISSE::ComputeRow(uint8_t* dst, int y) {
#if defined(__x86_64__)
  ChromaUp2_ISSE(dst, SourceRow(y), m_width);
#else
  ChromaUp2(dst, SourceRow(y), m_width);
#endif
}
void OrvPixmapGenResampleRow_x4_p0_lin_u8_MMX::ComputeRow(uint8_t* dst, int y) {
#if defined(__x86_64__)
  ChromaUp4_MMX(dst, SourceRow(y), m_width);
#else
  ChromaUp4(dst, SourceRow(y), m_width);
#endif
}

OrvPixmapGenFixedCol::OrvPixmapGenFixedCol(GenOutput s, int height, int window)
    : OrvPixmapGenWindowBasedOneSource(s, -1, height, s.gen->OutputFormat(s.output),
                                       s.gen->OutputWidth(s.output), 1) {
  // Must cover the rows that ComputeRow reads around its position, both above and below.
  s.gen->RequestRows(-window, window);
}

// Despite the x2 and x4 in their names these two classes reduce the height, and the d2 and d4
// classes below enlarge it. Halving rounds up, 5 rows giving 3; for the quarter, 6 rows give 2 and
// 5 give 1.
OrvPixmapGenResampleCol_x2_phalf_lin_u8::OrvPixmapGenResampleCol_x2_phalf_lin_u8(GenOutput s)
    : OrvPixmapGenFixedCol(s, (s.gen->OutputHeight(s.output) + 1) / 2, 2) {}
OrvPixmapGenResampleCol_x4_p1half_lin_u8::OrvPixmapGenResampleCol_x4_p1half_lin_u8(GenOutput s)
    : OrvPixmapGenFixedCol(s, (s.gen->OutputHeight(s.output) + 2) / 4, 4) {}
OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8::OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8(GenOutput s)
    : OrvPixmapGenFixedCol(s, 2 * s.gen->OutputHeight(s.output), 1) {}
OrvPixmapGenResampleCol_d4_pn38_lin_u8::OrvPixmapGenResampleCol_d4_pn38_lin_u8(GenOutput s)
    : OrvPixmapGenFixedCol(s, 4 * s.gen->OutputHeight(s.output), 1) {}

void OrvPixmapGenResampleCol_x2_phalf_lin_u8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* rows[4];
  // Fetched in ascending order so that the source's window holds every row.
  rows[0] = SourceRow(y == 0 ? 0 : 2 * y - 1);
  // Row 3 reads source rows 5, 6, 7 and 8, while row 0 reads 0, 0, 1 and 2, its first entry
  // standing in for row -1.
  for (int k = 1; k < 4; ++k) rows[k] = SourceRow(2 * y - 1 + k);
  ChromaRowsDown2(dst, rows, m_rowBytes);
}

void OrvPixmapGenResampleCol_x4_p1half_lin_u8::ComputeRow(uint8_t* dst, int y) {
  const uint8_t* rows[8];
  for (int k = 0; k < 8; ++k) {
    // Row 2 reads source rows 6 to 13. For row 0 the first two positions, -2 and -1, are replaced
    // by row 0, giving 0, 0, 0, 1, 2, 3, 4, 5.
    const int r = 4 * y - 2 + k;
    rows[k] = SourceRow(y == 0 && k < 2 ? 0 : r);
  }
  ChromaRowsDown4(dst, rows, m_rowBytes);
}

// Defines a ComputeRow that blends source rows a and a + 1. The right shift rounds down, so the
// first output rows get a = -1 and lie between rows -1 and 0. The cast keeps the low 8 bits of
// PhaseExpr, which makes the phase repeat with the position between the two rows.
#define PIXMAP_BLEND_ROW(Name, Shift, Sub, PhaseExpr, Kernel)          \
  void Name::ComputeRow(uint8_t* dst, int y) {                          \
    const int a = (y - Sub) >> Shift;                                   \
    const uint8_t* rows[2];                                             \
    rows[0] = SourceRow(a);                                             \
    rows[1] = SourceRow(a + 1);                                         \
    Kernel(dst, rows, m_rowBytes, static_cast<uint8_t>(PhaseExpr));     \
  }
// When doubling, the phase is 128 for even y and 0 for odd y: y 1 and 2 both use rows 0 and 1.
// When quadrupling, y 2, 3, 4 and 5 use rows 0 and 1 with phases 0, 64, 128 and 192, and y 6 moves
// on to rows 1 and 2 with phase 0.
PIXMAP_BLEND_ROW(OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8, 1, 1, (~y) << 7, ChromaRowsBlend4ths)
PIXMAP_BLEND_ROW(OrvPixmapGenResampleCol_d4_pn38_lin_u8, 2, 2, (y - 2) << 6, ChromaRowsBlend8ths)
#if defined(__x86_64__)
PIXMAP_BLEND_ROW(OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8_ISSE, 1, 1, (~y) << 7,
                 ChromaRowsBlend4ths_ISSE)
PIXMAP_BLEND_ROW(OrvPixmapGenResampleCol_d4_pn38_lin_u8_ISSE, 2, 2, (y - 2) << 6,
                 ChromaRowsBlend8ths_ISSE)
#else
PIXMAP_BLEND_ROW(OrvPixmapGenResampleCol_d2_pnqrtr_lin_u8_ISSE, 1, 1, (~y) << 7, ChromaRowsBlend4ths)
PIXMAP_BLEND_ROW(OrvPixmapGenResampleCol_d4_pn38_lin_u8_ISSE, 2, 2, (y - 2) << 6, ChromaRowsBlend8ths)
#endif
#undef PIXMAP_BLEND_ROW

}  // namespace pixmap
