// Palette expansion: the palette is converted once into the destination format,
// then each pixel copies the entry its index selects.
#include <cstring>

#include "blit.h"
#include "converter_cells.h"

namespace pixmap {
namespace {

// Index of pixel x in a row of 1, 2, 4 or 8 bits per pixel, first pixel in the
// most significant bits.
inline uint32_t IndexAt(const uint8_t* row, int32_t x, int32_t bits) {
  if (bits == 8) return row[x];
  const int32_t perByte = 8 / bits;
  const int32_t shift = 8 - bits * (x % perByte + 1);
  return (row[x / perByte] >> shift) & ((1u << bits) - 1);
}

int32_t IndexBits(int32_t format) {
  switch (format) {
    case kPixmapFormatPal1: return 1;
    case kPixmapFormatPal2: return 2;
    case kPixmapFormatPal4: return 4;
    default: return 8;
  }
}

}  // namespace

void PaletteCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const int32_t bits = IndexBits(src.format);
  const int32_t entries = 1 << bits;
  int32_t entryBytes = 4;
  const uint8_t* palette = reinterpret_cast<const uint8_t*>(src.palette);
  uint8_t converted[768];
  if (dst.format != kPixmapFormatXRGB8888) {
    Pixmap from;
    from.data = const_cast<uint32_t*>(src.palette);
    from.w = entries;
    from.h = 1;
    from.pitch = entries * 4;
    from.format = kPixmapFormatXRGB8888;
    Pixmap to;
    to.data = converted;
    to.w = entries;
    to.h = 1;
    entryBytes = GetPixmapFormatInfo(dst.format).blockBytes;
    to.pitch = entries * entryBytes;
    to.format = dst.format;
    bool hasCell = false;
    PixmapBlitTable(to, from, entries, 1, &hasCell);
    palette = converted;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(d + x * entryBytes, palette + IndexAt(s, x, bits) * entryBytes,
                  static_cast<size_t>(entryBytes));
  }
}

}  // namespace pixmap
