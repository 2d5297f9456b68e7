// One pixel of the X server's screen, read from the server itself.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace d3d9tests {

inline uint32_t ServerPixel(::Display* x, int left, int top)
{
    XImage* shot = XGetImage(x, DefaultRootWindow(x), left, top, 1, 1, AllPlanes, ZPixmap);
    if (!shot)
        return 0;
    uint32_t pixel = static_cast<uint32_t>(XGetPixel(shot, 0, 0)) & 0xFFFFFF;
    XDestroyImage(shot);
    return pixel;
}

} // namespace d3d9tests
