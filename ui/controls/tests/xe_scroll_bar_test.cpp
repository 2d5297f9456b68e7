// The custom-drawn scroll bar: its standard messages, notifications, repeats, keys, wheel,
// focus grip, menu commands and the pixels of every part in every state.
#include "controls_fixture.h"

#include "win/folder.h"

using namespace controlstest;

namespace {

// Drives a skinned scroll bar through sent messages and injected mouse input, then checks its
// reported state, the notifications recorded by the host and its pixels. The tests share one
// geometry: a 234 px bar with 17 px arrows and a 200 px track, range 0 to 99, page 10 and position
// 45. Sent messages take effect before the call returns, while injected input arrives through the
// queue, so the mouse tests pump until the bar reports the expected state. Pixel checks map a
// place on the bar to an offset in the skin's picture strip.
class CXeScrollBarTest : public SkinnedTest {
protected:
    // Both directions get the same length and thickness, so the same numbers serve along either
    // axis. A failed ASSERT here leaves only this helper, not the calling test.
    void Make(CXeScrollBar& bar, bool vertical, DWORD extra = 0)
    {
        CRect place = vertical ? CRect(300, 20, 317, 254) : CRect(20, 300, 254, 317);
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | extra | (vertical ? SBS_VERT : SBS_HORZ), place, &m_host, 88));
        bar.SetSkinSource(m_sheet->Dc());
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 10, 45, 0};
        bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
    }
    // Gives the notification codes in order of arrival. The position in the high word is dropped,
    // so tests that need it read the recorded messages themselves.
    std::vector<WORD> Codes(UINT message) const
    {
        std::vector<WORD> out;
        for (const Received& r : m_host.received)
            if (r.message == message)
                out.push_back(LOWORD(r.wParam));
        return out;
    }
};

} // namespace

TEST_F(CXeScrollBarTest, StandardMessages)
{
    CXeScrollBar bar;
    Make(bar, true);
    WCHAR name[64] = {};
    ::GetClassNameW(bar.m_hWnd, name, 64);
    EXPECT_STREQ(name, L"XeScrollBarWndClass");
    // Wrong sizes are refused.
    SCROLLINFO wrong{sizeof(SCROLLINFO) - 4, SIF_ALL, 0, 5, 1, 2, 0};
    EXPECT_EQ(bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&wrong)), 0);
    EXPECT_EQ(bar.SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&wrong)), 0);
    SCROLLBARINFO wrongBar{};
    wrongBar.cbSize = 56;
    EXPECT_EQ(bar.SendMessage(SBM_GETSCROLLBARINFO, 0, reinterpret_cast<LPARAM>(&wrongBar)), 0);
    // The size check compares exact byte counts, so these two pin the structures' layout: seven
    // 4-byte fields make 28.
    EXPECT_EQ(sizeof(SCROLLINFO), 28u);
    EXPECT_EQ(sizeof(SCROLLBARINFO), 60u);

    // The mask is 0, yet range, page and position come back filled: the bar does not let the mask
    // choose what it returns.
    SCROLLINFO got{sizeof got, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bar.SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&got)), 1);
    EXPECT_EQ(got.nMax, 99);
    EXPECT_EQ(got.nPage, 10u);
    EXPECT_EQ(got.nPos, 45);
    // The thumb: 2 px per unit after the 17 px arrow.
    EXPECT_EQ(bar.Parts().thumb, CRect(0, 17 + 90, 17, 17 + 110));
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    EXPECT_EQ(bar.SendMessage(SBM_GETSCROLLBARINFO, 0, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(info.dxyLineButton, 17);
    EXPECT_EQ(info.xyThumbTop, 107);
    EXPECT_EQ(info.xyThumbBottom, 127);

    // Positions are clamped to the last position, 90.
    EXPECT_EQ(bar.SendMessage(SBM_SETPOS, 500, FALSE), 45);
    EXPECT_EQ(bar.SendMessage(SBM_GETPOS), 90);
    int minimum = -1, maximum = -1;
    // A maximum below the minimum is raised to it, giving an empty range of 10 to 10 instead of an
    // inverted one.
    bar.SendMessage(SBM_SETRANGE, 10, 5);
    bar.SendMessage(SBM_GETRANGE, reinterpret_cast<WPARAM>(&minimum), reinterpret_cast<LPARAM>(&maximum));
    EXPECT_EQ(minimum, 10);
    EXPECT_EQ(maximum, 10);

    // No scrolling left: disabled, and a new position enables it again.
    SCROLLINFO none{sizeof none, SIF_ALL | SIF_DISABLENOSCROLL, 0, 9, 20, 0, 0};
    bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&none));
    EXPECT_FALSE(bar.IsWindowEnabled());
    EXPECT_FALSE(bar.IsBarEnabled());
    EXPECT_TRUE(bar.Parts().thumb.IsRectEmpty());
    bar.SendMessage(SBM_SETPOS, 3, TRUE);
    EXPECT_TRUE(bar.IsWindowEnabled());
    EXPECT_TRUE(bar.IsBarEnabled());
}

