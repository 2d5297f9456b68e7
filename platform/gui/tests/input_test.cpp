// Mouse and keyboard: hover/leave tracking, capture, double clicks, wheel, focus, keys.
#include "testing/gui_test_support.h"

#include <tuple>

using namespace guitest;

namespace {

// Injects mouse and keyboard input into headless windows and checks which messages arrive, and
// with what coordinates. A Recorder's handler logs mouse, key and focus messages and returns
// kDefault, so the normal handling still runs after it. A typical test makes its windows, injects
// input, pumps messages until an expected count is reached and then compares counts or the last
// message of a kind. Where a message must not come, the test pumps a while longer before it
// counts.
struct Recorder {
    std::vector<MSG> messages;
    Handler handler()
    {
        // The lambda keeps a pointer to this Recorder, so the Recorder must not move and must
        // outlive the window. The tests destroy the window while the Recorder is still in scope.
        return [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            // Hover and leave have numbers outside the WM_MOUSEFIRST to WM_MOUSELAST range, so
            // they are named separately.
            if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_MOUSEHOVER || m == WM_MOUSELEAVE ||
                m == WM_KEYDOWN || m == WM_CHAR || m == WM_KEYUP || m == WM_SETFOCUS || m == WM_KILLFOCUS)
                messages.push_back(MSG{h, m, w, l, 0, {}});
            return kDefault;
        };
    }
    int Count(UINT m) const
    {
        int n = 0;
        for (const MSG& msg : messages)
            n += msg.message == m;
        return n;
    }
    // Searches from the newest message back and gives null when there is none. The pointer leads
    // into the vector, so it is good only until the next message is recorded or the list is
    // cleared.
    const MSG* Last(UINT m) const
    {
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (it->message == m)
                return &*it;
        return nullptr;
    }
};

} // namespace

TEST(GuiInput, TrackMouseEventGivesHoverAndLeaveOnceEach)
{
    UseHeadless();
    Recorder rec;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr);
    HWND button = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 50, 40, 20, top, rec.handler());
    gui::InjectMouseMove(POINT{60, 55});
    // The pointer has to be on the button before tracking is asked for; otherwise the leave would
    // come at once.
    PumpUntil([&] { return rec.Count(WM_MOUSEMOVE) >= 1; });
    TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, button, 30};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(WM_MOUSEHOVER) >= 1; }));
    const MSG* hover = rec.Last(WM_MOUSEHOVER);
    // The button starts at (50, 50), so the screen point (60, 55) is (10, 5) in its client area.
    EXPECT_EQ(GET_X_LPARAM(hover->lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(hover->lParam), 5);
    gui::InjectMouseMove(POINT{62, 56});
    gui::InjectMouseMove(POINT{150, 150}); // out of the button, still in the top-level window
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(WM_MOUSELEAVE) >= 1; }));
    // Tracking ends with the leave. This second visit happens without a new TrackMouseEvent call,
    // so it must add neither a hover nor a leave.
    gui::InjectMouseMove(POINT{60, 55});
    gui::InjectMouseMove(POINT{150, 150});
    // The condition is never true, so this pumps for the whole limit and gives a stray hover, due
    // after 30 ms, time to show up.
    PumpUntil([] { return false; }, 150);
    EXPECT_EQ(rec.Count(WM_MOUSEHOVER), 1);
    EXPECT_EQ(rec.Count(WM_MOUSELEAVE), 1);
    DestroyWindow(top);
}

