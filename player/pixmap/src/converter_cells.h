// Converter cells: each converts the top-left w x h pixels of a source picture
// into the top-left of a destination, through the records' planes and pitches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixmap/pixmap.h"

namespace pixmap {

using ConverterCell = void (*)(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);

inline uint8_t* RowOf(void* base, int32_t pitch, int32_t y) {
  return static_cast<uint8_t*>(base) + static_cast<ptrdiff_t>(pitch) * y;
}

// RGB packings (codes 5-8), reference forms.
#define PIXMAP_RGB_CELL(name) void name(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
PIXMAP_RGB_CELL(XRGB1555ToRGB565Cell)
PIXMAP_RGB_CELL(XRGB1555ToRGB888Cell)
PIXMAP_RGB_CELL(XRGB1555ToXRGB8888Cell)
PIXMAP_RGB_CELL(RGB565ToXRGB1555Cell)
PIXMAP_RGB_CELL(RGB565ToRGB888Cell)
PIXMAP_RGB_CELL(RGB565ToXRGB8888Cell)
PIXMAP_RGB_CELL(RGB888ToXRGB1555Cell)
PIXMAP_RGB_CELL(RGB888ToRGB565Cell)
PIXMAP_RGB_CELL(RGB888ToXRGB8888Cell)
PIXMAP_RGB_CELL(XRGB8888ToXRGB1555Cell)
PIXMAP_RGB_CELL(XRGB8888ToRGB565Cell)
PIXMAP_RGB_CELL(XRGB8888ToRGB888Cell)
#if defined(__x86_64__)
// Processor-specific forms (SSE2), bit-identical to the reference forms.
PIXMAP_RGB_CELL(XRGB1555ToRGB565Cell_MMX)
PIXMAP_RGB_CELL(XRGB1555ToXRGB8888Cell_MMX)
PIXMAP_RGB_CELL(RGB565ToXRGB1555Cell_MMX)
PIXMAP_RGB_CELL(RGB565ToXRGB8888Cell_MMX)
PIXMAP_RGB_CELL(RGB888ToXRGB8888Cell_MMX)
PIXMAP_RGB_CELL(XRGB8888ToXRGB1555Cell_MMX)
PIXMAP_RGB_CELL(XRGB8888ToRGB565Cell_MMX)
PIXMAP_RGB_CELL(XRGB8888ToRGB888Cell_MMX)
#endif
#undef PIXMAP_RGB_CELL

constexpr ConverterCell RgbReferenceCell(int32_t src, int32_t dst) {
  switch (src * 10 + dst) {
    case 56: return XRGB1555ToRGB565Cell;
    case 57: return XRGB1555ToRGB888Cell;
    case 58: return XRGB1555ToXRGB8888Cell;
    case 65: return RGB565ToXRGB1555Cell;
    case 67: return RGB565ToRGB888Cell;
    case 68: return RGB565ToXRGB8888Cell;
    case 75: return RGB888ToXRGB1555Cell;
    case 76: return RGB888ToRGB565Cell;
    case 78: return RGB888ToXRGB8888Cell;
    case 85: return XRGB8888ToXRGB1555Cell;
    case 86: return XRGB8888ToRGB565Cell;
    case 87: return XRGB8888ToRGB888Cell;
    default: return nullptr;
  }
}

// Palette expansion: sources 1-4, destinations 5-9.
void PaletteCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);

// Grey and packed YCbCr (Parts of the table for codes 9-12).
void Y8ToRgbCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void RgbToY8Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void RgbToXVYUCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void PackedToY8Cell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void Y8ToPackedCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void PackedSwapCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void XVYUToPackedCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void PackedToRgbCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);

// Planar YCbCr (codes 13-19) and "Y8" among each other, to and from RGB and packed.
void PlanarToPlanarCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void PlanarToRgbCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);
void RgbToPlanarCell(const Pixmap& dst, const Pixmap& src, int32_t w, int32_t h);

}  // namespace pixmap
