// The skinned scroll-bar frame and its two bars.
#include "controls/skin_scroll.h"

#include "controls/skin_context.h"

#include <algorithm>

namespace skinscroll {

// Lays the bar out along its length: two arrows, the track between them, and the thumb inside the
// track. PartSpan, HitTest and DragPosition all work from this result, so painting and mouse
// handling agree. With length 200, thickness 16, range 0 to 99, page 10 and position 45, the track
// is 168, the thumb 10 * 168 / 100 = 16, the free track 152 and the offset 152 * 45 / 90 = 76.
Geometry Compute(int length, int thickness, const Range& range, int position)
{
    Geometry g;
    g.length = length;
    // A bar too short for two full arrows splits its length between them and has no track: 21
    // pixels at thickness 16 give arrows of 10.
    g.arrow = length - 2 * thickness > 0 ? thickness : length / 2;
    g.track = std::max(length - 2 * thickness, 0);
    // Widened before subtracting, because a range across most of the int values would overflow
    // int.
    long long span = static_cast<long long>(range.maximum) - range.minimum + 1;
    long long thumb = span > 0 ? static_cast<long long>(range.page) * g.track / span : 0;
    // The thumb is at least 10 pixels, so a shorter track shows none. The test also keeps the
    // clamp valid, which needs its lower bound not above its upper one.
    if (g.track < 10)
        thumb = 0;
    else
        thumb = std::clamp<long long>(thumb, 10, g.track);
    g.thumb = static_cast<int>(thumb);
    // Counted from the minimum, so that ranges not starting at 0 place the thumb right too.
    long long divisor = static_cast<long long>(range.maximum) - range.minimum - range.page + 1;
    long long free = g.track - g.thumb;
    // The divisor is the number of steps the position can take. When the page covers the whole
    // range there are none, and the thumb is centred in whatever track is left free.
    long long offset = divisor > 0 ? free * (static_cast<long long>(position) - range.minimum) / divisor : free / 2;
    g.offset = static_cast<int>(std::clamp<long long>(offset, 0, free));
    return g;
}

// Gives each part as a half-open span, so neighbours share a border value without overlapping. The
// borders must stay the same as those in HitTest, or a click would reach another part than the one
// drawn there.
void PartSpan(const Geometry& g, int part, int* start, int* end)
{
    int thumbStart = g.arrow + g.offset, thumbEnd = thumbStart + g.thumb;
    switch (part) {
    case kLineUp: *start = 0, *end = g.arrow; break;
    case kPageUp: *start = g.arrow, *end = thumbStart; break;
    case kThumb: *start = thumbStart, *end = thumbEnd; break;
    case kPageDown: *start = thumbEnd, *end = g.length - g.arrow; break;
    case kLineDown: *start = g.length - g.arrow, *end = g.length; break;
    default: *start = *end = 0; break;
    }
}

// Tests the parts in order along the bar, so each comparison only needs the end of its part. A
// hidden thumb has an empty span and is never hit. Only the position along the bar counts; the
// cross direction is left to the caller.
int HitTest(const Geometry& g, int along)
{
    int thumbStart = g.arrow + g.offset;
    if (along < 0)
        return kNone;
    if (along < g.arrow)
        return kLineUp;
    if (along < thumbStart)
        return kPageUp;
    if (along < thumbStart + g.thumb)
        return kThumb;
    if (along < g.length - g.arrow)
        return kPageDown;
    return kLineDown;
}

// The last position that still shows a full page: range 0 to 99 with page 10 ends at 90. Page 0
// would give 100 and is cut to the maximum. The upper bound is never below the minimum, so an
// inverted range still gives a valid clamp.
int LastPosition(const Range& range)
{
    long long last = static_cast<long long>(range.maximum) - range.page + 1;
    return static_cast<int>(std::clamp<long long>(last, range.minimum, std::max(range.minimum, range.maximum)));
}

// Turns the mouse distance since the press into a position, the reverse of the offset in Compute.
// With 152 free pixels and 90 steps, 76 pixels move the position by 45. Measuring from the start
// of the drag, not from the last move, keeps rounding losses from adding up.
int DragPosition(const Geometry& g, const Range& range, int startPosition, int offsetPixels)
{
    // Must equal the free track that Compute uses, or the thumb would run ahead of the cursor or
    // lag behind it.
    int usable = g.track - (g.track < 10 ? 0 : std::max(g.thumb, 10));
    long long steps = static_cast<long long>(range.maximum) - range.minimum - range.page + 1;
    long long moved = usable > 0 ? static_cast<long long>(offsetPixels) * steps / usable : 0;
    return static_cast<int>(std::clamp<long long>(startPosition + moved, range.minimum, LastPosition(range)));
}

// The strip holds square cells: columns 0 to 3 are the vertical bar's line up, line down, thumb
// and track, and columns 4 to 7 the same for the horizontal one. The horizontal thumb is thus
// column 6. Rows are the states: 0 normal, 1 hovered, 2 pressed.
CRect Cell(int part, bool vertical, int row)
{
    int column = part == kLineUp ? 0 : part == kLineDown ? 1 : part == kThumb ? 2 : 3;
    if (!vertical)
        column += 4;
    return CRect(column * kCell, row * kCell, (column + 1) * kCell, (row + 1) * kCell);
}

} // namespace skinscroll

