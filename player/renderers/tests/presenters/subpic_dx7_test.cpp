// DirectDraw 7 subpictures: surface sizes and caps, dirty rectangles, the colour fill, the
// copy of the dirty part and the blend (checked against a CPU bilinear blend).
#include "api/dshow_util.h"
#include "dx7_subpic.h"
#include "ddraw_test_support.h"
#include "subpic_test_support.h"

#include <cmath>

using namespace presentertest;
using renderers::CDX7SubPicAllocator;
using namespace ddrawtests;

namespace {

// Takes references so that the tests can pass a temporary RECT, whose address EqualRect could not
// be given directly.
bool Same(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b);
}

// Gives each test its own DirectDraw object, render target and 3D device. An ASSERT failing in
// SetUp keeps the test body from running, so the tests use these members without checking them.
class SubPicDx7 : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dd = MakeDirectDraw();
        ASSERT_TRUE(m_dd);
        // Direct3D 7 creates a device only on a surface with the 3DDEVICE capability. The blend
        // test later draws into this same 64 x 48 surface and reads it back.
        m_target = MakeSurface(m_dd.Get(), PlainDesc(64, 48, Rgb32(false), DDSCAPS_3DDEVICE));
        ASSERT_TRUE(m_target);
        ComPtr<IDirect3D7> d3d = com::QueryAs<IDirect3D7>(m_dd.Get());
        ASSERT_TRUE(d3d);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, m_target.Get(), &m_device), D3D_OK);
    }

    static DDSURFACEDESC2 DescOf(ISubPic* pic)
    {
        DDSURFACEDESC2 d{};
        // DirectDraw checks dwSize before it fills the structure, so it has to be set first.
        d.dwSize = sizeof(d);
        EXPECT_EQ(static_cast<IDirectDrawSurface7*>(pic->GetSurfaceObject())->GetSurfaceDesc(&d), DD_OK);
        return d;
    }

    ComPtr<IDirectDraw7> m_dd;
    ComPtr<IDirectDrawSurface7> m_target;
    ComPtr<IDirect3DDevice7> m_device;
};

TEST_F(SubPicDx7, SurfacesArePow2BelowTheLimitAndStagingLivesInSystemMemory)
{
    for (const SurfaceSizeCase& c : kSurfaceSizeCases) {
        auto allocator = Make<CDX7SubPicAllocator>(m_device.Get(), c.asked, c.pow2);
        ComPtr<ISubPic> pic, staging;
        ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
        ASSERT_EQ(allocator->GetStagingSubPic(&staging), S_OK);
        // Both kinds must have the same size, since CopyInto later moves a rectangle from the
        // staging surface to the same place in the other.
        for (ISubPic* p : {pic.Get(), staging.Get()}) {
            const DDSURFACEDESC2 d = DescOf(p);
            EXPECT_EQ(d.dwWidth, static_cast<DWORD>(c.want.cx));
            EXPECT_EQ(d.dwHeight, static_cast<DWORD>(c.want.cy));
            // The mask puts an eight-bit alpha in the top byte, which is where the pixel values in
            // these tests keep it.
            EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0xFF000000u);
            SIZE max{};
            p->GetMaxSize(&max);
            EXPECT_EQ(max.cx, c.want.cx);
        }
        EXPECT_TRUE(DescOf(staging.Get()).ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
        EXPECT_EQ(allocator->SetTextureLimit(SIZE{16, 16}), E_NOTIMPL);
    }
    auto allocator = Make<CDX7SubPicAllocator>(m_device.Get(), SIZE{8, 8}, false);
    // A DirectDraw object is a valid COM object but offers no 3D device interface, so the
    // allocator must refuse it; the real device is accepted afterwards.
    EXPECT_EQ(allocator->SetDevice(m_dd.Get()), E_NOINTERFACE);
    EXPECT_EQ(allocator->SetDevice(m_device.Get()), S_OK);
}

