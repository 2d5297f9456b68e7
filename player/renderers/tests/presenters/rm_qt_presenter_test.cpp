// The RealMedia and QuickTime presenters driven as their playback hosts drive them: a format
// announcement, then raw pictures, read back through GetCurrentImage. YUV pictures are
// checked against libswscale's BT.601 conversion, RGB pictures exactly; pictures the
// presenters cannot show give the notice; rectangles outside the picture are refused, also
// while another thread re-announces the format.
#include "subpic_test_support.h"

#include "api/library_state.h"
#include "renderers/presenter.h"
#include "renderers/video_surfaces.h"
#include "surface_host_blit.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstring>
#include <thread>

using namespace presentertest;

namespace {

// The first two identifiers go to the Direct3D 9 creator and the last two to the DirectDraw 7 one;
// the dx7 flag in kRealMedia and kQuickTime has to agree with that split.
constexpr CLSID kRM9 = {0xA1542F93, 0xEB53, 0x4E11, {0x8D, 0x34, 0x05, 0xC5, 0x7A, 0xBA, 0x92, 0x07}};
constexpr CLSID kQT9 = {0x622A4032, 0x70CE, 0x4040, {0x82, 0x31, 0x0F, 0x24, 0xF2, 0x88, 0x66, 0x18}};
constexpr CLSID kRM7 = {0x97B3462E, 0x1752, 0x4DFB, {0xA0, 0x38, 0x27, 0x10, 0x60, 0xBC, 0x7A, 0x94}};
constexpr CLSID kQT7 = {0x36CC5A71, 0x441C, 0x462A, {0x9D, 0x10, 0x48, 0xA1, 0x94, 0x85, 0x93, 0x8D}};

// Both sizes are even, as the subsampled pictures need: I420 chroma planes come out as 32 x 24,
// and a YUY2 row holds 32 whole pixel pairs. They also keep the test patterns within a byte per
// channel, so check I420Picture, Yuy2Picture and RgbPixel before enlarging them.
constexpr int kW = 64, kH = 48;

// One presenter under test. The name appears in failure messages, and dx7 selects which creator
// receives the identifier.
struct PresenterKind {
    const char* name;
    const CLSID* clsid;
    bool dx7;
};

// Makes the presenter with the creator that fits its kind. A failure is recorded with EXPECT
// because a function returning a value cannot use ASSERT; callers therefore check the returned
// pointer themselves before using it.
ComPtr<ISubPicAllocatorPresenter> Create(const PresenterKind& kind, HWND window)
{
    ISubPicAllocatorPresenter* made = nullptr;
    const HRESULT hr = kind.dx7 ? CreateDX7AllocatorPresenter(*kind.clsid, window, &made)
                                : CreateDX9AllocatorPresenter(*kind.clsid, window, false, &made);
    EXPECT_EQ(hr, S_OK) << kind.name << " " << std::string(g_RendererCreateError.begin(), g_RendererCreateError.end());
    // Attach takes over the reference the creator handed out, so no extra one is added and the
    // presenter goes away with its last ComPtr.
    return ComPtr<ISubPicAllocatorPresenter>::Attach(made);
}

// The snapshot as top-down 0x00RRGGBB pixels.
std::vector<uint32_t> Snapshot(ISubPicAllocatorPresenter* presenter, int& width, int& height)
{
    // GetCurrentImage is called twice: with a null buffer it reports the size needed, then it
    // fills a buffer of that size. Anything below 40 bytes could not even hold the
    // BITMAPINFOHEADER, and each failure gives an empty vector with width and height left as they
    // were.
    DWORD size = 0;
    if (FAILED(presenter->GetCurrentImage(nullptr, &size)) || size < 40)
        return {};
    std::vector<uint8_t> dib(size);
    if (FAILED(presenter->GetCurrentImage(dib.data(), &size)))
        return {};
    BITMAPINFOHEADER header{};
    std::memcpy(&header, dib.data(), 40);
    width = header.biWidth;
    height = header.biHeight;
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p;
            // The image is read as 32-bit rows stored bottom-up straight after the 40-byte header.
            // With a height of 48, output row 0 comes from stored row 47 and output row 47 from
            // stored row 0.
            std::memcpy(&p, dib.data() + 40 + (static_cast<size_t>(height - 1 - y) * width + x) * 4, 4);
            // The top byte is dropped so that whatever a presenter leaves there cannot upset the
            // colour comparison.
            out[static_cast<size_t>(y) * width + x] = p & 0xFFFFFFu;
        }
    return out;
}

