// The software DirectDraw 7 and its Direct3D 7 device: the module entry, surfaces and their
// rules, blits against libswscale and exact pictures, clippers and the window of the primary
// surface, lost surfaces, and drawing against a CPU reference.
#include "ddraw_test_support.h"

#include "win/module.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

using namespace ddrawtests;
using d3d9tests::ChannelDistance;

namespace {

// Tests change the process's display depth: every test starts and ends at 32 bits.
class PlatformDDraw7 : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        // SetDisplayDepth is process-wide state, so the depth is set before MakeDirectDraw and a
        // test that left another depth behind cannot change what this one sees.
        ddrawtest::SetDisplayDepth(32);
        // Counted before this test creates anything, so TearDown compares against what was already
        // alive instead of assuming zero.
        baseline = ddrawtest::LiveSurfaceCount();
        dd = MakeDirectDraw();
        ASSERT_TRUE(dd);
    }
    // Runs after the test body's own ComPtr locals are gone. Only references held by the fixture
    // remain, so a derived fixture must drop its own surfaces and devices before calling this, or
    // the count below is too high.
    void TearDown() override
    {
        dd.Reset();
        ddrawtest::SetDisplayDepth(32);
        EXPECT_EQ(ddrawtest::LiveSurfaceCount(), baseline) << "a surface outlived its last reference";
    }
    // The caps argument replaces the default and is not added to it: a caller that wants an
    // offscreen plain surface with a further capability must pass both flags.
    ComPtr<IDirectDrawSurface7> Surface(DWORD w, DWORD h, const DDPIXELFORMAT& f, DWORD caps = DDSCAPS_OFFSCREENPLAIN)
    {
        return MakeSurface(dd.Get(), PlainDesc(w, h, f, caps));
    }
    // Fills through Blt with no source. A null rectangle means the whole surface, and value goes
    // in as the raw pixel of the surface's own format, not as an RGB colour. The result is
    // returned unchecked because several tests want the refusal code.
    HRESULT Fill(IDirectDrawSurface7* s, RECT* r, DWORD value)
    {
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = value;
        return s->Blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    ComPtr<IDirectDraw7> dd;
    int baseline = 0;
};

// Takes one byte out of a 32-bit pixel: shift 16 is red, 8 green, 0 blue and 24 alpha.
// Channel(0x00102030, 8) gives 0x20.
uint32_t Channel(uint32_t v, int shift)
{
    return (v >> shift) & 0xFF;
}

} // namespace

TEST_F(PlatformDDraw7, TheModuleEntryMakesTheObjectWithItsDirect3DFace)
{
    HMODULE module = LoadLibraryW(L"ddraw.dll");
    ASSERT_NE(module, nullptr);
    using Create = HRESULT (*)(GUID*, void**, REFIID, IUnknown*);
    // Going through void* keeps compilers from warning about a cast between unrelated function
    // pointer types. The alias above must match the exported signature exactly, since nothing
    // checks it here.
    auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawCreateEx")));
    ASSERT_NE(create, nullptr);
    void* out = nullptr;
    ASSERT_EQ(create(nullptr, &out, IID_IDirectDraw7, nullptr), DD_OK);
    auto* other = static_cast<IDirectDraw7*>(out);
    IDirect3D7* d3d = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), S_OK);
    IDirectDraw7* back = nullptr;
    ASSERT_EQ(d3d->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, other) << "one object, two faces";
    // Each QueryInterface added a reference, so back and d3d go first and this must be the last
    // one, returning zero. It also has to come before FreeLibrary, because the object's code
    // belongs to the module.
    back->Release();
    d3d->Release();
    EXPECT_EQ(other->Release(), 0u);
    FreeLibrary(module);

    // Each row breaks one argument and leaves the others valid: an interface the entry does not
    // create directly, an outer object, and a driver GUID. The last row only needs a pointer that
    // is not null, so it borrows the address of out.
    struct Refusal {
        GUID* driver;
        IID iid;
        bool aggregate;
        HRESULT expected;
    } refusals[] = {{nullptr, IID_IDirect3D7, false, DDERR_INVALIDPARAMS},
                    {nullptr, IID_IDirectDraw7, true, CLASS_E_NOAGGREGATION},
                    {reinterpret_cast<GUID*>(&out), IID_IDirectDraw7, false, DDERR_INVALIDPARAMS}};
    for (const Refusal& r : refusals) {
        // Starts as a non-null marker, so finding null afterwards proves that the refused call
        // cleared the output itself.
        void* made = reinterpret_cast<void*>(1);
        EXPECT_EQ(DirectDrawCreateEx(r.driver, &made, r.iid, r.aggregate ? dd.Get() : nullptr), r.expected);
        EXPECT_EQ(made, nullptr);
    }
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DDERR_UNSUPPORTED);
    EXPECT_EQ(dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK) << "returns at once: no blank to wait for";
    EXPECT_EQ(dd->GetScanLine(nullptr), DDERR_UNSUPPORTED);
}

