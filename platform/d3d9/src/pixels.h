// The pixels of a software surface and the operations on them: fills, copies, stretches
// with format conversion (YUV read as BT.601 limited range), and sampling for the rasteriser.
#pragma once

#include "d3d9/d3d9.h"

#include <cstdint>
#include <vector>

namespace d3d9 {

bool IsRgbFormat(D3DFORMAT format);
bool IsYuvFormat(D3DFORMAT format);
bool IsSupportedFormat(D3DFORMAT format);
// The size rules of the format (YUV widths even, 4:2:0 heights even).
bool IsValidSize(D3DFORMAT format, UINT width, UINT height);

// Also holds DirectDraw's 16-bit 5-6-5 surfaces (two bytes a pixel), which only the DirectDraw
// code reads and writes.
struct Pixels {
    Pixels(D3DFORMAT format, int width, int height);
    D3DFORMAT format;
    int width;
    int height;
    int pitch; // bytes between luma (or RGB) rows
    std::vector<uint8_t> bytes;

    uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(y) * pitch; }
    const uint8_t* Row(int y) const { return bytes.data() + static_cast<size_t>(y) * pitch; }
    uint32_t* RgbRow(int y) { return reinterpret_cast<uint32_t*>(Row(y)); }
    const uint32_t* RgbRow(int y) const { return reinterpret_cast<const uint32_t*>(Row(y)); }
    // The byte offset of (x, y) in the first plane (for LockRect of a part).
    size_t Offset(int x, int y) const;
};

// Colour as floats 0..255 (b, g, r, a).
struct Color {
    float b, g, r, a;
};

Color FromD3DColor(D3DCOLOR color);
uint32_t ToRgb(const Color& color, bool keepAlpha);

// Fills `rect` (inside the surface) with `color`, converted to YUV for YUV surfaces.
void Fill(Pixels& target, const RECT& rect, D3DCOLOR color);
// Copies `source` rectangle to `at` in target, same format, same size (whole chroma samples).
void Copy(const Pixels& source, const RECT& sourceRect, Pixels& target, POINT at);
// Stretches `sourceRect` of any format onto `targetRect` of an RGB target (point or linear).
void Stretch(const Pixels& source, const RECT& sourceRect, Pixels& target, const RECT& targetRect, bool linear);

// A texel of an RGB texture at integer coordinates inside it.
Color Texel(const Pixels& texture, int x, int y);

} // namespace d3d9
