// What the dialogs' X11 suites share: a window as the back end in use renders it, and a wait
// until the X server shows the same pixels where the window is (keeping the server's picture
// as a PNG artifact beside the test executables).
#pragma once

#include "testing/gui_test_support.h"
#include "testing/x11_test_support.h"

#include "gui/display.h"
#include "gui/image.h"

#include <string>
#include <vector>

namespace dialogstest {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

inline Picture ReadPicture(const std::string& path)
{
    gui::LoadedImage image;
    Picture out;
    if (gui::LoadImageFile(std::wstring(path.begin(), path.end()), &image)) {
        out.width = image.width;
        out.height = image.height;
        out.argb = image.pixels;
    }
    return out;
}

// Pixels whose colour differs; -1 when the sizes differ.
inline int Differing(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        count += (a.argb[i] & 0xFFFFFF) != (b.argb[i] & 0xFFFFFF);
    return count;
}

// The window, repainted, as the back end in use renders it (written to `scratch` on the way).
inline Picture RenderedWindow(HWND window, const std::string& scratch)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!gui::WriteWindowPng(window, scratch))
        return Picture{};
    return ReadPicture(scratch);
}

// Waits until the server `display` shows `expected` where the window is; keeps the server's
// picture as `artifact`. The differing pixel count of the last look (0 when it matched).
inline int ServerDiffers(const std::string& display, HWND window, const Picture& expected, const std::string& artifact)
{
    const std::string path = (guitest::ArtifactFolder() / artifact).string();
    int differing = -1;
    for (int i = 0; i < 100 && differing != 0; ++i) {
        guitest::PumpUntil([] { return false; }, 100);
        RECT r{};
        ::GetWindowRect(window, &r);
        if (gui::WriteX11ScreenPng(display, r, path))
            differing = Differing(ReadPicture(path), expected);
    }
    return differing;
}

} // namespace dialogstest
