// The messages that reach the main dialog from background threads. The engine's own
// (task completed, worker ended, queue tick) and the sink come from the engine, which
// posts them; the main dialog's own messages join them here.
#pragma once

#include "engine/posted_messages.h"

#ifndef WM_APP
#define WM_APP 0x8000
#endif

// The file list asks the main window to act: wParam the action code, lParam a row or -1
// for the selected rows (action 7: the selection changed).
inline constexpr UINT WM_LIST_ACTION = WM_USER + 120;
// Select row wParam, unselect row lParam (no sender in the program).
inline constexpr UINT WM_MOVE_SELECTION = WM_USER + 121;
// Open the file of an item: wParam 0, lParam the row.
inline constexpr UINT WM_OPEN_ITEM_FILE = WM_USER + 124;
// A skinned combo box closed its list (ignored by the main window). The same definition as
// the combo box's own, so that either header may come first.
#ifndef WM_TTCOMBO_CLOSEUP
#define WM_TTCOMBO_CLOSEUP (WM_USER + 126)
#endif
// Files dropped on the list or the guide (sent): wParam 6, lParam the drop handle.
inline constexpr UINT WM_FILES_DROPPED = WM_USER + 128;
// A card's format button was released: wParam 0, lParam the card's position.
inline constexpr UINT WM_SET_ITEM_FORMAT = WM_USER + 138;
// The output profile chooser ended with OK: apply the profile to every conversion task.
inline constexpr UINT WM_PROFILE_SELECTED = WM_USER + 139;
// F1 anywhere in the program: the main window opens the help (wParam 0, lParam 0).
inline constexpr UINT WM_SHOW_HELP = WM_USER + 141;
// The performance panel's options button: wParam 0, lParam the GPU switch state. The same
// definition as the panel's own.
#ifndef WM_GPU_OPTION_CHANGED
#define WM_GPU_OPTION_CHANGED (WM_USER + 142)
#endif
// Posted once by the main dialog's initialisation; handled after the window shows.
inline constexpr UINT WM_STARTUP_TASKS = WM_APP + 1;

// -- preview: what the play service posts (wParam 0, lParam 0 for all three)
// A playback with the built-in player ended by itself (or could not open its file).
inline constexpr UINT WM_PREVIEW_ENDED = WM_USER + 130;
// Every 500 ms while the play service's position thread runs.
inline constexpr UINT WM_PREVIEW_TICK = WM_USER + 134;
// The player library answered an open with an error text: the main dialog shows the
// library error box (never the play service's own thread).
inline constexpr UINT WM_PREVIEW_LIBRARY_ERROR = WM_USER + 135;

// -- upload (i29)
// The upload thread could not make an asked-for share (no video id): wParam item id, lParam 0.
// The same definition as the upload engine's own.
#ifndef WM_UPLOAD_SHARE_FAILED
#define WM_UPLOAD_SHARE_FAILED (WM_USER + 160)
#endif
