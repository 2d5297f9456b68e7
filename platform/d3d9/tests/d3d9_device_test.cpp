// The software Direct3D 9 device: the system modules, the adapter, conversions against
// libswscale, fixed-function drawing against a CPU reference, and presenting into windows.
#include "d3d9_test_support.h"

#include "d3d9/d3d9_test_support.h"
#include "d3d9/dwmapi.h"
#include "win/error.h"
#include "win/module.h"
#include "win/program_folder.h"

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

using namespace d3d9tests;

namespace {

// A popup without border or caption has a client area of the full w by h. The tests that expect a
// 64 by 48 back buffer, and that read client pixels by position, count on this.
HWND PlainWindow(int w, int h)
{
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, w, h, nullptr, [](HWND, UINT, WPARAM, LPARAM) {
        return guitest::kDefault;
    });
    // Gets a pending first paint done now, so that it cannot come after a test's Present and draw
    // over it.
    UpdateWindow(window);
    return window;
}

// Gives a test a headless 64 by 48 window and a device whose back buffer takes that size. Some
// tests put a second device on the same window.
class PlatformD3D9Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        window = PlainWindow(64, 48);
        device = MakeDevice(window);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(device);
    }
    void TearDown() override
    {
        // The device presents into the window, so it is released while the window still exists.
        device.Reset();
        DestroyWindow(window);
    }
    // The create call hands out a reference and Attach takes it over, so no Release follows. A
    // failed create is recorded without ending the test, and the pointer then stays null.
    ComPtr<IDirect3DSurface9> Offscreen(UINT w, UINT h, D3DFORMAT format)
    {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_DEFAULT, &s, nullptr), D3D_OK);
        return ComPtr<IDirect3DSurface9>::Attach(s);
    }
    ComPtr<IDirect3DSurface9> Target(UINT w, UINT h)
    {
        IDirect3DSurface9* s = nullptr;
        // TRUE asks for a lockable target; without it WriteSurface and ReadRgb could not lock the
        // surface.
        EXPECT_EQ(device->CreateRenderTarget(w, h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &s, nullptr), D3D_OK);
        return ComPtr<IDirect3DSurface9>::Attach(s);
    }
    HWND window = nullptr;
    ComPtr<IDirect3DDevice9> device;
};

// A picture with sharp luma detail and smooth chroma, the same for every format.
uint8_t LumaAt(int x, int y)
{
    // Blocks of 4 by 3 pixels alternate between flat 200 and a ramp from 40 to 99. For example (4,
    // 0) gives 1 + 0, odd, so 200; (5, 3) gives 1 + 1, even, so 40 + 18 = 58.
    return static_cast<uint8_t>(((x / 4 + y / 3) % 2) ? 200 : 40 + (x * 3 + y) % 60);
}
// Takes chroma sample coordinates, not pixels, with cw and ch the size of the chroma plane. Since
// cx < cw and cy < ch, the result stays between 70 and 138, well clear of clipping.
uint8_t UAt(int cx, int cy, int cw, int ch)
{
    return static_cast<uint8_t>(70 + 60 * cx / cw + 10 * cy / ch);
}
// Falls as U rises, from 190 down to no less than 190 - 49 - 19 = 122, so swapped chroma planes
// show up as a large colour error.
uint8_t VAt(int cx, int cy, int cw, int ch)
{
    return static_cast<uint8_t>(190 - 50 * cy / ch - 20 * cx / cw);
}

// One conversion to compare. `format` and `swsFormat` must describe the same layout (YV12 and
// YUV420P differ in plane order, which SwscaleReference puts right), because both converters are
// given the same picture.
struct YuvCase {
    D3DFORMAT format;
    AVPixelFormat swsFormat;
    int width, height;
    int outWidth, outHeight;
    D3DTEXTUREFILTERTYPE filter;
};

// The picture in the format's own layout, and the plane pointers libswscale reads.
struct YuvPicture {
    // For YUY2 this holds the whole interleaved picture, and the chroma members stay empty and
    // zero.
    std::vector<uint8_t> luma;
    std::vector<std::vector<uint8_t>> chroma; // in the surface's plane order
    int lumaRowBytes = 0;
    int chromaRowBytes = 0;
    int chromaRows = 0;
};

