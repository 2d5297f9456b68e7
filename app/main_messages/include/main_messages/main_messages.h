// The messages that reach the main dialog from background threads. The engine's own
// (task completed, worker ended, queue tick) and the sink come from the engine, which
// posts them; the main dialog's own messages join them here.
#pragma once

#include "engine/posted_messages.h"

// F1 anywhere in the program: the main window opens the help (wParam 0, lParam 0).
inline constexpr UINT WM_SHOW_HELP = WM_USER + 141;
