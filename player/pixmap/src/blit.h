// The blit entry's inner steps, for the library's own callers.
#pragma once

#include "pixmap/pixmap.h"

namespace pixmap {

// Copies equal formats or runs the pair's cell. hasCell is false when the
// pair has no cell at all, so the caller may try the intermediate route.
bool PixmapBlitTable(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h, bool* hasCell);
bool PixmapBlitSized(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);

}  // namespace pixmap