// Builds the packed bytes without any pitch padding; WriteSurface spreads them over the surface's
// pitch. The width must be even, and for NV12 and YV12 the height too, since chroma is halved by
// integer division.
YuvPicture MakePicture(D3DFORMAT format, int w, int h)
{
    YuvPicture p;
    if (format == D3DFMT_YUY2) {
        p.lumaRowBytes = w * 2;
        p.luma.resize(static_cast<size_t>(w) * 2 * h);
        for (int y = 0; y < h; ++y)
            for (int cx = 0; cx < w / 2; ++cx) {
                // Four bytes carry two pixels as Y0 U Y1 V. With w = 96, y = 1 and cx = 3 the
                // offset is 192 + 12 = 204, which holds pixels 6 and 7 of the second row.
                uint8_t* at = &p.luma[static_cast<size_t>(y) * w * 2 + cx * 4];
                at[0] = LumaAt(2 * cx, y);
                // YUY2 halves chroma across but not down, so the plane height passed is the full
                // h.
                at[1] = UAt(cx, y, w / 2, h);
                at[2] = LumaAt(2 * cx + 1, y);
                at[3] = VAt(cx, y, w / 2, h);
            }
        return p;
    }
    p.lumaRowBytes = w;
    p.luma.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.luma[static_cast<size_t>(y) * w + x] = LumaAt(x, y);
    int cw = w / 2, ch = h / 2;
    p.chromaRows = ch;
    // The planar formats keep one U and one V for a block of 2 by 2 pixels.
    std::vector<uint8_t> u(static_cast<size_t>(cw) * ch), v(u.size());
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            u[static_cast<size_t>(y) * cw + x] = UAt(x, y, cw, ch);
            v[static_cast<size_t>(y) * cw + x] = VAt(x, y, cw, ch);
        }
    if (format == D3DFMT_NV12) {
        // A row of w / 2 interleaved pairs is w bytes, as wide as a luma row.
        p.chromaRowBytes = w;
        std::vector<uint8_t> uv(static_cast<size_t>(w) * ch);
        for (size_t i = 0; i < u.size(); ++i) {
            // U comes before V in NV12: chroma sample 5 lands in bytes 10 and 11.
            uv[2 * i] = u[i];
            uv[2 * i + 1] = v[i];
        }
        p.chroma = {uv};
    } else {
        p.chromaRowBytes = cw;
        p.chroma = {v, u}; // YV12: V plane first
    }
    return p;
}

// Converts and scales the same bytes with libswscale. The BGRA byte order of the output reads as
// 0xAARRGGBB in a little-endian uint32_t, the form ReadRgb gives, so the two can be compared pixel
// by pixel.
std::vector<uint32_t> SwscaleReference(const YuvCase& c, const YuvPicture& p)
{
    // The extra flags ask for accurate rounding and full horizontal chroma resolution on both
    // sides. Without them libswscale takes faster, coarser paths, and its own error could use up
    // the small tolerance of the comparison.
    int flags = (c.filter == D3DTEXF_LINEAR ? SWS_BILINEAR : SWS_POINT) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT |
                SWS_FULL_CHR_H_INP;
    SwsContext* sws =
        sws_getContext(c.width, c.height, c.swsFormat, c.outWidth, c.outHeight, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    EXPECT_NE(sws, nullptr);
    // YUY2 is packed, so the first plane and stride are enough; the branches below add chroma
    // planes for the other two formats.
    const uint8_t* planes[4] = {p.luma.data(), nullptr, nullptr, nullptr};
    int strides[4] = {p.lumaRowBytes, 0, 0, 0};
    if (c.format == D3DFMT_NV12) {
        planes[1] = p.chroma[0].data();
        strides[1] = p.chromaRowBytes;
    } else if (c.format == D3DFMT_YV12) {
        // YUV420P wants U before V, while the picture keeps YV12's order with V first, hence the
        // crossed indices.
        planes[1] = p.chroma[1].data(); // U
        planes[2] = p.chroma[0].data(); // V
        strides[1] = strides[2] = p.chromaRowBytes;
    }
    std::vector<uint32_t> out(static_cast<size_t>(c.outWidth) * c.outHeight);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
    int dstStrides[4] = {c.outWidth * 4, 0, 0, 0};
    sws_scale(sws, planes, strides, 0, c.height, dst, dstStrides);
    sws_freeContext(sws);
    return out;
}

} // namespace

