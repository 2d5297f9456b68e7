/*
 * Shows the frames that the enhanced video renderer's mixer produces on a Direct3D 9 device. Two
 * threads do the work between InitServicePointers and ReleaseServicePointers: the mixer thread
 * takes free samples from the scheduler, has the mixer fill them and queues them, and the present
 * thread lets the scheduler pick the next one, whose callback selects the surface and paints.
 * Negotiation ranks the mixer's output types, allocates surfaces for the best one that works and
 * wraps them as samples carrying their surface's index. Flush and renegotiation requests are flags
 * which the present thread, when running, carries out while the caller waits. The presenter,
 * allocation and render locks are taken in that order.
 */
#include "evr_presenter.h"

#include "api/app_settings.h"
#include "api/dshow_util.h"
#include "api/library_state.h"
#include "d3d_texts.h"
#include "dxva_capture.h"
#include "evr_outer.h"
#include "presenter_rates.h"

#include "dshow/errors.h"
#include "dshow/media_types.h"

#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

namespace renderers {
namespace {

std::mutex g_failureLock;
// Shared by the presenters of the process: while it is not empty, the constructor refuses to
// create a presenter and appends this text to its error.
std::wstring g_failureText;

int64_t Now()
{
    return CRendererData::GetPreciseTime();
}

// The first character lands in the lowest byte, so 'N','V','1','2' gives 0x3231564E. The casts
// through uint8_t keep a negative char from spreading its sign over the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
           static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 | static_cast<DWORD>(static_cast<uint8_t>(d)) << 24;
}

bool IsInterlacedFormat(const AM_MEDIA_TYPE& type)
{
    // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so one cast serves both format types.
    // The size check keeps a short block from being read past its end; such a type counts as
    // progressive.
    if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) && type.pbFormat &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->dwInterlaceFlags & 1;
    return false;
}

// "MEDIASUBTYPE_NV12" without "MEDIASUBTYPE_" becomes "NV12"; a text that does not start with the
// prefix comes back unchanged.
std::wstring WithoutPrefix(std::wstring text, const std::wstring& prefix)
{
    if (text.compare(0, prefix.size(), prefix) == 0)
        text.erase(0, prefix.size());
    return text;
}

} // namespace

void CEVRAllocatorPresenter::SetCreationFailure(const std::wstring& text)
{
    std::lock_guard guard(g_failureLock);
    g_failureText = text;
}

// The callbacks given to the scheduler capture this object, so the scheduler can hand samples to
// Present and events to Notify. A failure is told through `result`, with a line appended to
// `error`; callers must look at `result` before using the object.
CEVRAllocatorPresenter::CEVRAllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error)
    : CDX9AllocatorPresenter(window, fullScreen, result, true, error),
      m_scheduler([this](IMFSample* sample, int64_t time) { Present(sample, time); },
                  [this](long code, LONG_PTR p1, LONG_PTR p2) { Notify(code, p1, p2); })
{
    if (FAILED(result)) {
        error += L"DX9AllocatorPresenter failed\n";
        return;
    }
    m_dxva2Module = LoadLibraryW(L"dxva2.dll");
    m_evrModule = LoadLibraryW(L"evr.dll");
    // These functions are looked up at run time, so a system lacking one of them gives a readable
    // error below instead of a program that does not load.
    m_createDeviceManager = ProcOf<decltype(m_createDeviceManager)>(m_dxva2Module, "DXVA2CreateDirect3DDeviceManager9");
    m_createSurfaceBuffer = ProcOf<decltype(m_createSurfaceBuffer)>(m_evrModule, "MFCreateDXSurfaceBuffer");
    m_createSampleFromSurface = ProcOf<decltype(m_createSampleFromSurface)>(m_evrModule, "MFCreateVideoSampleFromSurface");
    m_createVideoMediaType = ProcOf<decltype(m_createVideoMediaType)>(m_evrModule, "MFCreateVideoMediaType");
    std::wstring forced;
    {
        std::lock_guard guard(g_failureLock);
        forced = g_failureText;
    }
    if (m_createDeviceManager && m_createSurfaceBuffer && m_createSampleFromSurface && m_createVideoMediaType &&
        forced.empty()) {
        // The multimedia-class calls ("AVRT.dll") are refused by this platform: the threads keep
        // their priorities only.
        HRESULT hr = m_createDeviceManager(&m_resetToken, &m_deviceManager);
        if (FAILED(hr)) {
            result = hr;
            error += L"DXVA2CreateDirect3DDeviceManager9 failed\n";
        } else if (FAILED(hr = m_deviceManager->ResetDevice(m_device.Get(), m_resetToken))) {
            // The manager accepts a device only together with the token it returned at its own
            // creation, so the token is kept for AfterDeviceReset.
            result = hr;
            error += L"m_pD3DManager->ResetDevice failed\n";
        }
        // Forgets the decoder recorded by an earlier presenter.
        InstallDecoderServiceHook(nullptr);
        const RendererSettings& settings = GetRendererSettings();
        // Only usage 2 works with several surfaces, and their count is held within 4 to 60: a
        // setting of 2 gives 4 and one of 100 gives 60. In the other modes a single surface, and
        // so a single sample, goes round.
        m_surfaceCount = settings.APSurfaceUsage == 2 ? std::clamp(settings.EVRBuffers, 4, 60) : 1;
        m_scheduler.SetSurfaceCount(m_surfaceCount);
    } else {
        // Each absent function adds its own line, so the text can name several causes at once.
        if (!m_createDeviceManager)
            error += L"Could not find DXVA2CreateDirect3DDeviceManager9 (dxva2.dll)\n";
        if (!m_createSurfaceBuffer)
            error += L"Could not find MFCreateDXSurfaceBuffer (evr.dll)\n";
        if (!m_createSampleFromSurface)
            error += L"Could not find MFCreateVideoSampleFromSurface (evr.dll)\n";
        if (!m_createVideoMediaType)
            error += L"Could not find MFCreateVideoMediaType (evr.dll)\n";
        if (!forced.empty())
            error += forced;
        result = E_FAIL;
    }
}

