// Subpictures: layout, rectangles, the staging subpicture and the Direct3D 9 subpictures
// with their pool, dirty rectangles and blending (checked against a CPU blend).
#include "dx9_subpic.h"
#include "subpic_test_support.h"

using namespace presentertest;
using renderers::CDX9SubPicAllocator;

namespace {

// Checks subpicture geometry and allocation on plain-memory subpictures first, then surface sizes,
// pooling, dirty rectangles and blending on a real Direct3D 9 device. The plain tests build
// objects through Make and read back the rectangles the shared base class computes. The device
// tests run in a fixture that owns a window and a device, and each makes its own allocator, so no
// pool carries over. A surface is allocated, locked, unlocked with a dirty rectangle and then
// cleared, copied or blended, and each step relies on the dirty state the step before it left.
TEST(SubPic, LayoutShrinksToTheSurfaceWithMulDivRounding)
{
    struct Case {
        SIZE surface, size;
        RECT video;
        SIZE wantSize;
        RECT wantVideo;
    } cases[] = {
        {{1024, 768}, {1920, 1080}, {0, 0, 1920, 1080}, {1024, 576}, {0, 0, 1024, 576}},
        {{1024, 768}, {1920, 1080}, {15, 9, 1905, 1071}, {1024, 576}, {8, 5, 1016, 571}},
        {{1024, 768}, {800, 600}, {10, 20, 790, 580}, {800, 600}, {10, 20, 790, 580}},
        // Too tall only: the width follows the height.
        {{1024, 500}, {1000, 1000}, {0, 0, 1000, 1000}, {500, 500}, {0, 0, 500, 500}},
        // MulDiv rounds to the nearest: 1 x 512 / 1000 = 0.512 -> 1, 333 x 1024 / 2000 = 170.5 -> 170.
        {{1024, 768}, {2000, 1000}, {333, 1, 1999, 999}, {1024, 512}, {170, 1, 1023, 511}},
    };
    // The second row traces the scaling: 1920 x 1080 is held to 1024 wide, giving 1080 x 1024 /
    // 1920 = 576 rows. The video rectangle then scales side by side, so left 15 becomes 8, top 9 x
    // 576 / 1080 = 4.8 becomes 5 and bottom 571.2 becomes 571. A size that already fits, as in the
    // third row, must come through unchanged.
    for (const Case& c : cases) {
        auto pic = Make<MemSubPic>(c.surface);
        pic->SetLayout(c.size, c.video);
        SubPicSurfaceDesc d;
        pic->DescribeSurface(d);
        EXPECT_EQ(d.width, c.wantSize.cx);
        EXPECT_EQ(d.height, c.wantSize.cy);
        EXPECT_EQ(d.videoRect.left, c.wantVideo.left);
        EXPECT_EQ(d.videoRect.top, c.wantVideo.top);
        EXPECT_EQ(d.videoRect.right, c.wantVideo.right);
        EXPECT_EQ(d.videoRect.bottom, c.wantVideo.bottom);
    }
}

// The source is the dirty rectangle shrunk by one pixel on each side, {10, 10, 110, 60} giving
// {11, 11, 109, 59}. The target adds the top left offset and scales from the virtual size to the
// window: (11 + 5) x 400 / 200 = 32.
TEST(SubPic, SourceAndTargetOfTheDirtyRectangle)
{
    struct Case {
        RECT dirty;
        SIZE virtualSize;
        POINT topLeft;
        SIZE window;
        HRESULT hr;
        RECT source, target;
    } cases[] = {
        {{10, 10, 110, 60}, {200, 100}, {0, 0}, {400, 200}, S_OK, {11, 11, 109, 59}, {22, 22, 218, 118}},
        {{10, 10, 110, 60}, {200, 100}, {5, 5}, {400, 200}, S_OK, {11, 11, 109, 59}, {32, 32, 228, 128}},
        // Truncating divisions: 11 x 333 / 200 = 18.3.
        {{10, 10, 110, 60}, {200, 100}, {0, 0}, {333, 100}, S_OK, {11, 11, 109, 59}, {18, 11, 181, 59}},
        {{10, 10, 110, 60}, {0, 100}, {0, 0}, {400, 200}, E_INVALIDARG, {}, {}},
    };
    for (const Case& c : cases) {
        // A fresh subpicture for each case keeps a virtual size or dirty rectangle from leaking
        // into the next one.
        auto pic = Make<MemSubPic>(SIZE{200, 100});
        pic->SetLayout(SIZE{200, 100}, RECT{0, 0, 200, 100});
        pic->SetDirtyRect(&c.dirty);
        pic->SetVirtualSize(c.virtualSize, c.topLeft);
        RECT source{}, target{};
        SIZE window = c.window;
        ASSERT_EQ(pic->GetSourceAndTarget(&window, &source, &target), c.hr);
        // A refused call has no rectangles to compare; the zero virtual width would otherwise be a
        // divisor.
        if (c.hr != S_OK)
            continue;
        EXPECT_TRUE(EqualRect(&source, &c.source));
        EXPECT_TRUE(EqualRect(&target, &c.target)) << target.left << "," << target.top << "," << target.right << ","
                                                   << target.bottom;
    }
    // This subpicture has neither layout nor virtual size, so the two results also fix the order
    // of the checks: a null pointer is reported before the missing size.
    auto pic = Make<MemSubPic>(SIZE{200, 100});
    SIZE window{1, 1};
    RECT r;
    EXPECT_EQ(pic->GetSourceAndTarget(&window, nullptr, &r), E_POINTER);
    EXPECT_EQ(pic->GetSourceAndTarget(&window, &r, &r), E_INVALIDARG); // no layout yet
}

// Until a segment time is set, its getter falls back to the start or stop time; once set, the
// segment value wins and may reach beyond the image's own span, here 50 to 300 around 100 to 200.
TEST(SubPic, UnsetSegmentReadsAsTheImagesOwnSpan)
{
    auto pic = Make<MemSubPic>(SIZE{8, 8});
    pic->SetStartTime(100);
    pic->SetStopTime(200);
    EXPECT_EQ(pic->GetSegmentStart(), 100);
    EXPECT_EQ(pic->GetSegmentStop(), 200);
    pic->SetSegmentStart(50);
    pic->SetSegmentStop(300);
    EXPECT_EQ(pic->GetSegmentStart(), 50);
    EXPECT_EQ(pic->GetSegmentStop(), 300);
    // Null pointers must come back as an error from getters and setters alike, not be
    // dereferenced.
    EXPECT_EQ(pic->GetDirtyRect(nullptr), E_POINTER);
    EXPECT_EQ(pic->SetDirtyRect(nullptr), E_POINTER);
    EXPECT_EQ(pic->GetMaxSize(nullptr), E_POINTER);
}

TEST(SubPic, StagingIsOneAndAllocationsAreNew)
{
    auto allocator = Make<MemAllocator>(SIZE{64, 32});
    ComPtr<ISubPic> a, b, c, d;
    ASSERT_EQ(allocator->GetStagingSubPic(&a), S_OK);
    ASSERT_EQ(allocator->GetStagingSubPic(&b), S_OK);
    // Staging is one shared object: a second request returns the same pointer, while
    // AllocateSubPic must hand out distinct objects, since several can be in use together.
    EXPECT_EQ(a.Get(), b.Get());
    ASSERT_EQ(allocator->AllocateSubPic(&c), S_OK);
    ASSERT_EQ(allocator->AllocateSubPic(&d), S_OK);
    EXPECT_NE(c.Get(), d.Get());
    EXPECT_EQ(allocator->GetStagingSubPic(nullptr), E_POINTER);
    EXPECT_EQ(allocator->AllocateSubPic(nullptr), E_POINTER);
    EXPECT_TRUE(allocator->NeedsStagingCopy());
    // MemAllocator does not override SetTextureLimit, so this is the base class's answer; the
    // Direct3D 9 allocator accepts a limit.
    EXPECT_EQ(allocator->SetTextureLimit(SIZE{1, 1}), E_NOTIMPL);
    // A new device drops the staging subpicture.
    allocator->SetDevice(nullptr);
    ComPtr<ISubPic> e;
    ASSERT_EQ(allocator->GetStagingSubPic(&e), S_OK);
    // The pointers a and b still hold the old staging subpicture, so its address cannot be reused
    // and a different address does prove a new object.
    EXPECT_NE(e.Get(), a.Get());
}

// Owns the window and device for the Direct3D tests. SetUp asserts on both, and googletest skips
// the test body after a fatal failure there but still runs TearDown.
class SubPicDx9 : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = HeadlessWindow();
        ASSERT_NE(m_window, nullptr);
        m_device = MakeDevice(m_window);
        ASSERT_TRUE(m_device);
    }
    void TearDown() override
    {
        // The device is released while the window it was made for still exists, so these two lines
        // must keep their order.
        m_device.Reset();
        DestroyWindow(m_window);
    }
    // Gives the allocated surface's size, which can exceed the layout size. It starts at zero, so
    // a GetMaxSize that writes nothing shows up as a mismatch.
    static SIZE SurfaceOf(ISubPic* pic)
    {
        SIZE size{};
        pic->GetMaxSize(&size);
        return size;
    }
    HWND m_window = nullptr;
    ComPtr<IDirect3DDevice9> m_device;
};

