// The custom-drawn scroll bar.
#include "controls/xe_scroll_bar.h"

#include "controls/skin_context.h"

#include "win/folder.h"
#include "win/module.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace xescroll {

// Implements a scroll bar that does its own layout, input handling and skinned painting while
// answering the standard SBM_ messages. Pure functions turn range, page and position into
// rectangles and hit-test them; the base class keeps the result in m_layout, which mouse handling,
// timers and painting all read. Input does not move m_position: it sends scroll requests to the
// parent, which answers by setting the position. Any change to range, page, position, size or
// enabled state must therefore be followed by LayoutParts before the next hit test or paint.
int Round(double value)
{
    double whole = std::floor(value);
    // An exact half rounds down: 2.5 gives 2, 2.6 gives 3, and -2.5 gives -3 because floor already
    // went to -3.
    return static_cast<int>(whole) + (value - whole > 0.5 ? 1 : 0);
}

// Works in pixels from the start of the track. With a track of 200, range 0 to 99, page 10 and
// position 50, there are 2 pixels per unit, so the thumb starts at 100 and is 20 long.
Thumb ComputeThumb(int trackLength, int minimum, int maximum, UINT page, int position, bool enabled, int minimumThumb)
{
    Thumb t;
    if (trackLength <= minimumThumb || !enabled)
        return t;
    t.exists = true;
    // The range includes both ends, hence the + 1. Subtracting as doubles keeps a wide range from
    // overflowing int.
    t.pixelsPerUnit = static_cast<double>(trackLength) / (std::abs(static_cast<double>(maximum) - minimum) + 1);
    t.start = Round((static_cast<double>(position) - minimum) * t.pixelsPerUnit);
    t.length = Round(page * t.pixelsPerUnit);
    if (t.length < minimumThumb) {
        // Growing the thumb would push its end too far, so the start moves back in proportion to
        // its place on the track. In the example above a minimum of 30 adds 10 pixels and moves
        // the start back by 10 / 200 * 100 = 5, to 95.
        t.start -= Round(static_cast<double>(minimumThumb - t.length) / trackLength * t.start);
        t.length = minimumThumb;
    }
    t.start = std::max(0, std::min(t.start, trackLength - t.length));
    // After the clamp above, this holds only for a thumb longer than the track, as when the page
    // exceeds the range; the start is then 0 and the thumb fills the track.
    if (t.start + t.length > trackLength)
        t.length = trackLength - t.start;
    return t;
}

// The last position still shows a full page: maximum 99 with page 10 gives 90. A page of 0 leaves
// the maximum itself reachable.
int LastPosition(int maximum, UINT page)
{
    return page > 0 ? maximum - static_cast<int>(page - 1) : maximum;
}

// Cuts the bar along its length into arrow, track, thumb, track and arrow, with no gaps between
// them. All offsets are measured along the bar, and span turns them into rectangles for either
// orientation.
Layout LayOut(const CRect& client, bool horizontal, int arrowSize, int minimum, int maximum, UINT page, int position,
              bool enabled, int minimumThumb)
{
    Layout out;
    int length = horizontal ? client.Width() : client.Height();
    int across = horizontal ? client.Height() : client.Width();
    // An arrow size of 0 makes the arrows square, as long as the bar is thick. Half the length is
    // the limit, so a bar 17 thick and 20 long gets two arrows of 10 and no track.
    int arrow = std::min(arrowSize ? arrowSize : across, length / 2);
    int track = std::max(0, length - 2 * arrow);
    auto span = [&](int from, int to) {
        return horizontal ? CRect(client.left + from, client.top, client.left + to, client.bottom)
                          : CRect(client.left, client.top + from, client.right, client.top + to);
    };
    out.firstArrow = span(0, arrow);
    out.secondArrow = span(length - arrow, length);
    out.thumbInfo = ComputeThumb(track, minimum, maximum, page, position, enabled, minimumThumb);
    if (out.thumbInfo.exists) {
        int s = arrow + out.thumbInfo.start, e = s + out.thumbInfo.length;
        out.thumb = span(s, e);
        out.firstTrack = span(arrow, s);
        out.secondTrack = span(e, length - arrow);
    } else {
        // Without a thumb the whole track belongs to the first part.
        out.firstTrack = span(arrow, length - arrow);
    }
    return out;
}

