// CImage over a top-down 32-bit DIB section.
#include "mfc/image.h"

#include "gui/image.h"

#include <cstring>

// Holds a picture as a 32-bit DIB section and draws it through a memory DC. Load decodes a file
// and copies its pixels into the section that Create allocates. The drawing methods each borrow
// the DC with GetDC and give it back with ReleaseDC; a use count lets nested borrowers share one
// DC. Load leaves the current picture in place if decoding fails, since Create, which destroys it,
// runs afterwards.
HRESULT CImage::Load(LPCWSTR path)
{
    if (!path)
        return E_FAIL;
    gui::LoadedImage image;
    if (!gui::LoadImageFile(path, &image))
        return E_FAIL;
    if (!Create(image.width, image.height, 32))
        return E_FAIL;
    std::memcpy(m_bits, image.pixels.data(), image.pixels.size() * 4);
    m_hasAlpha = image.hasAlpha;
    return S_OK;
}

BOOL CImage::Create(int width, int height, int bitsPerPixel, DWORD)
{
    Destroy();
    // 24 is accepted as a request, but the section is made with 32 bits per pixel either way, so
    // rows are width times 4 bytes with no padding.
    if (width <= 0 || height <= 0 || (bitsPerPixel != 32 && bitsPerPixel != 24))
        return FALSE;
    BITMAPINFO info{};
    // The negative height makes the rows run top-down, so m_bits points at the top row.
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    m_bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
    if (!m_bitmap)
        return FALSE;
    m_width = width;
    m_height = height;
    m_hasAlpha = false;
    return TRUE;
}

void CImage::Destroy()
{
    // GDI does not delete a bitmap that is still selected into a DC, so outstanding uses are
    // unwound first. DCs handed out earlier end here.
    while (m_dcUses > 0)
        ReleaseDC();
    if (m_bitmap)
        ::DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_bits = nullptr;
    m_width = m_height = 0;
}

HDC CImage::GetDC() const
{
    if (!m_bitmap)
        return nullptr;
    // Just the first borrower creates the DC and selects the bitmap; the previous bitmap is kept
    // to be put back before the DC is deleted.
    if (m_dcUses++ == 0) {
        m_dc = ::CreateCompatibleDC(nullptr);
        m_oldBitmap = ::SelectObject(m_dc, m_bitmap);
    }
    return m_dc;
}

void CImage::ReleaseDC() const
{
    if (m_dcUses <= 0 || --m_dcUses > 0)
        return;
    ::SelectObject(m_dc, m_oldBitmap);
    ::DeleteDC(m_dc);
    m_dc = nullptr;
}

BOOL CImage::Draw(HDC dc, int x, int y, int width, int height) const
{
    HDC source = GetDC();
    if (!source)
        return FALSE;
    BOOL ok;
    if (m_hasAlpha) {
        // AC_SRC_ALPHA expects colours already multiplied by their alpha; 255 adds no further
        // fading.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ok = ::AlphaBlend(dc, x, y, width, height, source, 0, 0, m_width, m_height, blend);
    } else {
        ok = ::StretchBlt(dc, x, y, width, height, source, 0, 0, m_width, m_height, SRCCOPY);
    }
    ReleaseDC();
    return ok;
}

BOOL CImage::BitBlt(HDC dc, int x, int y, DWORD rop) const
{
    HDC source = GetDC();
    if (!source)
        return FALSE;
    BOOL ok = ::BitBlt(dc, x, y, m_width, m_height, source, 0, 0, rop);
    ReleaseDC();
    return ok;
}

BOOL CImage::AlphaBlend(HDC dc, int x, int y, BYTE alpha, BYTE op) const
{
    HDC source = GetDC();
    if (!source)
        return FALSE;
    // The given alpha scales the whole picture, on top of per-pixel alpha if there is any: 255
    // leaves it as is, 128 shows it at about half strength.
    BLENDFUNCTION blend{op, 0, alpha, static_cast<BYTE>(m_hasAlpha ? AC_SRC_ALPHA : 0)};
    BOOL ok = ::AlphaBlend(dc, x, y, m_width, m_height, source, 0, 0, m_width, m_height, blend);
    ReleaseDC();
    return ok;
}
