// The skinned scroll-bar frame around a real list box: wrapping, following the list, the
// bars' input reaching the list, unwrapping, and the bars' pixels against the shipped sheet.
#include "controls_fixture.h"

using namespace controlstest;

namespace {

// A list box that records the scroll messages it gets and the parent it sees when it goes.
class RecordingList : public CListBox {
public:
    // Records the message before the list box handles it. Only the scroll code in the low word is
    // kept; a thumb position in the high word is dropped.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VSCROLL)
            scrolls.push_back(LOWORD(wParam));
        // A window still has its parent during WM_DESTROY, so this shows whether the list was
        // already back in its old place when it went.
        if (message == WM_DESTROY)
            parentAtDestroy = ::GetParent(m_hWnd);
        return CListBox::WindowProc(message, wParam, lParam);
    }
    std::vector<WORD> scrolls;
    HWND parentAtDestroy = nullptr;
};

class CSkinScrollWndTest : public SkinnedTest {
protected:
    // Creates the list at (20, 30) in the host with control id 1234. An ASSERT in here leaves only
    // this helper, not the calling test. LBS_NOINTEGRALHEIGHT keeps the height at 160 instead of
    // rounding it to whole items.
    void MakeList(RecordingList& list, DWORD extraStyle = 0, DWORD exStyle = 0, int items = 100)
    {
        HWND hwnd = CreateWindowExW(exStyle, WC_LISTBOX, L"",
                                    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                                        extraStyle,
                                    20, 30, 200, 160, m_host.m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1234)),
                                    nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(list.SubclassWindow(hwnd));
        for (int i = 0; i < items; ++i)
            list.AddString(CString(L"Item ") + CString(std::to_wstring(i).c_str()));
    }
    // The strip's place on the sheet, needed both to attach the skin to a bar and to find the
    // expected pixels.
    CRect StripRect() const
    {
        SkinRect s = Rect("Scrollbar", "SkinScroll");
        return CRect(s.left, s.top, s.right, s.bottom);
    }
};

} // namespace

TEST_F(CSkinScrollWndTest, NullPictureWrapsNothing)
{
    RecordingList list;
    MakeList(list);
    EXPECT_EQ(WrapWithSkinScrollBars(list.m_hWnd, nullptr, RGB(255, 255, 255), false), nullptr);
    // A refused wrap must leave the list where it was, still a direct child of the host.
    EXPECT_EQ(::GetParent(list.m_hWnd), m_host.m_hWnd);
    EXPECT_EQ(SkinScrollFrameOf(list.m_hWnd), nullptr);
}