// Snapshot for pictures that must have the test size. Width and height start at zero, so a failed
// snapshot also fails both size checks.
std::vector<uint32_t> Snapshot(ISubPicAllocatorPresenter* presenter)
{
    int w = 0, h = 0;
    auto pixels = Snapshot(presenter, w, h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    return pixels;
}

// A smooth picture in I420 (chroma changes slowly, so chroma siting does not matter).
std::vector<uint8_t> I420Picture()
{
    // The planes lie one after the other: 3072 bytes of luma, then 768 of U and 768 of V, 4608 in
    // all.
    std::vector<uint8_t> image(kW * kH * 3 / 2);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            image[y * kW + x] = static_cast<uint8_t>(20 + x * 2 + y * 2);
    uint8_t* u = image.data() + kW * kH;
    uint8_t* v = u + kW * kH / 4;
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW / 2; ++x) {
            // The index is evaluated as (y * kW) / 2, which is 32 bytes per chroma row. U varies
            // only across (90 to 121) and V only down (160 to 137), so swapped planes would change
            // the colours.
            u[y * kW / 2 + x] = static_cast<uint8_t>(90 + x);
            v[y * kW / 2 + x] = static_cast<uint8_t>(160 - y);
        }
    return image;
}

// Packed 4:2:2 picture. Each group of four bytes carries two neighbouring pixels as Y, U, Y, V, so
// x advances by two while chroma is stored for every row.
std::vector<uint8_t> Yuy2Picture()
{
    std::vector<uint8_t> image(kW * kH * 2);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; x += 2) {
            // A pixel takes two bytes, so the pair starting at x = 10 begins 20 bytes into its
            // 128-byte row.
            uint8_t* p = image.data() + y * kW * 2 + x * 2;
            p[0] = static_cast<uint8_t>(30 + x * 2 + y);
            p[1] = static_cast<uint8_t>(100 + x);
            p[2] = static_cast<uint8_t>(31 + x * 2 + y);
            p[3] = static_cast<uint8_t>(170 - y);
        }
    return image;
}

// libswscale's BT.601 limited-range conversion to 0x00RRGGBB.
std::vector<uint32_t> SwscaleReference(const std::vector<uint8_t>& image, AVPixelFormat format)
{
    // Source and destination have the same size, so nothing is scaled. Point sampling and accurate
    // rounding keep the reference close to the plain conversion formula.
    SwsContext* sws = sws_getContext(kW, kH, format, kW, kH, AV_PIX_FMT_BGRA, SWS_POINT | SWS_ACCURATE_RND, nullptr,
                                     nullptr, nullptr);
    const int* table = sws_getCoefficients(SWS_CS_ITU601);
    // The zero after the first table marks the source as limited range and the one after the
    // second marks the output as full range. Brightness 0 and 1 << 16 for contrast and saturation
    // (1.0 in 16.16 fixed point) leave the picture unadjusted.
    sws_setColorspaceDetails(sws, table, 0, table, 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> bgra(kW * kH * 4);
    const uint8_t* planes[3] = {image.data(), nullptr, nullptr};
    // These start values suit packed YUY2, with one plane of 128 bytes per row; the branch below
    // replaces them for the three planes of I420.
    int pitches[3] = {kW * 2, 0, 0};
    if (format == AV_PIX_FMT_YUV420P) {
        planes[1] = image.data() + kW * kH;
        planes[2] = planes[1] + kW * kH / 4;
        pitches[0] = kW;
        pitches[1] = pitches[2] = kW / 2;
    }
    uint8_t* out[1] = {bgra.data()};
    int outPitch[1] = {kW * 4};
    sws_scale(sws, planes, pitches, 0, kH, out, outPitch);
    sws_freeContext(sws);
    std::vector<uint32_t> pixels(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        uint32_t p;
        // The bytes B, G, R, A read as a little-endian number give 0xAARRGGBB, so masking the
        // alpha leaves the same form that Snapshot returns.
        std::memcpy(&p, bgra.data() + i * 4, 4);
        pixels[i] = p & 0xFFFFFFu;
    }
    return pixels;
}

// Largest difference in any of the red, green and blue bytes. Vectors of different length give
// 1000, which is above every tolerance used here, so an empty snapshot cannot pass as a match.
int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)));
    return a.size() == b.size() ? worst : 1000;
}