// Follows one subpicture through lock, unlock and clear. The dirty rectangle is set by
// UnlockSurface, limits what ClearDirty fills and is used up by it.
TEST_F(SubPicDx7, DirtyRectanglesWidenByOneWithoutRoundingAndClearFillsThemOnly)
{
    auto allocator = Make<CDX7SubPicAllocator>(m_device.Get(), SIZE{32, 16}, false);
    ComPtr<ISubPic> pic;
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    pic->SetLayout(SIZE{32, 16}, RECT{0, 0, 32, 16});
    SubPicSurfaceDesc d;
    ASSERT_EQ(pic->LockSurface(d), S_OK);
    EXPECT_EQ(d.bitsPerPixel, 32);
    EXPECT_EQ(d.width, 32);
    // Rows are stepped by the pitch the lock reported, which may be larger than 32 * 4 bytes. The
    // whole surface gets a known value, so a fill that goes too far shows up below.
    for (int y = 0; y < 16; ++y)
        FillDwords(d.pixels + static_cast<ptrdiff_t>(y) * d.rowPitch, 0x11223344, 32 * 4);
    const RECT box = {4, 3, 10, 7};
    pic->UnlockSurface(&box);
    RECT dirty{};
    pic->GetDirtyRect(&dirty);
    // Each side of (4, 3, 10, 7) moves out by one pixel. Nothing is rounded to larger blocks, so
    // the result is exactly (3, 2, 11, 8).
    EXPECT_TRUE(Same(dirty, RECT{3, 2, 11, 8}));

    ASSERT_EQ(pic->ClearDirty(0xFF000000), S_OK);
    const std::vector<uint32_t> pixels = Read32(static_cast<IDirectDrawSurface7*>(pic->GetSurfaceObject()));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // Right and bottom are exclusive: columns 3 to 10 and rows 2 to 7 are cleared, and
            // everything else must keep the old value.
            const bool inside = x >= 3 && x < 11 && y >= 2 && y < 8;
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 32 + x], inside ? 0xFF000000u : 0x11223344u) << x << "," << y;
        }
    // The first clear left nothing dirty, so a second one has no work and answers S_FALSE.
    EXPECT_EQ(pic->ClearDirty(0xFF000000), S_FALSE);

    const RECT edge = {28, 12, 32, 16};
    ASSERT_EQ(pic->LockSurface(d), S_OK);
    pic->UnlockSurface(&edge);
    pic->GetDirtyRect(&dirty);
    // Widening would give (27, 11, 33, 17); the right and bottom sides are held at the 32 x 16
    // surface.
    EXPECT_TRUE(Same(dirty, RECT{27, 11, 32, 16}));
    ASSERT_EQ(pic->LockSurface(d), S_OK);
    pic->UnlockSurface(nullptr);
    pic->GetDirtyRect(&dirty);
    // Unlocking without a rectangle marks the whole surface as dirty.
    EXPECT_TRUE(Same(dirty, RECT{0, 0, 32, 16}));
}

// Fills both surfaces with different pixels, marks a small part of the staging one as dirty and
// checks that only this part arrives, at the same coordinates.
TEST_F(SubPicDx7, CopyIntoLoadsTheDirtyPartAtItsPlace)
{
    auto allocator = Make<CDX7SubPicAllocator>(m_device.Get(), SIZE{16, 8}, false);
    ComPtr<ISubPic> staging, pic;
    ASSERT_EQ(allocator->GetStagingSubPic(&staging), S_OK);
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    staging->SetLayout(SIZE{16, 8}, RECT{0, 0, 16, 8});
    pic->SetLayout(SIZE{16, 8}, RECT{0, 0, 16, 8});
    auto* from = static_cast<IDirectDrawSurface7*>(staging->GetSurfaceObject());
    auto* to = static_cast<IDirectDrawSurface7*>(pic->GetSurfaceObject());
    std::vector<uint32_t> source(16 * 8), before(16 * 8, 0xFF000000u);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = 0x01000000u * static_cast<uint32_t>(i) + static_cast<uint32_t>(i);
    Write32(from, source, 16, 8);
    Write32(to, before, 16, 8);
    staging->SetStartTime(5);
    staging->SetStopTime(9);
    const RECT box = {2, 1, 6, 4};
    SubPicSurfaceDesc d;
    // The pixels were already written directly; this lock and unlock only set the dirty rectangle.
    ASSERT_EQ(staging->LockSurface(d), S_OK);
    staging->UnlockSurface(&box); // dirty (1, 0, 7, 5)
    ASSERT_EQ(staging->CopyInto(pic), S_OK);
    // The copy carries the display times along with the pixels.
    EXPECT_EQ(pic->GetStartTime(), 5);
    EXPECT_EQ(pic->GetStopTime(), 9);
    const std::vector<uint32_t> got = Read32(to);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const size_t i = static_cast<size_t>(y) * 16 + x;
            // There is no lower test for y because the widened top edge is row 0.
            const bool inside = x >= 1 && x < 7 && y < 5;
            ASSERT_EQ(got[i], inside ? source[i] : before[i]) << x << "," << y;
        }
}