TEST_F(CSkinScrollWndTest, WrapsIntoTheClipWindowAndFollowsWheelAndKeys)
{
    RecordingList list;
    MakeList(list);
    ::SetWindowLongPtrW(list.m_hWnd, GWLP_USERDATA, 777);
    // Read after MakeList has subclassed the list, so a later difference comes from the wrap and
    // not from MFC's own subclassing.
    WNDPROC before = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(list.m_hWnd, GWLP_WNDPROC));
    CSkinScrollWnd* frame = WrapWithSkinScrollBars(list.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(frame, nullptr);
    HWND clip = ::GetParent(list.m_hWnd);
    WCHAR text[32] = {};
    ::GetWindowTextW(clip, text, 32);
    EXPECT_STREQ(text, L"LIMIT");
    // The nesting is list, clip window, frame, host. The frame also takes over the list's control
    // id, so a lookup of 1234 among the host's children finds the frame.
    EXPECT_EQ(::GetParent(clip), frame->m_hWnd);
    ::GetWindowTextW(frame->m_hWnd, text, 32);
    EXPECT_STREQ(text, L"SkinScrollBarFrame");
    EXPECT_EQ(::GetParent(frame->m_hWnd), m_host.m_hWnd);
    EXPECT_EQ(::GetDlgCtrlID(frame->m_hWnd), 1234);
    // The frame took the border; the user data stays the list's own; the procedure is hooked.
    EXPECT_TRUE(frame->GetStyle() & WS_BORDER);
    EXPECT_FALSE(list.GetStyle() & WS_BORDER);
    EXPECT_EQ(::GetWindowLongPtrW(list.m_hWnd, GWLP_USERDATA), 777);
    EXPECT_NE(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(list.m_hWnd, GWLP_WNDPROC)), before);

    guitest::PumpPending();
    CSkinScrollBar& bar = frame->VerticalBar();
    EXPECT_TRUE(bar.IsWindowVisible());
    EXPECT_FALSE(frame->HorizontalBar().IsWindowVisible());
    // A hundred items give the range 0 to 99, so nMax of 99 shows that the bar has taken over the
    // list's values.
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.State().nMax == 99; }, 5000));
    // The list's own bar lies outside the clip window, the skinned one in its place.
    CRect clipRect, barRect, listRect;
    ::GetWindowRect(clip, &clipRect);
    bar.GetWindowRect(&barRect);
    list.GetWindowRect(&listRect);
    EXPECT_EQ(barRect.left, clipRect.right);
    EXPECT_EQ(barRect.Width(), 17);
    // The list reaches past the right edge of the clip window, and a child is cut at its parent's
    // client area, which hides the native bar.
    EXPECT_GT(listRect.right, clipRect.right);

    // The wheel on the list: the bar follows through the hook or the timer.
    POINT over = ScreenOf(list, 40, 40);
    gui::InjectMouseMove(over);
    gui::InjectMouseWheel(over, -WHEEL_DELTA);
    // Wait for the list first and for the bar second. At the start both stand at 0, so comparing
    // them straight away would pass before the wheel had any effect.
    ASSERT_TRUE(guitest::PumpUntil([&] { return list.GetTopIndex() > 0; }, 5000));
    EXPECT_TRUE(guitest::PumpUntil([&] { return bar.State().nPos == list.GetTopIndex(); }, 5000));
    // Keys on the list.
    list.SetCurSel(list.GetTopIndex());
    // The wheel has already moved the list, so the End key is checked against this position and
    // not against 0.
    int top = list.GetTopIndex();
    list.PostMessage(WM_KEYDOWN, VK_END, 0);
    list.PostMessage(WM_KEYUP, VK_END, 0);
    ASSERT_TRUE(guitest::PumpUntil([&] { return list.GetTopIndex() > top; }, 5000));
    EXPECT_TRUE(guitest::PumpUntil([&] { return bar.State().nPos == list.GetTopIndex(); }, 5000));
}

TEST_F(CSkinScrollWndTest, DraggingTheSkinnedThumbScrollsTheList)
{
    RecordingList list;
    MakeList(list);
    CSkinScrollWnd* frame = WrapWithSkinScrollBars(list.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(frame, nullptr);
    CSkinScrollBar& bar = frame->VerticalBar();
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.State().nMax == 99; }, 5000));
    skinscroll::Geometry g = bar.CurrentGeometry();
    ASSERT_GT(g.thumb, 0);
    // The thumb begins after the arrow and its offset in the track; half its length more hits the
    // middle. With an arrow of 17, an offset of 30 and a thumb of 20 that is 17 + 30 + 10 = 57.
    // The 8 is the middle of the bar's 17 pixels of width.
    POINT grab = ScreenOf(bar, 8, g.arrow + g.offset + g.thumb / 2);
    gui::InjectMouseMove(grab);
    gui::InjectMouseButton(grab, gui::MouseButton::Left, true);
    // Injected input arrives through the queue, so the drag must have begun before the pointer
    // moves on.
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.IsDragging(); }, 5000));
    POINT down{grab.x, grab.y + 40};
    gui::InjectMouseMove(down);
    // The button is still down here, so the list has to scroll during the drag and not only on
    // release.
    ASSERT_TRUE(guitest::PumpUntil([&] { return list.GetTopIndex() > 0; }, 5000));
    gui::InjectMouseButton(down, gui::MouseButton::Left, false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return !bar.IsDragging(); }, 5000));
    guitest::PumpPending();
    EXPECT_GT(list.GetTopIndex(), 0);
    EXPECT_EQ(bar.State().nPos, list.GetTopIndex());
    // Tracks while dragging, a final position when released, never an end message.
    ASSERT_FALSE(list.scrolls.empty());
    EXPECT_EQ(list.scrolls.front(), SB_THUMBTRACK);
    EXPECT_EQ(list.scrolls.back(), SB_THUMBPOSITION);
    EXPECT_EQ(std::count(list.scrolls.begin(), list.scrolls.end(), SB_ENDSCROLL), 0);
}

