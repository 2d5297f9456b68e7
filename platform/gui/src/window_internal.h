// Helpers shared by the window modules (creation, geometry, painting, activation).
#pragma once

#include "window_object.h"

namespace gui {

// Recomputes the client rectangle through WM_NCCALCSIZE (TreeLock() not held).
void RecalcClient(HWND hwnd, bool sizeChanged);
// Invalidates the whole window (client, and frame when `frame`), with erase; children too.
void InvalidateWhole(HWND hwnd, bool frame);
// Invalidates the part of `parent`'s client area that `rectInParent` covers, children included.
void InvalidateParentArea(HWND parent, const RECT& rectInParent);
// Resizes the backing store of a top-level window, keeping what fits.
void ResizeBacking(Window& window);
// Makes the display follow a top-level window's state.
void UpdateNative(HWND hwnd);
// Tells the display that pixels of a top-level window changed (window coordinates).
void PresentTopLevel(HWND topLevel, const RECT& dirty);
// Activation after showing or clicking a top-level window.
void ActivateOnShow(HWND hwnd);
void DeactivateOnHide(HWND hwnd);
// Asks the display to map, raise and focus a top-level window (SetForegroundWindow, restore).
void BringForward(HWND hwnd);
// The display focused a top-level window of ours: activate it (on the window's thread).
void FollowDisplayFocus(HWND hwnd, uint64_t activationsThen);
// Places a window in its parent's (or the top-level) z-order.
void InsertInZOrder(Window& window, HWND insertAfter);

} // namespace gui