// PtInRect leaves out the right and bottom edges, so a point on the border between two parts
// belongs to the later one alone.
int PartAt(const Layout& layout, CPoint p)
{
    if (layout.firstArrow.PtInRect(p))
        return kFirstArrow;
    if (layout.secondArrow.PtInRect(p))
        return kSecondArrow;
    if (layout.thumb.PtInRect(p))
        return kThumb;
    if (layout.firstTrack.PtInRect(p))
        return kFirstTrack;
    if (layout.secondTrack.PtInRect(p))
        return kSecondTrack;
    return kNone;
}

// Movement smaller than one notch is dropped, not saved up for the next message. A delta of 240
// gives two SB_LINEUP requests and a closing SB_ENDSCROLL.
std::vector<WPARAM> WheelRequests(int delta)
{
    std::vector<WPARAM> out;
    if (delta > -WHEEL_DELTA && delta < WHEEL_DELTA)
        return out;
    int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
    out.assign(static_cast<size_t>(notches), delta > 0 ? SB_LINEUP : SB_LINEDOWN);
    out.push_back(SB_ENDSCROLL);
    return out;
}

// An id of 0 marks a separator. Both orientations use the same ids and differ only in wording, so
// OnMenuCommand need not know which menu was shown.
std::vector<MenuItem> ContextMenuItems(bool horizontal)
{
    if (horizontal)
        return {{kScrollHere, L"Scroll Here"}, {0, nullptr},           {kTop, L"Left Edge"},
                {kBottom, L"Right Edge"},     {0, nullptr},           {kPageUp, L"Page Left"},
                {kPageDown, L"Page Right"},   {0, nullptr},           {kScrollUp, L"Scroll Left"},
                {kScrollDown, L"Scroll Right"}};
    return {{kScrollHere, L"Scroll Here"}, {0, nullptr},         {kTop, L"Top"},           {kBottom, L"Bottom"},
            {0, nullptr},                  {kPageUp, L"Page Up"}, {kPageDown, L"Page Down"}, {0, nullptr},
            {kScrollUp, L"Scroll Up"},     {kScrollDown, L"Scroll Down"}};
}

} // namespace xescroll

using namespace xescroll;

namespace {

constexpr wchar_t kClassName[] = L"XeScrollBarWndClass";

// AfxRegisterClass succeeds when the class is already registered, so each Create can call this.
void RegisterBarClass()
{
    WNDCLASSW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!AfxRegisterClass(&wc))
        AfxThrowResourceException();
}

} // namespace

BOOL CXeScrollBarBase::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    RegisterBarClass();
    // These fields are set before the window exists because messages sent during creation already
    // reach WindowProc, which uses them.
    m_notify = parent;
    m_horizontal = !(style & SBS_VERT);
    m_enabled = !(style & WS_DISABLED);
    BOOL ok = CWnd::Create(kClassName, nullptr, style, rect, parent, id);
    if (ok)
        LayoutParts();
    return ok;
}

// The order of the tests is the priority: disabled beats pressed, and pressed beats hot. A held
// part therefore stays pressed when the cursor moves off it.
int CXeScrollBarBase::StateOf(int part) const
{
    if (!m_enabled)
        return kDisabled;
    if (part == m_pressed)
        return kPressed;
    if (part == m_hot)
        return kHot;
    return kNormal;
}