// A window that opens under the resting pointer (a dialog over a button whose hover was
// asked for) ends the button's tracking: it gets its leave, never a hover over the new window.
TEST(GuiInput, AWindowOpeningUnderTheRestingPointerGivesTheLeaveInsteadOfTheHover)
{
    UseHeadless();
    Recorder rec;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr);
    HWND button = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 50, 40, 20, top, rec.handler());
    gui::InjectMouseMove(POINT{60, 55});
    PumpUntil([&] { return rec.Count(WM_MOUSEMOVE) >= 1; });
    // The hover time of 100 leaves room for the new window to open before the hover would fall
    // due.
    TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, button, 100};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // Covers 20 to 139 in both directions, so it lies over the pointer at (60, 55) without any
    // mouse movement.
    HWND over = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 20, 120, 120, nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(WM_MOUSELEAVE) >= 1; }, 5000));
    // Waits past the hover time, so that a hover that was not cancelled would be counted.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(rec.Count(WM_MOUSEHOVER), 0);
    EXPECT_EQ(rec.Count(WM_MOUSELEAVE), 1);
    DestroyWindow(over);

    // The same when the button's window is disabled under the pointer (a modal loop began).
    rec.messages.clear();
    // Puts the pointer back on the button with a real move, now that the covering window is gone,
    // before the same request is made again.
    gui::InjectMouseMove(POINT{61, 56});
    PumpUntil([&] { return rec.Count(WM_MOUSEMOVE) >= 1; });
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // Disabling the top-level window cuts off the button inside it too, though the button itself
    // stays enabled.
    EnableWindow(top, FALSE);
    ASSERT_TRUE(PumpUntil([&] { return rec.Count(WM_MOUSELEAVE) >= 1; }, 5000));
    EXPECT_EQ(rec.Count(WM_MOUSEHOVER), 0);
    DestroyWindow(top);
}

TEST(GuiInput, LeaveComesAtOnceWhenTheMouseIsElsewhere)
{
    UseHeadless();
    Recorder rec;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, rec.handler());
    gui::InjectMouseMove(POINT{500, 500});
    PumpPending();
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, top, HOVER_DEFAULT};
    // The pointer at (500, 500) is outside the 200 x 200 window, so the request itself brings the
    // leave. The hover time plays no part without TME_HOVER.
    TrackMouseEvent(&tme);
    PumpPending();
    EXPECT_EQ(rec.Count(WM_MOUSELEAVE), 1);
    DestroyWindow(top);
}

TEST(GuiInput, CaptureRoutesTheMouseToTheCapturingWindow)
{
    UseHeadless();
    Recorder a, b;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr);
    HWND left = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, a.handler());
    HWND right = MakeWindow(WS_CHILD | WS_VISIBLE, 150, 0, 100, 100, top, b.handler());
    gui::InjectMouseButton(POINT{10, 10}, gui::MouseButton::Left, true);
    PumpUntil([&] { return a.Count(WM_LBUTTONDOWN) == 1; });
    SetCapture(left);
    // This point lies over the right window, which would get both the move and the release if the
    // left one had no capture.
    gui::InjectMouseMove(POINT{160, 20});
    gui::InjectMouseButton(POINT{160, 20}, gui::MouseButton::Left, false);
    PumpUntil([&] { return a.Count(WM_LBUTTONUP) == 1; });
    EXPECT_EQ(b.Count(WM_MOUSEMOVE), 0);
    EXPECT_EQ(b.Count(WM_LBUTTONUP), 0);
    const MSG* up = a.Last(WM_LBUTTONUP);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(GET_X_LPARAM(up->lParam), 160); // client coordinates of the capturing window
    EXPECT_EQ(GET_Y_LPARAM(up->lParam), 20);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    gui::InjectMouseMove(POINT{170, 30});
    // Exactly one move is expected, as none reached this window during the capture. Its x is 170 -
    // 150 = 20.
    PumpUntil([&] { return b.Count(WM_MOUSEMOVE) == 1; });
    const MSG* move = b.Last(WM_MOUSEMOVE);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(GET_X_LPARAM(move->lParam), 20);
    (void)right;
    DestroyWindow(top);
}