CEVRAllocatorPresenter::~CEVRAllocatorPresenter()
{
    // The threads must be joined first: they use the mixer, the clock, the scheduler and the outer
    // filter that are taken apart below.
    StopPresenterThreads();
    {
        std::lock_guard lock(m_outerLock);
        if (m_outerEVR)
            m_outerEVR->DetachPresenter();
        m_outerEVR = nullptr;
    }
    m_outputType.Reset();
    m_scheduler.SetClock(nullptr);
    m_clock.Reset();
    // The queued samples and the device manager come from the two libraries, so they are let go
    // before the libraries are unloaded.
    m_scheduler.DiscardSamples();
    m_deviceManager.Reset();
    m_sink.Reset();
    m_mixer.Reset();
    if (m_dxva2Module)
        FreeLibrary(m_dxva2Module);
    if (m_evrModule)
        FreeLibrary(m_evrModule);
}

HRESULT CEVRAllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // IMFVideoPresenter derives from IMFClockStateSink, so one pointer answers for both.
    if (riid == IID_IMFClockStateSink || riid == IID_IMFVideoPresenter)
        return GetInterface(static_cast<IMFVideoPresenter*>(this), ppv);
    if (riid == IID_IMFTopologyServiceLookupClient)
        return GetInterface(static_cast<IMFTopologyServiceLookupClient*>(this), ppv);
    if (riid == IID_IMFVideoDeviceID)
        return GetInterface(static_cast<IMFVideoDeviceID*>(this), ppv);
    if (riid == IID_IMFGetService)
        return GetInterface(static_cast<IMFGetService*>(this), ppv);
    if (riid == IID_IMFAsyncCallback)
        return GetInterface(static_cast<IMFAsyncCallback*>(this), ppv);
    if (riid == IID_IMFVideoDisplayControl)
        return GetInterface(static_cast<IMFVideoDisplayControl*>(this), ppv);
    if (riid == IID_IQualProp)
        return GetInterface(static_cast<IQualProp*>(this), ppv);
    if (riid == IID_IMFRateSupport)
        return GetInterface(static_cast<IMFRateSupport*>(this), ppv);
    // The device manager is a separate object: the pointer handed out belongs to it, and querying
    // it does not lead back to the presenter.
    if (riid == IID_IDirect3DDeviceManager9) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        return m_deviceManager ? m_deviceManager->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// ---- the renderer filter

HRESULT CEVRAllocatorPresenter::CreateRendererFilter(IUnknown** renderer)
{
    if (!renderer)
        return E_POINTER;
    *renderer = nullptr;
    auto* outer = new COuterEVR(this);
    // This count keeps the filter alive through CreateInner, where the aggregated renderer can
    // take and drop references on its controlling unknown. It is given back at the end, when
    // `filter` holds a count of its own.
    outer->NonDelegatingAddRef();
    HRESULT hr = outer->CreateInner();
    {
        // The pointer is borrowed and is set whether or not CreateInner succeeded; ForgetOuterEVR
        // is the way for the filter to take it back.
        std::lock_guard lock(m_outerLock);
        m_outerEVR = outer;
    }
    com::ComPtr<IBaseFilter> filter;
    outer->NonDelegatingQueryInterface(IID_IBaseFilter, filter.AsVoid());
    if (SUCCEEDED(hr)) {
        com::ComPtr<IEVRFilterConfig> config;
        com::ComPtr<IMFGetService> services;
        filter->QueryInterface(IID_IMFGetService, services.AsVoid());
        filter->QueryInterface(IID_IEVRFilterConfig, config.AsVoid());
        hr = config ? config->SetNumberOfStreams(3) : E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            com::ComPtr<IMFVideoRenderer> videoRenderer;
            hr = services ? services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoRenderer, videoRenderer.AsVoid())
                          : E_NOINTERFACE;
            // A null mixer keeps the renderer's default one; only the presenter is replaced, by
            // this object.
            if (SUCCEEDED(hr))
                hr = videoRenderer->InitializeRenderer(nullptr, static_cast<IMFVideoPresenter*>(this));
        }
    }
    // On success the count held by `filter` passes to the caller. On failure `*renderer` stays
    // null and that count is dropped on return, which lets the filter go.
    if (SUCCEEDED(hr))
        *renderer = filter.Detach();
    outer->NonDelegatingRelease();
    return hr;
}

// Clears the pointer only if it still names the filter that asks, so the end of an older filter
// does not cut off a newer one.
void CEVRAllocatorPresenter::ForgetOuterEVR(COuterEVR* outer)
{
    std::lock_guard lock(m_outerLock);
    if (m_outerEVR == outer)
        m_outerEVR = nullptr;
}

bool CEVRAllocatorPresenter::ReportPendingState(FILTER_STATE* state, HRESULT* result)
{
    return m_scheduler.ReportPendingState(state, result);
}

// The copy is made under the lock so that a change on another thread cannot leave it half old and
// half new. `parameters` must not be null.
void CEVRAllocatorPresenter::GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters)
{
    CAutoLock lock(&m_alphaLock);
    *parameters = m_alphaParameters;
}

// ---- topology and clock

HRESULT CEVRAllocatorPresenter::InitServicePointers(IMFTopologyServiceLookup* lookup)
{
    if (!lookup)
        return E_POINTER;
    // `count` goes in as the room for one object and comes out as the number found. A lookup that
    // succeeds but yields no object is turned into E_NOINTERFACE, so the callers need only test
    // for failure.
    auto find = [&](REFGUID service, REFIID riid, void** out) {
        DWORD count = 1;
        HRESULT hr = lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, service, riid, out, &count);
        return SUCCEEDED(hr) && count == 1 && *out ? S_OK : (FAILED(hr) ? hr : E_NOINTERFACE);
    };
    // All three are gathered in locals first, so a failed lookup leaves the services and threads
    // of an earlier call as they were.
    com::ComPtr<IMFTransform> mixer;
    com::ComPtr<IMediaEventSink> sink;
    com::ComPtr<IMFClock> clock;
    HRESULT hr = find(MR_VIDEO_MIXER_SERVICE, IID_IMFTransform, mixer.AsVoid());
    if (SUCCEEDED(hr))
        hr = find(MR_VIDEO_RENDER_SERVICE, IID_IMediaEventSink, sink.AsVoid());
    if (SUCCEEDED(hr))
        hr = find(MR_VIDEO_RENDER_SERVICE, IID_IMFClock, clock.AsVoid());
    // Without any of the three nothing could be mixed, told or timed.
    if (FAILED(hr))
        return hr;
    // Threads of an earlier call must end before the pointers change under them. This also brings
    // the state to ShutDown, without which StartPresenterThreads would do nothing.
    StopPresenterThreads();
    {
        std::lock_guard lock(m_servicesLock);
        m_mixer = mixer;
        m_sink = sink;
        m_clock = clock;
    }
    // The clock is in place before the present thread starts asking the scheduler for the next
    // sample.
    m_scheduler.SetClock(clock.Get());
    StartPresenterThreads();
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::ReleaseServicePointers()
{
    // The join comes before m_servicesLock is taken. Both loops take that lock to reach the mixer
    // or the sink, so joining while holding it could wait forever.
    StopPresenterThreads();
    m_scheduler.SetClock(nullptr);
    std::lock_guard lock(m_servicesLock);
    m_mixer.Reset();
    m_sink.Reset();
    m_clock.Reset();
    return S_OK;
}

