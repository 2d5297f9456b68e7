// The messages that reach the main dialog from background threads. The engine's own
// (task completed, worker ended, queue tick) and the sink come from the engine, which
// posts them; the main dialog's own messages join them here.
#pragma once

#include "engine/posted_messages.h"

// F1 anywhere in the program: the main window opens the help (wParam 0, lParam 0).
inline constexpr UINT WM_SHOW_HELP = WM_USER + 141;

// file list: what the card list tells the main window (positions, never item ids).
// wParam 0 add, 1 remove selected, 2 remove all, 3 stop, 4 start or resume, 5 pause,
// 7 selection changed; lParam the card's position, or -1 for the selected items.
inline constexpr UINT WM_LIST_ACTION = WM_USER + 120;
// Double click on a card: wParam 0, lParam the position.
inline constexpr UINT WM_OPEN_ITEM_FILE = WM_USER + 124;
// Files dropped on the list (sent): wParam 6, lParam the drop handle, which the receiver frees.
inline constexpr UINT WM_FILES_DROPPED = WM_USER + 128;
// Release on a card's format button: wParam 0, lParam the position.
inline constexpr UINT WM_SET_ITEM_FORMAT = WM_USER + 138;
// The profile chooser deleted a profile or applied one to all: wParam 0, lParam 0.
inline constexpr UINT WM_PROFILE_SELECTED = WM_USER + 139;
