// Pixel work of the DirectDraw surfaces: their formats, raw fills, and conversion to and from
// 32-bit ARGB so that blits and drawing reuse the Direct3D 9 device's stretch and rasteriser.
#pragma once

#include "d3d9/ddraw.h"
#include "pixels.h"

namespace ddraw {

using d3d9::Pixels;

// The surface format a pixel format names: X8R8G8B8, A8R8G8B8, R5G6B5 or YUY2; UNKNOWN for
// anything else.
D3DFORMAT FormatOf(const DDPIXELFORMAT& format);
DDPIXELFORMAT PixelFormatOf(D3DFORMAT format);
int BytesPerPixel(D3DFORMAT format);
bool IsRgb(D3DFORMAT format); // 32 or 16 bits

RECT Whole(const Pixels& p);
bool Inside(const RECT& r, const Pixels& p);
RECT Intersect(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);

// Writes `value` in the surface's own format: 32 bits as they are, the low 16 bits of a 5-6-5
// surface, and YUY2's two halves (Y0 U for even pixels, Y1 V for odd ones).
void FillRaw(Pixels& p, const RECT& r, DWORD value);
// The D3DCOLOR `color` as a pixel value of an RGB format.
DWORD PixelOf(D3DFORMAT format, D3DCOLOR color);
// Copies `from` (inside source) to `at` of target, same format, byte for byte.
void CopyRaw(const Pixels& source, const RECT& from, Pixels& target, POINT at);
// `r` of any format as A8R8G8B8 (opaque unless the source has alpha; YUY2 read as BT.601).
Pixels ToArgb(const Pixels& source, const RECT& r);
// Writes ARGB pixels into an RGB target of any of its formats at `at`.
void FromArgb(const Pixels& argb, Pixels& target, POINT at);

} // namespace ddraw