// Rebuilds m_layout from the current state and does not repaint; callers invalidate when they need
// to.
void CXeScrollBarBase::LayoutParts()
{
    if (!GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    int shown = m_dragging ? m_trackPosition : m_position;
    Layout fresh = LayOut(client, m_horizontal, m_arrowSize, m_minimum, m_maximum, m_page, shown, m_enabled, m_minimumThumb);
    // The computed thumb can only stand at whole positions, so at 10 pixels per unit it would jump
    // by 10. The thumb already placed by OnMove is kept, and the tracks are stretched or cut to
    // meet it.
    if (m_dragging && m_layout.thumbInfo.exists && fresh.thumbInfo.exists) {
        // While dragging, the thumb follows the cursor, not the position.
        fresh.thumb = m_layout.thumb;
        if (m_horizontal) {
            fresh.firstTrack.right = fresh.thumb.left;
            fresh.secondTrack.left = fresh.thumb.right;
        } else {
            fresh.firstTrack.bottom = fresh.thumb.top;
            fresh.secondTrack.top = fresh.thumb.bottom;
        }
    }
    m_layout = fresh;
}

// SendMessage returns only after the parent has handled the request. By then the parent may have
// moved the position, rebuilt the layout or destroyed this window, so callers must not rely on
// values read earlier.
void CXeScrollBarBase::Notify(WPARAM code)
{
    if (m_notify && ::IsWindow(m_notify->GetSafeHwnd()))
        m_notify->SendMessage(m_horizontal ? WM_HSCROLL : WM_VSCROLL, code, reinterpret_cast<LPARAM>(m_hWnd));
}

void CXeScrollBarBase::Clamp()
{
    m_lastPosition = LastPosition(m_maximum, m_page);
    // std::clamp needs its upper bound no lower than its lower one, which the inner max ensures.
    // With range 0 to 99 and page 10, position 95 becomes 90.
    m_position = std::clamp(m_position, m_minimum, std::max(m_minimum, m_lastPosition));
}

// Undoes only a disabling done through SIF_DISABLENOSCROLL; a bar disabled in another way stays
// disabled.
void CXeScrollBarBase::ReEnable()
{
    if (m_disabledForNoScroll) {
        m_disabledForNoScroll = false;
        EnableWindow(TRUE);
    }
}

// Answers the SBM_ messages and reports through handled whether WindowProc should stop there. A
// rejected structure still counts as handled, so it does not reach the default procedure.
LRESULT CXeScrollBarBase::OnStandard(UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (message) {
    case SBM_SETPOS: {
        int previous = m_position;
        m_position = static_cast<int>(wParam);
        Clamp();
        ReEnable();
        LayoutParts();
        if (lParam)
            Invalidate(FALSE);
        return previous;
    }
    case SBM_GETPOS: return m_position;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int previous = m_position;
        m_minimum = static_cast<int>(wParam);
        // A maximum below the minimum is raised to it, leaving a range of one position.
        m_maximum = std::max(static_cast<int>(wParam), static_cast<int>(lParam));
        // The page may not exceed the number of units in the range: 0 to 9 with page 20 is cut to
        // page 10, which leaves 0 as the only position.
        m_page = std::min<UINT>(m_page, static_cast<UINT>(m_maximum - m_minimum + 1));
        Clamp();
        ReEnable();
        LayoutParts();
        if (message == SBM_SETRANGEREDRAW)
            Invalidate(FALSE);
        // The old position is returned only when the new range forced it to move.
        return m_position != previous ? previous : 0;
    }
    case SBM_GETRANGE:
        if (wParam)
            *reinterpret_cast<LPINT>(wParam) = m_minimum;
        if (lParam)
            *reinterpret_cast<LPINT>(lParam) = m_maximum;
        return 0;
    case SBM_SETSCROLLINFO: {
        auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!info || info->cbSize != sizeof(SCROLLINFO))
            return 0;
        if (info->fMask & SIF_PAGE)
            m_page = info->nPage;
        if (info->fMask & SIF_RANGE) {
            m_minimum = info->nMin;
            m_maximum = info->nMax;
        }
        if (info->fMask & SIF_POS)
            m_position = info->nPos;
        if (info->fMask & SIF_DISABLENOSCROLL) {
            bool enable = static_cast<long long>(m_page) < static_cast<long long>(m_maximum) - m_minimum;
            // The flag records that the bar was disabled for lack of anything to scroll, so that
            // ReEnable can lift it at the next SBM_SETPOS or range change.
            m_disabledForNoScroll = !enable;
            EnableWindow(enable);
        }
        // The checks wait until all masked fields are stored, because the page limit depends on
        // the range and Clamp depends on both.
        m_maximum = std::max(m_maximum, m_minimum);
        m_page = std::min<UINT>(m_page, static_cast<UINT>(m_maximum - m_minimum + 1));
        Clamp();
        LayoutParts();
        if (wParam)
            Invalidate(FALSE);
        return m_position;
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!info || info->cbSize != sizeof(SCROLLINFO))
            return 0;
        info->nMin = m_minimum;
        info->nMax = m_maximum;
        info->nPage = m_page;
        info->nPos = m_position;
        // A drag changes m_trackPosition and leaves m_position alone, so a parent handling
        // SB_THUMBTRACK finds the dragged position here.
        info->nTrackPos = m_trackPosition;
        return 1;
    }
    case SBM_GETSCROLLBARINFO: {
        auto* info = reinterpret_cast<SCROLLBARINFO*>(lParam);
        if (!info || info->cbSize != sizeof(SCROLLBARINFO))
            return 0;
        GetWindowRect(&info->rcScrollBar);
        CRect a = m_layout.firstArrow;
        info->dxyLineButton = m_horizontal ? a.Width() : a.Height();
        info->xyThumbTop = m_horizontal ? m_layout.thumb.left : m_layout.thumb.top;
        info->xyThumbBottom = m_horizontal ? m_layout.thumb.right : m_layout.thumb.bottom;
        const CRect* parts[6] = {nullptr, &m_layout.firstArrow, &m_layout.firstTrack, &m_layout.thumb,
                                 &m_layout.secondTrack, &m_layout.secondArrow};
        // rgstate has a fixed order: the bar itself, then its parts from one end to the other. The
        // part codes are numbered differently, hence this table. Entry 0 has no rectangle, which
        // is why the loop tests i > 0 before using parts[i].
        const int codes[6] = {0, kFirstArrow, kFirstTrack, kThumb, kSecondTrack, kSecondArrow};
        for (int i = 0; i < 6; ++i) {
            DWORD s = 0;
            if (!m_enabled)
                s |= STATE_SYSTEM_UNAVAILABLE;
            if (i > 0 && m_pressed == codes[i])
                s |= STATE_SYSTEM_PRESSED;
            if (i > 0 && parts[i]->IsRectEmpty())
                s |= STATE_SYSTEM_INVISIBLE;
            info->rgstate[i] = s;
        }
        return 1;
    }
    case SBM_ENABLE_ARROWS:
        if ((wParam & ESB_DISABLE_BOTH) == 0)
            EnableWindow(TRUE);
        return 1;
    default: *handled = false; return 0;
    }
}

