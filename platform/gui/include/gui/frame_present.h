// Showing a video frame in a window's client area from any thread.
// The frame goes straight into the window's backing store under the windowing layer's own
// lock and is handed to the back end at once: the window's thread is never asked and never
// waited for, so a presenter can show frames while that thread is busy or blocked. Only what
// of the client area is visible (children with WS_CLIPCHILDREN, siblings, shapes) is
// written; a later WM_PAINT of the window may draw over the frame, as on Windows.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

namespace gui {

// `pixels`: `width` x `height` 32-bit pixels, bytes blue, green, red, unused (X8R8G8B8), rows
// top-down `pitch` bytes apart, placed with their top-left corner at (x, y) of the client area.
// False when the window is gone, has no backing store, or the arguments are bad.
bool ShowFrameInClient(HWND hwnd, int x, int y, const void* pixels, int width, int height, int pitch);

} // namespace gui

#pragma GCC visibility pop