TEST_F(PlatformDDraw7, TheDisplayModeFollowsTheDepthTheTestSets)
{
    // One row for each display depth. At 8 bits the mode can still be queried, but it has no red
    // mask and no primary surface can be made in it.
    struct Case {
        DWORD depth;
        DWORD mask;     // red mask of the mode
        HRESULT primary; // making the primary surface
    } cases[] = {{32, 0x00FF0000, DD_OK}, {16, 0xF800, DD_OK}, {8, 0, DDERR_INVALIDPIXELFORMAT}};
    for (const Case& c : cases) {
        ddrawtest::SetDisplayDepth(c.depth);
        DDSURFACEDESC2 mode{};
        mode.dwSize = sizeof(mode);
        ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
        EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, c.depth);
        EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, c.mask);
        EXPECT_EQ(static_cast<int>(mode.dwWidth), GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(static_cast<int>(mode.dwHeight), GetSystemMetrics(SM_CYSCREEN));
        // A primary surface is asked for by capability alone. Its size and pixel format come from
        // the current display mode, which the checks on got confirm.
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        IDirectDrawSurface7* primary = nullptr;
        ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), c.primary) << c.depth << " bits";
        // Reached with null only in the 8-bit case, where the refusal was the expected result and
        // there is no surface to describe.
        if (!primary)
            continue;
        DDSURFACEDESC2 got{};
        got.dwSize = sizeof(got);
        ASSERT_EQ(primary->GetSurfaceDesc(&got), DD_OK);
        EXPECT_EQ(got.dwWidth, mode.dwWidth);
        EXPECT_EQ(got.ddpfPixelFormat.dwRGBBitCount, c.depth) << "the primary takes the display's format";
        EXPECT_TRUE(got.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
        primary->Release();
    }
}

TEST_F(PlatformDDraw7, SurfaceCreationRules)
{
    // The broken descriptors start from a valid one and change a single thing, so each refusal has
    // one cause. Here dwWidth still holds 8, but without its flag the field does not count as
    // given.
    DDSURFACEDESC2 noSize = PlainDesc(8, 8, Rgb32(false));
    noSize.dwFlags &= ~DDSD_WIDTH;
    DDSURFACEDESC2 sizedPrimary = PlainDesc(8, 8, Rgb32(false), DDSCAPS_PRIMARYSURFACE);
    DDSURFACEDESC2 badSize = PlainDesc(8, 8, Rgb32(false));
    // The record contains a pointer, so its size differs between 32-bit and 64-bit builds. A
    // dwSize that is not this build's own sizeof has to be refused.
    badSize.dwSize = 124; // the 32-bit record
    DDPIXELFORMAT rgb24 = Rgb32(false);
    rgb24.dwRGBBitCount = 24;
    DDSURFACEDESC2 displayFormat = PlainDesc(8, 8, Rgb32(false));
    // Without this flag the surface takes the display's format, which SetUp has put at 32 bits, so
    // creation succeeds.
    displayFormat.dwFlags &= ~DDSD_PIXELFORMAT;
    // Accepted forms come first, then the refusals with their exact codes. YUY2 needs an even
    // width because two neighbouring pixels share one pair of chroma samples, so 7 pixels would
    // leave half a pair.
    struct Case {
        const char* what;
        DDSURFACEDESC2 desc;
        HRESULT expected;
    } cases[] = {
        {"32-bit plain", PlainDesc(8, 8, Rgb32(false)), DD_OK},
        {"32-bit texture with alpha", PlainDesc(8, 8, Rgb32(true), DDSCAPS_TEXTURE), DD_OK},
        {"5-6-5 device target", PlainDesc(8, 8, Rgb565(), DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY), DD_OK},
        {"YUY2 plain", PlainDesc(8, 8, Yuy2()), DD_OK},
        {"display format", displayFormat, DD_OK},
        {"YUY2 odd width", PlainDesc(7, 8, Yuy2()), DDERR_INVALIDPARAMS},
        {"YUY2 texture", PlainDesc(8, 8, Yuy2(), DDSCAPS_TEXTURE), DDERR_INVALIDPIXELFORMAT},
        {"24-bit", PlainDesc(8, 8, rgb24), DDERR_INVALIDPIXELFORMAT},
        {"no width", noSize, DDERR_INVALIDPARAMS},
        {"primary with a size", sizedPrimary, DDERR_INVALIDPARAMS},
        {"record of another size", badSize, DDERR_INVALIDPARAMS},
        {"flipping chain", PlainDesc(8, 8, Rgb32(false), DDSCAPS_FLIP | DDSCAPS_COMPLEX), DDERR_UNSUPPORTED},
        {"both memories", PlainDesc(8, 8, Rgb32(false), DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY), DDERR_INVALIDCAPS},
    };
    for (Case& c : cases) {
        IDirectDrawSurface7* s = reinterpret_cast<IDirectDrawSurface7*>(1);
        EXPECT_EQ(dd->CreateSurface(&c.desc, &s, nullptr), c.expected) << c.what;
        // The pointer starts as a non-null marker, so this checks both directions: success yields
        // a surface, and refusal resets the pointer to null. It also keeps the Release below from
        // running on the marker.
        EXPECT_EQ(s != nullptr, c.expected == DD_OK) << c.what;
        if (s)
            s->Release();
    }
    ComPtr<IDirectDrawSurface7> plain = Surface(10, 6, Rgb565());
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(plain->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.dwWidth, 10u);
    EXPECT_EQ(d.dwHeight, 6u);
    // Ten pixels of two bytes need 20 bytes a row. The pitch may be larger because of padding, so
    // code that walks the rows must use lPitch and not the width.
    EXPECT_GE(d.lPitch, 20);
    EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, 0x07E0u);
    EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) << "placed where a driver would say";
}

