// Pixel operations of the software device.
#include "pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9 {

namespace {

// Allocates pixel memory with 64-byte aligned rows and converts, fills, copies and rescales it for
// RGB and YUV layouts. Chroma describes where a format keeps its U and V samples, so that Fill,
// Copy and Stretch address packed and planar layouts with one formula. Stretch maps target pixel
// centres back to the source, reads channels through Sample, turns YUV into RGB floats and packs
// the result with ToRgb, where rounding and clamping happen. Rectangles are used as given, without
// bounds checks, so callers must validate them first.
int Align(int value, int to)
{
    // Integer division rounds up to the next multiple: a 100-pixel RGB row needs 400 bytes and
    // gives 463 / 64 = 7, so a pitch of 448.
    return (value + to - 1) / to * to;
}

uint8_t Clamp8(float v)
{
    // Rounding comes before the clamp, and overshoot from colour conversion or blending saturates
    // instead of wrapping in the byte.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Where the chroma samples of a YUV format lie: plane base, pitch, and byte step between
// samples; U and V as offsets from there.
struct ChromaPlane {
    const uint8_t* u;
    const uint8_t* v;
    int pitch;
    int step;
    int shiftX;
    int shiftY;
};

// Sample (cx, cy) lies at cy * pitch + cx * step from u or v; shiftX and shiftY turn pixel
// coordinates into chroma coordinates.
ChromaPlane Chroma(const Pixels& p)
{
    const uint8_t* base = p.bytes.data();
    size_t luma = static_cast<size_t>(p.pitch) * p.height;
    switch (p.format) {
    case D3DFMT_YUY2:
        return {base + 1, base + 3, p.pitch, 4, 1, 0};
    case D3DFMT_UYVY:
        return {base, base + 2, p.pitch, 4, 1, 0};
    case D3DFMT_NV12:
        return {base + luma, base + luma + 1, p.pitch, 2, 1, 1};
    default: { // YV12: V plane, then U plane, both at half the pitch
        // For a pitch of 64 and a height of 4 the luma takes 256 bytes and each chroma plane 32 *
        // 2 = 64, so V starts at 256 and U at 320.
        size_t quarter = static_cast<size_t>(p.pitch / 2) * (p.height / 2);
        return {base + luma + quarter, base + luma, p.pitch / 2, 1, 1, 1};
    }
    }
}

float Luma(const Pixels& p, int x, int y)
{
    const uint8_t* row = p.Row(y);
    switch (p.format) {
    case D3DFMT_YUY2:
        return row[2 * x];
    case D3DFMT_UYVY:
        return row[2 * x + 1];
    default:
        return row[x];
    }
}

// Expands limited-range luma, so 16 gives 0 and 235 gives 255; chroma is centred on 128. Results
// can leave 0..255 and stay unclamped until ToRgb.
Color YuvToColor(float y, float u, float v)
{
    float c = 1.164383f * (y - 16.0f);
    float d = u - 128.0f;
    float e = v - 128.0f;
    return Color{c + 2.017232f * d, c - 0.391762f * d - 0.812968f * e, c + 1.596027f * e, 255.0f};
}

void ColorToYuv(const Color& c, uint8_t& y, uint8_t& u, uint8_t& v)
{
    y = Clamp8(16.0f + 0.256788f * c.r + 0.504129f * c.g + 0.097906f * c.b);
    u = Clamp8(128.0f - 0.148223f * c.r - 0.290993f * c.g + 0.439216f * c.b);
    v = Clamp8(128.0f + 0.439216f * c.r - 0.367788f * c.g - 0.071427f * c.b);
}

// Samples one channel function at a (fractional) position: nearest or bilinear, clamped.
template <class F> float Sample(F at, float x, float y, int left, int top, int right, int bottom, bool linear)
{
    if (!linear) {
        int ix = std::clamp(static_cast<int>(std::floor(x + 0.5f)), left, right - 1);
        int iy = std::clamp(static_cast<int>(std::floor(y + 0.5f)), top, bottom - 1);
        return at(ix, iy);
    }
    float fx = std::floor(x), fy = std::floor(y);
    float ax = x - fx, ay = y - fy;
    // Clamping both neighbours keeps reads inside the rectangle and repeats its edge: at x = -0.25
    // with left 0, both indices become 0, so the weight 0.75 has no effect.
    int x0 = std::clamp(static_cast<int>(fx), left, right - 1), x1 = std::clamp(static_cast<int>(fx) + 1, left, right - 1);
    int y0 = std::clamp(static_cast<int>(fy), top, bottom - 1), y1 = std::clamp(static_cast<int>(fy) + 1, top, bottom - 1);
    float a = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * ax;
    float b = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * ax;
    return a + (b - a) * ay;
}

} // namespace

bool IsRgbFormat(D3DFORMAT f)
{
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8;
}

bool IsYuvFormat(D3DFORMAT f)
{
    return f == D3DFMT_YUY2 || f == D3DFMT_NV12 || f == D3DFMT_YV12;
}

bool IsSupportedFormat(D3DFORMAT f)
{
    return IsRgbFormat(f) || IsYuvFormat(f);
}

bool IsValidSize(D3DFORMAT f, UINT width, UINT height)
{
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return false;
    if (IsYuvFormat(f) && (width % 2))
        return false;
    if ((f == D3DFMT_NV12 || f == D3DFMT_YV12) && (height % 2))
        return false;
    return true;
}

Pixels::Pixels(D3DFORMAT f, int w, int h) : format(f), width(w), height(h)
{
    switch (f) {
    case D3DFMT_YUY2:
    case D3DFMT_R5G6B5:
        pitch = Align(w * 2, 64);
        bytes.assign(static_cast<size_t>(pitch) * h, 0);
        break;
    case D3DFMT_NV12:
    case D3DFMT_YV12:
        pitch = Align(w, 64);
        // Chroma adds half the luma size, the room that the offsets in Chroma count on after the
        // luma plane: pitch 64 and height 4 give 384 bytes.
        bytes.assign(static_cast<size_t>(pitch) * h * 3 / 2, 0);
        break;
    default:
        pitch = Align(w * 4, 64);
        bytes.assign(static_cast<size_t>(pitch) * h, 0);
        break;
    }
}

size_t Pixels::Offset(int x, int y) const
{
    int bytesPerPixel = IsRgbFormat(format) ? 4 : (format == D3DFMT_YUY2 || format == D3DFMT_R5G6B5) ? 2 : 1;
    return static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytesPerPixel;
}

Color FromD3DColor(D3DCOLOR c)
{
    return Color{static_cast<float>(c & 0xFF), static_cast<float>((c >> 8) & 0xFF), static_cast<float>((c >> 16) & 0xFF),
                 static_cast<float>(c >> 24)};
}

uint32_t ToRgb(const Color& c, bool keepAlpha)
{
    uint32_t a = keepAlpha ? Clamp8(c.a) : 0xFFu;
    return (a << 24) | (static_cast<uint32_t>(Clamp8(c.r)) << 16) | (static_cast<uint32_t>(Clamp8(c.g)) << 8) | Clamp8(c.b);
}

void Fill(Pixels& p, const RECT& r, D3DCOLOR color)
{
    if (IsRgbFormat(p.format)) {
        // The unused byte of X8R8G8B8 is stored as 0xFF, as in Copy, so the raw pixel reads as
        // opaque.
        uint32_t value = p.format == D3DFMT_X8R8G8B8 ? (color | 0xFF000000u) : color;
        for (int y = r.top; y < r.bottom; ++y)
            std::fill(p.RgbRow(y) + r.left, p.RgbRow(y) + r.right, value);
        return;
    }
    uint8_t yv, u, v;
    ColorToYuv(FromD3DColor(color), yv, u, v);
    ChromaPlane c = Chroma(p);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = p.Row(y);
        for (int x = r.left; x < r.right; ++x)
            row[p.format == D3DFMT_YUY2 ? 2 * x : x] = yv;
        // In 4:2:0 formats one chroma row serves two luma rows, so it is written on even rows
        // only; with shiftY 0 the remainder is 0 and no row is skipped.
        if (y % (1 << c.shiftY))
            continue;
        int cy = y >> c.shiftY;
        // The end rounds up so that an odd right edge still colours its shared sample: right 5
        // gives (5 + 1) >> 1 = 3, covering samples up to 2.
        for (int cx = r.left >> c.shiftX; cx < (r.right + 1) >> c.shiftX; ++cx) {
            // The cast is legal because p itself is not const; Chroma hands out const pointers
            // since it also serves read-only sources.
            const_cast<uint8_t*>(c.u)[static_cast<size_t>(cy) * c.pitch + static_cast<size_t>(cx) * c.step] = u;
            const_cast<uint8_t*>(c.v)[static_cast<size_t>(cy) * c.pitch + static_cast<size_t>(cx) * c.step] = v;
        }
    }
}