using namespace skinscroll;

namespace {

// The window property that leads from a wrapped target to its frame. It is present only while the
// target is hooked.
constexpr wchar_t kFrameProperty[] = L"SkinScrollBarFrame";

// Copies `src` (strip coordinates, cut to the strip block) of the strip to `dst`, stretched
// when the sizes differ.
void CopyFromStrip(CDC* to, const CRect& dst, CDC* source, CPoint origin, CRect src)
{
    if (!source || dst.IsRectEmpty())
        return;
    // Only the source is cut here, not the destination, so a cell reaching past the strip's edge
    // has fewer lines than the area it is meant for.
    src.bottom = std::min<LONG>(src.bottom, kStripHeight);
    src.right = std::min<LONG>(src.right, kStripWidth);
    if (src.IsRectEmpty())
        return;
    // A source with fewer lines than the destination is copied unscaled and leaves the remaining
    // lines as they were. DrawCell and DrawThumb rely on this when they lay the pressed picture
    // over the normal one.
    if (dst.Width() == src.Width() && dst.Height() >= src.Height())
        to->BitBlt(dst.left, dst.top, src.Width(), src.Height(), source, origin.x + src.left, origin.y + src.top, SRCCOPY);
    else
        to->StretchBlt(dst.left, dst.top, dst.Width(), dst.Height(), source, origin.x + src.left, origin.y + src.top,
                       src.Width(), src.Height(), SRCCOPY);
}

} // namespace

// ---- the bar ----