// Follows one surface through lock, refused second access, unlock and read-back, then tries
// rectangles that cannot be locked.
TEST_F(PlatformDDraw7, LockGivesThePixelsAndRefusesMisuse)
{
    ComPtr<IDirectDrawSurface7> s = Surface(16, 8, Rgb32(false));
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    RECT part{4, 2, 8, 6};
    ASSERT_EQ(s->Lock(&part, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_TRUE(d.dwFlags & DDSD_LPSURFACE);
    // With a rectangle, lpSurface points at the rectangle's top left pixel and not at the
    // surface's. Element 0 is therefore pixel (4, 2), found again below at index 2 * 16 + 4 = 36
    // of the full picture.
    static_cast<uint32_t*>(d.lpSurface)[0] = 0x00123456; // (4, 2)
    DDSURFACEDESC2 again{};
    again.dwSize = sizeof(again);
    EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(Fill(s.Get(), nullptr, 0), DDERR_SURFACEBUSY) << "no blit into a locked surface";
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    EXPECT_EQ(Read32(s.Get())[2 * 16 + 4], 0x00123456u);

    // The right edge is exclusive, so 17 is just one column too many on a surface 16 wide.
    RECT outside{10, 0, 17, 8};
    EXPECT_EQ(s->Lock(&outside, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
    ComPtr<IDirectDrawSurface7> yuy2 = Surface(16, 8, Yuy2());
    // Starting at column 1 would split the pair made of pixels 0 and 1, which share their chroma
    // bytes. The rectangle lies inside the surface, so its odd left edge is the only reason for
    // the refusal.
    RECT odd{1, 0, 4, 2};
    EXPECT_EQ(yuy2->Lock(&odd, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT) << "half a pixel pair";
}

TEST_F(PlatformDDraw7, ColourFillWritesTheRawValueInTheSurfacesFormat)
{
    ComPtr<IDirectDrawSurface7> rgb = Surface(8, 4, Rgb32(false));
    ComPtr<IDirectDrawSurface7> r565 = Surface(8, 4, Rgb565());
    ComPtr<IDirectDrawSurface7> yuy2 = Surface(8, 4, Yuy2());
    RECT right{4, 0, 8, 4};
    ASSERT_EQ(Fill(rgb.Get(), nullptr, 0x00102030), DD_OK);
    ASSERT_EQ(Fill(rgb.Get(), &right, 0x00A0B0C0), DD_OK);
    // The low half is 0xF81F, stored low byte first, so the read-back below sees 0x1F and then
    // 0xF8.
    ASSERT_EQ(Fill(r565.Get(), nullptr, 0xFFFFF81F), DD_OK); // only the low 16 bits count
    // One value covers a pair of pixels. In memory it is 10 80 10 80, that is luma 16, chroma 128,
    // luma 16, chroma 128.
    ASSERT_EQ(Fill(yuy2.Get(), nullptr, 0x80108010), DD_OK); // black
    std::vector<uint32_t> got = Read32(rgb.Get());
    EXPECT_EQ(got[0], 0x00102030u);
    // Index 31 is the last pixel of the last row, inside the right-hand rectangle. Index 27 is the
    // column just left of it and must keep the first fill.
    EXPECT_EQ(got[3 * 8 + 7], 0x00A0B0C0u);
    EXPECT_EQ(got[3 * 8 + 3], 0x00102030u);
    std::vector<uint8_t> pixels565 = Read(r565.Get(), 2);
    EXPECT_EQ(pixels565[0], 0x1F);
    EXPECT_EQ(pixels565[1], 0xF8);
    std::vector<uint8_t> pairs = Read(yuy2.Get(), 2);
    EXPECT_EQ((std::vector<uint8_t>(pairs.begin(), pairs.begin() + 4)), (std::vector<uint8_t>{0x10, 0x80, 0x10, 0x80}));

    RECT off{6, 0, 10, 4};
    EXPECT_EQ(Fill(rgb.Get(), &off, 0), DDERR_INVALIDRECT) << "without a clipper the rectangle stays on the surface";
    // Pixel 7 lies in the part of the rectangle that is on the surface. It would have turned to 0
    // if the fill had been clipped instead of refused.
    EXPECT_EQ(Read32(rgb.Get())[7], 0x00A0B0C0u) << "a refused fill writes nothing";
    DDBLTFX wrong{};
    wrong.dwSize = 4;
    EXPECT_EQ(rgb->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &wrong), DDERR_INVALIDPARAMS);
}

TEST_F(PlatformDDraw7, Yuy2BlitToRgbIsWithinTwoOfLibswscale)
{
    const int w = 48, h = 20;
    std::vector<uint8_t> yuy2(static_cast<size_t>(w) * 2 * h);
    for (int y = 0; y < h; ++y)
        for (int cx = 0; cx < w / 2; ++cx) {
            // Four bytes hold two pixels in the order luma, U, luma, V. The first luma jumps
            // between 210 and a slow ramp to give hard edges, U changes along the row and V down
            // the columns. All values stay within a byte: the ramp ends at 30 + 5 * 23 = 145, and
            // V falls to 200 - 5 * 19 = 105.
            uint8_t* at = &yuy2[static_cast<size_t>(y) * w * 2 + cx * 4];
            at[0] = static_cast<uint8_t>(((cx + y) % 3) ? 210 : 30 + 5 * cx);
            at[1] = static_cast<uint8_t>(60 + 4 * cx);
            at[2] = static_cast<uint8_t>(100 + 3 * y);
            at[3] = static_cast<uint8_t>(200 - 5 * y);
        }
    ComPtr<IDirectDrawSurface7> source = Surface(w, h, Yuy2());
    ComPtr<IDirectDrawSurface7> target = Surface(w, h, Rgb32(false));
    Write(source.Get(), yuy2.data(), w * 2, h);
    ASSERT_EQ(target->Blt(nullptr, source.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);

    // The reference conversion keeps the size, so only the colour arithmetic and the treatment of
    // chroma can differ. BGRA bytes read as a little-endian word give 0xAARRGGBB, which lets the
    // result be compared with Read32 word by word.
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_BGRA,
                                     SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                                     nullptr);
    ASSERT_NE(sws, nullptr);
    std::vector<uint32_t> want(static_cast<size_t>(w) * h);
    // YUYV is a packed format, so only the first plane and stride are used; the other entries stay
    // empty.
    const uint8_t* planes[4] = {yuy2.data(), nullptr, nullptr, nullptr};
    int strides[4] = {w * 2, 0, 0, 0};
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(want.data()), nullptr, nullptr, nullptr};
    int dstStrides[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, planes, strides, 0, h, dst, dstStrides);
    sws_freeContext(sws);
    std::vector<uint32_t> got = Read32(target.Get());
    // The largest difference over the whole picture is kept, so a single bad pixel fails the test
    // and cannot be averaged away.
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, ChannelDistance(got[i], want[i]));
    EXPECT_LE(worst, 2);

    // The halved width would need a stretch, and YUY2 targets do not stretch even from their own
    // format.
    ComPtr<IDirectDrawSurface7> other = Surface(w / 2, h, Yuy2());
    EXPECT_EQ(other->Blt(nullptr, source.Get(), nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED)
        << "YUY2 only takes same-size YUY2";
}

TEST_F(PlatformDDraw7, StretchesThroughClipListsAnd565)
{
    // 4 x 4: left half red, right half blue; doubled four times, the halves stay flat.
    std::vector<uint32_t> halves(16);
    for (int i = 0; i < 16; ++i)
        halves[i] = i % 4 < 2 ? 0x00FF0000u : 0x000000FFu;
    ComPtr<IDirectDrawSurface7> small = Surface(4, 4, Rgb32(false));
    Write32(small.Get(), halves, 4, 4);
    ComPtr<IDirectDrawSurface7> big = Surface(16, 16, Rgb32(false));
    // The background has green in it while the picture has none, so a pixel that still reads
    // 0x333333 was certainly not written by the blit.
    ASSERT_EQ(Fill(big.Get(), nullptr, 0x00333333), DD_OK);

    // Only the two clip rectangles take the picture.
    IDirectDrawClipper* clipper = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
    // Laid out like RGNDATA: the header with the rectangles directly after it, which is what makes
    // the cast in SetClipList valid. The second rectangle runs to row 20, past the 16 rows of the
    // surface, so the surface's own edge has to clip as well.
    struct {
        RGNDATAHEADER rdh;
        RECT rects[2];
    } list{{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 2, sizeof(RECT) * 2, {0, 0, 16, 16}}, {{0, 0, 16, 4}, {0, 12, 16, 20}}};
    ASSERT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&list), 0), DD_OK);
    ASSERT_EQ(big->SetClipper(clipper), DD_OK);
    // From here the clipper lives on the surface's reference alone, and the blit below depends on
    // it.
    clipper->Release();
    // The four source rows spread over 20 target rows, five each, of which the last four fall off
    // the surface. All source rows are alike, so the vertical scale does not show in the checks.
    RECT beyond{0, 0, 16, 20}; // clipped, not refused
    ASSERT_EQ(big->Blt(&beyond, small.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    std::vector<uint32_t> got = Read32(big.Get());
    for (int y : {0, 3, 12, 15}) {
        EXPECT_EQ(got[y * 16 + 1] & 0xFFFFFF, 0xFF0000u) << "row " << y;
        EXPECT_EQ(got[y * 16 + 14] & 0xFFFFFF, 0x0000FFu) << "row " << y;
        // The centre of column 8 falls at 8.5 / 4 - 0.5 = 1.625 in source columns, between red
        // column 1 and blue column 2, so both channels must be present. Columns 1 and 14 are far
        // enough from the edge to stay pure.
        uint32_t middle = got[y * 16 + 8] & 0xFFFFFF;
        EXPECT_TRUE(Channel(middle, 16) > 0 && Channel(middle, 0) > 0) << "bilinear across the edge";
    }
    // Rows 4 and 11 are the first and last between the two clip rectangles, so an error of one row
    // at either border is caught.
    for (int y : {4, 8, 11})
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(got[y * 16 + x], 0x00333333u) << "outside the clip list at " << x << "," << y;

    // 32 -> 5-6-5 -> 32 keeps each channel to its bits.
    std::vector<uint32_t> ramp(64);
    for (int i = 0; i < 64; ++i)
        ramp[i] = (static_cast<uint32_t>(i * 4) << 16) | (static_cast<uint32_t>(255 - i * 3) << 8) | static_cast<uint32_t>(i * 2);
    ComPtr<IDirectDrawSurface7> from = Surface(8, 8, Rgb32(false));
    ComPtr<IDirectDrawSurface7> narrow = Surface(8, 8, Rgb565());
    ComPtr<IDirectDrawSurface7> back = Surface(8, 8, Rgb32(false));
    Write32(from.Get(), ramp, 8, 8);
    ASSERT_EQ(narrow->Blt(nullptr, from.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    ASSERT_EQ(back->Blt(nullptr, narrow.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    std::vector<uint32_t> round = Read32(back.Get());
    // Red and blue lose their low three bits on the way, an error of at most 7. Green loses two
    // bits, at most 3. The ramp gives each channel 64 different values to try this on.
    for (int i = 0; i < 64; ++i) {
        EXPECT_LE(std::abs(static_cast<int>(Channel(round[i], 16)) - static_cast<int>(Channel(ramp[i], 16))), 7) << i;
        EXPECT_LE(std::abs(static_cast<int>(Channel(round[i], 8)) - static_cast<int>(Channel(ramp[i], 8))), 3) << i;
        EXPECT_LE(std::abs(static_cast<int>(Channel(round[i], 0)) - static_cast<int>(Channel(ramp[i], 0))), 7) << i;
    }
}

TEST_F(PlatformDDraw7, GdiDrawsOnRgbSurfaces)
{
    for (const DDPIXELFORMAT& format : {Rgb32(false), Rgb565()}) {
        ComPtr<IDirectDrawSurface7> s = Surface(12, 8, format);
        ASSERT_EQ(Fill(s.Get(), nullptr, 0), DD_OK);
        HDC dc = nullptr;
        ASSERT_EQ(s->GetDC(&dc), DD_OK);
        HDC second = nullptr;
        // Only one device context may be out at a time; the first remains valid and is the one
        // used for drawing.
        EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        RECT r{2, 2, 6, 5};
        FillRect(dc, &r, white);
        DeleteObject(white);
        // A surface counts as locked while its DC is out, so the DC must go back before the
        // surface can serve as a blit source.
        ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
        // Copying to 32 bits lets one pair of checks serve both formats. Pixel (3, 3) is inside
        // the filled rectangle and (8, 6) outside. Exact white also requires the 5-6-5 maxima to
        // widen to 255 and not to 248 or 252.
        ComPtr<IDirectDrawSurface7> wide = Surface(12, 8, Rgb32(false));
        ASSERT_EQ(wide->Blt(nullptr, s.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
        std::vector<uint32_t> got = Read32(wide.Get());
        EXPECT_EQ(got[3 * 12 + 3] & 0xFFFFFF, 0xFFFFFFu) << format.dwRGBBitCount << " bits";
        EXPECT_EQ(got[6 * 12 + 8] & 0xFFFFFF, 0u) << format.dwRGBBitCount << " bits";
    }
    ComPtr<IDirectDrawSurface7> yuy2 = Surface(8, 8, Yuy2());
    HDC dc = nullptr;
    EXPECT_EQ(yuy2->GetDC(&dc), DDERR_CANTCREATEDC);
}

TEST_F(PlatformDDraw7, PrimaryBlitsShowInTheClipperWindowsClientArea)
{
    const int w = 64, h = 48;
    HWND window = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 30, 20, w, h, nullptr,
                                      [](HWND, UINT, WPARAM, LPARAM) { return guitest::kDefault; });
    UpdateWindow(window);
    ComPtr<IDirectDrawSurface7> primary = MakePrimaryOn(dd.Get(), window);
    ASSERT_TRUE(primary);

    std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
    // Red encodes the column, up to 252, and green the row, up to 235. No two pixels are equal, so
    // a picture shifted by even one pixel fails the comparison.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame[y * w + x] = (static_cast<uint32_t>(x * 4) << 16) | (static_cast<uint32_t>(y * 5) << 8) | static_cast<uint32_t>((x ^ y) & 0xFF);
    ComPtr<IDirectDrawSurface7> back = Surface(w, h, Rgb32(false), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    Write32(back.Get(), frame, w, h);
    // The primary surface is addressed in screen coordinates, so the client area's origin has to
    // be translated before any rectangle is built.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT screen{origin.x, origin.y, origin.x + w, origin.y + h};
    ASSERT_EQ(primary->Blt(&screen, back.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    std::vector<uint32_t> shown = d3d9tests::ReadClient(window, w, h);
    for (size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], frame[i]) << "pixel " << i;

    // Half of it beyond the window's right edge: clipped to the client area.
    RECT shifted{origin.x + w / 2, origin.y, origin.x + w / 2 + w, origin.y + h};
    // White does not occur in the first frame, whose red stops at 252, so old and new pixels
    // cannot be confused.
    ASSERT_EQ(Fill(back.Get(), nullptr, 0x00FFFFFF), DD_OK);
    ASSERT_EQ(primary->Blt(&shifted, back.Get(), nullptr, DDBLT_WAIT, nullptr), DD_OK);
    shown = d3d9tests::ReadClient(window, w, h);
    // The second blit starts at client column 32. Column 10 is left of it and keeps the first
    // frame, while column 63, the last one inside the window, turns white.
    EXPECT_EQ(shown[5 * w + 10], frame[5 * w + 10]) << "the left half keeps the old frame";
    EXPECT_EQ(shown[5 * w + w - 1], 0xFFFFFFu);
    // Released while the window still exists, because the primary's clipper refers to that window.
    primary.Reset();
    DestroyWindow(window);
}

// Losing surfaces reaches those of both DirectDraw objects, whereas restoring works on a single
// surface or on one object's own surfaces. The test restores s first, then everything dd owns, and
// checks after each step what is still lost.
TEST_F(PlatformDDraw7, LostSurfacesFailUntilRestored)
{
    ComPtr<IDirectDrawSurface7> s = Surface(8, 8, Rgb32(false));
    ComPtr<IDirectDrawSurface7> t = Surface(8, 8, Rgb32(false));
    ASSERT_EQ(Fill(s.Get(), nullptr, 0x00ABCDEF), DD_OK);
    ComPtr<IDirectDraw7> otherDd = MakeDirectDraw();
    ComPtr<IDirectDrawSurface7> foreign = MakeSurface(otherDd.Get(), PlainDesc(8, 8, Rgb32(false)));
    ddrawtest::LoseSurfaces();
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(Fill(s.Get(), nullptr, 0), DDERR_SURFACELOST);
    ASSERT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(t->Blt(nullptr, s.Get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST) << "the target is still lost";
    ASSERT_EQ(dd->RestoreAllSurfaces(), DD_OK);
    EXPECT_EQ(t->IsLost(), DD_OK);
    EXPECT_EQ(foreign->IsLost(), DDERR_SURFACELOST) << "another object's surfaces stay lost";
    // The surface held 0x00ABCDEF before the loss, so zero shows that the old contents are gone
    // and the caller has to draw them again.
    EXPECT_EQ(Read32(s.Get())[0], 0u) << "restored memory comes back without its pixels";
}

TEST_F(PlatformDDraw7, SurfacesAndDevicesKeepTheirDirectDrawObject)
{
    ComPtr<IDirectDrawSurface7> target = Surface(8, 8, Rgb32(false), DDSCAPS_3DDEVICE);
    IDirect3D7* d3d = nullptr;
    ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), S_OK);
    IDirect3DDevice7* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target.Get(), &device), D3D_OK);
    d3d->Release();
    // Drops the test's own references in the unfavourable order. The device must now keep the
    // render target alive, and the target its DirectDraw object, or the calls below would use
    // freed objects.
    dd.Reset();
    target.Reset();
    void* owner = nullptr;
    IDirectDrawSurface7* rt = nullptr;
    ASSERT_EQ(device->GetRenderTarget(&rt), D3D_OK);
    ASSERT_EQ(rt->GetDDInterface(&owner), DD_OK);
    // GetDDInterface hands out a counted reference. Without this Release the object would outlive
    // the device.
    static_cast<IDirectDraw7*>(owner)->Release();
    rt->Release();
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(ddrawtest::LiveSurfaceCount(), baseline);
}

// ---- the Direct3D 7 device ----

namespace {

// The member order is the one Direct3D lays down for D3DFVF_XYZRHW | D3DFVF_TEX1: position with
// its reciprocal w, then one pair of texture coordinates. The device reads the array by that
// format code, so the two must change together.
struct TexVertex {
    float x, y, z, rhw, u, v;
};

class PlatformDDraw7Device : public PlatformDDraw7 {
protected:
    void SetUp() override
    {
        // The base comes first because it creates dd, which both Surface and the QueryInterface
        // below use.
        PlatformDDraw7::SetUp();
        target = Surface(32, 16, Rgb32(false), DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY);
        ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)), S_OK);
        IDirect3DDevice7* raw = nullptr;
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, target.Get(), &raw), D3D_OK);
        // CreateDevice already returned a counted reference. Attach takes it over without adding
        // another, so one Reset in TearDown is enough to free the device.
        device = ComPtr<IDirect3DDevice7>::Attach(raw);
    }
    // The reverse of SetUp: the device holds the render target, and d3d is a plain pointer that
    // nothing else releases. All of it has to be gone before the base class counts the surviving
    // surfaces.
    void TearDown() override
    {
        device.Reset();
        target.Reset();
        if (d3d)
            d3d->Release();
        PlatformDDraw7::TearDown();
    }
    // Draws the whole texture over a w by h rectangle at the target's top left. Direct3D 7 puts
    // pixel centres at whole coordinates, so a shift of 0.5 lines them up with texel centres: in a
    // quad 32 wide, pixel 0 samples u = 0.5 / 32. Depth and rhw are the same at all corners, so
    // the texture is interpolated without perspective.
    HRESULT DrawQuad(int w, int h, float shift)
    {
        TexVertex quad[4] = {{-shift, -shift, 0.5f, 2.0f, 0, 0},
                             {w - shift, -shift, 0.5f, 2.0f, 1, 0},
                             {-shift, h - shift, 0.5f, 2.0f, 0, 1},
                             {w - shift, h - shift, 0.5f, 2.0f, 1, 1}};
        if (HRESULT hr = device->BeginScene(); FAILED(hr))
            return hr;
        HRESULT hr = device->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_TEX1, quad, 4, D3DDP_WAIT);
        // The scene is closed even when the draw fails, otherwise the next BeginScene would be
        // refused. The draw's own result is what the caller gets.
        device->EndScene();
        return hr;
    }
    ComPtr<IDirectDrawSurface7> target;
    IDirect3D7* d3d = nullptr;
    ComPtr<IDirect3DDevice7> device;
};

} // namespace