// Checks that system module names resolve to the functions linked into this program, whatever the
// case of the name and with or without a full path.
TEST(PlatformD3D9Modules, SystemModuleNamesLoadThePlatformAreas)
{
    HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
    ASSERT_NE(d3d9, nullptr);
    // Equal addresses prove that the exported entry is the very function the other tests call
    // directly.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9")), reinterpret_cast<void*>(&Direct3DCreate9));
    // GetModuleHandleW adds no reference, so this lookup has no matching FreeLibrary below.
    EXPECT_EQ(GetModuleHandleW(L"D3D9.DLL"), d3d9);
    HMODULE dwm = LoadLibraryW(L"C:\\Windows\\System32\\dwmapi.dll");
    ASSERT_NE(dwm, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")),
              reinterpret_cast<void*>(&DwmIsCompositionEnabled));
    HMODULE ddraw = LoadLibraryW(L"ddraw.dll");
    EXPECT_NE(ddraw, nullptr);

    // Cleared first, so that the code read afterwards must come from the failed load.
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(L"avrt.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // An ordinary module: found in the program folder (the D3DX stand-in) or not at all.
    HMODULE d3dx = LoadLibraryW(L"d3dx9_43.dll");
    // Passes with or without the library installed: loading has to succeed exactly when the file
    // is in the program folder.
    EXPECT_EQ(d3dx != nullptr, std::filesystem::exists(win::ProgramFolder() / "libd3dx9_43.so"));
    EXPECT_NE(d3dx, d3d9);
    if (d3dx) {
        EXPECT_TRUE(FreeLibrary(d3dx));
    }
    // One FreeLibrary balances each of the three successful loads. ddraw was checked without
    // ending the test, so it can still be null here.
    for (HMODULE m : {d3d9, dwm, ddraw}) {
        if (m) {
            EXPECT_TRUE(FreeLibrary(m));
        }
    }
}

TEST(PlatformD3D9Modules, CompositionIsAlwaysOn)
{
    // Starts as FALSE, so a call that returned S_OK without writing the result would be caught.
    BOOL enabled = FALSE;
    EXPECT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
    EXPECT_TRUE(enabled);
    // The request to turn composition off is accepted but changes nothing, as the next query
    // shows.
    EXPECT_EQ(DwmEnableComposition(DWM_EC_DISABLECOMPOSITION), S_OK);
    EXPECT_EQ(DwmIsCompositionEnabled(&enabled), S_OK);
    EXPECT_TRUE(enabled);
}

// Walks through what a program asks before it creates a device: identity, display mode, monitor,
// capabilities and formats.
TEST(PlatformD3D9Adapter, OneAdapterWithSettableIdentityAndTheDesktopMode)
{
    guitest::UseHeadless();
    ComPtr<IDirect3D9> d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0u);

    d3d9test::AdapterIdentity custom;
    custom.vendorId = 0x10DE;
    custom.deviceId = 0x1234;
    custom.description = "Test adapter";
    // The identity is shared state outside the d3d object: the object made earlier reports the new
    // values without being created again.
    d3d9test::SetAdapterIdentity(custom);
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(id.DeviceId, 0x1234u);
    EXPECT_STREQ(id.Description, "Test adapter");
    // Undoes the change, so that tests running later in this process do not see the custom
    // adapter.
    d3d9test::SetAdapterIdentity({});

    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_GT(mode.RefreshRate, 0u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(static_cast<int>(mode.Width), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(d3d->GetAdapterMonitor(0), MonitorFromWindow(nullptr, MONITOR_DEFAULTTONEAREST));
    // There is one adapter, so index 1 is the first one out of range.
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);

    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // A pixel shader version of 0 tells programs to keep to fixed-function drawing, in line with
    // the refusal of CreatePixelShader tested below.
    EXPECT_EQ(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion), 0u);
    EXPECT_FALSE(caps.Caps & D3DCAPS_READ_SCANLINE);
    // NV12 is offered as a plain surface for StretchRect. The two checks after it make sure that
    // half-float textures and 10-bit render target textures are refused, so programs do not choose
    // a path that needs them.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_SURFACE, D3DFMT_NV12), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_A2R10G10B10),
              D3DERR_NOTAVAILABLE);
}

