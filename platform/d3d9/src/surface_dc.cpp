/*
 * Builds a memory DC that draws straight into the pixels of a 32-bit DIB section, and takes both
 * apart in the order GDI needs.
 */
#include "surface_dc.h"

namespace d3d9 {

std::unique_ptr<SurfaceDc> SurfaceDc::Create(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The negative height makes the DIB top-down, so Row(0) is the top row.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::unique_ptr<SurfaceDc> dc(new SurfaceDc);
    dc->m_width = width;
    dc->m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &dc->m_bits, nullptr, 0);
    if (!dc->m_bitmap)
        return nullptr;
    dc->m_dc = CreateCompatibleDC(nullptr);
    if (!dc->m_dc)
        return nullptr;
    dc->m_old = SelectObject(dc->m_dc, dc->m_bitmap);
    return dc;
}

SurfaceDc::~SurfaceDc()
{
    if (m_dc) {
        // DeleteObject fails on a bitmap still selected into a DC, so the old one goes back first.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
    }
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

} // namespace d3d9
