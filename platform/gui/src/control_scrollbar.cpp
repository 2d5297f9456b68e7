// The "ScrollBar" class: arrows, page areas and a thumb that report to the parent, and the
// SB_CTL forms of SetScrollInfo and friends.
#include "control_common.h"

#include "gui/standard_controls.h"
#include "win/error.h"

namespace gui {

namespace {

constexpr wchar_t kBarState[] = L"gui.scrollbar";
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 50;

enum class Part { None, LineUp, PageUp, Thumb, PageDown, LineDown };

struct ScrollBarState {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    UINT disabledArrows = 0;
    Part pressed = Part::None;
    int dragOffset = 0;
    bool keyScrolling = false;
};


bool Vertical(HWND h)
{
    return (StyleOf(h) & SBS_VERT) != 0;
}

int MaxPos(const ScrollBarState& s)
{
    return std::max(s.min, s.max - std::max(0, static_cast<int>(s.page) - 1));
}

struct Geometry {
    int length, arrow, thumbTop, thumbBottom;
};

Geometry Measure(HWND h, const ScrollBarState& s)
{
    RECT r;
    GetClientRect(h, &r);
    int length = Vertical(h) ? r.bottom : r.right;
    int across = Vertical(h) ? r.right : r.bottom;
    int arrow = std::min(across, length / 2);
    int track = length - 2 * arrow;
    int range = s.max - s.min + 1;
    int thumb = s.page ? static_cast<int>(static_cast<long long>(track) * s.page / std::max(1, range)) : arrow;
    thumb = std::clamp(thumb, std::min(8, track), track);
    int span = MaxPos(s) - s.min;
    int position = s.pressed == Part::Thumb ? s.trackPos : s.pos;
    int offset = span > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * (position - s.min) / span) : 0;
    return {length, arrow, arrow + offset, arrow + offset + thumb};
}

Part HitTest(HWND h, const ScrollBarState& s, POINT p)
{
    Geometry g = Measure(h, s);
    int at = Vertical(h) ? p.y : p.x;
    if (at < 0 || at >= g.length)
        return Part::None;
    if (at < g.arrow)
        return Part::LineUp;
    if (at >= g.length - g.arrow)
        return Part::LineDown;
    if (at < g.thumbTop)
        return Part::PageUp;
    if (at >= g.thumbBottom)
        return Part::PageDown;
    return Part::Thumb;
}

void Report(HWND h, WORD code, int pos = 0)
{
    if (HWND parent = GetParent(h))
        SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                     reinterpret_cast<LPARAM>(h));
}

WORD CodeOf(Part part)
{
    switch (part) {
    case Part::LineUp: return SB_LINEUP;
    case Part::LineDown: return SB_LINEDOWN;
    case Part::PageUp: return SB_PAGEUP;
    default: return SB_PAGEDOWN;
    }
}

bool ArrowDisabled(const ScrollBarState& s, Part part)
{
    return (part == Part::LineUp && (s.disabledArrows & ESB_DISABLE_LTUP)) ||
           (part == Part::LineDown && (s.disabledArrows & ESB_DISABLE_RTDN));
}

void MouseDown(HWND h, ScrollBarState& s, POINT p)
{
    Part part = HitTest(h, s, p);
    if (part == Part::None || ArrowDisabled(s, part) || s.min >= s.max)
        return;
    if (StyleOf(h) & WS_TABSTOP)
        SetFocus(h);
    s.pressed = part;
    SetCapture(h);
    if (part == Part::Thumb) {
        Geometry g = Measure(h, s);
        s.trackPos = s.pos;
        s.dragOffset = (Vertical(h) ? p.y : p.x) - g.thumbTop;
        InvalidateRect(h, nullptr, FALSE);
        return;
    }
    Report(h, CodeOf(part));
    SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
    InvalidateRect(h, nullptr, FALSE);
}

