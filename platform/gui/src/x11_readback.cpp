// Reading back what the X server shows, for tests that compare it with our own rendering.
#include "gui/display.h"

#include "surface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

namespace gui {

// Opens a connection of its own for the one picture and reads the root window, so whatever is
// visible in the area is in it. The area has to lie within the screen, or XGetImage raises an X
// error.
bool WriteX11ScreenPng(const std::string& x11Name, const RECT& screenArea, const std::string& path)
{
    int width = screenArea.right - screenArea.left, height = screenArea.bottom - screenArea.top;
    if (width <= 0 || height <= 0)
        return false;
    ::Display* x = XOpenDisplay(x11Name.c_str());
    if (!x)
        return false;
    XImage* shot = XGetImage(x, DefaultRootWindow(x), screenArea.left, screenArea.top, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), AllPlanes, ZPixmap);
    bool ok = false;
    if (shot) {
        Surface copy(width, height);
        // XGetPixel evens out the image's byte order and depth. The top byte is not colour, so it
        // is replaced by full alpha.
        for (int yy = 0; yy < height; ++yy)
            for (int xx = 0; xx < width; ++xx)
                copy.Row(yy)[xx] = (static_cast<uint32_t>(XGetPixel(shot, xx, yy)) & 0xFFFFFFu) | 0xFF000000u;
        // Cairo has to be told of pixels written without it before it reads the surface.
        copy.MarkDirty();
        ok = cairo_surface_write_to_png(copy.CairoSurface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
        XDestroyImage(shot);
    }
    XCloseDisplay(x);
    return ok;
}

} // namespace gui
