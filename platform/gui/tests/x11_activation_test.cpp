// Top-level windows as the X server and a window manager see them: who they are (names,
// class, process, icon), SetForegroundWindow and restore bringing them forward with the
// keyboard, minimise as iconify, and the active window following the manager's focus.
#include "testing/gui_test_support.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"
#include "testing/x11_view.h"

#include "gui/display_dc.h"
#include "win/text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

using namespace guitest;

namespace {

// The window that holds the X input focus (0 for none or the root).
::Window FocusedWindow(::Display* x)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    return focus == PointerRoot ? 0 : focus;
}

// Whether `w` is the topmost mapped child of the root.
bool OnTop(::Display* x, ::Window w)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return false;
    bool top = false;
    for (unsigned i = count; i-- > 0;) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable) {
            top = children[i] == w;
            break;
        }
    }
    XFree(children);
    return top;
}

bool Viewable(::Display* x, ::Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
}

// Another client's window over ours, holding the keyboard.
::Window StrangerTakesTheFocus(XView& view)
{
    ::Display* x = view.get();
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True; // no manager decides where it goes
    ::Window w = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 400, 300, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attrs);
    XMapRaised(x, w);
    XSync(x, False);
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    XSync(x, False);
    return w;
}

std::string ProgramName()
{
    char path[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::filesystem::path(std::string(path, static_cast<size_t>(n))).filename().string() : "";
}

} // namespace

TEST(WindowActivationX11, TheXWindowCarriesNameClassProcessAndIcon)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    const std::wstring title = L"Conversion \u00E9t\u00E9 \u2713";
    HWND top = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40, 300, 200, nullptr,
                          [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
    SetWindowTextW(top, title.c_str());

    // A 3 x 2 icon: opaque colours and one transparent pixel, as straight ARGB on the server.
    const uint32_t pixels[6] = {0xFF102030u, 0xFFFFFFFFu, 0x00000000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF804020u};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 3;
    bi.bmiHeader.biHeight = -2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(color && bits);
    std::copy(std::begin(pixels), std::end(pixels), static_cast<uint32_t*>(bits));
    ICONINFO info{TRUE, 0, 0, nullptr, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    ASSERT_TRUE(icon);
    SendMessageW(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    UpdateWindow(top);

    XView view(server.Name());
    std::optional<::Window> xid = FindByName(server.Name(), win::ToUtf8(title));
    ASSERT_TRUE(xid);
    std::vector<unsigned long> expectedIcon{3, 2};
    expectedIcon.insert(expectedIcon.end(), std::begin(pixels), std::end(pixels));
    PumpUntil([&] { return view.Longs(*xid, "_NET_WM_ICON") == expectedIcon; }, 20000);
    EXPECT_EQ(view.Longs(*xid, "_NET_WM_ICON"), expectedIcon);
    EXPECT_EQ(view.Bytes(*xid, "_NET_WM_NAME"), win::ToUtf8(title));
    EXPECT_EQ(view.Longs(*xid, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(view.get(), *xid, &hint));
    EXPECT_EQ(std::string(hint.res_name), ProgramName());
    XFree(hint.res_name);
    XFree(hint.res_class);

    // Without an icon the property goes.
    SendMessageW(top, WM_SETICON, ICON_BIG, 0);
    EXPECT_TRUE(PumpUntil([&] { return view.Longs(*xid, "_NET_WM_ICON").empty(); }, 20000));

    DestroyWindow(top);
    DestroyIcon(icon);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

// A bare server: nobody else maps, raises or focuses, so we do it ourselves.
TEST(WindowActivationX11, ForegroundAndRestoreRaiseAndFocusOnABareServer)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    HWND top = MakeWindow(WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | WS_VISIBLE, 40, 40, 300, 200, nullptr,
                          [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
    SetWindowTextW(top, L"Bare foreground");
    UpdateWindow(top);
    XView view(server.Name());
    std::optional<::Window> xid = FindByName(server.Name(), "Bare foreground");
    ASSERT_TRUE(xid);
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow(view.get()) == *xid; }, 20000));

    // Another program took the keyboard and covers us; we are still our process's active window.
    ::Window stranger = StrangerTakesTheFocus(view);
    ASSERT_EQ(GetActiveWindow(), top);
    EXPECT_TRUE(SetForegroundWindow(top));
    EXPECT_TRUE(PumpUntil([&] { return FocusedWindow(view.get()) == *xid && OnTop(view.get(), *xid); }, 20000));

    // Minimised: nothing on a bare server would show an icon, so the window goes away; restored,
    // it comes back on top with the keyboard.
    ShowWindow(top, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(top));
    EXPECT_TRUE(PumpUntil([&] { return !Viewable(view.get(), *xid); }, 20000));
    XRaiseWindow(view.get(), stranger);
    XSetInputFocus(view.get(), stranger, RevertToParent, CurrentTime);
    XSync(view.get(), False);
    ShowWindow(top, SW_RESTORE);
    EXPECT_FALSE(IsIconic(top));
    EXPECT_TRUE(PumpUntil([&] {
        return Viewable(view.get(), *xid) && FocusedWindow(view.get()) == *xid && OnTop(view.get(), *xid);
    }, 20000));

    DestroyWindow(top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

// Under a window manager: minimise iconifies (the manager keeps the window), restore and
// SetForegroundWindow ask the manager to activate it, the manager's own iconify and
// activation come back as our window's state, and keys follow the window it focused.
TEST(WindowActivationX11, UnderAManagerIconifyActivationAndFocusStayInStep)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));

    std::vector<std::pair<HWND, WPARAM>> keys;
    auto recorder = [&](HWND h, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_KEYDOWN)
            keys.emplace_back(h, w);
        return kDefault;
    };
    HWND first = MakeWindow(WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | WS_VISIBLE, 40, 40, 300, 200, nullptr, recorder);
    SetWindowTextW(first, L"Managed first");
    UpdateWindow(first);
    HWND second = MakeWindow(WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | WS_VISIBLE, 400, 40, 300, 200, nullptr, recorder);
    SetWindowTextW(second, L"Managed second");
    UpdateWindow(second);
    std::optional<::Window> firstXid = FindByName(server.Name(), "Managed first");
    std::optional<::Window> secondXid = FindByName(server.Name(), "Managed second");
    ASSERT_TRUE(firstXid && secondXid);
    ASSERT_TRUE(PumpUntil([&] { return wm.Active() != 0; }, 20000));

    // The manager focuses the first window (as a click on its task bar entry does): it becomes
    // our active window and typed keys reach it.
    ASSERT_EQ(RunXProgram({"xdotool", "windowactivate", "--sync", std::to_string(*firstXid)}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == first; }, 20000));
    ASSERT_EQ(RunXProgram({"xdotool", "key", "--clearmodifiers", "x"}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return !keys.empty(); }, 20000));
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), std::make_pair(first, static_cast<WPARAM>('X')));
    ASSERT_EQ(RunXProgram({"xdotool", "windowactivate", "--sync", std::to_string(*secondXid)}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == second; }, 20000));

    // Our minimise is the manager's iconify; our restore its activation.
    ShowWindow(second, SW_MINIMIZE);
    EXPECT_TRUE(PumpUntil([&] { return wm.WmState(*secondXid) == IconicState; }, 20000));
    EXPECT_TRUE(IsIconic(second));
    ShowWindow(second, SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] { return wm.WmState(*secondXid) == NormalState && wm.Active() == *secondXid; }, 20000));
    EXPECT_FALSE(IsIconic(second));

    // SetForegroundWindow: the manager activates the window.
    EXPECT_TRUE(SetForegroundWindow(first));
    EXPECT_TRUE(PumpUntil([&] { return wm.Active() == *firstXid; }, 20000));
    EXPECT_EQ(GetActiveWindow(), first);

    // The manager iconifies and restores on its own: our window's state follows.
    ASSERT_EQ(RunXProgram({"xdotool", "windowminimize", std::to_string(*firstXid)}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(first) != FALSE; }, 20000));
    ASSERT_EQ(RunXProgram({"xdotool", "windowactivate", std::to_string(*firstXid)}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(first) && wm.WmState(*firstXid) == NormalState; }, 20000));

    DestroyWindow(first);
    DestroyWindow(second);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

