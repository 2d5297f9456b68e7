// The Direct3D 9 presenter: the device for the video window, video surfaces, subpicture
// allocator and queue, statistics font; painting a frame with its subpictures, the alpha
// bitmap and the statistics, presenting it, the vertical-blank timing and the device resets.
// The platform's Direct3D 9 has no Ex interfaces, no shaders and no scan line: the device is
// made by Direct3DCreate9, resizing is linear, and the timing reads the raster through a
// reader that tests can replace (by default the device's GetRasterStatus).
#pragma once

#include "dx9_engine.h"
#include "dx9_subpic.h"

#include "dshow/vmr9.h"
#include "renderers/renderer_settings.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace renderers {

// The standard deviation of a ring of times around its mean; each deviation (as a 64-bit
// integer) also moves the extremes.
double RingDeviation(const int64_t* ring, int size, double mean, int64_t& minimum, int64_t& maximum);

class CDX9AllocatorPresenter : public CDX9RenderingEngine {
public:
    CDX9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, bool evrMode, std::wstring& error);
    ~CDX9AllocatorPresenter() override;

    bool PaintFrame(bool all) override;
    HRESULT GetCurrentImage(BYTE* dib, DWORD* size) override;
    HRESULT SetCustomPixelShader(const char* source, const char* profile) override;
    HRESULT SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace) override;
    bool ResetDevice() override;
    bool RequestDeviceReset() override;

    virtual HRESULT CreateD3DDevice(std::wstring& error);
    // For a new or reset device: capabilities, the engine's resources, the subpicture
    // allocator and queue, the statistics font, sprite and line.
    HRESULT CreateDeviceResources(std::wstring& error);
    virtual HRESULT AllocVideoSurfaces();
    virtual void FreeVideoSurfaces();
    virtual void AfterVerticalBlank(bool, int64_t) {}
    virtual void AfterDeviceReset() {}

    UINT FindWindowAdapter(IDirect3D9* d3d, bool identify);
    // Stores new overlay-bitmap parameters (by their size) marked as updated, then takes
    // the bitmap's pixels.
    void SetAlphaBitmapParameters(const VMR9AlphaBitmap& parameters);
    void ApplyAlphaBitmap();
    // Remakes the overlay texture from the held pixels when the parameters changed.
    void UpdateAlphaTexture();
    // After a present: lost, settings or composition changed, or moved to another adapter
    // (checked every 2 s with the ResetDevice setting).
    bool NeedsResetAfterPresent(HRESULT presented);
    // Whether a host registered a reset handler.
    static bool HostAnswersResets();
    // A requested reset: posted to the host, or done here without one. True when the
    // device is usable now.
    bool AnswerResetRequest();
    void PostResetRequest();
    bool SettingsChangeNeedsReset();

    // Timing.
    using RasterReader = std::function<HRESULT(D3DRASTER_STATUS*)>;
    void SetRasterReader(RasterReader reader);
    bool ReadRasterLine(int& scanLine, int& inVBlank, bool measure);
    int GetVBlankScanLine();
    bool WaitForScanLineRange(int& rasterStart, int rasterSize, bool waitIfInside, bool needAccurate, bool measure,
                              bool& deviceLocked);
    bool WaitForVerticalBlank(bool& waited, bool& deviceLocked);
    // The runtime's own lock is not reachable here: both do nothing.
    void LockDeviceAccess() {}
    void UnlockDeviceAccess() {}
    void RecordPaintInterval(int64_t time);
    void ClearStatistics();
    // One accepted vsync measurement (seconds per frame and per line) into the rings and the
    // moderated estimates.
    void AcceptVsyncMeasurement(double frameTime, double lineTime);
    double GetRefreshRate() const;
    double GetVideoFrameTime() const;
    double GetVideoFrameRate() const;
    void StartWorkerThreads();
    void StopWorkerThreads();

    // Statistics.
    void DrawStatistics();
    void DrawText(const RECT& rect, const std::wstring& text, int outline);

    IDirect3DDevice9* Device() const { return m_device.Get(); }
    D3DFORMAT SurfaceFormat() const { return m_surfaceFormat; }
    SIZE SubPicTextureSize() const { return m_subPicTextureSize; }

