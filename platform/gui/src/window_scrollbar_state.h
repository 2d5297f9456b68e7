// The stored state of a window's own bars and where they sit in its frame (internal to the
// window scroll-bar files).
#pragma once

#include "scroll_bar_parts.h"

namespace gui {

struct WindowBarState {
    ScrollModel model;
    bool known = false;             // SetScrollInfo (or a shown bar) made the state
    bool disabledForNoScroll = false; // SIF_DISABLENOSCROLL disabled the arrows
    ScrollPart pressed = ScrollPart::None;
    bool tracking = false;          // the thumb is being dragged
    int trackPos = 0;
};

WindowBarState LoadWindowBar(HWND hwnd, int bar);
void StoreWindowBar(HWND hwnd, int bar, const WindowBarState& state);

DWORD WindowBarStyle(int bar); // WS_HSCROLL or WS_VSCROLL
bool HasWindowBar(HWND hwnd, int bar);
// The bar's rectangle in window coordinates (empty when the window has none).
RECT WindowBarRect(HWND hwnd, int bar);
ScrollView WindowBarView(HWND hwnd, int bar, const WindowBarState& state);
// Paints one bar now, through a window DC (nothing when the window is hidden).
void RedrawWindowBar(HWND hwnd, int bar);
// Screen point to window coordinates.
POINT ToWindowPoint(HWND hwnd, POINT screen);

} // namespace gui
