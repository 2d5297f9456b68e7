// GDI+ subset: start-up, image loading (PNG, BMP) and size, DrawImage blending, DrawString alpha.
#include "testing/gui_test_support.h"

#include "gui/gdiplus.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <unistd.h>

#include <filesystem>

namespace {

// Checks start-up, picture loading, blending and text by comparing status codes, sizes and single
// pixels. The picture tests write their own small files to the temp directory, load them through
// the wide path and remove them at the end. Drawing goes through a Graphics on a MemoryCanvas
// device context, and the result is read straight from the canvas memory. The process id in each
// name keeps test processes that run at the same time off each other's files.
std::wstring TempPicture(const char* name)
{
    auto path = std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
    return path.wstring();
}

// 2 x 1: opaque red, half-transparent green (straight alpha).
const unsigned char kPixels[] = {255, 0, 0, 255, 0, 255, 0, 128};

// A white 32-bit canvas whose pixel (x, y) is bits[y * w + x]. The memory behind bits belongs to
// the bitmap and is gone once the destructor deletes it.
struct MemoryCanvas {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    uint32_t* bits = nullptr;
    explicit MemoryCanvas(int w, int h)
    {
        BITMAPINFO info{};
        // The negative height puts the top row first in memory; with a positive one, row 0 would
        // be the bottom line.
        info.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* p;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        SelectObject(dc, bitmap);
        for (int i = 0; i < w * h; ++i)
            bits[i] = 0xFFFFFFFFu;
    }
    ~MemoryCanvas()
    {
        // The DC goes first, because GDI does not delete a bitmap that is still selected into a
        // DC.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

} // namespace

TEST(GuiGdiplus, StartupChecksTheVersion)
{
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    EXPECT_NE(token, 0u);
    input.GdiplusVersion = 3;
    EXPECT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::UnsupportedGdiplusVersion);
    Gdiplus::GdiplusShutdown(token);
}

TEST(GuiGdiplus, ImagesLoadWithTheirSizeAndMissingFilesFail)
{
    std::wstring png = TempPicture("gdiplus.png"), bmp = TempPicture("gdiplus.bmp");
    std::string npng(png.begin(), png.end()), nbmp(bmp.begin(), bmp.end());
    // The last argument is the row stride: 2 pixels of 4 bytes make 8.
    ASSERT_TRUE(stbi_write_png(npng.c_str(), 2, 1, 4, kPixels, 8));
    ASSERT_TRUE(stbi_write_bmp(nbmp.c_str(), 2, 1, 4, kPixels));
    for (const std::wstring& path : {png, bmp}) {
        Gdiplus::Bitmap image(path.c_str());
        ASSERT_EQ(image.GetLastStatus(), Gdiplus::Ok);
        EXPECT_EQ(image.GetWidth(), 2u);
        EXPECT_EQ(image.GetHeight(), 1u);
        Gdiplus::Color c;
        image.GetPixel(0, 0, &c);
        // Only the opaque red pixel is compared, as ARGB, so the check holds whether or not a
        // format keeps alpha.
        EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    }
    Gdiplus::Image missing(TempPicture("does_not_exist.png").c_str());
    EXPECT_EQ(missing.GetLastStatus(), Gdiplus::FileNotFound);
    std::filesystem::remove(png);
    std::filesystem::remove(bmp);
}

TEST(GuiGdiplus, DrawImageBlendsStraightAlphaOverTheDc)
{
    std::wstring png = TempPicture("blend.png");
    std::string npng(png.begin(), png.end());
    ASSERT_TRUE(stbi_write_png(npng.c_str(), 2, 1, 4, kPixels, 8));
    Gdiplus::Image image(png.c_str());
    MemoryCanvas canvas(2, 1);
    Gdiplus::Graphics g(canvas.dc);
    ASSERT_EQ(g.DrawImage(&image, 0, 0), Gdiplus::Ok);
    // The mask drops the top byte, since only the colour of the canvas matters here.
    EXPECT_EQ(canvas.bits[0] & 0xFFFFFF, 0xFF0000u);
    // Half-transparent green over white: (127, 255, 127) give or take rounding.
    uint32_t p = canvas.bits[1];
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 127, 2);
    EXPECT_EQ((p >> 8) & 0xFF, 255u);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2);
    std::filesystem::remove(png);
}

TEST(GuiGdiplus, DrawStringWithAFaintBrushOnlyTintsTheBackground)
{
    MemoryCanvas canvas(80, 30);
    Gdiplus::Graphics g(canvas.dc);
    Gdiplus::Font font(L"Arial", 15, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    // Alpha 0x0A is 10 of 255, so black at full coverage takes white down to about 245, which
    // stays above the limit of 240 below.
    Gdiplus::SolidBrush faint(Gdiplus::Color(0x0A000000u));
    ASSERT_EQ(g.DrawString(L"Shadow", -1, &font, Gdiplus::PointF(2, 2), &faint), Gdiplus::Ok);
    int tinted = 0;
    for (int i = 0; i < 80 * 30; ++i) {
        int level = static_cast<int>(canvas.bits[i] & 0xFF);
        EXPECT_GE(level, 240);
        tinted += level < 255;
    }
    // Without this count the loop would also pass on a canvas where nothing was drawn.
    EXPECT_GT(tinted, 20);
}

TEST(GuiGdiplus, DrawImageIntoAFractionalRectangleFillsOnlyIt)
{
    std::wstring png = TempPicture("rectf.png");
    std::string npng(png.begin(), png.end());
    const unsigned char red[] = {255, 0, 0, 255};
    ASSERT_TRUE(stbi_write_png(npng.c_str(), 1, 1, 4, red, 4));
    Gdiplus::Image image(png.c_str());
    MemoryCanvas canvas(10, 10);
    Gdiplus::Graphics g(canvas.dc);
    // RectF takes x, y, width and height, so the single red pixel is stretched over columns 2 to 5
    // and rows 3 to 7.
    ASSERT_EQ(g.DrawImage(&image, Gdiplus::RectF(2.0f, 3.0f, 4.0f, 5.0f)), Gdiplus::Ok);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ(canvas.bits[y * 10 + x] & 0xFFFFFF, inside ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
        }
    // A fractional edge ends the picture within the pixel it falls in.
    MemoryCanvas half(4, 1);
    Gdiplus::Graphics h(half.dc);
    ASSERT_EQ(h.DrawImage(&image, Gdiplus::RectF(0.0f, 0.0f, 1.5f, 1.0f)), Gdiplus::Ok);
    EXPECT_EQ(half.bits[0] & 0xFFFFFF, 0xFF0000u);
    // The edge at 1.5 falls in pixel 1, which is left unchecked; pixel 2 must stay white.
    EXPECT_EQ(half.bits[2] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(g.DrawImage(nullptr, Gdiplus::RectF(0, 0, 1, 1)), Gdiplus::InvalidParameter);
    std::filesystem::remove(png);
}