TEST_F(CSkinScrollWndTest, HeldArrowRepeatsOnlyOnThePressedPart)
{
    RecordingList list;
    MakeList(list);
    CSkinScrollWnd* frame = WrapWithSkinScrollBars(list.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(frame, nullptr);
    CSkinScrollBar& bar = frame->VerticalBar();
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.State().nMax == 99; }, 5000));
    CRect client;
    bar.GetClientRect(&client);
    // Eight pixels from the end lies inside the 17-pixel arrow.
    POINT arrow = ScreenOf(bar, 8, client.bottom - 8);
    gui::InjectMouseMove(arrow);
    gui::InjectMouseButton(arrow, gui::MouseButton::Left, true);
    ASSERT_TRUE(guitest::PumpUntil([&] { return !list.scrolls.empty(); }, 5000));
    EXPECT_EQ(list.scrolls.front(), SB_LINEDOWN);
    EXPECT_EQ(bar.PressedPart(), skinscroll::kLineDown);
    // After the first delay it repeats.
    ASSERT_TRUE(guitest::PumpUntil([&] { return list.scrolls.size() >= 4; }, 10000));
    // One press alone would give a single message, so the four awaited above need the repeat. None
    // of them may be another code, such as a page step or an end message.
    for (WORD code : list.scrolls)
        EXPECT_EQ(code, SB_LINEDOWN);
    // Off the part, it stops; back on it, it goes on.
    POINT off = ScreenOf(bar, 8, client.bottom - 40);
    // The button stays down while the pointer rests 40 pixels from the end, well outside the
    // 17-pixel arrow.
    gui::InjectMouseMove(off);
    // These 300 ms let the move and any step already under way come through before the count is
    // taken. The 600 ms after it must then add nothing.
    guitest::PumpUntil([] { return false; }, 300);
    size_t stopped = list.scrolls.size();
    guitest::PumpUntil([] { return false; }, 600);
    EXPECT_EQ(list.scrolls.size(), stopped);
    gui::InjectMouseMove(arrow);
    // No new press is made, so the bar must have remembered the pressed part while the pointer was
    // away.
    EXPECT_TRUE(guitest::PumpUntil([&] { return list.scrolls.size() > stopped; }, 10000));
    gui::InjectMouseButton(arrow, gui::MouseButton::Left, false);
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == skinscroll::kNone; }, 5000));
    size_t released = list.scrolls.size();
    guitest::PumpUntil([] { return false; }, 600);
    // With the pointer still on the arrow, only the release can have ended the repeat.
    EXPECT_EQ(list.scrolls.size(), released);
}

