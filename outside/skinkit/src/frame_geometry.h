// Where the parts of a skinned frame lie, in window coordinates, and which part a point hits.
// Border and caption sizes are those of the default frame, so window sizes computed for the
// default frame (AdjustWindowRectEx) stay right under the skin.
#pragma once

#include "gui/winuser.h"

namespace skinkit
{

struct FrameGeometry
{
    SIZE window{0, 0};
    int border = 0;
    int caption = 0;                              // height; 0 without a caption
    RECT captionRect{};                           // empty without a caption
    RECT icon{};                                  // the small icon; empty without a system menu
    RECT sysMenu{};                               // where a press opens the system menu
    RECT close{}, maximize{}, minimize{}, help{}; // empty when the button is absent
    bool minimizeEnabled = false;
    bool maximizeEnabled = false;
    RECT title{};  // room for the window text
    RECT client{}; // as the last WM_NCCALCSIZE left it
};

// True for the windows the skin frames: top-level, with a caption, a sizing border or a dialog
// frame.
bool IsSkinnableFrame(HWND hwnd);
FrameGeometry MeasureFrame(HWND hwnd);
// Border and caption of a window of this style (the default frame's sizes).
void FrameSizes(DWORD style, DWORD exStyle, int* border, int* caption);
// WM_NCHITTEST answer for a point in window coordinates.
LRESULT HitTestFrame(HWND hwnd, const FrameGeometry& g, const RECT& band, POINT at);

RECT WindowRectInWindow(HWND hwnd);

} // namespace skinkit
