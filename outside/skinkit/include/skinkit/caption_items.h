// The messages through which the skinned application frame lets its window place, paint and
// click items of its own in the menu band (the strip below the caption that shows the menu).
// All three are sent (SendMessage) to the framed window; the pointers live only during the call.
// The band rectangle is in window coordinates (origin at the window's top-left corner).
#pragma once

#include "gui/messages.h"

// After the frame laid the band out (its WM_NCCALCSIZE), only when the window has a band.
// wParam 0, lParam RECT* band. The window may change the band's height: the client area's top
// moves down by the height the band has after the call. Result ignored.
#define WM_CAPTION_LAYOUT (WM_APP + 101)
// After the frame drew the band's own items, into the same buffer.
// wParam CDC* of the band's drawing buffer (window coordinates), lParam RECT* band. Result ignored.
#define WM_CAPTION_PAINT (WM_APP + 102)
// A left-button press inside the band, before the frame handles it (never for the minimise,
// maximise, close and help buttons). wParam POINT* press position in window coordinates,
// lParam RECT* band. Non-zero: handled, the frame does nothing more; 0: the frame goes on.
#define WM_CAPTION_CLICK (WM_APP + 103)

static_assert(WM_CAPTION_LAYOUT == 0x8065 && WM_CAPTION_PAINT == 0x8066 &&
              WM_CAPTION_CLICK == 0x8067);
