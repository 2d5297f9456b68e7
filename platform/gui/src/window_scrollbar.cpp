// A window's own scroll bars: state in window properties, shown and hidden with the range as
// Windows does, drawn and hit tested in the default frame.
#include "window_scrollbar.h"

#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/messages.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "win/error.h"
#include "window_scrollbar_state.h"

#include <algorithm>

namespace gui {

namespace {

// One property per field and bar: plain values, nothing to free when the window goes.
enum Field { kMin, kMax, kPage, kPos, kArrows, kFlags, kTrackPos, kPressed, kFieldCount };

// These bits share the kFlags property. GetPropW gives null for a property that was never set, so
// kKnown is what tells a stored bar with all values 0 from one that was never stored. A known bar
// in mid-drag stores 1 | 4 = 5.
constexpr LONG_PTR kKnown = 1, kNoScrollDisabled = 2, kTracking = 4;

// The row index is the bar constant itself (SB_HORZ is 0, SB_VERT is 1), and the columns must stay
// in the order of Field.
const wchar_t* const kProps[2][kFieldCount] = {
    {L"gui.sb.h.min", L"gui.sb.h.max", L"gui.sb.h.page", L"gui.sb.h.pos", L"gui.sb.h.arrows", L"gui.sb.h.flags",
     L"gui.sb.h.track", L"gui.sb.h.pressed"},
    {L"gui.sb.v.min", L"gui.sb.v.max", L"gui.sb.v.page", L"gui.sb.v.pos", L"gui.sb.v.arrows", L"gui.sb.v.flags",
     L"gui.sb.v.track", L"gui.sb.v.pressed"},
};

constexpr DWORD kErrorNoScrollbars = 1447;

LONG_PTR Get(HWND h, int bar, Field f)
{
    return reinterpret_cast<LONG_PTR>(GetPropW(h, kProps[bar][f]));
}

// The number travels in the handle value itself. A negative int is sign-extended here and comes
// back intact when LoadWindowBar casts it to int again.
void Put(HWND h, int bar, Field f, LONG_PTR value)
{
    SetPropW(h, kProps[bar][f], reinterpret_cast<HANDLE>(value));
}

DWORD StyleOf(HWND h)
{
    return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
}

bool IsBar(int bar)
{
    return bar == SB_HORZ || bar == SB_VERT;
}

// Shows or hides bars by their style bits and lets the frame follow; the window hears of a new
// client size as it would from a resize.
void SetBarsShown(HWND h, DWORD bits, bool show)
{
    DWORD style = StyleOf(h);
    DWORD wanted = show ? (style | bits) : (style & ~bits);
    // With the bits already as wanted there is no frame change, no repaint and no WM_SIZE.
    if (wanted == style)
        return;
    RECT before;
    GetClientRect(h, &before);
    SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(wanted));
    // A new style alone does not move the client edges; SWP_FRAMECHANGED makes the window
    // recalculate its frame, so the second GetClientRect sees the new size.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    RECT after;
    GetClientRect(h, &after);
    // SetWindowPos sends messages, and a handler may destroy the window, so it is checked again
    // before WM_SIZE goes out.
    if (IsWindow(h) && (after.right != before.right || after.bottom != before.bottom)) {
        WPARAM kind = IsZoomed(h) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageW(h, WM_SIZE, kind, MAKELPARAM(after.right, after.bottom));
    }
}

DWORD StyleBits(int bar)
{
    if (bar == SB_BOTH)
        return WS_HSCROLL | WS_VSCROLL;
    return WindowBarStyle(bar);
}

// Moves the client rectangle from client to window coordinates. With the window at (100,50) on
// screen, the client origin at (108,80) and a client of 300 by 200, the result is
// (8,30)-(308,230).
RECT ClientInWindow(HWND h)
{
    RECT wr, c;
    GetWindowRect(h, &wr);
    GetClientRect(h, &c);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    OffsetRect(&c, origin.x - wr.left, origin.y - wr.top);
    return c;
}

RECT WindowBounds(HWND h)
{
    RECT wr;
    GetWindowRect(h, &wr);
    return RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
}

// Cuts a rectangle to the window's own bounds, since a bar placed beside the client area can reach
// past the edge of a very small window. Without any overlap the result is empty.
RECT Clipped(HWND h, RECT r)
{
    RECT bounds = WindowBounds(h), out{};
    IntersectRect(&out, &r, &bounds);
    return out;
}

// Bars lie outside the client area: a left bar ends where the client begins, a right one starts
// where it ends.
int VerticalBarLeft(HWND h, const RECT& client)
{
    bool left = (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_LEFTSCROLLBAR) != 0;
    return left ? client.left - GetSystemMetrics(SM_CXVSCROLL) : client.right;
}

// The square between both bars.
RECT CornerRect(HWND h)
{
    DWORD style = StyleOf(h);
    // With one bar alone there is no corner, and the empty rectangle makes both hit testing and
    // painting skip it.
    if ((style & (WS_HSCROLL | WS_VSCROLL)) != (WS_HSCROLL | WS_VSCROLL))
        return RECT{};
    RECT c = ClientInWindow(h);
    int left = VerticalBarLeft(h, c);
    int right = left + GetSystemMetrics(SM_CXVSCROLL);
    return Clipped(h, RECT{left, c.bottom, right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)});
}

