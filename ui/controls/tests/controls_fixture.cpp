// The skinned-control test fixture.
#include "controls_fixture.h"

#include "mfc/winapp.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace controlstest {

namespace {
// Numbers the picture files of this process. Together with the process id it gives each capture
// its own file, also when several test programs run at once.
std::atomic<int> g_captures{0};
} // namespace

// Returns an empty picture when the file cannot be loaded, so callers have to look at the size.
// The path is widened byte by byte and must therefore be ASCII.
Pixels ReadPicture(const std::string& path)
{
    gui::LoadedImage image;
    Pixels out;
    if (!gui::LoadImageFile(std::wstring(path.begin(), path.end()), &image))
        return out;
    out.width = image.width;
    out.height = image.height;
    out.argb = image.pixels;
    return out;
}

// Goes through a temporary PNG file, which is removed as soon as it has been read.
Pixels Capture(HWND hwnd)
{
    std::string path = (std::filesystem::temp_directory_path() /
                        ("skinned_" + std::to_string(getpid()) + "_" + std::to_string(g_captures++) + ".png"))
                           .string();
    gui::WriteWindowPng(hwnd, path);
    Pixels p = ReadPicture(path);
    std::filesystem::remove(path);
    return p;
}

// Red follows x and green follows y, so a picture taken from the wrong place gets other colours;
// blue is fixed at 96. At (30, 40) red is 90 and green 200, giving 0xFF5AC860. Red wraps round
// from x 86 on, green from y 52.
uint32_t BackgroundAt(int x, int y)
{
    return 0xFF000000u | (static_cast<uint32_t>((x * 3) & 0xFF) << 16) | (static_cast<uint32_t>((y * 5) & 0xFF) << 8) |
           0x60u;
}

// Blends a pixel with straight alpha over an opaque one, rounding to the nearest value. An alpha
// of 0 gives exactly dst and 255 exactly src; 200 at alpha 128 over 100 gives 38427 / 255 = 150.
uint32_t Over(uint32_t src, uint32_t dst)
{
    unsigned a = src >> 24;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        unsigned v = (s * a + d * (255 - a) + 127) / 255;
        out |= v << shift;
    }
    return out;
}

// Each channel may differ by up to `tolerance`, that value included. Alpha is not compared.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

::testing::AssertionResult SameArea(const Pixels& got, int gx, int gy, const std::vector<uint32_t>& expected, int w,
                                    int h, int tolerance)
{
    // All differing pixels are counted but only the first is described, which keeps the message
    // short. `expected` holds w * h pixels row by row, and the reported place counts from the
    // corner of the area.
    int bad = 0;
    std::string first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t g = got.At(gx + x, gy + y), e = expected[static_cast<size_t>(y) * w + x];
            if (!Near(g, e, tolerance)) {
                if (!bad) {
                    char text[96];
                    snprintf(text, sizeof text, "first at (%d, %d): got %08X, expected %08X", x, y, g, e);
                    first = text;
                }
                ++bad;
            }
        }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ; " << first;
}

bool PumpTranslated(const std::function<bool()>& done, int timeoutMs)
{
    // Offers each message to MFC's PreTranslateMessage chain before it is dispatched, as the loop
    // of an MFC program does.
    return guitest::PumpUntil(done, timeoutMs, [](MSG* msg) { return AfxPreTranslateTree(msg) != FALSE; });
}

bool ServerShows(const std::string& server, const RECT& area, const Pixels& expected, const std::string& shotPath,
                 int* differing)
{
    int w = area.right - area.left, h = area.bottom - area.top;
    // The server may show a change late, so up to 60 pictures are taken, 100 ms apart. A picture
    // that fails or has the wrong size is skipped and leaves `differing` as it was. The colours
    // must match exactly; alpha is left out.
    for (int i = 0; i < 60; ++i) {
        guitest::PumpUntil([] { return false; }, 100);
        if (!gui::WriteX11ScreenPng(server, area, shotPath))
            continue;
        Pixels got = ReadPicture(shotPath);
        if (got.width != w || got.height != h)
            continue;
        *differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                *differing += (got.At(x, y) & 0xFFFFFF) != (expected.At(x, y) & 0xFFFFFF);
        if (*differing == 0)
            return true;
    }
    return false;
}

