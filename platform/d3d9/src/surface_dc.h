// A memory DC over a 32-bit top-down DIB of a surface's size: GetDC of the software surfaces
// hands it out over a copy of their pixels, and ReleaseDC copies what GDI drew back.
#pragma once

#include "gui/gdi.h"

#include <cstdint>
#include <memory>

namespace d3d9 {

class SurfaceDc {
public:
    // Null when GDI cannot make the bitmap or the DC.
    static std::unique_ptr<SurfaceDc> Create(int width, int height);
    ~SurfaceDc();
    SurfaceDc(const SurfaceDc&) = delete;
    SurfaceDc& operator=(const SurfaceDc&) = delete;

    HDC Dc() const { return m_dc; }
    // Rows of `width` pixels, B G R X; GDI's work is flushed before a row is read.
    uint32_t* Row(int y) { return static_cast<uint32_t*>(m_bits) + static_cast<size_t>(y) * m_width; }
    void Flush() { GdiFlush(); }

private:
    SurfaceDc() = default;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
    int m_width = 0;
};

} // namespace d3d9