TEST(GuiInput, DoubleClickNeedsTheClassStyleAndTheTimeWindow)
{
    UseHeadless();
    Recorder rec;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, rec.handler());
    struct Case {
        DWORD secondAt;
        int expectedDoubles;
    } cases[] = {{100, 1}, {900, 0}};
    DWORD base = 100000;
    for (const Case& c : cases) {
        rec.messages.clear();
        // Each case starts 10 seconds after the one before, so its first click cannot pair with
        // the last click of the previous case. The explicit times also make the result independent
        // of how fast the test runs.
        base += 10000;
        gui::InjectMouseButton(POINT{10, 10}, gui::MouseButton::Left, true, base);
        gui::InjectMouseButton(POINT{10, 10}, gui::MouseButton::Left, false, base + 20);
        // One pixel to the side of the first press: a double click allows a small movement.
        gui::InjectMouseButton(POINT{11, 10}, gui::MouseButton::Left, true, base + c.secondAt);
        gui::InjectMouseButton(POINT{11, 10}, gui::MouseButton::Left, false, base + c.secondAt + 20);
        PumpUntil([&] { return rec.Count(WM_LBUTTONUP) == 2; });
        EXPECT_EQ(rec.Count(WM_LBUTTONDBLCLK), c.expectedDoubles) << c.secondAt;
        // The double click message replaces the second press: one down and one double for the gap
        // of 100 ms, two downs and no double for 900 ms.
        EXPECT_EQ(rec.Count(WM_LBUTTONDOWN), 2 - c.expectedDoubles) << c.secondAt;
    }
    DestroyWindow(top);
}

TEST(GuiInput, WheelUsesWindowsDeltaUnitsAndScreenCoordinates)
{
    UseHeadless();
    Recorder rec;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 20, 100, 100, nullptr, rec.handler());
    gui::InjectMouseWheel(POINT{50, 60}, -WHEEL_DELTA);
    PumpUntil([&] { return rec.Count(WM_MOUSEWHEEL) == 1; });
    const MSG* wheel = rec.Last(WM_MOUSEWHEEL);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel->wParam), -120);
    // Unlike the other mouse messages checked here, the wheel carries screen coordinates. In
    // client coordinates of this window at (20, 20) the point would be (30, 40).
    EXPECT_EQ(GET_X_LPARAM(wheel->lParam), 50);
    EXPECT_EQ(GET_Y_LPARAM(wheel->lParam), 60);
    DestroyWindow(top);
}

TEST(GuiInput, KeysGoToTheFocusWindowAndTranslateToCharacters)
{
    UseHeadless();
    Recorder rec;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr);
    HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, rec.handler());
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    // Counted without pumping, since SetFocus sends its message directly instead of posting it.
    EXPECT_EQ(rec.Count(WM_SETFOCUS), 1);
    gui::InjectKey('A', true);
    gui::InjectKey('A', false);
    PumpUntil([&] { return rec.Count(WM_KEYUP) == 1; });
    EXPECT_EQ(rec.Count(WM_KEYDOWN), 1);
    ASSERT_EQ(rec.Count(WM_CHAR), 1);
    // The key code is the virtual key 'A', and with no Shift held it translates to the small
    // letter.
    EXPECT_EQ(rec.Last(WM_CHAR)->wParam, static_cast<WPARAM>(L'a'));
    DestroyWindow(top);
    // Destroying the parent takes the focused child with it, so no window is left with the focus.
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST(GuiInput, ClipCursorKeepsTheCursorInside)
{
    UseHeadless();
    RECT clip{10, 10, 50, 50};
    ClipCursor(&clip);
    gui::InjectMouseMove(POINT{100, 5});
    POINT p;
    GetCursorPos(&p);
    // The right and bottom edges of the clip are exclusive: x = 100 is pulled back to 49, while y
    // = 5 is raised to the inclusive top, 10.
    EXPECT_EQ(p.x, 49);
    EXPECT_EQ(p.y, 10);
    // Null lifts the clip, which is not tied to any window and would otherwise stay in force after
    // this test.
    ClipCursor(nullptr);
    gui::InjectMouseMove(POINT{100, 5});
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 100);
}

