// The probe library: built twice from one source, once loaded by name with LoadLibraryW
// ("ProbePlugin.dll") and once linked at build time (libprobelinked.so). Each copy has a
// window class, a thread and a private counter of its own, and reaches the platform only
// through the platform libraries of the process.
#pragma once

#include "gui/winuser.h"
#include "win/dll_export.h"
#include "win/windows.h"

#include <cstdint>

// Sent: returns wParam * 2 + 1 and counts the call.
constexpr UINT kProbeSent = WM_APP + 1;
// Posted: counted.
constexpr UINT kProbePosted = WM_APP + 2;

struct ProbeCounts {
    int32_t sent;
    int32_t posted;
    int32_t timerTicks;
};

extern "C" {

// Copies the copy's tag ("Plugin" or "Linked") into the caller's buffer; returns its length.
ORV_DLL_EXPORT int ProbeModuleTag(wchar_t* buffer, int size);

// A window of the library's own class and procedure: a child of `parent`, or a visible
// top-level window when `parent` is null. Its counts start at zero.
ORV_DLL_EXPORT HWND ProbeCreateWindow(HWND parent, LPCWSTR title, int x, int y, int width, int height);
ORV_DLL_EXPORT BOOL ProbeIsWindow(HWND window);
// Posts kProbePosted to the window and starts a 10 ms timer that stops itself after `ticks`.
ORV_DLL_EXPORT BOOL ProbeArm(HWND window, UINT ticks);
ORV_DLL_EXPORT void ProbeGetCounts(ProbeCounts* counts);
ORV_DLL_EXPORT LRESULT ProbeSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
ORV_DLL_EXPORT DWORD ProbeObjectType(HGDIOBJ object);

// A manual-reset event, not signalled.
ORV_DLL_EXPORT HANDLE ProbeCreateEvent();
// A thread of the library that writes its own id into *seenThreadId, sets `event` and ends
// with `exitCode`.
ORV_DLL_EXPORT HANDLE ProbeStartThread(HANDLE event, DWORD exitCode, DWORD* seenThreadId);
ORV_DLL_EXPORT DWORD ProbeCurrentThreadId();
// Sets the calling thread's last error and fails.
ORV_DLL_EXPORT BOOL ProbeFail(DWORD error);
ORV_DLL_EXPORT DWORD ProbeLastError();

// Adds to the library's private counter copy; returns its total.
ORV_DLL_EXPORT int ProbeCounterAdd(int amount);

} // extern "C"
