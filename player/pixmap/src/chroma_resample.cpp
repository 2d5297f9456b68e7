/*
 * Converts planar pixmaps between chroma subsamplings. PlanarToPlanarCell copies the first plane,
 * then fills or resamples the two chroma planes. ResampleChromaPlane compares the formats' shifts
 * to choose a filter for each direction. When the row count changes, it filters source rows
 * horizontally as they enter a sliding window, so overlapping windows reuse the results, and a
 * vertical kernel blends each window into one output row. Rows outside the plane repeat its edge
 * row.
 */
#include "chroma_resample.h"

#include <algorithm>
#include <memory>

#include "chroma_kernels.h"
#include "converter_cells.h"
#include "memory_routines.h"
#include "plane_sizes.h"

namespace pixmap {
namespace {

// The whole part of first is the last row of the first window, and its fraction is the blend
// phase. For dy = 1, output 0 sits at 192: rows -1 and 0, with 3/4 on row 0. Output 1 sits at 320:
// rows 0 and 1, again with 3/4 on row 0.
struct VerticalStep {
  int32_t window;
  int32_t first;  // 8 fraction bits, in source rows
  int32_t step;
};

VerticalStep VerticalStepFor(int32_t dy) {
  switch (dy) {
    case -2: return {8, 5 << 8, 4 << 8};
    case -1: return {4, 2 << 8, 2 << 8};
    case 1: return {2, 192, 128};
    case 2: return {2, 160, 64};
    default: return {1, 0, 256};
  }
}

}  // namespace

void ResampleChromaPlane(uint8_t* dstData, int32_t dstPitch, int32_t dstFormat,
                         const uint8_t* srcData, int32_t srcPitch, int32_t srcFormat,
                         int32_t width, int32_t height) {
  const PixmapFormatInfo& si = GetPixmapFormatInfo(srcFormat);
  const PixmapFormatInfo& di = GetPixmapFormatInfo(dstFormat);
  // Positive when the source is the coarser plane, so that this direction is upsampled.
  const int32_t dx = si.extraWShift - di.extraWShift;
  const int32_t dy = si.extraHShift - di.extraHShift;
  const ChromaKernels kernels = SelectChromaKernels(GetCpuFeatures());

  ChromaRowKernel horizontal = nullptr;
  switch (dx) {
    case -2: horizontal = ChromaDown4; break;
    case -1: horizontal = ChromaDown2; break;
    case 1: horizontal = kernels.up2; break;
    case 2: horizontal = kernels.up4; break;
    default: break;
  }
  // The up kernels count outputs and the down kernels count inputs; both are the finer plane's
  // width, hence the smaller shift.
  const int32_t horizontalCount = CeilShift(width, std::min(si.extraWShift, di.extraWShift));
  const int32_t outSamples = CeilShift(width, di.extraWShift);
  const int32_t outRows = CeilShift(height, di.extraHShift);
  const int32_t srcRows = CeilShift(height, si.extraHShift);
  const auto srcRow = [&](int32_t i) {
    return srcData + static_cast<ptrdiff_t>(srcPitch) * std::clamp(i, 0, srcRows - 1);
  };

  if (dy == 0) {
    for (int32_t j = 0; j < outRows; ++j) {
      uint8_t* d = dstData + static_cast<ptrdiff_t>(dstPitch) * j;
      if (horizontal)
        horizontal(d, srcRow(j), horizontalCount);
      else
        std::copy_n(srcRow(j), outSamples, d);
    }
    return;
  }

  const VerticalStep v = VerticalStepFor(dy);
  const int32_t stride = (outSamples + 15) & ~15;
  std::unique_ptr<ScratchBuffer> scratch;
  // Without a horizontal filter the ring points straight at source rows, so no scratch is needed.
  if (horizontal) scratch = std::make_unique<ScratchBuffer>(static_cast<size_t>(v.window) * stride);
  RowRing ring(v.window);
  // Starting a full window early makes the first output fetch exactly window rows; later outputs
  // fetch only the rows that are new to them, which may be none when upsampling.
  int32_t fetch = (v.first >> 8) - v.window;
  int32_t position = v.first;
  for (int32_t j = 0; j < outRows; ++j, position += v.step) {
    while (fetch < (position >> 8)) {
      ++fetch;
      if (horizontal) {
        uint8_t* row = scratch->get() + static_cast<ptrdiff_t>(ring.Slot(fetch)) * stride;
        horizontal(row, srcRow(fetch), horizontalCount);
        ring.Put(fetch, row);
      } else {
        ring.Put(fetch, srcRow(fetch));
      }
    }
    uint8_t* d = dstData + static_cast<ptrdiff_t>(dstPitch) * j;
    const uint8_t* const* rows = ring.WindowEndingAt(fetch);
    const auto weight = static_cast<uint8_t>(position & 0xFF);
    switch (dy) {
      case -2: ChromaRowsDown4(d, rows, outSamples); break;
      case -1: ChromaRowsDown2(d, rows, outSamples); break;
      case 1: kernels.blend4ths(d, rows, outSamples, weight); break;
      default: kernels.blend8ths(d, rows, outSamples, weight); break;
    }
  }
}

void PlanarToPlanarCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  CopyRect(dst.data, dst.pitch, src.data, src.pitch, static_cast<size_t>(w),
           static_cast<size_t>(h));
  if (dst.format == kPixmapFormatY8) return;
  if (src.format == kPixmapFormatY8) {
    const PixmapFormatInfo& di = GetPixmapFormatInfo(dst.format);
    const auto samples = static_cast<size_t>(CeilShift(w, di.extraWShift));
    const auto rows = static_cast<size_t>(CeilShift(h, di.extraHShift));
    // 128 is the neutral chroma value, so a source with only luma stays grey.
    FillRect8(dst.data2, dst.pitch2, 128, samples, rows);
    FillRect8(dst.data3, dst.pitch3, 128, samples, rows);
    return;
  }
  ResampleChromaPlane(static_cast<uint8_t*>(dst.data2), dst.pitch2, dst.format,
                      static_cast<const uint8_t*>(src.data2), src.pitch2, src.format, w, h);
  ResampleChromaPlane(static_cast<uint8_t*>(dst.data3), dst.pitch3, dst.format,
                      static_cast<const uint8_t*>(src.data3), src.pitch3, src.format, w, h);
}

}  // namespace pixmap