TEST_F(SubPicDx9, PowerOfTwoSurfacesOnlyWhenBothSidesAreBelow1024)
{
    // The expected sizes come from the table shared in the support header, for example 720 x 480
    // becoming 1024 x 512 when powers of two are asked for.
    for (const SurfaceSizeCase& c : kSurfaceSizeCases) {
        auto allocator = Make<CDX9SubPicAllocator>(m_device.Get(), c.asked, c.pow2, false);
        ComPtr<ISubPic> pic;
        ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
        EXPECT_EQ(SurfaceOf(pic).cx, c.want.cx);
        EXPECT_EQ(SurfaceOf(pic).cy, c.want.cy);
        RECT dirty{};
        pic->GetDirtyRect(&dirty);
        EXPECT_EQ(dirty.right, c.want.cx); // all of a new surface is dirty
    }
}

// Follows one texture through the pool: live, then free after its subpicture is released, then
// live again under a new subpicture. Changing the limit must keep old-sized surfaces from
// returning to the pool.
TEST_F(SubPicDx9, ReleasedSurfacesArePooledUntilTheLimitChanges)
{
    auto allocator = Make<CDX9SubPicAllocator>(m_device.Get(), SIZE{256, 128}, true, false);
    ComPtr<ISubPic> pic;
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    // The pointer serves only as an identity to compare later; no reference is taken through it.
    void* texture = pic->GetSurfaceObject();
    ASSERT_NE(texture, nullptr);
    // Both start at -1, a count the pool cannot report, so a call that leaves them unwritten fails
    // the checks.
    int free = -1, live = -1;
    allocator->GetPoolStats(&free, &live);
    EXPECT_EQ(free, 0);
    EXPECT_EQ(live, 1);
    pic.Reset();
    allocator->GetPoolStats(&free, &live);
    EXPECT_EQ(free, 1);
    EXPECT_EQ(live, 0);
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    EXPECT_EQ(pic->GetSurfaceObject(), texture); // no new texture
    allocator->GetPoolStats(&free, &live);
    EXPECT_EQ(free, 0);

    // The limit changes while pic is still live with the old 256 x 128 surface, which is the case
    // where a returning surface would have the wrong size.
    ASSERT_EQ(allocator->SetTextureLimit(SIZE{128, 64}), S_OK);
    pic.Reset();
    allocator->GetPoolStats(&free, &live);
    EXPECT_EQ(free, 0); // cut loose: its surface is simply released
    EXPECT_EQ(live, 0);
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    EXPECT_EQ(SurfaceOf(pic).cx, 128);
    // A subpicture outliving its allocator keeps working.
    allocator.Reset();
    // S_OK rather than S_FALSE, because the surface is new and so still wholly dirty.
    EXPECT_EQ(pic->ClearDirty(0xFF000000), S_OK);
}