TEST_F(PlatformD3D9Device, WhatTheSoftwareDeviceDoesNotHave)
{
    D3DRASTER_STATUS raster{};
    EXPECT_EQ(device->GetRasterStatus(0, &raster), D3DERR_INVALIDCALL);
    IDirect3DVolumeTexture9* volume = nullptr;
    // The output pointer must still be null after the refusal, so a caller that tests the pointer
    // rather than the result also sees the failure.
    EXPECT_EQ(device->CreateVolumeTexture(16, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(volume, nullptr);
    IDirect3DPixelShader9* shader = nullptr;
    // The shortest ps_2_0 token stream: a version token and the end token. It is well formed, so a
    // refusal is about shaders as such and not about bad code.
    const DWORD code[] = {D3DPS_VERSION(2, 0), 0x0000FFFF};
    // Which error comes back is left open; it just must not succeed.
    EXPECT_NE(device->CreatePixelShader(code, &shader), D3D_OK);
    // Setting no shader is how a program selects the fixed-function stages, so it has to work even
    // without shader support. The blend test below does this.
    EXPECT_EQ(device->SetPixelShader(nullptr), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_DYNAMIC, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &texture, nullptr),
              D3DERR_INVALIDCALL);
}

// Joins the window and device of the fixture with a YuvCase, so that each case runs on a fresh
// device.
class PlatformD3D9Stretch : public PlatformD3D9Device, public ::testing::WithParamInterface<YuvCase> {};

// Sends one picture through StretchRect and through libswscale and compares the results. No colour
// channel of a pixel may differ by more than 2, which leaves room for rounding but not for a wrong
// matrix, range, chroma position or plane order.
TEST_P(PlatformD3D9Stretch, YuvToRgbIsWithinTwoOfLibswscale)
{
    const YuvCase& c = GetParam();
    YuvPicture picture = MakePicture(c.format, c.width, c.height);
    ComPtr<IDirect3DSurface9> source = Offscreen(c.width, c.height, c.format);
    ASSERT_TRUE(source);
    WriteSurface(source.Get(), picture.luma, picture.lumaRowBytes, c.height, picture.chroma, picture.chromaRowBytes,
                 picture.chromaRows);
    ComPtr<IDirect3DSurface9> target = Target(c.outWidth, c.outHeight);
    // Null rectangles stand for the whole surfaces, so the ratio of the two sizes alone sets the
    // scaling.
    ASSERT_EQ(device->StretchRect(source.Get(), nullptr, target.Get(), nullptr, c.filter), D3D_OK);

    std::vector<uint32_t> got = ReadRgb(target.Get());
    std::vector<uint32_t> want = SwscaleReference(c, picture);
    // Keeping just the worst pixel makes a bad conversion report one place instead of thousands.
    // An index of 100 at an output width of 96 is printed as (4, 1).
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        int d = ChannelDistance(got[i], want[i]);
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, 2) << "at (" << worstAt % c.outWidth << ", " << worstAt / c.outWidth << "): " << std::hex
                        << got[worstAt] << " vs " << want[worstAt];
}

// Covers the three formats at their own size, then NV12 halved, YV12 enlarged by 1.5 and YUY2
// doubled, with point and linear filtering among them.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlatformD3D9Stretch,
    ::testing::Values(YuvCase{D3DFMT_YUY2, AV_PIX_FMT_YUYV422, 96, 64, 96, 64, D3DTEXF_POINT},
                      YuvCase{D3DFMT_NV12, AV_PIX_FMT_NV12, 96, 64, 96, 64, D3DTEXF_LINEAR},
                      YuvCase{D3DFMT_YV12, AV_PIX_FMT_YUV420P, 96, 64, 96, 64, D3DTEXF_LINEAR},
                      YuvCase{D3DFMT_NV12, AV_PIX_FMT_NV12, 96, 64, 48, 32, D3DTEXF_POINT},
                      YuvCase{D3DFMT_YV12, AV_PIX_FMT_YUV420P, 96, 64, 144, 96, D3DTEXF_LINEAR},
                      YuvCase{D3DFMT_YUY2, AV_PIX_FMT_YUYV422, 96, 64, 192, 128, D3DTEXF_POINT}),
    [](const ::testing::TestParamInfo<YuvCase>& info) {
        // The name must be unique in the suite and hold just letters, digits and underscores. The
        // first case becomes YUY2_96x64_point.
        const YuvCase& c = info.param;
        std::string name = c.format == D3DFMT_YUY2 ? "YUY2" : c.format == D3DFMT_NV12 ? "NV12" : "YV12";
        return name + "_" + std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight) +
               (c.filter == D3DTEXF_LINEAR ? "_linear" : "_point");
    });