TEST_F(CXeScrollBarTest, WheelKeysAndMenuCommandsNotify)
{
    CXeScrollBar bar;
    Make(bar, true);
    // 360 is three wheel notches of 120, giving three line codes and a single SB_ENDSCROLL for the
    // whole turn.
    bar.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 360), 0);
    EXPECT_EQ(Codes(WM_VSCROLL), (std::vector<WORD>{SB_LINEUP, SB_LINEUP, SB_LINEUP, SB_ENDSCROLL}));
    m_host.received.clear();
    // Half a notch does not scroll and sends no SB_ENDSCROLL either.
    bar.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), 0);
    EXPECT_TRUE(Codes(WM_VSCROLL).empty());

    struct Key {
        UINT vk;
        WORD code;
    };
    // Left and Right scroll by lines on a vertical bar too. Key down sends the code and key up the
    // SB_ENDSCROLL, which a key that scrolls nothing, such as 'A' below, must not cause.
    const Key keys[] = {{VK_PRIOR, SB_PAGEUP}, {VK_NEXT, SB_PAGEDOWN}, {VK_END, SB_BOTTOM}, {VK_HOME, SB_TOP},
                        {VK_DOWN, SB_LINEDOWN}, {VK_RIGHT, SB_LINEDOWN}, {VK_UP, SB_LINEUP}, {VK_LEFT, SB_LINEUP}};
    for (const Key& k : keys) {
        m_host.received.clear();
        bar.SendMessage(WM_KEYDOWN, k.vk, 0);
        bar.SendMessage(WM_KEYUP, k.vk, 0);
        EXPECT_EQ(Codes(WM_VSCROLL), (std::vector<WORD>{k.code, SB_ENDSCROLL})) << k.vk;
    }
    m_host.received.clear();
    bar.SendMessage(WM_KEYDOWN, 'A', 0);
    bar.SendMessage(WM_KEYUP, 'A', 0);
    EXPECT_TRUE(Codes(WM_VSCROLL).empty());

    // A vertical bar wants Up and Down, not Left; a tab stop wants every key but Tab.
    MSG down{bar.m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0, {}};
    MSG left{bar.m_hWnd, WM_KEYDOWN, VK_LEFT, 0, 0, {}};
    // WM_GETDLGCODE passes the key's message in lParam, and the answer depends on it. The bar
    // would handle Left if it got it, but does not claim it, so a dialog can keep Left for moving
    // between controls.
    EXPECT_TRUE(bar.SendMessage(WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&down)) & DLGC_WANTMESSAGE);
    EXPECT_FALSE(bar.SendMessage(WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(&left)) & DLGC_WANTMESSAGE);
    EXPECT_TRUE(bar.SendMessage(WM_GETDLGCODE) & DLGC_STATIC);

    struct Command {
        UINT id;
        std::vector<WORD> codes;
    };
    // The ids are 4096 plus the SB_ code: 4103 gives 7, SB_BOTTOM. 4101 sends nothing, not even
    // SB_ENDSCROLL.
    const Command commands[] = {{4096, {SB_LINEUP, SB_ENDSCROLL}},   {4097, {SB_LINEDOWN, SB_ENDSCROLL}},
                                {4098, {SB_PAGEUP, SB_ENDSCROLL}},   {4099, {SB_PAGEDOWN, SB_ENDSCROLL}},
                                {4102, {SB_TOP, SB_ENDSCROLL}},      {4103, {SB_BOTTOM, SB_ENDSCROLL}},
                                {4101, {}}};
    for (const Command& c : commands) {
        m_host.received.clear();
        bar.SendMessage(WM_COMMAND, c.id, 0);
        EXPECT_EQ(Codes(WM_VSCROLL), c.codes) << c.id;
    }
    // A horizontal bar ignores the wheel.
    CXeScrollBar across;
    Make(across, false);
    m_host.received.clear();
    EXPECT_EQ(across.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0), 1);
    EXPECT_TRUE(Codes(WM_HSCROLL).empty());
}