// Rectangles passed to UnlockSurface grow outwards to a grid of 128 x 64 blocks: {130, 70, 140,
// 80} becomes {128, 64, 256, 128}. An empty rectangle stays as given instead of growing to a
// block.
TEST_F(SubPicDx9, DirtyRectanglesSnapToBlocksAndClearOnce)
{
    auto allocator = Make<CDX9SubPicAllocator>(m_device.Get(), SIZE{1024, 768}, false, false);
    ComPtr<ISubPic> pic;
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    EXPECT_EQ(pic->ClearDirty(0xFF000000), S_OK);
    // The first clear emptied the dirty rectangle, so the second has nothing to do and says so
    // with S_FALSE, which is still a success code.
    EXPECT_EQ(pic->ClearDirty(0xFF000000), S_FALSE);
    struct Case {
        RECT given, want;
    } cases[] = {
        {{130, 70, 140, 80}, {128, 64, 256, 128}},
        {{0, 0, 10, 10}, {0, 0, 128, 64}},
        {{1000, 700, 1024, 768}, {896, 640, 1024, 768}},
        {{5, 5, 5, 5}, {5, 5, 5, 5}},
    };
    // Each unlock replaces the former rectangle instead of joining it: the second case expects {0,
    // 0, 128, 64} although the first left {128, 64, 256, 128}.
    for (const Case& c : cases) {
        SubPicSurfaceDesc d;
        ASSERT_EQ(pic->LockSurface(d), S_OK);
        EXPECT_EQ(d.bitsPerPixel, 32);
        EXPECT_NE(d.pixels, nullptr);
        ASSERT_EQ(pic->UnlockSurface(&c.given), S_OK);
        RECT dirty{};
        pic->GetDirtyRect(&dirty);
        EXPECT_TRUE(EqualRect(&dirty, &c.want))
            << dirty.left << "," << dirty.top << "," << dirty.right << "," << dirty.bottom;
    }
    SubPicSurfaceDesc d;
    ASSERT_EQ(pic->LockSurface(d), S_OK);
    // No rectangle means that the whole surface may have changed. The last case left an empty one,
    // so the full size seen below can only come from this call.
    pic->UnlockSurface(nullptr);
    RECT dirty{};
    pic->GetDirtyRect(&dirty);
    EXPECT_EQ(dirty.right, 1024);
    EXPECT_EQ(dirty.bottom, 768);
}

