// A window manager's close: WM_DELETE_WINDOW sent by another X client reaches the window as
// the close command and then WM_CLOSE, which the window may refuse (a question answered no)
// or let the default procedure carry out.
#include "testing/gui_test_support.h"
#include "testing/x_server.h"
#include "testing/x11_view.h"

#include "gui/display_dc.h"

#include <X11/Xlib.h>

#include <optional>
#include <vector>

using namespace guitest;

namespace {

// What a window manager sends when the user closes a window from its frame.
void SendDeleteRequest(XView& view, ::Window target, const char* messageType = "WM_PROTOCOLS")
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = view.AtomNamed(messageType);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(view.AtomNamed("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(view.get(), target, False, NoEventMask, &event);
    XSync(view.get(), False);
}

bool Exists(::Display* x, ::Window w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(x, w, &a) != 0;
}

} // namespace

TEST(GuiCloseX11, AnotherClientsDeleteRequestIsTheCloseCommandThenWmClose)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    std::vector<UINT> seen; // SC_CLOSE as WM_SYSCOMMAND, then WM_CLOSE
    bool refuse = true;
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200, nullptr,
                          [&](HWND, UINT message, WPARAM w, LPARAM) -> LRESULT {
                              if (message == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE)
                                  seen.push_back(WM_SYSCOMMAND);
                              if (message == WM_CLOSE) {
                                  seen.push_back(WM_CLOSE);
                                  if (refuse)
                                      return 0; // "No": the window stays
                              }
                              return kDefault;
                          });
    SetWindowTextW(top, L"Close from the manager");
    UpdateWindow(top);
    XView view(server.Name());
    std::optional<::Window> xid = FindByName(server.Name(), "Close from the manager");
    ASSERT_TRUE(xid);

    // A message of another type carrying the same atom is no close request: only the real
    // one, sent after it, reaches the window.
    SendDeleteRequest(view, *xid, "ORV_SOMETHING_ELSE");
    SendDeleteRequest(view, *xid);
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 2; }, 20000));
    EXPECT_FALSE(PumpUntil([&] { return seen.size() > 2; }, 500));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE}));
    EXPECT_TRUE(IsWindow(top));
    EXPECT_TRUE(Exists(view.get(), *xid));

    // Let through, the default closing destroys the window and its X window.
    refuse = false;
    seen.clear();
    SendDeleteRequest(view, *xid);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(top); }, 20000));
    EXPECT_EQ(seen, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE}));
    EXPECT_TRUE(PumpUntil([&] { return !Exists(view.get(), *xid); }, 20000));
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
