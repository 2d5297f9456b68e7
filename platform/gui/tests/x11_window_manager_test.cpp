// Top-level windows under a real window manager (openbox): the manager's moves are tracked so
// clicks land on the control under the pointer, windows carry their identity, and a modal
// dialog is transient for its owner and stays above it when the owner is clicked.
#include "testing/gui_test_support.h"
#include "testing/x11_view.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/dialog.h"
#include "win/text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using namespace guitest;

TEST(GuiX11WindowManager, ClickAfterTheManagerMovedTheWindowHitsTheControlUnderThePointer)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));

    const std::wstring title = L"Vid\u00E9o \u2713 window";
    std::vector<HWND> clicked;
    auto recorder = [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_LBUTTONDOWN)
            clicked.push_back(h);
        return kDefault;
    };
    HWND top = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 300, 200, nullptr, recorder);
    SetWindowTextW(top, title.c_str());
    HWND left = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 40, 100, 80, top, recorder);
    HWND right = MakeWindow(WS_CHILD | WS_VISIBLE, 150, 40, 100, 80, top, recorder);
    UpdateWindow(top);

    std::optional<::Window> xid = FindByName(server.Name(), win::ToUtf8(title));
    ASSERT_TRUE(xid);
    // Identity: the UTF-8 name, a class, our process.
    EXPECT_EQ(wm.view.Bytes(*xid, "_NET_WM_NAME"), win::ToUtf8(title));
    EXPECT_FALSE(wm.view.Bytes(*xid, "WM_CLASS").empty());
    EXPECT_EQ(wm.view.Longs(*xid, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});

    // The manager moves the window: our idea of where it is follows.
    // A move the manager undoes with its own placement (it may take the window on only now)
    // is asked for again.
    RECT r{};
    bool moved = false;
    for (int attempt = 0; attempt < 10 && !moved; ++attempt) {
        ASSERT_EQ(RunXProgram({"xdotool", "windowmove", std::to_string(*xid), "330", "260"}, server.Name()), 0);
        moved = PumpUntil([&] { return GetWindowRect(top, &r) && r.left != 50 && r.top != 50; }, 3000);
    }
    EXPECT_TRUE(moved);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(wm.view.get(), *xid, DefaultRootWindow(wm.view.get()), 0, 0, &x, &y, &child);
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);

    // A real click in the middle of the left child, where it is on the screen now.
    RECT target{};
    GetWindowRect(left, &target);
    std::string cx = std::to_string((target.left + target.right) / 2), cy = std::to_string((target.top + target.bottom) / 2);
    ASSERT_EQ(RunXProgram({"xdotool", "mousemove", "--sync", cx, cy, "click", "1"}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return !clicked.empty(); }, 30000));
    EXPECT_EQ(clicked, std::vector<HWND>{left});
    (void)right;

    DestroyWindow(top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

namespace {

// Index of `w` in the manager's bottom-to-top list, -1 when absent.
int StackIndex(XView& view, ::Window w)
{
    std::vector<unsigned long> stack = view.Longs(DefaultRootWindow(view.get()), "_NET_CLIENT_LIST_STACKING");
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i] == w)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(GuiX11WindowManager, ModalDialogIsTransientModalAndStaysAboveItsClickedOwner)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));

    HWND owner = MakeWindow(WS_POPUP | WS_CAPTION | WS_VISIBLE, 20, 20, 600, 400, nullptr,
                            [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
    SetWindowTextW(owner, L"Owner window");
    UpdateWindow(owner);

    std::atomic<bool> done{false};
    std::vector<unsigned long> transientFor, state;
    int ownerIndex = -1, dialogIndex = -1;
    ::Window ownerXid = 0;
    std::thread user([&] {
        XView view(server.Name());
        std::optional<::Window> o = FindByName(server.Name(), "Owner window");
        std::optional<::Window> d = FindByName(server.Name(), "Modal dialog");
        if (o && d) {
            ownerXid = *o;
            transientFor = view.Longs(*d, "WM_TRANSIENT_FOR");
            state = view.Longs(*d, "_NET_WM_STATE");
            // A click on the owner, away from the dialog (in its bottom-left corner).
            RunXProgram({"xdotool", "mousemove", "--sync", "60", "380", "click", "1"}, server.Name());
            usleep(300 * 1000);
            XSync(view.get(), False);
            ownerIndex = StackIndex(view, *o);
            dialogIndex = StackIndex(view, *d);
        }
        done = true;
    });
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.x = 150;
    t.y = 30;
    t.cx = 120;
    t.cy = 60;
    t.title = L"Modal dialog";
    t.items = {{WC_BUTTON, IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 35, 30, 50, 14}};
    // The dialog's own loop runs until the user thread has looked; then it ends the dialog.
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &t, owner, [](HWND h, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            SetWindowLongPtrW(h, DWLP_USER, l);
            SetTimer(h, 1, 20, nullptr);
            return TRUE;
        }
        if (m == WM_TIMER) {
            auto* finished = reinterpret_cast<std::atomic<bool>*>(GetWindowLongPtrW(h, DWLP_USER));
            if (finished && *finished)
                EndDialog(h, IDOK);
            return TRUE;
        }
        return FALSE;
    }, reinterpret_cast<LPARAM>(&done));
    user.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(transientFor, std::vector<unsigned long>{ownerXid});
    EXPECT_EQ(state, std::vector<unsigned long>{wm.view.AtomNamed("_NET_WM_STATE_MODAL")});
    EXPECT_GE(ownerIndex, 0);
    EXPECT_GT(dialogIndex, ownerIndex) << "the owner came above its modal dialog";

    DestroyWindow(owner);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
