// CImage: a 32-bit picture loaded from PNG, BMP, JPEG or GIF into a DIB section.
// Keeps: pixels as loaded (straight alpha, BGRA, top row first: GetPitch is positive), so code
// that premultiplies through GetPixelAddress/GetBits works; Draw uses AlphaBlend with
// per-pixel alpha when the picture has an alpha channel (which expects premultiplied pixels,
// as with the framework) and a plain copy otherwise.
#pragma once

#include "mfc/wnd.h"

#pragma GCC visibility push(default)

#ifndef S_OK
#define S_OK static_cast<HRESULT>(0)
#endif
#ifndef E_FAIL
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#endif

class CImage {
public:
    CImage() = default;
    ~CImage() { Destroy(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    HRESULT Load(LPCWSTR path);
    BOOL Create(int width, int height, int bitsPerPixel, DWORD flags = 0);
    void Destroy();
    bool IsNull() const { return m_bitmap == nullptr; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBPP() const { return 32; }
    int GetPitch() const { return m_width * 4; }
    void* GetBits() { return m_bits; }
    void* GetPixelAddress(int x, int y) { return static_cast<uint8_t*>(m_bits) + static_cast<size_t>(y) * GetPitch() + x * 4; }
    void SetHasAlphaChannel(bool hasAlpha) { m_hasAlpha = hasAlpha; }
    bool HasAlphaChannel() const { return m_hasAlpha; }
    operator HBITMAP() const { return m_bitmap; }

    BOOL Draw(HDC dc, int x, int y) const { return Draw(dc, x, y, m_width, m_height); }
    BOOL Draw(HDC dc, int x, int y, int width, int height) const;
    BOOL Draw(HDC dc, const RECT& dst) const { return Draw(dc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top); }
    BOOL BitBlt(HDC dc, int x, int y, DWORD rop = SRCCOPY) const;
    BOOL AlphaBlend(HDC dc, int x, int y, BYTE alpha = 255, BYTE op = AC_SRC_OVER) const;
    // A memory DC with the picture selected; pair with ReleaseDC.
    HDC GetDC() const;
    void ReleaseDC() const;

private:
    HBITMAP m_bitmap = nullptr;
    void* m_bits = nullptr;
    int m_width = 0;
    int m_height = 0;
    bool m_hasAlpha = false;
    mutable HDC m_dc = nullptr;
    mutable HGDIOBJ m_oldBitmap = nullptr;
    mutable int m_dcUses = 0;
};

#pragma GCC visibility pop
