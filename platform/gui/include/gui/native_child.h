// Native child windows for embedding: a child window can ask for a window of the back end
// over its client area, into which another library (a video player) draws and from which
// it takes its own input. Under X11 that is an X sub-window of the top-level window, kept
// over the child's client area through moves, size changes and showing and hiding; the
// windowing layer selects no input on it. Headless there is none.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

namespace gui {

// The child's native window id, made at the first call: 0 when `child` is no child window
// or the back end has no native windows (headless).
unsigned long EnableNativeChildWindow(HWND child);
// The id made by EnableNativeChildWindow, 0 when there is none.
unsigned long NativeChildWindowId(HWND child);

} // namespace gui

#pragma GCC visibility pop