void CXeScrollBarBase::OnButtonDown(CPoint p)
{
    // Capture brings the release here even when the button goes up outside the bar.
    SetCapture();
    if (GetStyle() & WS_TABSTOP)
        SetFocus();
    m_pressed = PartAt(m_layout, p);
    switch (m_pressed) {
    case kFirstArrow: Notify(SB_LINEUP); break;
    case kSecondArrow: Notify(SB_LINEDOWN); break;
    case kFirstTrack: Notify(SB_PAGEUP); break;
    case kSecondTrack: Notify(SB_PAGEDOWN); break;
    case kThumb:
        // The distance from the thumb's leading edge to the cursor stays constant during the drag:
        // a thumb at 50 pressed at 58 gives 8, and moving the cursor to 70 puts the thumb at 62.
        m_dragOffset = Along(p) - (m_horizontal ? m_layout.thumb.left : m_layout.thumb.top);
        m_trackPosition = m_position;
        break;
    default: break;
    }
    // The parent may have destroyed the bar while handling the request above.
    if (!IsWindow())
        return;
    // Only arrows and tracks repeat while held; their four codes must stay consecutive for this
    // test and for the table in WindowProc. The first repeat waits 200 ms.
    if (m_pressed >= kFirstArrow && m_pressed <= kSecondTrack) {
        m_endPending = true;
        SetTimer(kFirstDelayTimer, 200);
    }
    Invalidate(FALSE);
}

