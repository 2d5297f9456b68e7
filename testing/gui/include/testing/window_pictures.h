// A window as the back end in use renders it, and a wait until an X server shows the same
// pixels where the window is (keeping the server's picture as a PNG artifact beside the test
// executables): what the X11 suites compare.
#pragma once

#include "testing/gui_test_support.h"
#include "testing/picture_compare.h"
#include "testing/x11_test_support.h"

#include "gui/display.h"

#include <functional>
#include <map>
#include <string>

namespace guitest {

// The window, repainted, as the back end in use renders it (written to `scratch` on the way).
inline Picture RenderedWindow(HWND window, const std::string& scratch)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!gui::WriteWindowPng(window, scratch))
        return Picture{};
    return ReadPicturePng(scratch);
}

// Waits until the server `display` shows `expected` where the window is; keeps the server's
// picture as `artifact`. The differing pixel count of the last look (0 when it matched).
// `looks` bounds the wait (a tenth of a second each).
inline int ServerDiffers(const std::string& display, HWND window, const Picture& expected, const std::string& artifact,
                         int looks = 100)
{
    const std::string path = (ArtifactFolder() / artifact).string();
    int differing = -1;
    for (int i = 0; i < looks && differing != 0; ++i) {
        PumpUntil([] { return false; }, 100);
        RECT r{};
        ::GetWindowRect(window, &r);
        if (gui::WriteX11ScreenPng(display, r, path))
            differing = DifferingPixels(ReadPicturePng(path), expected);
    }
    return differing;
}

// A set of windows shown one after another: `show` calls its argument once for each, named,
// while it is on the screen.
using ShowEachWindow = std::function<void(const std::function<void(const std::string& name, HWND window)>&)>;

// Shows the set headless, then on the X server `display`, and expects the server to show each
// window as the headless back end drew it; keeps "<name>-headless.png" and "<name>-x11.png".
// Leaves the headless back end selected.
inline void ExpectServerShowsEachAsHeadless(const std::string& display, const ShowEachWindow& show, size_t count)
{
    std::map<std::string, Picture> headless;
    show([&](const std::string& name, HWND window) {
        headless[name] = RenderedWindow(window, (ArtifactFolder() / (name + "-headless.png")).string());
    });
    ASSERT_EQ(headless.size(), count);
    for (const auto& [name, picture] : headless)
        ASSERT_GT(picture.width, 0) << name;

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, display));
    show([&](const std::string& name, HWND window) {
        EXPECT_EQ(ServerDiffers(display, window, headless[name], name + "-x11.png"), 0)
            << "the server's " << name << " differs from the headless one";
    });
    PumpPending();
    gui::SelectDisplay(gui::DisplayKind::Headless);
}

} // namespace guitest
