/*
 * Resamples a picture by assembling a generator graph by hand: a source stage, then a row
 * resampler, then a column resampler, from which one blitter is created and run once.
 */
#include "pixmap_resample.h"

#include <memory>

#include "blitter_builder.h"
#include "generator_stack.h"

namespace pixmap_test {

bool PixmapResample(const Pixmap& dst, const Pixmap& src, int mode) {
  if (dst.format != src.format || src.w < 1 || src.h < 1 || dst.w < 1 || dst.h < 1) return false;
  const PixmapFormatInfo& info = GetPixmapFormatInfo(src.format);
  const uint32_t word = pixmap::GetFormatWord(src.format);
  const uint32_t type = pixmap::WordType(word);
  if (info.extraPlanes || info.paletteSize || info.packed ||
      !(type == 4 || type == 9 || type == 13 || type == 14))
    return false;
  pixmap::GeneratorStack stack;
  stack.LoadSource(0, 0, 0, src.w, src.h, word, src.w * info.blockBytes);
  const float xStep = static_cast<float>(src.w) / static_cast<float>(dst.w);
  const float yStep = static_cast<float>(src.h) / static_cast<float>(dst.h);
  // Starting half a step in aligns the pixel centres: 8 source columns to 4 gives a step of 2 and
  // a first position of 1.0.
  stack.ResampleRows(xStep / 2, xStep, dst.w, mode, 0.0f, false);
  stack.ResampleColumns(yStep / 2, yStep, dst.h, mode, 0.0f, false);
  std::unique_ptr<pixmap::IOrvPixmapBlitter> blitter(stack.Create());
  blitter->Blit(dst, src);
  return true;
}

}  // namespace pixmap_test
