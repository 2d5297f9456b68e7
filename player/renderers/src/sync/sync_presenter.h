// The synchronising renderer: CSyncRenderer (the filter the graph sees, aggregating the
// system EVR), CBaseAP (its Direct3D 9 base presenter, on the Direct3D 9 presenter and
// rendering engine) and CSyncAP (the EVR presenter with its mixer and presentation threads).
// Every painted frame feeds the display/clock controller.
// Platform: no scan line is readable on the software device, so the raster paths (sync
// offset, vertical-blank snap, refresh measurement) run only through the replaceable raster
// reader; there is no Ex device and no pin hook (segment start 0, sample times not hooked).
#pragma once

#include "display_control_settings.h"
#include "dx9_presenter.h"
#include "sync_controller.h"
#include "sync_scheduler.h"
#include "sync_statistics.h"
#include "sync_timing.h"

#include "audio/dsound_renderer.h"
#include "dshow/filters.h"
#include "dshow/graph.h"
#include "dshow/stream_select.h"
#include "dxva/dxva2api.h"
#include "renderers/evr.h"
#include "mf/evr.h"
#include "mf/mfidl.h"

#include <atomic>
#include <list>
#include <memory>
#include <thread>


namespace TempoSync {

// Set by IVMRDecoderQueueing9: an upstream filter asks the pin hook to record sample times.
extern std::atomic<bool> g_recordSampleTimes;

class CBaseAP;

class CSyncRenderer final : public CUnknown, public IVMRDecoderQueueing9, public IVMRMixerBitmap9, public IBaseFilter {
public:
    CSyncRenderer(const wchar_t* name, HRESULT& hr, CBaseAP* presenter);
    ~CSyncRenderer() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Creates the inner EVR with this object as its outer unknown.
    HRESULT AggregateEvr();
    void ForgetPresenter() { m_presenter = nullptr; }

    HRESULT EnableQueueing() override;
    HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* parameters) override;
    HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters) override;
    HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;

private:
    template <class F> HRESULT Forward(F&& call);

    com::ComPtr<IUnknown> m_inner;
    CBaseAP* m_presenter;
};

class CBaseAP : public renderers::CDX9AllocatorPresenter {
public:
    CBaseAP(HWND window, bool fullScreen, HRESULT& result, std::wstring& error);
    ~CBaseAP() override;

    bool PaintFrame(bool all) override;
    bool RequestDeviceReset() override { return true; }
    void AfterDeviceReset() override;

    // Resets the device in place: the renderer's pins are taken out of the graph meanwhile
    // and put back whether or not the reset worked. Nothing in the library calls it.
    HRESULT ResetDevice3D(std::wstring& error);
    double GetDisplayPeriod() const;
    void MeasureRefreshTiming();
    void ResetSyncStatistics();
    void DrawSyncStatistics();
    void DrawTextShadowed(RECT rect, const std::wstring& text);
    // The report's inputs as they stand.
    renderers::sync::SyncReportState ReportState();
    void GetAlphaBitmap(VMR9AlphaBitmap& parameters);

    renderers::sync::CSyncController& Controller() { return *m_controller; }
    renderers::sync::CSyncTiming& Timing() { return m_timing; }
    bool SnapToVsync() const { return m_snapToVsync; }
    int64_t EstimatedVBlank() const { return m_estimatedVBlank; }
    double CycleDifference() const { return m_cycleDifference; }
    bool ScanLineReadable() const { return m_scanLineReadable; }
    int FramesDrawn() const { return m_framesDrawn; }
    int FramesDropped() const { return m_framesDropped; }
    int BufferCount() const { return m_surfaceCount; }
    const std::array<std::wstring, 10>& StatusMessages() const { return m_statusMessages; }
    // The graph's reference clock time (100 ns), 0 without one.
    int64_t ReferenceTime();

    // Tests and the playback tool: called after every present with the painted sample time,
    // on the painting thread. Set before playing.
    void SetPaintObserver(std::function<void(int64_t)> observer) { m_paintObserver = std::move(observer); }