protected:
    void MeasureVsyncOnce();
    void VsyncThread();
    std::wstring SettingsLine() const;

    int m_refreshRate = 0;
    bool m_alternativeVSync = false;
    bool m_compositionEnabled = false;
    bool m_evrMode;
    std::atomic<int> m_newFrames{0};
    int m_syncOffsetMode = 0;
    bool m_fullScreen;
    bool m_recheckMediaType = true;
    DWORD m_renderThread = 0;
    PresenterSettingsEVR m_settings;
    bool m_compositionDisabledByUs = false;
    HRESULT (*m_dwmIsCompositionEnabled)(BOOL*) = nullptr;
    HRESULT (*m_dwmEnableComposition)(UINT) = nullptr;
    HMODULE m_dwmModule = nullptr;
    HMODULE m_d3d9Module = nullptr;
    CCritSec m_renderLock;
    std::wstring m_d3dExError;
    com::ComPtr<IDirect3DTexture9> m_alphaTexture;
    com::ComPtr<IDirect3DSurface9> m_alphaSurface;
    com::ComPtr<ID3DXLine> m_line;
    com::ComPtr<ID3DXFont> m_font;
    com::ComPtr<ID3DXSprite> m_sprite;
    int64_t m_lastAdapterCheck = 0;
    int m_tearingPosition = 0;
    VMR9AlphaBitmap m_alphaParameters{};
    std::vector<uint8_t> m_alphaPixels;
    RECT m_alphaRect{};
    int m_alphaPitch = 0;
    PD3DXLoadSurfaceFromMemory m_loadSurfaceFromMemory = nullptr;
    PD3DXLoadSurfaceFromSurface m_loadSurfaceFromSurface = nullptr;
    PD3DXCreateLine m_createLine = nullptr;
    PD3DXCreateFontW m_createFont = nullptr;
    PD3DXCreateSprite m_createSprite = nullptr;
    int m_vmrSurfaces = 0, m_vmrSurface = 0;
    int m_bufferedSamples = 0;
    CCritSec m_alphaLock;
    mutable std::mutex m_refreshLock;
    double m_textScale = 0;
    int64_t m_frameDuration = 0;
    double m_detectedFrameRate = 0, m_detectedFrameTime = 0;
    bool m_detected = false;
    std::array<std::wstring, 10> m_extraLines;
    std::wstring m_adapterDescription;
    DWORD m_adapterVendor = 0;
    std::wstring m_decoderName;
    bool m_interlaced = false;
    int m_frameType = 0;
    SIZE m_subPicTextureSize{};

    // Timing and statistics.
    RasterReader m_rasterReader;
    int m_largestScanLine = 0;
    int m_smallestScanLine = 300000;
    int m_scanLineOffset = 300000;
    int m_vsyncStartLine = 0, m_vsyncEndLine = 0;
    int64_t m_vsyncWaitTime = 0, m_deviceLockTime = 0;
    int m_endPresentLine = -100000;
    int64_t m_rasterStatusTime = 0, m_rasterStatusMin = 3000000000LL, m_rasterStatusMax = 0;
    int64_t m_paintTime = 0, m_paintTimeMin = 3000000000LL, m_paintTimeMax = 0;
    int64_t m_presentWait = 0, m_presentWaitMin = 3000000000LL, m_presentWaitMax = 0;
    int64_t m_gpuWait = 0;
    double m_clockRatio = 1.0;
    static constexpr int kJitterRing = 126;
    std::array<int64_t, kJitterRing> m_jitter{};
    int m_jitterIndex = 0;
    int64_t m_lastPaintTime = 0;
    double m_measuredFrameRate = 0, m_jitterDeviation = 0, m_averageFrameTime = 0;
    int64_t m_jitterMin = 0, m_jitterMax = 0;
    std::array<int64_t, kJitterRing> m_syncOffset{};
    int m_syncOffsetIndex = 0;
    bool m_syncOffsetValid = false;
    double m_syncOffsetMin = 0, m_syncOffsetMax = 0, m_syncOffsetAverage = 0, m_syncOffsetDeviation = 0;
    double m_detectedRefreshRate = 0, m_detectedLinesPerFrame = 0;
    double m_frameTimeEstimate = 0, m_frameTimeVelocity = 0;
    double m_lineTimeEstimate = 0, m_lineTimeVelocity = 0;
    int m_measurementCount = 0;
    std::array<double, 100> m_frameTimeRing{}, m_lineTimeRing{};

    // The vsync thread (EVR mode).
    HANDLE m_stopEvent = nullptr;
    std::thread m_vsyncThread;
    std::mutex m_threadLock;
    std::condition_variable m_threadEnded;
    bool m_threadDone = false;
};

} // namespace renderers