// The renderer pairs a mixer and a presenter only if both name the same device type; this is the
// one of Direct3D 9.
HRESULT CEVRAllocatorPresenter::GetDeviceID(IID* deviceId)
{
    if (!deviceId)
        return E_POINTER;
    *deviceId = IID_IDirect3DDevice9;
    return S_OK;
}

// Serves two groups: the render service leads to the interfaces of this object, the acceleration
// service to the device manager through which decoders share the device.
HRESULT CEVRAllocatorPresenter::GetService(REFGUID service, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (service == MR_VIDEO_RENDER_SERVICE)
        return NonDelegatingQueryInterface(riid, object);
    if (service == MR_VIDEO_ACCELERATION_SERVICE)
        return m_deviceManager ? m_deviceManager->QueryInterface(IID_IDirect3DDeviceManager9, object) : E_NOINTERFACE;
    return E_NOINTERFACE;
}

HRESULT CEVRAllocatorPresenter::OnClockStart(MFTIME, LONGLONG)
{
    m_scheduler.OnClockStart();
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::OnClockStop(MFTIME)
{
    m_scheduler.OnClockStop();
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::OnClockPause(MFTIME)
{
    m_scheduler.OnClockPause();
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::OnClockRestart(MFTIME)
{
    m_scheduler.OnClockRestart();
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::OnClockSetRate(MFTIME, float)
{
    return E_NOTIMPL;
}

// Waits until `done` holds, which is tested with m_threadLock held, but for a second at most, so a
// stuck present thread cannot hang the caller; the request then stays pending. The caller must
// hold neither m_threadLock nor the presenter lock, since the present thread needs both to finish
// the request.
void CEVRAllocatorPresenter::WaitForPresentThread(const std::function<bool()>& done)
{
    std::unique_lock lock(m_threadLock);
    if (!m_presentThread.joinable() || m_exiting)
        return;
    // A pending flush ends the present thread's sleep early. A renegotiation is not part of its
    // wake condition and is noticed when the current sleep runs out.
    m_wake.notify_all();
    m_wake.wait_for(lock, std::chrono::seconds(1), done);
}

HRESULT CEVRAllocatorPresenter::ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param)
{
    switch (message) {
    case MFVP_MESSAGE_FLUSH: {
        bool running = false;
        {
            // The test and the flag share one lock section with m_exiting, so a request is not
            // left to a thread already told to end. With a running thread the flush is done there,
            // between two presents; otherwise it is done right here.
            std::lock_guard lock(m_threadLock);
            running = m_presentThread.joinable() && !m_exiting;
            if (running)
                m_flushPending = true;
        }
        if (running)
            WaitForPresentThread([this] { return !m_flushPending; });
        else
            m_scheduler.FlushScheduled(true);
        break;
    }
    case MFVP_MESSAGE_INVALIDATEMEDIATYPE: {
        bool running = false;
        {
            std::lock_guard lock(m_threadLock);
            running = m_presentThread.joinable() && !m_exiting;
            // The flag also makes the mixer thread skip its rounds until the present thread has
            // made the new type. That thread may first spend up to half a second on queued
            // samples, which fits into the one second waited below.
            if (running)
                m_renegotiate = true;
        }
        if (running)
            WaitForPresentThread([this] { return !m_renegotiate; });
        else
            NegotiateMixerOutput();
        break;
    }
    case MFVP_MESSAGE_BEGINSTREAMING:
        m_scheduler.BeginStreaming();
        break;
    case MFVP_MESSAGE_ENDOFSTREAM:
        m_scheduler.EndOfStream();
        break;
    case MFVP_MESSAGE_STEP:
        m_scheduler.Step(static_cast<int>(param));
        break;
    case MFVP_MESSAGE_CANCELSTEP:
        m_scheduler.CancelStep();
        break;
    default: // PROCESSINPUTNOTIFY, ENDSTREAMING: the mixer thread polls the mixer
        break;
    }
    return S_OK;
}

// The state is looked at before the type, so after the threads have stopped the answer is
// MF_E_SHUTDOWN even if a type is still held.
HRESULT CEVRAllocatorPresenter::GetCurrentMediaType(IMFVideoMediaType** type)
{
    CAutoLock lock(this);
    if (!type)
        return E_POINTER;
    *type = nullptr;
    if (m_scheduler.GetRenderState() == CEvrScheduler::ShutDown)
        return MF_E_SHUTDOWN;
    if (!m_outputType)
        return MF_E_NOT_INITIALIZED;
    return m_outputType->QueryInterface(IID_IMFVideoMediaType, reinterpret_cast<void**>(type));
}

// The sink is copied under the lock and called outside it. The copy keeps it alive if the services
// are released meanwhile, and a sink that calls back into the presenter does not meet a held
// m_servicesLock. Without a sink the event is dropped.
void CEVRAllocatorPresenter::Notify(long code, LONG_PTR p1, LONG_PTR p2)
{
    com::ComPtr<IMediaEventSink> sink;
    {
        std::lock_guard lock(m_servicesLock);
        sink = m_sink;
    }
    if (sink)
        sink->Notify(code, p1, p2);
}

// ---- negotiation

int CEVRAllocatorPresenter::RateMixerSubtype(DWORD code, bool tenBitInput)
{
    // A higher rating is tried earlier by NegotiateMixerOutput, and zero means refused by
    // CheckMixerType, which is why the YUY2 row is listed at all: unlisted it would be accepted
    // with 2.
    struct Row {
        DWORD code;
        int rating;
    };
    static const Row kRows[] = {
        {FourCC('A', 'I', '4', '4'), 31}, {FourCC('Y', 'V', 'U', '9'), 30}, {FourCC('N', 'V', '1', '1'), 29},
        {FourCC('Y', '4', '1', 'P'), 28}, {FourCC('Y', '4', '1', 'T'), 27}, {FourCC('P', '0', '1', '6'), 26},
        {FourCC('P', '0', '1', '0'), 25}, {FourCC('I', 'M', 'C', '1'), 24}, {FourCC('I', 'M', 'C', '3'), 23},
        {FourCC('I', 'M', 'C', '2'), 22}, {FourCC('I', 'M', 'C', '4'), 21}, {FourCC('Y', 'V', '1', '2'), 20},
        {FourCC('N', 'V', '1', '2'), 19}, {FourCC('I', '4', '2', '0'), 18}, {FourCC('I', 'Y', 'U', 'V'), 17},
        {FourCC('Y', '2', '1', '6'), 16}, {FourCC('v', '2', '1', '6'), 15}, {FourCC('P', '2', '1', '6'), 14},
        {FourCC('Y', '2', '1', '0'), 13}, {FourCC('v', '2', '1', '0'), 12}, {FourCC('P', '2', '1', '0'), 11},
        {FourCC('U', 'Y', 'V', 'Y'), 9},  {FourCC('Y', '4', '2', 'T'), 8},  {FourCC('Y', 'V', 'Y', 'U'), 7},
        {FourCC('Y', '4', '1', '6'), 6},  {FourCC('Y', '4', '1', '0'), 5},  {FourCC('v', '4', '1', '0'), 4},
        {FourCC('A', 'Y', 'U', 'V'), 3},  {FourCC('Y', 'U', 'Y', '2'), 0},
    };
    // With ten-bit input this format beats the whole table, whose highest rating is 31. Otherwise
    // it is the last resort, below even the 2 of an unlisted code.
    if (code == D3DFMT_X8R8G8B8)
        return tenBitInput ? 63 : 1;
    for (DWORD refused : {20u, 21u, 23u, 24u, 25u, 26u, 27u, 29u, 30u, 32u, 33u, 40u, 41u})
        if (code == refused)
            return 0;
    for (const Row& row : kRows)
        if (row.code == code)
            return row.rating;
    // Unknown codes stay usable, but come after each table row that is accepted, the lowest of
    // which is 3.
    return 2;
}

// Filters what the mixer offers; an attribute that is absent refuses the type just as a wrong
// value does. The first field of a video subtype GUID holds the FourCC or the D3DFORMAT number,
// which is what the rating works on.
HRESULT CEVRAllocatorPresenter::CheckMixerType(IMFMediaType* type)
{
    GUID major{}, subtype{};
    UINT32 interlace = 0;
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video)
        return MF_E_INVALIDMEDIATYPE;
    if (FAILED(type->GetUINT32(MF_MT_INTERLACE_MODE, &interlace)) || interlace != 2)
        return MF_E_INVALIDMEDIATYPE;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || RateMixerSubtype(subtype.Data1, m_tenBitInput) <= 0)
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

// Makes a new type from the mixer's own through its MFVIDEOFORMAT, then sets size, pan-scan,
// range, pixel aspect and aperture itself. As a side effect m_aspectRatio and m_outputRange are
// written for each type built, including candidates that are turned down later.
HRESULT CEVRAllocatorPresenter::BuildOutputType(IMFMediaType* mixerType, IMFMediaType** out)
{
    if (!mixerType || !out || !m_createVideoMediaType)
        return E_POINTER;
    *out = nullptr;
    // The representation is a media type whose format block is the MFVIDEOFORMAT.
    AM_MEDIA_TYPE* representation = nullptr;
    HRESULT hr = mixerType->GetRepresentation(FORMAT_MFVideoFormat, reinterpret_cast<void**>(&representation));
    if (FAILED(hr))
        return hr;
    if (!representation->pbFormat || representation->cbFormat < sizeof(MFVIDEOFORMAT)) {
        mixerType->FreeRepresentation(FORMAT_MFVideoFormat, representation);
        return MF_E_INVALIDMEDIATYPE;
    }
    // `format`, and `v` below, point into the representation, so it may be freed only after the
    // last read of them.
    const MFVIDEOFORMAT* format = reinterpret_cast<const MFVIDEOFORMAT*>(representation->pbFormat);
    com::ComPtr<IMFVideoMediaType> made;
    hr = m_createVideoMediaType(format, &made);
    const MFVideoInfo& v = format->videoInfo;
    m_aspectRatio = {static_cast<LONG>(v.PixelAspectRatio.Numerator), static_cast<LONG>(v.PixelAspectRatio.Denominator)};
    if (SUCCEEDED(hr)) {
        MFSetAttributeSize(made.Get(), MF_MT_FRAME_SIZE, v.dwWidth, v.dwHeight);
        made->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 0);
        const int range = GetRendererSettings().Presenter.EVROutputRange;
        made->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, range == 1 ? 2 : 1);
        // Remembers the setting this type was built with. PresentThread compares it with the
        // current setting and negotiates again when they differ.
        m_outputRange = range;
        MFSetAttributeRatio(made.Get(), MF_MT_PIXEL_ASPECT_RATIO, v.PixelAspectRatio.Numerator,
                            v.PixelAspectRatio.Denominator);
        // The offsets stay zero, so the aperture is the whole frame.
        MFVideoArea area{};
        area.Area = {static_cast<LONG>(v.dwWidth), static_cast<LONG>(v.dwHeight)};
        made->SetBlob(MF_MT_GEOMETRIC_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof(area));
    }
    // Frame size times pixel aspect, reduced to lowest terms: 720x576 with 16:15 pixels gives
    // 11520 and 8640, divided by 2880 that is 4:3. The products are 64-bit so that large sizes do
    // not wrap, and a zero on either side skips the division.
    int64_t ax = static_cast<int64_t>(v.dwWidth) * v.PixelAspectRatio.Numerator;
    int64_t ay = static_cast<int64_t>(v.dwHeight) * v.PixelAspectRatio.Denominator;
    if (ax > 0 && ay > 0) {
        const int64_t divisor = std::gcd(ax, ay);
        ax /= divisor;
        ay /= divisor;
    }
    m_aspectRatio = {static_cast<LONG>(ax), static_cast<LONG>(ay)};
    mixerType->FreeRepresentation(FORMAT_MFVideoFormat, representation);
    if (SUCCEEDED(hr))
        hr = made->QueryInterface(IID_IMFMediaType, reinterpret_cast<void**>(out));
    return hr;
}