void Copy(const Pixels& s, const RECT& sr, Pixels& t, POINT at)
{
    int w = sr.right - sr.left, h = sr.bottom - sr.top;
    if (IsRgbFormat(s.format)) {
        for (int y = 0; y < h; ++y) {
            const uint32_t* from = s.RgbRow(sr.top + y) + sr.left;
            uint32_t* to = t.RgbRow(at.y + y) + at.x;
            for (int x = 0; x < w; ++x)
                to[x] = t.format == D3DFMT_X8R8G8B8 ? (from[x] | 0xFF000000u) : from[x];
        }
        return;
    }
    int lumaBytes = s.format == D3DFMT_YUY2 ? 2 : 1;
    for (int y = 0; y < h; ++y)
        std::memcpy(t.Row(at.y + y) + at.x * lumaBytes, s.Row(sr.top + y) + sr.left * lumaBytes,
                    static_cast<size_t>(w) * lumaBytes);
    // YUY2 interleaves chroma with luma, so the row copy has already moved it.
    if (s.format == D3DFMT_YUY2)
        return;
    // Each side gets its own layout because the pitch follows the surface width. Coordinates are
    // halved below, so rectangle and target position must fall on whole 2 by 2 blocks.
    ChromaPlane cs = Chroma(s), ct = Chroma(t);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            size_t from = static_cast<size_t>(sr.top / 2 + y) * cs.pitch + static_cast<size_t>(sr.left / 2 + x) * cs.step;
            size_t to = static_cast<size_t>(at.y / 2 + y) * ct.pitch + static_cast<size_t>(at.x / 2 + x) * ct.step;
            const_cast<uint8_t*>(ct.u)[to] = cs.u[from];
            const_cast<uint8_t*>(ct.v)[to] = cs.v[from];
        }
}

