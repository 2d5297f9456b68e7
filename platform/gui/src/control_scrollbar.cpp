// The "ScrollBar" class: arrows, page areas and a thumb that report to the parent, and the
// entry points of SetScrollInfo and friends (SB_CTL here, a window's own bars in
// window_scrollbar.cpp).
#include "control_common.h"
#include "scroll_bar_parts.h"
#include "window_scrollbar.h"

#include "gui/standard_controls.h"

namespace gui {

namespace {

// Runs the scroll bar control and the public scroll functions, which serve both such controls and
// a window's own bars. A control keeps a ScrollModel and the state of the current press, and
// builds a fresh ScrollView whenever it measures, hit-tests or paints. Mouse and keys do not move
// the model's position: they report codes to the parent, which has to set the new position itself.
// The public functions choose by `bar`: SB_CTL becomes an SBM_ message to the control, while
// SB_HORZ and SB_VERT go to the window scroll bar functions.
constexpr wchar_t kBarState[] = L"gui.scrollbar";
constexpr UINT_PTR kRepeatTimer = 1;
// The first wait is longer than the later ones, so a short click makes a single step.
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 50;

// `pressed` is None while nothing is held, and trackPos and dragOffset count only while it is
// Thumb. keyScrolling remembers that a key has scrolled and that SB_ENDSCROLL is still owed.
struct ScrollBarState {
    ScrollModel model;
    int trackPos = 0;
    ScrollPart pressed = ScrollPart::None;
    int dragOffset = 0;
    bool keyScrolling = false;
};

bool Vertical(HWND h)
{
    return (StyleOf(h) & SBS_VERT) != 0;
}

ScrollView ViewOf(HWND h, const ScrollBarState& s)
{
    ScrollView v;
    GetClientRect(h, &v.rect);
    v.vertical = Vertical(h);
    v.enabled = IsWindowEnabled(h) != FALSE;
    v.pressed = s.pressed;
    // During a drag the thumb is shown where the pointer put it, even if the parent leaves the
    // real position alone until the release.
    v.shownPos = s.pressed == ScrollPart::Thumb ? s.trackPos : s.model.pos;
    return v;
}

// The message has only 16 bits for the position. A parent with a larger range can call
// GetScrollInfo during the drag, which works from the full tracked position.
void Report(HWND h, WORD code, int pos = 0)
{
    if (HWND parent = GetParent(h))
        SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                     reinterpret_cast<LPARAM>(h));
}

void MouseDown(HWND h, ScrollBarState& s, POINT p)
{
    ScrollView view = ViewOf(h, s);
    ScrollPart part = HitScrollBar(s.model, view, p);
    // An arrow that is switched off, or a range with nothing to scroll, does not start a press.
    if (part == ScrollPart::None || ScrollArrowDisabled(s.model, part) || s.model.min >= s.model.max)
        return;
    if (StyleOf(h) & WS_TABSTOP)
        SetFocus(h);
    // Recorded before SetCapture and the first report, so that messages arriving during those
    // calls already see the press.
    s.pressed = part;
    SetCapture(h);
    if (part == ScrollPart::Thumb) {
        s.trackPos = s.model.pos;
        // The distance from the thumb's start to the pointer, kept so that the thumb does not jump
        // when grabbed: pressed at 58 with the thumb at 50, it is 8. A thumb press reports nothing
        // until it moves and starts no timer.
        s.dragOffset = ScrollAlong(view, p) - MeasureScrollBar(s.model, view).thumbTop;
        InvalidateRect(h, nullptr, FALSE);
        return;
    }
    Report(h, ScrollCodeOf(part));
    SetTimer(h, kRepeatTimer, kFirstRepeatMs, nullptr);
    InvalidateRect(h, nullptr, FALSE);
}

void Drag(HWND h, ScrollBarState& s, POINT p)
{
    int pos = ScrollPosForDrag(s.model, ViewOf(h, s), p, s.dragOffset);
    // Pointer moves that come to the same position are dropped, so the parent gets SB_THUMBTRACK
    // only for a new one.
    if (pos == s.trackPos)
        return;
    s.trackPos = pos;
    InvalidateRect(h, nullptr, FALSE);
    Report(h, SB_THUMBTRACK, pos);
}

void MouseUp(HWND h, ScrollBarState& s)
{
    ScrollPart part = s.pressed;
    if (part == ScrollPart::None)
        return;
    // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED could otherwise run this method a
    // second time. With None already set, SB_ENDSCROLL goes out once.
    s.pressed = ScrollPart::None;
    KillTimer(h, kRepeatTimer);
    if (GetCapture() == h)
        ReleaseCapture();
    // The final thumb position has to go out before SB_ENDSCROLL, which closes the sequence.
    if (part == ScrollPart::Thumb)
        Report(h, SB_THUMBPOSITION, s.trackPos);
    Report(h, SB_ENDSCROLL);
    InvalidateRect(h, nullptr, FALSE);
}

void Paint(HWND h, ScrollBarState& s, HDC dc)
{
    PaintScrollBar(dc, s.model, ViewOf(h, s), ControlBrush(h, dc, WM_CTLCOLORSCROLLBAR));
}

// Returns the position after the change; null info changes nothing and just reads it.
int SetInfo(HWND h, ScrollBarState& s, const SCROLLINFO* info, bool redraw)
{
    if (!info)
        return s.model.pos;
    ApplyScrollInfo(s.model, *info);
    if (redraw)
        InvalidateRect(h, nullptr, TRUE);
    return s.model.pos;
}

void GetBarInfo(HWND h, const ScrollBarState& s, SCROLLBARINFO* info)
{
    GetWindowRect(h, &info->rcScrollBar);
    DWORD bar = IsWindowVisible(h) ? 0 : STATE_SYSTEM_INVISIBLE;
    // An empty range counts as unavailable, by the same test that makes MouseDown refuse a press.
    if (!IsWindowEnabled(h) || s.model.min >= s.model.max)
        bar |= STATE_SYSTEM_UNAVAILABLE;
    FillScrollBarParts(info, s.model, ViewOf(h, s), s.pressed, bar);
}

// Arrow keys of both directions give the same codes, as Report picks the message by the bar's
// orientation. `known` is needed because SB_LINEUP is itself 0.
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
        // The result is the position before the change, unlike SBM_SETSCROLLINFO, which returns
        // the one after it.
        int old = s.model.pos;
        s.model.pos = std::clamp(static_cast<int>(w), s.model.min, ScrollMaxPos(s.model));
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case SBM_GETPOS: return s.model.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        int old = s.model.pos;
        SCROLLINFO info{sizeof info, SIF_RANGE, static_cast<int>(w), static_cast<int>(l), 0, 0, 0};
        SetInfo(h, s, &info, msg == SBM_SETRANGEREDRAW);
        return old;
    }
    case SBM_GETRANGE:
        if (w)
            *reinterpret_cast<int*>(w) = s.model.min;
        if (l)
            *reinterpret_cast<int*>(l) = s.model.max;
        return 0;
    case SBM_ENABLE_ARROWS:
        // Only the bits of the two arrows are kept; 0 enables both.
        s.model.disabledArrows = static_cast<UINT>(w) & ESB_DISABLE_BOTH;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case SBM_SETSCROLLINFO: return SetInfo(h, s, reinterpret_cast<const SCROLLINFO*>(l), w != 0);
    case SBM_GETSCROLLINFO:
        if (!l)
            return FALSE;
        ReadScrollInfo(s.model, s.pressed == ScrollPart::Thumb ? s.trackPos : s.model.pos,
                       reinterpret_cast<SCROLLINFO*>(l));
        return TRUE;
    case SBM_GETSCROLLBARINFO:
        // The caller must fill in cbSize beforehand; any other size is refused.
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
        if (s->pressed == ScrollPart::Thumb)
            Drag(h, *s, p);
        return 0;
    case WM_LBUTTONUP: MouseUp(h, *s); return 0;
    case WM_CAPTURECHANGED:
        // Another window taking the capture ends the press like a release, with SB_ENDSCROLL. If
        // lParam is this control, it is only taking the capture again and the press goes on.
        if (s->pressed != ScrollPart::None && reinterpret_cast<HWND>(l) != h)
            MouseUp(h, *s);
        return 0;
    case WM_TIMER:
        if (w == kRepeatTimer && s->pressed != ScrollPart::None && s->pressed != ScrollPart::Thumb) {
            // Setting the timer again under the same id replaces the long first delay with the
            // short one.
            SetTimer(h, kRepeatTimer, kRepeatMs, nullptr);
            POINT cursor;
            GetCursorPos(&cursor);
            ScreenToClient(h, &cursor);
            // Page areas repeat only while the pointer stays on the same side of the thumb.
            if (HitScrollBar(s->model, ViewOf(h, *s), cursor) == s->pressed)
                Report(h, ScrollCodeOf(s->pressed));
        }
        return 0;
    case WM_KEYDOWN: {
        bool known = false;
        WORD code = KeyCode(w, known);
        if (known) {
            // A held key reports again at each keyboard repeat, but its release sends one
            // SB_ENDSCROLL.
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

// SB_BOTH is not accepted, since the callers work on one bar; EnableScrollBar tests for it
// separately.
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
    // With CS_DBLCLKS a quick second press comes as WM_LBUTTONDBLCLK, which the procedure treats
    // like a first one, so fast clicking loses no steps.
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
    // Null info for a window's own bar fails this test and the next one and returns 0. A control
    // still gets the message and answers with its current position.
    if (info && IsWindowBar(hwnd, bar))
        return SetWindowScrollInfo(hwnd, bar, *info, redraw != FALSE);
    if (!IsControlBar(hwnd, bar))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info)
{
    if (info && IsWindowBar(hwnd, bar))
        return GetWindowScrollInfo(hwnd, bar, info) ? TRUE : FALSE;
    if (!IsControlBar(hwnd, bar))
        return FALSE;
    return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw)
{
    if (IsWindowBar(hwnd, bar)) {
        // Read before the change, because the old position is the result.
        int old = GetWindowScrollPos(hwnd, bar);
        SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, pos, 0};
        SetWindowScrollInfo(hwnd, bar, info, redraw != FALSE);
        return old;
    }
    if (!IsControlBar(hwnd, bar))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
}