void CXeScrollBarBase::OnMove(CPoint p)
{
    if (!m_tracking) {
        // TrackMouseEvent reports one leave and then stops, so it is requested again after each
        // WM_MOUSELEAVE has cleared m_tracking.
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, m_hWnd, 0};
        m_tracking = TrackMouseEvent(&t) != FALSE;
    }
    int hot = PartAt(m_layout, p);
    bool changed = hot != m_hot;
    m_hot = hot;
    const Thumb& t = m_layout.thumbInfo;
    if (m_pressed == kThumb && t.exists && t.pixelsPerUnit > 0) {
        bool first = !m_dragging;
        m_dragging = true;
        int arrowEnd = FirstArrowEnd();
        // Turns the thumb's leading edge back into a position. With an arrow ending at 17, offset
        // 8, 2 pixels per unit and minimum 0, a cursor at 125 gives (125 - 8 - 17) / 2 = 50.
        int position = m_minimum + Round((Along(p) - m_dragOffset - arrowEnd) / t.pixelsPerUnit);
        position = std::clamp(position, m_minimum, std::max(m_minimum, m_lastPosition));
        // The first move of a drag is reported even when the position is unchanged; after that
        // only a new position is.
        if (first || position != m_trackPosition) {
            m_trackPosition = position;
            Notify(SB_THUMBTRACK, position);
            m_endPending = true;
        }
        // The thumb follows the cursor pixel by pixel, kept between the arrows.
        int length = t.length;
        int lowest = arrowEnd;
        int highest = (m_horizontal ? m_layout.secondArrow.left : m_layout.secondArrow.top) - length;
        int start = std::clamp(Along(p) - m_dragOffset, lowest, std::max(lowest, highest));
        CRect thumb = m_layout.thumb;
        if (m_horizontal)
            thumb = CRect(start, thumb.top, start + length, thumb.bottom);
        else
            thumb = CRect(thumb.left, start, thumb.right, start + length);
        if (thumb != m_layout.thumb) {
            // The new thumb must be stored before LayoutParts runs, because during a drag that
            // method takes the thumb from m_layout.
            m_layout.thumb = thumb;
            LayoutParts();
            changed = true;
        }
    }
    if (changed)
        Invalidate(FALSE);
}

// Ends any press, whether by release or by WM_CANCELMODE. The parent gets the final thumb position
// first and SB_ENDSCROLL last.
void CXeScrollBarBase::EndPress()
{
    if (GetCapture() == this)
        ReleaseCapture();
    KillTimer(kFirstDelayTimer);
    KillTimer(kRepeatTimer);
    m_pressed = kNone;
    if (m_dragging) {
        Notify(SB_THUMBPOSITION, m_trackPosition);
        // The drag flag is dropped only after the parent has answered, so the thumb holds its
        // place during the call. LayoutParts then puts it at m_position, which is the old place
        // unless the parent set a new one.
        m_dragging = false;
        LayoutParts();
    }
    if (m_endPending) {
        // Clearing the flag before sending keeps a nested call from sending a second SB_ENDSCROLL.
        m_endPending = false;
        Notify(SB_ENDSCROLL);
    }
    if (IsWindow())
        Invalidate(FALSE);
}

void CXeScrollBarBase::OnKey(UINT key)
{
    WPARAM code;
    switch (key) {
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_END: code = SB_BOTTOM; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_RIGHT:
    case VK_DOWN: code = SB_LINEDOWN; break;
    case VK_LEFT:
    case VK_UP: code = SB_LINEUP; break;
    default: return;
    }
    Notify(code);
    // WM_KEYUP sends the closing SB_ENDSCROLL, so a key held down makes many requests but one end.
    m_endPending = true;
}

LRESULT CXeScrollBarBase::DialogCode(const MSG* msg)
{
    bool tabStop = (GetStyle() & WS_TABSTOP) != 0;
    LRESULT code = CScrollBar::WindowProc(WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg));
    if (!msg)
        return code | (tabStop ? DLGC_WANTTAB : DLGC_STATIC);
    // Tab is left to the dialog so that it can still move the focus. Without a tab stop, the bar
    // claims only the arrow keys that run along it.
    if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam != VK_TAB) {
        UINT key = static_cast<UINT>(msg->wParam);
        bool along = m_horizontal ? (key == VK_LEFT || key == VK_RIGHT) : (key == VK_UP || key == VK_DOWN);
        if (tabStop || along)
            code |= DLGC_WANTMESSAGE;
    }
    return code;
}

