// The up-down (spin) class: two arrows that step a position, optionally shown in a buddy window.
#include "control_common.h"
#include "control_glyphs.h"

#include "gui/commctrl.h"

#include <cwchar>

namespace gui {

namespace {

// Key under which ControlStateFor finds a window's UpDownState.
constexpr wchar_t kUpDownState[] = L"gui.updown";
constexpr UINT_PTR kRepeatTimer = 1;

// One of these belongs to each up-down window; UpDownProc fetches it and passes it by reference to
// the helpers. With a UDS_SETBUDDYINT buddy the typed text may be newer than pos, so Step and the
// position queries call ReadBuddy first.
struct UpDownState {
    // With this range the up arrow counts down: Step turns +1 into -1, so from 0 it stays at 0, or
    // goes to 100 with UDS_WRAP.
    int lower = 100, upper = 0; // Windows' default range runs backwards
    int pos = 0;
    int base = 10;
    HWND buddy = nullptr;
    // Non-zero also means a press is in progress; the timer, button-up and capture handlers test
    // it.
    int pressedDelta = 0; // +1 for the up/right arrow, -1 for the other, 0 when released
};


bool Horizontal(HWND h)
{
    return (StyleOf(h) & UDS_HORZ) != 0;
}

// The hex form has at least four digits: 26 shows as 0x001A, while -1 becomes 0xFFFFFFFF through
// the unsigned cast.
void ShowInBuddy(HWND h, UpDownState& s)
{
    if (!s.buddy || !(StyleOf(h) & UDS_SETBUDDYINT))
        return;
    wchar_t text[32];
    if (s.base == 16)
        swprintf(text, 32, L"0x%04X", static_cast<unsigned>(s.pos));
    else
        swprintf(text, 32, L"%d", s.pos);
    SetWindowTextW(s.buddy, text);
}

// Reads the buddy's number back; false when its text is not one.
bool ReadBuddy(HWND h, UpDownState& s)
{
    // With no text to read, the stored pos counts as valid, hence true.
    if (!s.buddy || !(StyleOf(h) & UDS_SETBUDDYINT))
        return true;
    std::wstring text = WindowText(s.buddy);
    wchar_t* end = nullptr;
    // Base 16 accepts an optional 0x prefix, so text written by ShowInBuddy reads back unchanged.
    long value = std::wcstol(text.c_str(), &end, s.base == 16 ? 16 : 10);
    // "12a" stops at the a and is refused, leaving pos alone. Empty text needs its own test
    // because end then points at the terminator.
    if (text.empty() || (end && *end))
        return false;
    s.pos = static_cast<int>(value);
    return true;
}

int Clamp(const UpDownState& s, int pos)
{
    // The ends are sorted first because the range may run backwards and std::clamp needs low <=
    // high. With lower 100 and upper 0, 150 becomes 100.
    return std::clamp(pos, std::min(s.lower, s.upper), std::max(s.lower, s.upper));
}

// One step by the user: UDN_DELTAPOS first (non-zero answer refuses), then the scroll message.
void Step(HWND h, UpDownState& s, int arrow)
{
    // The step starts from what the user typed. If that isn't a number, the last good pos is used
    // and ShowInBuddy overwrites the text.
    ReadBuddy(h, s);
    // The up/right arrow moves towards upper, whichever end is numerically larger.
    int delta = s.upper >= s.lower ? arrow : -arrow;
    NMUPDOWN nm{};
    nm.iPos = s.pos;
    nm.iDelta = delta;
    // The parent's handler may destroy the control, so the window is checked before anything else
    // is touched.
    if (NotifyParent(h, UDN_DELTAPOS, &nm.hdr) != 0 || !IsWindow(h))
        return;
    // The delta is read back from nm because the parent may have changed it while handling the
    // notification.
    int next = s.pos + nm.iDelta;
    int low = std::min(s.lower, s.upper), high = std::max(s.lower, s.upper);
    // Overshoot is not carried over: in 0..100, 98 plus a delta of 5 gives 0 with UDS_WRAP and 100
    // without.
    if (next > high)
        next = (StyleOf(h) & UDS_WRAP) ? low : high;
    else if (next < low)
        next = (StyleOf(h) & UDS_WRAP) ? high : low;
    s.pos = next;
    ShowInBuddy(h, s);
    // The message carries just the low 16 bits of the position, so 70000 arrives as 4464;
    // UDM_GETPOS32 returns the full value.
    if (HWND parent = GetParent(h))
        SendMessageW(parent, Horizontal(h) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s.pos)),
                     reinterpret_cast<LPARAM>(h));
    InvalidateRect(h, nullptr, FALSE);
}