TEST_F(PlatformDDraw7Device, DevicesNeedADrawableTargetAndAScene)
{
    ComPtr<IDirectDrawSurface7> plain = Surface(8, 8, Rgb32(false));
    ComPtr<IDirectDrawSurface7> yuy2 = Surface(8, 8, Yuy2());
    IDirect3DDevice7* other = reinterpret_cast<IDirect3DDevice7*>(1);
    EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, plain.Get(), &other), DDERR_INVALIDCAPS);
    EXPECT_EQ(other, nullptr);
    // The target is good here and only the device identifier is wrong, which separates this
    // refusal from the capability refusals around it.
    EXPECT_EQ(d3d->CreateDevice(IID_IDirectDraw7, target.Get(), &other), DDERR_INVALIDPARAMS);
    EXPECT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, yuy2.Get(), &other), DDERR_INVALIDCAPS);

    TexVertex tri[3] = {};
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZRHW | D3DFVF_TEX1, tri, 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_SCENE_IN_SCENE);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_XYZ, tri, 3, 0), DDERR_INVALIDPARAMS)
        << "only pre-transformed vertices";
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
    // The device's target is lost along with the rest. BeginScene fails, so no scene is left open
    // and none has to be ended.
    ddrawtest::LoseSurfaces();
    EXPECT_EQ(device->BeginScene(), DDERR_SURFACELOST) << "a lost back buffer fails the scene";
    dd->RestoreAllSurfaces();

    IDirect3D7* back = nullptr;
    ASSERT_EQ(device->GetDirect3D(&back), D3D_OK);
    // GetDirect3D must return the very interface the device was made from, with a reference added
    // that the Release below gives back.
    EXPECT_EQ(back, d3d);
    back->Release();
    EXPECT_EQ(device->SetTexture(0, plain.Get()), DDERR_INVALIDPARAMS) << "a texture needs the texture capability";
}

