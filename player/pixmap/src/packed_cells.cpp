// Cells among the RGB formats, "Y8", "UYVY", "YUYV" and "XVYU".
#include "converter_cells.h"
#include "packed_cells_sse2.h"
#include "rgb_pixels.h"
#include "ycbcr_tables.h"

namespace pixmap {
namespace {

// Byte offsets of Y0, Cb, Y1, Cr in a packed block.
struct PackedLayout {
  int y0, cb, y1, cr;
};
inline PackedLayout LayoutOf(int32_t format) {
  return format == kPixmapFormatUYVY ? PackedLayout{1, 0, 3, 2} : PackedLayout{0, 1, 2, 3};
}

inline int32_t BytesOf(int32_t format) { return GetPixmapFormatInfo(format).blockBytes; }

// Writes one RGB pixel of the table arithmetic into the format's layout.
inline void StoreRgb(int32_t format, uint8_t* p, int y, const ChromaTerms& t) {
  switch (format) {
    case kPixmapFormatXRGB1555: StoreXRGB1555(p, y, t); break;
    case kPixmapFormatRGB565: StoreRGB565(p, y, t); break;
    case kPixmapFormatRGB888: StoreRGB888(p, y, t); break;
    default: StoreXRGB8888(p, y, t); break;
  }
}

}  // namespace

void Y8ToRgbCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const int32_t bytes = BytesOf(dst.format);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t x = 0; x < w; ++x, d += bytes) {
      const int term = kYCbCr.lumaTerm[s[x]];
      const uint8_t g = Clamp8(term);
      switch (dst.format) {
        // The top bit is 0 here as in every other "XRGB1555" writer.
        case kPixmapFormatXRGB1555: rgb::Store16(d, Clamp15(term) & 0x7FFF); break;
        case kPixmapFormatRGB565: rgb::Store16(d, Clamp16(term)); break;
        case kPixmapFormatRGB888: d[0] = d[1] = d[2] = g; break;
        default: rgb::Store32(d, g * 0x010101u); break;
      }
    }
  }
}

void RgbToY8Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const int32_t bytes = BytesOf(src.format);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t x = 0; x < w; ++x) d[x] = RgbPixelToYCbCr(src.format, s + x * bytes).y;
  }
}

void RgbToXVYUCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const int32_t bytes = BytesOf(src.format);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t x = 0; x < w; ++x) {
      const YCbCr c = RgbPixelToYCbCr(src.format, s + x * bytes);
      rgb::Store32(d + 4 * x, c.cb | (c.y << 8) | (c.cr << 16));
    }
  }
}

void PackedToY8Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const int first = LayoutOf(src.format).y0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t x = 0; x < w; ++x) d[x] = s[2 * x + first];
  }
}

// An odd width's last block repeats its one luma byte.
void Y8ToPackedCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const PackedLayout l = LayoutOf(dst.format);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t x = 0; x < w; x += 2, d += 4) {
      d[l.y0] = s[x];
      d[l.y1] = x + 1 < w ? s[x + 1] : s[x];
      d[l.cb] = d[l.cr] = 128;
    }
  }
}

void PackedSwapCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const int32_t blocks = (w + 1) / 2;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t b = 0; b < blocks; ++b) {
      const uint32_t v = rgb::Load32(s + 4 * b);
      rgb::Store32(d + 4 * b, ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu));
    }
  }
}

// Block b takes the 1-2-1 filtered chroma around its first pixel with two
// rounding steps. An odd width's last block repeats its one luma (the source's
// unused byte is no pixel) and takes that pixel's own chroma.
void XVYUToPackedCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const PackedLayout l = LayoutOf(dst.format);
  const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    for (int32_t x = 0; x < w; x += 2, d += 4) {
      const uint8_t* p = s + 4 * x;
      d[l.y0] = p[1];
      if (x + 1 < w) {
        const uint8_t* before = x > 0 ? p - 4 : p;
        const uint8_t* after = p + 4;
        d[l.y1] = after[1];
        d[l.cb] = static_cast<uint8_t>(avg(p[0], avg(before[0], after[0])));
        d[l.cr] = static_cast<uint8_t>(avg(p[2], avg(before[2], after[2])));
      } else {
        d[l.y1] = p[1];
        d[l.cb] = p[0];
        d[l.cr] = p[2];
      }
    }
  }
}

// The first pixel of a block uses its block's chroma terms; the second the mean
// of its block's and the next block's, or its own block's at the row's end.
void PackedToRgbCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  const PackedLayout l = LayoutOf(src.format);
  const int32_t bytes = BytesOf(dst.format);
  const int32_t blocks = (w + 1) / 2;
#if defined(__x86_64__)
  const bool vector = (GetCpuFeatures() & CpuFeatureFlags::Sse2) != 0;
#endif
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    int32_t b = 0;
#if defined(__x86_64__)
    if (vector) b = PackedToRgbRow_SSE2(src.format, dst.format, d, s, blocks);
#endif
    ChromaTerms terms = TermsOf(s[4 * b + l.cb], s[4 * b + l.cr]);
    for (; b < blocks; ++b) {
      const uint8_t* block = s + 4 * b;
      const int32_t x = 2 * b;
      StoreRgb(dst.format, d + x * bytes, kYCbCr.lumaTerm[block[l.y0]], terms);
      if (x + 1 >= w) break;
      if (b + 1 < blocks) {
        const ChromaTerms next = TermsOf(block[4 + l.cb], block[4 + l.cr]);
        StoreRgb(dst.format, d + (x + 1) * bytes, kYCbCr.lumaTerm[block[l.y1]],
                 MeanTerms(terms, next));
        terms = next;
      } else {
        StoreRgb(dst.format, d + (x + 1) * bytes, kYCbCr.lumaTerm[block[l.y1]], terms);
      }
    }
  }
}

}  // namespace pixmap