Color Texel(const Pixels& p, int x, int y)
{
    uint32_t v = p.RgbRow(y)[x];
    Color c = FromD3DColor(v);
    if (p.format == D3DFMT_X8R8G8B8)
        c.a = 255.0f;
    return c;
}

void Stretch(const Pixels& s, const RECT& sr, Pixels& t, const RECT& tr, bool linear)
{
    int tw = tr.right - tr.left, th = tr.bottom - tr.top;
    float scaleX = static_cast<float>(sr.right - sr.left) / tw;
    float scaleY = static_cast<float>(sr.bottom - sr.top) / th;
    bool keepAlpha = t.format == D3DFMT_A8R8G8B8;
    bool yuv = IsYuvFormat(s.format);
    // Zeroed for RGB sources, which leaves both shifts 0 and the chroma sizes unused.
    ChromaPlane c{};
    if (yuv)
        c = Chroma(s);
    int chromaW = s.width >> c.shiftX, chromaH = s.height >> c.shiftY;
    auto lumaAt = [&](int x, int y) { return Luma(s, x, y); };
    auto uAt = [&](int x, int y) { return static_cast<float>(c.u[static_cast<size_t>(y) * c.pitch + static_cast<size_t>(x) * c.step]); };
    auto vAt = [&](int x, int y) { return static_cast<float>(c.v[static_cast<size_t>(y) * c.pitch + static_cast<size_t>(x) * c.step]); };
    for (int ty = 0; ty < th; ++ty) {
        // Maps pixel centres to pixel centres: shrinking 4 rows to 2 gives scale 2, so target rows
        // 0 and 1 read source positions 0.5 and 2.5, and linear filtering averages two rows each
        // time.
        float sy = sr.top + (ty + 0.5f) * scaleY - 0.5f;
        uint32_t* out = t.RgbRow(tr.top + ty) + tr.left;
        for (int tx = 0; tx < tw; ++tx) {
            float sx = sr.left + (tx + 0.5f) * scaleX - 0.5f;
            Color color;
            if (yuv) {
                float y = Sample(lumaAt, sx, sy, sr.left, sr.top, sr.right, sr.bottom, linear);
                // Chroma samples sit at the centre of the luma samples they cover.
                float cx = (sx + 0.5f) / (1 << c.shiftX) - 0.5f;
                float cy = (sy + 0.5f) / (1 << c.shiftY) - 0.5f;
                float u = Sample(uAt, cx, cy, 0, 0, chromaW, chromaH, linear);
                float v = Sample(vAt, cx, cy, 0, 0, chromaW, chromaH, linear);
                color = YuvToColor(y, u, v);
            } else {
                auto channel = [&](int shift) {
                    // shift is captured by value because the returned function outlives the call
                    // to channel.
                    return [&s, shift](int x, int y) { return static_cast<float>((s.RgbRow(y)[x] >> shift) & 0xFF); };
                };
                color.b = Sample(channel(0), sx, sy, sr.left, sr.top, sr.right, sr.bottom, linear);
                color.g = Sample(channel(8), sx, sy, sr.left, sr.top, sr.right, sr.bottom, linear);
                color.r = Sample(channel(16), sx, sy, sr.left, sr.top, sr.right, sr.bottom, linear);
                color.a = s.format == D3DFMT_A8R8G8B8
                              ? Sample(channel(24), sx, sy, sr.left, sr.top, sr.right, sr.bottom, linear)
                              : 255.0f;
            }
            out[tx] = ToRgb(color, keepAlpha);
        }
    }
}

} // namespace d3d9
