// The skinned program's window under a real X server and a window manager (openbox), with
// real input through XTest (xdotool), right after a second start asked the running program to
// come forward (what the main program does with that request: restore the main window and
// bring it, then its last active popup, to the foreground): the caption's close box takes a
// quick click, and a modal question over the window takes a click on OK.
#include "frame_test_support.h"

#include "skinkit/skin_manager.h"
#include "testing/x11_view.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include <atomic>
#include <thread>

using namespace guitest;

namespace
{

constexpr UINT kSecondStart = WM_APP + 21;

// What the running program does when a second start asks for it.
void AnswerSecondStart(HWND main)
{
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
    SetForegroundWindow(GetLastActivePopup(main));
}

// A point of the window with hit-test code `code`, searched along the caption row.
POINT CaptionPart(HWND w, LRESULT code)
{
    RECT wr{};
    GetWindowRect(w, &wr);
    for (int y = wr.top + 2; y < wr.top + 40; y += 3)
        for (int x = wr.right - 1; x >= wr.left; --x)
            if (SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == code &&
                SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(x - 4, y)) == code)
                return POINT{x - 2, y};
    ADD_FAILURE() << "no caption part " << code;
    return POINT{wr.left, wr.top};
}

// Whether `w` is the top of the manager's stacking order (what a click at it reaches).
bool OnTop(Manager& wm, ::Window w)
{
    std::vector<unsigned long> order = wm.view.Longs(DefaultRootWindow(wm.view.get()), "_NET_CLIENT_LIST_STACKING");
    return !order.empty() && order.back() == w;
}

// The skin on and the X11 display chosen for a scope; made after the test's server, so it
// ends (back to headless, no skin) before the server goes.
struct SkinnedX11Session
{
    explicit SkinnedX11Session(const std::string& display)
    {
        EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, display));
        XTPSkinManager()->SetApplyOptions(XTPSkinManager()->GetApplyOptions() | xtpSkinApplyFrame);
        EXPECT_TRUE(XTPSkinManager()->LoadSkin(frametest::ShippedSkinFile().c_str(), L"NormalBlue.ini"));
    }
    ~SkinnedX11Session()
    {
        XTPSkinManager()->RemoveSkin();
        XTPSkinManager()->SetApplyOptions(0);
        EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
    }
};

// A skinned main window that answers the second start's request.
HWND MakeMainWindow(const Handler& more)
{
    HWND main = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 420, 300, nullptr,
                                    [more](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                        if (m == kSecondStart)
                                        {
                                            AnswerSecondStart(h);
                                            return 0;
                                        }
                                        return more ? more(h, m, w, l) : kDefault;
                                    });
    SetWindowTextW(main, L"Skinned main");
    UpdateWindow(main);
    return main;
}

} // namespace

TEST(SkinnedX11, AfterASecondStartTheCaptionsCloseBoxTakesAQuickClick)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    SkinnedX11Session session(server.Name());
    std::atomic<int> closes{0};
    HWND main = MakeMainWindow([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_CLOSE)
        {
            ++closes;
            return 0; // stays, so the test can look again
        }
        return kDefault;
    });
    std::optional<::Window> xid = FindByName(server.Name(), "Skinned main");
    ASSERT_TRUE(xid);
    XView view(server.Name());
    ASSERT_TRUE(PumpUntil([&] { return XInputFocus(view.get()) == *xid || wm.Active() == *xid; }));
    ASSERT_TRUE(PumpUntil([&] { return IsPlaced(view, *xid, main); }));

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // Another program comes over the window, then a second start asks for it.
        BackgroundXProgram other({"xmessage", "-geometry", "500x400+40+40", "another program"}, server.Name());
        ASSERT_TRUE(PumpUntil([&] { return XInputFocus(view.get()) != *xid && XInputFocus(view.get()) != 0; }))
            << "the other program did not take the keyboard";
        PostMessageW(main, kSecondStart, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return wm.Active() == *xid && GetActiveWindow() == main; }));
        EXPECT_TRUE(PumpUntil([&] { return OnTop(wm, *xid); }, 30000)) << "not raised, attempt " << attempt + 1;
        const int before = closes;
        POINT close = CaptionPart(main, HTCLOSE);
        ASSERT_TRUE(XClickAt(server.Name(), close));
        EXPECT_TRUE(PumpUntil([&] { return closes > before; }, 30000))
            << "a quick click on the close box did nothing (attempt " << attempt + 1 << ")";
    }
    DestroyWindow(main);
}

TEST(SkinnedX11, AfterASecondStartAModalQuestionIsActiveAndTakesAClickOnOk)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    SkinnedX11Session session(server.Name());
    HWND main = MakeMainWindow(nullptr);
    std::optional<::Window> xid = FindByName(server.Name(), "Skinned main");
    ASSERT_TRUE(xid);
    XView view(server.Name());
    ASSERT_TRUE(PumpUntil([&] { return wm.Active() == *xid; }));

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        std::atomic<bool> clicked{false}, boxActive{false};
        std::atomic<HWND> box{nullptr};
        auto steps = [&] {
            std::optional<::Window> boxXid = FindByName(server.Name(), "Conversion");
            if (!boxXid)
                return;
            box = GetLastActivePopup(main);
            if (!WaitUntilPlaced(server.Name(), box, "Conversion"))
                return;
            // The user goes to another program; a second start brings this one back.
            BackgroundXProgram other({"xmessage", "-geometry", "500x400+40+40", "another program"}, server.Name());
            if (!WaitFromAnyThread([&] { return XInputFocus(view.get()) != *boxXid && XInputFocus(view.get()) != 0; }))
                return;
            PostMessageW(main, kSecondStart, 0, 0);
            boxActive = WaitFromAnyThread([&] { return GetActiveWindow() == box.load() && wm.Active() == *boxXid; });
            clicked = XClickWindow(server.Name(), GetDlgItem(box, IDOK));
        };
        std::thread user([&] {
            steps();
            // A failed step must not leave the question up for ever.
            if (!WaitFromAnyThread([&] { return box.load() && !IsWindow(box); }, 60000))
                PostMessageW(box.load() ? box.load() : GetLastActivePopup(main), WM_COMMAND, IDCANCEL, 0);
        });
        int answer = MessageBoxW(main, L"There is a conversion in progress.", L"Conversion", MB_OKCANCEL | MB_ICONQUESTION);
        user.join();
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(boxActive) << "the question was not the active window after the second start";
        EXPECT_EQ(answer, IDOK) << "the click on OK did nothing (attempt " << attempt + 1 << ")";
    }
    DestroyWindow(main);
}
