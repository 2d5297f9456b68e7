// RGB (codes 5-8) and "UYVY"/"YUYV" to planar YCbCr (codes 13-19): each source
// row becomes a luma row, written straight into the destination, and two
// chroma rows brought to the destination's subsampling.
#include <algorithm>

#include "chroma_kernels.h"
#include "chroma_resample.h"
#include "converter_cells.h"
#include "memory_routines.h"
#include "plane_sizes.h"
#include "rgb_to_planar.h"
#include "ycbcr_tables.h"

namespace pixmap {
namespace {

bool IsPacked(int32_t format) { return format == kPixmapFormatUYVY || format == kPixmapFormatYUYV; }

// Chooses the step from the source's chroma width to the destination's. Packed sources already
// carry half-width chroma, so 4:4:4 must double it and the quarter-width formats halve it, where
// RGB needs nothing or a division by 4. A null result means the widths already match.
ChromaRowKernel HorizontalStep(int32_t dstFormat, bool packed, const ChromaKernels& k) {
  switch (dstFormat) {
    case kPixmapFormatYUV444: return packed ? k.up2 : nullptr;
    case kPixmapFormatYUV422:
    case kPixmapFormatYUV420: return packed ? nullptr : ChromaDown2;
    case kPixmapFormatYUV422C:
    case kPixmapFormatYUV420C: return packed ? ChromaToCentred : ChromaDown2Centred;
    default: return packed ? ChromaDown2 : ChromaDown4;  // "YUV411", "YUV410"
  }
}

// One source row into a luma row and two chroma rows (full or half resolution).
void SplitRow(int32_t format, const uint8_t* s, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t w,
              bool vector) {
  if (IsPacked(format)) {
    const int y0 = format == kPixmapFormatUYVY ? 1 : 0;
    const int ccb = format == kPixmapFormatUYVY ? 0 : 1;
    for (int32_t x = 0, k = 0; x < w; x += 2, ++k, s += 4) {
      y[x] = s[y0];
      // With an odd w the last group's second luma has no place in the destination and is skipped,
      // while its chroma pair is still stored: w 5 gives 5 luma and 3 chroma samples.
      if (x + 1 < w) y[x + 1] = s[y0 + 2];
      cb[k] = s[ccb];
      cr[k] = s[ccb + 2];
    }
    return;
  }
  const int32_t bytes = GetPixmapFormatInfo(format).blockBytes;
  int32_t x = 0;
#if defined(__x86_64__)
  // Returns how many leading pixels it finished, and the loop below takes over from there: for w
  // 21 it does 16 and leaves 5.
  if (vector && format == kPixmapFormatXRGB8888) x = SplitXRGB8888Row_SSE2(s, y, cb, cr, w);
#else
  (void)vector;
#endif
  for (; x < w; ++x) {
    const YCbCr c = RgbPixelToYCbCr(format, s + x * bytes);
    y[x] = c.y;
    cb[x] = c.cb;
    cr[x] = c.cr;
  }
}

}  // namespace

// Luma is written as a side effect of converting a row, so every path must convert each source
// row. Chroma goes through an optional horizontal step and then, for vertically subsampled
// formats, through a ring of recent rows.
void RgbToPlanarCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const uint32_t features = GetCpuFeatures();
#if defined(__x86_64__)
  if ((features & CpuFeatureFlags::Sse2) && IsPacked(src.format) && dst.format == kPixmapFormatYUV420) {
    PackedToYUV420_SSE2(dst, src, w, h);
    return;
  }
#endif
  const ChromaKernels kernels = SelectChromaKernels(features);
  const PixmapFormatInfo& di = GetPixmapFormatInfo(dst.format);
  const bool packed = IsPacked(src.format);
  // A packed row has one chroma pair per two pixels, rounded up, so w 5 gives 3.
  const int32_t inCount = packed ? (w + 1) / 2 : w;
  const int32_t outCount = CeilShift(w, di.extraWShift);
  ChromaRowKernel horizontal = HorizontalStep(dst.format, packed, kernels);
  // ChromaUp2 takes its output count, every other step its input count.
  const int32_t horizontalCount = horizontal == kernels.up2 ? outCount : inCount;
  // HorizontalStep names the plain ChromaDown2; here it is replaced by the form selected for this
  // processor. Both take the input count, so horizontalCount still holds.
  if (horizontal == ChromaDown2) horizontal = kernels.down2;
  const bool vector = (features & CpuFeatureFlags::Sse2) != 0;
  // Number of chroma rows blended into one output row, 0 meaning no vertical step.
  const int32_t window = di.extraHShift == 0 ? 0 : (di.extraHShift == 1 ? 4 : 8);

