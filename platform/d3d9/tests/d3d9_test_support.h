// Shared by the Direct3D 9 tests: a device on a window, surfaces filled from byte pictures,
// and window pixels read back through GDI.
#pragma once

#include "d3d9/d3d9.h"
#include "testing/gui_test_support.h"

#include "com/com_ptr.h"
#include "gui/gdi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace d3d9tests {

using com::ComPtr;

// A size of 0 by 0 lets the device take the window's client size. If creation fails, the
// expectation is recorded and the result is empty, so a caller that cannot go on must check it.
inline ComPtr<IDirect3DDevice9> MakeDevice(HWND window, UINT width = 0, UINT height = 0)
{
    ComPtr<IDirect3D9> d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
    return ComPtr<IDirect3DDevice9>::Attach(device);
}

// Copies `bytes` (the surface's own layout, planes one after another at `pitch`) in.
inline void WriteSurface(IDirect3DSurface9* surface, const std::vector<uint8_t>& plane0, int rowBytes, int rows,
                         const std::vector<std::vector<uint8_t>>& chroma = {}, int chromaRowBytes = 0, int chromaRows = 0)
{
    D3DLOCKED_RECT lr{};
    // A failed ASSERT leaves just this function; the calling test goes on.
    ASSERT_EQ(surface->LockRect(&lr, nullptr, 0), D3D_OK);
    auto* base = static_cast<uint8_t*>(lr.pBits);
    // Copied row by row because the pitch may be larger than the packed row.
    for (int y = 0; y < rows; ++y)
        std::memcpy(base + static_cast<size_t>(y) * lr.Pitch, plane0.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    uint8_t* next = base + static_cast<size_t>(lr.Pitch) * rows;
    // Two planes mean YV12, whose chroma rows have half the pitch; a single plane is NV12's
    // interleaved one at full pitch. With a pitch of 96 and 64 rows, V starts at 6144 and U at
    // 6144 + 48 * 32 = 7680.
    int chromaPitch = chroma.size() == 2 ? lr.Pitch / 2 : lr.Pitch;
    for (const auto& plane : chroma) {
        for (int y = 0; y < chromaRows; ++y)
            std::memcpy(next + static_cast<size_t>(y) * chromaPitch, plane.data() + static_cast<size_t>(y) * chromaRowBytes,
                        chromaRowBytes);
        next += static_cast<size_t>(chromaPitch) * chromaRows;
    }
    surface->UnlockRect();
}

// Works for formats of 4 bytes a pixel. The result has no pitch padding, so pixel (x, y) is at y *
// Width + x.
inline std::vector<uint32_t> ReadRgb(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    std::vector<uint32_t> pixels(static_cast<size_t>(desc.Width) * desc.Height);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * desc.Width, static_cast<uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch,
                    desc.Width * 4);
    surface->UnlockRect();
    return pixels;
}

// What the window's client area shows now, as 0x00RRGGBB.
inline std::vector<uint32_t> ReadClient(HWND window, int width, int height)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    HDC dc = GetDC(window);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            // COLORREF has red in its lowest byte, so the channels are put in the surfaces' order.
            pixels[static_cast<size_t>(y) * width + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    ReleaseDC(window, dc);
    return pixels;
}

// The largest difference in red, green or blue, with the top byte ignored: 0xFF0A141E against
// 0x000C141D gives 2.
inline int ChannelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        // Converted to int before subtracting, because an unsigned difference below zero would
        // wrap around.
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

} // namespace d3d9tests
