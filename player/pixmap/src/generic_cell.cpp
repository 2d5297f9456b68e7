// The cell for pairs without a dedicated converter: a generator-graph blitter
// built for the common area of the call, run once and deleted.
#include <algorithm>
#include <memory>

#include "blitter_builder.h"
#include "converter_table.h"

namespace pixmap {

bool GenericConverterCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  // The graph and every row loop cover exactly the common area, so no plane is
  // read or written beyond it.
  Pixmap d = dst, s = src;
  d.w = s.w = std::min({w, dst.w, src.w});
  d.h = s.h = std::min({h, dst.h, src.h});
  if (d.w < 1 || d.h < 1) return true;
  std::unique_ptr<IOrvPixmapBlitter> blitter(CreatePixmapBlitter(d, s));
  if (!blitter) return false;
  const PixmapRect rect{0, 0, d.w, d.h};
  blitter->Blit(d, &rect, s);
  return true;
}

}  // namespace pixmap
