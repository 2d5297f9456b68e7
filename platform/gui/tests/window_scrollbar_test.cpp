// A window's own scroll bars (WS_VSCROLL / WS_HSCROLL): what presses on them send to the
// window, how the range shows and hides them, how they look, and a list box scrolled by its bar.
#include "control_test_support.h"

#include <chrono>
#include <memory>

using namespace controltest;
using namespace guitest;

namespace {

// One scroll request as the window saw it, with the bar's state at that moment.
struct Request {
    UINT message;
    // LOWORD(wParam), one of the SB_ codes.
    int code;
    int wParamPos; // HIWORD(wParam)
    // Read before the window reacts, so a line down from the top is recorded with 0 and only the
    // request after it shows 1.
    int pos;       // GetScrollInfo SIF_POS
    int trackPos;  // GetScrollInfo SIF_TRACKPOS
    // Lets EXPECT_EQ compare whole vectors of requests, so a missing, extra or reordered request
    // fails as well as a wrong field.
    bool operator==(const Request& o) const
    {
        return message == o.message && code == o.code && wParamPos == o.wParamPos && pos == o.pos &&
               trackPos == o.trackPos;
    }
};

// GoogleTest prints mismatched requests through this. The stream keeps its number base, so it is
// set back to decimal after the message.
std::ostream& operator<<(std::ostream& out, const Request& r)
{
    return out << "{msg 0x" << std::hex << r.message << std::dec << " code " << r.code << " wpos " << r.wParamPos
               << " pos " << r.pos << " track " << r.trackPos << "}";
}

// A top-level window with bars that records WM_VSCROLL / WM_HSCROLL and moves its bars as a
// program does: lines by 1, pages by the page, the thumb where it was dropped.
class BarWindow {
public:
    // The handler captures this, so the object must stay at one address while the window lives.
    // Creation messages arrive before m_hwnd is assigned, which is why Handle works with the
    // window handle it is given.
    BarWindow(DWORD style, int width = 200, int height = 200)
    {
        m_hwnd = MakeWindow(WS_POPUP | WS_VISIBLE | WS_BORDER | style, 100, 100, width, height, nullptr,
                            [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Handle(h, m, w, l); });
    }
    // A test may already have lost the window, hence the check. Destroying it here, in the
    // destructor's body, means the vectors still exist while the last messages reach Handle.
    ~BarWindow()
    {
        if (IsWindow(m_hwnd))
            DestroyWindow(m_hwnd);
    }
    HWND hwnd() const { return m_hwnd; }
    std::vector<Request> requests;
    std::vector<POINT> sizes; // WM_SIZE
    // Sticky: one request with a non-zero lParam sets it for good. A window's own bar sends 0
    // there, whereas a scroll bar control would send its handle.
    bool nonZeroLParam = false;

private:
    // Records sizes and scroll requests and lets default handling have the rest. WM_SIZE is
    // recorded and still falls through to the default answer; only the two scroll messages are
    // consumed with 0.
    LRESULT Handle(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        if (m == WM_SIZE)
            sizes.push_back(POINT{LOWORD(l), HIWORD(l)});
        if (m != WM_VSCROLL && m != WM_HSCROLL)
            return kDefault;
        int bar = m == WM_VSCROLL ? SB_VERT : SB_HORZ;
        nonZeroLParam |= l != 0;
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        // The state is taken before the switch below moves the bar, because the expected requests
        // list the position from before the reaction.
        GetScrollInfo(h, bar, &si);
        int code = LOWORD(w);
        bool thumb = code == SB_THUMBTRACK || code == SB_THUMBPOSITION;
        // The position travels in 16 bits, and the cast through SHORT keeps its sign. For the
        // other codes the field is recorded as 0.
        int wParamPos = thumb ? static_cast<int>(static_cast<SHORT>(HIWORD(w))) : 0;
        requests.push_back({m, code, wParamPos, si.nPos, si.nTrackPos});
        int page = static_cast<int>(si.nPage);
        // SB_THUMBTRACK is left to the default branch, so the position stays put during a drag and
        // only the track position changes. Steps past an end rely on SetScrollPos to clamp: a line
        // up from 0 asks for -1 and must stay at 0.
        switch (code) {
        case SB_LINEUP: SetScrollPos(h, bar, si.nPos - 1, TRUE); break;
        case SB_LINEDOWN: SetScrollPos(h, bar, si.nPos + 1, TRUE); break;
        case SB_PAGEUP: SetScrollPos(h, bar, si.nPos - page, TRUE); break;
        case SB_PAGEDOWN: SetScrollPos(h, bar, si.nPos + page, TRUE); break;
        case SB_THUMBPOSITION: SetScrollPos(h, bar, static_cast<SHORT>(HIWORD(w)), TRUE); break;
        default: break;
        }
        return 0;
    }
    HWND m_hwnd = nullptr;
};

// Builds an expected request for the vertical bar; tests of the horizontal bar check the fields
// themselves.
Request Req(int code, int wParamPos, int pos, int trackPos)
{
    return {WM_VSCROLL, code, wParamPos, pos, trackPos};
}

// A snapshot: thumb offsets and states go stale as soon as the bar scrolls or its range changes,
// so tests fetch it again before aiming at the thumb.
SCROLLBARINFO BarInfo(HWND h, LONG object = OBJID_VSCROLL)
{
    SCROLLBARINFO info{};
    // The call checks the structure's size, so this has to be set first.
    info.cbSize = sizeof info;
    EXPECT_TRUE(GetScrollBarInfo(h, object, &info));
    return info;
}

// Points on a vertical bar, in screen coordinates.
POINT OnBar(const SCROLLBARINFO& info, int along)
{
    // The middle of the bar's width, at a distance counted from the bar's top. The thumb offsets
    // in SCROLLBARINFO count from the same place and can be passed in directly.
    return POINT{(info.rcScrollBar.left + info.rcScrollBar.right) / 2, info.rcScrollBar.top + along};
}

POINT DownArrow(const SCROLLBARINFO& info)
{
    // Half an arrow up from the bottom end. For a bar 198 long with arrows of 17 this is 198 - 8 =
    // 190, the offset the table of presses uses for the down arrow.
    return OnBar(info, info.rcScrollBar.bottom - info.rcScrollBar.top - info.dxyLineButton / 2);
}

// Moves to the first point, presses, moves through the others and releases at the last. All
// of it is queued before anything runs, since the bar's loop holds the thread until the release.
void Gesture(std::vector<POINT> path)
{
    // The path needs at least one point. With exactly one, the loop below adds no moves and the
    // gesture is a plain click.
    gui::InjectMouseMove(path.front(), detail::NextTime());
    gui::InjectMouseButton(path.front(), gui::MouseButton::Left, true, detail::NextTime());
    for (size_t i = 1; i < path.size(); ++i)
        gui::InjectMouseMove(path[i], detail::NextTime());
    gui::InjectMouseButton(path.back(), gui::MouseButton::Left, false, detail::NextTime());
    Settle();
}

// A timer callback gets no context pointer, so HoldUntil hands its condition, point and deadline
// to HoldCheck through these variables. That allows one hold at a time on a thread.
thread_local std::function<bool()> t_releaseWhen;
thread_local POINT t_heldAt;
thread_local std::chrono::steady_clock::time_point t_holdDeadline;

void CALLBACK HoldCheck(HWND, UINT, UINT_PTR id, DWORD)
{
    // Runs on each timer tick while the button is down. Once the deadline has passed the button is
    // released even if the condition never held, so a bar that fails to repeat ends in a failed
    // expectation and not in a hang.
    if (!t_releaseWhen() && std::chrono::steady_clock::now() < t_holdDeadline)
        return;
    // The timer is stopped first so that a later tick cannot inject a second release.
    KillTimer(nullptr, id);
    gui::InjectMouseButton(t_heldAt, gui::MouseButton::Left, false, detail::NextTime());
}

// Presses at `p` and keeps the button down (the bar's repeat timer runs) until `release` holds.
void HoldUntil(POINT p, std::function<bool()> release)
{
    // The three variables must be filled before the timer starts, since HoldCheck reads them on
    // its first tick.
    t_releaseWhen = std::move(release);
    t_heldAt = p;
    t_holdDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // With no window the system picks the timer id and passes it to the callback, which is how
    // HoldCheck knows what to kill. The ticks are delivered by whichever message loop is running,
    // here the bar's own loop during the press.
    SetTimer(nullptr, 0, 10, HoldCheck);
    gui::InjectMouseMove(p, detail::NextTime());
    gui::InjectMouseButton(p, gui::MouseButton::Left, true, detail::NextTime());
    Settle();
}

class GuiWindowScrollBar : public ::testing::Test {
protected:
    void SetUp() override { UseHeadless(); }
    // A vertical bar over 0..99 with a page of 10: on a 200 x 200 bordered window the bar is
    // 198 long, arrows 17, the thumb 16 (164 * 10 / 100) and moves 148 pixels for 90 positions.
    std::unique_ptr<BarWindow> MakeScrolled()
    {
        auto w = std::make_unique<BarWindow>(WS_VSCROLL);
        // The last position is 99 - 10 + 1 = 90, because the page has to stay inside the range.
        // The bar's length is the window's 200 less a border pixel at either end, and the 164
        // between the arrows is 198 - 2 * 17.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
        SetScrollInfo(w->hwnd(), SB_VERT, &si, TRUE);
        Settle();
        // Leaves the record empty, so a test sees just what its own gesture causes.
        w->requests.clear();
        return w;
    }
};

} // namespace

