// Hooks between the message retrieval loop and the modules that produce messages on demand
// (painting, timers, input), each implemented beside its own concept.
#pragma once

#include "thread_queue.h"

namespace gui {

bool MatchesFilter(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax);

// Paint: the first window of this thread, parents before children, that needs WM_PAINT.
HWND FindWindowToPaint(const ThreadQueue& queue, HWND filter);

// Timers: a due WM_TIMER matching the filter (rescheduled when `remove`), and the next due time.
bool TakeDueTimer(ThreadQueue& queue, HWND filter, UINT filterMin, UINT filterMax, bool remove, MSG* out,
                  Clock::time_point* nextDue);
void RemoveTimersOf(HWND hwnd);

// Input: turns the oldest raw input event into window messages appended to the posted queue.
// False when there was none.
bool CookInput(ThreadQueue& queue);
// Hover tracking: posts WM_MOUSEHOVER when due; lowers *nextDue to the next hover check.
void CheckHover(ThreadQueue& queue, Clock::time_point* nextDue);
// Forgets every input reference (capture, focus, tracking) to a window that is going away.
void ForgetWindowInput(HWND hwnd);
void UpdateKeyStateFor(ThreadQueue& queue, const MSG& msg);
// The cursor position the display last reported (screen coordinates).
bool GetCursorPosition(POINT* point);

} // namespace gui
