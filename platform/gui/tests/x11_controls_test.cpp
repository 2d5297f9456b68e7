// The controls' dialog for real under Xvfb, with the desktop asking for 144 DPI (Xft.dpi): the
// back end takes the DPI from the server, the dialog grows by half, and the server shows
// exactly the dialog's own picture (kept as a PNG artifact).
#include "testing/gui_test_support.h"
#include "controls_dialog.h"
#include "testing/x_server.h"

#include "gui/image.h"
#include "win/text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

using namespace guitest;

namespace {

// What `xrdb` would do: the resource database of the screen, as the desktop sets it.
void SetServerResources(const std::string& display, const std::string& resources)
{
    ::Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XChangeProperty(x, DefaultRootWindow(x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(x, False);
    XCloseDisplay(x);
}

} // namespace

TEST(GuiX11Controls, DialogAtTheServersDpiShowsItsOwnPictureOnTheScreen)
{
    ORV_START_X_SERVER(server);
    SetServerResources(server.Name(), "Xft.dpi:\t144\n");
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 144);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 26);

    gui::DialogTemplate t = controls_dialog::ControlsTemplate();
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, controls_dialog::ControlsProc, 0);
    ASSERT_NE(dialog, nullptr);
    SetFocus(GetDlgItem(dialog, controls_dialog::kChecked));
    UpdateWindow(dialog);
    PumpPending();
    RECT r;
    GetWindowRect(dialog, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    EXPECT_GT(width, 540) << "dialog units did not grow with the DPI";

    std::string png = ArtifactPath("controls_dialog_x11_144dpi.png");
    ASSERT_TRUE(gui::WriteWindowPng(dialog, png));
    gui::LoadedImage own;
    ASSERT_TRUE(gui::LoadImageFile(win::FromUtf8(png), &own));
    ASSERT_EQ(own.width, width);

    ::Display* x = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(x, nullptr);
    bool same = false;
    int differing = 0;
    for (int attempt = 0; attempt < 200 && !same; ++attempt) {
        PumpUntil([] { return false; }, 50);
        XImage* shot = XGetImage(x, DefaultRootWindow(x), r.left, r.top, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!shot)
            continue;
        differing = 0;
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx)
                differing += (static_cast<uint32_t>(XGetPixel(shot, xx, yy)) & 0xFFFFFF) !=
                             (own.pixels[static_cast<size_t>(yy) * width + xx] & 0xFFFFFF);
        same = differing == 0;
        XDestroyImage(shot);
    }
    XCloseDisplay(x);
    EXPECT_TRUE(same) << differing << " pixels on the screen differ from the dialog's picture";

    DestroyWindow(dialog);
    gui::SetLogicalDpi(96);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
