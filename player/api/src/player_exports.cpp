/*
 * Gives a host one playback session per process through plain C functions. A load builds a
 * DirectShow graph for a window and caches its control, seeking and audio interfaces; the other
 * graph calls work on these and do nothing, or return a neutral or error value, while they are
 * null. Calls that reach the graph first make COM ready on the calling thread. The session's state
 * number (0 nothing loaded, 1 loaded, 2 run, 3 paused, 4 stopped) is kept apart from the graph's
 * own state, and ORVPlay chooses its branch by it.
 */
#include "api/orvmp.h"

#include "api/app_settings.h"
#include "api/dshow_util.h"
#include "api/library_state.h"
#include "api/snapshot.h"
#include "audio/dsound_renderer.h" // registers the system sound renderer in this process
#include "graph/fg_manager.h"
#include "renderers/presenter.h"

#include <cstdio>
#include <cwctype>

using com::ComPtr;

// ORVLoad puts this text first in the host's error buffer, even when the load succeeded.
std::wstring g_RendererCreateError;
std::atomic<int> g_SkinChangeFlag{0};

namespace {

struct PlayerSession {
    ComPtr<ISubPicAllocatorPresenter> presenter;
    ComPtr<IGraphBuilder2> graph;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaControl> control;
    ComPtr<IBasicAudio> audio;
    int state = 0;
    std::wstring path;
    HWND window = nullptr;
};

PlayerSession& Session()
{
    static PlayerSession session;
    return session;
}

// Compares character by character without regard to case, so "C:\A.MKV" matches "c:\a.mkv".
// Nothing is normalised: the same file spelled with other separators counts as different and makes
// ORVPlay load it again.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// A graph is stopped, its presenter let go, and it leaves the running object table
// before it is released.
void ReleaseGraph(PlayerSession& s)
{
    if (s.control)
        s.control->Stop();
    s.presenter.Reset();
    s.control.Reset();
    s.seeking.Reset();
    s.audio.Reset();
    if (s.graph) {
        s.graph->RevokeFromRunningObjectTable();
        s.graph.Reset();
    }
}

// `report` receives why nothing of the file rendered (empty on success).
bool Load(HWND window, const std::wstring& path, std::wstring* report = nullptr)
{
    PlayerSession& s = Session();
    ReleaseGraph(s);
    auto* manager = new CFGManagerPlayer(window);
    // This temporary reference keeps the manager alive during the query. Once it is dropped,
    // `graph` is the owner, and `manager` may be used only as long as `graph` holds on.
    manager->NonDelegatingAddRef();
    ComPtr<IGraphBuilder2> graph;
    manager->NonDelegatingQueryInterface(IID_IGraphBuilder2, graph.AsVoid());
    manager->NonDelegatingRelease();
    if (!graph)
        return false;
    HRESULT hr = graph->RenderFile(path.c_str(), nullptr);
    if (report)
        *report = manager->GetRenderReport();
    if (FAILED(hr)) {
        // A graph that did not render is not kept half-built.
        ComPtr<IMediaControl> control = graph.As<IMediaControl>();
        if (control)
            control->Stop();
        graph->RevokeFromRunningObjectTable();
        s.state = 0;
        return false;
    }
    s.graph = graph;
    s.control = graph.As<IMediaControl>();
    s.seeking = graph.As<IMediaSeeking>();
    s.audio = graph.As<IBasicAudio>();
    s.window = window;
    s.path = path;
    s.state = 1;
    return true;
}

// At most 1023 characters; a longer text is cut after its last whole line that fits.
void CopyError(wchar_t* error, const std::wstring& text)
{
    if (!error)
        return;
    // The buffer must hold 1024 characters, terminator included. A text of 1500 characters with
    // line breaks at 400 and 900 is cut to its first 900; with no break to cut at, it is cut at
    // 1023.
    size_t n = text.size();
    if (n > 1023) {
        size_t end = text.rfind(L'\n', 1023);
        n = end == std::wstring::npos || end == 0 ? 1023 : end;
    }
    text.copy(error, n);
    error[n] = L'\0';
}

bool Com()
{
    return GetApp().EnsureComForThisThread();
}

} // namespace

int ORVSessionState()
{
    return Session().state;
}