std::string ShippedSheet(const char* density)
{
    return std::string(ORV_SHIPPED_RESOURCES) + "/Skin/Silver/" + density + "/images/Controls.png";
}

SkinnedTest::SkinnedTest()
{
    m_layout.LoadFile(CString(ORV_SHIPPED_RESOURCES "/Skin/CtrlCfg/100/Controls.xml"));
    SkinContext context;
    // The function keeps a pointer to this fixture, so the context must not outlive it; TearDown
    // puts an empty one in its place.
    context.getSkinRect = [this](const char* c, const char* p) { return m_layout.GetSkinRect(c, p); };
    context.colourFile = CString(ORV_SHIPPED_RESOURCES "/Skin/Silver/skin.cfg");
    // 96 dpi is a scale of 100 per cent and goes with the layout from the 100 folder, so sheet
    // pixels and screen pixels match one to one.
    context.dpi = 96;
    SetSkinContext(context);
}

void SkinnedTest::SetUp()
{
    guitest::UseHeadless();
    ASSERT_TRUE(m_layout.HasLayout());

    m_sheet = LoadSkinPicture(CString(ShippedSheet().c_str()));
    ASSERT_NE(m_sheet, nullptr);
    // The sheet is read a second time as plain pixels. The controls paint from m_sheet, and the
    // tests work out what to expect from this copy.
    m_sheetPixels = ReadPicture(ShippedSheet());
    ASSERT_EQ(m_sheetPixels.width, m_sheet->Width());

    m_background.CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kBackgroundSize;
    // A negative height puts the top row first in memory, so row y starts at y * kBackgroundSize.
    info.bmiHeader.biHeight = -kBackgroundSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    auto* p = static_cast<uint32_t*>(bits);
    for (int y = 0; y < kBackgroundSize; ++y)
        for (int x = 0; x < kBackgroundSize; ++x)
            p[static_cast<size_t>(y) * kBackgroundSize + x] = BackgroundAt(x, y);
    m_backgroundBitmap.Attach(section);
    // The bitmap that was in the DC is kept so that TearDown can put it back: GDI does not delete
    // a bitmap while it is selected.
    m_backgroundOld = m_background.SelectObject(&m_backgroundBitmap);

    LPCWSTR hostClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                            reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_TRUE(m_host.CreateEx(0, hostClass, L"Skinned controls", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kHostX,
                                kHostY, kHostW, kHostH, nullptr, nullptr));
}

void SkinnedTest::TearDown()
{
    // Some tests destroy the host themselves.
    if (m_host.GetSafeHwnd())
        m_host.DestroyWindow();
    guitest::PumpPending();
    if (m_backgroundOld)
        m_background.SelectObject(m_backgroundOld);
    SetSkinContext(SkinContext{});
}

// (bx, by) is the place on the background and (sx, sy) the place in the sheet. The result has w *
// h pixels row by row, as SameArea takes them.
std::vector<uint32_t> SkinnedTest::Expected(int bx, int by, int sx, int sy, int w, int h) const
{
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * w + x] = Over(m_sheetPixels.At(sx + x, sy + y), BackgroundAt(bx + x, by + y));
    return out;
}

Pixels SkinnedTest::Render()
{
    // Repaints the host and all its children at once, so the picture shows the state set just
    // before and no update region is left over.
    m_host.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    guitest::PumpPending();
    return Capture(m_host.m_hWnd);
}

// Turns a point inside the child into the screen coordinates that the injected mouse input needs.
POINT SkinnedTest::ScreenOf(CWnd& child, int x, int y) const
{
    POINT p{x, y};
    ::ClientToScreen(child.m_hWnd, &p);
    return p;
}

} // namespace controlstest