void CSkinScrollBar::AttachSkin(CDC* imageSource, const CRect& strip)
{
    // The skin sets the thickness; an existing window is resized across its direction only and
    // keeps its length.
    m_thickness = kCell;
    if (GetSafeHwnd()) {
        CRect r;
        GetWindowRect(&r);
        if (IsVertical())
            SetWindowPos(nullptr, 0, 0, kCell, r.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        else
            SetWindowPos(nullptr, 0, 0, r.Width(), kCell, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A null source keeps the earlier picture. The pointer is only borrowed, so the DC has to
    // outlive the bar's painting.
    if (imageSource) {
        m_source = imageSource;
        m_stripOrigin = CPoint(strip.left, strip.top);
    }
}

// During a drag the thumb is placed by the tracked position, because nPos stays at its old value
// until the owner sets a new one. A negative nTrackPos means that nothing is being tracked.
Geometry CSkinScrollBar::CurrentGeometry() const
{
    CRect client;
    GetClientRect(&client);
    int length = IsVertical() ? client.Height() : client.Width();
    return Compute(length, m_thickness, CurrentRange(), m_dragging && m_info.nTrackPos >= 0 ? m_info.nTrackPos : m_info.nPos);
}

// Reports to the parent as a scroll-bar control does, with its own handle in lParam. The call is
// synchronous: the parent may change this bar's scroll state, or even destroy it, before it
// returns.
void CSkinScrollBar::Send(WPARAM code)
{
    HWND parent = ::GetParent(m_hWnd);
    if (parent)
        ::SendMessageW(parent, IsVertical() ? WM_VSCROLL : WM_HSCROLL, code, reinterpret_cast<LPARAM>(m_hWnd));
}

void CSkinScrollBar::DrawCell(CDC* dst, CDC* strip, const CRect& part, int partCode, int row)
{
    bool vertical = IsVertical();
    // The pressed row lacks its last line in the block: the normal row shows there.
    if (row == 2)
        CopyFromStrip(dst, part, strip, m_stripOrigin, Cell(partCode, vertical, 0));
    CopyFromStrip(dst, part, strip, m_stripOrigin, Cell(partCode, vertical, row));
}

// Repeats the track cell over the area. The last tile in each direction is cut in source and
// destination alike, so the pattern is never squeezed. The track has one look, so the row is
// always 0.
void CSkinScrollBar::TileTrack(CDC* dst, CDC* strip, const CRect& part)
{
    if (part.IsRectEmpty())
        return;
    CRect cell = Cell(kPageUp, IsVertical(), 0);
    for (int y = part.top; y < part.bottom; y += kCell)
        for (int x = part.left; x < part.right; x += kCell) {
            int w = std::min<int>(kCell, part.right - x), h = std::min<int>(kCell, part.bottom - y);
            CopyFromStrip(dst, CRect(x, y, x + w, y + h), strip, m_stripOrigin,
                          CRect(cell.left, cell.top, cell.left + w, cell.top + h));
        }
}

void CSkinScrollBar::DrawThumb(CDC* dst, CDC* strip, const CRect& part, int row)
{
    if (part.IsRectEmpty())
        return;
    // The normal thumb goes underneath first, for the same missing line as in DrawCell.
    if (row == 2)
        DrawThumb(dst, strip, part, 0);
    CRect cell = Cell(kThumb, IsVertical(), row);
    auto copy = [&](int x, int y, int w, int h, int cx, int cy, int cw, int ch) {
        CopyFromStrip(dst, CRect(x, y, x + w, y + h), strip, m_stripOrigin,
                      CRect(cell.left + cx, cell.top + cy, cell.left + cx + cw, cell.top + cy + ch));
    };
    if (!IsVertical()) {
        // Caps of 3 columns at both ends, the inner 11 columns tiled between.
        int length = part.Width(), h = part.Height();
        // Half the length at most, so that the two caps cannot overlap on a very short thumb.
        int cap = std::min(3, length / 2);
        copy(part.left, part.top, cap, h, 0, 0, cap, kCell);
        copy(part.right - cap, part.top, cap, h, kCell - cap, 0, cap, kCell);
        // Each step is the cell without its two caps; the last tile is narrowed to end exactly at
        // the right cap.
        for (int x = part.left + cap; x < part.right - cap; x += kCell - 6) {
            int w = std::min(kCell - 6, static_cast<int>(part.right - cap - x));
            copy(x, part.top, w, h, 3, 0, w, kCell);
        }
        return;
    }
    // The vertical thumb is built from caps of 3 rows, a grip of 8 rows in the middle, and two-row
    // fillers above and below it. A height of 30 leaves 24 rows between the caps: 8 filler, 8
    // grip, 8 filler. At a height of 10 only 4 rows are left, and they all go to a shortened grip.
    int height = part.Height(), w = part.Width();
    int cap = std::min(3, height / 2);
    copy(part.left, part.top, w, cap, 0, 0, kCell, cap);
    copy(part.left, part.bottom - cap, w, cap, 0, kCell - cap, kCell, cap);
    int rest = height - 2 * cap;
    int y = part.top + cap;
    int before = std::max(0, (rest - 8) / 2);
    int grip = std::min(8, rest);
    // Fills the given number of rows, two at a time with a single one at the end of an odd count,
    // then moves y on. The pieces must therefore be drawn from top to bottom.
    auto tile = [&](int rows, int cellRow) {
        for (int done = 0; done < rows; done += 2) {
            int n = std::min(2, rows - done);
            copy(part.left, y + done, w, n, 0, cellRow, kCell, n);
        }
        y += rows;
    };
    tile(before, 3);
    copy(part.left, y, w, grip, 0, 5, kCell, grip);
    y += grip;
    // Takes what is left after the grip, so an odd row from the halving above lands here: 25 rows
    // split into 8, 8 and 9.
    tile(std::max(0, rest - before - grip), 13);
}

// Draws all parts from one geometry, so they fit together within a paint. The five spans cover the
// whole length, which matters because the background is not erased.
void CSkinScrollBar::PaintBar(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;
    Geometry g = CurrentGeometry();
    bool vertical = IsVertical();
    auto rectOf = [&](int part) {
        int s = 0, e = 0;
        PartSpan(g, part, &s, &e);
        return vertical ? CRect(0, s, client.Width(), e) : CRect(s, 0, e, client.Height());
    };
    auto arrowRow = [&](int part) {
        // A pressed arrow looks normal again while the cursor is off it, which matches the pause
        // in repeating.
        if (m_pressed == part)
            return m_pressedLeft ? 0 : 2;
        return m_hover == part ? 1 : 0;
    };
    CDC* strip = m_source;
    DrawCell(dc, strip, rectOf(kLineUp), kLineUp, arrowRow(kLineUp));
    DrawCell(dc, strip, rectOf(kLineDown), kLineDown, arrowRow(kLineDown));
    TileTrack(dc, strip, rectOf(kPageUp));
    TileTrack(dc, strip, rectOf(kPageDown));
    DrawThumb(dc, strip, rectOf(kThumb), m_dragging && m_info.nTrackPos >= 0 ? 2 : m_hover == kThumb ? 1 : 0);
}

// A press on the thumb starts a drag; on any other part it scrolls once and then arms the repeat.
// The part value is sent as the scroll code itself, so the part constants must keep the values of
// the SB_ codes.
void CSkinScrollBar::OnLButtonDown(CPoint p)
{
    // With the capture, moves and the release arrive even when the cursor is outside the bar.
    SetCapture();
    Geometry g = CurrentGeometry();
    int part = HitTest(g, Along(p));
    if (part == kThumb) {
        m_dragStartPoint = p;
        m_dragging = true;
        m_info.nTrackPos = m_dragStartPosition = m_info.nPos;
    } else if (part != kNone) {
        m_pressed = part;
        Send(static_cast<WPARAM>(part));
        // The parent may have destroyed the bar while handling the scroll, and then no timer can
        // be set.
        if (!IsWindow())
            return;
        // A longer first wait separates a click from a held button: the next step comes after 500
        // ms, later ones every 100 ms.
        SetTimer(kFirstDelayTimer, 500);
        m_pressedLeft = false;
    }
    Invalidate(FALSE);
}

// The bar is in one of three states, tested in this order: dragging, holding a pressed part, or
// only hovering. The hovered part is therefore not updated while a button action is under way.
void CSkinScrollBar::OnMouseMove(CPoint p)
{
    // Windows reports a leave once per request, so the request is renewed on the first move after
    // each WM_MOUSELEAVE.
    if (!m_tracking) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, m_hWnd, 0};
        m_tracking = TrackMouseEvent(&t) != FALSE;
    }
    Geometry g = CurrentGeometry();
    if (m_dragging) {
        int offset = IsVertical() ? p.y - m_dragStartPoint.y : p.x - m_dragStartPoint.x;
        int position = DragPosition(g, CurrentRange(), m_dragStartPosition, offset);
        // Small moves often give the same position and are not sent again. The new one is stored
        // before sending, so a handler that asks this bar for SIF_TRACKPOS already gets it.
        if (position != m_info.nTrackPos) {
            m_info.nTrackPos = position;
            Invalidate(FALSE);
            Send(MAKEWPARAM(SB_THUMBTRACK, position));
        }
        return;
    }
    if (m_pressed != kNone) {
        int s = 0, e = 0;
        PartSpan(g, m_pressed, &s, &e);
        CRect client;
        GetClientRect(&client);
        int along = Along(p), across = IsVertical() ? p.x : p.y;
        int thickness = IsVertical() ? client.Width() : client.Height();
        // The cursor must be within the part both along and across the bar. Leaving only sets a
        // flag: the timer runs on, and repeating resumes when the cursor comes back.
        bool left = along < s || along >= e || across < 0 || across >= thickness;
        if (left != m_pressedLeft) {
            m_pressedLeft = left;
            Invalidate(FALSE);
        }
        return;
    }
    int part = HitTest(g, Along(p));
    if (part != m_hover) {
        m_hover = part;
        Invalidate(FALSE);
    }
}

// Ends a drag or a press; WM_CANCELMODE comes here too, so an interrupted action is closed like a
// finished one.
void CSkinScrollBar::OnLButtonUp(CPoint)
{
    if (GetCapture() == this)
        ReleaseCapture();
    if (m_dragging) {
        m_dragging = false;
        int position = m_info.nTrackPos;
        // The parent's answer normally sets nPos, so the tracked position is dropped only
        // afterwards. Dropping it earlier would hide it from a handler that asks for it.
        Send(MAKEWPARAM(SB_THUMBPOSITION, position));
        m_info.nTrackPos = -1;
        Invalidate(FALSE);
        return;
    }
    if (m_pressed != kNone) {
        KillTimer(m_repeating ? kRepeatTimer : kFirstDelayTimer);
        KillTimer(kFirstDelayTimer);
        m_repeating = false;
        m_pressed = kNone;
        Invalidate(FALSE);
    }
}

// One step of a held part. The first tick swaps the long delay for the fast timer and goes on to
// scroll as well, so no extra 100 ms pass before the second step.
void CSkinScrollBar::OnRepeat(UINT_PTR id)
{
    if (id == kFirstDelayTimer) {
        m_repeating = true;
        KillTimer(kFirstDelayTimer);
        SetTimer(kRepeatTimer, 100);
    }
    // Without a step, but with the timer still running, so that returning to the part continues
    // the scrolling.
    if (m_pressed == kNone || m_pressedLeft)
        return;
    Geometry g = CurrentGeometry();
    switch (m_pressed) {
    case kLineUp:
        if (m_info.nPos <= m_info.nMin)
            KillTimer(kRepeatTimer);
        else
            Send(kLineUp);
        break;
    case kLineDown:
        // The end is the last position a page leaves, which equals the maximum only for pages of 1.
        if (m_info.nPos >= LastPosition(CurrentRange()))
            KillTimer(kRepeatTimer);
        else
            Send(kLineDown);
        break;
    // Paging stops once the thumb has arrived under the cursor; otherwise it would run past it to
    // the end of the range.
    default: {
        POINT cursor;
        GetCursorPos(&cursor);
        ScreenToClient(&cursor);
        if (HitTest(g, Along(cursor)) == kThumb)
            KillTimer(kRepeatTimer);
        else
            Send(static_cast<WPARAM>(m_pressed));
        break;
    }
    }
}

// Answers painting, mouse and scroll-info messages itself, so the system's scroll-bar drawing and
// tracking do not run for them. The state lives in m_info, not in the native control.
LRESULT CSkinScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Read as signed values: with the mouse captured, coordinates left of or above the bar are
    // negative.
    CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message) {
    case WM_PAINT: skinned::PaintBuffered(m_hWnd, [this](CDC* canvas) { PaintBar(canvas); }); return 0;
    // Reported as erased, since the buffered paint covers the whole client area and erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: Invalidate(FALSE); return 0;
    case WM_ENABLE: Invalidate(FALSE); return 0;
    case WM_LBUTTONDOWN: OnLButtonDown(p); return 0;
    case WM_MOUSEMOVE: OnMouseMove(p); return 0;
    case WM_MOUSELEAVE:
        m_tracking = false;
        // A pressed or dragged part keeps its look when the cursor leaves, because the action goes
        // on under the capture.
        if (m_hover != kNone && m_pressed == kNone && !m_dragging) {
            m_hover = kNone;
            Invalidate(FALSE);
        }
        return 0;
    case WM_LBUTTONUP: OnLButtonUp(p); return 0;
    case WM_CANCELMODE:
        if (m_dragging || m_pressed != kNone)
            OnLButtonUp(p);
        return 0;
    case WM_TIMER:
        if (wParam == kFirstDelayTimer || wParam == kRepeatTimer) {
            OnRepeat(wParam);
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEWHEEL: return 0;
    case SBM_SETSCROLLINFO: {
        auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
        if (!info)
            return 0;
        // Only the fields named in the mask are taken over; the others keep their values. A
        // position set during a drag does not move the thumb, which follows nTrackPos until the
        // release.
        if (info->fMask & SIF_RANGE) {
            m_info.nMin = info->nMin;
            m_info.nMax = info->nMax;
        }
        if (info->fMask & SIF_PAGE)
            m_info.nPage = info->nPage;
        if (info->fMask & SIF_POS)
            m_info.nPos = info->nPos;
        if (wParam)
            Invalidate(FALSE);
        return 1;
    }
    case SBM_GETSCROLLINFO: {
        auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
        if (!info)
            return 0;
        if (info->fMask & SIF_RANGE) {
            info->nMin = m_info.nMin;
            info->nMax = m_info.nMax;
        }
        if (info->fMask & SIF_PAGE)
            info->nPage = m_info.nPage;
        if (info->fMask & SIF_POS)
            info->nPos = m_info.nPos;
        if (info->fMask & SIF_TRACKPOS)
            info->nTrackPos = m_info.nTrackPos;
        return 1;
    }
    default: break;
    }
    return CScrollBar::WindowProc(message, wParam, lParam);
}