TEST_F(CXeScrollBarTest, NoSystemMenuLibraryHere)
{
    // The bar looks for the system's menu library in the Windows folder and finds none.
    WCHAR folder[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(folder, MAX_PATH), 0u);
    CString path = CString(folder) + L"\\system32\\user32.dll";
    // This holds only where the Windows folder has no such library. On a desktop Windows the load
    // succeeds and the test fails, so it describes the platform it runs on rather than the bar.
    EXPECT_EQ(LoadLibraryW(path), nullptr);
}

TEST_F(CXeScrollBarTest, HeldTrackRepeatsOnlyOnThePressedPart)
{
    CXeScrollBar bar;
    Make(bar, true);
    // Below the thumb (107-127): the second track.
    POINT track = ScreenOf(bar, 8, 200);
    gui::InjectMouseMove(track);
    gui::InjectMouseButton(track, gui::MouseButton::Left, true);
    // The first code comes from the press itself; the wait for four that follows can only be met
    // by repeats.
    ASSERT_TRUE(guitest::PumpUntil([&] { return !Codes(WM_VSCROLL).empty(); }, 5000));
    EXPECT_EQ(bar.PressedPart(), xescroll::kSecondTrack);
    ASSERT_TRUE(guitest::PumpUntil([&] { return Codes(WM_VSCROLL).size() >= 4; }, 10000));
    for (WORD code : Codes(WM_VSCROLL))
        EXPECT_EQ(code, SB_PAGEDOWN);
    // Off the part the repeat waits; back on, it goes on.
    POINT arrow = ScreenOf(bar, 8, 5);
    // The pointer is now over the first arrow while the second track stays the pressed part, so
    // neither of them may send codes.
    gui::InjectMouseMove(arrow);
    // The first wait lets the move and any repeat already under way arrive. Only then is the count
    // taken, and the second wait shows that it stands still.
    guitest::PumpUntil([] { return false; }, 200);
    size_t stopped = Codes(WM_VSCROLL).size();
    guitest::PumpUntil([] { return false; }, 400);
    EXPECT_EQ(Codes(WM_VSCROLL).size(), stopped);
    gui::InjectMouseMove(track);
    EXPECT_TRUE(guitest::PumpUntil([&] { return Codes(WM_VSCROLL).size() > stopped; }, 10000));
    gui::InjectMouseButton(track, gui::MouseButton::Left, false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == xescroll::kNone; }, 5000));
    std::vector<WORD> codes = Codes(WM_VSCROLL);
    // SB_ENDSCROLL closes the run, and the unchanged count after another 400 ms shows that the
    // release stopped the repeats.
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
    size_t released = codes.size();
    guitest::PumpUntil([] { return false; }, 400);
    EXPECT_EQ(Codes(WM_VSCROLL).size(), released);
}

TEST_F(CXeScrollBarTest, DraggingTheThumbTracksThenPositions)
{
    CXeScrollBar bar;
    Make(bar, true);
    // 117 is the middle of the thumb, which spans 107 to 127.
    POINT thumb = ScreenOf(bar, 8, 117);
    gui::InjectMouseMove(thumb);
    gui::InjectMouseButton(thumb, gui::MouseButton::Left, true);
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == xescroll::kThumb; }, 5000));
    // 20 px is 10 units; far down clamps to the last position.
    gui::InjectMouseMove(POINT{thumb.x, thumb.y + 20});
    // At 2 px per unit, 20 px adds 10 to the starting 45.
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.TrackPosition() == 55; }, 5000));
    gui::InjectMouseMove(POINT{thumb.x, thumb.y + 2000});
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.TrackPosition() == 90; }, 5000));
    // At 90 the thumb runs from 17 + 180 = 197 to 217, which is where the second arrow begins (234
    // - 17).
    EXPECT_EQ(bar.Parts().thumb.bottom, 217);
    gui::InjectMouseButton(POINT{thumb.x, thumb.y + 2000}, gui::MouseButton::Left, false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == xescroll::kNone; }, 5000));
    std::vector<Received> scrolls = m_host.Of(WM_VSCROLL);
    // At least two tracking messages, the final position and SB_ENDSCROLL. The check also guards
    // the size() - 2 index below; more tracking messages are allowed, as mouse moves may arrive in
    // several steps.
    ASSERT_GE(scrolls.size(), 4u);
    EXPECT_EQ(LOWORD(scrolls.front().wParam), SB_THUMBTRACK);
    EXPECT_EQ(LOWORD(scrolls[scrolls.size() - 2].wParam), SB_THUMBPOSITION);
    EXPECT_EQ(HIWORD(scrolls[scrolls.size() - 2].wParam), 90);
    EXPECT_EQ(LOWORD(scrolls.back().wParam), SB_ENDSCROLL);
    EXPECT_EQ(reinterpret_cast<HWND>(scrolls.back().lParam), bar.m_hWnd);
}