TEST(GuiInput, DraggingTheCaptionMovesTheWindowAndRightClicksAskForAContextMenu)
{
    UseHeadless();
    int contextMenus = 0;
    POINT menuAt{};
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, [&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
        if (m == WM_NCHITTEST) {
            // A skinned window: its top 20 pixels act as the caption.
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // The hit test gets screen coordinates. With the window's top at 100, its first 20
            // rows are those below y = 120.
            return p.y < 120 ? HTCAPTION : HTCLIENT;
        }
        if (m == WM_CONTEXTMENU) {
            ++contextMenus;
            menuAt = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            return 0;
        }
        return kDefault;
    });
    gui::InjectMouseButton(POINT{150, 110}, gui::MouseButton::Left, true);
    gui::InjectMouseMove(POINT{170, 140});
    // The pointer went from (150, 110) to (190, 160), a shift of (40, 50), which takes the window
    // from (100, 100) to (140, 150).
    gui::InjectMouseButton(POINT{190, 160}, gui::MouseButton::Left, false);
    // Waits for the capture to be released as well as for the position, so the drag is over before
    // the right click is injected.
    PumpUntil([&] {
        RECT r;
        GetWindowRect(top, &r);
        return r.left == 140 && GetCapture() == nullptr;
    }, 5000);
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 150);
    // Inside the moved window, and with y at 190 the handler answers HTCLIENT, so this is a click
    // in the client area.
    gui::InjectMouseButton(POINT{200, 190}, gui::MouseButton::Right, true);
    gui::InjectMouseButton(POINT{200, 190}, gui::MouseButton::Right, false);
    PumpUntil([&] { return contextMenus == 1; }, 5000);
    EXPECT_EQ(contextMenus, 1);
    EXPECT_EQ(menuAt.x, 200);
    EXPECT_EQ(menuAt.y, 190);
    DestroyWindow(top);
}

TEST(GuiInput, AltAndF10GiveSystemKeysAndAltLettersSystemCharacters)
{
    UseHeadless();
    struct Seen {
        UINT message;
        WPARAM key;
        bool altBit;
    };
    std::vector<Seen> seen;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, [&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP && m != WM_CHAR && m != WM_SYSCHAR)
            return kDefault;
        // Bit 29 of lParam tells whether Alt was down for this key.
        seen.push_back({m, w, (l & 0x20000000) != 0});
        return 0; // keys stay out of the default procedure
    });
    SetFocus(top);
    // Everything is injected before the window reads any of it: Alt's state goes with each key.
    gui::InjectKey(VK_MENU, true);
    gui::InjectKey('F', true);
    gui::InjectKey('F', false);
    gui::InjectKey(VK_MENU, false);
    gui::InjectKey(VK_F10, true);
    gui::InjectKey(VK_F10, false);
    gui::InjectKey('G', true);
    gui::InjectKey('G', false);
    // Only G's release is a plain WM_KEYUP; the releases before it are all WM_SYSKEYUP, so this
    // ends after the last key.
    PumpUntil([&] { return !seen.empty() && seen.back().message == WM_KEYUP; });
    std::vector<std::tuple<UINT, WPARAM, bool>> got;
    for (const Seen& s : seen)
        got.emplace_back(s.message, s.key, s.altBit);
    // Alt's own release has the bit clear because Alt is up by then. F10 is a system key without
    // Alt, and neither of these two keys gives a character. The G at the end shows that normal
    // keys are back.
    std::vector<std::tuple<UINT, WPARAM, bool>> want = {
        {WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYDOWN, 'F', true},  {WM_SYSCHAR, L'f', true},
        {WM_SYSKEYUP, 'F', true},       {WM_SYSKEYUP, VK_MENU, false}, {WM_SYSKEYDOWN, VK_F10, false},
        {WM_SYSKEYUP, VK_F10, false},   {WM_KEYDOWN, 'G', false},     {WM_CHAR, L'g', false},
        {WM_KEYUP, 'G', false},
    };
    EXPECT_EQ(got, want);
    DestroyWindow(top);
}
