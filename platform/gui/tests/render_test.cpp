// A whole window rendered headless and written to PNG, compared with a reference picture that
// was made by this test once and checked by eye (regenerate with ORV_GUI_WRITE_REFERENCE=1).
#include "testing/gui_test_support.h"

#include "gui/image.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace guitest;

namespace {

// Draws one fixed scene and checks it in two ways: as a PNG compared channel by channel with a
// stored picture, and by single pixels whose colours follow from the drawing code. The scene is
// painted from WM_PAINT, and MakeScene forces that paint before it returns, so both tests read
// finished pixels. Colours, coordinates and drawing order here are tied to the reference and to
// the pixel checks, so a change to one needs the others changed too.
void PaintScene(HWND hwnd, HDC dc)
{
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH back = CreateSolidBrush(RGB(230, 236, 245));
    FillRect(dc, &client, back);
    DeleteObject(back);

    // A translucent red square over a blue bar, through a premultiplied memory picture.
    HBRUSH blue = CreateSolidBrush(RGB(40, 80, 200));
    RECT bar{10, 30, 150, 50};
    FillRect(dc, &bar, blue);
    DeleteObject(blue);
    BITMAPINFO info{};
    // The negative height makes the rows run from top to bottom, so px[y * 40 + x] addresses the
    // pixel as seen on screen.
    info.bmiHeader = BITMAPINFOHEADER{40, 40, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Runs from 0 in column 0 through 130 in column 20 to exactly 255 in column 39.
            uint32_t a = static_cast<uint32_t>(x * 255 / 39);
            px[y * 40 + x] = (a << 24) | (a << 16); // premultiplied red, alpha ramp left to right
        }
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, picture);
    // The constant alpha of 255 changes nothing, so the per-pixel alpha alone decides the blend.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, 20, 20, 40, 40, memory, 0, 0, 40, 40, bf);
    // Halves the width from 40 to 20 and copies instead of blending, so the bar doesn't show
    // through here.
    StretchBlt(dc, 70, 20, 20, 40, memory, 0, 0, 40, 40, SRCCOPY);
    // The picture has to leave the memory DC before either is deleted; the pens, brushes and font
    // below follow the same rule.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 120, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HBRUSH yellow = CreateSolidBrush(RGB(250, 220, 60));
    HGDIOBJ oldBrush = SelectObject(dc, yellow);
    Ellipse(dc, 100, 60, 150, 90);
    RoundRect(dc, 10, 70, 60, 95, 10, 10);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    DeleteObject(yellow);

    // A negative height asks for the character height, without the internal leading.
    HFONT font = CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, L"Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(20, 20, 20));
    RECT text{160, 10, 290, 100};
    RECT measured = text;
    // Only measures: the rectangle shrinks to the wrapped text and nothing is drawn. Were its
    // right edge 260 and its bottom 40, the shift would be (290 - 260) / 2 = 15 and (100 - 40) / 2
    // = 30, which centres the block in text.
    DrawTextW(dc, L"Convert &video files quickly", -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    OffsetRect(&measured, (text.right - measured.right) / 2, (text.bottom - measured.bottom) / 2);
    DrawTextW(dc, L"Convert &video files quickly", -1, &measured, DT_WORDBREAK | DT_CENTER);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

HWND MakeScene()
{
    HWND top = MakeWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 30, 30, 302, 112, nullptr,
                          [](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
                              // PaintScene fills the whole client area itself, so a separate erase
                              // isn't needed.
                              if (m == WM_ERASEBKGND)
                                  return 1;
                              if (m == WM_PAINT) {
                                  PAINTSTRUCT ps;
                                  HDC dc = BeginPaint(h, &ps);
                                  PaintScene(h, dc);
                                  EndPaint(h, &ps);
                                  return 0;
                              }
                              return kDefault;
                          });
    UpdateWindow(top);
    return top;
}

// A decoded image as a flat byte array, four values per pixel. Load appends to it, so each object
// is loaded once. The shifts turn a 0xAARRGGBB pixel into R, G, B, A: 0xFF2850C8 is stored as 28,
// 50, C8, FF.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool Load(const std::string& path)
    {
        gui::LoadedImage image;
        if (!gui::LoadImageFile(std::wstring(path.begin(), path.end()), &image))
            return false;
        width = image.width;
        height = image.height;
        for (uint32_t p : image.pixels)
            for (int shift : {16, 8, 0, 24})
                rgba.push_back(static_cast<uint8_t>(p >> shift));
        return true;
    }
};

} // namespace

TEST(GuiRender, WindowPngMatchesTheReference)
{
    UseHeadless();
    HWND top = MakeScene();
    // The process id keeps test processes that run at the same time from writing to the same file.
    std::string out = (std::filesystem::temp_directory_path() / ("gui_scene_" + std::to_string(getpid()) + ".png")).string();
    ASSERT_TRUE(gui::WriteWindowPng(top, out));
    std::string reference = std::string(ORV_GUI_TEST_DATA) + "/scene.png";
    // With the variable set, the comparison below is between a file and its own copy, so that run
    // says nothing about the rendering.
    if (std::getenv("ORV_GUI_WRITE_REFERENCE"))
        std::filesystem::copy_file(out, reference, std::filesystem::copy_options::overwrite_existing);
    Picture got, want;
    ASSERT_TRUE(got.Load(out));
    ASSERT_TRUE(want.Load(reference)) << reference;
    // Equal sizes are required before the loop, which uses one index for both arrays.
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // Shapes and blends are exact; anti-aliased text may differ by a few levels between font builds.
    int differing = 0;
    // Counts channel values, not pixels, so one pixel can add up to four. A difference of 24 still
    // passes, 25 counts.
    for (size_t i = 0; i < got.rgba.size(); ++i)
        differing += std::abs(got.rgba[i] - want.rgba[i]) > 24;
    EXPECT_LT(differing, 40);
    std::filesystem::remove(out);
    DestroyWindow(top);
}

TEST(GuiRender, ExactPixelsOfTheScene)
{
    UseHeadless();
    HWND top = MakeScene();
    // The window DC starts at the outer corner and so reaches the border; the client DC taken
    // afterwards has its origin inside it.
    HDC dc = GetWindowDC(top);
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_WINDOWFRAME)); // the border
    ReleaseDC(top, dc);
    dc = GetDC(top);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(230, 236, 245));
    // Left edge of the ramp: alpha 0, the blue bar shows; right edge: full red.
    EXPECT_EQ(GetPixel(dc, 20, 35), RGB(40, 80, 200));
    // The square starts at x = 20, so 59 is its column 39, where alpha 255 hides the bar.
    EXPECT_EQ(GetPixel(dc, 59, 35), RGB(255, 0, 0));
    // The centre of the ellipse's box, 100 to 150 across and 60 to 90 down, well away from the
    // green outline.
    EXPECT_EQ(GetPixel(dc, 125, 75), RGB(250, 220, 60)); // ellipse inside
    EXPECT_EQ(GetPixel(dc, 100, 60), RGB(230, 236, 245)); // ellipse corner stays background
    ReleaseDC(top, dc);
    DestroyWindow(top);
}