void CXeScrollBarBase::OnContextMenu(HWND owner, CPoint screen)
{
    // The point is kept in client coordinates because the menu's command arrives later, and
    // "Scroll Here" needs to know where the menu was opened.
    m_contextPoint = screen;
    ScreenToClient(&m_contextPoint);
    // The system's own scroll-bar menu, when the system has its library.
    WCHAR folder[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
    // GetWindowsDirectoryW returns 0 on failure and the needed size when the buffer is too small;
    // both cases go on to the menu built below.
    if (n > 0 && n < MAX_PATH) {
        CString path = CString(folder) + L"\\system32\\user32.dll";
        if (HMODULE library = LoadLibraryW(path)) {
            HMENU menu = LoadMenuW(reinterpret_cast<HINSTANCE>(library), MAKEINTRESOURCEW(m_horizontal ? 64 : 80));
            if (menu) {
                TrackPopupMenu(GetSubMenu(menu, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd,
                               nullptr);
                DestroyMenu(menu);
                FreeLibrary(library);
                return;
            }
            FreeLibrary(library);
        }
    }
    CMenu menu;
    menu.CreatePopupMenu();
    for (const MenuItem& item : ContextMenuItems(m_horizontal))
        menu.AppendMenu(item.id ? MF_STRING : MF_SEPARATOR, item.id, item.text);
    ::TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0,
                     owner ? owner : m_hWnd, nullptr);
}

void CXeScrollBarBase::OnMenuCommand(UINT id)
{
    switch (id) {
    case kScrollUp: Notify(SB_LINEUP); break;
    case kScrollDown: Notify(SB_LINEDOWN); break;
    case kPageUp: Notify(SB_PAGEUP); break;
    case kPageDown: Notify(SB_PAGEDOWN); break;
    case kTop: Notify(SB_TOP); break;
    case kBottom: Notify(SB_BOTTOM); break;
    case kScrollHere: {
        const Thumb& t = m_layout.thumbInfo;
        if (!t.exists || t.pixelsPerUnit <= 0)
            return;
        // The chosen point becomes the thumb's start: 100 pixels past the arrow at 2 pixels per
        // unit gives minimum + 50, limited to the last position. A point before the track counts
        // as its start.
        int along = Along(m_contextPoint) - FirstArrowEnd();
        int position = m_minimum + Round(std::max(along, 0) / t.pixelsPerUnit);
        position = std::min(position, m_lastPosition);
        Notify(SB_THUMBPOSITION, position);
        break;
    }
    default: return;
    }
    Notify(SB_ENDSCROLL);
}

// Scroll bar messages go first, then the bar's own input, timer and painting cases; whatever is
// left falls through to CScrollBar.
LRESULT CXeScrollBarBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    LRESULT standard = OnStandard(message, wParam, lParam, &handled);
    if (handled)
        return standard;
    // The signed macros matter while the mouse is captured, when coordinates left of or above the
    // bar are negative.
    CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message) {
    case WM_PAINT: skinned::PaintBuffered(m_hWnd, [this](CDC* canvas) { PaintParts(canvas); }); return 0;
    // Reporting the background as erased avoids flicker, since WM_PAINT draws through a buffer.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: LayoutParts(); return CScrollBar::WindowProc(message, wParam, lParam);
    case WM_ENABLE:
        m_enabled = wParam != 0;
        LayoutParts();
        Invalidate(FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    // A double click counts as another press, so rapid clicks each scroll.
    case WM_LBUTTONDBLCLK: OnButtonDown(p); return 0;
    case WM_MOUSEMOVE: OnMove(p); return 0;
    case WM_MOUSELEAVE:
        m_tracking = false;
        m_hot = kNone;
        Invalidate(FALSE);
        return 0;
    case WM_LBUTTONUP: EndPress(); return 0;
    case WM_CANCELMODE:
        if (m_pressed != kNone)
            EndPress();
        return 0;
    case WM_TIMER:
        if (wParam == kFirstDelayTimer || wParam == kRepeatTimer) {
            if (wParam == kFirstDelayTimer) {
                KillTimer(kFirstDelayTimer);
                // After the first delay the faster timer takes over and repeats every 50 ms.
                SetTimer(kRepeatTimer, 50);
            }
            POINT cursor;
            GetCursorPos(&cursor);
            ScreenToClient(&cursor);
            // The part under the cursor is looked up at each tick because the layout moves as the
            // parent scrolls. Paging therefore pauses once the thumb arrives under the cursor, or
            // when the cursor leaves the held part.
            m_hot = PartAt(m_layout, cursor);
            static constexpr WPARAM kCodes[5] = {0, SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN};
            if (m_hot == m_pressed && m_pressed >= kFirstArrow && m_pressed <= kSecondTrack)
                Notify(kCodes[m_pressed]);
            return 0;
        }
        if (wParam == kGripTimer) {
            // The grip blinks while the bar has the focus but stays visible as long as a scroll is
            // unfinished.
            if (m_endPending)
                m_gripVisible = true;
            else
                m_gripVisible = !m_gripVisible;
            Invalidate(FALSE);
            return 0;
        }
        break;
    case WM_MOUSEWHEEL: {
        if (m_horizontal)
            return 1;
        for (WPARAM code : WheelRequests(GET_WHEEL_DELTA_WPARAM(wParam)))
            Notify(code);
        return 0;
    }
    case WM_RBUTTONUP: return 0;
    case WM_KEYDOWN: OnKey(static_cast<UINT>(wParam)); return 0;
    case WM_KEYUP:
        if (m_endPending) {
            m_endPending = false;
            Notify(SB_ENDSCROLL);
        }
        return 0;
    case WM_GETDLGCODE: return DialogCode(reinterpret_cast<const MSG*>(lParam));
    case WM_SETFOCUS:
        m_hasFocus = true;
        m_gripVisible = false;
        SetTimer(kGripTimer, 500);
        return 0;
    case WM_KILLFOCUS:
        m_hasFocus = false;
        // Losing the focus may stop the blinking in its hidden phase, so the grip is shown again.
        m_gripVisible = true;
        KillTimer(kGripTimer);
        Invalidate(FALSE);
        return 0;
    // For this message p holds screen coordinates, as OnContextMenu expects.
    case WM_CONTEXTMENU: OnContextMenu(reinterpret_cast<HWND>(wParam), p); return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) >= kScrollUp && LOWORD(wParam) <= kBottom) {
            OnMenuCommand(LOWORD(wParam));
            return 0;
        }
        break;
    default: break;
    }
    return CScrollBar::WindowProc(message, wParam, lParam);
}