void Drag(HWND h, ScrollBarState& s, POINT p)
{
    Geometry g = Measure(h, s);
    int thumb = g.thumbBottom - g.thumbTop;
    int track = g.length - 2 * g.arrow - thumb;
    int at = (Vertical(h) ? p.y : p.x) - s.dragOffset - g.arrow;
    int span = MaxPos(s) - s.min;
    int pos = track > 0 ? s.min + static_cast<int>((static_cast<long long>(at) * span + track / 2) / track) : s.min;
    pos = std::clamp(pos, s.min, MaxPos(s));
    if (pos == s.trackPos)
        return;
    s.trackPos = pos;
    InvalidateRect(h, nullptr, FALSE);
    Report(h, SB_THUMBTRACK, pos);
}

void MouseUp(HWND h, ScrollBarState& s)
{
    Part part = s.pressed;
    if (part == Part::None)
        return;
    s.pressed = Part::None;
    KillTimer(h, kRepeatTimer);
    if (GetCapture() == h)
        ReleaseCapture();
    if (part == Part::Thumb)
        Report(h, SB_THUMBPOSITION, s.trackPos);
    Report(h, SB_ENDSCROLL);
    InvalidateRect(h, nullptr, FALSE);
}

void Paint(HWND h, ScrollBarState& s, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, ControlBrush(h, dc, WM_CTLCOLORSCROLLBAR));
    Geometry g = Measure(h, s);
    auto span = [&](int a, int b) {
        return Vertical(h) ? RECT{0, a, r.right, b} : RECT{a, 0, b, r.bottom};
    };
    RECT up = span(0, g.arrow), down = span(g.length - g.arrow, g.length), thumb = span(g.thumbTop, g.thumbBottom);
    for (RECT* part : {&up, &down}) {
        FillRect(dc, part, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, part, EDGE_RAISED, BF_RECT);
    }
    if (s.min < s.max && IsWindowEnabled(h)) {
        FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
    }
}

