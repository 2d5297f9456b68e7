// The library's application object and settings: the renderer settings read from the
// profile orvmp.ini ($XDG_CONFIG_HOME/orvkv/, section "Settings"), the switches the graph
// builder reads, and the presenters' run-time record. The library never writes them.
#pragma once

#include "api/remote_control.h"
#include "renderers/renderer_settings.h"
#include "win/types.h"

#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

// The presenters' run-time switches and device capabilities. Only a host changes the tearing
// test, the statistics level and the statistics reset.
struct CRendererData {
    // The D3DX 9 library of release 43 ("d3dx9_43.dll"); null when it cannot be loaded,
    // tried again on the next call.
    HMODULE LoadD3DX9();
    // 100 ns units of the performance counter (timeGetTime without one).
    static int64_t GetPreciseTime();

    HMODULE d3dx9Module = nullptr;
    int d3dx9SdkRelease = 0;
    bool tearingTest = false;
    int tearingPosition = 0;
    // 0 none; 1, 2, 3 statistics with decreasing detail.
    int statsLevel = 0;
    bool resetStats = false;
    std::wstring d3dx9ModuleName;
    // Written at device creation.
    bool floatVolumeFiltering = true;
    bool tenBitFiltering = true;
};

struct RendererSettings {
    bool ResetDevice = true;
    PresenterSettingsEVR Presenter;
    int32_t APSurfaceUsage = 2;
    int32_t DX9Resizer = 1;
    bool VMR9MixerMode = true;
    bool VMRMixerYUV = false;
    int32_t EVRBuffers = 5;
    int32_t SPCSize = 4;
    int32_t SPCMaxRes = 2;
    bool SPCPow2Tex = true;
    bool SPCAllowAnimationWhenBuffering = true;
    std::wstring D3D9RenderDevice;
};

class CAppSettings {
public:
    CAppSettings();
    virtual ~CAppSettings() = default;
    // false: reads every key (absent keys keep their defaults); true: writes them.
    void UpdateData(bool save);
    std::wstring SelectedAudioRenderer() const;

    RendererSettings Renderer;
    bool AcceleratedFormatFlags[4] = {};
    bool VideoFormatFlags[15] = {};
    std::wstring AudioRendererDisplayName;
    bool DownsampleTo44100 = false;
    bool AudioTimeShiftEnabled = false;
    int32_t AudioTimeShiftMs = 0;
    bool CustomChannelMapping = false;
    DWORD SpeakerToChannelMap[18][18] = {};
    bool AudioNormalize = false;
    bool AudioNormalizeRecover = false;
    float AudioBoostDb = 0;
    SubtitleStyle SubtitleDefaultStyle;
    // The remote-control clients and the commands they look buttons up in; nothing here
    // fills the list, gives the clients a window or connects them.
    std::vector<RemoteCommand> RemoteCommands;
    CWinLircClient WinLircClient {RemoteCommands};
    CUIceClient UIceClient {RemoteCommands};
};

class CORVMPApp {
public:
    CORVMPApp();
    // COM for the calling thread, once per thread; false when it cannot be initialised.
    bool EnsureComForThisThread();

    CRendererData RendererData;
    std::wstring AudioRendererOverride;
    CAppSettings Settings;
};

// Made on first use, settings loaded then.
CORVMPApp& GetApp();
CAppSettings& GetAppSettings();
CRendererData& GetRendererData();
RendererSettings& GetRendererSettings();
// The profile file: $XDG_CONFIG_HOME/orvkv/orvmp.ini (default ~/.config).
std::wstring ProfilePath();

// Profile values in the binary form: two letters a byte, low four bits first ('A' + value).
bool GetProfileBinary(const std::wstring& section, const std::wstring& key, std::string& bytes);
bool WriteProfileBinary(const std::wstring& section, const std::wstring& key, const void* data, size_t size);

// The library carries no resources here: always false, with `text` emptied.
bool LoadResourceText(int id, const wchar_t* type, std::string& text);

#pragma GCC visibility pop