TEST_F(CSkinScrollWndTest, HeldLineDownStopsAtTheEnd)
{
    RecordingList list;
    // Fourteen items are only a little more than the list can show, so a held arrow reaches the
    // end after a few steps.
    MakeList(list, 0, 0, 14);
    CSkinScrollWnd* frame = WrapWithSkinScrollBars(list.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(frame, nullptr);
    CSkinScrollBar& bar = frame->VerticalBar();
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.State().nMax == 13; }, 5000));
    CRect client;
    bar.GetClientRect(&client);
    POINT arrow = ScreenOf(bar, 8, client.bottom - 8);
    gui::InjectMouseMove(arrow);
    gui::InjectMouseButton(arrow, gui::MouseButton::Left, true);
    // The last position depends on the page as well as the maximum. By the Win32 rule, a range of
    // 0 to 13 with a page of 11 ends at 13 - 11 + 1 = 3.
    int last = skinscroll::LastPosition({bar.State().nMin, bar.State().nMax, bar.State().nPage});
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.State().nPos == last; }, 15000));
    // Lets steps already under way arrive before counting, as in the test above.
    guitest::PumpUntil([] { return false; }, 400);
    size_t atEnd = list.scrolls.size();
    guitest::PumpUntil([] { return false; }, 600);
    // The text after the check is printed only when it fails, so it names the failure and not the
    // expected behaviour.
    EXPECT_EQ(list.scrolls.size(), atEnd) << "the repeat goes on at the end";
    gui::InjectMouseButton(arrow, gui::MouseButton::Left, false);
    guitest::PumpPending();
}

TEST_F(CSkinScrollWndTest, LeftScrollBarGoesLeftAndShiftsTheList)
{
    RecordingList list;
    // With this style the list draws its own bar on the left, so both the skinned bar and the
    // hidden strip change sides.
    MakeList(list, 0, WS_EX_LEFTSCROLLBAR);
    CSkinScrollWnd* frame = WrapWithSkinScrollBars(list.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(frame, nullptr);
    guitest::PumpPending();
    CRect bar, frameClient;
    frame->VerticalBar().GetWindowRect(&bar);
    frame->ScreenToClient(&bar);
    EXPECT_EQ(bar.left, 0);
    CRect inClip;
    list.GetWindowRect(&inClip);
    frame->ClipWindow().ScreenToClient(&inClip);
    // The list starts 17 pixels left of the clip window, which cuts off its native bar. The clip
    // window itself starts at 17 in the frame, leaving 0 to 17 for the skinned bar.
    EXPECT_EQ(inClip.left, -17);
    CRect clip;
    frame->ClipWindow().GetWindowRect(&clip);
    frame->ScreenToClient(&clip);
    EXPECT_EQ(clip.left, 17);
}

TEST_F(CSkinScrollWndTest, PageOverTheRangeDisablesTheBar)
{
    // A plain window does not manage its scroll values as a list box does, so the test can set any
    // range and page it likes.
    LPCWSTR plain = AfxRegisterWndClass(0);
    CWnd target;
    ASSERT_TRUE(target.CreateEx(0, plain, L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 120, 120, m_host.m_hWnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(55))));
    // SIF_DISABLENOSCROLL makes Windows disable the native bar instead of removing it when the
    // page covers the whole range, here 10 positions against a page of 20.
    SCROLLINFO info{sizeof info, SIF_ALL | SIF_DISABLENOSCROLL, 0, 9, 20, 0, 0};
    ::SetScrollInfo(target.m_hWnd, SB_VERT, &info, TRUE);
    CSkinScrollWnd* frame = WrapWithSkinScrollBars(target.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(frame, nullptr);
    CSkinScrollBar& bar = frame->VerticalBar();
    // The page is cut to the range (10), which is still more than the maximum.
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.State().nMax == 9; }, 5000));
    EXPECT_FALSE(bar.IsWindowEnabled());
    // Now the page of 10 is smaller than the 100 positions, so there is something to scroll and
    // the bar must be enabled again.
    info = SCROLLINFO{sizeof info, SIF_ALL, 0, 99, 10, 5, 0};
    ::SetScrollInfo(target.m_hWnd, SB_VERT, &info, TRUE);
    ASSERT_TRUE(guitest::PumpUntil([&] { return bar.State().nPos == 5; }, 5000));
    EXPECT_TRUE(bar.IsWindowEnabled());
    // The target goes while it is still wrapped, so the frame has to cope without an explicit
    // unwrap.
    target.DestroyWindow();
}

