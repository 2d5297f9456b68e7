// Monitors: the one screen of the back end.
// Keeps: MonitorFromWindow/Point/Rect answer the one monitor (for any flag, a null or
// unknown window included, since every place lies on or nearest to it); GetMonitorInfoW
// gives the screen rectangle as both the monitor and the work area, MONITORINFOF_PRIMARY,
// and the device name "\\.\DISPLAY1" in a MONITORINFOEXW.
// Leaves out: several monitors, EnumDisplayMonitors, per-monitor DPI.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

#define MONITOR_DEFAULTTONULL 0x0
#define MONITOR_DEFAULTTOPRIMARY 0x1
#define MONITOR_DEFAULTTONEAREST 0x2
#define MONITORINFOF_PRIMARY 0x1
#define CCHDEVICENAME 32

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

struct MONITORINFOEXW : MONITORINFO {
    WCHAR szDevice[CCHDEVICENAME];
};

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
// FALSE for another handle or a cbSize that is neither record's.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);

#pragma GCC visibility pop
