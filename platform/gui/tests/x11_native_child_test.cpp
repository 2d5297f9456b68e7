// Native child windows: an X sub-window of the top-level window over a child's client area,
// following the child's moves, sizes and visibility, with no input selected by the layer.
#include "testing/gui_test_support.h"
#include "testing/x11_test_support.h"
#include "testing/x_server.h"

#include "gui/display.h"
#include "gui/native_child.h"

#include <X11/Xlib.h>

using namespace guitest;

namespace {

// One reading of a window as the server reports it; a field keeps its default when the query that
// fills it fails.
struct Geometry {
    ::Window parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    long othersSelect = 0; // events some client selected on it
};

// Takes two round trips, one for the parent and one for the attributes. The x and y it returns are
// relative to the parent window, not to the screen.
Geometry Read(::Display* x, ::Window id)
{
    Geometry g;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, id, &root, &parent, &children, &count)) {
        g.parent = parent;
        if (children)
            XFree(children);
    }
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(x, id, &attrs)) {
        g.x = attrs.x;
        g.y = attrs.y;
        g.width = attrs.width;
        g.height = attrs.height;
        // IsViewable needs every ancestor mapped too, so a mapped window under an unmapped parent
        // reads as false.
        g.viewable = attrs.map_state == IsViewable;
        g.othersSelect = attrs.all_event_masks;
    }
    return g;
}

// An Xlib error handler gets no user data, so the result has to travel through a global.
bool g_accessRefused = false;
// Replaces Xlib's default handler, which would end the process on a refused request.
int NoteError(::Display*, XErrorEvent* e)
{
    if (e->error_code == BadAccess)
        g_accessRefused = true;
    return 0;
}

} // namespace

TEST(NativeChildWindow, HeadlessHasNone)
{
    UseHeadless();
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr, nullptr);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 5, 5, 50, 40, top, nullptr);
    EXPECT_EQ(gui::EnableNativeChildWindow(child), 0u);
    EXPECT_EQ(gui::NativeChildWindowId(child), 0u);
    DestroyWindow(top);
}

TEST(NativeChildWindowX11, FollowsTheChildAndLeavesPressesToOthers)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 40, 40, 300, 200, nullptr, nullptr);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 30, 160, 120, top, nullptr);
    HWND topLevelAsChild = top;
    EXPECT_EQ(gui::EnableNativeChildWindow(topLevelAsChild), 0u);
    const unsigned long id = gui::EnableNativeChildWindow(child);
    ASSERT_NE(id, 0u);
    // Enabling twice must hand back the same window, not make a second one.
    EXPECT_EQ(gui::EnableNativeChildWindow(child), id);
    EXPECT_EQ(gui::NativeChildWindowId(child), id);

    ::Display* x = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(x, nullptr);
    RECT client{};
    GetClientRect(child, &client);
    POINT origin{0, 0};
    // With a one-pixel border the client origin is 40 + 20 + 1 = 61 across and 40 + 30 + 1 = 71
    // down; less the top-level window's 40, that is (21, 31).
    ClientToScreen(child, &origin);
    // Polls, because the server may show a change some time after the call that caused it.
    const auto placed = [&](int left, int top_, int width, int height, bool viewable) {
        return PumpUntil(
            [&] {
                const Geometry g = Read(x, id);
                return g.x == left && g.y == top_ && g.width == width && g.height == height && g.viewable == viewable;
            },
            20000);
    };
    // Over the client area (inside the border), in the top-level window's coordinates.
    EXPECT_TRUE(placed(origin.x - 40, origin.y - 40, client.right, client.bottom, true));
    const Geometry first = Read(x, id);
    EXPECT_NE(first.parent, DefaultRootWindow(x));
    // X lets just one client at a time select ButtonPress on a window, so a selection here would
    // shut the other client out.
    EXPECT_EQ(first.othersSelect & (ButtonPressMask | KeyPressMask | PointerMotionMask), 0);

    MoveWindow(child, 60, 50, 100, 80, TRUE);
    GetClientRect(child, &client);
    origin = POINT{0, 0};
    ClientToScreen(child, &origin);
    EXPECT_TRUE(placed(origin.x - 40, origin.y - 40, client.right, client.bottom, true));
    // Hiding must only unmap: the position and size are expected unchanged.
    ShowWindow(child, SW_HIDE);
    EXPECT_TRUE(placed(origin.x - 40, origin.y - 40, client.right, client.bottom, false));
    ShowWindow(child, SW_SHOW);
    EXPECT_TRUE(placed(origin.x - 40, origin.y - 40, client.right, client.bottom, true));

    // Another client (a player library) may take the presses.
    XSetErrorHandler(NoteError);
    XSelectInput(x, id, ButtonPressMask | ButtonReleaseMask);
    // XSelectInput is only queued; the round trip brings any BadAccess back before the flag is
    // read.
    XSync(x, False);
    EXPECT_FALSE(g_accessRefused);

    // The picture of the area, for a look.
    RECT area{40, 40, 340, 240};
    gui::WriteX11ScreenPng(server.Name(), area, (ArtifactFolder() / "native-child-x11.png").string());

    DestroyWindow(child);
    EXPECT_TRUE(PumpUntil([&] { return gui::NativeChildWindowId(child) == 0; }, 20000));
    XCloseDisplay(x);
    DestroyWindow(top);
    // Leaves the X display while its server is still in scope.
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