// The subpicture blend: source ONE, destination SRCALPHA, the texture's colour and alpha.
TEST_F(PlatformDDraw7Device, SubpictureBlendMatchesTheCpuReference)
{
    const int w = 32, h = 16;
    std::vector<uint32_t> dest(static_cast<size_t>(w) * h), sub(dest.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            dest[y * w + x] = 0xFF000000u | (static_cast<uint32_t>(x * 8) << 16) | (static_cast<uint32_t>(y * 16) << 8) | 0x40;
            // Spreads alpha over the byte range in a pattern with no relation to the destination's
            // colours. The multiplication is reduced modulo 256 so that it fits.
            uint32_t a = static_cast<uint32_t>((x * 37 + y * 11) % 256);
            // Alpha here is the share of the destination that remains, the reverse of usual
            // opacity. At 255 the texel is black and leaves the picture alone; at 0 it replaces it
            // with (200, 30, 120). The colour is therefore multiplied by 255 - a in advance: a =
            // 55 gives red 200 * 200 / 255 = 156.
            uint32_t covered = 255 - a;
            sub[y * w + x] = (a << 24) | ((200 * covered / 255) << 16) | ((30 * covered / 255) << 8) | (120 * covered / 255);
        }
    Write32(target.Get(), dest, w, h);
    ComPtr<IDirectDrawSurface7> texture = Surface(w, h, Rgb32(true), DDSCAPS_TEXTURE);
    Write32(texture.Get(), sub, w, h);
    ASSERT_EQ(device->SetTexture(0, texture.Get()), D3D_OK);
    // Without culling, the winding of the strip does not matter.
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_SRCALPHA);
    // The vertices carry no colour, so the stage passes on the texture's colour alone and does not
    // multiply it by anything.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    // Point sampling, together with the half-pixel shift in DrawQuad, gives each pixel exactly its
    // own texel, which the reference below relies on.
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
    device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    ASSERT_EQ(DrawQuad(w, h, 0.5f), D3D_OK);
    device->SetTexture(0, nullptr);
    std::vector<uint32_t> got = Read32(target.Get());
    for (int i = 0; i < w * h; ++i) {
        uint32_t s = sub[i], d = dest[i], a = s >> 24;
        for (int shift : {0, 8, 16}) {
            // Pixel (31, 0) in red: a = 31 * 37 % 256 = 123, the texel holds 200 * 132 / 255 = 103
            // and the destination 248, so the result is 103 + 248 * 123 / 255, about 222.6. The
            // tolerance of one leaves room for different rounding.
            double want = Channel(s, shift) + Channel(d, shift) * a / 255.0;
            ASSERT_NEAR(static_cast<double>(Channel(got[i], shift)), std::min(255.0, want), 1.0)
                << "pixel " << i % w << "," << i / w << " channel " << shift;
        }
    }
}

