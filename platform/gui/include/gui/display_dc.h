// The display's information device context, and the sizes of a window's icons.
// Keeps: CreateDCW(L"DISPLAY", ...) (case ignored) gives a DC that answers GetDeviceCaps like
// a screen DC (LOGPIXELSX/Y the logical DPI); free it with DeleteDC.
// Leaves out: printer and other drivers (null, ERROR_INVALID_PARAMETER).
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);

// WM_SETICON / WM_GETICON wParam.
#define ICON_SMALL 0
#define ICON_BIG 1

#pragma GCC visibility pop
