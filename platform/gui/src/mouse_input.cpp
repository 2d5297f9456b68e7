// Mouse input: routing raw events to the right thread, turning them into window messages
// (hit testing, activation, double clicks, capture), and hover/leave tracking.
#include "display.h"
#include "gui/display.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/window.h"
#include "input_state.h"
#include "loop_internal.h"
#include "window_internal.h"

#include <algorithm>
#include <cstdlib>

namespace gui {

// Carries mouse input in two stages. RouteMouseInput, on whichever thread reports the event,
// updates the shared input state under its mutex and gives the raw event to one thread's queue.
// That thread's retrieval pass later calls CookInput, where CookMouse hit-tests again, activates,
// and posts the final window message to the same queue. Hover and leave tracking and the click
// memory belong to each thread's queue, while capture, cursor, clip and pressed buttons are shared
// by all threads.
HWND HitWindow(POINT screen, bool skipDisabledChildren, const std::vector<HWND>& skip = {});
HWND ActivateByClick(HWND hwnd);
void CookKey(ThreadQueue& queue, const RawInput& raw); // keyboard_input.cpp

namespace {

constexpr UINT kButtonDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
constexpr UINT kButtonUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
constexpr UINT kButtonDbl[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};

// Null when the window is gone. Callers compare the result with their own queue to learn whether a
// window belongs to their thread.
ThreadQueuePtr QueueOf(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    return w->queue;
}

// Stamps the message with the time and place of the raw event, not of its cooking. It does not
// wake the queue: after CookInput the retrieval loop starts another pass anyway, and CheckHover
// wakes it itself.
void PostLocal(ThreadQueue& queue, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const RawInput& raw)
{
    MSG msg{hwnd, message, wParam, lParam, raw.time, raw.screen};
    std::lock_guard guard(queue.Mutex());
    queue.posted.push_back(msg);
}

LPARAM ClientPoint(HWND hwnd, POINT screen)
{
    ScreenToClient(hwnd, &screen);
    return MAKELPARAM(screen.x, screen.y);
}

// Posts a leave notice only if one was asked for and the window still exists; tracking for hover
// alone ends silently.
void EndTracking(ThreadQueue& queue)
{
    MouseTracking& t = queue.tracking;
    if (t.hwnd && (t.flags & TME_LEAVE) && IsWindow(t.hwnd)) {
        MSG msg{t.hwnd, static_cast<UINT>((t.flags & TME_NONCLIENT) ? 0x02A2 : WM_MOUSELEAVE), 0, 0, NowMs(), {}};
        std::lock_guard guard(queue.Mutex());
        queue.posted.push_back(msg);
    }
    t = MouseTracking{};
}

void CheckLeave(ThreadQueue& queue, HWND target, LRESULT hit)
{
    MouseTracking& t = queue.tracking;
    if (!t.hwnd)
        return;
    // Client and non-client tracking are separate areas: for a window tracked in its client area,
    // moving onto its own caption counts as leaving.
    bool inside = t.hwnd == target && ((t.flags & TME_NONCLIENT) ? hit != HTCLIENT : hit == HTCLIENT);
    if (!inside)
        EndTracking(queue);
}

void RestartHover(ThreadQueue& queue, POINT screen, bool force)
{
    MouseTracking& t = queue.tracking;
    if (!(t.flags & TME_HOVER))
        return;
    // Movement is measured from where the hover wait last began, not from the previous event. From
    // x = 100, moving to 102 keeps the wait running and 103 starts it anew, so a slow drift adds
    // up.
    if (force || std::abs(screen.x - t.hoverOrigin.x) > 2 || std::abs(screen.y - t.hoverOrigin.y) > 2) {
        t.hoverOrigin = screen;
        t.hoverDue = Clock::now() + std::chrono::milliseconds(t.hoverMs);
    }
}

bool IsDoubleClick(ThreadQueue& queue, HWND target, LRESULT hit, const RawInput& raw)
{
    ClickMemory& last = queue.lastClick;
    // Outside the client area double clicks are always possible; inside it the window class must
    // have CS_DBLCLKS.
    bool allowed = hit != HTCLIENT || (GetClassLongPtrW(target, GCL_STYLE) & CS_DBLCLKS);
    bool dbl = allowed && last.hwnd == target && last.button == raw.button &&
               raw.time - last.time <= GetDoubleClickTime() &&
               std::abs(raw.screen.x - last.screen.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(raw.screen.y - last.screen.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // A double click clears the memory, so a third quick click is a single one again and can start
    // a new pair.
    if (dbl)
        last = ClickMemory{};
    else
        last = ClickMemory{target, raw.button, raw.time, raw.screen};
    return dbl;
}

// Hit testing that honours HTTRANSPARENT by looking at the windows underneath (a group box
// lets clicks through to the controls inside it).
HWND HitTarget(POINT screen, LRESULT* hit)
{
    std::vector<HWND> skip;
    HWND target = HitWindow(screen, true, skip);
    // On a null return *hit still holds the last transparent answer or was never set here, so
    // callers look at the window first.
    while (target) {
        *hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
        // The limit on skipped windows, and the test for getting the same window again, keep the
        // search from going on without end.
        if (*hit != HTTRANSPARENT || skip.size() > 32)
            break;
        skip.push_back(target);
        HWND next = HitWindow(screen, true, skip);
        if (next == target)
            break;
        target = next;
    }
    return target;
}

void CookMouse(ThreadQueue& queue, const RawInput& raw)
{
    // A capture held by another thread's window is ignored here, and the event goes by hit
    // testing.
    HWND capture = ReadInput(&InputState::capture);
    if (capture && QueueOf(capture).get() != &queue)
        capture = nullptr;
    // Such an event only says that the pointer went to another thread's window. It produces no
    // mouse message, and while this thread has the capture its tracking goes on.
    if (raw.leaveOnly) {
        if (!capture)
            CheckLeave(queue, nullptr, HTNOWHERE);
        return;
    }
    HWND target = capture;
    LRESULT hit = HTCLIENT;
    if (!capture) {
        target = HitTarget(raw.screen, &hit);
        if (!target) {
            CheckLeave(queue, nullptr, HTNOWHERE);
            return;
        }
        ThreadQueuePtr owner = QueueOf(target);
        // The windows may have changed since routing, or a transparent answer may have led to
        // another thread's window. The raw event is then passed on for that thread to cook.
        if (owner.get() != &queue) {
            CheckLeave(queue, nullptr, HTNOWHERE);
            if (owner)
                owner->PostInput(raw);
            return;
        }
        // A window under a disabled top level, such as the owner of a modal dialog, gets no mouse
        // message, and its tracking ends.
        if (!IsWindowEnabled(GetAncestor(target, GA_ROOT))) {
            CheckLeave(queue, nullptr, HTNOWHERE);
            return;
        }
    }
    CheckLeave(queue, target, hit);
    bool client = hit == HTCLIENT;
    // Client messages carry client coordinates and the button and key flags; non-client ones carry
    // screen coordinates and the hit code. A captured event always counts as client.
    LPARAM where = client ? ClientPoint(target, raw.screen) : MAKELPARAM(raw.screen.x, raw.screen.y);
    WPARAM keys = client ? raw.keys : static_cast<WPARAM>(hit);
    switch (raw.kind) {
    case RawInput::Kind::MouseMove:
        // Sent before the move is posted, and left out during capture, so the cursor shape then
        // stays with the capturing window.
        if (!capture)
            SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, WM_MOUSEMOVE));
        if (queue.tracking.hwnd == target)
            RestartHover(queue, raw.screen, false);
        PostLocal(queue, target, client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE, keys, where, raw);
        break;
    case RawInput::Kind::ButtonDown: {
        HWND top = GetAncestor(target, GA_ROOT);
        // Activation comes before the click is posted, so the window is already active when it
        // handles the click. The two "eat" answers drop the click before IsDoubleClick sees it, so
        // it can't become the first half of a double click.
        if (top != GetActiveWindow() && !(GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE)) {
            LRESULT how = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                       MAKELPARAM(hit, kButtonDown[raw.button]));
            if (how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT)
                ActivateByClick(top);
            if (how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT)
                return;
        }
        bool dbl = IsDoubleClick(queue, target, hit, raw);
        UINT message = dbl ? kButtonDbl[raw.button] : kButtonDown[raw.button];
        // The non-client messages follow the same order as the client ones, so one offset fits all
        // buttons: WM_RBUTTONDOWN 0x0204 becomes WM_NCRBUTTONDOWN 0x00A4.
        if (!client)
            message += WM_NCLBUTTONDOWN - WM_LBUTTONDOWN;
        PostLocal(queue, target, message, keys, where, raw);
        break;
    }
    case RawInput::Kind::ButtonUp: {
        UINT message = kButtonUp[raw.button];
        if (!client)
            message += WM_NCLBUTTONDOWN - WM_LBUTTONDOWN;
        PostLocal(queue, target, message, keys, where, raw);
        break;
    }
    case RawInput::Kind::Wheel:
        // The signed delta keeps its bits in the high word: -120 is stored as 0xFF88. The position
        // is in screen coordinates even over the client area.
        PostLocal(queue, target, WM_MOUSEWHEEL, MAKEWPARAM(raw.keys, static_cast<WORD>(static_cast<SHORT>(raw.wheelDelta))),
                  MAKELPARAM(raw.screen.x, raw.screen.y), raw);
        break;
    default:
        break;
    }
}

} // namespace