// Pure red in limited-range BT.601 is Y = 16 + 65.5, U = 128 - 37.8 and V = 128 + 112, which gives
// 81, 90 and 240. The test reads these bytes straight from the locked surface, so it checks the
// plane layout too.
TEST_F(PlatformD3D9Device, ColorFillWritesBt601OnYuvAndColoursOnRgb)
{
    for (D3DFORMAT format : {D3DFMT_YUY2, D3DFMT_NV12, D3DFMT_YV12}) {
        ComPtr<IDirect3DSurface9> s = Offscreen(16, 8, format);
        ASSERT_EQ(device->ColorFill(s.Get(), nullptr, D3DCOLOR_XRGB(255, 0, 0)), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* bytes = static_cast<const uint8_t*>(lr.pBits);
        int y, u, v;
        if (format == D3DFMT_YUY2) {
            y = bytes[0], u = bytes[1], v = bytes[3];
        } else if (format == D3DFMT_NV12) {
            // Chroma follows the 8 luma rows at the same pitch, U first.
            y = bytes[0], u = bytes[lr.Pitch * 8], v = bytes[lr.Pitch * 8 + 1];
        } else {
            // V lies after the 8 luma rows, and its 4 rows have half the pitch. With a pitch of
            // 16, V starts at 128 and U at 128 + 8 * 4 = 160.
            y = bytes[0], v = bytes[lr.Pitch * 8], u = bytes[lr.Pitch * 8 + (lr.Pitch / 2) * 4];
        }
        // The three values are copied out before this, because the locked pointer is not valid
        // after the unlock.
        s->UnlockRect();
        EXPECT_EQ(y, 81) << format;
        EXPECT_EQ(u, 90) << format;
        EXPECT_EQ(v, 240) << format;

        // Back to RGB: the same red, give or take the rounding of 8-bit YUV.
        ComPtr<IDirect3DSurface9> rgb = Target(16, 8);
        ASSERT_EQ(device->StretchRect(s.Get(), nullptr, rgb.Get(), nullptr, D3DTEXF_POINT), D3D_OK);
        // ChannelDistance ignores the top byte, so the expected red needs no alpha.
        EXPECT_LE(ChannelDistance(ReadRgb(rgb.Get())[0], 0xFF0000u), 2);
    }
    ComPtr<IDirect3DSurface9> rgb = Target(8, 8);
    // Right and bottom are exclusive: the fill covers x 2 to 5 and y 2 to 3. So (5, 3) is its last
    // pixel and (2, 4) is just below it.
    RECT part{2, 2, 6, 4};
    ASSERT_EQ(device->ColorFill(rgb.Get(), nullptr, D3DCOLOR_XRGB(0, 0, 0)), D3D_OK);
    ASSERT_EQ(device->ColorFill(rgb.Get(), &part, D3DCOLOR_XRGB(10, 20, 30)), D3D_OK);
    std::vector<uint32_t> px = ReadRgb(rgb.Get());
    EXPECT_EQ(px[2 * 8 + 2], 0xFF0A141Eu);
    EXPECT_EQ(px[3 * 8 + 5], 0xFF0A141Eu);
    EXPECT_EQ(px[4 * 8 + 2], 0xFF000000u);
    // One column past the 8-pixel width. The fill is refused, not clipped.
    RECT outside{4, 4, 9, 5};
    EXPECT_EQ(device->ColorFill(rgb.Get(), &outside, 0), D3DERR_INVALIDCALL);
}

// Runs one pair of 16 by 16 surfaces through copying, clearing, reading back and GDI drawing. The
// steps build on each other, so the pixels checked later depend on the earlier calls.
TEST_F(PlatformD3D9Device, CopiesClearsQueriesAndGdiOnSurfaces)
{
    ComPtr<IDirect3DSurface9> system;
    {
        IDirect3DSurface9* s = nullptr;
        // Direct3D 9 takes system memory surfaces as the source of UpdateSurface and as the
        // destination of GetRenderTargetData; this one serves as both.
        ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
        system = ComPtr<IDirect3DSurface9>::Attach(s);
    }
    ASSERT_EQ(device->ColorFill(system.Get(), nullptr, D3DCOLOR_XRGB(1, 2, 3)), D3D_OK);
    ComPtr<IDirect3DSurface9> target = Target(16, 16);
    ASSERT_EQ(device->ColorFill(target.Get(), nullptr, 0), D3D_OK);
    RECT from{0, 0, 4, 4};
    POINT at{10, 10};
    // Copies 4 by 4 pixels to (10, 10), so they cover 10 to 13 both ways. That is why (13, 13) has
    // the copied colour below and (14, 14) does not.
    ASSERT_EQ(device->UpdateSurface(system.Get(), &from, target.Get(), &at), D3D_OK);

    ASSERT_EQ(device->SetRenderTarget(0, target.Get()), D3D_OK);
    // The far corner is exclusive here too: pixels 0 and 1 are cleared both ways, and pixel 5
    // keeps the black fill.
    D3DRECT cleared{0, 0, 2, 2};
    ASSERT_EQ(device->Clear(1, &cleared, D3DCLEAR_TARGET, D3DCOLOR_XRGB(9, 9, 9), 1.0f, 0), D3D_OK);
    // Overwrites the whole system surface, so its colour (1, 2, 3) remains just where
    // UpdateSurface had put it in the target.
    ASSERT_EQ(device->GetRenderTargetData(target.Get(), system.Get()), D3D_OK);
    std::vector<uint32_t> px = ReadRgb(system.Get());
    EXPECT_EQ(px[0], 0xFF090909u);
    // The fill colour was 0 with no alpha, yet the X8 format reads back with its unused byte as
    // 0xFF.
    EXPECT_EQ(px[5], 0xFF000000u);
    EXPECT_EQ(px[10 * 16 + 10], 0xFF010203u);
    EXPECT_EQ(px[13 * 16 + 13], 0xFF010203u);
    EXPECT_EQ(px[14 * 16 + 14], 0xFF000000u);

    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    BOOL done = FALSE;
    // Drawing is finished when the calls return, so the event is signalled at the first GetData,
    // with no S_FALSE to poll through.
    EXPECT_EQ(query->GetData(&done, sizeof(done), D3DGETDATA_FLUSH), S_OK);
    EXPECT_TRUE(done);
    query->Release();
    EXPECT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3DERR_NOTAVAILABLE);

    HDC dc = nullptr;
    ASSERT_EQ(system->GetDC(&dc), D3D_OK);
    RECT box{0, 0, 3, 3};
    HBRUSH brush = CreateSolidBrush(RGB(200, 100, 50));
    FillRect(dc, &box, brush);
    // FillRect does not leave the brush selected in the DC, so it can be deleted while the DC is
    // still out.
    DeleteObject(brush);
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(system->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL) << "locked while its DC is out";
    ASSERT_EQ(system->ReleaseDC(dc), D3D_OK);
    px = ReadRgb(system.Get());
    // RGB(200, 100, 50) is C8, 64, 32 in hex. COLORREF keeps red in its lowest byte, so this also
    // shows that the channels arrive in the surface's order.
    EXPECT_EQ(px[0], 0xFFC86432u);
    EXPECT_EQ(px[2 * 16 + 2], 0xFFC86432u);
    // The box ends before x = 3, so this pixel still has the value read back from the target.
    EXPECT_EQ(px[3], 0xFF000000u);
}

