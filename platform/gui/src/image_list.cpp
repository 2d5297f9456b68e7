// Image lists over the GDI object table: each picture a premultiplied 32-bit surface.
#include "gui/image_list.h"

#include "gdi_object.h"
#include "pixel_ops.h"

#include <memory>
#include <vector>

using namespace gui;

// Cuts bitmaps into equal-sized pictures and copies them out again as icons. Both ways of adding
// go through AddPictures, which walks the source strip and asks a callback, built on a mask bitmap
// or on a key colour, which pixels to drop. Pictures are appended in order, so an index is a
// position in the vector. Creation accepts positive sizes only, and the division in AddPictures
// relies on that.
struct _IMAGELIST {
    int width = 0;
    int height = 0;
    UINT flags = 0;
    std::vector<std::shared_ptr<Surface>> pictures;
};

namespace {

// A bitmap whose alpha bytes are all zero counts as having no alpha; taken literally it would come
// out wholly invisible.
bool HasAlpha(Surface& s)
{
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) >> 24)
                return true;
    return false;
}

uint32_t Premultiply(uint32_t p)
{
    // Half-transparent red 0x80FF0000 becomes 0x80800000: alpha stays and red is scaled by
    // 128/255.
    const unsigned a = p >> 24;
    return (a << 24) | (Mul255((p >> 16) & 0xFF, a) << 16) | (Mul255((p >> 8) & 0xFF, a) << 8) | Mul255(p & 0xFF, a);
}

// `transparent(x, y, pixel)` says which source pixels the mask removes.
template <class Transparent>
int AddPictures(HIMAGELIST list, HBITMAP image, Transparent transparent)
{
    auto bitmap = LookupBitmap(image);
    if (!list || !bitmap || !bitmap->surface)
        return -1;
    Surface& source = *bitmap->surface;
    source.Flush();
    // A 50x16 bitmap in a 16x16 list gives 3 pictures; the last 2 columns are ignored, as are rows
    // below the list's height.
    const int count = source.Width() / list->width;
    if (count <= 0 || source.Height() < list->height)
        return -1;
    // Decided once for the whole strip, so a blank picture beside one with real alpha stays
    // transparent instead of turning black.
    const bool alpha = (list->flags & 0xFE) == ILC_COLOR32 && HasAlpha(source);
    const int first = static_cast<int>(list->pictures.size());
    for (int k = 0; k < count; ++k) {
        auto picture = std::make_shared<Surface>(list->width, list->height);
        for (int y = 0; y < list->height; ++y) {
            uint32_t* row = picture->Row(y);
            for (int x = 0; x < list->width; ++x) {
                const int sx = k * list->width + x;
                const uint32_t p = source.Pixel(sx, y);
                if ((list->flags & ILC_MASK) && transparent(sx, y, p))
                    row[x] = 0;
                else
                    row[x] = alpha ? Premultiply(p) : (p | 0xFF000000u);
            }
        }
        picture->MarkDirty();
        list->pictures.push_back(picture);
    }
    return first;
}

} // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int)
{
    if (cx <= 0 || cy <= 0)
        return nullptr;
    auto* list = new _IMAGELIST;
    list->width = cx;
    list->height = cy;
    list->flags = flags;
    // Reserves room only; the image count still starts at 0.
    if (initial > 0)
        list->pictures.reserve(static_cast<size_t>(initial));
    return list;
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    if (!list)
        return FALSE;
    delete list;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    return list ? static_cast<int>(list->pictures.size()) : 0;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask)
{
    auto maskBitmap = LookupBitmap(mask);
    if (maskBitmap && maskBitmap->surface)
        maskBitmap->surface->Flush();
    return AddPictures(list, image, [&](int x, int y, uint32_t) {
        // Without a mask surface, or outside its area, the pixel is kept; inside it, any colour
        // but black removes the pixel.
        if (!maskBitmap || !maskBitmap->surface)
            return false;
        Surface& m = *maskBitmap->surface;
        return x < m.Width() && y < m.Height() && (m.Pixel(x, y) & 0x00FFFFFFu) != 0;
    });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColour)
{
    // Both sides of the comparison drop the top byte, so a pixel's alpha plays no part in the
    // match.
    const uint32_t key = OpaquePixel(maskColour) & 0x00FFFFFFu;
    return AddPictures(list, image, [&](int, int, uint32_t p) { return (p & 0x00FFFFFFu) == key; });
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT)
{
    if (!list || index < 0 || index >= static_cast<int>(list->pictures.size()))
        return nullptr;
    // The icon gets its own copy of the pixels, so it stays valid after the list is destroyed.
    const Surface& picture = *list->pictures[static_cast<size_t>(index)];
    auto colour = std::make_shared<BitmapObject>();
    colour->surface = std::make_shared<Surface>(picture.Width(), picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
        std::copy_n(picture.Row(y), picture.Width(), colour->surface->Row(y));
    colour->surface->MarkDirty();
    auto icon = std::make_shared<IconObject>();
    icon->color = colour;
    return static_cast<HICON>(InsertGdiObject(icon));
}