// ---- the skinned bar ----

int CXeScrollBar::PictureIndex(bool horizontal, int state)
{
    // Pressed parts use "Scroll_disable", a disabled bar "Scroll_Pressed", as the skin has them.
    int index = state == kPressed ? 0 : state == kHot ? 1 : state == kNormal ? 2 : 3;
    // The vertical pictures follow the four horizontal ones in the same state order, so a hot
    // vertical part uses 1 + 4 = 5.
    return horizontal ? index : index + 4;
}

void CXeScrollBar::SetSkinSource(CDC* source)
{
    // The source is kept for later cutting, while painting uses the copies made by LoadSkinImages.
    m_source = source;
    LoadSkinImages();
}

// The caller owns the returned picture; those kept in m_pictures are deleted by FreeSkinImages.
CXeScrollBar::Picture* CXeScrollBar::CutSkinImage(const CRect& rect)
{
    auto* picture = new Picture;
    CDC* window = GetSafeHwnd() ? GetDC() : nullptr;
    picture->dc.CreateCompatibleDC(window);
    picture->width = rect.Width();
    picture->height = rect.Height();
    // An empty skin rectangle still gets a bitmap of one pixel, because GDI has no bitmaps of zero
    // size.
    picture->bitmap.CreateCompatibleBitmap(window ? window : &picture->dc, std::max(1, picture->width),
                                           std::max(1, picture->height));
    picture->old = picture->dc.SelectObject(&picture->bitmap);
    if (m_source)
        picture->dc.BitBlt(0, 0, picture->width, picture->height, m_source, rect.left, rect.top, SRCCOPY);
    if (window)
        ReleaseDC(window);
    return picture;
}

