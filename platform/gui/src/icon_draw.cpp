// Icons (colour bitmap with alpha, or colour plus mask) and DrawState's disabled look.
#include "gui/gdi.h"

#include "dc.h"
#include "fill.h"
#include "pixel_ops.h"

#include <algorithm>
#include <vector>

using namespace gui;

namespace {

// A deep copy with a surface of its own, so later drawing into the source does not show in it. The
// source is flushed before its rows are read, and the copy marked dirty after they are written.
std::shared_ptr<BitmapObject> CopyBitmap(const BitmapObject& source)
{
    auto copy = std::make_shared<BitmapObject>();
    Surface& s = *source.surface;
    s.Flush();
    copy->surface = std::make_shared<Surface>(s.Width(), s.Height());
    for (int y = 0; y < s.Height(); ++y)
        std::copy_n(s.Row(y), s.Width(), copy->surface->Row(y));
    copy->surface->MarkDirty();
    return copy;
}

// Composes the icon as a premultiplied picture: colour alpha when it has any, else the mask.
std::shared_ptr<Surface> IconPicture(const IconObject& icon)
{
    if (!icon.color)
        return nullptr;
    Surface& c = *icon.color->surface;
    c.Flush();
    auto out = std::make_shared<Surface>(c.Width(), c.Height());
    // One pixel with non-zero alpha anywhere makes the whole bitmap count as having alpha. The
    // break leaves only the current row; the outer loop's condition ends the search.
    bool hasAlpha = false;
    for (int y = 0; y < c.Height() && !hasAlpha; ++y)
        for (int x = 0; x < c.Width(); ++x)
            if ((c.Pixel(x, y) >> 24) != 0) {
                hasAlpha = true;
                break;
            }
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            uint32_t p = c.Pixel(x, y);
            if (!hasAlpha) {
                // Used only without alpha: a non-black mask pixel is transparent and a black one
                // opaque, as is a pixel outside the mask. An opaque 0x00336699 becomes 0xFF336699.
                bool transparent = icon.mask && y < icon.mask->surface->Height() && x < icon.mask->surface->Width() &&
                                   (icon.mask->surface->Pixel(x, y) & 0x00FFFFFF) != 0;
                p = transparent ? 0 : (p | 0xFF000000u);
            }
            out->Row(y)[x] = p;
        }
    return out;
}

} // namespace

namespace gui {

// The icon as straight (not premultiplied) 0xAARRGGBB rows, for a window manager's icon
// property; empty when the handle is no icon.
std::vector<uint32_t> IconArgb(HICON handle, int* width, int* height)
{
    // Both sizes are set to zero before the early return, so they agree with the empty result.
    std::shared_ptr<IconObject> icon = LookupIcon(handle);
    std::shared_ptr<Surface> picture = icon ? IconPicture(*icon) : nullptr;
    *width = *height = 0;
    if (!picture)
        return {};
    *width = picture->Width();
    *height = picture->Height();
    std::vector<uint32_t> out;
    out.reserve(static_cast<size_t>(*width) * *height);
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width; ++x) {
            uint32_t p = picture->Pixel(x, y);
            unsigned a = p >> 24;
            uint32_t straight = 0;
            // Alpha 0 has no colour to recover and would divide by zero, so it stays 0.
            if (a) {
                for (int c = 0; c < 3; ++c) {
                    unsigned v = (p >> (8 * c)) & 0xFF;
                    // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 +
                    // 64) / 128 = 199. The limit matters when a channel exceeds its alpha, as 200
                    // at alpha 100 would give 510 and spill into the next channel.
                    straight |= std::min(255u, (v * 255 + a / 2) / a) << (8 * c);
                }
            }
            out.push_back((a << 24) | straight);
        }
    return out;
}

} // namespace gui