// ---- the frame ----

BEGIN_MESSAGE_MAP(CSkinScrollWnd, CWnd)
    ON_WM_SIZE()
    ON_MESSAGE(WM_SKINSCROLL_RELAYOUT, OnRelayout)
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CSkinScrollWnd::CSkinScrollWnd() = default;

void CSkinScrollWnd::LoadSkinColors()
{
    m_border = SkinColour(L"Log", L"EditBorder");
}

// Puts the frame where the target was and moves the target into a clip window inside it, beside
// the two skinned bars. All windows are created before the target is touched, so a failure leaves
// the target as it was.
BOOL CSkinScrollWnd::AttachTo(HWND target, CDC* imageSource)
{
    SkinRect strip = GetSkinRect("Scrollbar", "SkinScroll");
    if (!imageSource || !::IsWindow(target))
        return FALSE;
    m_source = imageSource;
    m_barWidth = kCell;
    LoadSkinColors();

    DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(target, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(target, GWL_EXSTYLE));
    // A drop-down list is a pop-up here: its frame is one too, owned as the list is and
    // placed in screen coordinates.
    m_popupTarget = !(style & WS_CHILD);
    m_formerParent = ::GetParent(target);
    CRect rect;
    ::GetWindowRect(target, &rect);
    // A child window is placed in its parent's client coordinates, while GetWindowRect gives
    // screen ones.
    if (!m_popupTarget && m_formerParent) {
        ::ScreenToClient(m_formerParent, reinterpret_cast<POINT*>(&rect.left));
        ::ScreenToClient(m_formerParent, reinterpret_cast<POINT*>(&rect.right));
    }
    CRect inner(0, 0, rect.Width(), rect.Height());
    int id = ::GetDlgCtrlID(target);

    DWORD frameStyle = (m_popupTarget ? WS_POPUP : WS_CHILD) | (style & WS_VISIBLE);
    DWORD frameEx = (exStyle & WS_EX_TOOLWINDOW) ? (WS_EX_TOOLWINDOW | WS_EX_TOPMOST | (exStyle & WS_EX_NOACTIVATE)) : 0;
    DWORD removeStyle = 0, removeEx = 0;
    // Borders move from the target to the frame so that they surround the skinned bars too. The
    // target shrinks by both sides: with a border of 1, a width of 200 becomes 198.
    if (style & WS_BORDER) {
        frameStyle |= WS_BORDER;
        removeStyle |= WS_BORDER;
        inner.right -= 2 * GetSystemMetrics(SM_CXBORDER);
        inner.bottom -= 2 * GetSystemMetrics(SM_CXBORDER);
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        frameEx |= WS_EX_CLIENTEDGE;
        removeEx |= WS_EX_CLIENTEDGE;
        inner.right -= 2 * GetSystemMetrics(SM_CXEDGE);
        inner.bottom -= 2 * GetSystemMetrics(SM_CXEDGE);
    }
    LPCWSTR frameClass = AfxRegisterWndClass(0);
    // A child frame takes over the target's control id, so the parent finds the frame under it.
    // For a pop-up this argument would be a menu handle, hence null.
    if (!CreateEx(frameEx, frameClass, L"SkinScrollBarFrame", frameStyle, rect.left, rect.top, rect.Width(),
                  rect.Height(), m_formerParent,
                  m_popupTarget ? nullptr : reinterpret_cast<HMENU>(static_cast<INT_PTR>(id))))
        return FALSE;
    if (!m_clip.Create(frameClass, L"LIMIT", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kClipId) ||
        !m_horizontal.Create(WS_CHILD, CRect(0, 0, 0, 0), this, kHorizontalId) ||
        !m_vertical.Create(WS_CHILD | SBS_VERT, CRect(0, 0, 0, 0), this, kVerticalId)) {
        DestroyWindow();
        return FALSE;
    }
    CRect stripRect(strip.left, strip.top, strip.right, strip.bottom);
    m_horizontal.AttachSkin(imageSource, stripRect);
    m_vertical.AttachSkin(imageSource, stripRect);

    if (removeStyle)
        ::SetWindowLongPtrW(target, GWL_STYLE, static_cast<LONG_PTR>(style & ~removeStyle));
    if (removeEx)
        ::SetWindowLongPtrW(target, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle & ~removeEx));
    ::SetParent(target, m_clip.m_hWnd);
    // Target and property must be in place before the window procedure is swapped, because
    // HookProc finds the frame only through the property.
    m_target = target;
    // The frame lives in a property: the target's user data stays its own.
    ::SetPropW(target, kFrameProperty, reinterpret_cast<HANDLE>(this));
    m_previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSkinScrollWnd::HookProc)));
    // A frame change, so that the hook places the bars even when the size stays.
    ::SetWindowPos(target, nullptr, inner.left, inner.top, inner.Width(), inner.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // Catches scroll changes that come without a message on which the hook syncs the bars.
    SetTimer(kSyncTimer, 500);
    return TRUE;
}