TEST_F(CSkinScrollWndTest, DestroyingTheListRestoresItsParent)
{
    RecordingList list;
    MakeList(list);
    // Also serves the second list further down, which MakeList creates at the same place.
    CRect before;
    list.GetWindowRect(&before);
    CSkinScrollWnd* frame = WrapWithSkinScrollBars(list.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(frame, nullptr);
    HWND frameWindow = frame->m_hWnd;
    guitest::PumpPending();
    list.DestroyWindow();
    // The list saw the host as its parent, so it had been moved out of the clip window before
    // WM_DESTROY reached its own handler.
    EXPECT_EQ(list.parentAtDestroy, m_host.m_hWnd);
    // Checked before any pumping: the frame's window must be gone by the time DestroyWindow
    // returns.
    EXPECT_FALSE(::IsWindow(frameWindow));
    guitest::PumpPending();

    // An explicit unwrap gives place and procedure back.
    RecordingList second;
    MakeList(second);
    WNDPROC proc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(second.m_hWnd, GWLP_WNDPROC));
    CSkinScrollWnd* again = WrapWithSkinScrollBars(second.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false);
    ASSERT_NE(again, nullptr);
    HWND againWindow = again->m_hWnd;
    UnwrapSkinScrollBars(second.m_hWnd);
    EXPECT_EQ(::GetParent(second.m_hWnd), m_host.m_hWnd);
    // Equality with the procedure read before the wrap shows that the hook is gone and the MFC
    // subclassing beneath it is intact.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(second.m_hWnd, GWLP_WNDPROC)), proc);
    EXPECT_FALSE(::IsWindow(againWindow));
    CRect after;
    second.GetWindowRect(&after);
    EXPECT_EQ(after, before);
    // Destroying the host with a wrapped list inside takes everything down.
    RecordingList third;
    MakeList(third);
    ASSERT_NE(WrapWithSkinScrollBars(third.m_hWnd, m_sheet->Dc(), RGB(255, 255, 255), false), nullptr);
    m_host.DestroyWindow();
    EXPECT_FALSE(::IsWindow(third.m_hWnd));
}