HRESULT CEVRAllocatorPresenter::NegotiateMixerOutput()
{
    // The mixer is used through a counted copy, so m_servicesLock is not held during the calls
    // into it or during the allocation of surfaces.
    com::ComPtr<IMFTransform> mixer;
    {
        std::lock_guard lock(m_servicesLock);
        mixer = m_mixer;
    }
    if (!mixer)
        return MF_E_INVALIDREQUEST;
    struct Candidate {
        com::ComPtr<IMFMediaType> type;
        int rating;
    };
    std::vector<Candidate> candidates;
    HRESULT hr = S_OK;
    for (DWORD i = 0;; ++i) {
        com::ComPtr<IMFMediaType> mixerType;
        // The list ends with the first failure. `hr` is therefore a failure code when the loop is
        // left, and that code is returned if no candidate was found.
        hr = mixer->GetOutputAvailableType(0, i, &mixerType);
        if (FAILED(hr))
            break;
        com::ComPtr<IMFMediaType> proposed;
        GUID subtype{};
        // The mixer is only asked here whether it would take the type; its output is not changed
        // until the candidates are tried in order.
        if (FAILED(CheckMixerType(mixerType.Get())) || FAILED(BuildOutputType(mixerType.Get(), &proposed)) ||
            FAILED(mixer->SetOutputType(0, proposed.Get(), MFT_SET_TYPE_TEST_ONLY)) ||
            FAILED(proposed->GetGUID(MF_MT_SUBTYPE, &subtype)))
            continue;
        const int rating = RateMixerSubtype(subtype.Data1, m_tenBitInput);
        // Inserting before the first lower rating keeps the list descending, and equal ratings
        // stay in the mixer's order. Ratings arriving as 19, 2, 25 end up as 25, 19, 2.
        auto at = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.rating < rating; });
        candidates.insert(at, Candidate{proposed, rating});
    }
    for (const Candidate& c : candidates) {
        // The surfaces and samples are made before the mixer is switched. If either step fails,
        // the next candidate's CreateSamples discards what this one left.
        hr = ApplyOutputType(c.type.Get());
        if (SUCCEEDED(hr))
            hr = mixer->SetOutputType(0, c.type.Get(), 0);
        if (SUCCEEDED(hr)) {
            // The type in use stays the current one (the rate and GetCurrentMediaType read it).
            CAutoLock lock(this);
            m_outputType = c.type;
            return hr;
        }
    }
    // No candidate worked: with the old type dropped, GetCurrentMediaType reports that none is
    // set.
    CAutoLock lock(this);
    m_outputType.Reset();
    return hr;
}