int SetInfo(HWND h, ScrollBarState& s, const SCROLLINFO* info, bool redraw)
{
    if (!info)
        return s.pos;
    if (info->fMask & SIF_RANGE) {
        s.min = info->nMin;
        s.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        s.page = std::min<UINT>(info->nPage, static_cast<UINT>(s.max - s.min + 1));
    if (info->fMask & SIF_POS)
        s.pos = info->nPos;
    s.pos = std::clamp(s.pos, s.min, MaxPos(s));
    if (redraw)
        InvalidateRect(h, nullptr, TRUE);
    return s.pos;
}

void GetInfo(const ScrollBarState& s, SCROLLINFO* info)
{
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.min;
        info->nMax = s.max;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = s.page;
    if (info->fMask & SIF_POS)
        info->nPos = s.pos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = s.pressed == Part::Thumb ? s.trackPos : s.pos;
}

void GetBarInfo(HWND h, const ScrollBarState& s, SCROLLBARINFO* info)
{
    GetWindowRect(h, &info->rcScrollBar);
    Geometry g = Measure(h, s);
    info->dxyLineButton = g.arrow;
    info->xyThumbTop = g.thumbTop;
    info->xyThumbBottom = g.thumbBottom;
    info->reserved = 0;
    DWORD bar = IsWindowVisible(h) ? 0 : STATE_SYSTEM_INVISIBLE;
    if (!IsWindowEnabled(h) || s.min >= s.max)
        bar |= STATE_SYSTEM_UNAVAILABLE;
    info->rgstate[0] = bar;
    info->rgstate[1] = (s.disabledArrows & ESB_DISABLE_LTUP ? STATE_SYSTEM_UNAVAILABLE : 0) |
                       (s.pressed == Part::LineUp ? STATE_SYSTEM_PRESSED : 0);
    info->rgstate[2] = s.pressed == Part::PageUp ? STATE_SYSTEM_PRESSED : 0;
    info->rgstate[3] = s.pressed == Part::Thumb ? STATE_SYSTEM_PRESSED : 0;
    info->rgstate[4] = s.pressed == Part::PageDown ? STATE_SYSTEM_PRESSED : 0;
    info->rgstate[5] = (s.disabledArrows & ESB_DISABLE_RTDN ? STATE_SYSTEM_UNAVAILABLE : 0) |
                       (s.pressed == Part::LineDown ? STATE_SYSTEM_PRESSED : 0);
}

WORD KeyCode(WPARAM key, bool& known)
{
    known = true;
    switch (key) {
    case VK_UP:
    case VK_LEFT: return SB_LINEUP;
    case VK_DOWN:
    case VK_RIGHT: return SB_LINEDOWN;
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_HOME: return SB_TOP;
    case VK_END: return SB_BOTTOM;
    default: known = false; return 0;
    }
}

LRESULT BarMessage(HWND h, ScrollBarState& s, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case SBM_SETPOS: {
        int old = s.pos;
        s.pos = std::clamp(static_cast<int>(w), s.min, MaxPos(s));
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case SBM_GETPOS: return s.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int old = s.pos;
        SCROLLINFO info{sizeof info, SIF_RANGE, static_cast<int>(w), static_cast<int>(l), 0, 0, 0};
        SetInfo(h, s, &info, msg == SBM_SETRANGEREDRAW);
        return old;
    }
    case SBM_GETRANGE:
        if (w)
            *reinterpret_cast<int*>(w) = s.min;
        if (l)
            *reinterpret_cast<int*>(l) = s.max;
        return 0;
    case SBM_ENABLE_ARROWS:
        s.disabledArrows = static_cast<UINT>(w) & ESB_DISABLE_BOTH;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case SBM_SETSCROLLINFO: return SetInfo(h, s, reinterpret_cast<const SCROLLINFO*>(l), w != 0);
    case SBM_GETSCROLLINFO:
        if (!l)
            return FALSE;
        GetInfo(s, reinterpret_cast<SCROLLINFO*>(l));
        return TRUE;
    case SBM_GETSCROLLBARINFO:
        if (!l || reinterpret_cast<SCROLLBARINFO*>(l)->cbSize != sizeof(SCROLLBARINFO))
            return FALSE;
        GetBarInfo(h, s, reinterpret_cast<SCROLLBARINFO*>(l));
        return TRUE;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    ScrollBarState* s = ControlStateFor<ScrollBarState>(h, msg, kBarState);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    switch (msg) {
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, *s, dc); });
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: MouseDown(h, *s, p); return 0;
    case WM_MOUSEMOVE:
        if (s->pressed == Part::Thumb)
            Drag(h, *s, p);
        return 0;
    case WM_LBUTTONUP: MouseUp(h, *s); return 0;
    case WM_CAPTURECHANGED:
        if (s->pressed != Part::None && reinterpret_cast<HWND>(l) != h)
            MouseUp(h, *s);
        return 0;
    case WM_TIMER:
        if (w == kRepeatTimer && s->pressed != Part::None && s->pressed != Part::Thumb) {
            SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
            POINT cursor;
            GetCursorPos(&cursor);
            ScreenToClient(h, &cursor);
            // Page areas repeat only while the pointer stays on the same side of the thumb.
            if (HitTest(h, *s, cursor) == s->pressed)
                Report(h, CodeOf(s->pressed));
        }
        return 0;
    case WM_KEYDOWN: {
        bool known = false;
        WORD code = KeyCode(w, known);
        if (known) {
            s->keyScrolling = true;
            Report(h, code);
        }
        return 0;
    }
    case WM_KEYUP:
        if (s->keyScrolling) {
            s->keyScrolling = false;
            Report(h, SB_ENDSCROLL);
        }
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return BarMessage(h, *s, msg, w, l);
    }
}

// The scroll state of a window's own bars (SB_HORZ, SB_VERT), kept in properties of the window
// so that it goes with the window. Nothing draws these bars here; skins read the state.
const wchar_t* const kWindowBarProps[2][4] = {
    {L"gui.sb.h.min", L"gui.sb.h.max", L"gui.sb.h.page", L"gui.sb.h.pos"},
    {L"gui.sb.v.min", L"gui.sb.v.max", L"gui.sb.v.page", L"gui.sb.v.pos"},
};

