// The Direct3D 9 presenter on the software device and a headless window: creation by
// settings and adapter, the queue and subpicture size it picks, resets, painting (read back
// from the back buffer and compared with CPU references) and snapshots (read back by
// stb_image's BMP reader).
#include "dx9_test_front_end.h"
#include "subpic_test_support.h"

#include "api/app_settings.h"
#include "d3d9/d3d9_test_support.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

using namespace presentertest;

namespace {

// Puts the renderer settings and run-time record back at the end of a test.
class ScopedSettings {
public:
    // The fixture holds this object as a member, so the copies are made before SetUp runs and put
    // back after TearDown, when the presenter is already gone.
    ScopedSettings() : m_settings(GetRendererSettings()), m_data(GetRendererData()) {}
    ~ScopedSettings()
    {
        GetRendererSettings() = m_settings;
        // Just these two fields of the run-time record go back. A test that writes another field
        // of it has to restore that field itself.
        GetRendererData().statsLevel = m_data.statsLevel;
        GetRendererData().resetStats = m_data.resetStats;
    }

private:
    RendererSettings m_settings;
    CRendererData m_data;
};

class Dx9Presenter : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but googletest still calls TearDown.
    void SetUp() override
    {
        m_window = HeadlessWindow(m_width, m_height);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override
    {
        // The presenter goes before the window it was created on. The reset handler is set through
        // a free function and would stay in force for the next test, so it is removed here.
        m_presenter.Reset();
        DestroyWindow(m_window);
        SetPresenterResetHandler(nullptr, nullptr);
    }
    // The new presenter is built before the assignment releases the old one, so a test that calls
    // this in a loop has two of them on the same window for a moment. The assertion leaves this
    // helper alone; the calling test runs on after a failure.
    void Make()
    {
        // Starts as a failure, so a constructor that never writes the result cannot pass for a
        // success.
        HRESULT hr = E_FAIL;
        std::wstring error;
        // The namespace is spelled out because the member function Make hides the free template of
        // the same name.
        m_presenter = presentertest::Make<TestFrontEnd>(m_window, hr, error);
        ASSERT_EQ(hr, S_OK) << std::string(error.begin(), error.end());
        EXPECT_EQ(error, L"");
    }
    void Place(RECT video)
    {
        m_presenter->SetVideoPosition(RECT{0, 0, m_width, m_height}, video);
    }
    // Members and not constants: a test may change them, but then has to recreate the window,
    // because SetUp has already used the old values.
    int m_width = 320, m_height = 240;
    HWND m_window = nullptr;
    ComPtr<TestFrontEnd> m_presenter;
    ScopedSettings m_restore;
};

TEST_F(Dx9Presenter, SurfaceFormatByAdapterVendor)
{
    struct Case {
        DWORD vendor;
        D3DFORMAT format;
    } cases[] = {{0x1002, D3DFMT_X8R8G8B8}, {0x10DE, D3DFMT_A8R8G8B8}, {0, D3DFMT_A8R8G8B8}};
    // The loop changes nothing but the vendor in a copy of this identity. The original is put back
    // before the second half of the test, which expects the format with alpha again.
    const d3d9test::AdapterIdentity original = d3d9test::CurrentAdapterIdentity();
    for (const Case& c : cases) {
        d3d9test::AdapterIdentity id = original;
        id.vendorId = c.vendor;
        d3d9test::SetAdapterIdentity(id);
        // The identity has to be in place before this call, so every case gets a presenter of its
        // own.
        Make();
        EXPECT_EQ(m_presenter->SurfaceFormat(), c.format) << c.vendor;
    }
    d3d9test::SetAdapterIdentity(original);
    // Colour depth settings that need what this device lacks change nothing.
    GetRendererSettings().Presenter.EVRHighColorRes = true;
    GetRendererSettings().Presenter.VMRFullFloatingPointProcessing = true;
    Make();
    EXPECT_EQ(m_presenter->SurfaceFormat(), D3DFMT_A8R8G8B8);
    EXPECT_FALSE(GetRendererData().floatVolumeFiltering);
}

TEST_F(Dx9Presenter, QueueAndSubpictureSizeFromTheSettings)
{
    // A queue size of 0 gives the queue without a thread, and the sizes 1, 2 and 4 give the
    // threaded one. Resolution settings 0 and 10 both end at 1920x1080.
    struct Case {
        int maxRes, queueSize;
        SIZE want;
        bool threaded;
    } cases[] = {
        {0, 0, {1920, 1080}, false}, {10, 4, {1920, 1080}, true}, {1, 1, {1024, 768}, true},
        {2, 0, {800, 600}, false},   {9, 2, {1280, 720}, true},
    };
    for (const Case& c : cases) {
        GetRendererSettings().SPCMaxRes = c.maxRes;
        GetRendererSettings().SPCSize = c.queueSize;
        Make();
        EXPECT_EQ(m_presenter->SubPicTextureSize().cx, c.want.cx) << c.maxRes;
        EXPECT_EQ(m_presenter->SubPicTextureSize().cy, c.want.cy) << c.maxRes;
        ISubPicQueue* queue = m_presenter->Queue();
        ASSERT_NE(queue, nullptr);
        // The two casts check the class from both sides: exactly one of them may succeed, and
        // which one depends on the queue size.
        EXPECT_EQ(dynamic_cast<renderers::CSubPicQueue*>(queue) != nullptr, c.threaded);
        EXPECT_EQ(dynamic_cast<renderers::CSubPicQueueNoThread*>(queue) != nullptr, !c.threaded);
    }
}

// Lives at namespace scope because the handler that counts with it captures nothing. The test
// zeroes it before use.
int g_resetCalls = 0;

TEST_F(Dx9Presenter, TwoResetRequestsAskTheHostOnce)
{
    Make();
    g_resetCalls = 0;
    // The handler counts and does not reset the device, so the request stays pending until the
    // test calls ResetDevice itself.
    SetPresenterResetHandler([](ISubPicAllocatorPresenter*, void*) { ++g_resetCalls; }, nullptr);
    EXPECT_TRUE(m_presenter->RequestDeviceReset());
    // The second request is still reported as accepted, but it finds one pending and does not call
    // the handler again.
    EXPECT_TRUE(m_presenter->RequestDeviceReset());
    EXPECT_EQ(g_resetCalls, 1);
    ASSERT_EQ(m_presenter->ShowPattern(64, 48), S_OK);
    Place(RECT{0, 0, m_width, m_height});
    EXPECT_FALSE(m_presenter->PaintFrame(true)); // waits for the host
    EXPECT_EQ(g_resetCalls, 1);
    // The reset clears the pending request, which is why the next RequestDeviceReset reaches the
    // handler and brings the count to 2.
    EXPECT_TRUE(m_presenter->ResetDevice());
    EXPECT_FALSE(m_presenter->ResetRequested());
    // A count of 1 shows that the reset did not leave the previous device alive beside the new
    // one.
    EXPECT_EQ(d3d9test::LiveDeviceCount(), 1);
    EXPECT_TRUE(m_presenter->RequestDeviceReset());
    EXPECT_EQ(g_resetCalls, 2);
}

TEST_F(Dx9Presenter, WithoutAHostALostDeviceIsResetAtTheNextPaint)
{
    Make();
    ASSERT_EQ(m_presenter->ShowPattern(64, 48), S_OK);
    Place(RECT{0, 0, m_width, m_height});
    ASSERT_TRUE(m_presenter->PaintFrame(true));
    // Kept for comparing addresses and never dereferenced, since the reset may destroy this
    // device.
    IDirect3DDevice9* before = m_presenter->Device();
    d3d9test::LoseDevices();
    m_presenter->PaintFrame(true); // presents into a lost device: a reset is requested
    EXPECT_TRUE(m_presenter->ResetRequested());
    // No handler is set in this test, so the paint carries out the pending reset itself and then
    // draws on the new device.
    EXPECT_TRUE(m_presenter->PaintFrame(true));
    EXPECT_FALSE(m_presenter->ResetRequested());
    EXPECT_NE(m_presenter->Device(), before);
    EXPECT_EQ(d3d9test::LiveDeviceCount(), 1);
}

TEST_F(Dx9Presenter, NothingIsPaintedWithoutAWindowOrVideo)
{
    Make();
    // The height is valid here, so the zero width alone has to stop the paint.
    m_presenter->SetVideoPosition(RECT{0, 0, 0, 240}, RECT{0, 0, 0, 240});
    EXPECT_FALSE(m_presenter->PaintFrame(true)); // no width
    // The window is now valid, but ShowPattern was never called, so the presenter has no native
    // video size.
    Place(RECT{0, 0, m_width, m_height});
    EXPECT_FALSE(m_presenter->PaintFrame(true)); // no video size yet
}

TEST_F(Dx9Presenter, CurrentImageIsABottomUpBitmapOfTheVideo)
{
    Make();
    // Both sizes are below 256, so the pattern does not repeat and a flipped, shifted or mirrored
    // image cannot match it.
    const int w = 50, h = 30;
    ASSERT_EQ(m_presenter->ShowPattern(w, h), S_OK);
    DWORD size = 0;
    EXPECT_EQ(m_presenter->GetCurrentImage(nullptr, nullptr), E_POINTER);
    // A null buffer with a size pointer asks for the size alone: 40 bytes of header and 4 * 50 *
    // 30 = 6000 bytes of pixels, 6040 in all.
    ASSERT_EQ(m_presenter->GetCurrentImage(nullptr, &size), S_OK);
    EXPECT_EQ(size, 40u + 4u * w * h);
    // GetCurrentImage delivers the bitmap without a file header, so 14 bytes are left free in
    // front for one.
    std::vector<uint8_t> file(14 + size);
    // One byte too few must be refused. The short size has its own variable so that the real one
    // stays intact for the next call.
    DWORD shortSize = size - 1;
    EXPECT_EQ(m_presenter->GetCurrentImage(file.data() + 14, &shortSize), E_OUTOFMEMORY);
    ASSERT_EQ(m_presenter->GetCurrentImage(file.data() + 14, &size), S_OK);
    BITMAPFILEHEADER header{};
    // The bytes "BM" in little-endian order, without which the reader does not take the data for a
    // BMP.
    header.bfType = 0x4D42;
    header.bfSize = static_cast<DWORD>(file.size());
    header.bfOffBits = 14 + 40;
    std::memcpy(file.data(), &header, 14);
    int bw = 0, bh = 0, channels = 0;
    // The reader returns rows from the top down whatever the order in the file, and 3 asks for R,
    // G, B. The pixel at (0, 0) is therefore compared with the pattern at (0, 0).
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &bw, &bh, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(bw, w);
    ASSERT_EQ(bh, h);
    // Mismatches are counted, so a broken image gives one failure and not up to 1500.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const stbi_uc* p = pixels + (static_cast<size_t>(y) * w + x) * 3;
            const uint32_t want = PatternPixel(x, y);
            wrong += p[0] != ((want >> 16) & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != (want & 0xFF);
        }
    stbi_image_free(pixels);
    EXPECT_EQ(wrong, 0);
}

// Bilinear with pixel centres aligned, clamped at the edges, of the pattern.
uint32_t ReferenceScaled(int x, int y, int vw, int vh, int ww, int wh)
{
    // With 64 video columns on 320 window columns, x = 10 gives 10.5 * 0.2 - 0.5 = 1.6: column 1
    // with weight 0.4 and column 2 with weight 0.6. For x = 0 the result is -0.4, which is clamped
    // to 0.
    const double sx = std::clamp((x + 0.5) * vw / ww - 0.5, 0.0, vw - 1.0);
    const double sy = std::clamp((y + 0.5) * vh / wh - 0.5, 0.0, vh - 1.0);
    const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
    // At the last column or row the neighbour is the pixel itself, so the pattern is never sampled
    // outside the video.
    const int x1 = std::min(x0 + 1, vw - 1), y1 = std::min(y0 + 1, vh - 1);
    const double fx = sx - x0, fy = sy - y0;
    uint32_t out = 0;
    // The alpha byte is left out and stays 0 in the result, which is why Distance does not look at
    // it either.
    for (int shift : {0, 8, 16}) {
        auto c = [&](int px, int py) { return static_cast<double>((PatternPixel(px, py) >> shift) & 0xFF); };
        const double v = (c(x0, y0) * (1 - fx) + c(x1, y0) * fx) * (1 - fy) + (c(x0, y1) * (1 - fx) + c(x1, y1) * fx) * fy;
        out |= static_cast<uint32_t>(std::lround(v)) << shift;
    }
    return out;
}

int Distance(uint32_t a, uint32_t b)
{
    int worst = 0;
    // The channels become signed before the subtraction; unsigned values would wrap when b is the
    // larger.
    for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

TEST_F(Dx9Presenter, PaintScalesTheVideoLinearlyAndBlendsTheSubtitle)
{
    for (int usage : {2, 1}) {
        GetRendererSettings().APSurfaceUsage = usage; // textures, or plain surfaces and StretchRect
        // Size 0 picks the queue without a thread, so the subtitle in the painted frame does not
        // depend on the timing of a worker.
        GetRendererSettings().SPCSize = 0;
        Make();
        const int vw = 64, vh = 48;
        ASSERT_EQ(m_presenter->ShowPattern(vw, vh), S_OK);
        EXPECT_EQ(m_presenter->SurfaceKind(), usage == 2 ? 1 : 0);
        auto provider = presentertest::Make<FakeProvider>(std::vector<Segment>{{0, 10 * kSecond}});
        m_presenter->SetSubtitleProvider(provider.Get());
        Place(RECT{0, 0, m_width, m_height});
        // One second lies inside the provider's only segment, 0 to 10 seconds, so the subtitle is
        // due in this frame.
        m_presenter->SetCurrentTime(kSecond);
        ASSERT_TRUE(m_presenter->PaintFrame(true));
        const std::vector<uint32_t> back = m_presenter->BackBuffer(m_width, m_height);
        ASSERT_FALSE(back.empty());
        // The box covers the middle third of the window; the alpha 0x80 keeps about half
        // the video and adds green 0x7F.
        int worstPlain = 0, worstBox = 0;
        for (int y = 2; y < m_height - 2; ++y)
            for (int x = 2; x < m_width - 2; ++x) {
                const uint32_t video = ReferenceScaled(x, y, vw, vh, m_width, m_height);
                // In a 320x240 window this holds for columns 108 to 210 and rows 82 to 157, and
                // nearBox for columns 104 to 215 and rows 78 to 162. Pixels between the two belong
                // to the filtered edge of the box and are not compared.
                const bool inBox = x > m_width / 3 + 1 && x < m_width * 2 / 3 - 2 && y > m_height / 3 + 1 &&
                                   y < m_height * 2 / 3 - 2;
                const bool nearBox = x >= m_width / 3 - 2 && x <= m_width * 2 / 3 + 2 && y >= m_height / 3 - 2 &&
                                     y <= m_height * 2 / 3 + 2;
                const uint32_t got = back[static_cast<size_t>(y) * m_width + x];
                if (inBox) {
                    uint32_t want = 0;
                    for (int shift : {0, 8, 16}) {
                        // The subtitle colour is added whole and the video is scaled by 0x80 /
                        // 255. Blue 128 becomes 0 + 64 = 64, and green 24 becomes 127 + 12 = 139.
                        const uint32_t s = (0x80007F00u >> shift) & 0xFF;
                        const uint32_t v = (video >> shift) & 0xFF;
                        want |= std::min<uint32_t>(255, s + (v * 0x80 + 127) / 255) << shift;
                    }
                    worstBox = std::max(worstBox, Distance(got, want));
                } else if (!nearBox) {
                    worstPlain = std::max(worstPlain, Distance(got, video));
                }
            }
        // The path over plain surfaces and StretchRect gets the wider limits, 6 and 7 against 3
        // and 4 for textures.
        EXPECT_LE(worstPlain, usage == 2 ? 3 : 6) << usage;
        EXPECT_LE(worstBox, usage == 2 ? 4 : 7) << usage;
    }
}

TEST_F(Dx9Presenter, StatisticsAreDrawnWhereTheirLevelPutsThem)
{
    m_width = 800;
    m_height = 600;
    // SetUp made a window of the old size. It is replaced before Make, because the presenter is
    // created on the window.
    DestroyWindow(m_window);
    m_window = HeadlessWindow(m_width, m_height);
    Make();
    ASSERT_EQ(m_presenter->ShowPattern(16, 16), S_OK);
    m_presenter->SetFrameDuration(400000);
    Place(RECT{0, 0, m_width, m_height});
    // Rows of red text pixels (0xFF3333 drawn over the black shadow) and darkened graph panel.
    auto measure = [&](int level, int* textRows, bool* graph) {
        GetRendererData().statsLevel = level;
        ASSERT_TRUE(m_presenter->PaintFrame(true));
        const std::vector<uint32_t> back = m_presenter->BackBuffer(m_width, m_height);
        *textRows = 0;
        // Stops 280 rows above the bottom, so the area of the graph does not add to the text rows.
        for (int y = 40; y < m_height - 280; ++y) {
            bool red = false;
            for (int x = 40; x < m_width && !red; ++x) {
                const uint32_t p = back[static_cast<size_t>(y) * m_width + x];
                // The video cannot pass for text: the 16x16 pattern has red of at most 15 and blue
                // 128.
                red = ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110;
            }
            *textRows += red;
        }
        // The pattern is all blue 128; the panel darkens it (alpha 80 of black).
        const uint32_t panel = back[static_cast<size_t>(m_height - 30) * m_width + (m_width - 40)];
        *graph = (panel & 0xFF) < 110;
    };
    int none = 0, full = 0, brief = 0, briefest = 0;
    // The start values are the opposite of what is expected below, so a measurement that ends
    // early at its assertion also fails these checks.
    bool graphNone = true, graphFull = false, graphBrief = false, graphBriefest = true;
    // Without the panel the sampled pixel keeps blue 128. With it, about 128 * 175 / 255 = 88 is
    // left, below the limit of 110.
    measure(0, &none, &graphNone);
    measure(1, &full, &graphFull);
    measure(2, &brief, &graphBrief);
    measure(3, &briefest, &graphBriefest);
    EXPECT_EQ(none, 0);
    EXPECT_FALSE(graphNone);
    EXPECT_GT(full, brief);
    EXPECT_GT(brief, 0);
    EXPECT_EQ(brief, briefest); // the same lines; only the graph differs
    EXPECT_TRUE(graphFull);
    EXPECT_TRUE(graphBrief);
    EXPECT_FALSE(graphBriefest);
}

TEST_F(Dx9Presenter, AlphaBitmapComesOnlyFromADibSection)
{
    Make();
    ASSERT_EQ(m_presenter->ShowPattern(32, 32), S_OK);
    Place(RECT{0, 0, m_width, m_height});
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 16;
    // A negative height makes the rows run from the top down.
    info.bmiHeader.biHeight = -8;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    VMR9AlphaBitmap parameters{};
    parameters.dwFlags = VMR9AlphaBitmap_hDC;
    parameters.hdc = dc;
    parameters.rSrc = {0, 0, 16, 8};
    m_presenter->SetAlphaBitmapParameters(parameters);
    // The pixels are taken over during the call, 512 bytes for 16x8, while the texture is checked
    // after the next paint.
    EXPECT_EQ(m_presenter->AlphaPixelBytes(), 16u * 8u * 4u);
    ASSERT_TRUE(m_presenter->PaintFrame(true));
    EXPECT_NE(m_presenter->AlphaTexture(), nullptr);
    parameters.dwFlags = VMR9AlphaBitmap_Disable;
    m_presenter->SetAlphaBitmapParameters(parameters);
    // Disabling drops the pixels at once; by the end of the following paint the texture is gone
    // too.
    EXPECT_EQ(m_presenter->AlphaPixelBytes(), 0u);
    ASSERT_TRUE(m_presenter->PaintFrame(true));
    EXPECT_EQ(m_presenter->AlphaTexture(), nullptr);
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(section);
    DeleteDC(dc);
}

} // namespace
