// The desktop window manager as the presenters ask it: composition is always on.
// Keeps: DwmIsCompositionEnabled answers TRUE; DwmEnableComposition accepts either value and
// changes nothing (the windowing layer always composes windows from their backing stores).
// Leaves out: timing information, thumbnails, blur, frame extension (E_NOTIMPL).
#pragma once

#include "com/unknwn.h"
#include "gui/types.h"

#pragma GCC visibility push(default)

#define DWM_EC_DISABLECOMPOSITION 0
#define DWM_EC_ENABLECOMPOSITION 1

struct DWM_TIMING_INFO;

// C names so that GetProcAddress of "dwmapi.dll" finds them.
extern "C" {
HRESULT DwmIsCompositionEnabled(BOOL* enabled);
HRESULT DwmEnableComposition(UINT compositionAction);
HRESULT DwmGetCompositionTimingInfo(HWND hwnd, DWM_TIMING_INFO* timingInfo);
HRESULT DwmFlush();
}

#pragma GCC visibility pop
