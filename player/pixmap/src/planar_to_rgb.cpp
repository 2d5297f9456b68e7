// Planar YCbCr (codes 13-19) to RGB and to "UYVY"/"YUYV": per output row the
// two chroma rows are brought to the resolution the destination needs, then
// one row is converted or packed.
#include <algorithm>

#include "chroma_kernels.h"
#include "converter_cells.h"
#include "memory_routines.h"
#include "planar_to_rgb_sse2.h"
#include "plane_sizes.h"
#include "span_routines.h"
#include "ycbcr_tables.h"

namespace pixmap {
namespace {

bool IsPacked(int32_t format) { return format == kPixmapFormatUYVY || format == kPixmapFormatYUYV; }

// Picks the kernel that brings a chroma row to one sample per pixel for RGB, or one per two pixels
// for the packed formats. Null means the row already has that resolution, as with "YUV444" to RGB
// or "YUV422" to packed.
ChromaRowKernel HorizontalStep(int32_t srcFormat, bool packed, const ChromaKernels& k) {
  switch (srcFormat) {
    case kPixmapFormatYUV444: return packed ? ChromaDown2 : nullptr;
    case kPixmapFormatYUV422:
    case kPixmapFormatYUV420: return packed ? nullptr : k.up2;
    case kPixmapFormatYUV422C:
    case kPixmapFormatYUV420C: return packed ? ChromaToCosited : ChromaUp2Centred;
    default: return packed ? k.up2 : k.up4;  // "YUV411", "YUV410"
  }
}

// Chroma must already be at full width here, one Cb and one Cr sample per pixel.
template <typename Store>
void TableRow(uint8_t* d, int32_t bytes, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
              int32_t w, Store store) {
  for (int32_t x = 0; x < w; ++x) store(d + x * bytes, kYCbCr.lumaTerm[y[x]], TermsOf(cb[x], cr[x]));
}

void TableArithmeticRow(int32_t format, uint8_t* d, const uint8_t* y, const uint8_t* cb,
                        const uint8_t* cr, int32_t w) {
  switch (format) {
    case kPixmapFormatXRGB1555: TableRow(d, 2, y, cb, cr, w, StoreXRGB1555); break;
    case kPixmapFormatRGB565: TableRow(d, 2, y, cb, cr, w, StoreRGB565); break;
    case kPixmapFormatRGB888: TableRow(d, 3, y, cb, cr, w, StoreRGB888); break;
    default: TableRow(d, 4, y, cb, cr, w, StoreXRGB8888); break;
  }
}

void PackRow(int32_t format, uint8_t* d, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
             int32_t w) {
  const bool uyvy = format == kPixmapFormatUYVY;
  // Here x counts pixels and k chroma samples. An odd width repeats its last luma, so a width of 5
  // writes 3 blocks, 12 bytes, and needs 3 samples in cb and cr.
  for (int32_t x = 0, k = 0; x < w; x += 2, ++k, d += 4) {
    const uint8_t y0 = y[x];
    const uint8_t y1 = x + 1 < w ? y[x + 1] : y0;
    if (uyvy) {
      d[0] = cb[k], d[1] = y0, d[2] = cr[k], d[3] = y1;
    } else {
      d[0] = y0, d[1] = cb[k], d[2] = y1, d[3] = cr[k];
    }
  }
}

}  // namespace

// Works row by row: blend two chroma rows vertically, step the result horizontally, then pack or
// convert it with the luma row. The fused paths do the horizontal step and the conversion
// together. A null vectorSpan for an RGB destination means the table arithmetic does the
// conversion.
void PlanarToRgbCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const uint32_t features = GetCpuFeatures();
  const ChromaKernels kernels = SelectChromaKernels(features);
  const PixmapFormatInfo& si = GetPixmapFormatInfo(src.format);
  const int32_t sy = si.extraHShift;
  const int32_t cw = CeilShift(w, si.extraWShift);
  const int32_t ch = CeilShift(h, sy);
  const bool packed = IsPacked(dst.format);
  const int32_t outCount = packed ? (w + 1) / 2 : w;
  const ChromaRowKernel horizontal = HorizontalStep(src.format, packed, kernels);
  const YCbCrSpan vectorSpan = packed ? nullptr : SelectYCbCrSpan(dst.format, features);

  // Per plane: one blended row (cw samples) and one horizontally stepped row.
  const int32_t stride = (std::max(cw, outCount) + 15) & ~15;
  // The stride covers both the subsampled input width and the output width. For "YUV420" to RGB at
  // width 100, cw is 50, the stride 112 and the buffer 448 bytes.
  ScratchBuffer scratch(static_cast<size_t>(stride) * 4);
  uint8_t* blended[2] = {scratch.get(), scratch.get() + stride};
  uint8_t* stepped[2] = {scratch.get() + 2 * stride, scratch.get() + 3 * stride};
  // Index 0 is Cr and index 1 is Cb in all the two-element arrays, while the row functions take Cb
  // first; hence [1] is passed before [0].
  uint8_t* const planes[2] = {static_cast<uint8_t*>(src.data3), static_cast<uint8_t*>(src.data2)};
  const int32_t pitches[2] = {src.pitch3, src.pitch2};

