// The DirectDraw 7 presenter core on the platform's software DirectDraw: the display modes
// it takes, the stretch blit or textured quad by surface usage (the back buffer read back),
// the snapshot, a lost primary surface turned into a reset, and the device states the
// textured quad leaves behind.
#include "dx7_presenter.h"
#include "ddraw_test_support.h"
#include "subpic_test_support.h"

#include "api/app_settings.h"

#include <cstring>

using namespace presentertest;

namespace {

// The identifier with which the factory creates a presenter in these tests.
constexpr CLSID kRM7 = {0x97B3462E, 0x1752, 0x4DFB, {0xA0, 0x38, 0x27, 0x10, 0x60, 0xBC, 0x7A, 0x94}};
constexpr int kW = 160, kH = 120;

// Red holds x, green holds y and blue is fixed at 0x80, so within 256 by 256 pixels each position
// has its own colour and a shifted, flipped or swapped picture shows. (7, 100) gives 0x076480.
uint32_t Pattern(int x, int y)
{
    return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) | 0x80u;
}

// Gives the tests access to the protected surfaces, so they can write a video frame and read back
// what was drawn.
class TestDx7 final : public renderers::CDX7AllocatorPresenter {
public:
    TestDx7(HWND window, HRESULT& hr) : CDX7AllocatorPresenter(window, hr) {}

    // Takes the place of a decoder: sets the native size, allocates the surfaces and writes the
    // pattern into the video surface. The first failing call ends it with its result.
    HRESULT ShowPattern(int width, int height)
    {
        m_nativeVideoSize = {width, height};
        HRESULT hr = AllocVideoSurfaces();
        if (FAILED(hr))
            return hr;
        DDSURFACEDESC2 locked{};
        // DirectDraw checks the size field of its structures, so it has to be filled in before the
        // call.
        locked.dwSize = sizeof(locked);
        if (FAILED(hr = m_videoSurface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr)))
            return hr;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The top byte is set to opaque. Rows are found through lPitch, since a surface
                // row may be longer than width * 4 bytes. Copying four bytes per pixel assumes a
                // 32-bit surface.
                const uint32_t p = 0xFF000000u | Pattern(x, y);
                std::memcpy(static_cast<uint8_t*>(locked.lpSurface) + y * locked.lPitch + x * 4, &p, 4);
            }
        return m_videoSurface->Unlock(nullptr);
    }

    // Returns the colour without its top byte, or 0 when the lock fails. A failed lock cannot look
    // like a match, because a pattern pixel has 0x80 in blue.
    uint32_t BackBufferPixel(int x, int y)
    {
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof(locked);
        uint32_t p = 0;
        if (SUCCEEDED(m_backBuffer->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) {
            std::memcpy(&p, static_cast<uint8_t*>(locked.lpSurface) + y * locked.lPitch + x * 4, 4);
            m_backBuffer->Unlock(nullptr);
        }
        return p & 0xFFFFFFu;
    }
    DWORD VideoBits()
    {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        m_videoSurface->GetSurfaceDesc(&desc);
        return desc.ddpfPixelFormat.dwRGBBitCount;
    }
    bool ResetPosted() const { return m_resetPending; }
};

// The display depth is shared by the tests in the process. The destructor puts it at 32 however
// the scope is left, so a case cannot pass its depth on.
class ScopedDepth {
public:
    explicit ScopedDepth(DWORD bits) { ddrawtest::SetDisplayDepth(bits); }
    ~ScopedDepth() { ddrawtest::SetDisplayDepth(32); }
};

class Dx7Presenter : public ::testing::Test {
protected:
    void SetUp() override { m_window = HeadlessWindow(kW, kH); }
    void TearDown() override
    {
        // The settings and the reset handler are global, and both are put back here so that the
        // next test starts without this one's changes.
        GetRendererSettings() = m_settings;
        SetPresenterResetHandler(nullptr, nullptr);
        DestroyWindow(m_window);
    }
    // Starts hr as a failure, so that S_OK must come from the constructor. The helper of the same
    // name needs its namespace here, because this member hides it.
    ComPtr<TestDx7> Make(HRESULT& hr)
    {
        hr = E_FAIL;
        return presentertest::Make<TestDx7>(m_window, hr);
    }
    HWND m_window = nullptr;
    // Copied when the fixture is built, before a test body can change anything.
    RendererSettings m_settings = GetRendererSettings();
};