    CSyncRenderer* m_outer = nullptr;

protected:
    std::function<void(int64_t)> m_paintObserver;
    renderers::sync::CSyncTiming m_timing;
    std::unique_ptr<renderers::sync::CSyncController> m_controller;
    std::array<std::wstring, 10> m_statusMessages;
    std::atomic<int> m_buffersInUse{0};
    std::atomic<int> m_waitMs{0};
    int m_scanLineAtEntry = 0;
    std::atomic<bool> m_snapToVsync{false};
    std::atomic<int64_t> m_estimatedVBlank{0};
    std::atomic<bool> m_scanLineReadable{true};
    double m_cycleDifference = 1.0;
    double m_frameCycle = 0;
    // Kept by the presentation thread for the frame cycle and the report.
    std::atomic<int64_t> m_paintSampleTime{0}, m_paintPreviousSampleTime{0};
    std::atomic<int> m_shiftForReport{0};
    std::atomic<int64_t> m_hysteresisForReport{0};
    std::atomic<int> m_framesDrawn{0}, m_framesDropped{0};
    com::ComPtr<IReferenceClock> m_referenceClock;
    com::ComPtr<IAMAudioRendererStats> m_audioStats;
    CCritSec m_clockLock; // guards the two pointers above
};

class CSyncAP final : public CBaseAP,
                      public IMFGetService,
                      public IMFTopologyServiceLookupClient,
                      public IMFVideoDeviceID,
                      public IMFVideoPresenter,
                      public IDirect3DDeviceManager9,
                      public IMFAsyncCallback,
                      public IQualProp,
                      public IMFRateSupport,
                      public CDisplayControlSettings,
                      public ISyncClockAdviser {
public:
    CSyncAP(HWND window, bool fullScreen, HRESULT& result, std::wstring& error);
    ~CSyncAP() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ISubPicAllocatorPresenter
    HRESULT CreateRendererFilter(IUnknown** renderer) override;
    bool ResetDevice() override;
    void AfterDeviceReset() override;
    using CBaseAP::GetCurrentImage;
    using CBaseAP::GetNativeVideoSize;
    using CBaseAP::SetVideoPosition;

    // IMFTopologyServiceLookupClient
    HRESULT InitServicePointers(IMFTopologyServiceLookup* lookup) override;
    HRESULT ReleaseServicePointers() override;
    // IMFClockStateSink
    HRESULT OnClockStart(MFTIME, LONGLONG) override;
    HRESULT OnClockStop(MFTIME) override;
    HRESULT OnClockPause(MFTIME) override;
    HRESULT OnClockRestart(MFTIME) override;
    HRESULT OnClockSetRate(MFTIME, float) override { return E_NOTIMPL; }
    // IMFVideoPresenter
    HRESULT ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) override;
    HRESULT GetCurrentMediaType(IMFVideoMediaType** type) override;
    // IMFGetService, IMFVideoDeviceID
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    HRESULT GetDeviceID(IID* id) override;
    // IDirect3DDeviceManager9
    HRESULT ResetDevice(IDirect3DDevice9* device, UINT token) override;
    HRESULT OpenDeviceHandle(HANDLE* handle) override;
    HRESULT CloseDeviceHandle(HANDLE handle) override;
    HRESULT TestDevice(HANDLE handle) override;
    HRESULT LockDevice(HANDLE handle, IDirect3DDevice9** device, BOOL block) override;
    HRESULT UnlockDevice(HANDLE handle, BOOL saveState) override;
    HRESULT GetVideoService(HANDLE handle, REFIID riid, void** service) override;
    // IMFAsyncCallback
    HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Invoke(IMFAsyncResult*) override { return E_NOTIMPL; }
    // IQualProp
    HRESULT get_FramesDroppedInRenderer(int* frames) override;
    HRESULT get_FramesDrawn(int* frames) override;
    HRESULT get_AvgFrameRate(int* rate) override;
    HRESULT get_Jitter(int* jitter) override;
    HRESULT get_AvgSyncOffset(int* offset) override;
    HRESULT get_DevSyncOffset(int* offset) override;
    // IMFRateSupport
    HRESULT GetSlowestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
    HRESULT GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
    HRESULT IsRateSupported(BOOL thin, float rate, float* nearest) override;
    // IMFVideoDisplayControl
    HRESULT GetNativeVideoSize(SIZE* video, SIZE* aspectRatio) override;
    HRESULT GetIdealVideoSize(SIZE* minimum, SIZE* maximum) override;
    HRESULT SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT destination) override;
    HRESULT GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination) override;
    HRESULT SetVideoWindow(HWND window) override;
    HRESULT GetVideoWindow(HWND* window) override;
    HRESULT RepaintVideo() override;
    HRESULT GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetFullscreen(BOOL) override { return E_NOTIMPL; }
    HRESULT GetFullscreen(BOOL*) override { return E_NOTIMPL; }
    // ISyncClockAdviser
    HRESULT AdviseSyncClock(IAdjustableClock* clock) override;

    // Tests and the statistics.
    static int BufferCountFor(int surfaceUsage, int evrBuffers);
    static int SubtypeMerit(const GUID& subtype);
    int RenderState() const { return m_renderState; }
    int FreeSamples();
    int ScheduledSamples();
    bool Prerolled() const { return m_scheduler.Prerolled(); }
    HRESULT NegotiateOutputType();
    // The mixer's frames into the scheduled list, as the mixer thread does each 1 ms.
    HRESULT MixOnce();

