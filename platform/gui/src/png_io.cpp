// Writing a window, as the user sees it, to a PNG file (through cairo's PNG writer).
#include "gui/display.h"

#include "window_object.h"

namespace gui {

// Copies the window's part of its top-level window's backing surface into a surface of its own
// under TreeLock(), then writes that copy as a PNG. It returns false if the window or the backing
// is missing, or if cairo can't write the file.
bool WriteWindowPng(HWND hwnd, const std::string& path)
{
    std::shared_ptr<Surface> copy;
    {
        std::lock_guard guard(TreeLock());
        WindowPtr w = FindWindowObject(hwnd);
        if (!w)
            return false;
        HWND topHandle = TopLevelOf(hwnd);
        WindowPtr top = FindWindowObject(topHandle);
        if (!top || !top->backing)
            return false;
        POINT off = OffsetInTopLevel(*w);
        int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        Surface& src = *top->backing;
        // Finishes pending cairo drawing before the pixels are read directly.
        src.Flush();
        // At least 1x1, so a window of zero size still yields an image.
        copy = std::make_shared<Surface>(std::max(width, 1), std::max(height, 1));
        for (int y = 0; y < height; ++y) {
            int sy = y + off.y;
            for (int x = 0; x < width; ++x) {
                int sx = x + off.x;
                uint32_t p = 0;
                bool inside = sx >= 0 && sy >= 0 && sx < src.Width() && sy < src.Height();
                // Each shape is tested in its own window's coordinates. Pixels outside a shape or
                // the backing stay 0, fully transparent.
                if (inside && (!w->shape || w->shape->Contains(x, y)) && (!top->shape || top->shape->Contains(sx, sy)))
                    p = src.Pixel(sx, sy) | 0xFF000000u; // windows are opaque on screen
                copy->Row(y)[x] = p;
            }
        }
        copy->MarkDirty();
    }
    // Runs without the lock, since the copy is private and file output may be slow.
    return cairo_surface_write_to_png(copy->CairoSurface(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace gui