// The subpicture's texel under target pixel (x, y) sampled bilinearly (texel centres at
// half coordinates, clamped), then blended: colour + video x alpha / 255.
uint32_t ReferenceAt(const std::vector<uint32_t>& sub, int w, int h, int x, int y, uint32_t video)
{
    // Direct3D 7 puts pixel centres at whole coordinates and texel centres at halves, so each
    // pixel falls midway between texels. For x = 10, fx is 9.5, which weights texels 9 and 10
    // equally.
    const float fx = static_cast<float>(x) - 0.5f, fy = static_cast<float>(y) - 0.5f;
    // At x = 0, fx is -0.5 and has to round down to -1. A plain cast would give 0 and a negative
    // weight; the texel lookup then clamps -1 to the edge.
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    auto texel = [&](int tx, int ty, int shift) {
        tx = std::clamp(tx, 0, w - 1);
        ty = std::clamp(ty, 0, h - 1);
        return static_cast<float>((sub[static_cast<size_t>(ty) * w + tx] >> shift) & 0xFF);
    };
    auto sample = [&](int shift) {
        return (texel(x0, y0, shift) * (1 - ax) + texel(x0 + 1, y0, shift) * ax) * (1 - ay) +
               (texel(x0, y0 + 1, shift) * (1 - ax) + texel(x0 + 1, y0 + 1, shift) * ax) * ay;
    };
    const float a = sample(24);
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const float v = static_cast<float>((video >> shift) & 0xFF);
        // Alpha is the share of the video that remains: 0 hides it and 255 with a black subpicture
        // leaves it unchanged. The colour is added without being scaled by alpha, and the sum is
        // capped at 255.
        out |= static_cast<uint32_t>(std::min(255.0f, std::round(sample(shift) + v * a / 255.0f))) << shift;
    }
    return out;
}

TEST_F(SubPicDx7, BlendMatchesABilinearCpuReference)
{
    const int w = 64, h = 48;
    auto allocator = Make<CDX7SubPicAllocator>(m_device.Get(), SIZE{w, h}, false);
    ComPtr<ISubPic> pic;
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    std::vector<uint32_t> sub(static_cast<size_t>(w) * h), video(sub.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha climbs from 0 to 252 across the 64 columns without wrapping, so one picture
            // covers nearly the whole range.
            const uint32_t a = static_cast<uint32_t>((x * 4) & 0xFF);
            const uint32_t opaque = 255 - a;
            // Each colour is scaled by what alpha leaves over, as the additive blend expects. At x
            // = 32 alpha is 128 and opaque 127, giving red 127 * 32 / 64 = 63 and blue 63.
            sub[static_cast<size_t>(y) * w + x] =
                (a << 24) | ((opaque * x / w) << 16) | ((opaque * y / h) << 8) | (opaque / 2);
            video[static_cast<size_t>(y) * w + x] =
                (static_cast<uint32_t>(x * 3) << 16) | (static_cast<uint32_t>(255 - y) << 8) | 200u;
        }
    Write32(static_cast<IDirectDrawSurface7*>(pic->GetSurfaceObject()), sub, w, h);
    Write32(m_target.Get(), video, w, h);
    const RECT all = {0, 0, w, h};
    // The blend samples linearly and then puts back the device's own filter.
    m_device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    ASSERT_EQ(pic->BlendOnto(&all, &all, nullptr), S_OK);
    DWORD filter = 0;
    m_device->GetTextureStageState(0, D3DTSS_MAGFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTFG_POINT));
    const std::vector<uint32_t> got = Read32(m_target.Get());
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t want = ReferenceAt(sub, w, h, x, y, video[static_cast<size_t>(y) * w + x]);
            const uint32_t g = got[static_cast<size_t>(y) * w + x];
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(static_cast<int>((g >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)));
        }
    // Two steps per channel allow for the device's own rounding in sampling and blending.
    EXPECT_LE(worst, 2);
    EXPECT_EQ(pic->BlendOnto(nullptr, &all, nullptr), E_POINTER);
}

} // namespace