TEST_F(GuiWindowScrollBar, GeometryFollowsTheFrameAndThePage)
{
    auto w = MakeScrolled();
    SCROLLBARINFO info = BarInfo(w->hwnd());
    RECT wr;
    GetWindowRect(w->hwnd(), &wr);
    EXPECT_EQ(info.rcScrollBar.right, wr.right - 1); // inside the one-pixel border
    EXPECT_EQ(info.rcScrollBar.left, wr.right - 1 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(info.rcScrollBar.top, wr.top + 1);
    EXPECT_EQ(info.rcScrollBar.bottom, wr.bottom - 1);
    EXPECT_EQ(info.dxyLineButton, 17);
    // At position 0 the thumb touches the up arrow, and 17 + 16 gives its lower end, 33.
    EXPECT_EQ(info.xyThumbTop, 17);
    EXPECT_EQ(info.xyThumbBottom, 33);
    // Element 0 describes the bar as a whole; zero means neither hidden nor disabled.
    EXPECT_EQ(info.rgstate[0], 0u);
    // The up arrow, the track and the down arrow give the same hit code, since hit testing names
    // the bar and not its parts.
    for (auto [along, hit] : std::vector<std::pair<int, LRESULT>>{{5, HTVSCROLL}, {100, HTVSCROLL}, {190, HTVSCROLL}}) {
        POINT p = OnBar(info, along);
        EXPECT_EQ(SendMessageW(w->hwnd(), WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), hit) << along;
    }
    // The last pixel column belongs to the border, although the bar starts right beside it.
    POINT border{wr.right - 1, wr.top + 50};
    EXPECT_EQ(SendMessageW(w->hwnd(), WM_NCHITTEST, 0, MAKELPARAM(border.x, border.y)), HTBORDER);
}

TEST_F(GuiWindowScrollBar, PressesSendScrollRequestsInWindowsOrder)
{
    struct Case {
        const char* name;
        // Equal offsets mean a click; different ones mean a drag with a stop 40 pixels after the
        // press.
        int from, to; // offsets along the bar of the press and the release
        std::vector<Request> expected;
        int finalPos;
    };
    // The SB_ENDSCROLL entries carry the position after the window has reacted, so they also prove
    // that the step was made. The clicks are released at once, before a repeat can add a second
    // step.
    const Case cases[] = {
        {"down arrow", 190, 190, {Req(SB_LINEDOWN, 0, 0, 0), Req(SB_ENDSCROLL, 0, 1, 1)}, 1},
        {"track below the thumb", 100, 100, {Req(SB_PAGEDOWN, 0, 0, 0), Req(SB_ENDSCROLL, 0, 10, 10)}, 10},
        {"up arrow at the top", 5, 5, {Req(SB_LINEUP, 0, 0, 0), Req(SB_ENDSCROLL, 0, 0, 0)}, 0},
        // Grabbed 8 below the thumb's top: 40 pixels down is position 24, 80 is 49 (rounded).
        {"thumb drag",
         25,
         105,
         {Req(SB_THUMBTRACK, 24, 0, 24), Req(SB_THUMBTRACK, 49, 0, 49), Req(SB_THUMBPOSITION, 49, 0, 49),
          Req(SB_ENDSCROLL, 0, 49, 49)},
         49},
    };
    for (const Case& c : cases) {
        // A new window for each row, so that the rows start at position 0 and do not depend on
        // their order.
        auto w = MakeScrolled();
        SCROLLBARINFO info = BarInfo(w->hwnd());
        // The drag runs through 25, 65 and 105. With 148 pixels for 90 positions, 40 pixels make
        // 40 * 90 / 148 = 24.3, taken as 24, and 80 make 48.6, taken as 49.
        if (c.from == c.to)
            Gesture({OnBar(info, c.from)});
        else
            Gesture({OnBar(info, c.from), OnBar(info, c.from + 40), OnBar(info, c.to)});
        EXPECT_EQ(w->requests, c.expected) << c.name;
        EXPECT_EQ(GetScrollPos(w->hwnd(), SB_VERT), c.finalPos) << c.name;
        EXPECT_FALSE(w->nonZeroLParam) << c.name;
        // The bar's loop must have given up the mouse by the time the button is released.
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
    }
}

TEST_F(GuiWindowScrollBar, DoubleClickOnTheBarActsLikeAPress)
{
    auto w = MakeScrolled();
    POINT p = DownArrow(BarInfo(w->hwnd()));
    // The four button events are stamped t to t + 3, close enough in time and place to count as a
    // double click. Even values of i press and odd ones release.
    DWORD t = detail::NextTime();
    gui::InjectMouseMove(p, t);
    for (DWORD i = 0; i < 4; ++i)
        gui::InjectMouseButton(p, gui::MouseButton::Left, i % 2 == 0, t + i);
    Settle();
    // The second press must scroll again: a double click that was swallowed or treated otherwise
    // would leave only the first two entries.
    EXPECT_EQ(w->requests, (std::vector<Request>{Req(SB_LINEDOWN, 0, 0, 0), Req(SB_ENDSCROLL, 0, 1, 1),
                                                 Req(SB_LINEDOWN, 0, 1, 1), Req(SB_ENDSCROLL, 0, 2, 2)}));
}

TEST_F(GuiWindowScrollBar, HeldArrowRepeats)
{
    auto w = MakeScrolled();
    BarWindow* window = w.get();
    // The condition runs inside the bar's loop, while the button is held, and looks at the live
    // record through the raw pointer.
    HoldUntil(DownArrow(BarInfo(w->hwnd())), [window] { return window->requests.size() >= 3; });
    // Three line steps and the closing SB_ENDSCROLL. More steps may slip in before the release is
    // handled, so the count is a lower bound.
    ASSERT_GE(w->requests.size(), 4u);
    // Written as i + 1 < size so that an empty vector cannot wrap the unsigned subtraction.
    for (size_t i = 0; i + 1 < w->requests.size(); ++i)
        EXPECT_EQ(w->requests[i].code, SB_LINEDOWN) << i;
    EXPECT_EQ(w->requests.back().code, SB_ENDSCROLL);
    // Each request but the last moved the bar by one line, so four requests leave it at position
    // 3.
    EXPECT_EQ(GetScrollPos(w->hwnd(), SB_VERT), static_cast<int>(w->requests.size()) - 1);
}

TEST_F(GuiWindowScrollBar, HeldTrackRepeatsOnlyUntilTheThumbReachesThePointer)
{
    auto w = MakeScrolled();
    // At 55 along the bar: position 10 puts the thumb at 33..49, position 20 at 49..65, over it.
    HWND h = w->hwnd();
    // Holds the moment position 20 was first seen; the default value means not yet. It is shared
    // through a pointer because the lambda is stored as a std::function and its captured copies
    // are const.
    auto reached = std::make_shared<std::chrono::steady_clock::time_point>();
    HoldUntil(OnBar(BarInfo(h), 55), [h, reached] {
        // Until two pages have gone by, the button simply stays down.
        if (GetScrollPos(h, SB_VERT) < 20)
            return false;
        auto now = std::chrono::steady_clock::now();
        if (*reached == std::chrono::steady_clock::time_point{})
            *reached = now;
        return now - *reached > std::chrono::milliseconds(300); // time for wrong repeats to show
    });
    // Page one goes from 0 to 10 and page two from 10 to 20. The thumb then lies under the
    // pointer, so a third page request would mean that the repeat ignored it.
    EXPECT_EQ(w->requests, (std::vector<Request>{Req(SB_PAGEDOWN, 0, 0, 0), Req(SB_PAGEDOWN, 0, 10, 10),
                                                 Req(SB_ENDSCROLL, 0, 20, 20)}));
}

TEST_F(GuiWindowScrollBar, RangeShowsAndHidesTheBarAndTheClientFollows)
{
    // Starts without a bar, so the first row has to add one.
    BarWindow w(0);
    HWND h = w.hwnd();
    // The window's 200 less the border on both sides, and the same less the bar.
    const int full = 198, narrow = 198 - GetSystemMetrics(SM_CXVSCROLL);
    struct Case {
        UINT mask;
        int min, max;
        UINT page;
        bool shown, usable;
    };
    // The rows build on each other, because fields outside the mask keep their values. The second
    // row sets only the page: 100 over the range 0..99 left by the first covers all 100 positions
    // and hides the bar. With a page of 99 the last position is 99 - 99 + 1 = 1, so the bar
    // returns. Reordering rows changes what they test.
    const Case cases[] = {
        {SIF_RANGE | SIF_PAGE, 0, 99, 10, true, true},
        {SIF_PAGE, 0, 0, 100, false, false},                           // the page covers everything
        {SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 99, 100, true, false}, // kept, disabled
        {SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 99, 50, true, true},
        {SIF_RANGE, 5, 5, 0, false, false},                            // nothing to scroll
        {SIF_RANGE | SIF_PAGE, 0, 99, 99, true, true},                 // one position left
        {SIF_POS, 0, 0, 0, true, true},                                // the position alone changes nothing
        {SIF_RANGE | SIF_PAGE, 0, 99, 0, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCROLLINFO si{sizeof si, c.mask, c.min, c.max, c.page, 0, 0};
        SetScrollInfo(h, SB_VERT, &si, TRUE);
        RECT client;
        GetClientRect(h, &client);
        EXPECT_EQ((GetWindowLongPtrW(h, GWL_STYLE) & WS_VSCROLL) != 0, c.shown) << i;
        EXPECT_EQ(client.right, c.shown ? narrow : full) << i;
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(w.sizes.empty());
        // A row that leaves the bar as it was may send no new WM_SIZE; the last one recorded still
        // has to match the client.
        EXPECT_EQ(w.sizes.back().x, client.right) << i; // told of the new client size
        SCROLLBARINFO info = BarInfo(h);
        EXPECT_EQ((info.rgstate[0] & STATE_SYSTEM_INVISIBLE) != 0, !c.shown) << i;
        // Whether the bar is usable is compared only while it is shown.
        if (c.shown) {
            EXPECT_EQ((info.rgstate[0] & STATE_SYSTEM_UNAVAILABLE) == 0, c.usable) << i;
        }
    }
    // An empty range hides the bar just as SetScrollInfo did, and the wider range below brings it
    // back.
    SetScrollRange(h, SB_VERT, 0, 0, TRUE);
    EXPECT_FALSE(GetWindowLongPtrW(h, GWL_STYLE) & WS_VSCROLL);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    EXPECT_TRUE(GetScrollInfo(h, SB_VERT, &si)); // a hidden bar keeps its state
    SetScrollRange(h, SB_VERT, 0, 50, TRUE);
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(GuiWindowScrollBar, DisabledBarIgnoresPresses)
{
    BarWindow w(0);
    // A page of 20 covers the ten positions 0..9, which would normally hide the bar;
    // SIF_DISABLENOSCROLL keeps it on screen, disabled, so there is something to press.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 9, 20, 0, 0};
    SetScrollInfo(w.hwnd(), SB_VERT, &si, TRUE);
    Settle();
    SCROLLBARINFO info = BarInfo(w.hwnd());
    EXPECT_TRUE(info.rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
    Gesture({DownArrow(info)});
    EXPECT_TRUE(w.requests.empty());
    // Arrows disabled one at a time: the other still scrolls.
    si = SCROLLINFO{sizeof si, SIF_RANGE | SIF_PAGE, 0, 99, 10, 0, 0};
    SetScrollInfo(w.hwnd(), SB_VERT, &si, TRUE);
    EXPECT_TRUE(EnableScrollBar(w.hwnd(), SB_VERT, ESB_DISABLE_RTDN));
    // The call reports whether anything changed, hence false for the repeated request.
    EXPECT_FALSE(EnableScrollBar(w.hwnd(), SB_VERT, ESB_DISABLE_RTDN)); // already so
    info = BarInfo(w.hwnd());
    // Element 5 is the arrow at the bottom end of a vertical bar.
    EXPECT_EQ(info.rgstate[5], static_cast<DWORD>(STATE_SYSTEM_UNAVAILABLE));
    Gesture({DownArrow(info)});
    Gesture({OnBar(info, 100)});
    // Only the click on the track appears, as a page from 0 to 10; the click on the disabled arrow
    // adds nothing, not even an SB_ENDSCROLL.
    EXPECT_EQ(w.requests, (std::vector<Request>{Req(SB_PAGEDOWN, 0, 0, 0), Req(SB_ENDSCROLL, 0, 10, 10)}));
}

TEST_F(GuiWindowScrollBar, ShowScrollBarBothAndTheSizeBoxCorner)
{
    BarWindow w(0);
    HWND h = w.hwnd();
    EXPECT_TRUE(ShowScrollBar(h, SB_BOTH, TRUE));
    RECT client;
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 198 - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(client.bottom, 198 - GetSystemMetrics(SM_CYHSCROLL));
    RECT wr;
    GetWindowRect(h, &wr);
    // Five pixels in from the outer edge lies past the one-pixel border and inside the strip a bar
    // occupies. The three points are where the strips meet, the bottom strip alone and the right
    // strip alone.
    POINT corner{wr.right - 5, wr.bottom - 5}, below{wr.left + 50, wr.bottom - 5}, right{wr.right - 5, wr.top + 50};
    // The square between the bars belongs to neither and answers as a size box.
    EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y)), HTSIZE);
    EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(below.x, below.y)), HTHSCROLL);
    EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(right.x, right.y)), HTVSCROLL);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, &si)); // a shown bar starts at 0..100
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 100);
    // The horizontal bar sends WM_HSCROLL.
    Gesture({POINT{wr.right - 1 - GetSystemMetrics(SM_CXVSCROLL) - 5, wr.bottom - 5}});
    // One step and the closing SB_ENDSCROLL. The click fell 5 pixels left of the corner, on the
    // right arrow.
    ASSERT_EQ(w.requests.size(), 2u);
    EXPECT_EQ(w.requests[0].message, static_cast<UINT>(WM_HSCROLL));
    // SB_LINERIGHT has the same value as SB_LINEDOWN.
    EXPECT_EQ(w.requests[0].code, SB_LINEDOWN);
    EXPECT_TRUE(ShowScrollBar(h, SB_BOTH, FALSE));
    // With both bars gone the client is back to 200 less the two border pixels.
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, 198);
    EXPECT_EQ(client.bottom, 198);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
}