private:
    using SampleList = std::list<com::ComPtr<IMFSample>>;
    void StartWorkerThreads();
    void StopWorkerThreads();
    void MixerThread();
    void PresentThread();
    HRESULT BeginStreaming();
    bool TakeFreeSample(com::ComPtr<IMFSample>& sample);
    void ReturnSample(com::ComPtr<IMFSample> sample, bool tail);
    void FlushScheduled();
    void FlushAll();
    HRESULT SetMediaType(IMFMediaType* type);
    HRESULT ProposeType(IMFMediaType* mixerType, com::ComPtr<IMFMediaType>& proposed);
    HRESULT CreateSamples();
    void Notify(LONG code, LONG_PTR p1, LONG_PTR p2);
    void WaitHandled(std::atomic<bool>& flag);

    com::ComPtr<IMFTransform> m_mixer;
    com::ComPtr<IMediaEventSink> m_sink;
    com::ComPtr<IMFClock> m_clock;
    com::ComPtr<IDirect3DDeviceManager9> m_deviceManager;
    UINT m_resetToken = 0;
    com::ComPtr<IMFMediaType> m_mediaType;
    HMODULE m_dxva2 = nullptr, m_evr = nullptr, m_avrt = nullptr;
    HRESULT (*m_createDeviceManager)(UINT*, IDirect3DDeviceManager9**) = nullptr;
    HRESULT (*m_createSurfaceBuffer)(REFIID, IUnknown*, BOOL, IMFMediaBuffer**) = nullptr;
    HRESULT (*m_createSampleFromSurface)(IUnknown*, IMFSample**) = nullptr;
    HRESULT (*m_createVideoMediaType)(const MFVIDEOFORMAT*, IMFVideoMediaType**) = nullptr;
    HANDLE (*m_avSetCharacteristics)(LPCWSTR, DWORD*) = nullptr;
    BOOL (*m_avSetPriority)(HANDLE, int) = nullptr;
    BOOL (*m_avRevert)(HANDLE) = nullptr;

    CCritSec m_sampleQueueLock;
    CCritSec m_mixerLock;
    SampleList m_freeSamples, m_scheduledSamples;
    HANDLE m_quitEvent = nullptr, m_flushEvent = nullptr, m_skipEvent = nullptr;
    std::atomic<bool> m_quit{false}, m_flush{false}, m_skip{false};
    std::thread m_mixerThread, m_presentThread;
    std::atomic<int> m_renderState{3};
    std::atomic<bool> m_pendingRenegotiate{false}, m_pendingEndOfStream{false};
    std::atomic<bool> m_stepping{false};
    std::atomic<int> m_stepCount{0};
    std::atomic<int> m_lastOutputRange{-1};
    bool m_inputHooked = false;
    renderers::sync::CSyncScheduler m_scheduler;
};

} // namespace TempoSync