TEST_F(Dx7Presenter, DisplayModes)
{
    struct Case {
        DWORD bits;
        HRESULT want;
    } cases[] = {{8, DDERR_INVALIDMODE}, {16, S_OK}, {32, S_OK}};
    for (const Case& c : cases) {
        ScopedDepth depth(c.bits);
        // A pointer that is not null shows whether the factory clears it: at 8 bits the call must
        // fail and also leave null.
        ISubPicAllocatorPresenter* made = reinterpret_cast<ISubPicAllocatorPresenter*>(1);
        EXPECT_EQ(CreateDX7AllocatorPresenter(kRM7, m_window, &made), c.want) << c.bits;
        EXPECT_EQ(made != nullptr, c.want == S_OK) << c.bits;
        if (made)
            made->Release();
    }
    // The identifier of the renderless VMR-7 presenter and unknown ones are refused here.
    ISubPicAllocatorPresenter* made = nullptr;
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_EVRAllocatorPresenter, m_window, &made), E_FAIL);
}

TEST_F(Dx7Presenter, SurfaceUsageChoosesTheStretchBlitOrTheTexturedQuad)
{
    struct Case {
        int usage;
        bool quad;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        // Set before the presenter is created, so that construction and surface allocation both
        // run under the new value.
        GetRendererSettings().APSurfaceUsage = c.usage;
        HRESULT hr;
        auto presenter = Make(hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(presenter->ShowPattern(kW, kH), S_OK);
        EXPECT_EQ(presenter->DrawsTexturedQuad(), c.quad) << c.usage;
        EXPECT_EQ(presenter->VideoBits(), 32u);
        // Window and video have the same size as the frame, so nothing is scaled and pixels can be
        // compared exactly.
        presenter->SetVideoPosition(RECT{0, 0, kW, kH}, RECT{0, 0, kW, kH});
        // The first and last pixels reveal an offset of one at an edge. The last, (159, 119), must
        // read 0x9F7780.
        ASSERT_TRUE(presenter->PaintFrame(true)) << c.usage;
        // Same size both ways: the pixels come through unchanged (the quad samples texel centres).
        for (POINT p : {POINT{0, 0}, POINT{kW / 2, kH / 3}, POINT{kW - 1, kH - 1}})
            EXPECT_EQ(presenter->BackBufferPixel(p.x, p.y), Pattern(p.x, p.y)) << c.usage << " " << p.x << "," << p.y;
    }
}

TEST_F(Dx7Presenter, TheTexturedQuadPutsBackTheStatesItChanged)
{
    GetRendererSettings().APSurfaceUsage = 2;
    HRESULT hr;
    auto presenter = Make(hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(presenter->ShowPattern(kW, kH), S_OK);
    IDirect3DDevice7* device = presenter->Device();
    // These three values are set before the paint and must read back the same after it.
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
    presenter->SetVideoPosition(RECT{0, 0, kW, kH}, RECT{0, 0, kW, kH});
    ASSERT_TRUE(presenter->PaintFrame(true));
    // None of the expected values is 0, so a query that wrote nothing would fail the checks.
    DWORD cull = 0, blend = 0, filter = 0;
    device->GetRenderState(D3DRENDERSTATE_CULLMODE, &cull);
    device->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &blend);
    device->GetTextureStageState(0, D3DTSS_MAGFILTER, &filter);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(blend, static_cast<DWORD>(TRUE));
    EXPECT_EQ(filter, static_cast<DWORD>(D3DTFG_POINT));
}

TEST_F(Dx7Presenter, SnapshotAndItsSize)
{
    HRESULT hr;
    auto presenter = Make(hr);
    ASSERT_EQ(hr, S_OK);
    DWORD size = 0;
    // A null buffer asks for the size. Without a video surface that fails, and a missing size
    // pointer is reported on its own.
    EXPECT_EQ(presenter->GetCurrentImage(nullptr, &size), E_FAIL); // no video surface yet
    EXPECT_EQ(presenter->GetCurrentImage(nullptr, nullptr), E_POINTER);
    ASSERT_EQ(presenter->ShowPattern(kW, kH), S_OK);
    ASSERT_EQ(presenter->GetCurrentImage(nullptr, &size), S_OK);
    // A 40-byte header and four bytes per pixel: 160 * 120 * 4 + 40 = 76840.
    EXPECT_EQ(size, static_cast<DWORD>(kW * kH * 4 + 40));
    std::vector<uint8_t> dib(size);
    // One byte too few must be refused.
    DWORD small = size - 1;
    EXPECT_EQ(presenter->GetCurrentImage(dib.data(), &small), E_OUTOFMEMORY);
    ASSERT_EQ(presenter->GetCurrentImage(dib.data(), &size), S_OK);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, dib.data(), 40);
    // A positive height marks a DIB whose rows run from bottom to top.
    EXPECT_EQ(header.biHeight, kH);
    EXPECT_EQ(header.biBitCount, 32);
    // Bottom-up rows.
    for (POINT p : {POINT{0, 0}, POINT{7, 100}, POINT{kW - 1, kH - 1}}) {
        uint32_t pixel = 0;
        // The top row is stored last: pixel (0, 0) lies at 40 + 119 * 160 * 4 = 76200.
        std::memcpy(&pixel, dib.data() + 40 + ((kH - 1 - p.y) * kW + p.x) * 4, 4);
        EXPECT_EQ(pixel & 0xFFFFFFu, Pattern(p.x, p.y)) << p.x << "," << p.y;
    }
    EXPECT_EQ(presenter->SetCustomPixelShader("ps", "ps_2_0"), E_NOTIMPL);
    EXPECT_EQ(presenter->SetCustomPixelShaderEx("ps", "ps_2_0", true), E_NOTIMPL);
    EXPECT_TRUE(presenter->RequestDeviceReset());
    EXPECT_FALSE(presenter->ResetNeeded());
}