TEST_F(GuiWindowScrollBar, BarsAreDrawnInTheFrame)
{
    // With both bars present the vertical one ends above the corner, so its length differs from
    // the 198 of the other tests.
    BarWindow w(WS_VSCROLL | WS_HSCROLL);
    HWND h = w.hwnd();
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    SetScrollInfo(h, SB_HORZ, &si, TRUE);
    UpdateWindow(h);
    Settle();
    // The vertical bar: x 182..198, y 1..181 (above the corner); arrows 17 with a centred glyph.
    const COLORREF face = GetSysColor(COLOR_BTNFACE), track = GetSysColor(COLOR_SCROLLBAR);
    const COLORREF glyph = GetSysColor(COLOR_BTNTEXT);
    SCROLLBARINFO info = BarInfo(h);
    RECT wr;
    GetWindowRect(h, &wr);
    // SCROLLBARINFO is in screen coordinates, while a window DC starts at the window's own upper
    // left corner, so the window's origin is subtracted throughout.
    int x = info.rcScrollBar.left - wr.left;
    int top = info.rcScrollBar.top - wr.top, bottom = info.rcScrollBar.bottom - wr.top;
    int cx = x + (info.rcScrollBar.right - info.rcScrollBar.left) / 2;
    HDC dc = GetWindowDC(h);
    // Pixel 8 is the middle of an arrow 17 long, counted from 0; bottom - 9 is the same middle in
    // the lower arrow, 17 - 9 = 8 from its top.
    EXPECT_EQ(GetPixel(dc, cx, top + 8), glyph);                                      // up arrow
    EXPECT_EQ(GetPixel(dc, cx, bottom - 9), glyph);                                   // down arrow
    EXPECT_EQ(GetPixel(dc, x + 3, top + 3), face);                                    // arrow face
    EXPECT_EQ(GetPixel(dc, cx, top + (info.xyThumbTop + info.xyThumbBottom) / 2), face); // thumb
    EXPECT_EQ(GetPixel(dc, cx, top + info.xyThumbBottom + 20), track);                // track
    EXPECT_EQ(GetPixel(dc, cx, bottom + 8), face);                                    // the corner
    SCROLLBARINFO horizontal = BarInfo(h, OBJID_HSCROLL);
    // The middle of the bar's height, in window coordinates. The horizontal bar's thumb offsets
    // count from its left end.
    int hy = (horizontal.rcScrollBar.top + horizontal.rcScrollBar.bottom) / 2 - wr.top;
    int hx = horizontal.rcScrollBar.left - wr.left;
    EXPECT_EQ(GetPixel(dc, hx + 8, hy), glyph);                                         // left arrow
    EXPECT_EQ(GetPixel(dc, hx + (horizontal.xyThumbTop + horizontal.xyThumbBottom) / 2, hy), face);
    ReleaseDC(h, dc);
    // A bar that cannot scroll: no thumb, grey glyphs.
    si = SCROLLINFO{sizeof si, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 9, 20, 0, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    UpdateWindow(h);
    // A new DC after the repaint; the first one was released above.
    dc = GetWindowDC(h);
    // 25 is just past the up arrow, where the thumb lay at position 0; now the track shows
    // through.
    EXPECT_EQ(GetPixel(dc, cx, top + 25), track);
    EXPECT_EQ(GetPixel(dc, cx, top + 8), GetSysColor(COLOR_BTNSHADOW));
    ReleaseDC(h, dc);
}

namespace {

// Control ids in the dialog below, which the tests use to fetch a control or filter the recorded
// events.
enum ListId { kLongList = 20, kShortList = 21, kKeptList = 22, kDropCombo = 30, kMultiEdit = 40 };

// One dialog serves the four tests that follow. The three lists differ in what the tests need: the
// first can take the focus by tab, and the third alone has LBS_DISABLENOSCROLL, which decides
// whether a bar with nothing to scroll is hidden or kept disabled.
gui::DialogTemplate Lists()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
    t.x = 10;
    t.y = 10;
    t.cx = 300;
    t.cy = 200;
    t.title = L"Lists";
    t.items = {
        {WC_LISTBOX, kLongList, L"", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 5, 5, 80, 80},
        {WC_LISTBOX, kShortList, L"", LBS_NOTIFY | WS_VSCROLL | WS_BORDER, 0, 90, 5, 80, 80},
        {WC_LISTBOX, kKeptList, L"", LBS_NOTIFY | LBS_DISABLENOSCROLL | WS_VSCROLL | WS_BORDER, 0, 175, 5, 80, 80},
        {WC_COMBOBOX, kDropCombo, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 5, 100, 80, 60},
        {WC_EDIT, kMultiEdit, L"", ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_BORDER, 0, 175, 100, 80, 60},
    };
    return t;
}

// Works for lists and combos alike, as the caller passes the add message. The temporary string
// lives until the end of the statement, which is enough because SendMessageW returns only after
// the control has handled it.
void Fill(HWND list, UINT message, int count)
{
    for (int i = 0; i < count; ++i)
        SendMessageW(list, message, 0, reinterpret_cast<LPARAM>((L"item " + std::to_wstring(i)).c_str()));
}

} // namespace