  // Wide enough for a row before or after the horizontal step, rounded up to a multiple of 16: 20
  // samples give 32.
  const int32_t stride = (std::max(inCount, outCount) + 15) & ~15;
  // Two rows hold unresampled chroma and the rest are a Cb and a Cr row for each ring slot.
  ScratchBuffer scratch(static_cast<size_t>(stride) * (2 + 2 * std::max(window, 1)));
  uint8_t* split[2] = {scratch.get(), scratch.get() + stride};  // Cb, Cr
  uint8_t* const ringRows = scratch.get() + 2 * stride;
  uint8_t* const planes[2] = {static_cast<uint8_t*>(dst.data2), static_cast<uint8_t*>(dst.data3)};
  const int32_t pitches[2] = {dst.pitch2, dst.pitch3};

  // Converts source row `row`; its chroma lands in out[0], out[1] (Cb, Cr).
  const auto convert = [&](int32_t row, uint8_t* const out[2]) {
    // Without a horizontal step SplitRow writes its chroma directly to the final target, and split
    // stays unused.
    uint8_t* const target[2] = {horizontal ? split[0] : out[0], horizontal ? split[1] : out[1]};
    SplitRow(src.format, RowOf(src.data, src.pitch, row), RowOf(dst.data, dst.pitch, row),
             target[0], target[1], w, vector);
    if (horizontal)
      for (int p = 0; p < 2; ++p) horizontal(out[p], split[p], horizontalCount);
  };

  if (window == 0) {
    for (int32_t j = 0; j < h; ++j) {
      uint8_t* const out[2] = {RowOf(planes[0], pitches[0], j), RowOf(planes[1], pitches[1], j)};
      convert(j, out);
    }
    return;
  }

  RowRing rings[2] = {RowRing(window), RowRing(window)};
  const int32_t outRows = CeilShift(h, di.extraHShift);
  // Output row j blends indices 2j-1 to 2j+2 with a window of 4, and 4j-2 to 4j+5 with a window of
  // 8.
  const int32_t lead = window == 4 ? 2 : 5;   // newest index of window 0
  const int32_t advance = window == 4 ? 2 : 4;
  // One before the first index of window 0, so filling starts at -1 for a window of 4 and at -2
  // for 8.
  int32_t filled = lead - window;             // newest index in the ring
  int32_t converted = -1;                      // last source row converted
  for (int32_t j = 0; j < outRows; ++j) {
    while (filled < lead + advance * j) {
      ++filled;
      // Indices above the picture repeat the first row and those below it the last.
      const int32_t row = std::clamp(filled, 0, h - 1);
      // Converts each source row once. With h 3 and a window of 4, indices -1 to 4 map to rows 0,
      // 0, 1, 2, 2, 2, and only the first use of each is converted.
      if (row > converted) {
        const int32_t slot = rings[0].Slot(filled);
        uint8_t* const out[2] = {ringRows + static_cast<ptrdiff_t>(2 * slot) * stride,
                                 ringRows + static_cast<ptrdiff_t>(2 * slot + 1) * stride};
        convert(row, out);
        converted = row;
        rings[0].Put(filled, out[0]);
        rings[1].Put(filled, out[1]);
      } else {
        // A repeated row reuses the previous index's pointer instead of converting again. The very
        // first index always converts, as row 0 is above -1, so there is a previous entry to
        // reuse.
        rings[0].Put(filled, rings[0].At(filled - 1));
        rings[1].Put(filled, rings[1].At(filled - 1));
      }
    }
    for (int p = 0; p < 2; ++p) {
      uint8_t* d = RowOf(planes[p], pitches[p], j);
      if (window == 4)
        kernels.rowsDown2(d, rings[p].WindowEndingAt(filled), outCount);
      else
        ChromaRowsDown4(d, rings[p].WindowEndingAt(filled), outCount);
    }
  }
}

}  // namespace pixmap