LRESULT CALLBACK CSkinScrollWnd::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* frame = SkinScrollFrameOf(hwnd);
    if (!frame)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    return frame->Hook(message, wParam, lParam);
}

// Sees the target's messages before its own procedure. It keeps the skinned bars in step with the
// target's scroll state and takes the frame down when the target is destroyed.
LRESULT CSkinScrollWnd::Hook(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Copied first because unwrapping clears m_target and destroys the frame, which then deletes
    // itself. After that call only these locals may be used.
    HWND target = m_target;
    WNDPROC previous = m_previous;
    if (message == WM_DESTROY) {
        UnwrapSkinScrollBars(target);
        return ::CallWindowProcW(previous, target, message, wParam, lParam);
    }
    // The frame itself caused this message, so it goes straight through; handling it here could
    // start another layout round.
    if (m_forwarding)
        return ::CallWindowProcW(previous, target, message, wParam, lParam);
    if (message == WM_ERASEBKGND) {
        // The frame's background is filled only once, on the first erase after wrapping.
        if (!m_backgroundPainted) {
            m_backgroundPainted = true;
            CRect client;
            GetClientRect(&client);
            CDC* dc = GetDC();
            dc->FillSolidRect(&client, m_background);
            ReleaseDC(dc);
            DrawBorder();
        }
        // An erase often goes with changed content, so the bars are compared with the target here
        // instead of waiting for the timer.
        DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(target, GWL_STYLE));
        if (style & WS_VSCROLL)
            SyncBar(SB_VERT, true);
        if (style & WS_HSCROLL)
            SyncBar(SB_HORZ, true);
        return 1;
    }
    // The target's procedure runs first, because the client rectangle is only known once it has
    // done its calculation.
    LRESULT result = ::CallWindowProcW(previous, target, message, wParam, lParam);
    if (message == WM_NCPAINT && m_drawBorder)
        DrawBorder();
    if (message == WM_NCCALCSIZE && lParam) {
        // Our windowing layer sends FALSE (a bare rectangle first) for a frame change that
        // keeps the size; both carry the new client rectangle first.
        RECT* client = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
        PlaceBars(*client);
    }
    return result;
}