namespace {

// Passed to DrawPrimitiveUP as raw memory, so the order and size of the fields must match
// D3DFVF_XYZRHW | D3DFVF_TEX1: four position floats, then one pair of texture coordinates, 24
// bytes.
struct TexVertex {
    float x, y, z, rhw, u, v;
};

// Matches D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20 bytes; the colour must come directly after rhw.
struct ColorVertex {
    float x, y, z, rhw;
    DWORD color;
};

// Shift 16 picks red, 8 green and 0 blue out of a 0xAARRGGBB pixel.
uint32_t Channel(uint32_t p, int shift)
{
    return (p >> shift) & 0xFF;
}

} // namespace

// The subpicture blend: premultiplied colour with inverted alpha, source ONE and destination
// SRCALPHA, point sampled one to one, against out = source + destination * alpha / 255.
TEST_F(PlatformD3D9Device, SubpictureBlendMatchesTheCpuReference)
{
    const int w = 32, h = 16;
    ComPtr<IDirect3DSurface9> target = Target(w, h);
    ASSERT_EQ(device->SetRenderTarget(0, target.Get()), D3D_OK);
    std::vector<uint32_t> dest(static_cast<size_t>(w) * h), sub(dest.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red follows x and green follows y (at most 248 and 240), so a shifted or flipped
            // draw cannot match the reference.
            dest[y * w + x] = 0xFF000000u | (static_cast<uint32_t>(x * 8) << 16) | (static_cast<uint32_t>(y * 16) << 8) | 0x40;
            uint32_t a = static_cast<uint32_t>((x * 37 + y * 11) % 256);
            uint32_t covered = 255 - a; // inverted alpha: 255 leaves the video, 0 covers it
            // The colour is premultiplied by the coverage. At (1, 0) the alpha is 37 and the
            // coverage 218, so red is 200 * 218 / 255 = 170, green 25 and blue 102.
            uint32_t r = 200 * covered / 255, g = 30 * covered / 255, b = 120 * covered / 255;
            sub[y * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    WriteSurface(target.Get(), std::vector<uint8_t>(reinterpret_cast<uint8_t*>(dest.data()),
                                                    reinterpret_cast<uint8_t*>(dest.data() + dest.size())),
                 w * 4, h);
    IDirect3DTexture9* rawTexture = nullptr;
    ASSERT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rawTexture, nullptr), D3D_OK);
    ComPtr<IDirect3DTexture9> texture = ComPtr<IDirect3DTexture9>::Attach(rawTexture);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    WriteSurface(level, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(sub.data()), reinterpret_cast<uint8_t*>(sub.data() + sub.size())),
                 w * 4, h);
    // Gives back the extra reference from GetSurfaceLevel; the pixels stay with the texture.
    level->Release();

    // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves. Moving the
    // quad by -0.5 makes pixel 0 sample u = 0.5 / 32, the middle of texel 0; without it samples
    // would fall on the borders between texels.
    TexVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 2.0f, 0, 0},
                         {w - 0.5f, -0.5f, 0.5f, 2.0f, 1, 0},
                         {-0.5f, h - 0.5f, 0.5f, 2.0f, 0, 1},
                         {w - 0.5f, h - 0.5f, 0.5f, 2.0f, 1, 1}};
    device->SetTexture(0, texture.Get());
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // With inverted alpha the source alpha is directly the share of the destination to keep, so
    // the factor is SRCALPHA and not INVSRCALPHA.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    // Takes the texture colour alone, since these vertices carry no diffuse colour to mix in. The
    // alpha operation of stage 0 is SELECTARG1 by default, so setting its argument is enough.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    // Black with alpha 255 adds nothing and keeps the whole destination under this blend, so a
    // sample outside the texture would leave the target as it was.
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF000000);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    device->SetTexture(0, nullptr);

    std::vector<uint32_t> got = ReadRgb(target.Get());
    for (int i = 0; i < w * h; ++i) {
        uint32_t s = sub[i], d = dest[i], a = s >> 24;
        for (int shift : {0, 8, 16}) {
            // At (1, 0) red is 170 + 8 * 37 / 255 = 171.2 and blue is 102 + 64 * 37 / 255 = 111.3.
            // The tolerance of 1 allows the blend to round either way.
            double want = Channel(s, shift) + Channel(d, shift) * a / 255.0;
            ASSERT_NEAR(static_cast<double>(Channel(got[i], shift)), std::min(255.0, want), 1.0)
                << "pixel " << i % w << "," << i / w << " channel " << shift;
        }
    }
}

