// What the presenter test programs share: the X window id of their top-level window, found
// by its title (0 without an X display), for the suites that read the server's pixels of
// that window; the snapshot written as a BMP file; and keeping the frame shown until
// standard input closes.
#pragma once

#include "renderers/presenter.h"

#include "gui/display.h"
#include "testing/gui_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The presenter's current image with a 14-byte file header; false when there is none.
inline bool WriteSnapshotBmp(ISubPicAllocatorPresenter* presenter, const std::string& path)
{
    DWORD size = 0;
    presenter->GetCurrentImage(nullptr, &size);
    std::vector<uint8_t> file(14 + size);
    if (size == 0 || FAILED(presenter->GetCurrentImage(file.data() + 14, &size)))
        return false;
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfSize = static_cast<DWORD>(file.size());
    header.bfOffBits = 14 + 40;
    std::memcpy(file.data(), &header, 14);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    return true;
}

// Repaints the frame whenever the window is exposed again (a window manager, another window)
// until standard input closes.
inline void KeepFrameUntilInputCloses(HWND window, ISubPicAllocatorPresenter* presenter)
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
