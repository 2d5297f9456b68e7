// The messages that reach the main dialog from background threads. The engine's own
// (task completed, worker ended, queue tick) and the sink come from the engine, which
// posts them; the main dialog's own messages join them here.
#pragma once

#include "engine/posted_messages.h"

// F1 anywhere in the program: the main window opens the help (wParam 0, lParam 0).
inline constexpr UINT WM_SHOW_HELP = WM_USER + 141;

// -- preview: what the play service posts (wParam 0, lParam 0 for all three)
// A playback with the built-in player ended by itself (or could not open its file).
inline constexpr UINT WM_PREVIEW_ENDED = WM_USER + 130;
// Every 500 ms while the play service's position thread runs.
inline constexpr UINT WM_PREVIEW_TICK = WM_USER + 134;
// The player library answered an open with an error text: the main dialog shows the
// library error box (never the play service's own thread).
inline constexpr UINT WM_PREVIEW_LIBRARY_ERROR = WM_USER + 135;