TEST_F(GuiWindowScrollBar, ListBoxInADialogScrollsByItsBar)
{
    RecordingDialog dialog(Lists());
    ASSERT_NE(dialog.hwnd(), nullptr);
    HWND list = dialog.Item(kLongList);
    Fill(list, LB_ADDSTRING, 60);
    Settle();
    // Drops what filling the list caused, so the checks at the end see only the effect of the
    // gestures.
    dialog.Clear();
    ASSERT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    int page = static_cast<int>(si.nPage);
    // With a page of one item, a page step could not be told from a line step.
    ASSERT_GT(page, 1);
    SCROLLBARINFO info = BarInfo(list);
    Gesture({DownArrow(info)});
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
    // The line step may have moved the thumb, so its offsets are read again before aiming 5 pixels
    // below it.
    info = BarInfo(list);
    Gesture({OnBar(info, info.xyThumbBottom + 5)});
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1 + page);
    // Dragging the thumb to the end shows the last page.
    info = BarInfo(list);
    int thumb = (info.xyThumbTop + info.xyThumbBottom) / 2;
    // The last point is one past the bar's end, so the drag asks for more than there is and the
    // position has to stop at the last full page, 60 - page.
    Gesture({OnBar(info, thumb), OnBar(info, thumb + 10), OnBar(info, info.rcScrollBar.bottom - info.rcScrollBar.top)});
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 60 - page);
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    // The bar and the list must agree on the position after the drag.
    EXPECT_EQ(si.nPos, 60 - page);
    // Scrolling is not a selection, and the list answers its own bar: the dialog hears nothing.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(dialog.EventsOf(kLongList, {WM_COMMAND}).empty());
    EXPECT_TRUE(dialog.EventsOf(0, {WM_VSCROLL}).empty());
}