extern "C" {

int ORVLoad(HWND window, CString path, wchar_t* error)
{
    if (!Com()) {
        CopyError(error, L"OleInitialize failed!");
        return 0;
    }
    std::wstring report;
    bool ok = Load(window, std::wstring(path.GetString()), &report);
    // On success the text stays the presenter's alone: a host takes any other text for a
    // failure of the library.
    std::wstring text = g_RendererCreateError;
    if (!ok && !report.empty())
        text += (text.empty() ? L"" : L"\n") + report;
    CopyError(error, text);
    return ok ? 1 : 0;
}

void ORVClose()
{
    // The result is ignored because the references have to be let go in either case. The window
    // stays in the session, and a later ORVPlay of another path loads into it.
    Com();
    PlayerSession& s = Session();
    ReleaseGraph(s);
}

void ORVPlay(CString pathText, RECT window, RECT video)
{
    if (!Com())
        return;
    PlayerSession& s = Session();
    std::wstring path(pathText.GetString());
    // Another path is loaded into the window of the last load. Load releases the old graph first,
    // so a failure leaves no graph and the next test ends the call.
    if (!SameText(path, s.path))
        Load(s.window, path);
    if (!s.graph)
        return;
    // State 2 needs nothing, since ORVRun has already started the graph.
    switch (s.state) {
    case 1: {
        // The old presenter goes only when the graph yields a new one, so a second play of
        // the loaded file keeps positioning and snapshots working.
        ComPtr<ISubPicAllocatorPresenter> presenter;
        if (SUCCEEDED(s.graph->FindCreatedInterface(IID_ISubPicAllocatorPresenter, presenter.AsVoid(), TRUE)))
            s.presenter = presenter;
        if (s.seeking)
            s.seeking->SetRate(1.0);
        if (s.control)
            s.control->Run();
        if (s.presenter) {
            s.presenter->SetVideoPosition(window, video);
            s.presenter->SetVideoRotation(Vector3(0, 0, 0), true);
        }
        break;
    }
    case 3:
    case 4:
        if (s.seeking)
            s.seeking->SetRate(1.0);
        if (s.control)
            s.control->Run();
        break;
    default:
        break;
    }
}

void ORVPause()
{
    if (!Com())
        return;
    PlayerSession& s = Session();
    if (!s.control)
        return;
    s.control->Pause();
    s.state = 3;
}

void ORVRun()
{
    if (!Com())
        return;
    PlayerSession& s = Session();
    if (!s.control)
        return;
    if (s.seeking)
        s.seeking->SetRate(1.0);
    s.control->Run();
    s.state = 2;
}

void ORVStop()
{
    if (!Com())
        return;
    PlayerSession& s = Session();
    if (!s.control)
        return;
    // Positioned after the stop: a seek while running would let the stream time between the
    // two calls count into the stopped position.
    s.control->Stop();
    if (s.seeking) {
        LONGLONG zero = 0;
        // NoPositioning leaves the stop position alone; only the current position goes back to
        // zero.
        s.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    s.state = 4;
}

// The position is absolute and, in DirectShow's default time format, counts 100 ns units. The
// session's state number does not change.
HRESULT ORVSeek(REFERENCE_TIME* position)
{
    if (!Com())
        return E_UNEXPECTED;
    PlayerSession& s = Session();
    if (!s.seeking)
        return E_UNEXPECTED;
    return s.seeking->SetPositions(position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT ORVGetTmValue(LONGLONG* position, LONGLONG* duration)
{
    if (!Com())
        return E_UNEXPECTED;
    PlayerSession& s = Session();
    if (!s.seeking)
        return E_UNEXPECTED;
    s.seeking->GetCurrentPosition(position);
    // The caller gets the result of the duration query alone.
    return s.seeking->GetDuration(duration);
}

CString ORVGetTmInfo()
{
    // Both start at zero, so a text is returned even with no graph loaded.
    LONGLONG position = 0, duration = 0;
    if (Com()) {
        PlayerSession& s = Session();
        if (s.seeking) {
            s.seeking->GetCurrentPosition(&position);
            s.seeking->GetDuration(&duration);
        }
    }
    DVD_HMSF_TIMECODE p = ReferenceTimeToHms(position);
    DVD_HMSF_TIMECODE d = ReferenceTimeToHms(duration);
    // Each field is a byte of at most three digits, so the text never exceeds 23 characters.
    wchar_t text[64];
    std::swprintf(text, 64, L"%02d:%02d:%02d/%02d:%02d:%02d", p.bHours, p.bMinutes, p.bSeconds, d.bHours, d.bMinutes,
                  d.bSeconds);
    return CString(text);
}

long ORVGetMediaState()
{
    if (!Com())
        return -1;
    PlayerSession& s = Session();
    OAFilterState state = -1;
    // The zero timeout means no waiting for a state change to finish. The values are DirectShow's
    // (0 stopped, 1 paused, 2 running), not the session's numbers; -1 stands for no graph or no
    // answer.
    if (s.control)
        s.control->GetState(0, &state);
    return state;
}

void ORVSnap(CString path)
{
    if (!Com())
        return;
    PlayerSession& s = Session();
    if (!s.control)
        return;
    // The presenter is fetched by ORVPlay, so before the first play it is null and SaveSnapshot
    // writes no picture.
    SaveSnapshot(s.control, s.presenter, std::wstring(path.GetString()));
}

HRESULT ORVVolume(int volume)
{
    if (!Com())
        return E_UNEXPECTED;
    PlayerSession& s = Session();
    if (!s.audio)
        return E_UNEXPECTED;
    // Volume is in hundredths of a decibel. 1 to 99 map linearly to -4950 to -50, so 50 gives 2500
    // - 5000 = -2500, or -25 dB. Zero jumps to -10000, which is silence, instead of following the
    // line to -5000.
    LONG v;
    if (volume <= 0)
        v = -10000;
    else if (volume >= 100)
        v = 0;
    else
        v = volume * 5000 / 100 - 5000;
    s.audio->put_Balance(0);
    return s.audio->put_Volume(v);
}

void ORVChangeSkin(int flag)
{
    // Touches neither COM nor the session, only the atomic.
    g_SkinChangeFlag.store(flag);
}

} // extern "C"