// The channels peak at 63 * 3 = 189, 47 * 5 = 235 and 63 + 47 = 110, so none spills into its
// neighbour. Red follows x and green follows y, which makes a flipped or shifted picture visible.
uint32_t RgbPixel(int x, int y)
{
    return (static_cast<uint32_t>(x * 3) << 16) | (static_cast<uint32_t>(y * 5) << 8) | static_cast<uint32_t>((x + y) & 0xFF);
}

// Bottom-up rows of `bits` (24 or 32), as a BITMAPINFOHEADER image with positive height.
std::vector<uint8_t> RgbPicture(int bits)
{
    const int bytes = bits / 8;
    // No row padding is needed: 24-bit rows take 64 * 3 = 192 bytes, already a multiple of four.
    std::vector<uint8_t> image(kW * kH * bytes);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = RgbPixel(x, y);
            // Copying the low bytes of the little-endian value stores blue, green, red, plus a
            // zero byte at 32 bits. The last row, y = 47, lands at offset 0.
            std::memcpy(image.data() + (static_cast<size_t>(kH - 1 - y) * kW + x) * bytes, &p, bytes);
        }
    return image;
}

// The same pattern in top-down order, matching what Snapshot returns for a bottom-up picture that
// was shown upright.
std::vector<uint32_t> RgbReference()
{
    std::vector<uint32_t> out(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            out[y * kW + x] = RgbPixel(x, y);
    return out;
}

// The notice: text of 0x404040 (its smoothed edges grey in between) right of and below
// (10, 10) on black.
void ExpectNotice(const std::vector<uint32_t>& pixels, const char* what)
{
    // Full-strength text pixels are counted apart from pixels that have no place in the notice.
    // Black and the grey edges inside the text area count as neither, so the check does not depend
    // on the exact glyph shapes.
    int text = 0, other = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = pixels[y * kW + x];
            const uint32_t grey = p & 0xFF;
            if (p == 0x404040u && x >= 10 && y >= 10)
                ++text;
            else if (p != 0 && (x < 10 || y < 10 || p != grey * 0x010101u || grey > 0x40))
                ++other;
        }
    EXPECT_GT(text, 5) << what;
    EXPECT_EQ(other, 0) << what;
}

// Describes a picture kW wide. The positive height marks RGB rows as bottom-up, which is how
// RgbPicture stores them; fields not set here stay zero.
RMABitmapInfoHeader Header(DWORD compression, int bits, int height = kH)
{
    RMABitmapInfoHeader header{};
    header.biSize = 40;
    header.biWidth = kW;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = compression;
    return header;
}

// Runs `body` for each presenter of the list in a window of the picture's size.
template <size_t N, class Body> void ForEach(const PresenterKind (&kinds)[N], Body body)
{
    // An ASSERT failing in the body returns from the body alone, so the window is still destroyed
    // and the next presenter still gets its turn. The body's own ComPtrs are released before the
    // window goes.
    for (const PresenterKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        HWND window = HeadlessWindow(kW, kH);
        body(kind, window);
        DestroyWindow(window);
    }
}