TEST_F(GuiWindowScrollBar, ListThatFitsLosesItsBarUnlessItKeepsItDisabled)
{
    RecordingDialog dialog(Lists());
    HWND shortList = dialog.Item(kShortList), kept = dialog.Item(kKeptList);
    Fill(shortList, LB_ADDSTRING, 3);
    Fill(kept, LB_ADDSTRING, 3);
    RECT shortClient, keptClient, window;
    GetClientRect(shortList, &shortClient);
    GetClientRect(kept, &keptClient);
    GetWindowRect(shortList, &window);
    EXPECT_FALSE(GetWindowLongPtrW(shortList, GWL_STYLE) & WS_VSCROLL);
    // A one-pixel border on either side.
    EXPECT_EQ(shortClient.right, window.right - window.left - 2); // only the border is left
    EXPECT_TRUE(GetWindowLongPtrW(kept, GWL_STYLE) & WS_VSCROLL);
    // Both lists have the same outer size, so the bar's width is the whole difference.
    EXPECT_EQ(keptClient.right, shortClient.right - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_TRUE(BarInfo(kept).rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
    // Enough items bring the bar back, and it scrolls.
    Fill(shortList, LB_ADDSTRING, 50);
    // Now 53 items each, too many for either list.
    Fill(kept, LB_ADDSTRING, 50);
    EXPECT_TRUE(GetWindowLongPtrW(shortList, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(BarInfo(kept).rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
    SendMessageW(shortList, LB_RESETCONTENT, 0, 0);
    // Emptying the list takes the bar away again, so the bar follows removals as well as
    // additions.
    EXPECT_FALSE(GetWindowLongPtrW(shortList, GWL_STYLE) & WS_VSCROLL);
}

TEST_F(GuiWindowScrollBar, DroppedComboListScrollsByItsBarAndStaysOpen)
{
    RecordingDialog dialog(Lists());
    HWND combo = dialog.Item(kDropCombo);
    Fill(combo, CB_ADDSTRING, 40);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    Settle();
    // The list is not an item of the dialog, so the capture is the way to reach it.
    HWND list = GetCapture(); // the dropped list holds the mouse
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL);
    Gesture({DownArrow(BarInfo(list))});
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);
    // A press on the bar must not count as a click outside the list, which would close it, nor as
    // the choice of an item.
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Scrolling uses the mouse too, so the capture has to be back with the list afterwards.
    EXPECT_EQ(GetCapture(), list);
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(GuiWindowScrollBar, MultiLineEditKeepsItsBarAndScrollsByIt)
{
    RecordingDialog dialog(Lists());
    HWND edit = dialog.Item(kMultiEdit);
    // All lines fit: the bar stays, disabled.
    EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & WS_VSCROLL);
    // Unlike the short list box, the edit has no style asking for this; keeping the bar is its
    // normal behaviour.
    EXPECT_TRUE(BarInfo(edit).rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
    std::wstring text;
    for (int i = 0; i < 40; ++i)
        text += L"line " + std::to_wstring(i) + L"\r\n";
    SetWindowTextW(edit, text.c_str());
    SCROLLBARINFO info = BarInfo(edit);
    // The text alone has to enable the bar, with no messages processed in between.
    EXPECT_FALSE(info.rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
    Settle();
    // Discards notifications from setting the text, so that the last check can demand exactly one
    // event.
    dialog.Clear();
    Gesture({DownArrow(info)});
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), 1);
    // One EN_VSCROLL for the one line step; the closing SB_ENDSCROLL must not add another.
    EXPECT_EQ(dialog.EventsOf(kMultiEdit, {WM_COMMAND}), (std::vector<Event>{{WM_COMMAND, kMultiEdit, EN_VSCROLL, 0}}));
}