namespace {

// Stretches the premultiplied picture to w by h by picking the nearest earlier source pixel, and
// blends it over the target. The position is logical, but w and h are used as device pixels.
void BlendPicture(DeviceContext& dc, const Surface& picture, int x, int y, int w, int h, bool grey)
{
    int dx = dc.DeviceX(x), dy = dc.DeviceY(y);
    ForEachSpan(dc, RECT{dx, dy, dx + w, dy + h}, [&](int ty, int x0, int x1) {
        uint32_t* row = dc.target->Row(ty);
        for (int tx = x0; tx < x1; ++tx) {
            // Maps the target offset back to the picture: a 16-pixel picture drawn 32 wide takes
            // column 15 for offset 31. The product is 64-bit so large sizes do not overflow.
            int sx = static_cast<int>(static_cast<int64_t>(tx - dx) * picture.Width() / w);
            int sy = static_cast<int>(static_cast<int64_t>(ty - dy) * picture.Height() / h);
            uint32_t sp = picture.Pixel(sx, sy);
            unsigned sa = sp >> 24;
            // Brightness is weighted out of 100, then moved two thirds of the way to the pixel's
            // alpha, which is white in premultiplied terms. Opaque black becomes (0 + 510) / 3 =
            // 170 and opaque white stays 255. Transparent pixels stay 0.
            if (grey) {
                unsigned r = (sp >> 16) & 0xFF, g = (sp >> 8) & 0xFF, b = sp & 0xFF;
                unsigned l = (r * 30 + g * 59 + b * 11) / 100;
                // Disabled look: a light grey version of the picture.
                l = std::min(255u, (l + sa * 2) / 3);
                sp = (sa << 24) | (l << 16) | (l << 8) | l;
            }
            uint32_t dp = row[tx];
            uint32_t out = 0;
            // Source-over on all four channels, alpha included. The colour is already multiplied
            // by alpha, so only the target is weighted: by 0 under an opaque pixel, fully under a
            // transparent one. The limit stops a channel brighter than its alpha from carrying
            // into its neighbour.
            for (int c = 0; c < 4; ++c) {
                unsigned s = (sp >> (8 * c)) & 0xFF, d = (dp >> (8 * c)) & 0xFF;
                out |= std::min(255u, s + Mul255(d, 255 - sa)) << (8 * c);
            }
            row[tx] = out;
        }
    });
}

} // namespace

HICON CreateIconIndirect(ICONINFO* info)
{
    if (!info)
        return nullptr;
    auto color = LookupBitmap(info->hbmColor);
    auto mask = LookupBitmap(info->hbmMask);
    // Either bitmap alone is enough to make an icon.
    if (!color && !mask)
        return nullptr;
    auto icon = std::make_shared<IconObject>();
    // The icon keeps copies, so the caller may delete its bitmaps.
    if (color)
        icon->color = CopyBitmap(*color);
    if (mask)
        icon->mask = CopyBitmap(*mask);
    icon->isIcon = info->fIcon != 0;
    icon->hotspot = POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    return static_cast<HICON>(InsertGdiObject(icon));
}

BOOL GetIconInfo(HICON hicon, ICONINFO* info)
{
    auto icon = LookupIcon(hicon);
    if (!icon || !info)
        return FALSE;
    info->fIcon = icon->isIcon;
    info->xHotspot = static_cast<DWORD>(icon->hotspot.x);
    info->yHotspot = static_cast<DWORD>(icon->hotspot.y);
    // Each call inserts new copies into the table, so the caller owns both bitmaps and must delete
    // them. The icon itself is unaffected by what is done to them.
    info->hbmColor = icon->color ? static_cast<HBITMAP>(InsertGdiObject(CopyBitmap(*icon->color))) : nullptr;
    info->hbmMask = icon->mask ? static_cast<HBITMAP>(InsertGdiObject(CopyBitmap(*icon->mask))) : nullptr;
    return TRUE;
}

