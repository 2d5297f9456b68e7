// The X window id of a test program's top-level window, found by its title (0 without an X
// display), for the suites that read the server's pixels of that window.
#pragma once

#include "gui/display.h"
#include "testing/gui_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>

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

} // namespace presentertest