TEST_F(SubPicDx9, AFailedClearKeepsTheDirtyRectangle)
{
    auto allocator = Make<CDX9SubPicAllocator>(m_device.Get(), SIZE{64, 64}, false, false);
    ComPtr<ISubPic> pic;
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    SubPicSurfaceDesc d;
    ASSERT_EQ(pic->LockSurface(d), S_OK); // a second lock of a locked surface fails
    // Clearing needs the surface that is locked here, so it has to fail, and the dirty rectangle
    // must survive for a later attempt.
    EXPECT_TRUE(FAILED(pic->ClearDirty(0xFF000000)));
    RECT dirty{};
    pic->GetDirtyRect(&dirty);
    EXPECT_EQ(dirty.right, 64);
    // Unlocking with null marks everything dirty by itself, so the check that the rectangle was
    // kept has to come before this line.
    pic->UnlockSurface(nullptr);
    EXPECT_EQ(pic->ClearDirty(0xFF000000), S_OK);
}

// Reference blend: colour = subpicture + video x subpicture alpha / 255 per channel.
uint32_t ReferenceBlend(uint32_t sub, uint32_t video)
{
    // The alpha byte is transparency here: 0 hides the video and 255 lets all of it through.
    const uint32_t a = sub >> 24;
    uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const uint32_t s = (sub >> shift) & 0xFF;
        const uint32_t v = (video >> shift) & 0xFF;
        // Adding 127 rounds the division to the nearest: 200 x 127 / 255 = 99.6 gives 25527 / 255
        // = 100. The cap at 255 keeps a channel from spilling into its neighbour.
        out |= std::min<uint32_t>(255, s + (v * a + 127) / 255) << shift;
    }
    return out;
}

