// System checks of the shared helpers: the Windows version, a file's extension and status
// without exceptions, and the Direct3D adapter that shows a window.
#pragma once

#include "mfc/file_status.h"
#include "gui/types.h"

#include <string>

#pragma GCC visibility push(default)

struct IDirect3D9;

// True for Windows 6 or later (asked with VerifyVersionInfoW).
bool IsWindowsVistaOrLater();
// The extension of the path's last element with its dot; empty when it has none.
std::wstring GetFileExtension(const std::wstring& path);
// The framework's file status; false instead of an exception, and for a missing file.
bool GetFileStatusNoThrow(const wchar_t* path, CFileStatus& status);
// The index of the adapter whose monitor is the window's nearest; 0 when none or for nulls.
UINT GetAdapterForWindow(IDirect3D9* d3d, HWND window);

#pragma GCC visibility pop
