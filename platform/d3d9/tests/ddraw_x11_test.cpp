// Under a real X server that the test starts: what is blitted onto the DirectDraw primary
// surface through a window's clipper is what the server shows in that window.
#include "ddraw_test_support.h"

#include "testing/x11_test_support.h"

#include "x11_server_pixel.h"

using namespace ddrawtests;
using d3d9tests::ServerPixel;

TEST(PlatformDDraw7X11, PrimaryBlitIsOnTheScreen)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    const int left = 50, top = 40, w = 160, h = 100;
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, left, top, w, h, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    {
        ComPtr<IDirectDraw7> dd = MakeDirectDraw();
        ASSERT_TRUE(dd);
        ComPtr<IDirectDrawSurface7> primary = MakePrimaryOn(dd.Get(), window);
        ASSERT_TRUE(primary);

        // A frame of four bands, stretched 2 x onto the window.
        ComPtr<IDirectDrawSurface7> frame = MakeSurface(dd.Get(), PlainDesc(w / 2, h / 2, Rgb32(false)));
        const DWORD bands[] = {0x00DC1E1E, 0x001EC828, 0x001428E6, 0x00FAFAFA};
        for (int i = 0; i < 4; ++i) {
            RECT band{i * w / 8, 0, (i + 1) * w / 8, h / 2};
            DDBLTFX fx{};
            fx.dwSize = sizeof(fx);
            fx.dwFillColor = bands[i];
            ASSERT_EQ(frame->Blt(&band, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        }
        ::Display* x = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(x, nullptr);
        bool shown = false;
        // The window may be mapped a little after it is made: blit until the server shows it.
        for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            RECT screen{origin.x, origin.y, origin.x + w, origin.y + h};
            ASSERT_EQ(primary->Blt(&screen, frame.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
            guitest::PumpUntil([] { return false; }, 50);
            shown = true;
            for (int i = 0; i < 4; ++i)
                shown = shown && ServerPixel(x, left + i * w / 4 + w / 8, top + h / 2) == bands[i];
        }
        XCloseDisplay(x);
        RECT area{left, top, left + w, top + h};
        EXPECT_TRUE(gui::WriteX11ScreenPng(server.Name(), area, guitest::ArtifactPath("ddraw_primary_x11.png")));
        EXPECT_TRUE(shown) << "the server never showed the four bands";
    }
    DestroyWindow(window);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