// Right and bottom edges are excluded, so a point on the border between two adjoining areas
// belongs to just one of them.
bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom;
}

void PaintBar(HWND h, int bar, HDC dc)
{
    if (!HasWindowBar(h, bar))
        return;
    WindowBarState s = LoadWindowBar(h, bar);
    PaintScrollBar(dc, s.model, WindowBarView(h, bar, s), GetSysColorBrush(COLOR_SCROLLBAR));
}

} // namespace

// Anything but SB_VERT counts as horizontal here, so SB_BOTH has to go through StyleBits.
DWORD WindowBarStyle(int bar)
{
    return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
}

// The style bit alone decides whether a bar is there; stored state may exist for a hidden bar, and
// a shown bar may have none.
bool HasWindowBar(HWND hwnd, int bar)
{
    return (StyleOf(hwnd) & WindowBarStyle(bar)) != 0;
}

WindowBarState LoadWindowBar(HWND h, int bar)
{
    WindowBarState s;
    LONG_PTR flags = Get(h, bar, kFlags);
    if (!(flags & kKnown))
        return s; // Windows' defaults: range 0 to 100, at 0
    s.known = true;
    s.disabledForNoScroll = (flags & kNoScrollDisabled) != 0;
    s.tracking = (flags & kTracking) != 0;
    s.model.min = static_cast<int>(Get(h, bar, kMin));
    s.model.max = static_cast<int>(Get(h, bar, kMax));
    s.model.page = static_cast<UINT>(Get(h, bar, kPage));
    s.model.pos = static_cast<int>(Get(h, bar, kPos));
    s.model.disabledArrows = static_cast<UINT>(Get(h, bar, kArrows));
    s.trackPos = static_cast<int>(Get(h, bar, kTrackPos));
    s.pressed = static_cast<ScrollPart>(Get(h, bar, kPressed));
    return s;
}

// Storing always sets kKnown, so even an otherwise unchanged state counts as known from then on.
// The flags are rebuilt from the struct, not merged with the old ones.
void StoreWindowBar(HWND h, int bar, const WindowBarState& s)
{
    Put(h, bar, kMin, s.model.min);
    Put(h, bar, kMax, s.model.max);
    Put(h, bar, kPage, static_cast<LONG_PTR>(s.model.page));
    Put(h, bar, kPos, s.model.pos);
    Put(h, bar, kArrows, static_cast<LONG_PTR>(s.model.disabledArrows));
    Put(h, bar, kTrackPos, s.trackPos);
    Put(h, bar, kPressed, static_cast<LONG_PTR>(s.pressed));
    Put(h, bar, kFlags, kKnown | (s.disabledForNoScroll ? kNoScrollDisabled : 0) | (s.tracking ? kTracking : 0));
}

RECT WindowBarRect(HWND h, int bar)
{
    if (!HasWindowBar(h, bar))
        return RECT{};
    RECT c = ClientInWindow(h);
    if (bar == SB_VERT) {
        int left = VerticalBarLeft(h, c);
        return Clipped(h, RECT{left, c.top, left + GetSystemMetrics(SM_CXVSCROLL), c.bottom});
    }
    return Clipped(h, RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)});
}

ScrollView WindowBarView(HWND h, int bar, const WindowBarState& s)
{
    ScrollView v;
    v.rect = WindowBarRect(h, bar);
    v.vertical = bar == SB_VERT;
    v.enabled = IsWindowEnabled(h) != FALSE;
    v.pressed = s.pressed;
    // During a drag the thumb is drawn at trackPos, while model.pos keeps the position last set by
    // the window.
    v.shownPos = s.tracking ? s.trackPos : s.model.pos;
    return v;
}

POINT ToWindowPoint(HWND h, POINT screen)
{
    RECT wr;
    GetWindowRect(h, &wr);
    return POINT{screen.x - wr.left, screen.y - wr.top};
}

void RedrawWindowBar(HWND h, int bar)
{
    if (!IsWindowVisible(h) || !HasWindowBar(h, bar))
        return;
    HDC dc = GetWindowDC(h);
    if (!dc)
        return;
    PaintBar(h, bar, dc);
    ReleaseDC(h, dc);
}