TEST_F(CSkinScrollWndTest, EveryPartInEveryStateFromTheStrip)
{
    CRect strip = StripRect();
    for (bool vertical : {true, false}) {
        CSkinScrollBar bar;
        // Both places are 17 pixels thick and 234 long, so the same checks serve both directions.
        CRect place = vertical ? CRect(300, 20, 317, 254) : CRect(20, 300, 254, 317);
        // SBS_HORZ is 0, so leaving out SBS_VERT gives a horizontal bar.
        ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | (vertical ? SBS_VERT : 0), place, &m_host, 77));
        bar.AttachSkin(m_sheet->Dc(), strip);
        // With a page of 10 the last position is 90, so 45 puts the thumb halfway and leaves track
        // free on both sides of it.
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 10, 45, 0};
        bar.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
        skinscroll::Geometry g = bar.CurrentGeometry();
        // The expected picture of a strip cell at bar offset `along`.
        // A strip cell (cut to `alongLines` along the bar and `rows` rows of the strip)
        // against the bar at `along`.
        auto check = [&](int part, int row, int along, int alongLines, const char* what) {
            CRect c = skinscroll::Cell(part, vertical, row);
            // The pressed row has one line less than the other two, so its comparison stops at 16.
            int rows = row == 2 ? 16 : 17;
            // The limit along the bar cuts the height of a vertical cell and the width of a
            // horizontal one. A thumb cap with a limit of 3 is compared as 17 x 3 or, in the
            // normal and hover rows, 3 x 17.
            int w = vertical ? 17 : alongLines, h = vertical ? std::min(alongLines, rows) : rows;
            std::vector<uint32_t> expected;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    expected.push_back(m_sheetPixels.At(strip.left + c.left + x, strip.top + c.top + y));
            Pixels got = Render();
            // Render shows the host, so the bar's own place is added, and the offset along the bar
            // goes to y or x by direction.
            int gx = place.left + (vertical ? 0 : along), gy = place.top + (vertical ? along : 0);
            EXPECT_TRUE(SameArea(got, gx, gy, expected, w, h, 0)) << what << (vertical ? " vertical" : " horizontal");
        };
        // Normal arrows and the track's first cell.
        check(skinscroll::kLineUp, 0, 0, 17, "line up, normal");
        check(skinscroll::kLineDown, 0, g.length - 17, 17, "line down, normal");
        // Offset 17 is the first pixel after the arrow, and the thumb is far enough away to leave
        // the track bare there.
        check(skinscroll::kPageUp, 0, 17, 17, "track");
        // Hover: arrows and thumb take row 1.
        POINT upArrow = ScreenOf(bar, 8, 8);
        gui::InjectMouseMove(upArrow);
        // The hover state must have arrived before the capture, or the normal row would still be
        // showing.
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.HoverPart() == skinscroll::kLineUp; }, 5000));
        check(skinscroll::kLineUp, 1, 0, 17, "line up, hover");
        // Pressed: row 2, of which the block holds 16 lines; the normal row's last line shows.
        gui::InjectMouseButton(upArrow, gui::MouseButton::Left, true);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == skinscroll::kLineUp; }, 5000));
        check(skinscroll::kLineUp, 2, 0, 16, "line up, pressed");
        {
            Pixels got = Render();
            CRect normal = skinscroll::Cell(skinscroll::kLineUp, vertical, 0);
            uint32_t expected = m_sheetPixels.At(strip.left + normal.left + 3, strip.top + normal.top + 16);
            EXPECT_TRUE(Near(got.At(place.left + 3, place.top + 16), expected, 0));
        }
        gui::InjectMouseButton(upArrow, gui::MouseButton::Left, false);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.PressedPart() == skinscroll::kNone; }, 5000));
        // The thumb's caps: normal, hovered and dragged.
        int thumbStart = g.arrow + g.offset;
        POINT onThumb = vertical ? ScreenOf(bar, 8, thumbStart + g.thumb / 2) : ScreenOf(bar, thumbStart + g.thumb / 2, 8);
        gui::InjectMouseMove(onThumb);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.HoverPart() == skinscroll::kThumb; }, 5000));
        check(skinscroll::kThumb, 1, thumbStart, 3, "thumb cap, hover");
        gui::InjectMouseButton(onThumb, gui::MouseButton::Left, true);
        ASSERT_TRUE(guitest::PumpUntil([&] { return bar.IsDragging(); }, 5000));
        // One pixel along the bar is enough for a drag move and keeps the pointer on the thumb.
        POINT moved = vertical ? POINT{onThumb.x, onThumb.y + 1} : POINT{onThumb.x + 1, onThumb.y};
        gui::InjectMouseMove(moved);
        // The result is not checked: if one pixel is too little to change the tracked position,
        // the test goes on after a second.
        guitest::PumpUntil([&] { return bar.State().nTrackPos != 45; }, 1000);
        // Read again because the drag may have shifted the thumb from the place computed earlier.
        skinscroll::Geometry dragged = bar.CurrentGeometry();
        check(skinscroll::kThumb, 2, dragged.arrow + dragged.offset, 3, "thumb cap, dragged");
        gui::InjectMouseButton(moved, gui::MouseButton::Left, false);
        ASSERT_TRUE(guitest::PumpUntil([&] { return !bar.IsDragging(); }, 5000));
        // Takes the pointer off the bar, so the next one starts without a hovered part.
        gui::InjectMouseMove(POINT{5, 5});
        guitest::PumpPending();
        bar.DestroyWindow();
    }
}