const PresenterKind kRealMedia[] = {{"rm7", &kRM7, true}, {"rm9", &kRM9, false}};
const PresenterKind kQuickTime[] = {{"qt7", &kQT7, true}, {"qt9", &kQT9, false}};


// Announces one format and then sends pictures in several, each described by the header passed
// with it. One presenter serves all the cases, so every picture also has to replace the one
// before.
TEST(RmQtPresenter, RealMediaAnnouncesAndShowsEachFormat)
{
    ForEach(kRealMedia, [](const PresenterKind& kind, HWND window) {
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        // Window and video rectangle both match the picture, so it is placed at its own size and
        // can be compared pixel by pixel.
        presenter->SetVideoPosition(RECT{0, 0, kW, kH}, RECT{0, 0, kW, kH});
        IRMAVideoSurface* surface = nullptr;
        ASSERT_EQ(presenter->QueryInterface(IID_IRMAVideoSurface, reinterpret_cast<void**>(&surface)), S_OK);
        ComPtr<IRMAVideoSurface> rma = ComPtr<IRMAVideoSurface>::Attach(surface);
        IUnknown* renderer = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(presenter->CreateRendererFilter(&renderer), E_NOTIMPL);
        RMA_COMPRESSION_TYPE preferred = 0;
        EXPECT_EQ(rma->GetPreferredFormat(preferred), S_OK);
        EXPECT_EQ(preferred, 0x30323449u);
        RMABitmapInfoHeader announced = Header(kRmaFourCCI420, 12);
        // E_NOTIMPL is the expected answer to an announcement and does not stop playback: the Blt
        // calls that follow must still succeed.
        EXPECT_EQ(rma->BeginOptimizedBlt(&announced), E_NOTIMPL);
        RECT whole{0, 0, kW, kH};

        struct Case {
            const char* name;
            RMABitmapInfoHeader header;
            std::vector<uint8_t> image;
            std::vector<uint32_t> want;
            int tolerance; // -1: the notice
        };
        const std::vector<uint8_t> i420 = I420Picture(), yuy2 = Yuy2Picture();
        // YUV pictures may differ by 3 per channel, since the presenter and libswscale may round
        // differently. RGB pictures need no colour conversion and must match exactly. The unknown
        // format comes last, so its notice has to replace a picture that was shown properly.
        const Case cases[] = {
            {"I420", Header(kRmaFourCCI420, 12), i420, SwscaleReference(i420, AV_PIX_FMT_YUV420P), 3},
            {"YUY2", Header(kRmaFourCCYUY2, 16), yuy2, SwscaleReference(yuy2, AV_PIX_FMT_YUYV422), 3},
            {"RGB32", Header(BI_RGB, 32), RgbPicture(32), RgbReference(), 0},
            {"RGB24", Header(BI_RGB, 24), RgbPicture(24), RgbReference(), 0},
            {"unknown", Header(0x3231564E /* NV12 */, 12), i420, {}, -1},
        };
        for (const Case& c : cases) {
            // The cases are const, so each call gets its own copies of the header, rectangles and
            // pixels.
            RMABitmapInfoHeader header = c.header;
            RECT source = whole, destination = whole;
            std::vector<uint8_t> image = c.image;
            // Blt takes the destination before the source. A format that cannot be shown still
            // returns S_OK; only the snapshot tells the notice from the picture.
            ASSERT_EQ(rma->Blt(image.data(), &header, destination, source), S_OK) << c.name;
            const auto pixels = Snapshot(presenter.Get());
            if (c.tolerance < 0)
                ExpectNotice(pixels, c.name);
            else
                EXPECT_LE(MaxChannelDifference(pixels, c.want), c.tolerance) << c.name;
        }
    });
}

