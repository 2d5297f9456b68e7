// The splash window: the picture's size at the origin, its notice in white at (25, 355).
#include "splash/splash_wnd.h"

#include "testing/gui_test_support.h"
#include "testing/temp_folder.h"

#include "gui/resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

class Splash : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        gui::RegisterBitmapResource(kSplashBitmapId, L"Skin/Silver/Pictures/Splash.png");
    }
};

TEST_F(Splash, ShowsThePictureWithItsNoticeInWhite)
{
    const auto language = TempPath() / "1English.ini";
    std::ofstream(language) << "[Splash]\nIDS_COPYRIGHT=\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88 Notice\n"; // full blocks
    CSplashWnd splash;
    ASSERT_TRUE(splash.Create(CString(language.wstring().c_str())));
    EXPECT_EQ(splash.Notice(), L"\u2588\u2588\u2588 Notice");
    RECT r{};
    ::GetWindowRect(splash.m_hWnd, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 480);
    EXPECT_EQ(r.bottom, 380);
    EXPECT_TRUE(::IsWindowVisible(splash.m_hWnd));
    EXPECT_FALSE(::GetWindowLongPtrW(splash.m_hWnd, GWL_STYLE) & WS_CAPTION);
    splash.UpdateWindow();
    HDC dc = ::GetDC(splash.m_hWnd);
    // The notice's first block begins a little right of and below its origin; the picture's
    // dark foot lies around it.
    bool white = false;
    for (int y = 355; y < 372 && !white; ++y)
        for (int x = 25; x < 40 && !white; ++x)
            white = ::GetPixel(dc, x, y) == RGB(255, 255, 255);
    EXPECT_TRUE(white);
    EXPECT_NE(::GetPixel(dc, 20, 350), RGB(255, 255, 255));
    EXPECT_NE(::GetPixel(dc, 5, 5), RGB(255, 255, 255));
    ::ReleaseDC(splash.m_hWnd, dc);
}

TEST_F(Splash, RepaintingDrawsTheSameNoticeAgain)
{
    // The notice once went onto the picture itself, so its smoothed edges built up with each paint.
    CSplashWnd splash;
    ASSERT_TRUE(splash.Create(CString()));
    auto pixels = [&] {
        splash.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        std::vector<COLORREF> out;
        HDC dc = ::GetDC(splash.m_hWnd);
        for (int y = 350; y < 375; ++y)
            for (int x = 20; x < 300; ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(splash.m_hWnd, dc);
        return out;
    };
    const std::vector<COLORREF> first = pixels();
    for (int i = 0; i < 5; ++i)
        pixels();
    EXPECT_TRUE(pixels() == first);
}

TEST_F(Splash, WithoutItsPictureThereIsNoSplash)
{
    gui::RegisterBitmapResource(kSplashBitmapId, L"/nonexistent/Splash.png");
    CSplashWnd splash;
    EXPECT_FALSE(splash.Create(CString()));
    EXPECT_EQ(splash.m_hWnd, nullptr);
}

} // namespace