// The manager focuses our other window when one is minimised; when the program restores the
// minimised one before that report has been taken from its queue (a busy program), the report
// is stale: the restored window stays the active one, for us and for the manager.
TEST(WindowActivationX11, UnderAManagerARestoreOvertakesTheFocusReportOfTheMinimise)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    auto plain = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return kDefault; };
    HWND first = MakeWindow(WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | WS_VISIBLE, 40, 40, 300, 200, nullptr, plain);
    SetWindowTextW(first, L"Overtaken first");
    UpdateWindow(first);
    HWND second = MakeWindow(WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | WS_VISIBLE, 400, 40, 300, 200, nullptr, plain);
    SetWindowTextW(second, L"Overtaken second");
    UpdateWindow(second);
    std::optional<::Window> firstXid = FindByName(server.Name(), "Overtaken first");
    std::optional<::Window> secondXid = FindByName(server.Name(), "Overtaken second");
    ASSERT_TRUE(firstXid && secondXid);
    for (auto [hwnd, xid] : {std::pair{first, *firstXid}, std::pair{second, *secondXid}}) {
        ASSERT_EQ(RunXProgram({"xdotool", "windowactivate", "--sync", std::to_string(xid)}, server.Name()), 0);
        ASSERT_TRUE(PumpUntil([&, hwnd = hwnd] { return GetActiveWindow() == hwnd; }, 20000));
    }

    // Waits without taking anything from our queue (a busy program).
    auto busyUntil = [](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    auto restored = [&] {
        return wm.WmState(*secondXid) == NormalState && wm.Active() == *secondXid && GetActiveWindow() == second;
    };
    // Which report wins depends on the order the manager's and our requests meet in the server:
    // a few rounds give an old report its chances.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Minimised: the manager focuses the first window; its report waits in our queue.
        ShowWindow(second, SW_MINIMIZE);
        if (!busyUntil([&] {
                return wm.WmState(*secondXid) == IconicState && wm.Active() == *firstXid &&
                       (GetQueueStatus(QS_INPUT) & QS_INPUT) != 0;
            })) {
            ADD_FAILURE() << "the manager's focus on the first window was never reported";
            break;
        }
        ShowWindow(second, SW_RESTORE);
        EXPECT_TRUE(PumpUntil(restored, 20000));
        PumpUntil([] { return false; }, 1000); // the old report has been taken from the queue by now
        if (!restored()) {
            ADD_FAILURE() << "active: " << (GetActiveWindow() == first ? "first" : "not first") << ", the manager's 0x"
                          << std::hex << wm.Active();
            break;
        }
    }

    DestroyWindow(first);
    DestroyWindow(second);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