// False means only that no input was waiting. True may come without any new message, for example
// after a dropped click, so the caller must look again and not expect one.
bool CookInput(ThreadQueue& queue)
{
    RawInput raw;
    {
        // The lock ends before cooking, which sends messages to window procedures and locks the
        // same mutex again to post.
        std::lock_guard guard(queue.Mutex());
        if (queue.input.empty())
            return false;
        raw = queue.input.front();
        queue.input.pop_front();
    }
    if (raw.kind == RawInput::Kind::Focus)
        FollowDisplayFocus(raw.window, raw.activations);
    else if (raw.kind == RawInput::Kind::KeyDown || raw.kind == RawInput::Kind::KeyUp)
        CookKey(queue, raw);
    else
        CookMouse(queue, raw);
    return true;
}

void CheckHover(ThreadQueue& queue, Clock::time_point* nextDue)
{
    // A reference to the queue's own record, so changes made by window procedures during the hit
    // test below show up in it.
    MouseTracking& t = queue.tracking;
    if (!t.hwnd || !(t.flags & TME_HOVER))
        return;
    if (!IsWindow(t.hwnd)) {
        t = MouseTracking{};
        return;
    }
    auto now = Clock::now();
    // Not due yet: only brings the caller's wake-up time forward, never pushes it back.
    if (now < t.hoverDue) {
        if (t.hoverDue < *nextDue)
            *nextDue = t.hoverDue;
        return;
    }
    POINT cursor = ReadInput(&InputState::cursor);
    // The pointer may rest where another window has come since it moved (a dialog opened over
    // the tracked window, or the tracked window's top level was disabled): as if it had moved
    // there, the tracked window gets its leave instead of a hover.
    HWND capture = ReadInput(&InputState::capture);
    // While one of this thread's windows has the capture, the pointer's place does not matter and
    // the hover goes out as planned.
    if (!capture || QueueOf(capture).get() != &queue) {
        LRESULT hit = HTNOWHERE;
        HWND under = HitTarget(cursor, &hit);
        if (under && (QueueOf(under).get() != &queue || !IsWindowEnabled(GetAncestor(under, GA_ROOT))))
            under = nullptr;
        CheckLeave(queue, under, under ? hit : HTNOWHERE);
        // Tracking may have ended in CheckLeave or been changed by a procedure that HitTarget
        // called. The wake makes the retrieval loop run another pass instead of sleeping.
        if (!t.hwnd || !(t.flags & TME_HOVER)) {
            queue.Wake();
            return;
        }
    }
    RawInput raw;
    raw.time = NowMs();
    raw.screen = cursor;
    WPARAM keys = 0;
    BYTE async[256];
    {
        std::lock_guard guard(Input().mutex);
        std::copy(std::begin(Input().asyncKeys), std::end(Input().asyncKeys), async);
    }
    if (async[VK_LBUTTON] & 0x80)
        keys |= MK_LBUTTON;
    if (async[VK_RBUTTON] & 0x80)
        keys |= MK_RBUTTON;
    bool nonClient = (t.flags & TME_NONCLIENT) != 0;
    PostLocal(queue, t.hwnd, nonClient ? 0x02A0 : WM_MOUSEHOVER, nonClient ? HTCLIENT : keys,
              nonClient ? MAKELPARAM(cursor.x, cursor.y) : ClientPoint(t.hwnd, cursor), raw);
    // A hover notice ends hover tracking; leave tracking goes on.
    t.flags &= ~TME_HOVER;
    // Without leave tracking nothing remains to watch, so a leftover non-client flag is cleared
    // too.
    if (!(t.flags & TME_LEAVE))
        t = MouseTracking{};
    queue.Wake();
}