void CXeScrollBar::LoadSkinImages()
{
    // Freeing the old set first allows reloading without leaking it.
    FreeSkinImages();
    static const char* kNames[4] = {"Scroll_disable", "Scroll_over", "Scroll_normal", "Scroll_Pressed"};
    for (int i = 0; i < 4; ++i) {
        SkinRect r = GetSkinRect("Scrollbar", kNames[i]);
        m_pictures[i] = CutSkinImage(CRect(r.left, r.top, r.right, r.bottom));
    }
    // These columns follow the state order of PictureIndex: pressed, hot, normal, disabled. Each
    // vertical strip is 17 wide and 78 high.
    static const int kLefts[4] = {383, 332, 366, 349};
    for (int i = 0; i < 4; ++i)
        m_pictures[4 + i] = CutSkinImage(CRect(kLefts[i], 255, kLefts[i] + 17, 333));
}

void CXeScrollBar::FreeSkinImages()
{
    for (Picture*& p : m_pictures) {
        if (p) {
            // GDI does not delete a bitmap that is still selected into a DC, so the original one
            // goes back first.
            p->dc.SelectObject(p->old);
            delete p;
            p = nullptr;
        }
    }
}

// Each strip is read along its length: arrow at 0, track at 17, thumb from 27 to 51, second track
// at 51 and second arrow at 61, ending at 78. Each part picks the strip for its own state.
void CXeScrollBar::PaintParts(CDC* dc)
{
    bool h = m_horizontal;
    // Copies [from, from + n) along the strip to [at, at + len) along the part, across the whole part.
    auto piece = [&](Picture* pic, const CRect& part, int at, int len, int from, int n) {
        if (!pic || len <= 0 || n <= 0)
            return;
        if (h)
            dc->StretchBlt(part.left + at, part.top, len, part.Height(), &pic->dc, from, 0, n, pic->height, SRCCOPY);
        else
            dc->StretchBlt(part.left, part.top + at, part.Width(), len, &pic->dc, 0, from, pic->width, n, SRCCOPY);
    };
    auto lengthOf = [&](const CRect& r) { return h ? r.Width() : r.Height(); };
    auto pictureFor = [&](int part) { return m_pictures[PictureIndex(h, StateOf(part))]; };

    piece(pictureFor(kFirstArrow), m_layout.firstArrow, 0, lengthOf(m_layout.firstArrow), 0, 17);
    piece(pictureFor(kSecondArrow), m_layout.secondArrow, 0, lengthOf(m_layout.secondArrow), 61, 17);
    auto track = [&](int part, const CRect& r, int from) {
        for (int at = 0; at < lengthOf(r); at += 10) {
            // The last tile is cut short rather than squeezed: a track of 25 is drawn as 10, 10
            // and 5.
            int n = std::min(10, lengthOf(r) - at);
            piece(pictureFor(part), r, at, n, from, n);
        }
    };
    track(kFirstTrack, m_layout.firstTrack, 17);
    track(kSecondTrack, m_layout.secondTrack, 51);

    const CRect& thumb = m_layout.thumb;
    int len = lengthOf(thumb);
    if (thumb.IsRectEmpty() || len <= 0)
        return;
    Picture* pic = pictureFor(kThumb);
    constexpr int kSegment = 27;
    int cap1 = 4, cap2 = 4;
    // A thumb too short for two full caps is split between them: length 7 gives 3 and 4, leaving
    // nothing for the filler.
    if (len < 8) {
        cap1 = len / 2;
        cap2 = len - cap1;
    }
    piece(pic, thumb, 0, cap1, kSegment, cap1);
    // The thumb's picture is 24 long, so its closing cap starts at 20.
    piece(pic, thumb, len - cap2, cap2, kSegment + 20, cap2);
    auto filler = [&](int from, int to, int offset) {
        for (int at = from; at < to; at += 4) {
            int n = std::min(4, to - at);
            piece(pic, thumb, at, n, kSegment + offset, n);
        }
    };
    // The grip is 8 long and centred, and must not cover the caps. Length 16 just fits, with the
    // grip from 4 to 12; length 15 would start it at 3, so it is left out.
    bool grip = m_gripVisible && len / 2 - 4 >= cap1;
    if (grip) {
        int gripStart = len / 2 - 4;
        filler(cap1, gripStart, 4);
        piece(pic, thumb, gripStart, 8, kSegment + 8, 8);
        filler(gripStart + 8, len - cap2, 16);
    } else {
        filler(cap1, len - cap2, 4);
    }
}
