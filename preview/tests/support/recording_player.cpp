// A stand-in for the player library: the same exports, each appending one line to the file
// named by ORVMP_RECORD. ORVLoad answers ORVMP_LOAD_RESULT (default 1) and copies
// ORVMP_LOAD_ERROR into the error buffer when set.
#include "api/orvmp.h"
#include "win/text.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void Record(const std::string& line)
{
    const char* path = getenv("ORVMP_RECORD");
    if (!path)
        return;
    if (FILE* f = fopen(path, "a")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

std::string Text(const CString& s) { return win::ToUtf8(std::wstring(s.View())); }

std::string Rect(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

} // namespace

extern "C" {

ORV_DLL_EXPORT int ORVLoad(HWND window, CString path, wchar_t* error)
{
    Record("load " + std::to_string(reinterpret_cast<uintptr_t>(window)) + " " + Text(path));
    if (const char* text = getenv("ORVMP_LOAD_ERROR")) {
        const std::wstring wide = win::FromUtf8(text);
        wcsncpy(error, wide.c_str(), 1023);
        error[1023] = L'\0';
    }
    const char* result = getenv("ORVMP_LOAD_RESULT");
    return result ? atoi(result) : 1;
}

ORV_DLL_EXPORT void ORVClose() { Record("close"); }
ORV_DLL_EXPORT void ORVPlay(CString path, RECT window, RECT video)
{
    Record("play " + Text(path) + " " + Rect(window) + " " + Rect(video));
}
ORV_DLL_EXPORT void ORVPause() { Record("pause"); }
ORV_DLL_EXPORT void ORVRun() { Record("run"); }
ORV_DLL_EXPORT void ORVStop() { Record("stop"); }
ORV_DLL_EXPORT HRESULT ORVSeek(REFERENCE_TIME*) { Record("seek"); return 0; }
ORV_DLL_EXPORT HRESULT ORVGetTmValue(LONGLONG*, LONGLONG*) { Record("tmvalue"); return 0; }
ORV_DLL_EXPORT CString ORVGetTmInfo() { Record("tminfo"); return CString(L"00:00:00/00:00:00"); }
ORV_DLL_EXPORT long ORVGetMediaState() { return 0; }
ORV_DLL_EXPORT void ORVSnap(CString) { Record("snap"); }
ORV_DLL_EXPORT HRESULT ORVVolume(int volume) { Record("volume " + std::to_string(volume)); return 0; }
#ifndef ORVMP_WITHOUT_CHANGE_SKIN
ORV_DLL_EXPORT void ORVChangeSkin(int) { Record("skin"); }
#endif
}

// The header declares it for static users of the real library; the stand-in has none.
int ORVSessionState() { return 0; }
