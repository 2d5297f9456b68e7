/*
 * Sets up the skinned fixture and supplies the small tools with which the frame tests drive
 * windows and read them back. SetUp switches to the headless display, turns frame skinning on and
 * loads the shipped skin before a test makes its windows; TearDown destroys the recorded windows
 * first and then resets the skin manager. The pointer helpers take screen points while the pixel
 * and client helpers work in window coordinates, and OnScreen converts from the second to the
 * first. SchemeColor reads expected colours straight from the scheme file, so painted pixels are
 * compared with a value that did not pass through the skin manager.
 */
#include "frame_test_support.h"

#include "skinkit/skin_manager.h"
#include "win/ini_profile.h"

#include <algorithm>
#include <cmath>

namespace frametest
{

HWND MakeWindow(DWORD style, DWORD exStyle, RECT at, Handler handler, HWND parent)
{
    return guitest::MakeWindow(style, at.left, at.top, at.right - at.left, at.bottom - at.top, parent,
                               std::move(handler), 0, exStyle);
}

void SkinnedWindowsTest::SetUp()
{
    UseHeadless();
    XTPSkinManager()->SetApplyOptions(XTPSkinManager()->GetApplyOptions() | xtpSkinApplyFrame);
    ASSERT_TRUE(XTPSkinManager()->LoadSkin(ShippedSkinFile().c_str(), L"NormalBlue.ini"));
}

void SkinnedWindowsTest::TearDown()
{
    // A test may already have destroyed a recorded window, directly or through its close button,
    // so the handle is checked first.
    for (HWND w : m_windows)
        if (IsWindow(w))
            DestroyWindow(w);
    XTPSkinManager()->RemoveSkin();
    XTPSkinManager()->RemoveColorFilter();
    XTPSkinManager()->SetApplyOptions(0);
}

COLORREF WindowPixel(HWND hwnd, int x, int y)
{
    HDC dc = GetWindowDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

RECT ClientInWindow(HWND hwnd)
{
    RECT wr{}, cr{};
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &cr);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return RECT{origin.x - wr.left, origin.y - wr.top, origin.x - wr.left + cr.right,
                origin.y - wr.top + cr.bottom};
}

POINT OnScreen(HWND hwnd, POINT inWindow)
{
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    return POINT{wr.left + inWindow.x, wr.top + inWindow.y};
}

void Press(POINT screen)
{
    gui::InjectMouseMove(screen);
    gui::InjectMouseButton(screen, gui::MouseButton::Left, true);
}

void Release(POINT screen)
{
    gui::InjectMouseButton(screen, gui::MouseButton::Left, false);
}

void Key(UINT virtualKey, wchar_t character)
{
    gui::InjectKey(virtualKey, true, character);
    gui::InjectKey(virtualKey, false);
}

std::filesystem::path ShippedSkinFolder()
{
    return std::filesystem::path(ORV_RESOURCES_DIR) / "Skin" / "Silver";
}

std::wstring ShippedSkinFile()
{
    return (ShippedSkinFolder() / "Vista.cjstyles").wstring();
}

COLORREF SchemeColor(const wchar_t* key)
{
    std::wstring file = (ShippedSkinFolder() / "NormalBlue.ini").wstring();
    wchar_t text[64] = {};
    GetPrivateProfileStringW(L"Colors", key, L"", text, 64, file.c_str());
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(swscanf(text, L"%d,%d,%d", &r, &g, &b), 3) << "scheme key " << key;
    return RGB(r, g, b);
}

Hsl ToHsl(COLORREF c)
{
    double r = GetRValue(c) / 255.0, g = GetGValue(c) / 255.0, b = GetBValue(c) / 255.0;
    double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    Hsl out{0, 0, (hi + lo) / 2};
    // Greys leave here with hue and saturation 0; the divisions by d below need a nonzero spread.
    if (d == 0)
        return out;
    // For RGB(40, 200, 60) l is 0.47 and s 0.67; green is largest, so the hue is ((60 - 40) / 160
    // + 2) * 60 = 127.5.
    out.s = d / (1 - std::fabs(2 * out.l - 1));
    double h = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
    out.h = h * 60 < 0 ? h * 60 + 360 : h * 60;
    return out;
}

} // namespace frametest
