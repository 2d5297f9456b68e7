// Reference forms of the twelve RGB packing cells; each pixel's result depends
// on that pixel alone.
#include "converter_cells.h"
#include "rgb_pixels.h"

namespace pixmap {
namespace {

using namespace rgb;

// Hands convert the first destination and source byte of each pixel, row by row; convert must stay
// within kDstBytes and kSrcBytes from there. Bytes between a row's last pixel and the next pitch
// are left alone, and a zero or negative w or h does nothing.
template <int kSrcBytes, int kDstBytes, typename Convert>
void Walk(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h, Convert convert) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = RowOf(src.data, src.pitch, y);
    uint8_t* d = RowOf(dst.data, dst.pitch, y);
    // With <2, 3>, pixel 5 is read at byte 10 and written at byte 15.
    for (int32_t x = 0; x < w; ++x) convert(d + x * kDstBytes, s + x * kSrcBytes);
  }
}

// Takes the least significant byte first, so the bytes 10 20 30 (hex) give 0x302010. Bits 24 to 31
// come out 0.
inline uint32_t Load24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
// Drops bits 24 to 31 and writes exactly three bytes, so the next pixel, or whatever follows the
// last one, is not touched.
inline void Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

}  // namespace

// Bit 15 of the source has no effect, because X1555To565 masks it off.
void XRGB1555ToRGB565Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<2, 2>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store16(d, X1555To565(Load16(s))); });
}
void XRGB1555ToRGB888Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<2, 3>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store24(d, X1555To8888(Load16(s))); });
}
// X1555To8888 fills only the low 24 bits, so the top byte of each output pixel is 0.
void XRGB1555ToXRGB8888Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<2, 4>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store32(d, X1555To8888(Load16(s))); });
}
void RGB565ToXRGB1555Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<2, 2>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store16(d, R565ToX1555(Load16(s))); });
}
void RGB565ToRGB888Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<2, 3>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store24(d, R565To8888(Load16(s))); });
}
void RGB565ToXRGB8888Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<2, 4>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store32(d, R565To8888(Load16(s))); });
}
void RGB888ToXRGB1555Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<3, 2>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store16(d, X8888ToX1555(Load24(s))); });
}
void RGB888ToRGB565Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<3, 2>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store16(d, X8888To565(Load24(s))); });
}
// Reads exactly the pixel's three bytes and writes the top byte 0.
void RGB888ToXRGB8888Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<3, 4>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store32(d, Load24(s)); });
}
// The source's top byte is ignored: X8888ToX1555 masks out everything but the upper five bits of
// each channel.
void XRGB8888ToXRGB1555Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<4, 2>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store16(d, X8888ToX1555(Load32(s))); });
}
void XRGB8888ToRGB565Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<4, 2>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store16(d, X8888To565(Load32(s))); });
}
// No channel needs rescaling here; Store24 just leaves out the unused top byte.
void XRGB8888ToRGB888Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h) {
  Walk<4, 3>(dst, src, w, h, [](uint8_t* d, const uint8_t* s) { Store24(d, Load32(s)); });
}

}  // namespace pixmap