// A translucent rectangle of the drawing services: a fan of diffuse vertices blended with
// SRCALPHA and INVSRCALPHA covers exactly its pixels.
TEST_F(PlatformD3D9Device, DiffuseFanBlendsInsideItsRectangleOnly)
{
    ComPtr<IDirect3DSurface9> target = Target(20, 20);
    ASSERT_EQ(device->SetRenderTarget(0, target.Get()), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 200), 1.0f, 0), D3D_OK);
    DWORD color = D3DCOLOR_ARGB(128, 255, 0, 0);
    RECT r{4, 5, 12, 15};
    // A fan needs the corners in order around the rectangle, unlike the strip above. The shift by
    // half a pixel puts the edges between pixel centres, so exactly columns 4 to 11 and rows 5 to
    // 14 are covered.
    ColorVertex v[4] = {{r.left - 0.5f, r.top - 0.5f, 0.5f, 2.0f, color},
                        {r.right - 0.5f, r.top - 0.5f, 0.5f, 2.0f, color},
                        {r.right - 0.5f, r.bottom - 0.5f, 0.5f, 2.0f, color},
                        {r.left - 0.5f, r.bottom - 0.5f, 0.5f, 2.0f, color}};
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ColorVertex)), D3D_OK);
    std::vector<uint32_t> got = ReadRgb(target.Get());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            // Inside: red 255 * 128/255, blue 200 * 127/255.
            uint32_t want = inside ? 0xFF000000u | (128u << 16) | 100u : 0xFF0000C8u;
            // Blue comes to 99.6, so either rounding passes. The two triangles share a diagonal,
            // and blending its pixels twice would take them far outside this tolerance.
            ASSERT_LE(ChannelDistance(got[y * 20 + x], want), 1) << x << "," << y << " " << std::hex << got[y * 20 + x];
        }
}

// Fills a back buffer of the client's size and expects the same pixels in the window, with no
// scaling or colour change.
TEST_F(PlatformD3D9Device, PresentShowsTheBackBufferUnchangedInTheClientArea)
{
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    // MakeDevice was called without a size, so the zeros it passed must have been replaced by the
    // client size.
    EXPECT_EQ(desc.Width, 64u) << "the client size when the parameters give none";
    EXPECT_EQ(desc.Height, 48u);
    std::vector<uint32_t> frame(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            frame[y * 64 + x] = 0xFF000000u | (static_cast<uint32_t>(x * 4) << 16) | (static_cast<uint32_t>(y * 5) << 8) |
                                static_cast<uint32_t>((x ^ y) & 0xFF);
    WriteSurface(back, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(frame.data()), reinterpret_cast<uint8_t*>(frame.data() + frame.size())),
                 64 * 4, 48);
    back->Release();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint32_t> shown = ReadClient(window, 64, 48);
    // ReadClient leaves the top byte zero, so the alpha is masked off the expected value.
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], frame[i] & 0xFFFFFFu) << "pixel " << i;
}