HRESULT CEVRAllocatorPresenter::ApplyOutputType(IMFMediaType* type)
{
    if (!type)
        return E_POINTER;
    void* info = nullptr;
    // A type that cannot be expressed with a VIDEOINFOHEADER2 is turned down here, before
    // CreateSamples gives up the present surfaces.
    HRESULT hr = type->GetRepresentation(FORMAT_VideoInfo2, &info);
    if (FAILED(hr))
        return hr;
    hr = CreateSamples(type);
    if (SUCCEEDED(hr)) {
        GUID subtype{};
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        const std::wstring name = WithoutPrefix(GetMediaTypeName(subtype), L"MEDIASUBTYPE_");
        const wchar_t* format = GetD3DFormatName(static_cast<D3DFORMAT>(subtype.Data1));
        const std::wstring formatName = WithoutPrefix(format ? format : L"", L"D3DFMT_");
        wchar_t line[128];
        std::swprintf(line, 128, L"Mixer output : %-10ls    Type %-10ls", name.c_str(), formatName.c_str());
        m_extraLines[1] = line;
    }
    type->FreeRepresentation(FORMAT_VideoInfo2, info);
    return hr;
}

HRESULT CEVRAllocatorPresenter::GetCurrentImage(BYTE* dib, DWORD* size)
{
    // MakeSamples clears the flag, and it is set again once the mixer has filled the current
    // surface or a sample has been presented. Until then the surface has no frame to copy.
    if (!m_imageReady)
        return E_FAIL;
    return CDX9AllocatorPresenter::GetCurrentImage(dib, size);
}

// Wraps the surfaces as samples and puts them on the free list. Each carries its slot number, by
// which PullMixerFrames and Present find the surface again. Both callers hold the presenter,
// allocation and render locks.
void CEVRAllocatorPresenter::MakeSamples()
{
    m_imageReady = false;
    const bool textures = GetRendererSettings().APSurfaceUsage == 2;
    for (int i = 0; i < m_surfaceCount; ++i) {
        const int slot = textures ? i : m_currentSurface;
        com::ComPtr<IMFSample> sample;
        // A slot without a surface, or one that cannot be wrapped, is passed over, so the free
        // list may be shorter than m_surfaceCount.
        if (!m_videoSurfaces[slot] || FAILED(m_createSampleFromSurface(m_videoSurfaces[slot].Get(), &sample)))
            continue;
        sample->SetUINT32(kSampleSurfaceIndex, static_cast<UINT32>(slot));
        m_scheduler.AddFreeSample(sample.Get());
    }
}

