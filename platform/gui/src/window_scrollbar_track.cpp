// A press on a window's own bar: the arrows and page areas scroll at once and then repeat
// while held (a page only while the pointer stays on that side of the thumb), the thumb tracks
// the pointer; SB_THUMBPOSITION after a drag, then SB_ENDSCROLL, as Windows sends them.
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/messages.h"
#include "gui/window.h"
#include "window_scrollbar.h"
#include "window_scrollbar_state.h"

namespace gui {

namespace {

// The first wait is longer than the later ones, so a short click scrolls a single step.
constexpr UINT kFirstRepeatMs = 400;
constexpr UINT kRepeatMs = 50;

// Runs one press: Start, then Run, then Finish, the last two only if Start returned true. The
// pressed part and drag position live in the window's properties, where painting and
// GetWindowScrollInfo find them. Each step loads them afresh, because a handler called by Send may
// have changed them or destroyed the window.
class BarTracker {
public:
    BarTracker(HWND hwnd, int bar) : m_hwnd(hwnd), m_bar(bar) {}

    // False when the press hits nothing that scrolls.
    bool Start(POINT screen)
    {
        WindowBarState s = LoadWindowBar(m_hwnd, m_bar);
        ScrollView v = WindowBarView(m_hwnd, m_bar, s);
        POINT p = ToWindowPoint(m_hwnd, screen);
        m_part = HitScrollBar(s.model, v, p);
        if (m_part == ScrollPart::None || !ScrollBarActive(s.model, v) || ScrollArrowDisabled(s.model, m_part))
            return false;
        // The capture brings in mouse messages from outside the window too, and Run takes its loss
        // as the end of the press.
        SetCapture(m_hwnd);
        s.pressed = m_part;
        if (m_part == ScrollPart::Thumb) {
            s.tracking = true;
            s.trackPos = s.model.pos;
            // Remembers how far into the thumb the pointer took hold, so the thumb does not jump
            // to it. Pointer at 57 and thumb top at 50 give 7.
            m_grab = ScrollAlong(v, p) - MeasureScrollBar(s.model, v).thumbTop;
        }
        StoreWindowBar(m_hwnd, m_bar, s);
        RedrawWindowBar(m_hwnd, m_bar);
        if (m_part != ScrollPart::Thumb) {
            Send(ScrollCodeOf(m_part));
            // A timer without a window posts WM_TIMER with a null hwnd, which is how Run tells it
            // from the timers of windows.
            m_timer = SetTimer(nullptr, 0, kFirstRepeatMs, nullptr);
        }
        return true;
    }

    void Run()
    {
        MSG msg;
        while (IsWindow(m_hwnd) && GetCapture() == m_hwnd) {
            if (!GetMessageW(&msg, nullptr, 0, 0)) {
                // WM_QUIT ended this inner loop, so it is posted again for the outer message loop
                // to see.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (msg.message == WM_LBUTTONUP)
                break;
            if (msg.message == WM_MOUSEMOVE) {
                // Moves are used up here and never dispatched, so the window gets no WM_MOUSEMOVE
                // during the press.
                Moved(msg.pt);
                continue;
            }
            if (msg.message == WM_TIMER && !msg.hwnd && m_timer && msg.wParam == m_timer) {
                Repeat();
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    void Finish()
    {
        if (m_timer)
            KillTimer(nullptr, m_timer);
        if (!IsWindow(m_hwnd))
            return;
        if (GetCapture() == m_hwnd)
            ReleaseCapture();
        // SIF_TRACKPOS still gives the dropped position while SB_THUMBPOSITION is handled.
        if (m_part == ScrollPart::Thumb)
            Send(SB_THUMBPOSITION, LoadWindowBar(m_hwnd, m_bar).trackPos);
        if (!IsWindow(m_hwnd))
            return;
        // Loaded only after SB_THUMBPOSITION, whose handler usually sets the new position; storing
        // an earlier copy would undo it.
        WindowBarState s = LoadWindowBar(m_hwnd, m_bar);
        s.pressed = ScrollPart::None;
        s.tracking = false;
        StoreWindowBar(m_hwnd, m_bar, s);
        if (IsWindow(m_hwnd))
            Send(SB_ENDSCROLL);
        if (IsWindow(m_hwnd))
            RedrawWindowBar(m_hwnd, m_bar);
    }

private:
    // The message has room for only 16 bits of position: 70000 arrives as 4464. The full value is
    // available through GetWindowScrollInfo while tracking is set.
    void Send(WORD code, int pos = 0)
    {
        UINT message = m_bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
        if (IsWindow(m_hwnd))
            SendMessageW(m_hwnd, message, MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
    }

    ScrollPart PartAt(POINT screen)
    {
        WindowBarState s = LoadWindowBar(m_hwnd, m_bar);
        return HitScrollBar(s.model, WindowBarView(m_hwnd, m_bar, s), ToWindowPoint(m_hwnd, screen));
    }

    // Arrows and page areas look pressed only while the pointer is over them.
    void ShowPressed(bool pressed)
    {
        WindowBarState s = LoadWindowBar(m_hwnd, m_bar);
        ScrollPart wanted = pressed ? m_part : ScrollPart::None;
        if (s.pressed == wanted)
            return;
        s.pressed = wanted;
        StoreWindowBar(m_hwnd, m_bar, s);
        RedrawWindowBar(m_hwnd, m_bar);
    }

    void Moved(POINT screen)
    {
        if (m_part != ScrollPart::Thumb) {
            ShowPressed(PartAt(screen) == m_part);
            return;
        }
        WindowBarState s = LoadWindowBar(m_hwnd, m_bar);
        int pos = ScrollPosForDrag(s.model, WindowBarView(m_hwnd, m_bar, s), ToWindowPoint(m_hwnd, screen), m_grab);
        if (pos == s.trackPos)
            return;
        s.trackPos = pos;
        // Stored before the message goes out, so a handler asking for the track position gets this
        // one. model.pos stays untouched.
        StoreWindowBar(m_hwnd, m_bar, s);
        RedrawWindowBar(m_hwnd, m_bar);
        Send(SB_THUMBTRACK, pos);
    }

    // Replaces the running timer with a short one. It keeps ticking while the pointer is
    // elsewhere, so scrolling resumes when the pointer returns. Once the thumb has moved under the
    // pointer, PartAt no longer gives the pressed page area and paging pauses.
    void Repeat()
    {
        KillTimer(nullptr, m_timer);
        m_timer = SetTimer(nullptr, 0, kRepeatMs, nullptr);
        POINT cursor;
        GetCursorPos(&cursor);
        bool over = PartAt(cursor) == m_part;
        ShowPressed(over);
        if (over)
            Send(ScrollCodeOf(m_part));
    }

    HWND m_hwnd;
    int m_bar;
    ScrollPart m_part = ScrollPart::None;
    int m_grab = 0;
    UINT_PTR m_timer = 0;
};

} // namespace

void TrackWindowScrollBar(HWND hwnd, WPARAM hit, POINT screen)
{
    BarTracker tracker(hwnd, hit == HTVSCROLL ? SB_VERT : SB_HORZ);
    if (!tracker.Start(screen))
        return;
    tracker.Run();
    tracker.Finish();
}

} // namespace gui
