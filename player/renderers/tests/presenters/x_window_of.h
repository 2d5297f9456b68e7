// For the presenter test programs: the X window id of a top-level window by its title (0
// headless or when it does not show within about 4 s), and keeping the window up.
#pragma once

#include "gui/display.h"
#include "renderers/presenter.h"
#include "testing/gui_test_support.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace presentertest {

// The X window whose name is `title`, searched below `parent`.
inline ::Window FindByName(::Display* x, ::Window parent, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(x, parent, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match)
            return parent;
    }
    ::Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (XQueryTree(x, parent, &root, &up, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = FindByName(x, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

inline unsigned long XWindowOf(const std::string& title)
{
    const char* display = std::getenv("DISPLAY");
    if (gui::CurrentDisplayKind() != gui::DisplayKind::X11 || !display)
        return 0;
    ::Display* x = XOpenDisplay(display);
    if (!x)
        return 0;
    ::Window found = 0;
    for (int attempt = 0; attempt < 200 && !found; ++attempt) {
        found = FindByName(x, DefaultRootWindow(x), title);
        if (!found)
            guitest::PumpUntil([] { return false; }, 20);
    }
    XCloseDisplay(x);
    return found;
}

// Keeps the window until standard input closes, painting the frame again whenever it was
// exposed (a window manager, another window).
inline void KeepUntilInputCloses(HWND window, ISubPicAllocatorPresenter* presenter)
{
    std::atomic<bool> closed{false};
    std::thread input([&closed] {
        char buffer[256];
        while (read(0, buffer, sizeof buffer) > 0) {
        }
        closed = true;
    });
    guitest::PumpUntil(
        [&] {
            if (GetUpdateRect(window, nullptr, FALSE)) {
                ValidateRect(window, nullptr);
                presenter->PaintFrame(true);
            }
            return closed.load();
        },
        24 * 3600 * 1000);
    input.join();
}

} // namespace presentertest
