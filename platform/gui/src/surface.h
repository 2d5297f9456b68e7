// A 32-bit BGRA pixel buffer (cairo's premultiplied ARGB32 layout) that bitmaps and windows
// draw into. Rows may run bottom-up (a bottom-up DIB section); Row(y) hides that, and cairo
// drawing goes through a flipped matrix so that the picture reads the right way up.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace gui {

class Surface {
public:
    // Zero-filled (transparent black) buffer of the given size; bottomUp for bottom-up DIBs.
    Surface(int width, int height, bool bottomUp = false);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return m_stride; }
    bool BottomUp() const { return m_bottomUp; }
    // The first byte of the buffer as a DIB section hands it out (the last row when bottom-up).
    uint8_t* Bits() { return m_pixels.get(); }
    uint32_t* Row(int y)
    {
        int row = m_bottomUp ? (m_height - 1 - y) : y;
        return reinterpret_cast<uint32_t*>(m_pixels.get() + static_cast<size_t>(row) * m_stride);
    }
    const uint32_t* Row(int y) const { return const_cast<Surface*>(this)->Row(y); }
    uint32_t Pixel(int x, int y) const { return Row(y)[x]; }

    // A cairo context drawing into this surface with y running downwards; caller destroys it.
    cairo_t* CreateContext();
    // Call before reading pixels that cairo may have written, and after writing pixels
    // directly before cairo reads them.
    void Flush();
    void MarkDirty();
    cairo_surface_t* CairoSurface() { return m_cairo; }

private:
    int m_width;
    int m_height;
    int m_stride;
    bool m_bottomUp;
    struct Free {
        void operator()(uint8_t* p) const;
    };
    // From calloc: a large buffer comes as untouched zero pages, so a surface that is never
    // drawn whole (the screen's, a window's backing before its first paint) costs no fill.
    std::unique_ptr<uint8_t[], Free> m_pixels;
    cairo_surface_t* m_cairo;
};

using SurfacePtr = std::shared_ptr<Surface>;

} // namespace gui