// Applies the new values to a loaded copy, decides from range and page whether the bar should be
// visible, stores the copy, and then either changes the frame or just repaints. The result is the
// position after the values were applied.
int SetWindowScrollInfo(HWND h, int bar, const SCROLLINFO& info, bool redraw)
{
    WindowBarState s = LoadWindowBar(h, bar);
    ApplyScrollInfo(s.model, info);
    bool shown = HasWindowBar(h, bar), show = shown;
    // Only a call that sets range or page may show or hide the bar; one that sets just the
    // position leaves it as it is.
    if (info.fMask & (SIF_RANGE | SIF_PAGE)) {
        bool needed = ScrollRangeNeedsBar(s.model);
        bool keep = (info.fMask & SIF_DISABLENOSCROLL) != 0;
        // disabledForNoScroll records that the arrows were disabled here, so that a later range
        // that needs the bar enables them again, but leaves alone arrows disabled through
        // EnableWindowScrollBar.
        if (!needed && keep && !s.disabledForNoScroll) {
            s.model.disabledArrows = ESB_DISABLE_BOTH;
            s.disabledForNoScroll = true;
        } else if (needed && s.disabledForNoScroll) {
            s.model.disabledArrows = ESB_ENABLE_BOTH;
            s.disabledForNoScroll = false;
        }
        show = needed || keep;
    }
    // This must come before SetBarsShown, which sends WM_SIZE and repaints the frame: handlers
    // that run then already read the new state.
    StoreWindowBar(h, bar, s);
    if (show != shown)
        SetBarsShown(h, WindowBarStyle(bar), show);
    else if (redraw)
        RedrawWindowBar(h, bar);
    return s.model.pos;
}

bool GetWindowScrollInfo(HWND h, int bar, SCROLLINFO* info)
{
    WindowBarState s = LoadWindowBar(h, bar);
    // Either is enough: a hidden bar with stored state still answers, and so does a shown one that
    // was never stored, with the defaults.
    if (!s.known && !HasWindowBar(h, bar)) {
        SetLastError(kErrorNoScrollbars);
        return false;
    }
    ReadScrollInfo(s.model, s.tracking ? s.trackPos : s.model.pos, info);
    return true;
}

int GetWindowScrollPos(HWND h, int bar)
{
    return LoadWindowBar(h, bar).model.pos;
}

BOOL ShowWindowScrollBar(HWND h, int bar, bool show)
{
    if (!IsBar(bar) && bar != SB_BOTH)
        return FALSE;
    SetBarsShown(h, StyleBits(bar), show);
    return TRUE;
}

BOOL EnableWindowScrollBar(HWND h, int bar, UINT arrows)
{
    if (!IsBar(bar) && bar != SB_BOTH)
        return FALSE;
    bool changed = false;
    // SB_BOTH runs through both bars, and one changed bar is enough for a TRUE result.
    for (int one : {SB_HORZ, SB_VERT}) {
        if (bar != SB_BOTH && bar != one)
            continue;
        WindowBarState s = LoadWindowBar(h, one);
        UINT wanted = arrows & ESB_DISABLE_BOTH;
        // An explicit choice replaces the automatic one; otherwise the next SetWindowScrollInfo
        // with a scrollable range would enable the arrows again.
        s.disabledForNoScroll = false;
        if (s.model.disabledArrows != wanted) {
            s.model.disabledArrows = wanted;
            changed = true;
        }
        StoreWindowBar(h, one, s);
        RedrawWindowBar(h, one);
    }
    return changed ? TRUE : FALSE;
}

BOOL GetWindowScrollBarInfo(HWND h, int bar, SCROLLBARINFO* info)
{
    if (!info || info->cbSize != sizeof(SCROLLBARINFO))
        return FALSE;
    WindowBarState s = LoadWindowBar(h, bar);
    ScrollView v = WindowBarView(h, bar, s);
    RECT wr;
    GetWindowRect(h, &wr);
    info->rcScrollBar = v.rect;
    // The view's rectangle is in window coordinates, while SCROLLBARINFO reports screen
    // coordinates.
    OffsetRect(&info->rcScrollBar, wr.left, wr.top);
    DWORD state = HasWindowBar(h, bar) ? 0 : STATE_SYSTEM_INVISIBLE;
    if (!ScrollBarActive(s.model, v))
        state |= STATE_SYSTEM_UNAVAILABLE;
    FillScrollBarParts(info, s.model, v, s.pressed, state);
    return TRUE;
}

LRESULT HitTestWindowScrollBars(HWND h, POINT screen)
{
    POINT p = ToWindowPoint(h, screen);
    if (Inside(WindowBarRect(h, SB_VERT), p))
        return HTVSCROLL;
    if (Inside(WindowBarRect(h, SB_HORZ), p))
        return HTHSCROLL;
    if (Inside(CornerRect(h), p))
        return HTSIZE;
    return HTNOWHERE;
}

// Everything is drawn in window coordinates, so the DC's origin must be the window's top left
// corner, not the client's.
void PaintWindowScrollBars(HWND h, HDC dc)
{
    PaintBar(h, SB_VERT, dc);
    PaintBar(h, SB_HORZ, dc);
    RECT corner = CornerRect(h);
    if (!IsRectEmpty(&corner))
        FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
}

} // namespace gui
