// Invalidation and painting.
// Keeps: update regions accumulate until validated; WM_PAINT comes when nothing else is queued,
// parents before children; invalidating a window without WS_CLIPCHILDREN invalidates the
// children it covers; BeginPaint sends WM_ERASEBKGND when an erase was asked for and clips the
// DC to the update region; hidden and minimised windows get no WM_PAINT.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL ValidateRgn(HWND hwnd, HRGN region);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
BOOL LockWindowUpdate(HWND hwnd);

#pragma GCC visibility pop
