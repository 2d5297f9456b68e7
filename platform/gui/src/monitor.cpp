// The one monitor: the back end's screen.
#include "gui/monitor.h"

#include "gui/input.h"

#include <cwchar>

namespace {

// Reports a single primary monitor under one fixed handle, whatever window, point or rectangle is
// asked about, with the screen size as both its full and its work area.
HMONITOR TheMonitor()
{
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x7D000001));
}

} // namespace

HMONITOR MonitorFromWindow(HWND, DWORD) { return TheMonitor(); }
HMONITOR MonitorFromPoint(POINT, DWORD) { return TheMonitor(); }
HMONITOR MonitorFromRect(LPCRECT, DWORD) { return TheMonitor(); }

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info)
{
    // cbSize tells which structure the caller allocated; the device name is written only into the
    // larger one.
    if (monitor != TheMonitor() || !info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW)))
        return FALSE;
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    info->rcMonitor = screen;
    info->rcWork = screen;
    info->dwFlags = MONITORINFOF_PRIMARY;
    if (info->cbSize == sizeof(MONITORINFOEXW))
        std::wcsncpy(static_cast<MONITORINFOEXW*>(info)->szDevice, L"\\\\.\\DISPLAY1", CCHDEVICENAME);
    return TRUE;
}