  // Vertical chroma positions in 1/256 of a row: the high part names the lower row of the pair,
  // the low byte is the blend weight. With sy = 1, rows 0, 1 and 2 give 192, 320 and 448, so row 1
  // blends chroma rows 0 and 1 with weight 64. With sy = 2 the weights run 160, 224, 32, 96.
  const int32_t first = sy == 1 ? 192 : 160;
  const int32_t step = sy == 1 ? 128 : 64;
  // ChromaDown2 is given the full width it reads; the other kernels get the number of samples they
  // produce.
  const int32_t horizontalCount = horizontal == ChromaDown2 ? w : outCount;
#if defined(__x86_64__)
  // "YUV420"/"YUV422" to "XRGB8888" by the vector arithmetic: the horizontal
  // step and the arithmetic in one pass over the bulk of each row.
  const bool fused = (vectorSpan == YCbCr444ToRGB32Span_AVX2 || vectorSpan == YCbCr444ToRGB32Span_SSE2) &&
                     sy <= 1 && horizontal == kernels.up2;
  // Falls to the SSE2 row for every other span too, which is harmless because fusedRow is called
  // only when fused is true.
  const auto fusedRow = vectorSpan == YCbCr444ToRGB32Span_AVX2 ? YCbCr420RowToRGB32_AVX2 : YCbCr420RowToRGB32_SSE2;
  // The table arithmetic in vector code, with ChromaUp2 in the same pass for
  // "YUV420"/"YUV422".
  const bool vectorTable = !packed && !vectorSpan && (features & CpuFeatureFlags::Sse2);
  const bool fusedTable = vectorTable && sy <= 1 && horizontal == kernels.up2;
#else
  const bool fused = false, vectorTable = false, fusedTable = false;
#endif
  const int32_t dstBytes = GetPixmapFormatInfo(dst.format).blockBytes;
  const uint8_t* vertical[2] = {};
  // Chroma before the horizontal step, which the fused rows and ChromaUp2Tail take as input.
  const uint8_t* verticalOnly[2] = {};
  for (int32_t j = 0; j < h; ++j) {
    const int32_t position = sy == 0 ? j << 8 : first + step * j;
    const uint8_t* y = RowOf(src.data, src.pitch, j);
    uint8_t* d = RowOf(dst.data, dst.pitch, j);
    // Cr, then Cb: the vertical step over cw samples, then the horizontal one.
    for (int p = 0; p < 2; ++p) {
      // Clamping repeats the edge rows. At height 4 with sy = 1, row 3 has position 576 and asks
      // for chroma rows 1 and 2; both become row 1.
      const auto row = [&](int32_t i) {
        return planes[p] + static_cast<ptrdiff_t>(pitches[p]) * std::clamp(i, 0, ch - 1);
      };
      const int32_t i = position >> 8;
      const uint8_t* chroma;
      if (sy == 0 || (position & 0xFF) == 0) {
        // No blend is needed, so the pointer goes straight into the source plane without a copy.
        chroma = row(i);
      } else {
        const uint8_t* pair[2] = {row(i - 1), row(i)};
        const auto weight = static_cast<uint8_t>(position & 0xFF);
        if (sy == 1)
          kernels.blend4ths(blended[p], pair, cw, weight);
        else
          kernels.blend8ths(blended[p], pair, cw, weight);
        chroma = blended[p];
      }
      verticalOnly[p] = chroma;
      // On the fused paths stepped stays unfilled here; the tail call below supplies the part that
      // is still read.
      if (horizontal && !fused && !fusedTable) {
        horizontal(stepped[p], chroma, horizontalCount);
        chroma = stepped[p];
      }
      vertical[p] = chroma;
    }
#if defined(__x86_64__)
    if (fused || fusedTable) {
      // The bulk in one pass, the rest of the row by ChromaUp2's rule and the row kernel.
      const int32_t done = fused ? fusedRow(d, y, verticalOnly[1], verticalOnly[0], w)
                                 : TableArithmeticHalfChromaRow_SSE2(dst.format, d, y, verticalOnly[1],
                                                                     verticalOnly[0], w);
      // Only the samples from done onward are read from stepped, so the tail starts there.
      for (int p = 0; p < 2; ++p) ChromaUp2Tail(stepped[p], verticalOnly[p], horizontalCount, done);
      if (fused)
        vectorSpan(d + 4 * done, y + done, stepped[1] + done, stepped[0] + done, w - done);
      else
        TableArithmeticRow(dst.format, d + dstBytes * done, y + done, stepped[1] + done, stepped[0] + done,
                           w - done);
      // The row is complete, and vertical still holds chroma at half width, which the full-width
      // code below must not read.
      continue;
    }
#endif
    if (packed) {
      PackRow(dst.format, d, y, vertical[1], vertical[0], w);
    } else if (vectorSpan) {
      vectorSpan(d, y, vertical[1], vertical[0], w);
    } else {
      // Stays 0 without the vector table code, so the plain loop then converts the whole row;
      // otherwise it finishes the last w - done pixels.
      int32_t done = 0;
#if defined(__x86_64__)
      if (vectorTable) done = TableArithmeticRow_SSE2(dst.format, d, y, vertical[1], vertical[0], w);
#endif
      TableArithmeticRow(dst.format, d + dstBytes * done, y + done, vertical[1] + done, vertical[0] + done,
                         w - done);
    }
  }
}

}  // namespace pixmap