// Drops the references to a window from the shared state, then from the tracking and click memory
// of the calling thread only; other threads' queues are not touched.
void ForgetWindowInput(HWND hwnd)
{
    bool captureEnded = false;
    {
        std::lock_guard guard(Input().mutex);
        if (Input().capture == hwnd) {
            Input().capture = nullptr;
            captureEnded = true;
        }
        if (Input().focus == hwnd)
            Input().focus = nullptr;
        if (Input().active == hwnd)
            Input().active = nullptr;
    }
    if (captureEnded)
        TheDisplay().CaptureHeld(false);
    ThreadQueuePtr queue = CurrentQueue();
    if (queue->tracking.hwnd == hwnd)
        queue->tracking = MouseTracking{};
    if (queue->lastClick.hwnd == hwnd)
        queue->lastClick = ClickMemory{};
}

bool GetCursorPosition(POINT* point)
{
    *point = ReadInput(&InputState::cursor);
    return true;
}

// Called by the X11 back end when a window manager (or another client) focused one of our
// top-level windows: its thread makes it the active window, in order with the input before.
void RouteDisplayFocus(HWND topLevel)
{
    if (ThreadQueuePtr queue = QueueOf(topLevel)) {
        RawInput raw;
        raw.kind = RawInput::Kind::Focus;
        raw.window = topLevel;
        raw.time = NowMs();
        // The count is taken now and travels with the event, because the event is cooked later,
        // after the input queued before it.
        raw.activations = ReadInput(&InputState::activations);
        queue->PostInput(raw);
    }
}