// Must split the client area at the same point as Paint. At a width of 17 the border is x = 8,
// which already belongs to the right arrow.
int ArrowAt(HWND h, POINT p)
{
    RECT r;
    GetClientRect(h, &r);
    if (Horizontal(h))
        return p.x >= r.right / 2 ? 1 : -1;
    return p.y < r.bottom / 2 ? 1 : -1;
}

void Paint(HWND h, UpDownState& s, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    // For an odd size the second half gets the spare pixel: 17 splits into 0..8 and 8..17.
    RECT first = r, second = r;
    if (Horizontal(h))
        first.right = second.left = r.right / 2;
    else
        first.bottom = second.top = r.bottom / 2;
    // `first` is the down/left arrow when horizontal, the up arrow when vertical.
    int firstDelta = Horizontal(h) ? -1 : 1;
    for (int i = 0; i < 2; ++i) {
        RECT& part = i == 0 ? first : second;
        int delta = i == 0 ? firstDelta : -firstDelta;
        FillRect(dc, &part, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &part, s.pressedDelta == delta ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // The glyph keeps clear of the two-pixel edge and shifts by one pixel while pressed,
        // following the sunken look.
        RECT inside = part;
        InflateRect(&inside, -2, -2);
        if (s.pressedDelta == delta)
            OffsetRect(&inside, 1, 1);
        ArrowDirection direction = Horizontal(h) ? (i == 0 ? ArrowDirection::Left : ArrowDirection::Right)
                                                 : (i == 0 ? ArrowDirection::Up : ArrowDirection::Down);
        DrawArrowGlyph(dc, inside, direction, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    }
}

void AttachBuddy(HWND h, UpDownState& s, HWND buddy)
{
    s.buddy = buddy;
    if (!buddy)
        return;
    DWORD style = StyleOf(h);
    // The control takes its width out of the buddy, so together they fill the buddy's old
    // rectangle. A buddy at 10..110 with width 17 and UDS_ALIGNRIGHT shrinks to 10..93, and the
    // control sits at 93..110.
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        RECT b, me;
        GetWindowRect(buddy, &b);
        GetClientRect(h, &me);
        HWND parent = GetParent(h);
        // SetWindowPos places child windows in parent coordinates, while GetWindowRect gives
        // screen ones. The RECT is converted as two points.
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
        int width = std::max<int>(me.right, GetSystemMetrics(SM_CXVSCROLL));
        if (style & UDS_ALIGNRIGHT) {
            SetWindowPos(buddy, nullptr, 0, 0, b.right - b.left - width, b.bottom - b.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(h, nullptr, b.right - width, b.top, width, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            SetWindowPos(buddy, nullptr, b.left + width, b.top, b.right - b.left - width, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(h, nullptr, b.left, b.top, width, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ShowInBuddy(h, s);
}

LRESULT UpDownMessage(HWND h, UpDownState& s, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case UDM_SETRANGE:
        // The casts to SHORT keep the sign: a word of 0xFFF6 is -10.
        s.upper = static_cast<SHORT>(LOWORD(l));
        s.lower = static_cast<SHORT>(HIWORD(l));
        return 0;
    case UDM_GETRANGE: return MAKELRESULT(static_cast<WORD>(s.upper), static_cast<WORD>(s.lower));
    case UDM_SETRANGE32:
        s.lower = static_cast<int>(w);
        s.upper = static_cast<int>(l);
        return 0;
    case UDM_GETRANGE32:
        if (w)
            *reinterpret_cast<int*>(w) = s.lower;
        if (l)
            *reinterpret_cast<int*>(l) = s.upper;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = s.pos;
        // The 16-bit message uses the sign-extended low word, the other the whole parameter; both
        // are limited to the range.
        s.pos = Clamp(s, msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(l)) : static_cast<int>(l));
        ShowInBuddy(h, s);
        return old;
    }
    case UDM_GETPOS: {
        bool ok = ReadBuddy(h, s);
        // A high word of 1 tells the caller that the buddy's text was not a number and pos is the
        // last good value.
        return MAKELRESULT(static_cast<WORD>(s.pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
        bool ok = ReadBuddy(h, s);
        if (l)
            *reinterpret_cast<BOOL*>(l) = ok ? FALSE : TRUE;
        return s.pos;
    }
    case UDM_SETBUDDY: {
        HWND old = s.buddy;
        AttachBuddy(h, s, reinterpret_cast<HWND>(w));
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s.buddy);
    // Bases other than 10 and 16 are refused with 0, which can't be mistaken for an old base. A
    // change rewrites the buddy at once.
    case UDM_SETBASE: {
        if (w != 10 && w != 16)
            return 0;
        int old = s.base;
        s.base = static_cast<int>(w);
        ShowInBuddy(h, s);
        return old;
    }
    case UDM_GETBASE: return s.base;
    case UDM_SETACCEL: return TRUE;
    case UDM_GETACCEL: return 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    UpDownState* s = ControlStateFor<UpDownState>(h, msg, kUpDownState);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_CREATE:
        // The buddy is the window just before this one in z-order, so it must exist before the
        // control is created.
        if (StyleOf(h) & UDS_AUTOBUDDY)
            AttachBuddy(h, *s, GetWindow(h, GW_HWNDPREV));
        return 0;
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, *s, dc); });
    // Paint fills both halves itself, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    // The second of two quick clicks arrives as a double click and must step too.
    case WM_LBUTTONDBLCLK: {
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        s->pressedDelta = ArrowAt(h, p);
        // Capture brings the button-up here even when the mouse has left the control.
        SetCapture(h);
        Step(h, *s, s->pressedDelta);
        // Step sends messages to the parent, which may have destroyed the window. The first repeat
        // waits 400 ms.
        if (IsWindow(h))
            SetTimer(h, kRepeatTimer, 400, nullptr);
        return 0;
    }
    case WM_TIMER:
        if (w == kRepeatTimer && s->pressedDelta) {
            // Reusing the timer id replaces the 400 ms wait with 60 ms. This precedes Step so the
            // window isn't touched after the parent has run.
            SetTimer(h, kRepeatTimer, 60, nullptr);
            Step(h, *s, s->pressedDelta);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->pressedDelta) {
            // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED then finds no press and does
            // nothing.
            s->pressedDelta = 0;
            KillTimer(h, kRepeatTimer);
            if (GetCapture() == h)
                ReleaseCapture();
            InvalidateRect(h, nullptr, FALSE);
            if (HWND parent = GetParent(h))
                SendMessageW(parent, Horizontal(h) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(s->pos)),
                             reinterpret_cast<LPARAM>(h));
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Another window taking the capture ends the press, since the button-up would not arrive
        // here.
        if (s->pressedDelta && reinterpret_cast<HWND>(l) != h) {
            s->pressedDelta = 0;
            KillTimer(h, kRepeatTimer);
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        if (w == VK_UP || w == VK_RIGHT)
            Step(h, *s, 1);
        else if (w == VK_DOWN || w == VK_LEFT)
            Step(h, *s, -1);
        return 0;
    default: return UpDownMessage(h, *s, msg, w, l);
    }
}

} // namespace

void RegisterUpDownClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive at all.
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = UpDownProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = UPDOWN_CLASSW;
    RegisterClassExW(&wc);
}

} // namespace gui
