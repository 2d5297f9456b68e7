// What the engine's background threads post to the main dialog: the message ids and the
// sink they post through. The engine sits below the main program and includes nothing of
// it; the main dialog includes this header and implements the sink with PostMessageW to
// its own window, and tests implement it to record what arrives.
#pragma once

#include "win/types.h"

#ifndef WM_USER
#define WM_USER 0x0400
#endif

// A conversion, burn, ISO image or upload has finished: wParam item id, lParam 2.
inline constexpr UINT WM_TASK_COMPLETED = WM_USER + 101;
// A worker process has ended: wParam 0, lParam 4.
inline constexpr UINT WM_WORKER_ENDED = WM_USER + 104;
// The conversion service's periodic refresh of the list (every 800 ms): wParam 0, lParam 0.
inline constexpr UINT WM_QUEUE_TICK = WM_USER + 133;

// Where posted messages for the main dialog go. Post never waits for the message to be
// handled and may be called from any thread.
class MainWindowSink {
public:
    virtual ~MainWindowSink() = default;
    virtual void Post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};