TEST_F(PlatformDDraw7Device, StageFiltersChooseBetweenPointAndLinear)
{
    // Two texels, black and white, stretched over 32 pixels.
    ComPtr<IDirectDrawSurface7> texture = Surface(2, 1, Rgb32(false), DDSCAPS_TEXTURE);
    Write32(texture.Get(), {0xFF000000u, 0xFFFFFFFFu}, 2, 1);
    ASSERT_EQ(device->SetTexture(0, texture.Get()), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
    // Only the magnification filter changes between the two passes, because two texels over 32
    // pixels is an enlargement.
    for (DWORD filter : {D3DTFG_POINT, D3DTFG_LINEAR}) {
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        ASSERT_EQ(DrawQuad(32, 16, 0.5f), D3D_OK);
        std::vector<uint32_t> row = Read32(target.Get());
        int greys = 0;
        // Read32 returns the whole target, and its first 32 entries are the top row. With linear
        // sampling, pixel x lies at (x + 0.5) / 16 - 0.5 between the texels, so pixels 8 to 23 are
        // grey. That makes 16, and the limit of 14 allows for rounding at the two ends.
        for (int x = 0; x < 32; ++x) {
            uint32_t c = row[x] & 0xFFFFFF;
            greys += c != 0 && c != 0xFFFFFF;
        }
        if (filter == D3DTFG_POINT)
            EXPECT_EQ(greys, 0) << "point sampling gives only the two texels";
        else
            EXPECT_GE(greys, 14) << "linear sampling ramps between them";
    }
}

TEST_F(PlatformDDraw7Device, LoadCopiesARectangleAndClearFillsTheViewport)
{
    ComPtr<IDirectDrawSurface7> from = Surface(8, 8, Rgb32(false), DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
    ComPtr<IDirectDrawSurface7> to = Surface(8, 8, Rgb32(false), DDSCAPS_TEXTURE);
    ComPtr<IDirectDrawSurface7> narrow = Surface(8, 8, Rgb565(), DDSCAPS_TEXTURE);
    ASSERT_EQ(Fill(from.Get(), nullptr, 0x00445566), DD_OK);
    ASSERT_EQ(Fill(to.Get(), nullptr, 0), DD_OK);
    RECT part{1, 1, 4, 3};
    POINT at{4, 5};
    // The rectangle is 3 wide and 2 high, so at (4, 5) it covers columns 4 to 6 of rows 5 and 6.
    // The checks take two opposite corners of it and two pixels just outside.
    ASSERT_EQ(device->Load(to.Get(), &at, from.Get(), &part, 0), D3D_OK);
    std::vector<uint32_t> got = Read32(to.Get());
    EXPECT_EQ(got[5 * 8 + 4], 0x00445566u);
    EXPECT_EQ(got[6 * 8 + 6], 0x00445566u);
    EXPECT_EQ(got[7 * 8 + 7], 0u);
    EXPECT_EQ(got[5 * 8 + 3], 0u);
    // Column 6 plus a width of 3 ends at 9 on a surface 8 wide. Load refuses this and does not
    // clip.
    POINT tooFar{6, 6};
    EXPECT_EQ(device->Load(to.Get(), &tooFar, from.Get(), &part, 0), DDERR_INVALIDRECT);
    // Null point and rectangle mean the whole surface. Unlike Blt, Load does not convert between
    // formats.
    EXPECT_EQ(device->Load(narrow.Get(), nullptr, from.Get(), nullptr, 0), DDERR_INVALIDPIXELFORMAT);

    D3DVIEWPORT7 view{4, 2, 8, 4, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&view), D3D_OK);
    // With no rectangles given, the clear covers the viewport: columns 4 to 11 and rows 2 to 5.
    // The checks take its first and last pixel, then the row just below.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00FF8000, 1.0f, 0), D3D_OK);
    got = Read32(target.Get());
    EXPECT_EQ(got[2 * 32 + 4] & 0xFFFFFF, 0xFF8000u);
    EXPECT_EQ(got[5 * 32 + 11] & 0xFFFFFF, 0xFF8000u);
    EXPECT_EQ(got[6 * 32 + 4] & 0xFFFFFF, 0u) << "below the viewport";
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | 0x2, 0, 1.0f, 0), DDERR_INVALIDPARAMS) << "no z-buffer";
}

