// Image lists: pictures cut from strips, masks by colour and by bitmap, alpha kept, icons out.
#include "testing/gui_test_support.h"

#include "gui/gdi.h"
#include "gui/image_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A top-down 32-bit bitmap holding `pixels` (BGRA words, straight alpha).
HBITMAP Picture(int w, int h, const std::vector<uint32_t>& pixels)
{
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::copy(pixels.begin(), pixels.end(), static_cast<uint32_t*>(bits));
    return bitmap;
}

// What an icon leaves on a white 2 x 1 canvas.
std::vector<uint32_t> OnWhite(HICON icon, int w, int h)
{
    const std::vector<uint32_t> white(static_cast<size_t>(w * h), 0xFFFFFFFFu);
    HBITMAP canvas = Picture(w, h, white);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, canvas);
    DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(canvas);
    return out;
}

TEST(GuiImageList, StripsAreCutIntoPicturesOfTheListsSize)
{
    HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR32 | ILC_MASK, 0, 1);
    ASSERT_NE(list, nullptr);
    HBITMAP strip = Picture(5, 1, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u, 0xFFFFFFFFu});
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(0, 0, 0)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2); // the fifth column makes no picture
    HBITMAP narrow = Picture(1, 1, {0xFF0000FFu});
    EXPECT_EQ(ImageList_AddMasked(list, narrow, RGB(0, 0, 0)), -1);
    EXPECT_EQ(ImageList_GetIcon(list, 2, ILD_NORMAL), nullptr);

    HICON second = ImageList_GetIcon(list, 1, ILD_NORMAL);
    ASSERT_NE(second, nullptr);
    // Red stays, the black mask colour shows the canvas.
    EXPECT_EQ(OnWhite(second, 2, 1), (std::vector<uint32_t>{RGB(255, 0, 0), RGB(255, 255, 255)}));
    DestroyIcon(second);
    DeleteObject(strip);
    DeleteObject(narrow);
    EXPECT_TRUE(ImageList_Destroy(list));
    EXPECT_FALSE(ImageList_Destroy(nullptr));
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 0, 1), nullptr);
}

TEST(GuiImageList, AlphaIsKeptAndMaskBitmapsHidePixels)
{
    HIMAGELIST list = ImageList_Create(2, 1, ILC_COLOR32 | ILC_MASK, 0, 1);
    // Half-transparent blue, opaque green (straight alpha).
    HBITMAP alpha = Picture(2, 1, {0x800000FFu, 0xFF00FF00u});
    ASSERT_EQ(ImageList_AddMasked(list, alpha, RGB(0, 0, 0)), 0);
    HICON icon = ImageList_GetIcon(list, 0, ILD_NORMAL);
    const std::vector<uint32_t> drawn = OnWhite(icon, 2, 1);
    EXPECT_NEAR(static_cast<int>(GetRValue(drawn[0])), 127, 2);
    EXPECT_NEAR(static_cast<int>(GetBValue(drawn[0])), 255, 1);
    EXPECT_EQ(drawn[1], RGB(0, 255, 0));
    DestroyIcon(icon);

    HBITMAP opaque = Picture(2, 1, {0x000000FFu, 0x0000FF00u}); // no alpha at all: opaque
    HBITMAP mask = Picture(2, 1, {0xFFFFFFFFu, 0xFF000000u});   // first pixel masked
    ASSERT_EQ(ImageList_Add(list, opaque, mask), 1);
    icon = ImageList_GetIcon(list, 1, ILD_NORMAL);
    EXPECT_EQ(OnWhite(icon, 2, 1), (std::vector<uint32_t>{RGB(255, 255, 255), RGB(0, 255, 0)}));
    DestroyIcon(icon);
    for (HBITMAP b : {alpha, opaque, mask})
        DeleteObject(b);
    ImageList_Destroy(list);
}

} // namespace
