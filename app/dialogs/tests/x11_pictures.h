// Pictures for the dialogs' X11 tests: what the headless back end renders of a window, what an
// X server shows at the same place, and how many pixels differ.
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

// -1 when the sizes differ.
inline int DifferingPixels(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    int count = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        count += (a.argb[i] & 0xFFFFFF) != (b.argb[i] & 0xFFFFFF);
    return count;
}

// The window as the back end in use renders it, through a file in `folder`.
inline Picture RenderedWindow(HWND window, const std::string& folder)
{
    const std::string path = folder + "/rendered.png";
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!gui::WriteWindowPng(window, path))
        return {};
    return ReadPicture(path);
}

// Waits until the server shows `expected` at `window`'s place; keeps the server's picture as
// the artifact. Answers the last count of differing pixels (0 when they matched).
inline int ServerPictureDiffers(const std::string& display, HWND window, const Picture& expected,
                                const std::string& artifact, int attempts = 100)
{
    const std::string path = (guitest::ArtifactFolder() / artifact).string();
    int differing = -1;
    for (int i = 0; i < attempts && differing != 0; ++i) {
        guitest::PumpUntil([] { return false; }, 100);
        RECT r{};
        ::GetWindowRect(window, &r);
        if (gui::WriteX11ScreenPng(display, r, path))
            differing = DifferingPixels(ReadPicture(path), expected);
    }
    return differing;
}

} // namespace dialogstest
