// System checks of the shared helpers.
#include "api/system_checks.h"

#include "d3d9/d3d9.h"
#include "gui/monitor.h"
#include "mfc/exception.h"
#include "mfc/file.h"
#include "win/shell_path.h"
#include "win/version_check.h"

// VerifyVersionInfoW compares only the major version here, and VER_GREATER_EQUAL lets 6 and
// anything above it pass, while 5 fails.
bool IsWindowsVistaOrLater()
{
    OSVERSIONINFOEXW info {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = 6;
    return VerifyVersionInfoW(&info, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL)) !=
           FALSE;
}

std::wstring GetFileExtension(const std::wstring& path)
{
    // The result keeps the dot, so "a.mkv" gives ".mkv". A path without an extension gives an
    // empty string.
    return PathFindExtensionW(path.c_str());
}

bool GetFileStatusNoThrow(const wchar_t* path, CFileStatus& status)
{
    try {
        return CFile::GetStatus(path, status) != FALSE;
    } catch (CException* e) {
        // MFC exceptions are caught by pointer, so the handler has to free them itself.
        e->Delete();
        return false;
    }
}

UINT GetAdapterForWindow(IDirect3D9* d3d, HWND window)
{
    if (!d3d || !window)
        return 0;
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    const UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i)
        if (d3d->GetAdapterMonitor(i) == monitor)
            return i;
    // Adapter 0 also answers for a monitor that no adapter reports.
    return 0;
}
