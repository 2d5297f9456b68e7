// Formats and conversions of the DirectDraw surfaces.
#include "ddraw_pixels.h"

#include <algorithm>
#include <cstring>

namespace ddraw {

namespace {

// Translates between DirectDraw pixel format records and D3DFORMAT values, and moves pixels
// between a surface's own layout and 32-bit ARGB. A blit or device context reads a surface through
// ToArgb, works on the ARGB copy and writes back through FromArgb, while same-format copies and
// fills stay in raw bytes. The rectangle helpers use exclusive right and bottom edges. The pixel
// loops do no bounds checks, so callers clip or validate rectangles first.
constexpr DWORD kYuy2 = D3DFourCC('Y', 'U', 'Y', '2');

// Repeats the high bits of a channel in the low bits it lacks, so full scale stays full scale: red
// 31 becomes 248 | 7 = 255, and red 16 becomes 128 | 4 = 132.
uint32_t Expand565(uint16_t v)
{
    uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Drops alpha and cuts the low bits without rounding. It undoes Expand565 exactly: 132 >> 3 gives
// 16 again.
uint16_t Pack565(uint32_t argb)
{
    return static_cast<uint16_t>((((argb >> 16) & 0xFF) >> 3) << 11 | (((argb >> 8) & 0xFF) >> 2) << 5 | ((argb & 0xFF) >> 3));
}

} // namespace

D3DFORMAT FormatOf(const DDPIXELFORMAT& f)
{
    if (f.dwFlags & DDPF_FOURCC)
        return f.dwFourCC == kYuy2 ? D3DFMT_YUY2 : D3DFMT_UNKNOWN;
    if (!(f.dwFlags & DDPF_RGB))
        return D3DFMT_UNKNOWN;
    if (f.dwRGBBitCount == 32 && f.dwRBitMask == 0x00FF0000u && f.dwGBitMask == 0x0000FF00u && f.dwBBitMask == 0x000000FFu) {
        // The alpha mask is looked at only when the alpha flag is set; with the flag, a mask other
        // than the top byte makes the format unknown.
        if (!(f.dwFlags & DDPF_ALPHAPIXELS))
            return D3DFMT_X8R8G8B8;
        return f.dwRGBAlphaBitMask == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
    }
    if (f.dwRGBBitCount == 16 && f.dwRBitMask == 0xF800u && f.dwGBitMask == 0x07E0u && f.dwBBitMask == 0x001Fu &&
        !(f.dwFlags & DDPF_ALPHAPIXELS))
        return D3DFMT_R5G6B5;
    return D3DFMT_UNKNOWN;
}

// The inverse of FormatOf for the four formats it knows; any other format is described as 32-bit
// RGB without alpha.
DDPIXELFORMAT PixelFormatOf(D3DFORMAT format)
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(DDPIXELFORMAT);
    switch (format) {
    case D3DFMT_YUY2:
        f.dwFlags = DDPF_FOURCC;
        f.dwFourCC = kYuy2;
        f.dwYUVBitCount = 16;
        break;
    case D3DFMT_R5G6B5:
        f.dwFlags = DDPF_RGB;
        f.dwRGBBitCount = 16;
        f.dwRBitMask = 0xF800u;
        f.dwGBitMask = 0x07E0u;
        f.dwBBitMask = 0x001Fu;
        break;
    default:
        f.dwFlags = DDPF_RGB | (format == D3DFMT_A8R8G8B8 ? DDPF_ALPHAPIXELS : 0);
        f.dwRGBBitCount = 32;
        f.dwRBitMask = 0x00FF0000u;
        f.dwGBitMask = 0x0000FF00u;
        f.dwBBitMask = 0x000000FFu;
        f.dwRGBAlphaBitMask = format == D3DFMT_A8R8G8B8 ? 0xFF000000u : 0;
        break;
    }
    return f;
}

int BytesPerPixel(D3DFORMAT format)
{
    return format == D3DFMT_YUY2 || format == D3DFMT_R5G6B5 ? 2 : 4;
}

bool IsRgb(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

RECT Whole(const Pixels& p)
{
    return RECT{0, 0, p.width, p.height};
}

bool Inside(const RECT& r, const Pixels& p)
{
    return r.left >= 0 && r.top >= 0 && r.right <= p.width && r.bottom <= p.height && r.left < r.right && r.top < r.bottom;
}

// Rectangles that don't meet give an inverted result, such as left 10 and right 5, so test it with
// IsEmpty before use.
RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

void FillRaw(Pixels& p, const RECT& r, DWORD value)
{
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = p.Row(y);
        for (int x = r.left; x < r.right; ++x) {
            if (p.format == D3DFMT_YUY2) {
                // The half is picked by the surface column, not by the offset in the rectangle, so
                // a fill starting at an odd x still puts U and V in their places.
                uint16_t half = static_cast<uint16_t>(x % 2 ? value >> 16 : value);
                std::memcpy(row + 2 * x, &half, 2);
            } else if (p.format == D3DFMT_R5G6B5) {
                uint16_t v = static_cast<uint16_t>(value);
                std::memcpy(row + 2 * x, &v, 2);
            } else {
                std::memcpy(row + 4 * x, &value, 4);
            }
        }
    }
}

DWORD PixelOf(D3DFORMAT format, D3DCOLOR color)
{
    return format == D3DFMT_R5G6B5 ? Pack565(color) : color;
}

void CopyRaw(const Pixels& s, const RECT& from, Pixels& t, POINT at)
{
    int bytes = BytesPerPixel(s.format);
    size_t length = static_cast<size_t>(from.right - from.left) * bytes;
    // memmove covers overlap within a row. Rows go top down, so moving pixels to lower,
    // overlapping rows of one surface needs a buffer between, as Blt's picture gives.
    for (int y = from.top; y < from.bottom; ++y)
        std::memmove(t.Row(at.y + y - from.top) + static_cast<size_t>(at.x) * bytes,
                     s.Row(y) + static_cast<size_t>(from.left) * bytes, length);
}

Pixels ToArgb(const Pixels& s, const RECT& r)
{
    int w = r.right - r.left, h = r.bottom - r.top;
    Pixels out(D3DFMT_A8R8G8B8, w, h);
    if (s.format == D3DFMT_YUY2) {
        // Whole chroma pairs, then the part asked for.
        RECT even{r.left & ~1, r.top, std::min(s.width, (r.right + 1) & ~1), r.bottom};
        Pixels wide(D3DFMT_A8R8G8B8, even.right - even.left, h);
        d3d9::Stretch(s, even, wide, Whole(wide), false);
        // For columns 3 to 5, `even` spans 2 to 6, so the wanted pixels start at column 1 of
        // `wide`. An odd surface width caps the right edge instead.
        CopyRaw(wide, RECT{r.left - even.left, 0, r.left - even.left + w, h}, out, POINT{0, 0});
        return out;
    }
    for (int y = 0; y < h; ++y) {
        uint32_t* to = out.RgbRow(y);
        const uint8_t* from = s.Row(r.top + y);
        for (int x = 0; x < w; ++x) {
            if (s.format == D3DFMT_R5G6B5) {
                uint16_t v;
                std::memcpy(&v, from + 2 * (r.left + x), 2);
                to[x] = Expand565(v);
            } else {
                uint32_t v;
                std::memcpy(&v, from + 4 * (r.left + x), 4);
                // The unused byte of X8R8G8B8 may hold anything, so it is forced to opaque before
                // the pixel is treated as ARGB.
                to[x] = s.format == D3DFMT_X8R8G8B8 ? (v | 0xFF000000u) : v;
            }
        }
    }
    return out;
}

// The target must be an RGB format, and the whole source must fit at `at`; neither is checked
// here.
void FromArgb(const Pixels& argb, Pixels& t, POINT at)
{
    for (int y = 0; y < argb.height; ++y) {
        const uint32_t* from = argb.RgbRow(y);
        uint8_t* row = t.Row(at.y + y);
        for (int x = 0; x < argb.width; ++x) {
            if (t.format == D3DFMT_R5G6B5) {
                uint16_t v = Pack565(from[x]);
                std::memcpy(row + 2 * (at.x + x), &v, 2);
            } else {
                uint32_t v = t.format == D3DFMT_X8R8G8B8 ? (from[x] | 0xFF000000u) : from[x];
                std::memcpy(row + 4 * (at.x + x), &v, 4);
            }
        }
    }
}

} // namespace ddraw