// Present must not need the window's thread: a message sent to it would go unanswered while it
// waits here.
TEST_F(PlatformD3D9Device, PresentFromAnotherThreadWhileTheWindowThreadIsBlocked)
{
    std::promise<void> release;
    std::shared_future<void> blocked = release.get_future().share();
    // The window's thread (this one) waits and pumps nothing while a second thread presents.
    std::thread presenter([&] {
        // The back buffer is the size of the destination rectangle below (40 - 8 = 32 by 32 - 8 =
        // 24), so nothing is scaled.
        ComPtr<IDirect3DDevice9> own = MakeDevice(window, 32, 24);
        IDirect3DSurface9* back = nullptr;
        own->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        own->ColorFill(back, nullptr, D3DCOLOR_XRGB(0, 160, 80));
        back->Release();
        RECT dest{8, 8, 40, 32};
        EXPECT_EQ(own->Present(nullptr, &dest, nullptr, nullptr), D3D_OK);
        // Set after Present has returned, so a ready future means that the presenting got through.
        release.set_value();
    });
    // Waits without dispatching messages. The limit turns a Present that is stuck on this thread
    // into a reported failure.
    EXPECT_EQ(blocked.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Also waits for `own` to be released, which happens on the other thread after the promise is
    // set.
    presenter.join();
    std::vector<uint32_t> shown = ReadClient(window, 64, 48);
    // These are the first and last pixels inside the rectangle, (8, 8) and (39, 31). The two after
    // them, (7, 7) and (40, 32), lie just outside its corners.
    EXPECT_EQ(shown[8 * 64 + 8], 0x00A050u);
    EXPECT_EQ(shown[31 * 64 + 39], 0x00A050u);
    EXPECT_NE(shown[7 * 64 + 7], 0x00A050u);
    EXPECT_NE(shown[32 * 64 + 40], 0x00A050u);
}

TEST_F(PlatformD3D9Device, PresentStretchesToTheDestinationAndGivesTheFrontBuffer)
{
    ComPtr<IDirect3DDevice9> small = MakeDevice(window, 2, 2);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(small->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The single pixel (1, 0), top right in the 2 by 2 back buffer. Stretched to 64 by 48 a pixel
    // becomes 32 by 24, so (40, 10) shows red while (0, 0) and (40, 30) show white.
    RECT quadrant{1, 0, 2, 1};
    small->ColorFill(back, nullptr, D3DCOLOR_XRGB(255, 255, 255));
    small->ColorFill(back, &quadrant, D3DCOLOR_XRGB(255, 0, 0));
    back->Release();
    ASSERT_EQ(small->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint32_t> shown = ReadClient(window, 64, 48);
    EXPECT_EQ(shown[0], 0xFFFFFFu);
    EXPECT_EQ(shown[10 * 64 + 40], 0xFF0000u);
    EXPECT_EQ(shown[30 * 64 + 40], 0xFFFFFFu);

    IDirect3DSurface9* front = nullptr;
    // Front buffer data goes into an A8R8G8B8 surface in system memory. It has the size of the
    // client area, not of the 2 by 2 back buffer, because it receives the picture after
    // stretching.
    ASSERT_EQ(small->CreateOffscreenPlainSurface(64, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
    ASSERT_EQ(small->GetFrontBufferData(0, front), D3D_OK);
    // The same position as in the window, now with the alpha byte set.
    EXPECT_EQ(ReadRgb(front)[10 * 64 + 40], 0xFFFF0000u);
    front->Release();
}

TEST_F(PlatformD3D9Device, ALostDeviceNeedsAReset)
{
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    d3d9test::LoseDevices();
    // The two calls report the loss differently: this one says that the device is ready for a
    // Reset, while Present just says that it is lost.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    // Reset writes the size it chose back into the parameters, which were passed with zeros.
    EXPECT_EQ(pp.BackBufferWidth, 64u);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(PlatformD3D9Device, ResourcesKeepTheirDeviceAndTexturesOwnTheirLevels)
{
    // The fixture's device is already counted, so the test compares against this number and not
    // against zero.
    int before = d3d9test::LiveDeviceCount();
    ComPtr<IDirect3DDevice9> other = MakeDevice(window, 8, 8);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(other->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, texture);
    // GetContainer added a reference, which must go or the counts below would not come out.
    container->Release();
    // Binding makes the device refer to the texture while the texture depends on the device. The
    // final count shows that this circle does not keep either alive.
    EXPECT_EQ(other->SetTexture(0, texture), D3D_OK);
    texture->Release();
    // From here the level is the last reference the test holds, and it has to keep its texture and
    // device usable.
    other.Reset();
    EXPECT_EQ(d3d9test::LiveDeviceCount(), before + 1) << "the level holds its device";
    // A return of 0 means this was the last reference, and the device must go with it.
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(d3d9test::LiveDeviceCount(), before);
}