HRESULT CEVRAllocatorPresenter::CreateSamples(IMFMediaType* type)
{
    // The same lock order is used in ResetDevice and RequestDeviceReset; another order could
    // deadlock against them. The allocation lock keeps the mixer thread from filling a sample
    // whose surface is being replaced.
    CAutoLock presenterLock(this);
    CAutoLock allocationLock(&m_allocationLock);
    CAutoLock renderLock(&m_renderLock);
    // The samples hold references on the surfaces, so they go first; otherwise freeing the
    // surfaces would not release their memory.
    m_scheduler.DiscardSamples();
    FreeVideoSurfaces();
    UINT32 width = 0, height = 0;
    HRESULT hr = MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
    if (FAILED(hr))
        return hr;
    m_nativeVideoSize = {static_cast<LONG>(width), static_cast<LONG>(height)};
    GUID subtype{};
    if (FAILED(hr = type->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return hr;
    if (FAILED(hr = AllocVideoSurfaces()))
        return hr;
    MakeSamples();
    return S_OK;
}

bool CEVRAllocatorPresenter::ResetDevice()
{
    CAutoLock presenterLock(this);
    CAutoLock allocationLock(&m_allocationLock);
    CAutoLock renderLock(&m_renderLock);
    // A Direct3D 9 device cannot be reset while surfaces in its default pool are still referenced,
    // and the samples hold such references.
    m_scheduler.DiscardSamples();
    const bool done = CDX9AllocatorPresenter::ResetDevice();
    // Runs whether or not the reset succeeded, since slots left without a surface are passed over.
    // The function pointer is null if evr.dll did not supply it.
    if (m_createSampleFromSurface)
        MakeSamples();
    return done;
}

bool CEVRAllocatorPresenter::RequestDeviceReset()
{
    {
        // The locks guard only the clearing of the statistics; the inner scope ends before the
        // base class is called, so this method does not hold them during that call.
        CAutoLock presenterLock(this);
        CAutoLock allocationLock(&m_allocationLock);
        CAutoLock renderLock(&m_renderLock);
        ClearStatistics();
    }
    return CDX9AllocatorPresenter::RequestDeviceReset();
}

void CEVRAllocatorPresenter::AfterDeviceReset()
{
    // Handing the device over again makes the handles opened on the manager invalid, so the
    // decoder and the mixer learn that they must open new ones and recreate their resources. The
    // event then tells the renderer about the change.
    if (m_deviceManager)
        m_deviceManager->ResetDevice(m_device.Get(), m_resetToken);
    Notify(EC_DISPLAY_CHANGED, 0, 0);
}

// ---- threads

void CEVRAllocatorPresenter::StartPresenterThreads()
{
    // Threads start only from ShutDown. A second call must not assign to a std::thread that is
    // still running, as that ends the program.
    if (m_scheduler.GetRenderState() != CEvrScheduler::ShutDown)
        return;
    {
        std::lock_guard lock(m_threadLock);
        m_exiting = false;
        m_flushPending = false;
    }
    m_scheduler.SetRenderState(CEvrScheduler::Stopped);
    m_presentThread = std::thread([this] { PresentThread(); });
    m_mixerThread = std::thread([this] { MixerThread(); });
}

// Must not be called from either thread, which would join itself, nor with a lock held that their
// loops take, such as the presenter, allocation or services lock.
void CEVRAllocatorPresenter::StopPresenterThreads()
{
    if (m_scheduler.GetRenderState() == CEvrScheduler::ShutDown && !m_presentThread.joinable())
        return;
    {
        // Set under the lock the threads sleep on, so a thread that has just tested its condition
        // cannot miss the wake-up.
        std::lock_guard lock(m_threadLock);
        m_exiting = true;
    }
    m_wake.notify_all();
    // Both loops look at the exit flag at least every millisecond.
    if (m_presentThread.joinable())
        m_presentThread.join();
    if (m_mixerThread.joinable())
        m_mixerThread.join();
    {
        std::lock_guard lock(m_threadLock);
        m_exiting = false;
        m_flushPending = false;
    }
    m_renegotiate = false;
    // The requests were cleared above, so a caller still in WaitForPresentThread finds its
    // condition met and returns instead of waiting out its second.
    m_wake.notify_all();
    m_scheduler.SetRenderState(CEvrScheduler::ShutDown);
}

// Reads frame duration, interlacing and the decoder's name from the connected input pin. The mixer
// thread calls it after a frame pulled while the scheduler's duration is zero. m_outerLock is held
// throughout, so the destructor cannot detach the filter in the middle.
void CEVRAllocatorPresenter::ReadConnectionFacts()
{
    COuterEVR* outer = nullptr;
    std::lock_guard lock(m_outerLock);
    outer = m_outerEVR;
    IPin* pin = outer ? outer->InputPin() : nullptr;
    AM_MEDIA_TYPE type{};
    int64_t duration = 0;
    if (pin && SUCCEEDED(pin->ConnectionMediaType(&type))) {
        REFERENCE_TIME perFrame = 0;
        if (GetAvgTimePerFrame(&type, &perFrame))
            duration = perFrame;
        m_interlaced = IsInterlacedFormat(type);
        FreeMediaType(type);
        com::ComPtr<IPin> upstream;
        if (SUCCEEDED(pin->ConnectedTo(&upstream)) && upstream)
            if (IBaseFilter* filter = GetFilterOfPin(upstream.Get()))
                m_decoderName = GetFilterName(filter);
    }
    // An unknown duration gets a default. If zero were stored, the mixer thread would pull one
    // frame a round and read all this again after each.
    if (duration <= 0)
        duration = kEvrDefaultFrameDuration;
    m_frameDuration = duration;
    m_scheduler.SetFrameDuration(duration);
}

// Fills free samples until none is left, the mixer has no output, or the frame duration is still
// unknown; true means at least one was queued. The caller holds m_allocationLock, which keeps the
// surfaces in place.
bool CEVRAllocatorPresenter::PullMixerFrames()
{
    com::ComPtr<IMFTransform> mixer;
    {
        std::lock_guard lock(m_servicesLock);
        mixer = m_mixer;
    }
    if (!mixer)
        return false;
    bool pulled = false;
    for (;;) {
        com::ComPtr<IMFSample> sample = m_scheduler.TakeFreeSample();
        if (!sample)
            return pulled;
        MFT_OUTPUT_DATA_BUFFER buffer{0, sample.Get(), 0, nullptr};
        DWORD status = 0;
        const int64_t start = Now();
        const HRESULT hr = mixer->ProcessOutput(0, 1, &buffer, &status);
        int64_t took = Now() - start;
        // Nothing to give, or no output type while the input type is changing: the sample
        // was not filled and waits for the next round.
        if (FAILED(hr)) {
            m_scheduler.ReturnToFreeList(sample.Get(), false);
            return pulled;
        }
        // The event carries the address of the measured time, not the time itself, so `took` has
        // to live until Notify returns. Only calls that gave a frame are reported.
        Notify(EC_PROCESSING_LATENCY, reinterpret_cast<LONG_PTR>(&took), 0);
        const int width = m_nativeVideoSize.cx;
        // The tearing test's bars need a width to wrap at.
        if (GetRendererData().tearingTest && width > 0) {
            UINT32 index = 0;
            sample->GetUINT32(kSampleSurfaceIndex, &index);
            if (index < static_cast<UINT32>(kMaxSurfaces) && m_videoSurfaces[index] && m_device) {
                // Two bars four pixels wide move right by 7 a frame. With width 720 and the first
                // at 700, the second starts at (700 + 19) % 720 = 719 and is cut to one pixel by
                // the std::min; the next frame starts at 707.
                const int first = m_tearingBar;
                const int second = (m_tearingBar + 4 + 15) % width;
                for (int x : {first, second}) {
                    RECT bar = {x, 0, std::min(x + 4, width), m_nativeVideoSize.cy};
                    m_device->ColorFill(m_videoSurfaces[index].Get(), &bar, 0xFFFF0000);
                }
                m_tearingBar = (m_tearingBar + 7) % width;
            }
        }
        // If the mixer has just filled the surface that is current, as happens with a single
        // surface, there is an image to copy before Present runs.
        UINT32 filled = 0;
        if (SUCCEEDED(sample->GetUINT32(kSampleSurfaceIndex, &filled)) &&
            static_cast<int>(filled) == m_currentSurface)
            m_imageReady = true;
        m_scheduler.MoveToScheduledList(sample.Get(), false);
        pulled = true;
        // Stops after one frame so that MixerThread can read the real duration before more samples
        // are queued.
        if (m_scheduler.FrameDuration() == 0)
            return pulled;
    }
}

void CEVRAllocatorPresenter::MixerThread()
{
    SetThreadDebugName(static_cast<DWORD>(-1), "CEVRPresenter::MixerThread");
    for (;;) {
        {
            std::unique_lock lock(m_threadLock);
            // Doubles as the polling interval: the mixer is asked about once a millisecond, and an
            // exit request ends the wait at once.
            m_wake.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_exiting; });
            if (m_exiting)
                return;
        }
        // During a renegotiation no more samples of the old type are filled, so the queue can run
        // dry.
        if (g_SkinChangeFlag || m_renegotiate)
            continue;
        bool pulled = false;
        {
            CAutoLock lock(&m_allocationLock);
            pulled = PullMixerFrames();
        }
        // Done after the allocation lock is released, because it takes m_outerLock and calls into
        // the filter and its pin.
        if (pulled && m_scheduler.FrameDuration() == 0)
            ReadConnectionFacts();
    }
}

