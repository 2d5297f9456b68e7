// The blit entry: same-format copies, table lookup, and the row-by-row route
// through an intermediate format.
#include <algorithm>
#include <memory>
#include <new>

#include "blit.h"
#include "converter_table.h"
#include "memory_routines.h"
#include "plane_sizes.h"

namespace pixmap {
namespace {

bool InRange(int32_t code) { return code >= 0 && code < kPixmapFormatCount; }

// Equal formats are the precondition: the source's table row sizes the planes of both pictures.
// Two extra planes share one size, and a format with one extra plane uses data2 alone.
void CopyPlanes(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const PixmapFormatInfo& info = GetPixmapFormatInfo(src.format);
  const PlaneSizes sizes = GetPlaneSizes(info, w, h);
  const auto copy = [](void* d, int32_t dp, const void* s, int32_t sp, const PlaneSize& size) {
    CopyRect(d, dp, s, sp, static_cast<size_t>(size.rowBytes), static_cast<size_t>(size.rows));
  };
  if (info.extraPlanes == 2) copy(dst.data3, dst.pitch3, src.data3, src.pitch3, sizes.extra);
  if (info.extraPlanes >= 1) copy(dst.data2, dst.pitch2, src.data2, src.pitch2, sizes.extra);
  copy(dst.data, dst.pitch, src.data, src.pitch, sizes.main);
}

struct FreeDeleter {
  void operator()(uint32_t* p) const { ::operator delete(p); }
};

// The route goes row by row and moves just the main data pointer, so formats with extra planes and
// sources with blocks taller than one row are refused, as are palette sources.
bool BlitFallback(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const PixmapFormatInfo& s = GetPixmapFormatInfo(src.format);
  const PixmapFormatInfo& d = GetPixmapFormatInfo(dst.format);
  if (s.extraPlanes || d.extraPlanes || s.blockH > 1 || s.paletteSize) return false;
  const ConverterTable& table = SelectConverterTable();
  // Only dedicated cells form a route. With the tables as built no pair without
  // a cell has one (its source is "null" or its destination a palette format).
  int32_t middle = kPixmapFormatXVYU;
  // Both halves, source to middle and middle to destination, need a dedicated cell. "XVYU" is
  // tried first, "XRGB8888" second.
  const auto usable = [&](int32_t m) {
    const ConverterEntry& in = table.At(src.format, m);
    const ConverterEntry& out = table.At(m, dst.format);
    return in.cell && !in.generic && out.cell && !out.generic;
  };
  if (!usable(middle)) {
    middle = kPixmapFormatXRGB8888;
    if (!usable(middle)) return false;
  }
  const ConverterCell first = table.At(src.format, middle).cell;
  const ConverterCell second = table.At(middle, dst.format).cell;

  uint32_t stackRow[1024];
  std::unique_ptr<uint32_t, FreeDeleter> heapRow;
  uint32_t* row = stackRow;
  // Rows of up to 1023 pixels use the stack and wider ones the heap, both with at least one pixel
  // to spare: a width of 2000 takes 2001 * 4 = 8004 bytes.
  if (w >= 1024) {
    heapRow.reset(static_cast<uint32_t*>(::operator new((static_cast<size_t>(w) + 1) * 4,
                                                        std::nothrow)));
    if (!heapRow) ThrowOutOfMemory();
    row = heapRow.get();
  }
  Pixmap temp;
  temp.data = row;
  temp.w = w;
  temp.h = 1;
  temp.pitch = 0;
  temp.format = middle;
  Pixmap srcRow = src;
  Pixmap dstRow = dst;
  for (int32_t y = 0; y < h; ++y) {
    // The single middle row is overwritten on each pass, so the second cell must consume it before
    // the next row is read.
    first(temp, srcRow, w, 1);
    second(dstRow, temp, w, 1);
    srcRow.data = RowOf(srcRow.data, srcRow.pitch, 1);
    dstRow.data = RowOf(dstRow.data, dstRow.pitch, 1);
  }
  return true;
}

}  // namespace

bool PixmapBlitTable(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h,
                     bool* hasCell) {
  *hasCell = true;
  if (src.format == dst.format) {
    CopyPlanes(dst, src, w, h);
    return true;
  }
  const ConverterEntry& entry = SelectConverterTable().At(src.format, dst.format);
  if (!entry.cell && !entry.generic) {
    *hasCell = false;
    return false;
  }
  // The generic flag wins over a cell. A false result from here is final: hasCell stays true, so
  // PixmapBlitSized returns it without trying the fallback.
  if (entry.generic) return GenericConverterCell(dst, src, w, h);
  entry.cell(dst, src, w, h);
  return true;
}

bool PixmapBlitSized(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  // Negative sizes end here too, before CopyPlanes could cast them to size_t and turn them into
  // huge counts.
  if (w < 1 || h < 1) return true;
  // A code outside the table has no row to look up.
  if (!InRange(src.format) || !InRange(dst.format)) return false;
  bool hasCell = false;
  const bool done = PixmapBlitTable(dst, src, w, h, &hasCell);
  if (hasCell) return done;
  return BlitFallback(dst, src, w, h);
}

}  // namespace pixmap

bool PixmapBlit(const Pixmap& dst, const Pixmap& src) {
  const int32_t w = std::min(dst.w, src.w);
  const int32_t h = std::min(dst.h, src.h);
  if (w == 0 || h == 0) return true;
  return pixmap::PixmapBlitSized(dst, src, w, h);
}
