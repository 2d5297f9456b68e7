// The X11 back end under an Xvfb server that the test starts itself: a top-level window
// appears, a real X click reaches the right child as WM_LBUTTONDOWN/UP with client
// coordinates, and what the server shows equals the headless rendering. Skips cleanly when
// Xvfb or xdotool cannot run.
#include "testing/gui_test_support.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/commctrl.h"
#include "gui/image.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>
#include <thread>


using namespace guitest;

namespace {

int RunProgram(const std::vector<std::string>& args, const std::string& display)
{
    return RunXProgram(args, display);
}

void PaintScene(HWND h, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    HBRUSH back = CreateSolidBrush(RGB(200, 220, 240));
    FillRect(dc, &r, back);
    DeleteObject(back);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    RECT text{10, 10, 200, 40};
    DrawTextW(dc, L"Screen test", -1, &text, DT_SINGLELINE);
    SelectObject(dc, old);
    HBRUSH red = CreateSolidBrush(RGB(220, 30, 30));
    RECT box{20, 50, 60, 90};
    FillRect(dc, &box, red);
    DeleteObject(red);
}

Handler Painter()
{
    return [](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            PaintScene(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        return kDefault;
    };
}

std::vector<uint32_t> Capture(HWND hwnd, int* width, int* height)
{
    std::string path = (std::filesystem::temp_directory_path() / ("x11_scene_" + std::to_string(getpid()) + ".png")).string();
    gui::WriteWindowPng(hwnd, path);
    gui::LoadedImage image;
    gui::LoadImageFile(std::wstring(path.begin(), path.end()), &image);
    std::filesystem::remove(path);
    *width = image.width;
    *height = image.height;
    return image.pixels;
}

} // namespace

TEST(GuiX11, WindowAppearsTakesRealClicksAndShowsTheHeadlessPicture)
{
    ORV_START_X_SERVER(server);
    if (RunProgram({"xdotool", "version"}, server.Name()) != 0)
        GTEST_SKIP() << "xdotool is not available";

    // The headless rendering first.
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
    HWND reference = MakeWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 240, 120, nullptr, Painter());
    UpdateWindow(reference);
    int width = 0, height = 0;
    std::vector<uint32_t> expected = Capture(reference, &width, &height);
    DestroyWindow(reference);
    ASSERT_EQ(width, 240);

    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    std::vector<MSG> clicks;
    HWND top = MakeWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 240, 120, nullptr, Painter());
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 150, 60, 60, 40, top, [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP)
            clicks.push_back(MSG{h, m, w, l, 0, {}});
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT r;
            GetClientRect(h, &r);
            FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
            EndPaint(h, &ps);
            return 0;
        }
        return kDefault;
    });
    UpdateWindow(top);
    // What the headless back end renders for the same windows, to compare the server against.
    std::vector<uint32_t> composed = Capture(top, &width, &height);

    ::Display* x = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(x, nullptr);
    bool same = false;
    bool matchesHeadless = false;
    for (int i = 0; i < 100 && !same; ++i) {
        PumpUntil([] { return false; }, 100);
        XImage* shot = XGetImage(x, DefaultRootWindow(x), 40, 40, 240, 120, AllPlanes, ZPixmap);
        if (!shot)
            continue;
        same = true;
        matchesHeadless = true;
        for (int yy = 0; yy < 120; ++yy)
            for (int xx = 0; xx < 240; ++xx) {
                uint32_t got = static_cast<uint32_t>(XGetPixel(shot, xx, yy)) & 0xFFFFFF;
                same = same && got == (composed[static_cast<size_t>(yy) * 240 + xx] & 0xFFFFFF);
                bool inChild = xx >= 151 && xx < 211 && yy >= 61 && yy < 101;
                if (!inChild)
                    matchesHeadless = matchesHeadless && got == (expected[static_cast<size_t>(yy) * 240 + xx] & 0xFFFFFF);
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(x);
    EXPECT_TRUE(same) << "the server does not show the window's picture";
    EXPECT_TRUE(matchesHeadless) << "the X rendering differs from the headless one";

    // A real click through the X server, in the child window.
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", "215", "125", "click", "1"}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return clicks.size() >= 2; }, 20000));
    ASSERT_GE(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(clicks[1].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(clicks[0].hwnd, child);
    // Screen (215, 125) is client (24, 24) of the child: 40 + 1 (border) + 150 = 191.
    EXPECT_EQ(GET_X_LPARAM(clicks[0].lParam), 24);
    EXPECT_EQ(GET_Y_LPARAM(clicks[0].lParam), 24);

    DestroyWindow(top);
    // Leave the X server before it goes away.
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

namespace {

// The attributes of the root's children, bottom to top.
std::vector<XWindowAttributes> TopLevelAttributes(::Display* x)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<XWindowAttributes> out;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(x, children[i], &a))
            out.push_back(a);
    }
    XFree(children);
    return out;
}

// The override-redirect flag of the root's child at (x, y) with the given size; -1 when none is.
int OverrideRedirectAt(::Display* x, int left, int top, int width, int height)
{
    int found = -1;
    for (const XWindowAttributes& a : TopLevelAttributes(x))
        if (a.x == left && a.y == top && a.width == width && a.height == height)
            found = a.override_redirect ? 1 : 0;
    return found;
}

} // namespace

TEST(GuiX11, PopupsThatNeverActivateAreLeftAloneByTheWindowManager)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    HWND top = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 30, 30, 200, 100, nullptr, Painter());
    HWND menuLike = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP | WS_BORDER | WS_VISIBLE,
                                    300, 40, 90, 70, top, nullptr, nullptr, nullptr);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, L"", WS_POPUP, 0, 0, 0, 0, top, nullptr, nullptr, nullptr);
    ASSERT_TRUE(top && menuLike && tip);
    SetWindowPos(tip, HWND_TOPMOST, 310, 200, 80, 30, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(top);

    ::Display* x = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(x, nullptr);
    int topFlag = -1, menuFlag = -1, tipFlag = -1;
    for (int i = 0; i < 100 && (topFlag < 0 || menuFlag < 0 || tipFlag < 0); ++i) {
        PumpUntil([] { return false; }, 50);
        topFlag = OverrideRedirectAt(x, 30, 30, 200, 100);
        menuFlag = OverrideRedirectAt(x, 300, 40, 90, 70);
        tipFlag = OverrideRedirectAt(x, 310, 200, 80, 30);
    }
    XCloseDisplay(x);
    EXPECT_EQ(topFlag, 0) << "a captioned window is the window manager's";
    EXPECT_EQ(menuFlag, 1);
    EXPECT_EQ(tipFlag, 1);

    DestroyWindow(top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

namespace {

// The place of the viewable top-level window of this size on the server; nullopt when none.
std::optional<POINT> PlaceOfSize(::Display* x, int width, int height)
{
    std::optional<POINT> found;
    for (const XWindowAttributes& a : TopLevelAttributes(x))
        if (a.map_state == IsViewable && a.width == width && a.height == height)
            found = POINT{a.x, a.y};
    return found;
}

} // namespace

// A window laid out in one place and then put in another before it shows ends where it was
// put, even when the server reports the first move after the second was asked for: that late
// report is no move of a window manager's (a completion popup once stayed at the top left).
TEST(GuiX11, AWindowMovedTwiceBeforeItShowsEndsWhereItWasPutLast)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 30, 30, 200, 100, nullptr, Painter());
    ::Display* x = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(x, nullptr);
    int misplaced = 0;
    for (int round = 0; round < 30; ++round) {
        HWND popup = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 10, 10, 100, 40, owner, nullptr, nullptr, nullptr);
        ASSERT_NE(popup, nullptr);
        PumpUntil([] { return false; }, 30);
        MoveWindow(popup, 0, 0, 120, 50, FALSE);
        // The gap between the two moves sweeps across the display thread's round trips.
        std::this_thread::sleep_for(std::chrono::microseconds(97 * round));
        SetWindowPos(popup, HWND_TOPMOST, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(popup, SW_SHOWNA);
        std::optional<POINT> shown;
        PumpUntil([&] { return (shown = PlaceOfSize(x, 120, 50)).has_value(); }, 10000);
        PumpUntil([] { return false; }, 100);
        shown = PlaceOfSize(x, 120, 50);
        RECT rect{};
        GetWindowRect(popup, &rect);
        if (!shown || shown->x != 500 || shown->y != 400 || rect.left != 500 || rect.top != 400) {
            ++misplaced;
            ADD_FAILURE() << "round " << round << ": on the server at " << (shown ? shown->x : -1) << ","
                          << (shown ? shown->y : -1) << ", its rectangle at " << rect.left << "," << rect.top;
        }
        DestroyWindow(popup);
        PumpUntil([&] { return !PlaceOfSize(x, 120, 50).has_value(); }, 5000);
    }
    XCloseDisplay(x);
    EXPECT_EQ(misplaced, 0);
    DestroyWindow(owner);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
