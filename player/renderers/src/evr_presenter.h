// The EVR custom presenter: the Direct3D 9 presenter in EVR mode that hands the EVR's mixer
// its video surfaces as samples, negotiates the mixer's output type, and runs a mixer
// thread (pulling frames into samples) and a present thread (presenting each at its time
// through the scheduler, CEvrScheduler). Its renderer filter is COuterEVR.
// Decisions: with one surface the mixer fills the only sample (no sample kept in reserve);
// no vertical blank is readable here, so the present thread presents against the clock
// with the display mode's refresh period; a size change renegotiates the mixer output at
// the first sample of the new type, samples queued at the old size are shown at that size.
#pragma once

#include "display_control_settings.h"
#include "dx9_presenter.h"
#include "evr_scheduler.h"

#include "dshow/stream_select.h"
#include "dxva/dxva2api.h"
#include "mf/evr.h"
#include "mf/mfidl.h"

#include <atomic>
#include <condition_variable>
#include <thread>

namespace renderers {

class COuterEVR;

class CEVRAllocatorPresenter final : public CDX9AllocatorPresenter,
                                     public IMFVideoPresenter,
                                     public IMFTopologyServiceLookupClient,
                                     public IMFVideoDeviceID,
                                     public IMFGetService,
                                     public IMFAsyncCallback,
                                     public CDisplayControlSettings,
                                     public IQualProp,
                                     public IMFRateSupport {
public:
    CEVRAllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error);
    ~CEVRAllocatorPresenter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Presenter interface.
    HRESULT CreateRendererFilter(IUnknown** renderer) override;
    bool ResetDevice() override;
    bool RequestDeviceReset() override;
    // Fails until the mixer has put a frame in the surface it would read.
    HRESULT GetCurrentImage(BYTE* dib, DWORD* size) override;
    using CDX9AllocatorPresenter::SetVideoPosition;
    void AfterVerticalBlank(bool all, int64_t performanceTime) override;
    void AfterDeviceReset() override;

    // IMFClockStateSink
    HRESULT OnClockStart(MFTIME systemTime, LONGLONG clockStartOffset) override;
    HRESULT OnClockStop(MFTIME systemTime) override;
    HRESULT OnClockPause(MFTIME systemTime) override;
    HRESULT OnClockRestart(MFTIME systemTime) override;
    HRESULT OnClockSetRate(MFTIME systemTime, float rate) override;
    // IMFVideoPresenter
    HRESULT ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param) override;
    HRESULT GetCurrentMediaType(IMFVideoMediaType** type) override;
    // IMFTopologyServiceLookupClient
    HRESULT InitServicePointers(IMFTopologyServiceLookup* lookup) override;
    HRESULT ReleaseServicePointers() override;
    // IMFVideoDeviceID
    HRESULT GetDeviceID(IID* deviceId) override;
    // IMFGetService
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    // IMFAsyncCallback
    HRESULT GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Invoke(IMFAsyncResult*) override { return E_NOTIMPL; }
    // IMFVideoDisplayControl
    HRESULT GetNativeVideoSize(SIZE* video, SIZE* aspectRatio) override;
    using CDX9AllocatorPresenter::GetNativeVideoSize;
    HRESULT GetIdealVideoSize(SIZE* minimum, SIZE* maximum) override;
    HRESULT SetVideoPosition(const MFVideoNormalizedRect*, const LPRECT) override { return S_OK; }
    HRESULT GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination) override;
    HRESULT SetVideoWindow(HWND) override { return S_OK; }
    HRESULT GetVideoWindow(HWND* window) override;
    HRESULT RepaintVideo() override;
    HRESULT GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetFullscreen(BOOL) override { return E_NOTIMPL; }
    HRESULT GetFullscreen(BOOL*) override { return E_NOTIMPL; }
    // IQualProp
    HRESULT get_FramesDroppedInRenderer(int* frames) override;
    HRESULT get_FramesDrawn(int* frames) override;
    HRESULT get_AvgFrameRate(int* rate) override;
    HRESULT get_Jitter(int* jitter) override;
    HRESULT get_AvgSyncOffset(int* offset) override;
    HRESULT get_DevSyncOffset(int* deviation) override;
    // IMFRateSupport
    HRESULT GetSlowestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
    HRESULT GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate) override;
    HRESULT IsRateSupported(BOOL thin, float rate, float* nearest) override;

    // From the outer EVR.
    bool ReportPendingState(FILTER_STATE* state, HRESULT* result);
    void GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters);
    void ForgetOuterEVR(COuterEVR* outer);

    // Negotiation pieces, public for the tests.
    static int RateMixerSubtype(DWORD code, bool tenBitInput);
    HRESULT NegotiateMixerOutput();
    HRESULT CheckMixerType(IMFMediaType* type);
    HRESULT BuildOutputType(IMFMediaType* mixerType, IMFMediaType** out);
    CEvrScheduler& Scheduler() { return m_scheduler; }
    int SurfaceCount() const { return m_surfaceCount; }
    SIZE AspectRatio() const { return m_aspectRatio; }
    bool PresenterThreadsRunning() const { return m_presentThread.joinable(); }

    // Tests: the next presenters fail construction with this line appended (empty: none).
    static void SetCreationFailure(const std::wstring& text);

private:
    HRESULT ApplyOutputType(IMFMediaType* type);
    HRESULT CreateSamples(IMFMediaType* type);
    void MakeSamples();
    void StartPresenterThreads();
    void StopPresenterThreads();
    void MixerThread();
    void PresentThread();
    bool PullMixerFrames();
    void Present(IMFSample* sample, int64_t sampleTime);
    void Notify(long code, LONG_PTR p1, LONG_PTR p2);
    void SyncStatistics();
    EvrDisplayTiming DisplayTiming();
    void ReadConnectionFacts();
    // Waits (bounded) until the present thread took a hand-off.
    void WaitForPresentThread(const std::function<bool()>& done);

    com::ComPtr<IDirect3DDeviceManager9> m_deviceManager;
    UINT m_resetToken = 0;
    HRESULT (*m_createDeviceManager)(UINT*, IDirect3DDeviceManager9**) = nullptr;
    HRESULT (*m_createSurfaceBuffer)(REFIID, IUnknown*, BOOL, IMFMediaBuffer**) = nullptr;
    HRESULT (*m_createSampleFromSurface)(IUnknown*, IMFSample**) = nullptr;
    HRESULT (*m_createVideoMediaType)(const MFVIDEOFORMAT*, IMFVideoMediaType**) = nullptr;
    HMODULE m_dxva2Module = nullptr, m_evrModule = nullptr;

    com::ComPtr<IMFClock> m_clock;
    com::ComPtr<IMFTransform> m_mixer;
    com::ComPtr<IMediaEventSink> m_sink;
    std::mutex m_servicesLock; // the three service pointers
    com::ComPtr<IMFMediaType> m_outputType;
    std::mutex m_outerLock;
    COuterEVR* m_outerEVR = nullptr;

    CEvrScheduler m_scheduler;
    CCritSec m_allocationLock;
    std::thread m_presentThread, m_mixerThread;
    std::mutex m_threadLock;
    std::condition_variable m_wake;
    bool m_exiting = false;
    std::atomic<bool> m_flushPending{false};
    std::atomic<bool> m_renegotiate{false};
    std::atomic<int> m_outputRange{-1};

    std::atomic<bool> m_imageReady{false};
    int m_tearingBar = 0;
};

} // namespace renderers