// Checks return codes only. The buffer holds exactly 64 x 48 pixels, so a rectangle reaching past
// the picture must be refused before its pixels are read.
TEST(RmQtPresenter, RealMediaRefusesRectanglesOutsideThePicture)
{
    ForEach(kRealMedia, [](const PresenterKind& kind, HWND window) {
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        IRMAVideoSurface* surface = nullptr;
        ASSERT_EQ(presenter->QueryInterface(IID_IRMAVideoSurface, reinterpret_cast<void**>(&surface)), S_OK);
        ComPtr<IRMAVideoSurface> rma = ComPtr<IRMAVideoSurface>::Attach(surface);
        RMABitmapInfoHeader header = Header(BI_RGB, 32);
        EXPECT_EQ(rma->BeginOptimizedBlt(&header), E_NOTIMPL);
        std::vector<uint8_t> image = RgbPicture(32);
        struct Case {
            RECT source, destination;
            HRESULT want;
        } cases[] = {
            {{0, 0, kW, kH}, {0, 0, kW, kH}, S_OK},
            {{8, 8, 40, 40}, {0, 0, 32, 32}, S_OK},
            {{0, 0, kW + 1, kH}, {0, 0, kW + 1, kH}, E_INVALIDARG},
            {{0, 1, kW, kH + 1}, {0, 0, kW, kH}, E_INVALIDARG},
            {{-4, 0, 8, 8}, {0, 0, 12, 8}, E_INVALIDARG},
            {{8, 8, 8, 16}, {0, 0, 8, 8}, E_INVALIDARG},
            {{0, 0, 32, 32}, {0, 0, 16, 16}, E_FAIL}, // destination smaller than the source
        };
        for (const Case& c : cases) {
            RECT source = c.source, destination = c.destination;
            EXPECT_EQ(rma->Blt(image.data(), &header, destination, source), c.want)
                << c.source.left << "," << c.source.top << "," << c.source.right << "," << c.source.bottom;
        }
    });
}

// One thread keeps changing the announced size while the other presents full-size pictures. No
// particular result is required of a single Blt, only that it is one of the three listed.
TEST(RmQtPresenter, RealMediaFormatChangesRacingPresents)
{
    ForEach(kRealMedia, [](const PresenterKind& kind, HWND window) {
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        IRMAVideoSurface* surface = nullptr;
        ASSERT_EQ(presenter->QueryInterface(IID_IRMAVideoSurface, reinterpret_cast<void**>(&surface)), S_OK);
        ComPtr<IRMAVideoSurface> rma = ComPtr<IRMAVideoSurface>::Attach(surface);
        RMABitmapInfoHeader header = Header(kRmaFourCCI420, 12);
        rma->BeginOptimizedBlt(&header);
        // Fixed counts on both sides: neither waits on the other's progress.
        std::thread announcer([&] {
            for (int i = 0; i < 40; ++i) {
                // Even rounds announce 64 x 48 and odd rounds 32 x 24, so the announced size
                // changes on every call after the first.
                RMABitmapInfoHeader small = Header(kRmaFourCCI420, 12, (i % 2) ? kH / 2 : kH);
                small.biWidth = (i % 2) ? kW / 2 : kW;
                rma->BeginOptimizedBlt(&small);
            }
        });
        std::vector<uint8_t> image = I420Picture();
        int presented = 0;
        for (int i = 0; i < 40; ++i) {
            RECT source{0, 0, kW, kH}, destination{0, 0, kW, kH};
            const HRESULT hr = rma->Blt(image.data(), &header, destination, source);
            // Against a smaller announced picture the rectangle no longer fits the staging surface.
            EXPECT_TRUE(hr == S_OK || hr == E_INVALIDARG || hr == E_FAIL) << std::hex << hr;
            ++presented;
        }
        // The thread uses the surface through a captured reference, so it must finish before the
        // body returns. The loop above uses EXPECT, which does not return early, so this line is
        // always reached.
        announcer.join();
        EXPECT_GT(presented, 0);
    });
}