LONG_PTR BarProp(HWND h, int bar, int field)
{
    return reinterpret_cast<LONG_PTR>(GetPropW(h, kWindowBarProps[bar][field]));
}

void SetBarProp(HWND h, int bar, int field, LONG_PTR value)
{
    SetPropW(h, kWindowBarProps[bar][field], reinterpret_cast<HANDLE>(value));
}

int SetWindowBar(HWND h, int bar, const SCROLLINFO* info)
{
    int min = static_cast<int>(BarProp(h, bar, 0)), max = static_cast<int>(BarProp(h, bar, 1));
    UINT page = static_cast<UINT>(BarProp(h, bar, 2));
    int pos = static_cast<int>(BarProp(h, bar, 3));
    if (info->fMask & SIF_RANGE) {
        min = info->nMin;
        max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE)
        page = std::min<UINT>(info->nPage, static_cast<UINT>(max - min + 1));
    if (info->fMask & SIF_POS)
        pos = info->nPos;
    pos = std::clamp(pos, min, std::max(min, max - std::max(0, static_cast<int>(page) - 1)));
    SetBarProp(h, bar, 0, min);
    SetBarProp(h, bar, 1, max);
    SetBarProp(h, bar, 2, static_cast<LONG_PTR>(page));
    SetBarProp(h, bar, 3, pos);
    return pos;
}

void GetWindowBar(HWND h, int bar, SCROLLINFO* info)
{
    if (info->fMask & SIF_RANGE) {
        info->nMin = static_cast<int>(BarProp(h, bar, 0));
        info->nMax = static_cast<int>(BarProp(h, bar, 1));
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = static_cast<UINT>(BarProp(h, bar, 2));
    if (info->fMask & SIF_POS)
        info->nPos = static_cast<int>(BarProp(h, bar, 3));
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = static_cast<int>(BarProp(h, bar, 3));
}

bool IsWindowBar(HWND hwnd, int bar)
{
    return (bar == SB_HORZ || bar == SB_VERT) && IsWindow(hwnd);
}

bool IsControlBar(HWND hwnd, int bar)
{
    return bar == SB_CTL && IsWindow(hwnd);
}

} // namespace

void RegisterScrollBarClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = ScrollBarProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_SCROLLBAR;
    RegisterClassExW(&wc);
}

} // namespace gui

using namespace gui;

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    if (info && IsWindowBar(hwnd, bar))
        return SetWindowBar(hwnd, bar, info);
    if (!IsControlBar(hwnd, bar))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    if (info && IsWindowBar(hwnd, bar)) {
        // Only windows that have the bar (WS_VSCROLL, WS_HSCROLL) report one, as on Windows.
        if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) {
            SetLastError(1447L); // ERROR_NO_SCROLLBARS
            return FALSE;
        }
        GetWindowBar(hwnd, bar, info);
        return TRUE;
    }
    if (!IsControlBar(hwnd, bar))
        return FALSE;
    return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    if (IsWindowBar(hwnd, bar)) {
        int old = static_cast<int>(BarProp(hwnd, bar, 3));
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, pos, 0};
        SetWindowBar(hwnd, bar, &info);
        return old;
    }
    if (!IsControlBar(hwnd, bar))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
}

int GetScrollPos(HWND hwnd, int bar)
{
    if (IsWindowBar(hwnd, bar))
        return static_cast<int>(BarProp(hwnd, bar, 3));
    if (!IsControlBar(hwnd, bar))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0));
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    if (IsWindowBar(hwnd, bar)) {
        SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
        SetWindowBar(hwnd, bar, &info);
        return TRUE;
    }
    if (!IsControlBar(hwnd, bar))
        return FALSE;
    SendMessageW(hwnd, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
    return TRUE;
}

BOOL GetScrollBarInfo(HWND hwnd, LONG object, PSCROLLBARINFO info)
{
    if (object != OBJID_CLIENT || !IsWindow(hwnd))
        return FALSE;
    return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLBARINFO, 0, reinterpret_cast<LPARAM>(info)));
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    if (!IsControlBar(hwnd, static_cast<int>(bar)))
        return FALSE;
    return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
}