// A result of 0 may be a real position or mean that there is no such bar.
int GetScrollPos(HWND hwnd, int bar)
{
    if (IsWindowBar(hwnd, bar))
        return GetWindowScrollPos(hwnd, bar);
    if (!IsControlBar(hwnd, bar))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0));
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw)
{
    if (IsWindowBar(hwnd, bar)) {
        SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
        SetWindowScrollInfo(hwnd, bar, info, redraw != FALSE);
        return TRUE;
    }
    if (!IsControlBar(hwnd, bar))
        return FALSE;
    // Both parameters carry the ends of the range, so the redraw choice goes into the message
    // itself.
    SendMessageW(hwnd, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
    return TRUE;
}

BOOL GetScrollBarInfo(HWND hwnd, LONG object, PSCROLLBARINFO info)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (object == OBJID_VSCROLL || object == OBJID_HSCROLL)
        return GetWindowScrollBarInfo(hwnd, object == OBJID_VSCROLL ? SB_VERT : SB_HORZ, info);
    // OBJID_CLIENT means that the window is itself a scroll bar control, so it is asked by
    // message.
    if (object != OBJID_CLIENT)
        return FALSE;
    return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLBARINFO, 0, reinterpret_cast<LPARAM>(info)));
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    if (!IsWindow(hwnd))
        return FALSE;
    if (bar == SB_HORZ || bar == SB_VERT || bar == SB_BOTH)
        return EnableWindowScrollBar(hwnd, static_cast<int>(bar), arrows);
    if (!IsControlBar(hwnd, static_cast<int>(bar)))
        return FALSE;
    return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    if (!IsWindow(hwnd))
        return FALSE;
    // A control is a window of its own, so it is shown or hidden as one; the result is TRUE
    // whatever its earlier state.
    if (bar == SB_CTL) {
        ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
        return TRUE;
    }
    return ShowWindowScrollBar(hwnd, bar, show != FALSE);
}