// Places the skinned bars where the system's bars begin, corrected for the difference in width.
// With system bars of 17, skinned ones of 15 and a client edge at 183 of 200, widen is 2 and the
// vertical bar covers 185 to 200.
void CSkinScrollWnd::PlaceBars(const RECT& clientIn)
{
    RECT client = clientIn;
    DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(m_target, GWL_STYLE));
    bool left = (::GetWindowLongPtrW(m_target, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR) != 0;
    int widen = GetSystemMetrics(SM_CXVSCROLL) - m_barWidth;
    if (style & WS_VSCROLL) {
        if (left)
            client.left -= widen;
        else
            client.right += widen;
    }
    if (style & WS_HSCROLL)
        client.bottom += widen;
    int b = m_barWidth;
    if (left)
        m_vertical.MoveWindow(client.left - b, 0, b, client.bottom);
    else
        m_vertical.MoveWindow(client.right, 0, b, client.bottom);
    m_vertical.ShowWindow((style & WS_VSCROLL) ? SW_SHOW : SW_HIDE);
    int hLeft = left ? client.left : 0;
    m_horizontal.MoveWindow(hLeft, client.bottom, client.right - hLeft, b);
    m_horizontal.ShowWindow((style & WS_HSCROLL) ? SW_SHOW : SW_HIDE);
    // Posted, not done here, because the target is still in the middle of its size calculation and
    // must not be moved from within it.
    PostMessage(WM_SKINSCROLL_RELAYOUT, (style & WS_VSCROLL) != 0, left);
}

