// WM_TIMER timers: kept in the queue of the thread that owns the window (or the caller's
// queue for thread timers); one pending WM_TIMER per timer, next due one period after it
// was taken, so a slow loop gets fewer ticks instead of a backlog.
#include "gui/message_loop.h"

#include "gui/window.h"
#include "loop_internal.h"
#include "window_object.h"
#include "win/error.h"

#include <algorithm>

namespace gui {

namespace {

ThreadQueuePtr QueueForTimer(HWND hwnd)
{
    if (!hwnd)
        return CurrentQueue();
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    return w->queue;
}

} // namespace

bool TakeDueTimer(ThreadQueue& queue, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* out,
                  Clock::time_point* nextDue)
{
    std::lock_guard guard(queue.Mutex());
    auto now = Clock::now();
    Timer* best = nullptr;
    for (Timer& t : queue.timers) {
        MSG probe{};
        probe.hwnd = t.hwnd;
        probe.message = WM_TIMER;
        if (!MatchesFilter(probe, filter, filterMin, filterMax))
            continue;
        if (t.due <= now) {
            if (!best || t.due < best->due)
                best = &t;
        } else if (t.due < *nextDue) {
            *nextDue = t.due;
        }
    }
    if (!best)
        return false;
    *out = MSG{};
    out->hwnd = best->hwnd;
    out->message = WM_TIMER;
    out->wParam = best->id;
    out->lParam = reinterpret_cast<LPARAM>(best->proc);
    out->time = NowMs();
    GetCursorPosition(&out->pt);
    if (remove)
        best->due = now + std::chrono::milliseconds(best->periodMs);
    return true;
}

void RemoveTimersOf(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w || !w->queue)
        return;
    std::lock_guard guard(w->queue->Mutex());
    std::erase_if(w->queue->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

} // namespace gui

using namespace gui;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    ThreadQueuePtr queue = QueueForTimer(hwnd);
    if (!queue)
        return 0;
    // Windows clamps periods below 10 ms up to 10 ms.
    elapseMs = std::max<UINT>(elapseMs, 10);
    UINT_PTR result;
    {
        std::lock_guard guard(queue->Mutex());
        if (!hwnd && id == 0) {
            UINT_PTR next = 1;
            for (const Timer& t : queue->timers)
                if (!t.hwnd)
                    next = std::max(next, t.id + 1);
            id = next;
        }
        auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        Timer timer{hwnd, id, elapseMs, proc, Clock::now() + std::chrono::milliseconds(elapseMs)};
        if (it != queue->timers.end())
            *it = timer;
        else
            queue->timers.push_back(timer);
        result = hwnd ? (id ? id : 1) : id;
    }
    queue->Wake();
    return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    ThreadQueuePtr queue = QueueForTimer(hwnd);
    if (!queue)
        return FALSE;
    bool found;
    {
        std::lock_guard guard(queue->Mutex());
        size_t before = queue->timers.size();
        std::erase_if(queue->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        found = queue->timers.size() != before;
        // A WM_TIMER of this timer already in the posted queue goes too.
        std::erase_if(queue->posted, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id; });
    }
    return found ? TRUE : FALSE;
}