TEST_F(PlatformDDraw7Device, DrawsInto565Targets)
{
    ComPtr<IDirectDrawSurface7> narrow = Surface(16, 8, Rgb565(), DDSCAPS_3DDEVICE);
    // The device moves to a second, smaller target of another format; the fixture's 32-bit target
    // plays no part in this test.
    ASSERT_EQ(device->SetRenderTarget(narrow.Get(), 0), D3D_OK);
    ComPtr<IDirectDrawSurface7> texture = Surface(1, 1, Rgb32(false), DDSCAPS_TEXTURE);
    Write32(texture.Get(), {0xFFFF0000u}, 1, 1);
    ASSERT_EQ(device->SetTexture(0, texture.Get()), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The quad fills only the left half of the 16 columns, so pixel 3 must be drawn and pixel 12
    // must still be zero.
    ASSERT_EQ(DrawQuad(8, 8, 0.5f), D3D_OK);
    std::vector<uint8_t> got = Read(narrow.Get(), 2);
    // Puts the two bytes of pixel 3 together, low byte first. Full red sets the top five bits, 31
    // << 11 = 0xF800.
    EXPECT_EQ(got[2 * 3] | (got[2 * 3 + 1] << 8), 0xF800) << "red inside the quad";
    EXPECT_EQ(got[2 * 12] | (got[2 * 12 + 1] << 8), 0) << "black beside it";
}
