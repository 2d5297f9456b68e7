// The trackbar class: a thumb on a channel, moved by mouse and keys, reporting TB_* codes.
#include "control_common.h"

#include "gui/commctrl.h"

namespace gui {

namespace {

constexpr wchar_t kTrackbarState[] = L"gui.trackbar";
constexpr UINT_PTR kRepeatTimer = 1;
constexpr int kThumbWidth = 11;
constexpr int kThumbLength = 21;

// The range and position messages keep min <= pos <= max. page follows the range until
// TBM_SETPAGESIZE sets pageSet; after that, a new range leaves it alone.
struct TrackbarState {
    int min = 0, max = 100, pos = 0;
    int line = 1, page = 20;
    bool pageSet = false;
    int ticFreq = 1;
    int selStart = 0, selEnd = 0;
    int thumbLength = kThumbLength;
    bool dragging = false;
    int dragOffset = 0;
    int pageDirection = 0; // while a page area is held: -1 up, +1 down
    bool keyTracking = false;
};


bool Vertical(HWND h)
{
    return (StyleOf(h) & TBS_VERT) != 0;
}

// Both ends are inset by half a thumb plus 2 pixels, so that the thumb stays inside the client
// area at either limit. A horizontal bar 200 wide has its channel from 7 to 193, and the thumb at
// min covers 2 to 12.
RECT Channel(HWND h)
{
    RECT r;
    GetClientRect(h, &r);
    int half = kThumbWidth / 2 + 2;
    if (Vertical(h))
        return RECT{r.right / 2 - 2, r.top + half, r.right / 2 + 2, r.bottom - half};
    return RECT{r.left + half, r.bottom / 2 - 2, r.right - half, r.bottom / 2 + 2};
}

// Scales a position into the channel: with a channel from 7 to 193 and a range of 0 to 100,
// position 50 lands on pixel 100. The product is formed in 64 bits because pixels times a wide
// range can overflow an int. An empty range puts the thumb at the start.
int PosToPixel(HWND h, const TrackbarState& s, int pos)
{
    RECT c = Channel(h);
    int from = Vertical(h) ? c.top : c.left, to = Vertical(h) ? c.bottom : c.right;
    int span = s.max - s.min;
    return span > 0 ? from + static_cast<int>(static_cast<long long>(to - from) * (pos - s.min) / span) : from;
}

// The reverse of PosToPixel. Adding half the channel's length rounds to the nearest position:
// pixel 101 in a channel from 7 to 193 gives 9493 / 186, so 51. The clamp holds a pointer beyond
// the ends at the limits, and a channel without length returns min before the division by zero.
int PixelToPos(HWND h, const TrackbarState& s, int pixel)
{
    RECT c = Channel(h);
    int from = Vertical(h) ? c.top : c.left, to = Vertical(h) ? c.bottom : c.right;
    if (to <= from)
        return s.min;
    long long span = s.max - s.min;
    return std::clamp(s.min + static_cast<int>(((pixel - from) * span + (to - from) / 2) / (to - from)), s.min, s.max);
}

RECT Thumb(HWND h, const TrackbarState& s)
{
    RECT r;
    GetClientRect(h, &r);
    int at = PosToPixel(h, s, s.pos);
    int half = kThumbWidth / 2;
    if (Vertical(h)) {
        int x = (r.right - s.thumbLength) / 2;
        return RECT{x, at - half, x + s.thumbLength, at + half + 1};
    }
    int y = (r.bottom - s.thumbLength) / 2;
    return RECT{at - half, y, at + half + 1, y + s.thumbLength};
}

void Report(HWND h, const TrackbarState& s, WORD code)
{
    // The position gets 16 bits in wParam, so 70000 arrives as 4464 and a parent with a wider
    // range has to ask with TBM_GETPOS. Other codes carry 0.
    WORD pos = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(s.pos) : 0;
    if (HWND parent = GetParent(h))
        SendMessageW(parent, Vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(h));
}

// The user moves the thumb: the position changes first, then the parent hears the code.
void MoveBy(HWND h, TrackbarState& s, int to, WORD code)
{
    s.pos = std::clamp(to, s.min, s.max);
    InvalidateRect(h, nullptr, TRUE);
    Report(h, s, code);
}

// Reads the pointer anew at each timer tick and steps towards it. With a page of 20, a start at 0
// and the pointer at 50, the thumb goes to 20, 40 and 60 and stops. The timer keeps running after
// that, so paging resumes if the pointer moves further on.
void PageStep(HWND h, TrackbarState& s)
{
    POINT cursor;
    GetCursorPos(&cursor);
    ScreenToClient(h, &cursor);
    int pixel = Vertical(h) ? cursor.y : cursor.x;
    int thumbAt = PosToPixel(h, s, s.pos);
    // Stops once the thumb has reached the pointer.
    if ((s.pageDirection < 0 && pixel >= thumbAt) || (s.pageDirection > 0 && pixel <= thumbAt))
        return;
    MoveBy(h, s, s.pos + s.pageDirection * s.page, s.pageDirection < 0 ? TB_PAGEUP : TB_PAGEDOWN);
}

void MouseDown(HWND h, TrackbarState& s, POINT p)
{
    SetFocus(h);
    RECT thumb = Thumb(h, s);
    SetCapture(h);
    if (PtInRect(&thumb, p)) {
        s.dragging = true;
        // Remembers how far from the thumb's centre it was grabbed, so that it doesn't jump on the
        // first move: centre 100 grabbed at 103 gives 3, which later moves take off again.
        s.dragOffset = (Vertical(h) ? p.y : p.x) - PosToPixel(h, s, s.pos);
        return;
    }
    int pixel = Vertical(h) ? p.y : p.x;
    s.pageDirection = pixel < PosToPixel(h, s, s.pos) ? -1 : 1;
    MoveBy(h, s, s.pos + s.pageDirection * s.page, s.pageDirection < 0 ? TB_PAGEUP : TB_PAGEDOWN);
    // The first step has just been made; the next follows after 400 ms, and WM_TIMER then shortens
    // the interval to 60.
    SetTimer(h, kRepeatTimer, 400, nullptr);
}

void MouseUp(HWND h, TrackbarState& s)
{
    bool dragged = s.dragging;
    if (!dragged && !s.pageDirection)
        return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED and so enters MouseUp again.
    // The nested call returns at the test above, and TB_ENDTRACK goes out once.
    s.dragging = false;
    s.pageDirection = 0;
    KillTimer(h, kRepeatTimer);
    if (GetCapture() == h)
        ReleaseCapture();
    if (dragged)
        Report(h, s, TB_THUMBPOSITION);
    Report(h, s, TB_ENDTRACK);
}

void KeyDown(HWND h, TrackbarState& s, WPARAM key)
{
    s.keyTracking = true;
    switch (key) {
    case VK_LEFT:
    case VK_UP: MoveBy(h, s, s.pos - s.line, TB_LINEUP); break;
    case VK_RIGHT:
    case VK_DOWN: MoveBy(h, s, s.pos + s.line, TB_LINEDOWN); break;
    case VK_PRIOR: MoveBy(h, s, s.pos - s.page, TB_PAGEUP); break;
    case VK_NEXT: MoveBy(h, s, s.pos + s.page, TB_PAGEDOWN); break;
    case VK_HOME: MoveBy(h, s, s.min, TB_TOP); break;
    case VK_END: MoveBy(h, s, s.max, TB_BOTTOM); break;
    default: s.keyTracking = false; break;
    }
}

void Paint(HWND h, TrackbarState& s, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, ControlBrush(h, dc, WM_CTLCOLORSTATIC));
    RECT channel = Channel(h);
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
    // The test for a positive frequency matters, as a step of 0 would loop forever. Ticks count
    // from min, so 0 to 100 by 30 gives 0, 30, 60 and 90.
    if (!(StyleOf(h) & TBS_NOTICKS) && (StyleOf(h) & TBS_AUTOTICKS) && s.ticFreq > 0) {
        for (int v = s.min; v <= s.max; v += s.ticFreq) {
            int at = PosToPixel(h, s, v);
            RECT tick = Vertical(h) ? RECT{r.right - 4, at, r.right - 1, at + 1} : RECT{at, r.bottom - 4, at + 1, r.bottom - 1};
            FillRect(dc, &tick, GetSysColorBrush(COLOR_BTNTEXT));
        }
    }
    if (!(StyleOf(h) & TBS_NOTHUMB)) {
        RECT thumb = Thumb(h, s);
        FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &thumb, s.dragging ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
}

void SetRange(HWND h, TrackbarState& s, int low, int high, bool redraw)
{
    s.min = low;
    // A high limit below the low one is raised to it, since std::clamp needs ordered limits.
    // TBM_SETRANGEMIN with 150 on a range of 0 to 100 gives 150 to 150 and takes pos there.
    s.max = std::max(low, high);
    // The default page is a fifth of the range but at least 1: 0 to 100 gives 20, and 0 to 3 gives
    // 1 instead of 0, with which paging wouldn't move.
    if (!s.pageSet)
        s.page = std::max(1, (s.max - s.min) / 5);
    s.pos = std::clamp(s.pos, s.min, s.max);
    if (redraw)
        InvalidateRect(h, nullptr, TRUE);
}

LRESULT TrackbarMessage(HWND h, TrackbarState& s, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case TBM_GETPOS: return s.pos;
    case TBM_SETPOS:
        s.pos = std::clamp(static_cast<int>(l), s.min, s.max);
        if (w)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case TBM_GETRANGEMIN: return s.min;
    case TBM_GETRANGEMAX: return s.max;
    // Both limits are signed 16-bit halves of l; a wider range needs the two separate messages
    // below.
    case TBM_SETRANGE: SetRange(h, s, static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l)), w != 0); return 0;
    case TBM_SETRANGEMIN: SetRange(h, s, static_cast<int>(l), s.max, w != 0); return 0;
    case TBM_SETRANGEMAX: SetRange(h, s, s.min, static_cast<int>(l), w != 0); return 0;
    case TBM_SETTICFREQ: s.ticFreq = static_cast<int>(w); InvalidateRect(h, nullptr, TRUE); return 0;
    case TBM_CLEARTICS: return 0;
    case TBM_SETPAGESIZE: {
        int old = s.page;
        s.page = static_cast<int>(l);
        s.pageSet = true;
        return old;
    }
    case TBM_GETPAGESIZE: return s.page;
    case TBM_SETLINESIZE: {
        int old = s.line;
        s.line = static_cast<int>(l);
        return old;
    }
    case TBM_GETLINESIZE: return s.line;
    case TBM_SETSEL:
        s.selStart = static_cast<SHORT>(LOWORD(l));
        s.selEnd = static_cast<SHORT>(HIWORD(l));
        return 0;
    case TBM_SETSELSTART: s.selStart = static_cast<int>(l); return 0;
    case TBM_SETSELEND: s.selEnd = static_cast<int>(l); return 0;
    case TBM_GETSELSTART: return s.selStart;
    case TBM_GETSELEND: return s.selEnd;
    case TBM_CLEARSEL: s.selStart = s.selEnd = 0; return 0;
    case TBM_GETTHUMBRECT:
        if (l)
            *reinterpret_cast<RECT*>(l) = Thumb(h, s);
        return 0;
    case TBM_GETCHANNELRECT:
        if (l)
            *reinterpret_cast<RECT*>(l) = Channel(h);
        return 0;
    case TBM_SETTHUMBLENGTH: s.thumbLength = static_cast<int>(w); InvalidateRect(h, nullptr, TRUE); return 0;
    case TBM_GETTHUMBLENGTH: return s.thumbLength;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    TrackbarState* s = ControlStateFor<TrackbarState>(h, msg, kTrackbarState);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    switch (msg) {
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, *s, dc); });
    case WM_ERASEBKGND: return 1;
    // CS_DBLCLKS turns the second of two quick presses into WM_LBUTTONDBLCLK, so that message has
    // to count as a press too.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: MouseDown(h, *s, p); return 0;
    case WM_MOUSEMOVE:
        if (s->dragging) {
            int to = PixelToPos(h, *s, (Vertical(h) ? p.y : p.x) - s->dragOffset);
            // Several pixels can map to one position, so the parent hears TB_THUMBTRACK when the
            // position changes and not for every mouse move.
            if (to != s->pos)
                MoveBy(h, *s, to, TB_THUMBTRACK);
        }
        return 0;
    case WM_LBUTTONUP: MouseUp(h, *s); return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(l) != h)
            MouseUp(h, *s);
        return 0;
    case WM_TIMER:
        if (w == kRepeatTimer && s->pageDirection) {
            SetTimer(h, kRepeatTimer, 60, nullptr);
            PageStep(h, *s);
        }
        return 0;
    case WM_KEYDOWN: KeyDown(h, *s, w); return 0;
    case WM_KEYUP:
        // A held key repeats WM_KEYDOWN but sends one WM_KEYUP, so a run of steps ends in a single
        // TB_ENDTRACK.
        if (s->keyTracking) {
            s->keyTracking = false;
            Report(h, *s, TB_ENDTRACK);
        }
        return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return TrackbarMessage(h, *s, msg, w, l);
    }
}

} // namespace

void RegisterTrackbarClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = TrackbarProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = TRACKBAR_CLASSW;
    RegisterClassExW(&wc);
}

} // namespace gui
