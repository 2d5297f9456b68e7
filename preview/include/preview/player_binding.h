// The main program's binding to the player library ("orvmp.dll", liborvmp.so here): which
// files go to it, loading it from the program folder, its twelve bound exports and thin
// wrappers over them. The export types come from the library's own header, so the binding,
// the library and the tests' stand-in cannot drift apart.
//
// Threads: the play service's command thread makes every call except the volume, which the
// GUI thread makes; the module and the pointers are guarded by one lock, the failed flag is
// atomic. Calls into the library are made outside that lock.
#pragma once

#include "api/orvmp.h"
#include "mfc/cstring.h"
#include "win/system_info.h"

// The error buffer of LoadPlayerLibrary, terminator included.
inline constexpr int kPlayerLibraryErrorChars = 1024;

// The twelve bound exports, in the order they are looked up.
struct PlayerLibraryExports {
    decltype(&ORVLoad) load = nullptr;
    decltype(&ORVClose) close = nullptr;
    decltype(&ORVGetTmValue) getTmValue = nullptr;
    decltype(&ORVGetTmInfo) getTmInfo = nullptr;
    decltype(&ORVPlay) play = nullptr;
    decltype(&ORVSeek) seek = nullptr;
    decltype(&ORVPause) pause = nullptr;
    decltype(&ORVRun) run = nullptr;
    decltype(&ORVStop) stop = nullptr;
    decltype(&ORVSnap) snap = nullptr;
    decltype(&ORVVolume) volume = nullptr;
    decltype(&ORVChangeSkin) changeSkin = nullptr;
};

// A copy of the bound pointers (all null while unbound).
PlayerLibraryExports BoundPlayerExports();

// True for a path ending in ".ts", ".mts" or ".m2ts" (any case) while the library has not
// failed in this process.
bool UsePlayerLibraryFor(const CString& path);
// Loads and binds the library when needed (the system must be NT 6 or later), opens `path`
// in `window` through ORVLoad and sets the library's volume (`volume` 0..255). Returns
// ORVLoad's result, or 0 when the library cannot be used. `error` holds
// kPlayerLibraryErrorChars characters; the caller clears it before the call.
int LoadPlayerLibrary(HWND window, wchar_t* error, CString path, int volume);
// Closes the library's file, frees the library and clears every bound pointer.
void UnloadPlayerLibrary();
void PlayWithPlayerLibrary(CString path, RECT window, RECT video);
void PausePlayerLibrary();
void RunPlayerLibrary();
void StopPlayerLibrary();
// `volume` on the library's scale (0..100).
void SetPlayerLibraryVolume(int volume);
void MarkPlayerLibraryFailed();
bool IsPlayerLibraryFailed();
bool IsPlayerLibraryLoaded();
// -1 version unknown, 1 the 9x platform, 3 NT 6 or later, 2 an older NT, 0 other.
int GetWindowsPlatformKind();
// The program's volume (0..255) on the library's scale: x * 100 / 256, truncated.
int PlayerLibraryVolume(int volume);

// For tests: the version query behind GetWindowsPlatformKind (null restores the system's),
// and a fresh process state (library freed, failed flag cleared).
using VersionQuery = BOOL (*)(LPOSVERSIONINFOW);
void SetPlayerVersionQueryForTests(VersionQuery query);
void ResetPlayerLibraryForTests();
