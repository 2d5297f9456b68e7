// A window's own scroll bars (SB_HORZ, SB_VERT): their state, kept in properties of the window,
// the show/hide rule of SetScrollInfo, and the pieces the default frame uses to draw them, hit
// test them and track a press on them.
#pragma once

#include "gui/standard_controls.h"
#include "gui/types.h"

namespace gui {

int SetWindowScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw);
// False (ERROR_NO_SCROLLBARS) for a window that never had the bar.
bool GetWindowScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int GetWindowScrollPos(HWND hwnd, int bar);
// `bar` SB_HORZ, SB_VERT or SB_BOTH.
BOOL ShowWindowScrollBar(HWND hwnd, int bar, bool show);
BOOL EnableWindowScrollBar(HWND hwnd, int bar, UINT arrows);
BOOL GetWindowScrollBarInfo(HWND hwnd, int bar, SCROLLBARINFO* info);

// For the default frame: HTVSCROLL, HTHSCROLL, HTSIZE (the corner between both bars) or
// HTNOWHERE for a screen point.
LRESULT HitTestWindowScrollBars(HWND hwnd, POINT screen);
// Paints the bars (and the corner) into a DC of the whole window.
void PaintWindowScrollBars(HWND hwnd, HDC windowDc);
// WM_NCLBUTTONDOWN / WM_NCLBUTTONDBLCLK on HTVSCROLL or HTHSCROLL: a loop of its own, holding
// the capture until the button goes up, that sends WM_VSCROLL / WM_HSCROLL to the window.
void TrackWindowScrollBar(HWND hwnd, WPARAM hit, POINT screen);

} // namespace gui
