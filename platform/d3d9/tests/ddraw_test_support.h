// Shared by the DirectDraw tests: the DirectDraw object, surfaces of a format, and their
// pixels written and read through Lock.
#pragma once

#include "d3d9/d3d7.h"
#include "d3d9/ddraw_test_support.h"
#include "d3d9_test_support.h"

#include <cstring>
#include <vector>

namespace ddrawtests {

using com::ComPtr;

// Builds DirectDraw objects and surfaces for tests and moves pixels between them and tightly
// packed CPU buffers. A test makes the DirectDraw object first, fills a description from one of
// the pixel formats, creates a surface from it, then writes or reads it under a lock. The
// cooperative level is set at creation because DirectDraw refuses to create surfaces before that.
// Creation failures are recorded without ending the test, so callers check the returned pointer
// before using it.
inline ComPtr<IDirectDraw7> MakeDirectDraw()
{
    void* out = nullptr;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &out, IID_IDirectDraw7, nullptr), DD_OK);
    ComPtr<IDirectDraw7> dd = ComPtr<IDirectDraw7>::Attach(static_cast<IDirectDraw7*>(out));
    if (dd) {
        EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    return dd;
}

inline DDPIXELFORMAT Rgb32(bool alpha)
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(f);
    f.dwFlags = DDPF_RGB | (alpha ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBBitCount = 32;
    f.dwRBitMask = 0x00FF0000;
    f.dwGBitMask = 0x0000FF00;
    f.dwBBitMask = 0x000000FF;
    // Without alpha the top byte belongs to no mask, so tests should not depend on its value.
    f.dwRGBAlphaBitMask = alpha ? 0xFF000000 : 0;
    return f;
}

inline DDPIXELFORMAT Rgb565()
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(f);
    f.dwFlags = DDPF_RGB;
    f.dwRGBBitCount = 16;
    f.dwRBitMask = 0xF800;
    f.dwGBitMask = 0x07E0;
    f.dwBBitMask = 0x001F;
    return f;
}

// Two neighbouring pixels share one four-byte group, which averages 16 bits each: a row 4 pixels
// wide takes 8 bytes, so Read needs 2 bytes per pixel.
inline DDPIXELFORMAT Yuy2()
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof(f);
    f.dwFlags = DDPF_FOURCC;
    f.dwFourCC = D3DFourCC('Y', 'U', 'Y', '2');
    f.dwYUVBitCount = 16;
    return f;
}

inline DDSURFACEDESC2 PlainDesc(DWORD width, DWORD height, const DDPIXELFORMAT& format, DWORD caps = DDSCAPS_OFFSCREENPLAIN)
{
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    // Only fields flagged here are looked at, so a newly filled field needs its flag too.
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = width;
    d.dwHeight = height;
    d.ddpfPixelFormat = format;
    d.ddsCaps.dwCaps = caps;
    return d;
}

inline ComPtr<IDirectDrawSurface7> MakeSurface(IDirectDraw7* dd, DDSURFACEDESC2 desc)
{
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&desc, &s, nullptr), DD_OK);
    return ComPtr<IDirectDrawSurface7>::Attach(s);
}

// The screen as a surface, clipped to `window`'s client area.
inline ComPtr<IDirectDrawSurface7> MakePrimaryOn(IDirectDraw7* dd, HWND window)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    // Size and format stay unset because the primary surface takes them from the display mode.
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ComPtr<IDirectDrawSurface7> primary = MakeSurface(dd, desc);
    IDirectDrawClipper* clipper = nullptr;
    EXPECT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
    if (!primary || !clipper)
        return primary;
    EXPECT_EQ(clipper->SetHWnd(0, window), DD_OK);
    EXPECT_EQ(primary->SetClipper(clipper), DD_OK);
    // The surface keeps its own reference to the clipper, so dropping this one leaves it attached.
    clipper->Release();
    return primary;
}

// Rows of `rowBytes` bytes in, from the top.
inline void Write(IDirectDrawSurface7* s, const void* bytes, int rowBytes, int rows)
{
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    // A failed lock returns here, before the copy could use a null surface pointer.
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
    for (int y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch,
                    static_cast<const uint8_t*>(bytes) + static_cast<size_t>(y) * rowBytes, rowBytes);
    s->Unlock(nullptr);
}

inline std::vector<uint8_t> Read(IDirectDrawSurface7* s, int bytesPerPixel)
{
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    // Rows are packed in the result while the surface steps by lPitch: 5 pixels of 2 bytes give
    // 10-byte rows, whatever padding follows them.
    size_t row = static_cast<size_t>(d.dwWidth) * bytesPerPixel;
    std::vector<uint8_t> out(row * d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; ++y)
        std::memcpy(out.data() + y * row, static_cast<uint8_t*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch, row);
    s->Unlock(nullptr);
    return out;
}

inline std::vector<uint32_t> Read32(IDirectDrawSurface7* s)
{
    std::vector<uint8_t> bytes = Read(s, 4);
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// `pixels` must hold at least width * height values, since its size is not checked.
inline void Write32(IDirectDrawSurface7* s, const std::vector<uint32_t>& pixels, int width, int height)
{
    Write(s, pixels.data(), width * 4, height);
}

} // namespace ddrawtests