// Unlike the RealMedia surface, this one takes the format as a BITMAP and accepts the announcement
// with S_OK. Pictures that do not suit it are still presented with S_OK, but as the notice.
TEST(RmQtPresenter, QuickTimeShowsRgbAndTheNoticeForOtherPictures)
{
    ForEach(kQuickTime, [](const PresenterKind& kind, HWND window) {
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        IQTVideoSurface* surface = nullptr;
        ASSERT_EQ(presenter->QueryInterface(IID_IQTVideoSurface, reinterpret_cast<void**>(&surface)), S_OK);
        ComPtr<IQTVideoSurface> qt = ComPtr<IQTVideoSurface>::Attach(surface);
        // The announcement carries only the layout, 64 * 4 = 256 bytes per row at 32 bits; the
        // pixel pointer stays null.
        BITMAP format{0, kW, kH, kW * 4, 1, 32, nullptr};
        ASSERT_EQ(qt->SetFrameFormat(format), S_OK);
        EXPECT_EQ(presenter->QueryVideoSize(false).cx, kW);

        std::vector<uint8_t> rgb32 = RgbPicture(32), rgb24 = RgbPicture(24);
        struct Case {
            const char* name;
            BITMAP bitmap;
            // RGB24 is shown although 32 bits were announced. Of the notice cases, the 32 x 48
            // picture has a row length that fits its own width, so only its size is wrong, while
            // the last one has the right size but 64 bytes per row where 256 are needed.
            bool notice;
        } cases[] = {
            {"RGB32", {0, kW, kH, kW * 4, 1, 32, rgb32.data()}, false},
            {"RGB24", {0, kW, kH, kW * 3, 1, 24, rgb24.data()}, false},
            {"8 bits", {0, kW, kH, kW, 1, 8, rgb32.data()}, true},
            {"other size", {0, kW / 2, kH, kW * 2, 1, 32, rgb32.data()}, true},
            {"short rows", {0, kW, kH, kW, 1, 32, rgb32.data()}, true},
        };
        for (const Case& c : cases) {
            ASSERT_EQ(qt->PresentFrame(c.bitmap), S_OK) << c.name;
            const auto pixels = Snapshot(presenter.Get());
            if (c.notice) {
                ExpectNotice(pixels, c.name);
            } else {
                // Rows as given: bottom-up pictures come out bottom-up in the snapshot's order.
                std::vector<uint32_t> want(kW * kH);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        want[y * kW + x] = RgbPixel(x, kH - 1 - y);
                EXPECT_EQ(MaxChannelDifference(pixels, want), 0) << c.name;
            }
        }
    });
}

} // namespace

namespace {

// The graph builder tries the DirectDraw 7 and Direct3D 9 creators before the EVR one: they
// refuse its identifier and leave the error text alone.
TEST(RmQtPresenter, CreatorsRefuseTheEnhancedRendererIdentifier)
{
    // The window is real, so the refusal can only be down to the identifier.
    HWND window = HeadlessWindow(kW, kH);
    g_RendererCreateError = L"untouched";
    // A non-null marker that must never be dereferenced. Finding null afterwards proves that the
    // creator cleared the output itself, so a caller is not left with a stale pointer after
    // E_FAIL.
    ISubPicAllocatorPresenter* made = reinterpret_cast<ISubPicAllocatorPresenter*>(1);
    EXPECT_EQ(CreateDX7AllocatorPresenter(CLSID_EVRAllocatorPresenter, window, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    made = reinterpret_cast<ISubPicAllocatorPresenter*>(1);
    EXPECT_EQ(CreateDX9AllocatorPresenter(CLSID_EVRAllocatorPresenter, window, false, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(g_RendererCreateError, L"untouched");
    DestroyWindow(window);
}

} // namespace