// Called by the injectors and the X11 back end: hands raw mouse input to the thread of the
// window under the cursor (or the capturing window), and a leave check to the previous one.
void RouteMouseInput(RawInput raw)
{
    if (!raw.time)
        raw.time = NowMs();
    ThreadQueuePtr target;
    ThreadQueuePtr previous;
    {
        std::lock_guard guard(Input().mutex);
        InputState& in = Input();
        // The right and bottom edges lie outside the clip: with left 0 and right 100, an x of 150
        // becomes 99.
        if (in.clip) {
            raw.screen.x = std::clamp<LONG>(raw.screen.x, in.clip->left, in.clip->right - 1);
            raw.screen.y = std::clamp<LONG>(raw.screen.y, in.clip->top, in.clip->bottom - 1);
        }
        in.cursor = raw.screen;
        static constexpr int kVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
        // The button state changes before the flags are built, so a press carries its own button
        // flag and a release no longer does.
        if (raw.kind == RawInput::Kind::ButtonDown)
            in.asyncKeys[kVk[raw.button]] |= 0x80;
        if (raw.kind == RawInput::Kind::ButtonUp)
            in.asyncKeys[kVk[raw.button]] &= ~0x80;
        WORD keys = 0;
        if (in.asyncKeys[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
        if (in.asyncKeys[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
        if (in.asyncKeys[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
        if (in.asyncKeys[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
        if (in.asyncKeys[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
        raw.keys = keys;
        // Held weakly, so remembering the last thread does not keep its queue alive after the
        // thread is done with it.
        previous = in.lastMouseQueue.lock();
        HWND where = in.capture;
        in.lastMouseQueue.reset();
        // This test only picks the thread. CookMouse finds the actual target later, when the
        // effects of earlier events are in place.
        if (!where)
            where = HitWindow(raw.screen, false);
        target = where ? QueueOf(where) : nullptr;
        in.lastMouseQueue = target;
    }
    // Posted after the input mutex is released. The leave check goes out only when the pointer
    // passes to another thread's queue or to no window at all.
    if (previous && previous != target) {
        RawInput leave = raw;
        leave.leaveOnly = true;
        previous->PostInput(leave);
    }
    if (target)
        target->PostInput(raw);
}

} // namespace gui

using namespace gui;

HWND SetCapture(HWND hwnd)
{
    HWND old;
    {
        std::lock_guard guard(Input().mutex);
        old = Input().capture;
        Input().capture = hwnd;
    }
    // True only when capture starts or ends altogether; passing it from one window to another
    // leaves the display's state as it is.
    if (!old != !hwnd)
        TheDisplay().CaptureHeld(hwnd != nullptr);
    // Sent with the mutex released, as the handler may ask for the capture, and after the change,
    // so it sees the new holder.
    if (old && old != hwnd && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    HWND old;
    {
        std::lock_guard guard(Input().mutex);
        old = Input().capture;
        Input().capture = nullptr;
    }
    if (old)
        TheDisplay().CaptureHeld(false);
    // The null lParam tells the old window that no other window took over.
    if (old && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    return ReadInput(&InputState::capture);
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT request)
{
    if (!request || request->cbSize < sizeof(TRACKMOUSEEVENT))
        return FALSE;
    ThreadQueuePtr queue = CurrentQueue();
    MouseTracking& t = queue->tracking;
    if (request->dwFlags & TME_QUERY) {
        request->dwFlags = t.flags;
        request->hwndTrack = t.hwnd;
        request->dwHoverTime = t.hoverMs;
        return TRUE;
    }
    // Tracking is kept per thread, so a thread can ask only for its own windows.
    WindowPtr w = FindWindowObject(request->hwndTrack);
    if (!w || w->threadId != CurrentThreadId())
        return FALSE;
    DWORD wanted = request->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
    if (request->dwFlags & TME_CANCEL) {
        if (t.hwnd == request->hwndTrack) {
            // Removes just the kinds named in the request; the record is cleared once neither
            // hover nor leave remains.
            t.flags &= ~wanted;
            if (!(t.flags & (TME_HOVER | TME_LEAVE)))
                t = MouseTracking{};
        }
        return TRUE;
    }
    POINT cursor = ReadInput(&InputState::cursor);
    HWND under = HitWindow(cursor, true);
    // One window is tracked per thread, so a request for another ends the old tracking, with its
    // leave notice if it had asked for one.
    if (t.hwnd && t.hwnd != request->hwndTrack)
        EndTracking(*queue);
    if (under != request->hwndTrack) {
        // Asking for leave while the mouse is elsewhere gives the leave notice at once.
        if (wanted & TME_LEAVE) {
            MSG msg{request->hwndTrack, WM_MOUSELEAVE, 0, 0, NowMs(), cursor};
            std::lock_guard guard(queue->Mutex());
            queue->posted.push_back(msg);
        }
        t = MouseTracking{};
        return TRUE;
    }
    t.hwnd = request->hwndTrack;
    // Flags add up: asking for hover on a window already tracked for leave keeps both.
    t.flags |= wanted;
    if (wanted & TME_HOVER) {
        // HOVER_DEFAULT gives 400 ms, and a time of 0 is raised to 1.
        t.hoverMs = request->dwHoverTime == HOVER_DEFAULT ? 400 : std::max<UINT>(request->dwHoverTime, 1);
        RestartHover(*queue, cursor, true);
    }
    // The new hover time may be earlier than the one a running pass has worked out, so that pass
    // must look again before it sleeps.
    queue->Wake();
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    *point = ReadInput(&InputState::cursor);
    return TRUE;
}

BOOL ClipCursor(const RECT* rect)
{
    POINT moved;
    {
        std::lock_guard guard(Input().mutex);
        if (rect)
            Input().clip = *rect;
        else
            Input().clip.reset();
        moved = Input().cursor;
    }
    // A pointer outside the new clip is moved to its nearest inner point. This happens after the
    // lock is released, because SetCursorPos leads to RouteMouseInput, which takes the same mutex.
    if (rect && !PtInRectValue(*rect, moved)) {
        moved.x = std::clamp<LONG>(moved.x, rect->left, rect->right - 1);
        moved.y = std::clamp<LONG>(moved.y, rect->top, rect->bottom - 1);
        SetCursorPos(moved.x, moved.y);
    }
    return TRUE;
}

BOOL GetClipCursor(LPRECT rect)
{
    if (!rect)
        return FALSE;
    std::lock_guard guard(Input().mutex);
    if (Input().clip)
        *rect = *Input().clip;
    else
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    RawInput raw;
    raw.kind = RawInput::Kind::MouseMove;
    raw.screen = POINT{x, y};
    // Treated as a real mouse move: the clip applies, and the window at the new place gets its
    // usual messages.
    RouteMouseInput(raw);
    return TRUE;
}

UINT GetDoubleClickTime()
{
    return 500;
}
