// Under a real X server that the test starts: a frame presented by the software device is
// what the server shows in the window's client area (read back from the server itself).
#include "d3d9_test_support.h"

#include "testing/x11_test_support.h"

#include "x11_server_pixel.h"

using namespace d3d9tests;

TEST(PlatformD3D9X11, PresentedFrameIsOnTheScreen)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    const int left = 40, top = 30, w = 160, h = 120;
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, left, top, w, h, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    {
        ComPtr<IDirect3DDevice9> device = MakeDevice(window);
        ASSERT_TRUE(device);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        struct Quadrant {
            RECT rect;
            D3DCOLOR color;
        };
        const Quadrant quadrants[] = {{{0, 0, w / 2, h / 2}, D3DCOLOR_XRGB(220, 30, 30)},
                                      {{w / 2, 0, w, h / 2}, D3DCOLOR_XRGB(30, 200, 40)},
                                      {{0, h / 2, w / 2, h}, D3DCOLOR_XRGB(20, 40, 230)},
                                      {{w / 2, h / 2, w, h}, D3DCOLOR_XRGB(250, 250, 250)}};
        for (const Quadrant& q : quadrants)
            ASSERT_EQ(device->ColorFill(back, &q.rect, q.color), D3D_OK);
        back->Release();

        ::Display* x = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(x, nullptr);
        bool shown = false;
        // The window may be mapped a little after it is made: present until the server shows it.
        for (int attempt = 0; attempt < 200 && !shown; ++attempt) {
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            guitest::PumpUntil([] { return false; }, 50);
            shown = true;
            for (const Quadrant& q : quadrants) {
                int cx = left + (q.rect.left + q.rect.right) / 2, cy = top + (q.rect.top + q.rect.bottom) / 2;
                shown = shown && ServerPixel(x, cx, cy) == (q.color & 0xFFFFFFu);
            }
        }
        XCloseDisplay(x);
        RECT area{left, top, left + w, top + h};
        EXPECT_TRUE(gui::WriteX11ScreenPng(server.Name(), area, guitest::ArtifactPath("d3d9_present_x11.png")));
        EXPECT_TRUE(shown) << "the server never showed the four quadrants";
    }
    DestroyWindow(window);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