// Draws a premultiplied pattern over a gradient through the device and compares each pixel with
// ReferenceBlend, then checks that the sampling filter follows whether source and destination
// sizes agree.
TEST_F(SubPicDx9, BlendMatchesTheCpuReferenceAndSamplesPointForEqualRectangles)
{
    const int w = 64, h = 48;
    auto allocator = Make<CDX9SubPicAllocator>(m_device.Get(), SIZE{w, h}, false, false);
    allocator->SetCurrentSize(SIZE{w, h});
    ComPtr<ISubPic> staging, pic;
    ASSERT_EQ(allocator->GetStagingSubPic(&staging), S_OK);
    ASSERT_EQ(allocator->AllocateSubPic(&pic), S_OK);
    // 0xFF000000 is black with full transparency, which ReferenceBlend turns into the unchanged
    // video.
    ASSERT_EQ(staging->ClearDirty(0xFF000000), S_OK);
    SubPicSurfaceDesc d;
    ASSERT_EQ(staging->LockSurface(d), S_OK);
    std::vector<uint32_t> sub(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Premultiplied: colour at most the opacity 255 - alpha.
            const uint32_t a = static_cast<uint32_t>((x * 4) & 0xFF);
            const uint32_t opaque = 255 - a;
            // At x = 16, y = 24 alpha is 64 and the opacity 191, giving red 47, green 95 and blue
            // 95. Each colour stays within the opacity, so colour plus weighted video cannot
            // exceed 255.
            const uint32_t c = (a << 24) | ((opaque * x / w) << 16) | ((opaque * y / h) << 8) | (opaque / 2);
            sub[static_cast<size_t>(y) * w + x] = c;
            // Rows are stepped by rowPitch in bytes, since a locked surface may pad its rows
            // beyond w x 4.
            reinterpret_cast<uint32_t*>(d.pixels + static_cast<ptrdiff_t>(y) * d.rowPitch)[x] = c;
        }
    RECT all = {0, 0, w, h};
    staging->UnlockSurface(&all);
    ASSERT_EQ(staging->CopyInto(pic), S_OK);

    ComPtr<IDirect3DSurface9> target;
    // The TRUE argument makes the target lockable, which both the writing of the video and the
    // reading of the result need.
    ASSERT_EQ(m_device->CreateRenderTarget(w, h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
              D3D_OK);
    std::vector<uint32_t> video(static_cast<size_t>(w) * h);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(target->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red runs to 189, green from 255 down to 208 and blue is fixed, so no channel
            // overflows its byte and the background differs from pixel to pixel.
            const uint32_t v = (static_cast<uint32_t>(x * 3) << 16) | (static_cast<uint32_t>(255 - y) << 8) | 200u;
            video[static_cast<size_t>(y) * w + x] = v;
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + static_cast<ptrdiff_t>(y) * lr.Pitch)[x] = v;
        }
    target->UnlockRect();
    ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    RECT source = all, destination = all; // equal, not the same object
    ASSERT_EQ(pic->BlendOnto(&source, &destination, nullptr), S_OK);
    m_device->EndScene();
    DWORD filter = 0;
    // The sampler state is left as the blend set it, so it can be read afterwards; the alpha blend
    // state checked next must have been put back.
    m_device->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_POINT));
    DWORD blend = TRUE;
    m_device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, static_cast<DWORD>(FALSE)); // restored

    ASSERT_EQ(target->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t got =
                reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.pBits) + static_cast<ptrdiff_t>(y) * lr.Pitch)[x];
            const uint32_t want = ReferenceBlend(sub[static_cast<size_t>(y) * w + x], video[static_cast<size_t>(y) * w + x]);
            // The channels are compared as signed numbers, because an unsigned difference would
            // wrap when the result is darker than the reference.
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)));
        }
    target->UnlockRect();
    // One step per channel is allowed for rounding that differs between the device and the integer
    // reference.
    EXPECT_LE(worst, 1);

    // Half the size each way, so the source no longer maps pixel to pixel and linear filtering is
    // expected.
    RECT smaller = {0, 0, w / 2, h / 2};
    m_device->BeginScene();
    ASSERT_EQ(pic->BlendOnto(&source, &smaller, nullptr), S_OK);
    m_device->EndScene();
    m_device->GetSamplerState(0, D3DSAMP_MAGFILTER, &filter);
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(pic->BlendOnto(nullptr, &smaller, nullptr), E_POINTER);
}

} // namespace
