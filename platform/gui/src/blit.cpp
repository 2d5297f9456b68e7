// BitBlt, StretchBlt, PatBlt, AlphaBlend and TransparentBlt as pixel loops, so that results
// are exact and the same on every back end.
#include "gui/gdi.h"

#include "pixel_ops.h"
#include "win/error.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace gui {

// Calls span(y, left, right) for each row piece of targetRect that lies within both the clip
// region and the surface; right is exclusive. Callbacks can therefore index the target row without
// bounds checks. One row may arrive in several pieces when the clip has several rectangles. These
// must not overlap, or an operation that reads the destination, such as an XOR, would be applied
// twice. Without a target or a visible area, span is not called.
void ForEachSpan(DeviceContext& dc, const RECT& targetRect, const std::function<void(int, int, int)>& span)
{
    if (!dc.target)
        return;
    Region clip = dc.Clip();
    clip.Intersect(RECT{0, 0, dc.target->Width(), dc.target->Height()});
    clip.Intersect(targetRect);
    if (clip.IsEmpty())
        return;
    dc.target->Flush();
    for (const RECT& r : clip.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            span(y, r.left, r.right);
    // Done once after all spans: the surface is marked changed, and the DC records the bounding
    // box of what was drawn, which can be larger than the clipped area itself.
    dc.target->MarkDirty();
    dc.AddDirty(clip.Bounds());
}

namespace {

// Combines whole 32 bit pixels, alpha included. The operations that invert or XOR would ruin the
// alpha byte, so they force it to 255: 0xFF112233 ^ 0xFF112233 is 0, which becomes opaque black
// 0xFF000000. SRCCOPY, SRCPAINT and SRCAND leave alpha as the operation makes it.
uint32_t ApplyRop(DWORD rop, uint32_t src, uint32_t dst, uint32_t pat)
{
    // The top byte holds flags such as CAPTUREBLT, not part of the operation, so it is masked off
    // before comparing.
    switch (rop & 0x00FFFFFF) {
    case SRCCOPY: return src;
    case SRCPAINT: return src | dst;
    case SRCAND: return src & dst;
    case SRCINVERT: return (src ^ dst) | 0xFF000000u;
    case SRCERASE: return (src & ~dst) | 0xFF000000u;
    case NOTSRCCOPY: return ~src | 0xFF000000u;
    case NOTSRCERASE: return ~(src | dst) | 0xFF000000u;
    case MERGECOPY: return src & pat;
    case MERGEPAINT: return ~src | dst | 0xFF000000u;
    case PATCOPY: return pat;
    case PATINVERT: return (pat ^ dst) | 0xFF000000u;
    case DSTINVERT: return ~dst | 0xFF000000u;
    case BLACKNESS: return 0xFF000000u;
    case WHITENESS: return 0xFFFFFFFFu;
    // An operation not listed above acts as a plain copy.
    default: return src;
    }
}

// Lists the operations that need no source. An unlisted code counts as using one, which agrees
// with the default case of ApplyRop. Keep the two in step: DoStretch passes 0 as the source pixel
// for the codes excluded here.
bool RopUsesSource(DWORD rop)
{
    DWORD r = rop & 0x00FFFFFF;
    return r != PATCOPY && r != PATINVERT && r != DSTINVERT && r != BLACKNESS && r != WHITENESS;
}

// Takes x and y relative to the DC origin, not to the target surface, as the brush origin is
// subtracted from them.
uint32_t PatternPixel(const DeviceContext& dc, int x, int y)
{
    const auto& brush = dc.state.brush;
    if (!brush || brush->style == BS_NULL)
        return OpaquePixel(0xFFFFFF);
    if (brush->style == BS_PATTERN && brush->pattern) {
        const Surface& s = *brush->pattern->surface;
        // % keeps the sign of its left operand, so a second step brings the result into range. At
        // offset -3 with a pattern 8 wide: -3 % 8 = -3, plus 8 is 5, and 5 % 8 = 5.
        int px = ((x - dc.state.brushOrg.x) % s.Width() + s.Width()) % s.Width();
        int py = ((y - dc.state.brushOrg.y) % s.Height() + s.Height()) % s.Height();
        return s.Pixel(px, py) | 0xFF000000u;
    }
    return OpaquePixel(brush->color);
}

// Maps destination column/row `d` (0-based within the destination) to a source index.
inline int MapNearest(int d, int dstLen, int srcLen)
{
    // Centre sampling: what a nearest-pixel stretch of srcLen onto dstLen picks.
    return static_cast<int>((static_cast<int64_t>(2 * d + 1) * srcLen) / (2 * static_cast<int64_t>(dstLen)));
}

// A blit with the signs taken out: direction is kept in the mirror flags, so SourceMap and
// BoxSample can rely on extents that are not negative.
struct BlitGeometry {
    int dx, dy, dw, dh; // destination in target coordinates, positive sizes
    int sx, sy, sw, sh; // source in source-target coordinates, positive sizes
    bool mirrorX, mirrorY;
};

BlitGeometry Geometry(const DeviceContext& dst, int x, int y, int w, int h, const DeviceContext* src, int sx, int sy,
                      int sw, int sh)
{
    BlitGeometry g{};
    // Only differing signs mirror the image; when source and destination both run backwards, the
    // two flips cancel. This has to be worked out before the sizes are made positive below.
    g.mirrorX = (w < 0) != (sw < 0);
    g.mirrorY = (h < 0) != (sh < 0);
    // A negative extent runs backwards from the given pixel, which is included.
    if (w < 0) { x += w + 1; w = -w; }
    // With y = 10 and h = -4 the start becomes 10 - 4 + 1 = 7 and the height 4, so rows 7 to 10
    // are covered and row 10 is included.
    if (h < 0) { y += h + 1; h = -h; }
    if (sw < 0) { sx += sw + 1; sw = -sw; }
    if (sh < 0) { sy += sh + 1; sh = -sh; }
    g.dx = dst.DeviceX(x);
    g.dy = dst.DeviceY(y);
    g.dw = w;
    g.dh = h;
    // Operations without a source pass a null src, and the source position is then unused.
    g.sx = src ? src->DeviceX(sx) : 0;
    g.sy = src ? src->DeviceY(sy) : 0;
    g.sw = sw;
    g.sh = sh;
    return g;
}

// Where each destination column and row reads its source pixel, computed once a blit rather
// than once a pixel: -1 marks a column or row outside the source surface (GDI leaves such
// destination pixels alone).
class SourceMap {
public:
    // Col and Row take target surface coordinates and do no range check. They are valid only
    // inside the destination rectangle of g, which ForEachSpan ensures by clipping to that same
    // rectangle.
    SourceMap(const BlitGeometry& g, const Surface& s) : m_dx(g.dx), m_dy(g.dy)
    {
        m_cols.resize(static_cast<size_t>(g.dw));
        for (int i = 0; i < g.dw; ++i)
            m_cols[static_cast<size_t>(i)] = Index(i, g.dw, g.sw, g.sx, g.mirrorX, s.Width());
        m_rows.resize(static_cast<size_t>(g.dh));
        for (int i = 0; i < g.dh; ++i)
            m_rows[static_cast<size_t>(i)] = Index(i, g.dh, g.sh, g.sy, g.mirrorY, s.Height());
    }
    // Source column of target column tx / source row of target row ty, or -1.
    int Col(int tx) const { return m_cols[static_cast<size_t>(tx - m_dx)]; }
    int Row(int ty) const { return m_rows[static_cast<size_t>(ty - m_dy)]; }
    // For a 1:1 map: true when target columns [x0, x1) all read inside the source.
    bool Straight(int x0, int x1) const
    {
        // Checking both ends is enough, because an unmirrored 1:1 map rises by one per column. If
        // the first column reads 5 and the span has 4 columns, the last must read 8; in a source 8
        // wide it is -1, so the test fails and the caller goes pixel by pixel.
        const int first = Col(x0);
        return first >= 0 && Col(x1 - 1) == first + (x1 - 1 - x0);
    }

private:
    static int Index(int d, int dstLen, int srcLen, int srcStart, bool mirror, int limit)
    {
        // Mirroring flips the destination index before scaling, so with dstLen 4 index 0 is
        // treated as 3.
        if (mirror)
            d = dstLen - 1 - d;
        // Equal lengths need no scaling. Otherwise, 4 source pixels onto 2 pick index 1 * 4 / 4 =
        // 1 for d = 0 and 3 * 4 / 4 = 3 for d = 1.
        const int v = srcStart + (srcLen == dstLen ? d : MapNearest(d, dstLen, srcLen));
        return v < 0 || v >= limit ? -1 : v;
    }

    int m_dx, m_dy;
    std::vector<int> m_cols, m_rows;
};

// Two channels at once (bytes 0 and 2 of each 16-bit lane): Mul255 of each by `factor`.
inline uint32_t MulLanes255(uint32_t lanes, unsigned factor)
{
    // Each product plus 128 is at most 255 * 255 + 128 = 65153, which fits in 16 bits, so nothing
    // carries into the other lane. Adding t >> 8 before the final shift makes it a rounded
    // division by 255: 200 * 128 + 128 = 25728, plus 100 is 25828, and >> 8 gives 100. The factor
    // must not exceed 255.
    uint32_t t = lanes * factor + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Lane sums capped at 255 each, as the per-channel min(v, 255).
inline uint32_t SaturateLanes(uint32_t sums)
{
    // The sum of two bytes is at most 510, so bit 8 alone tells that a lane overflowed. For 300
    // (0x12C) over is 0x100, and 0x100 - 1 = 0xFF fills the low byte, giving 255.
    const uint32_t over = sums & 0x01000100u;
    return (sums | (over - (over >> 8))) & 0x00FF00FFu;
}

// Source over destination for a premultiplied source at full constant alpha:
// per channel min(s + Mul255(d, 255 - sa), 255), exactly what the general loop gives.
inline uint32_t OverPremultiplied(uint32_t sp, uint32_t dp)
{
    // With source alpha 128 the inverse is 127. A source channel of 64 over a destination channel
    // of 255 then gives 64 + 127 = 191.
    const unsigned inverse = 255 - (sp >> 24);
    const uint32_t low = SaturateLanes((sp & 0x00FF00FFu) + MulLanes255(dp & 0x00FF00FFu, inverse));
    const uint32_t high = SaturateLanes(((sp >> 8) & 0x00FF00FFu) + MulLanes255((dp >> 8) & 0x00FF00FFu, inverse));
    return low | (high << 8);
}

// MERGECOPY needs both pattern and source, so it is listed here and also counts as using a source.
// Any operation in ApplyRop that reads pat must be listed, or it receives 0.
bool RopUsesPattern(DWORD rop)
{
    const DWORD r = rop & 0x00FFFFFF;
    return r == MERGECOPY || r == PATCOPY || r == PATINVERT;
}

// Box-filtered source colour for HALFTONE shrinking (area average over the covered pixels).
uint32_t BoxSample(const BlitGeometry& g, const Surface& s, int tx, int ty)
{
    int ix = tx - g.dx, iy = ty - g.dy;
    if (g.mirrorX)
        ix = g.dw - 1 - ix;
    if (g.mirrorY)
        iy = g.dh - 1 - iy;
    // Each box ends where the next begins, so no source pixel is missed or counted twice.
    // Shrinking 10 columns to 4 gives 0-2, 2-5, 5-7 and 7-10, with the end exclusive.
    int x0 = g.sx + static_cast<int>(static_cast<int64_t>(ix) * g.sw / g.dw);
    int x1 = g.sx + static_cast<int>(static_cast<int64_t>(ix + 1) * g.sw / g.dw);
    int y0 = g.sy + static_cast<int>(static_cast<int64_t>(iy) * g.sh / g.dh);
    int y1 = g.sy + static_cast<int>(static_cast<int64_t>(iy + 1) * g.sh / g.dh);
    // An axis that is enlarged can yield an empty box: 2 columns onto 4 gives 0 to 0 for the
    // first. It is widened to one pixel.
    x1 = std::max(x1, x0 + 1);
    y1 = std::max(y1, y0 + 1);
    // The start is clamped first so that start + 1 is still within the surface, which keeps the
    // ranges for x1 and y1 valid and n at least 1. A box beyond the surface reads the nearest edge
    // pixels.
    x0 = std::clamp(x0, 0, s.Width() - 1);
    y0 = std::clamp(y0, 0, s.Height() - 1);
    x1 = std::clamp(x1, x0 + 1, s.Width());
    y1 = std::clamp(y1, y0 + 1, s.Height());
    uint64_t sum[4] = {};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint32_t p = s.Pixel(x, y);
            for (int c = 0; c < 4; ++c)
                sum[c] += (p >> (8 * c)) & 0xFF;
        }
    uint64_t n = static_cast<uint64_t>(x1 - x0) * (y1 - y0);
    uint32_t out = 0;
    // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3. Alpha is
    // averaged like the colours.
    for (int c = 0; c < 4; ++c)
        out |= static_cast<uint32_t>((sum[c] + n / 2) / n) << (8 * c);
    return out;
}

// Shared by BitBlt, StretchBlt and PatBlt. It normalises the rectangles, picks one of three ways
// to read the source (run copy, nearest pixel or box average), and combines the pixels span by
// span. A zero extent succeeds without drawing.
bool DoStretch(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop)
{
    DeviceContextPtr dst = LookupDc(hdst);
    if (!dst) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (w == 0 || h == 0)
        return true;
    bool usesSource = RopUsesSource(rop);
    // The source handle is looked up only when the operation reads it, which is why PatBlt can
    // pass null.
    DeviceContextPtr src = usesSource ? LookupDc(hsrc) : nullptr;
    if (usesSource && (!src || !src->target)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (usesSource && (sw == 0 || sh == 0))
        return true;
    // Equal sizes give no mirroring and keep halftone off below, so BoxSample is never reached
    // with a null surface.
    if (!usesSource) {
        sw = w;
        sh = h;
    }
    BlitGeometry g = Geometry(*dst, x, y, w, h, src.get(), sx, sy, sw, sh);
    Surface* s = src ? src->target.get() : nullptr;
    if (s)
        s->Flush();
    // Reading and writing the same surface: copy the source first (overlapping scrolls).
    std::shared_ptr<Surface> copy;
    // Surfaces are compared, not DC handles, so two DCs drawing on one bitmap are caught too. The
    // copy is taken after the flush and stays alive until the spans are done.
    if (s && s == dst->target.get()) {
        copy = std::make_shared<Surface>(s->Width(), s->Height());
        for (int yy = 0; yy < s->Height(); ++yy)
            std::copy_n(s->Row(yy), s->Width(), copy->Row(yy));
        s = copy.get();
    }
    // Averaging is used as soon as one axis shrinks; a pure enlargement reads the nearest pixel
    // even in HALFTONE mode. The mode comes from the destination DC.
    bool halftone = dst->state.stretchMode == HALFTONE && (g.sw > g.dw || g.sh > g.dh);
    DeviceContext& d = *dst;
    const bool pattern = RopUsesPattern(rop);
    // Only the columns have to match one to one. Rows may be stretched or mirrored, since each row
    // is looked up separately through the map.
    const bool copy1to1 = s && !halftone && (rop & 0x00FFFFFF) == SRCCOPY && !g.mirrorX && g.sw == g.dw;
    std::optional<SourceMap> map;
    if (s && !halftone)
        map.emplace(g, *s);
    ForEachSpan(d, RECT{g.dx, g.dy, g.dx + g.dw, g.dy + g.dh}, [&](int ty, int x0, int x1) {
        uint32_t* row = d.target->Row(ty);
        const uint32_t* srcRow = nullptr;
        if (map) {
            const int py = map->Row(ty);
            if (py < 0)
                return;
            srcRow = s->Row(py);
        }
        // A span that reads partly outside the source falls through to the loop, which skips just
        // the columns marked -1.
        if (copy1to1 && map->Straight(x0, x1)) {
            std::copy_n(srcRow + map->Col(x0), x1 - x0, row + x0);
            return;
        }
        for (int tx = x0; tx < x1; ++tx) {
            uint32_t sp = 0;
            if (halftone) {
                sp = BoxSample(g, *s, tx, ty);
            } else if (srcRow) {
                const int px = map->Col(tx);
                if (px < 0)
                    continue;
                sp = srcRow[px];
            }
            // tx and ty are surface coordinates; taking off the DC origin gives the ones
            // PatternPixel expects, so the pattern moves with the origin.
            const uint32_t pat = pattern ? PatternPixel(d, tx - d.origin.x, ty - d.origin.y) : 0;
            row[tx] = ApplyRop(rop, sp, row[tx], pat);
        }
    });
    return true;
}

} // namespace

} // namespace gui

using namespace gui;

// Passing the same width and height for both sides rules out scaling, and a negative extent
// applies to both, so it does not mirror.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    return DoStretch(dst, x, y, width, height, src, srcX, srcY, width, height, rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop)
{
    return DoStretch(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop) ? TRUE : FALSE;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    return DoStretch(dc, x, y, width, height, nullptr, 0, 0, width, height, rop) ? TRUE : FALSE;
}

BOOL AlphaBlend(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, BLENDFUNCTION blend)
{
    DeviceContextPtr dst = LookupDc(hdst);
    DeviceContextPtr src = LookupDc(hsrc);
    if (!dst || !src || !src->target || w < 0 || h < 0 || sw < 0 || sh < 0 || blend.BlendOp != AC_SRC_OVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Windows refuses a source rectangle that reaches outside the source bitmap.
    int srcLeft = src->DeviceX(sx), srcTop = src->DeviceY(sy);
    // Tested before the empty-size return, so a source position outside the bitmap fails even when
    // nothing would be drawn.
    if (srcLeft < 0 || srcTop < 0 || srcLeft + sw > src->target->Width() || srcTop + sh > src->target->Height()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (w == 0 || h == 0 || sw == 0 || sh == 0)
        return TRUE;
    BlitGeometry g = Geometry(*dst, x, y, w, h, src.get(), sx, sy, sw, sh);
    Surface& s = *src->target;
    s.Flush();
    unsigned constant = blend.SourceConstantAlpha;
    bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    DeviceContext& d = *dst;
    const SourceMap map(g, s);
    ForEachSpan(d, RECT{g.dx, g.dy, g.dx + g.dw, g.dy + g.dh}, [&](int ty, int x0, int x1) {
        const int py = map.Row(ty);
        if (py < 0)
            return;
        uint32_t* row = d.target->Row(ty);
        const uint32_t* srcRow = s.Row(py);
        for (int tx = x0; tx < x1; ++tx) {
            const int px = map.Col(tx);
            if (px < 0)
                continue;
            uint32_t sp = srcRow[px];
            // Both shortcuts give the same result as the full formula: a zero pixel adds nothing
            // and keeps all of the destination, and an opaque one leaves none of it.
            if (perPixel && constant == 255) {
                // The common premultiplied case: clear pixels keep the target, opaque ones replace it.
                if (sp == 0)
                    continue;
                if ((sp >> 24) == 255) {
                    row[tx] = sp;
                    continue;
                }
                row[tx] = OverPremultiplied(sp, row[tx]);
                continue;
            }
            uint32_t dp = row[tx];
            // The constant scales the source alpha as well as its channels, so a premultiplied
            // pixel stays premultiplied. Without per-pixel alpha the constant alone sets the
            // weight.
            unsigned sa = perPixel ? Mul255(sp >> 24, constant) : constant;
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                unsigned sc = (sp >> (8 * c)) & 0xFF;
                unsigned dc = (dp >> (8 * c)) & 0xFF;
                if (!perPixel && c == 3)
                    sc = 0xFF; // opaque source without its own alpha
                // Without per-pixel alpha and with constant 128, a source channel of 200 over 100
                // gives 100 + 50 = 150.
                unsigned v = Mul255(sc, constant) + Mul255(dc, 255 - sa);
                // Colours larger than their own alpha can push the sum past 255; the cap stops it
                // from spilling into the next channel.
                out |= std::min(v, 255u) << (8 * c);
            }
            row[tx] = out;
        }
    });
    return TRUE;
}

BOOL TransparentBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, UINT key)
{
    DeviceContextPtr dst = LookupDc(hdst);
    DeviceContextPtr src = LookupDc(hsrc);
    // Unlike BitBlt, zero and negative extents are errors here, so mirroring does not occur.
    if (!dst || !src || !src->target || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BlitGeometry g = Geometry(*dst, x, y, w, h, src.get(), sx, sy, sw, sh);
    Surface& s = *src->target;
    s.Flush();
    // The key goes through OpaquePixel, as brush colours do, to be comparable with surface pixels.
    // Alpha is removed on both sides, so it plays no part in the match.
    uint32_t keyRgb = OpaquePixel(key) & 0x00FFFFFF;
    DeviceContext& d = *dst;
    const SourceMap map(g, s);
    ForEachSpan(d, RECT{g.dx, g.dy, g.dx + g.dw, g.dy + g.dh}, [&](int ty, int x0, int x1) {
        const int py = map.Row(ty);
        if (py < 0)
            return;
        uint32_t* row = d.target->Row(ty);
        const uint32_t* srcRow = s.Row(py);
        for (int tx = x0; tx < x1; ++tx) {
            const int px = map.Col(tx);
            if (px < 0)
                continue;
            uint32_t sp = srcRow[px];
            // The key is compared with the nearest source pixel, never with an average, so
            // stretching does not blend the key colour into the edges. Pixels that are drawn
            // become opaque.
            if ((sp & 0x00FFFFFF) != keyRgb)
                row[tx] = sp | 0xFF000000u;
        }
    });
    return TRUE;
}