TEST_F(CXeScrollBarTest, FocusGripBlinks)
{
    CXeScrollBar bar;
    Make(bar, true, WS_TABSTOP);
    EXPECT_TRUE(bar.GripVisible());
    bar.SendMessage(WM_SETFOCUS);
    // Focus hides the grip at once, and the two waits then see it come back and vanish again.
    EXPECT_FALSE(bar.GripVisible());
    EXPECT_TRUE(guitest::PumpUntil([&] { return bar.GripVisible(); }, 5000));
    EXPECT_TRUE(guitest::PumpUntil([&] { return !bar.GripVisible(); }, 5000));
    // Focus is lost while the grip is hidden, so this shows that it is restored at once and not
    // left as the blink had it.
    bar.SendMessage(WM_KILLFOCUS);
    EXPECT_TRUE(bar.GripVisible());
}

TEST_F(CXeScrollBarTest, EveryPartInEveryStateFromItsPicture)
{
    for (bool vertical : {true, false}) {
        CXeScrollBar bar;
        Make(bar, vertical);
        CRect place;
        bar.GetWindowRect(&place);
        m_host.ScreenToClient(&place);
        const char* names[4] = {"Scroll_disable", "Scroll_over", "Scroll_normal", "Scroll_Pressed"};
        // Indexes 0 to 3 are looked up by name in the skin; 4 to 7, the vertical pictures, have
        // fixed places in row 255, in the same state order as the names.
        auto pictureOrigin = [&](int state) {
            int index = CXeScrollBar::PictureIndex(!vertical, state);
            if (index < 4) {
                SkinRect r = Rect("Scrollbar", names[index]);
                return CPoint(r.left, r.top);
            }
            static const int kLefts[4] = {383, 332, 366, 349};
            return CPoint(kLefts[index - 4], 255);
        };
        // One pixel across the middle of the bar at `along`, from strip offset `from`.
        auto expectAt = [&](const Pixels& got, int along, int state, int from, const char* what) {
            CPoint o = pictureOrigin(state);
            uint32_t expected = vertical ? m_sheetPixels.At(o.x + 8, o.y + from) : m_sheetPixels.At(o.x + from, o.y + 8);
            uint32_t g = vertical ? got.At(place.left + 8, place.top + along) : got.At(place.left + along, place.top + 8);
            EXPECT_TRUE(Near(g, expected, 0)) << what << " state " << state << (vertical ? " vertical" : " horizontal");
        };
        auto checkAll = [&](int firstArrow, int track, int thumb) {
            Pixels got = Render();
            for (int i = 0; i < 17; ++i)
                expectAt(got, i, firstArrow, i, "first arrow");
            // 233 is the bar's last pixel and 77 the strip's, so the second arrow is aligned by
            // its far end.
            expectAt(got, 233, bar.StateOf(xescroll::kSecondArrow), 77, "second arrow");
            expectAt(got, 20, track, 20, "first track");
            // 150 lies 23 px past the thumb's end. The track's picture repeats every 10 px from
            // offset 51, so that is 3 px into a tile: 51 + 3 = 54.
            expectAt(got, 150, bar.StateOf(xescroll::kSecondTrack), 54, "second track");
            expectAt(got, 107, thumb, 27, "thumb cap");
            expectAt(got, 126, thumb, 27 + 23, "thumb end cap");
            // The 8 px grip is centred in the 20 px thumb and starts 6 px in. Pixel 115 is 8 px
            // in, so it shows grip pixel 2, and the grip begins 8 px into the thumb's segment at
            // 27.
            expectAt(got, 115, thumb, 27 + 8 + 2, "grip");
        };
        checkAll(xescroll::kNormal, xescroll::kNormal, xescroll::kNormal);
        // Hot: the pictures of "Scroll_over".
        POINT overArrow = vertical ? ScreenOf(bar, 8, 5) : ScreenOf(bar, 5, 8);
        gui::InjectMouseMove(overArrow);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.HotPart() == xescroll::kFirstArrow; }, 5000));
        checkAll(xescroll::kHot, xescroll::kNormal, xescroll::kNormal);
        // Pressed parts use "Scroll_disable".
        gui::InjectMouseButton(overArrow, gui::MouseButton::Left, true);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == xescroll::kFirstArrow; }, 5000));
        checkAll(xescroll::kPressed, xescroll::kNormal, xescroll::kNormal);
        gui::InjectMouseButton(overArrow, gui::MouseButton::Left, false);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == xescroll::kNone; }, 5000));
        // The click on the arrow sent scroll codes, so the position is put back to 45; otherwise
        // the thumb might not lie at the pixels checked next. SIF_POS leaves range and page alone.
        SCROLLINFO reset{sizeof reset, SIF_POS, 0, 0, 0, 45, 0};
        bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&reset));
        // A hot thumb, a pressed track.
        POINT onThumb = vertical ? ScreenOf(bar, 8, 117) : ScreenOf(bar, 117, 8);
        gui::InjectMouseMove(onThumb);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.HotPart() == xescroll::kThumb; }, 5000));
        checkAll(xescroll::kNormal, xescroll::kNormal, xescroll::kHot);
        POINT onTrack = vertical ? ScreenOf(bar, 8, 30) : ScreenOf(bar, 30, 8);
        gui::InjectMouseMove(onTrack);
        gui::InjectMouseButton(onTrack, gui::MouseButton::Left, true);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == xescroll::kFirstTrack; }, 5000));
        {
            Pixels got = Render();
            // 30 is 13 px after the arrow, so 3 px into the second 10 px tile: 17 + 3.
            expectAt(got, 30, xescroll::kPressed, 17 + 3, "pressed track");
        }
        gui::InjectMouseButton(onTrack, gui::MouseButton::Left, false);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == xescroll::kNone; }, 5000));
        // Takes the pointer off the bar, so that no part is still hot when the disabled look is
        // checked.
        gui::InjectMouseMove(POINT{2, 2});
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.HotPart() == xescroll::kNone; }, 5000));
        // A disabled bar: every part from "Scroll_Pressed"; no thumb.
        bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&reset));
        // Disabling comes after the position is set, since setting a position can enable the bar
        // again.
        bar.EnableWindow(FALSE);
        {
            Pixels got = Render();
            expectAt(got, 5, xescroll::kDisabled, 5, "disabled arrow");
            expectAt(got, 233, xescroll::kDisabled, 77, "disabled second arrow");
            // 117 would be the thumb's middle. With no thumb the track runs on through it, and 100
            // px after the arrow is the start of a tile, offset 17.
            expectAt(got, 117, xescroll::kDisabled, 17, "disabled track");
        }
        // The window goes before the next direction is made, so the two bars never share the host.
        bar.DestroyWindow();
    }
}

TEST_F(CXeScrollBarTest, ShortThumbHasNoGrip)
{
    CXeScrollBar bar;
    Make(bar, true);
    // Page 7 of 100 over 200 px: a 14 px thumb at 90 after the arrow.
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 7, 45, 0};
    bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
    ASSERT_EQ(bar.Parts().thumb.Height(), 14);
    CRect place;
    bar.GetWindowRect(&place);
    m_host.ScreenToClient(&place);
    Pixels got = Render();
    CPoint o(366, 255); // normal vertical picture
    int top = bar.Parts().thumb.top;
    // Rows 4 to 9 of the thumb are filler from segment offset 4 onwards, never the grip.
    for (int row = 4; row < 10; ++row) {
        // The filler is 4 px long and starts over: row 7 uses offset 34 and row 8 is back at 31.
        // The grip's pixels would begin at 35.
        int from = 27 + 4 + (row - 4) % 4;
        EXPECT_TRUE(Near(got.At(place.left + 8, place.top + top + row), m_sheetPixels.At(o.x + 8, o.y + from), 0))
            << "row " << row;
    }
}