HICON CopyIcon(HICON hicon)
{
    auto icon = LookupIcon(hicon);
    if (!icon)
        return nullptr;
    // Copies the icon's fields but shares its bitmaps, which the drawing and query code here only
    // reads.
    auto copy = std::make_shared<IconObject>(*icon);
    // A copy of a stock icon must not inherit the flag, or DeleteObject would leave it in the
    // table.
    copy->stock = false;
    return static_cast<HICON>(InsertGdiObject(copy));
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON hicon, int width, int height, UINT, HBRUSH flicker, UINT flags)
{
    DeviceContextPtr dc = LookupDc(hdc);
    auto icon = LookupIcon(hicon);
    if (!dc || !icon)
        return FALSE;
    auto picture = IconPicture(*icon);
    if (!picture)
        return TRUE;
    // A zero width or height is settled separately for each side: 32 with DI_DEFAULTSIZE,
    // otherwise the picture's own size. This must precede the fill and the blend, which divide by
    // or measure with these values.
    if (width == 0)
        width = (flags & DI_DEFAULTSIZE) ? 32 : picture->Width();
    if (height == 0)
        height = (flags & DI_DEFAULTSIZE) ? 32 : picture->Height();
    // The background is painted first, so it shows through the transparent parts of the icon.
    if (auto b = ResolveBrush(flicker))
        FillLogicalRegion(*dc, Region(RECT{x, y, x + width, y + height}), *b);
    BlendPicture(*dc, *picture, x, y, width, height, false);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon)
{
    // Zero sizes together with DI_DEFAULTSIZE make the icon 32 by 32, whatever its own size.
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

// The low four bits of flags choose what data means: a string, an icon, a bitmap, or a value for
// the callback. The brush is not used.
BOOL DrawStateW(HDC hdc, HBRUSH, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int width, int height,
                UINT flags)
{
    DeviceContextPtr dc = LookupDc(hdc);
    if (!dc)
        return FALSE;
    UINT type = flags & 0x000F;
    bool disabled = (flags & DSS_DISABLED) != 0;
    if (type == DST_TEXT || type == DST_PREFIXTEXT) {
        auto* text = reinterpret_cast<LPCWSTR>(data);
        if (!text)
            return FALSE;
        // A count of zero means the string ends at its terminator, which DrawTextW expects as -1.
        int length = wData ? static_cast<int>(wData) : -1;
        UINT format = DT_SINGLELINE | DT_NOCLIP | (type == DST_TEXT ? DT_NOPREFIX : 0) |
                      ((flags & DSS_HIDEPREFIX) ? DT_HIDEPREFIX : 0);
        // A missing size becomes a large one, so the text has room; DT_NOCLIP keeps the rectangle
        // from cutting it in any case.
        RECT r{x, y, x + (width ? width : 10000), y + (height ? height : 10000)};
        // Needed for the disabled look, where an opaque background in the second pass would wipe
        // out the highlight drawn by the first.
        int oldMode = SetBkMode(hdc, TRANSPARENT);
        COLORREF oldColor = dc->state.textColor;
        if (disabled) {
            // The engraved look: a highlight one pixel down-right, then the shadow colour.
            RECT shifted = r;
            OffsetRect(&shifted, 1, 1);
            SetTextColor(hdc, GetSysColor(COLOR_BTNHIGHLIGHT));
            DrawTextW(hdc, text, length, &shifted, format);
            SetTextColor(hdc, GetSysColor(COLOR_BTNSHADOW));
        }
        // Runs in both cases: in the DC's own colour normally, or in the shadow colour over the
        // highlight. The colour and mode are put back afterwards so the caller's DC is left as it
        // was.
        DrawTextW(hdc, text, length, &r, format);
        SetTextColor(hdc, oldColor);
        SetBkMode(hdc, oldMode);
        return TRUE;
    }
    if (type == DST_ICON || type == DST_BITMAP) {
        std::shared_ptr<Surface> picture;
        if (type == DST_ICON) {
            auto icon = LookupIcon(reinterpret_cast<HICON>(data));
            picture = icon ? IconPicture(*icon) : nullptr;
        } else if (auto b = LookupBitmap(reinterpret_cast<HBITMAP>(data))) {
            // The bitmap's own surface is used without a copy, so pending drawing is flushed
            // before its pixels are read.
            picture = b->surface;
            picture->Flush();
        }
        if (!picture)
            return FALSE;
        // Zero sizes take the picture's own, and only the disabled state selects the grey version.
        BlendPicture(*dc, *picture, x, y, width ? width : picture->Width(), height ? height : picture->Height(), disabled);
        return TRUE;
    }
    // The callback does the drawing itself and its result is returned as is; the position is not
    // passed on and the disabled look is not applied.
    if (type == DST_COMPLEX && proc)
        return proc(hdc, data, wData, width, height);
    return FALSE;
}
