// The progress bar class: a range, a position and a step; it never notifies.
#include "control_common.h"

#include "gui/commctrl.h"

namespace gui {

namespace {

// Draws a framed track filled in proportion to a position within a range. PBM_ messages drive it,
// and each window has its own ProgressState, fetched at the start of the window procedure. Changes
// of position go through SetPos, which holds the value inside the range and asks for a repaint;
// Paint turns it into pixels.
constexpr wchar_t kProgressState[] = L"gui.progress";

struct ProgressState {
    int low = 0, high = 100, pos = 0, step = 10;
    COLORREF bar = CLR_INVALID_PROGRESS, background = CLR_INVALID_PROGRESS;
    // Means that no colour was set, so Paint uses the system colour. RGB() leaves the top byte 0
    // and cannot produce this value.
    static constexpr COLORREF CLR_INVALID_PROGRESS = 0xFF000000;
};


// Returns the position before the change. The ends are put in order first, because a range may
// arrive reversed and std::clamp needs low before high.
int SetPos(HWND h, ProgressState& s, int pos)
{
    int old = s.pos;
    s.pos = std::clamp(pos, std::min(s.low, s.high), std::max(s.low, s.high));
    if (s.pos != old)
        InvalidateRect(h, nullptr, TRUE);
    return old;
}

void Paint(HWND h, ProgressState& s, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    HBRUSH back = s.background == ProgressState::CLR_INVALID_PROGRESS ? GetSysColorBrush(COLOR_BTNFACE)
                                                                         : CreateSolidBrush(s.background);
    FillRect(dc, &r, back);
    // Only a brush created here may be deleted; system colour brushes belong to the system.
    if (s.background != ProgressState::CLR_INVALID_PROGRESS)
        DeleteObject(back);
    // The frame around the track; the bar fills the track inside it.
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FrameRect(dc, &r, frame);
    DeleteObject(frame);
    InflateRect(&r, -2, -2);
    int span = s.high - s.low;
    // An empty or reversed range shows an empty track, and the division below is not reached with
    // a zero span.
    if (span <= 0)
        return;
    bool vertical = (StyleOf(h) & PBS_VERTICAL) != 0;
    long long length = vertical ? r.bottom - r.top : r.right - r.left;
    if (length <= 0)
        return;
    // The long long length keeps the product from overflowing an int. A track of 200 at position
    // 25 of 0 to 100 fills 200 * 25 / 100 = 50 pixels; a vertical bar grows from the bottom.
    int filled = static_cast<int>(length * (s.pos - s.low) / span);
    RECT bar = vertical ? RECT{r.left, r.bottom - filled, r.right, r.bottom} : RECT{r.left, r.top, r.left + filled, r.bottom};
    HBRUSH fill = s.bar == ProgressState::CLR_INVALID_PROGRESS ? GetSysColorBrush(COLOR_HIGHLIGHT)
                                                                : CreateSolidBrush(s.bar);
    FillRect(dc, &bar, fill);
    if (s.bar != ProgressState::CLR_INVALID_PROGRESS)
        DeleteObject(fill);
}

LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    ProgressState* s = ControlStateFor<ProgressState>(h, msg, kProgressState);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, *s, dc); });
    case WM_ERASEBKGND: return 1;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        LRESULT old = MAKELRESULT(s->low, s->high);
        s->low = msg == PBM_SETRANGE ? LOWORD(l) : static_cast<int>(w);
        s->high = msg == PBM_SETRANGE ? HIWORD(l) : static_cast<int>(l);
        // Brings the position into the new range. The repaint below is still needed when it did
        // not move, since its share of the range has changed.
        SetPos(h, *s, s->pos);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case PBM_GETRANGE: {
        if (auto* range = reinterpret_cast<PBRANGE*>(l))
            *range = PBRANGE{s->low, s->high};
        return w ? s->low : s->high;
    }
    case PBM_SETPOS: return SetPos(h, *s, static_cast<int>(w));
    case PBM_GETPOS: return s->pos;
    case PBM_DELTAPOS: return SetPos(h, *s, s->pos + static_cast<int>(w));
    case PBM_SETSTEP: {
        int old = s->step;
        s->step = static_cast<int>(w);
        return old;
    }
    case PBM_GETSTEP: return s->step;
    case PBM_STEPIT: {
        // Stepping past the end starts again from the beginning.
        int next = s->pos + s->step;
        // The excess carries over: in 0 to 100, 95 plus a step of 10 gives 105 and becomes 5.
        // Reaching 100 exactly stays there. A negative step mirrors this, so 5 minus 10 becomes
        // 95.
        if (next > s->high)
            next = s->low + (next - s->high);
        else if (next < s->low)
            next = s->high - (s->low - next);
        return SetPos(h, *s, next);
    }
    case PBM_SETBARCOLOR: {
        COLORREF old = s->bar;
        s->bar = static_cast<COLORREF>(l) == 0xFF000000u ? ProgressState::CLR_INVALID_PROGRESS : static_cast<COLORREF>(l);
        InvalidateRect(h, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case PBM_SETBKCOLOR: {
        COLORREF old = s->background;
        s->background = static_cast<COLORREF>(l);
        InvalidateRect(h, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

} // namespace

void RegisterProgressClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_PARENTDC;
    wc.lpfnWndProc = ProgressProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = PROGRESS_CLASSW;
    RegisterClassExW(&wc);
}

} // namespace gui