// The measured refresh rate is trusted only after 20 measurements; before that the rate of the
// display mode is used, 50 Hz giving a period of 0.02 seconds. A period of zero tells the
// scheduler that neither is known.
EvrDisplayTiming CEVRAllocatorPresenter::DisplayTiming()
{
    EvrDisplayTiming timing;
    timing.vsync = m_settings.VMRVSync;
    double period = 0;
    {
        std::lock_guard lock(m_refreshLock);
        if (m_measurementCount >= 20 && m_detectedRefreshRate > 0 && m_detectedLinesPerFrame > 0)
            period = 1.0 / m_detectedRefreshRate;
    }
    if (period == 0 && m_refreshRate > 0)
        period = 1.0 / m_refreshRate;
    timing.refreshPeriod = period;
    // No scan line is readable here: the next present is taken as now.
    timing.aheadSeconds = 0;
    return timing;
}

// A positive `waitMode` is the sleep in milliseconds, zero means no sleep, and a negative value
// sleeps one millisecond. PresentNext receives the mode as adjusted here and returns the one for
// the next round. Zero is allowed only with VMRVSyncAccurate2; otherwise it is raised to 1.
void CEVRAllocatorPresenter::PresentThread()
{
    SetThreadDebugName(static_cast<DWORD>(-1), "CEVRPresenter::PresentThread");
    int waitMode = 1;
    auto started = std::chrono::steady_clock::now();
    bool deferring = false;
    for (;;) {
        if (!m_settings.VMRVSyncAccurate2 && waitMode == 0)
            waitMode = 1;
        const int timeout = waitMode < 0 ? 1 : waitMode;
        bool flush = false;
        {
            std::unique_lock lock(m_threadLock);
            if (timeout > 0)
                m_wake.wait_for(lock, std::chrono::milliseconds(timeout),
                                [this] { return m_exiting || m_flushPending; });
            if (m_exiting)
                return;
            flush = m_flushPending;
        }
        // A returned 5 sleeps up to 5 ms and reaches PresentNext as 0; a returned 0 does not sleep
        // and reaches it as -1; 1 and -1 pass unchanged.
        if (waitMode > 1)
            waitMode = 0;
        else if (waitMode == 0)
            waitMode = -1;
        if (flush) {
            {
                CAutoLock lock(this);
                m_scheduler.FlushScheduled(true);
            }
            {
                // Cleared only after the queue is empty, since the caller of ProcessMessage takes
                // the cleared flag as proof that the flush is done.
                std::lock_guard lock(m_threadLock);
                m_flushPending = false;
            }
            m_wake.notify_all();
            continue;
        }
        const int range = GetRendererSettings().Presenter.EVROutputRange;
        // Either a changed range setting or an explicit request leads to a new type. An
        // m_outputRange of -1 leaves the setting out of the comparison.
        if ((m_outputRange != -1 && m_outputRange != range) || m_renegotiate) {
            // A new type mid-stream: the samples already queued at the old size go first
            // (for at most half a second), then the mixer output is made again.
            if (!deferring) {
                deferring = true;
                started = std::chrono::steady_clock::now();
            }
            // While this holds, the loop goes on to PresentNext, so old samples are still shown in
            // their turn. It ends when the queue is empty, the state is no longer Started, or 500
            // ms have passed since the first round that set `deferring`.
            const bool queued = m_scheduler.ScheduledCount() > 0 &&
                                m_scheduler.GetRenderState() == CEvrScheduler::Started &&
                                std::chrono::steady_clock::now() - started < std::chrono::milliseconds(500);
            if (!queued) {
                {
                    CAutoLock lock(this);
                    m_scheduler.FlushScheduled(true);
                }
                NegotiateMixerOutput();
                deferring = false;
                {
                    std::lock_guard lock(m_threadLock);
                    // Cleared whatever the negotiation gave, which lets the mixer thread resume
                    // and the waiting ProcessMessage return.
                    m_renegotiate = false;
                }
                m_wake.notify_all();
                continue;
            }
        }
        if (m_resetRequested)
            PostResetRequest();
        waitMode = m_scheduler.PresentNext(Now(), DisplayTiming(), waitMode);
    }
}

