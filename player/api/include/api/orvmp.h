// The thirteen exports of the player library liborvmp.so ("ORVMP.dll"): plain C functions
// over one player graph per process. Strings cross as wide CString values by value.
// Every export runs on the caller's thread; COM is initialised for that thread at its first
// call. Without a graph the exports answer E_UNEXPECTED, ORVGetMediaState -1,
// ORVGetTmInfo "00:00:00/00:00:00", and the others do nothing.
#pragma once

#include "dshow/streams.h"
#include "gui/types.h"
#include "mfc/cstring.h"
#include "win/dll_export.h"

#pragma GCC visibility push(default)

extern "C" {
// 1 when the file was rendered; `error` (1024 wide characters) receives the presenter
// error text and, when nothing rendered, one line for each reason (a missing file, a source
// that failed with its load report, each pin no filter took with its types), cut at a line
// end to at most 1023 characters.
ORV_DLL_EXPORT int ORVLoad(HWND window, CString path, wchar_t* error);
ORV_DLL_EXPORT void ORVClose();
ORV_DLL_EXPORT void ORVPlay(CString path, RECT window, RECT video);
ORV_DLL_EXPORT void ORVPause();
ORV_DLL_EXPORT void ORVRun();
ORV_DLL_EXPORT void ORVStop();
ORV_DLL_EXPORT HRESULT ORVSeek(REFERENCE_TIME* position);
ORV_DLL_EXPORT HRESULT ORVGetTmValue(LONGLONG* position, LONGLONG* duration);
ORV_DLL_EXPORT CString ORVGetTmInfo();
ORV_DLL_EXPORT long ORVGetMediaState();
ORV_DLL_EXPORT void ORVSnap(CString path);
ORV_DLL_EXPORT HRESULT ORVVolume(int volume);
ORV_DLL_EXPORT void ORVChangeSkin(int flag);
}

// The front end's own bookkeeping of the last command (0 none, 1 loaded, 2 running,
// 3 paused, 4 stopped), for hosts and tests that link the library statically.
int ORVSessionState();

#pragma GCC visibility pop