void CSkinScrollWnd::DrawBorder()
{
    CRect window;
    GetWindowRect(&window);
    CDC* dc = GetWindowDC();
    CRgn region;
    region.CreateRectRgn(0, 0, window.Width(), window.Height());
    CBrush brush;
    brush.CreateSolidBrush(m_border);
    dc->FrameRgn(&region, &brush, 2, 2);
    ReleaseDC(dc);
}

// Copies the target's own scroll state to a skinned bar. Windows keeps that state for the target
// even while its native bars are cut from view.
void CSkinScrollWnd::SyncBar(int bar, bool onlyWhenChanged)
{
    CSkinScrollBar& skinned = bar == SB_VERT ? m_vertical : m_horizontal;
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    if (!::GetScrollInfo(m_target, bar, &info))
        return;
    const SCROLLINFO& now = skinned.State();
    // Skipping equal states avoids a repaint on every timer tick and erase.
    if (onlyWhenChanged && info.nMin == now.nMin && info.nMax == now.nMax && info.nPage == now.nPage &&
        info.nPos == now.nPos)
        return;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    skinned.SendMessage(SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
    // A page larger than the maximum leaves nothing to scroll: for 0 to 99, page 100 disables the
    // bar and page 99 keeps it enabled.
    skinned.EnableWindow(info.nPage <= static_cast<UINT>(info.nMax));
}

void CSkinScrollWnd::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    // The first size messages arrive during creation, before there is a target. Later, resizing
    // the target makes it recalculate its client area, which places the bars through the hook.
    if (cx > 0 && cy > 0 && m_clip.GetSafeHwnd() && m_target)
        ::SetWindowPos(m_target, nullptr, 0, 0, cx + 2, cy + 2, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Cuts the clip window to the area beside the skinned bars, so that the native ones fall outside
// it. In a frame 300 wide with a bar of 16 on the right, the clip covers 0 to 284. With the bar on
// the left it covers 16 to 300, and the target is shifted by -16 to line up.
LRESULT CSkinScrollWnd::OnRelayout(WPARAM vertical, LPARAM left)
{
    // The message was posted, so the target may have been released in the meantime.
    if (!m_target)
        return 0;
    m_forwarding = true;
    CRect clip;
    GetClientRect(&clip);
    if (m_horizontal.IsWindowVisible())
        clip.bottom -= m_barWidth;
    if (vertical) {
        if (left)
            clip.left += m_barWidth;
        else
            clip.right -= m_barWidth;
    }
    m_clip.MoveWindow(&clip);
    ::SetWindowPos(m_target, nullptr, vertical && left ? -m_barWidth : 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_forwarding = false;
    return 0;
}

// Passes a skinned bar's scroll request to the target with lParam 0, which marks it as coming from
// the window's own bar. Afterwards the target's new position is read back into the skinned bar.
void CSkinScrollWnd::Forward(UINT message, UINT code, UINT position)
{
    if (!m_target)
        return;
    m_forwarding = true;
    ::SendMessageW(m_target, message, MAKEWPARAM(code, position), 0);
    m_forwarding = false;
    // While tracking, the thumb is placed by the drag, so the state is read back only for the
    // other codes.
    if (code != SB_THUMBTRACK && m_target)
        SyncBar(message == WM_VSCROLL ? SB_VERT : SB_HORZ, false);
}

void CSkinScrollWnd::OnVScroll(UINT code, UINT position, CScrollBar*) { Forward(WM_VSCROLL, code, position); }
void CSkinScrollWnd::OnHScroll(UINT code, UINT position, CScrollBar*) { Forward(WM_HSCROLL, code, position); }

void CSkinScrollWnd::OnTimer(UINT_PTR id)
{
    if (id != kSyncTimer || !m_target)
        return;
    // A dragged bar is left alone, so that its state does not change under the drag.
    if (m_vertical.IsWindowVisible() && !m_vertical.IsDragging())
        SyncBar(SB_VERT, true);
    if (m_horizontal.IsWindowVisible() && !m_horizontal.IsDragging())
        SyncBar(SB_HORZ, true);
}

void CSkinScrollWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, SkinColour(L"COMBOBOX", L"BackgroundNormal"));
}

// Unhooks the target and, with giveBack, returns it to its former parent at the frame's present
// place. That has to happen before the frame is destroyed, because a target still inside the clip
// window would be destroyed with it.
void CSkinScrollWnd::Release(bool giveBack)
{
    HWND target = m_target;
    if (!target)
        return;
    // Cleared first, so a second call returns at once. Destroying the frame after an unwrap leads
    // here again through OnDestroy.
    m_target = nullptr;
    KillTimer(kSyncTimer);
    if (::IsWindow(target)) {
        ::SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
        ::RemovePropW(target, kFrameProperty);
        if (!giveBack)
            return;
        CRect rect;
        GetWindowRect(&rect);
        HWND parent = m_popupTarget ? nullptr : m_formerParent;
        // The former parent may be gone by now; the target then becomes a top-level window in
        // screen coordinates.
        if (parent && !::IsWindow(parent))
            parent = nullptr;
        if (parent) {
            ::ScreenToClient(parent, reinterpret_cast<POINT*>(&rect.left));
            ::ScreenToClient(parent, reinterpret_cast<POINT*>(&rect.right));
        }
        ::SetParent(target, parent);
        ::SetWindowPos(target, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CSkinScrollWnd::OnDestroy()
{
    // Destroyed with its parent or owner: the target loses its hook and goes with the frame,
    // whose clip window still holds it.
    Release(false);
    CWnd::OnDestroy();
}

void CSkinScrollWnd::PostNcDestroy()
{
    // Not set until attaching has succeeded: before that, WrapWithSkinScrollBars deletes the frame
    // itself, and a deletion here would be a second one.
    if (m_autoDelete)
        delete this;
}

CSkinScrollWnd* SkinScrollFrameOf(HWND target)
{
    return target ? reinterpret_cast<CSkinScrollWnd*>(::GetPropW(target, kFrameProperty)) : nullptr;
}

// The returned pointer is not for the caller to delete, and it is valid only as long as the frame
// window exists. The image source is borrowed and must outlive the frame.
CSkinScrollWnd* WrapWithSkinScrollBars(HWND target, CDC* imageSource, COLORREF background, bool drawBorder)
{
    auto* frame = new CSkinScrollWnd;
    // Set before attaching, because the target's first hooked messages may already draw with them.
    frame->m_background = background;
    frame->m_drawBorder = drawBorder;
    if (!frame->AttachTo(target, imageSource)) {
        delete frame;
        return nullptr;
    }
    // From now on the frame goes with its window.
    frame->m_autoDelete = true;
    return frame;
}

void UnwrapSkinScrollBars(HWND target)
{
    CSkinScrollWnd* frame = SkinScrollFrameOf(target);
    if (!frame)
        return;
    frame->Release(true);
    if (!frame->DestroyWindow())
        frame->DestroyWindow();
}