void CEVRAllocatorPresenter::SyncStatistics()
{
    // One snapshot is taken and copied, instead of asking the scheduler field by field. Present
    // does this before it paints.
    const EvrSchedulerStats s = m_scheduler.Stats();
    m_bufferedSamples = s.buffered;
    m_detectedFrameRate = s.detectedFrameRate;
    m_detectedFrameTime = s.detectedFrameTime;
    m_detected = s.detected;
    m_syncOffsetMode = s.syncOffsetMode;
    m_clockRatio = s.clockRatio;
    m_syncOffset = s.syncOffset;
    m_syncOffsetIndex = s.syncOffsetIndex;
    m_syncOffsetValid = s.syncOffsetValid;
    m_syncOffsetMin = s.syncOffsetMin;
    m_syncOffsetMax = s.syncOffsetMax;
    m_syncOffsetAverage = s.syncOffsetAverage;
    m_syncOffsetDeviation = s.syncOffsetDeviation;
}

// Called by the scheduler when a sample is due. The surface, the current time and the statistics
// are all updated before PaintFrame, so that the paint works with this frame's values.
void CEVRAllocatorPresenter::Present(IMFSample* sample, int64_t sampleTime)
{
    UINT32 index = 0;
    sample->GetUINT32(kSampleSurfaceIndex, &index);
    {
        CAutoLock lock(&m_renderLock);
        // An index out of range leaves the former surface current, so m_videoSurfaces is not
        // indexed past its end.
        if (index < static_cast<UINT32>(kMaxSurfaces))
            m_currentSurface = static_cast<int>(index);
    }
    m_imageReady = true;
    ++m_newFrames;
    int64_t segmentStart = 0;
    {
        std::lock_guard lock(m_outerLock);
        if (m_outerEVR)
            segmentStart = m_outerEVR->SegmentStart();
    }
    // Sample times count from the segment start, so the sum is the position in the media. In units
    // of 100 ns, a segment at 600000000 (60 s) and a sample at 10000000 (1 s) give 61 s.
    SetCurrentTime(segmentStart + sampleTime);
    SyncStatistics();
    PaintFrame(true);
}

void CEVRAllocatorPresenter::AfterVerticalBlank(bool all, int64_t performanceTime)
{
    // Passed on only for a full paint, after a first frame was presented and while the scheduler
    // has a current sample; a repaint before that has no sample to measure against.
    if (all && m_newFrames > 0 && m_scheduler.CurrentSample())
        m_scheduler.AfterVerticalBlank(performanceTime);
}

// ---- display control

HRESULT CEVRAllocatorPresenter::GetNativeVideoSize(SIZE* video, SIZE* aspectRatio)
{
    if (video)
        *video = m_nativeVideoSize;
    if (aspectRatio)
        *aspectRatio = {m_nativeVideoSize.cx * m_aspectRatio.cx, m_nativeVideoSize.cy * m_aspectRatio.cy};
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::GetIdealVideoSize(SIZE* minimum, SIZE* maximum)
{
    if (minimum)
        *minimum = {1, 1};
    D3DDISPLAYMODE mode{};
    // If the display mode cannot be read, `maximum` is left as the caller passed it and the result
    // is still S_OK.
    if (maximum && m_d3d && SUCCEEDED(m_d3d->GetAdapterDisplayMode(m_adapter, &mode)))
        *maximum = {static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination)
{
    // Normalized coordinates: the whole frame is shown, without cropping.
    if (source)
        *source = {0, 0, 1, 1};
    if (destination)
        *destination = m_videoRect;
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::GetVideoWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_window;
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::RepaintVideo()
{
    PaintFrame(true);
    return S_OK;
}

// ---- quality and rates

HRESULT CEVRAllocatorPresenter::get_FramesDroppedInRenderer(int* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_scheduler.Stats().dropped;
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::get_FramesDrawn(int* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_scheduler.Stats().drawn;
    return S_OK;
}

// Given in hundredths of a frame per second and cut, not rounded: 23.976 gives 2397.
HRESULT CEVRAllocatorPresenter::get_AvgFrameRate(int* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = static_cast<int>(m_measuredFrameRate * 100);
    return S_OK;
}

// Turns units of 100 ns into milliseconds, rounded by the added half: 25000 gives 3 and 24000
// gives 2. The sync offset figures below use the same conversion.
HRESULT CEVRAllocatorPresenter::get_Jitter(int* jitter)
{
    if (!jitter)
        return E_POINTER;
    *jitter = static_cast<int>(m_jitterDeviation / 10000.0 + 0.5);
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::get_AvgSyncOffset(int* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = static_cast<int>(m_scheduler.Stats().syncOffsetAverage / 10000.0 + 0.5);
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::get_DevSyncOffset(int* deviation)
{
    if (!deviation)
        return E_POINTER;
    *deviation = static_cast<int>(m_scheduler.Stats().syncOffsetDeviation / 10000.0 + 0.5);
    return S_OK;
}

// Zero means there is no lower limit, in either direction.
HRESULT CEVRAllocatorPresenter::GetSlowestRate(MFRATE_DIRECTION, BOOL, float* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 0.0f;
    return S_OK;
}

// A reverse rate is given as a negative number, so a maximum of 2.0 becomes -2.0. The presenter
// lock keeps m_outputType from being replaced while the maximum is worked out.
HRESULT CEVRAllocatorPresenter::GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate)
{
    CAutoLock lock(this);
    if (!rate)
        return E_POINTER;
    if (m_scheduler.GetRenderState() == CEvrScheduler::ShutDown)
        return MF_E_SHUTDOWN;
    const float maximum = MaximumPresenterRate(m_outputType.Get(), m_refreshRate, thin);
    *rate = direction == MFRATE_REVERSE ? -maximum : maximum;
    return S_OK;
}

HRESULT CEVRAllocatorPresenter::IsRateSupported(BOOL thin, float rate, float* nearest)
{
    CAutoLock lock(this);
    if (!nearest)
        return E_POINTER;
    if (m_scheduler.GetRenderState() == CEvrScheduler::ShutDown)
        return MF_E_SHUTDOWN;
    // Uses the same maximum as GetFastestRate, so the two answers agree for the same `thin` and
    // output type.
    return RateWithin(MaximumPresenterRate(m_outputType.Get(), m_refreshRate, thin), rate, nearest);
}

} // namespace renderers