TEST_F(Dx7Presenter, ALostPrimarySurfaceAsksTheHostForAReset)
{
    HRESULT hr;
    auto presenter = Make(hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(presenter->ShowPattern(kW, kH), S_OK);
    presenter->SetVideoPosition(RECT{0, 0, kW, kH}, RECT{0, 0, kW, kH});
    // Static because a lambda that becomes a plain function pointer cannot capture a local. It is
    // cleared in a separate statement so that a repeated run starts from 0 again.
    static int asked;
    asked = 0;
    // The handler counts and does not reset, so the request stays pending until the test calls
    // ResetDevice.
    SetPresenterResetHandler([](ISubPicAllocatorPresenter*, void*) { ++asked; }, nullptr);
    ddrawtest::LoseSurfaces();
    // The paint that meets the lost surface fails, marks the reset as needed and calls the handler
    // once.
    EXPECT_FALSE(presenter->PaintFrame(true));
    EXPECT_TRUE(presenter->ResetNeeded());
    EXPECT_TRUE(presenter->ResetPosted());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(presenter->PaintFrame(true)); // asked once until the reset
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(presenter->ResetDevice());
    EXPECT_FALSE(presenter->ResetNeeded());
    EXPECT_FALSE(presenter->ResetPosted());
    EXPECT_TRUE(presenter->PaintFrame(true));

    // Without a host the presenter resets itself at its next paint.
    SetPresenterResetHandler(nullptr, nullptr);
    ddrawtest::LoseSurfaces();
    // The first paint finds the loss and fails. The second resets and then succeeds.
    EXPECT_FALSE(presenter->PaintFrame(true));
    EXPECT_TRUE(presenter->ResetNeeded());
    EXPECT_TRUE(presenter->PaintFrame(true));
    EXPECT_FALSE(presenter->ResetNeeded());
}

} // namespace
