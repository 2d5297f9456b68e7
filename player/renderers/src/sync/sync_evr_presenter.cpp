/*
 * Presents the frames of the Enhanced Video Renderer (EVR) through the Direct3D 9 device of the
 * base presenter. CreateRendererFilter wraps the EVR and hands it this object; InitServicePointers
 * then receives the mixer, event sink and clock and starts the worker threads. Samples, each tied
 * to one video surface by an index, move between a free and a scheduled list under
 * m_sampleQueueLock. ProcessMessage leaves flush and renegotiation requests in flags for the
 * presentation thread, or does the work itself when that thread is not running. A new media type
 * or a device reset empties both lists before the samples are built again.
 */
#include "sync_presenter.h"

#include "api/app_settings.h"
#include "api/dshow_util.h"
#include "dx9_presenter.h"
#include "presenter_rates.h"

#include "dshow/media_types.h"
#include "dshow/errors.h"

#include <cstdlib>

namespace TempoSync {

// The surface index every sample carries.
inline constexpr GUID kSurfaceIndex = {0x30C8E9F6, 0x0415, 0x4B81, {0xA3, 0x15, 0x01, 0x0A, 0xC6, 0xA9, 0xDA, 0x19}};

// Usage 2 takes the configured count within 4 to 60, so 100 becomes 60; other usages get a single
// surface whatever the setting says.
int CSyncAP::BufferCountFor(int surfaceUsage, int evrBuffers)
{
    return surfaceUsage == 2 ? std::clamp(evrBuffers, 4, 60) : 1;
}

// Ranks the mixer's output formats for NegotiateOutputType, which tries higher values first.
int CSyncAP::SubtypeMerit(const GUID& subtype)
{
    // Media Foundation video subtypes share everything after Data1, which holds a FourCC or a
    // D3DFORMAT value. A GUID with another tail is therefore ranked as unknown without a look at
    // Data1.
    const GUID base = MFVideoFormatGuid(0);
    if (std::memcmp(&subtype.Data2, &base.Data2, sizeof(GUID) - sizeof(DWORD)) != 0)
        return 1000;
    switch (subtype.Data1) {
    case MAKEFOURCC('N', 'V', '1', '2'): return 90000000;
    case MAKEFOURCC('Y', 'V', '1', '2'): return 80000000;
    case MAKEFOURCC('Y', 'U', 'Y', '2'): return 70000000;
    case MAKEFOURCC('U', 'Y', 'V', 'Y'): return 60000000;
    // RGB ranks below even the unknown formats, so it is tried last.
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5: return 0;
    default: return 1000;
    }
}

// Reports failure through result and error rather than by an exception, so the object exists
// afterwards either way. The two callbacks give the scheduler the presentation clock and the
// reference time.
CSyncAP::CSyncAP(HWND window, bool fullScreen, HRESULT& result, std::wstring& error)
    : CBaseAP(window, fullScreen, result, error),
      m_scheduler({[this] {
                       // Without a presentation clock the scheduler sees time 0.
                       LONGLONG clockTime = 0;
                       MFTIME system = 0;
                       if (m_clock)
                           m_clock->GetCorrelatedTime(0, &clockTime, &system);
                       return static_cast<int64_t>(clockTime);
                   },
                   [this] { return ReferenceTime(); }})
{
    if (FAILED(result)) {
        error += L"SyncAP failed\n";
        return;
    }
    // The functions are looked up at run time, so a missing DLL ends in a readable error text.
    m_dxva2 = LoadLibraryW(L"dxva2.dll");
    m_evr = LoadLibraryW(L"evr.dll");
    using renderers::ProcOf;
    m_createDeviceManager = ProcOf<decltype(m_createDeviceManager)>(m_dxva2, "DXVA2CreateDirect3DDeviceManager9");
    m_createSurfaceBuffer = ProcOf<decltype(m_createSurfaceBuffer)>(m_evr, "MFCreateDXSurfaceBuffer");
    m_createSampleFromSurface = ProcOf<decltype(m_createSampleFromSurface)>(m_evr, "MFCreateVideoSampleFromSurface");
    m_createVideoMediaType = ProcOf<decltype(m_createVideoMediaType)>(m_evr, "MFCreateVideoMediaType");
    // The thread-priority functions of avrt.dll are optional: they are loaded only when the four
    // required functions exist, and their absence is no error.
    if (m_createDeviceManager && m_createSurfaceBuffer && m_createSampleFromSurface && m_createVideoMediaType) {
        m_avrt = LoadLibraryW(L"avrt.dll");
        m_avSetCharacteristics = ProcOf<decltype(m_avSetCharacteristics)>(m_avrt, "AvSetMmThreadCharacteristicsW");
        m_avSetPriority = ProcOf<decltype(m_avSetPriority)>(m_avrt, "AvSetMmThreadPriority");
        m_avRevert = ProcOf<decltype(m_avRevert)>(m_avrt, "AvRevertMmThreadCharacteristics");
    }
    // All four checks run before the return, so the error text lists every missing function at
    // once.
    if (!m_createDeviceManager) {
        error += L"Could not find DXVA2CreateDirect3DDeviceManager9 (dxva2.dll)\n";
        result = E_FAIL;
    }
    if (!m_createSurfaceBuffer) {
        error += L"Could not find MFCreateDXSurfaceBuffer (evr.dll)\n";
        result = E_FAIL;
    }
    if (!m_createSampleFromSurface) {
        error += L"Could not find MFCreateVideoSampleFromSurface (evr.dll)\n";
        result = E_FAIL;
    }
    if (!m_createVideoMediaType) {
        error += L"Could not find MFCreateVideoMediaType (evr.dll)\n";
        result = E_FAIL;
    }
    if (FAILED(result))
        return;
    IDirect3DDeviceManager9* manager = nullptr;
    result = m_createDeviceManager(&m_resetToken, &manager);
    // Attach takes over the reference the function returned, without adding another.
    m_deviceManager = com::ComPtr<IDirect3DDeviceManager9>::Attach(manager);
    if (FAILED(result)) {
        error += L"DXVA2CreateDirect3DDeviceManager9 failed\n";
        return;
    }
    // The manager can hand out device handles only after it has been given a device. The token
    // from its creation must accompany this call and the one in AfterDeviceReset.
    result = m_deviceManager->ResetDevice(m_device.Get(), m_resetToken);
    if (FAILED(result)) {
        error += L"m_pD3DManager->ResetDevice failed\n";
        return;
    }
    m_surfaceCount = BufferCountFor(GetRendererSettings().APSurfaceUsage, GetRendererSettings().EVRBuffers);
}

CSyncAP::~CSyncAP()
{
    // The threads must end first, since they work with the mixer, the clock and the samples
    // released below, and with the avrt.dll functions freed at the end.
    StopWorkerThreads();
    m_mediaType.Reset();
    m_clock.Reset();
    m_deviceManager.Reset();
    m_mixer.Reset();
    m_sink.Reset();
    {
        CAutoLock lock(&m_sampleQueueLock);
        m_freeSamples.clear();
        m_scheduledSamples.clear();
    }
    if (m_avrt)
        FreeLibrary(m_avrt);
    // dxva2.dll and evr.dll stay: the EVR's classes and objects may outlive this presenter.
}

// Each cast picks the right base of this multiply inherited object, because every interface has
// its own vtable pointer. IMFClockStateSink is answered through IMFVideoPresenter, which derives
// from it.
HRESULT CSyncAP::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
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
    if (riid == IID_IDirect3DDeviceManager9) {
        if (!m_deviceManager) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        // This interface comes from the real device manager, not from the forwarding methods of
        // this class.
        return m_deviceManager->QueryInterface(riid, ppv);
    }
    if (riid == IID_ISyncClockAdviser)
        return GetInterface(static_cast<ISyncClockAdviser*>(this), ppv);
    return CBaseAP::NonDelegatingQueryInterface(riid, ppv);
}

// Builds the wrapper filter, aggregates the EVR in it and installs this object as the EVR's
// presenter. On failure the caller gets a null pointer and m_outer is cleared again.
HRESULT CSyncAP::CreateRendererFilter(IUnknown** renderer)
{
    if (!renderer)
        return E_POINTER;
    *renderer = nullptr;
    HRESULT hr = S_OK;
    auto* wrapper = new CSyncRenderer(L"SyncRenderer", hr, this);
    // This reference belongs to hold, which gives it up on every way out; on success the caller's
    // own reference, held by filter, remains.
    wrapper->NonDelegatingAddRef();
    com::ComPtr<IUnknown> hold = com::ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(static_cast<IBaseFilter*>(wrapper)));
    hr = wrapper->AggregateEvr();
    m_outer = wrapper;
    // Both failure paths cut the links between presenter and wrapper in both directions, before
    // hold releases its reference.
    if (FAILED(hr)) {
        m_outer = nullptr;
        wrapper->ForgetPresenter();
        return hr;
    }
    com::ComPtr<IBaseFilter> filter;
    wrapper->NonDelegatingQueryInterface(IID_IBaseFilter, filter.AsVoid());
    com::ComPtr<IMFGetService> services;
    com::ComPtr<IEVRFilterConfig> config;
    filter->QueryInterface(IID_IMFGetService, services.AsVoid());
    filter->QueryInterface(IID_IEVRFilterConfig, config.AsVoid());
    if (!services || !config)
        hr = E_NOINTERFACE;
    else
        hr = config->SetNumberOfStreams(3);
    com::ComPtr<IMFVideoRenderer> videoRenderer;
    // Each step runs only if the one before succeeded, so the first error code reaches the common
    // cleanup below.
    if (SUCCEEDED(hr))
        hr = services->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoRenderer, videoRenderer.AsVoid());
    com::ComPtr<IMFVideoPresenter> presenter;
    if (SUCCEEDED(hr))
        hr = NonDelegatingQueryInterface(IID_IMFVideoPresenter, presenter.AsVoid());
    // A null mixer makes the EVR use its default one; only the presenter is replaced.
    if (SUCCEEDED(hr))
        hr = videoRenderer->InitializeRenderer(nullptr, presenter.Get());
    // No pin hook exists here: the segment start and sample times are not taken from the pin.
    m_inputHooked = false;
    if (FAILED(hr)) {
        m_outer = nullptr;
        wrapper->ForgetPresenter();
        return hr;
    }
    *renderer = filter.Detach();
    return S_OK;
}

// ---- sample lists ----

bool CSyncAP::TakeFreeSample(com::ComPtr<IMFSample>& sample)
{
    // With three surfaces, two samples can be out at a time and a third request is refused until
    // one comes back.
    CAutoLock lock(&m_sampleQueueLock);
    // One always stays back, unless there is only the one (then the mixer takes it).
    if (m_freeSamples.empty() || (m_surfaceCount > 1 && m_freeSamples.size() < 2))
        return false;
    // Counts the samples that have left the free list; ReturnSample counts them down, and the
    // end-of-stream report depends on it.
    ++m_buffersInUse;
    sample = std::move(m_freeSamples.front());
    m_freeSamples.pop_front();
    return true;
}

void CSyncAP::ReturnSample(com::ComPtr<IMFSample> sample, bool tail)
{
    CAutoLock lock(&m_sampleQueueLock);
    // End of stream is reported only when the last sample in use is back. The exchange reads and
    // clears the flag in one step, so one request gives one EC_COMPLETE: with two samples out, the
    // second return sends it.
    if (--m_buffersInUse == 0 && m_pendingEndOfStream.exchange(false))
        Notify(EC_COMPLETE, 0, 0);
    // FlushAll sets the count to zero even while samples are out, so a late return would otherwise
    // leave it at -1.
    if (m_buffersInUse < 0)
        m_buffersInUse = 0;
    // A sample put at the front is the next one TakeFreeSample hands out; one put at the tail
    // waits behind the others.
    if (tail)
        m_freeSamples.push_back(std::move(sample));
    else
        m_freeSamples.push_front(std::move(sample));
}

void CSyncAP::FlushScheduled()
{
    // ReturnSample takes this lock again, which works because a critical section may be entered
    // repeatedly by the thread that owns it.
    CAutoLock lock(&m_sampleQueueLock);
    m_scheduler.SetPrerolled(false);
    while (!m_scheduledSamples.empty()) {
        com::ComPtr<IMFSample> sample = std::move(m_scheduledSamples.front());
        m_scheduledSamples.pop_front();
        // Going through ReturnSample keeps the count of samples in use right and lets a pending
        // end of stream be reported.
        ReturnSample(std::move(sample), true);
    }
}

void CSyncAP::FlushAll()
{
    CAutoLock mixer(&m_mixerLock);
    CAutoLock object(this);
    CAutoLock queue(&m_sampleQueueLock);
    // Scheduled samples are first returned in the normal way, then both lists let go of
    // everything. This drops the lists' references to the video surfaces, which have to go before
    // the surfaces are freed or the device is reset.
    FlushScheduled();
    m_freeSamples.clear();
    m_scheduledSamples.clear();
    m_buffersInUse = 0;
}

int CSyncAP::FreeSamples()
{
    CAutoLock lock(&m_sampleQueueLock);
    return static_cast<int>(m_freeSamples.size());
}

int CSyncAP::ScheduledSamples()
{
    CAutoLock lock(&m_sampleQueueLock);
    return static_cast<int>(m_scheduledSamples.size());
}

void CSyncAP::Notify(LONG code, LONG_PTR p1, LONG_PTR p2)
{
    if (m_sink)
        m_sink->Notify(code, p1, p2);
}

// ---- media types ----

HRESULT CSyncAP::ProposeType(IMFMediaType* mixerType, com::ComPtr<IMFMediaType>& proposed)
{
    // Makes a fresh video type from the mixer's format description and then sets frame size,
    // range, pixel aspect and aperture on it. The result is shared between m_mediaType and the
    // caller.
    AM_MEDIA_TYPE* representation = nullptr;
    HRESULT hr = mixerType->GetRepresentation(FORMAT_MFVideoFormat, reinterpret_cast<void**>(&representation));
    if (FAILED(hr))
        return hr;
    const auto* format = reinterpret_cast<const MFVIDEOFORMAT*>(representation->pbFormat);
    IMFVideoMediaType* video = nullptr;
    hr = format ? m_createVideoMediaType(format, &video) : E_UNEXPECTED;
    // The copy must be made before FreeRepresentation, because pbFormat points into the memory
    // released there.
    const MFVIDEOFORMAT copy = format ? *format : MFVIDEOFORMAT{};
    mixerType->FreeRepresentation(FORMAT_MFVideoFormat, representation);
    if (FAILED(hr))
        return hr;
    m_mediaType = com::ComPtr<IMFMediaType>::Attach(static_cast<IMFMediaType*>(video));
    const UINT32 width = copy.videoInfo.dwWidth, height = copy.videoInfo.dwHeight;
    SIZE aspect = {static_cast<LONG>(copy.videoInfo.PixelAspectRatio.Numerator),
                   static_cast<LONG>(copy.videoInfo.PixelAspectRatio.Denominator)};
    // A missing or invalid pixel aspect counts as square pixels, which also keeps zero out of the
    // ratio computed below.
    if (aspect.cx <= 0 || aspect.cy <= 0)
        aspect = {1, 1};
    MFSetAttributeSize(m_mediaType.Get(), MF_MT_FRAME_SIZE, width, height);
    m_mediaType->SetUINT32(MF_MT_PAN_SCAN_ENABLED, 0);
    const int range = GetRendererSettings().Presenter.EVROutputRange;
    m_mediaType->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, range == 1 ? 2 : 1);
    // Remembers the setting this type was built with, so a later change can be noticed.
    m_lastOutputRange = range;
    MFSetAttributeRatio(m_mediaType.Get(), MF_MT_PIXEL_ASPECT_RATIO, static_cast<UINT32>(aspect.cx),
                        static_cast<UINT32>(aspect.cy));
    // The aperture starts at offset 0 and covers the whole frame, so nothing is cropped.
    MFVideoArea area{};
    area.Area = {static_cast<LONG>(width), static_cast<LONG>(height)};
    m_mediaType->SetBlob(MF_MT_GEOMETRIC_APERTURE, reinterpret_cast<const UINT8*>(&area), sizeof area);
    // Display aspect is pixel aspect times frame size, reduced by its common divisors. A 1440 x
    // 1080 frame with 4:3 pixels starts at 5760:3240; dividing by 2 three times gives 720:405, by
    // 3 twice 80:45, and by 5 once 16:9.
    LONG ax = aspect.cx * static_cast<LONG>(width), ay = aspect.cy * static_cast<LONG>(height);
    for (LONG i = 2; i <= std::min(ax, ay); ++i)
        while (ax % i == 0 && ay % i == 0) {
            ax /= i;
            ay /= i;
        }
    m_aspectRatio = {ax, ay};
    proposed = m_mediaType;
    return S_OK;
}

// Works in two passes: first it collects the types the mixer accepts in a test, then it applies
// them in order of merit until one works throughout.
HRESULT CSyncAP::NegotiateOutputType()
{
    if (!m_mixer)
        return MF_E_INVALIDREQUEST;
    struct Candidate {
        int merit;
        com::ComPtr<IMFMediaType> type;
    };
    std::vector<Candidate> candidates;
    HRESULT hr = S_OK;
    for (DWORD i = 0;; ++i) {
        com::ComPtr<IMFMediaType> mixerType;
        // The index runs until the mixer has no further type to offer; this is how the loop
        // normally ends.
        if (FAILED(m_mixer->GetOutputAvailableType(0, i, &mixerType)))
            break;
        m_mediaType.Reset();
        GUID major{};
        if (FAILED(mixerType->GetMajorType(&major)) || major != MFMediaType_Video) {
            hr = MF_E_INVALIDMEDIATYPE;
            continue;
        }
        com::ComPtr<IMFMediaType> proposed;
        hr = ProposeType(mixerType.Get(), proposed);
        // The test flag asks the mixer for its opinion without changing its current output type.
        if (SUCCEEDED(hr))
            hr = m_mixer->SetOutputType(0, proposed.Get(), MFT_SET_TYPE_TEST_ONLY);
        if (FAILED(hr))
            continue;
        GUID subtype{};
        proposed->GetGUID(MF_MT_SUBTYPE, &subtype);
        const int merit = SubtypeMerit(subtype);
        // Inserting before the first lower merit keeps the list in descending order, with equal
        // merits in the mixer's own order. NV12 goes ahead of YUY2 even if it was offered later.
        auto at = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.merit < merit; });
        candidates.insert(at, {merit, proposed});
    }
    m_mediaType.Reset();
    // This remains the result when no candidate passed the test.
    hr = MF_E_NO_MORE_TYPES;
    for (const Candidate& c : candidates) {
        // Surfaces and samples are prepared before the mixer gets the type for real. If either
        // step fails, the next candidate is tried, and SetMediaType replaces what the last one
        // allocated.
        hr = SetMediaType(c.type.Get());
        if (SUCCEEDED(hr))
            hr = m_mixer->SetOutputType(0, c.type.Get(), 0);
        if (SUCCEEDED(hr)) {
            // Set only on full success; after a failure m_mediaType stays empty and
            // GetCurrentMediaType answers MF_E_NOT_INITIALIZED.
            m_mediaType = c.type;
            break;
        }
    }
    return hr;
}

HRESULT CSyncAP::CreateSamples()
{
    CAutoLock lock(&m_sampleQueueLock);
    for (int i = 0; i < m_surfaceCount; ++i) {
        IDirect3DSurface9* surface = m_videoSurfaces[static_cast<size_t>(i)].Get();
        if (!surface)
            continue; // a single plain surface lives in the current slot only
        IMFSample* sample = nullptr;
        const HRESULT hr = m_createSampleFromSurface(surface, &sample);
        if (FAILED(hr))
            return hr;
        auto held = com::ComPtr<IMFSample>::Attach(sample);
        // The index leads from a sample back to its surface slot, since samples change places in
        // the lists.
        held->SetUINT32(kSurfaceIndex, static_cast<UINT32>(i));
        m_freeSamples.push_back(std::move(held));
    }
    return S_OK;
}

// Replaces surfaces and samples for a new type; the caller still has to set that type on the
// mixer.
HRESULT CSyncAP::SetMediaType(IMFMediaType* type)
{
    if (!type)
        return E_POINTER;
    AM_MEDIA_TYPE* representation = nullptr;
    HRESULT hr = type->GetRepresentation(FORMAT_VideoInfo2, reinterpret_cast<void**>(&representation));
    if (FAILED(hr))
        return hr;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(representation->pbFormat);
    const GUID subtype = representation->subtype;
    // Size and subtype are copied before the representation is freed. A negative biHeight marks a
    // top-down image, so -1080 counts as 1080 lines.
    const SIZE size = vih ? SIZE{vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)} : SIZE{};
    type->FreeRepresentation(FORMAT_VideoInfo2, representation);
    {
        // The locks are held from the flush to the new samples, so code taking them never meets a
        // half-replaced set of surfaces.
        CAutoLock object(this);
        CAutoLock mixer(&m_mixerLock);
        CAutoLock render(&m_renderLock);
        // Samples go before surfaces because each sample holds a reference to its surface.
        FlushAll();
        FreeVideoSurfaces();
        m_nativeVideoSize = size;
        m_surfaceFormat = m_tenBitOutput ? D3DFMT_A2R10G10B10 : D3DFMT_X8R8G8B8;
        hr = AllocVideoSurfaces();
        if (SUCCEEDED(hr))
            hr = CreateSamples();
    }
    if (SUCCEEDED(hr)) {
        std::wstring name = GetMediaTypeName(subtype);
        // The prefix is 13 characters long, so MEDIASUBTYPE_NV12 is shown as NV12.
        if (name.rfind(L"MEDIASUBTYPE_", 0) == 0)
            name = name.substr(13);
        m_statusMessages[1] = L"Mixer output : " + name;
    }
    return hr;
}

HRESULT CSyncAP::GetCurrentMediaType(IMFVideoMediaType** type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;
    CAutoLock lock(this);
    // State 3 means shut down and is tested before the type, so a closed presenter gives that
    // error even if a type is still set.
    if (m_renderState == 3)
        return MF_E_SHUTDOWN;
    if (!m_mediaType)
        return MF_E_NOT_INITIALIZED;
    return m_mediaType->QueryInterface(IID_IMFVideoMediaType, reinterpret_cast<void**>(type));
}

// ---- device ----

bool CSyncAP::ResetDevice()
{
    {
        // Direct3D 9 refuses to reset a device while default-pool surfaces are still referenced,
        // so the samples must be dropped first. The block ends the locks before the base class
        // does the reset.
        CAutoLock object(this);
        CAutoLock mixer(&m_mixerLock);
        CAutoLock render(&m_renderLock);
        FlushAll();
    }
    const bool done = CBaseAP::ResetDevice();
    // Runs whatever the outcome, as the flush removed all samples; slots without a surface are
    // skipped.
    CreateSamples();
    return done;
}

void CSyncAP::AfterDeviceReset()
{
    CBaseAP::AfterDeviceReset();
    // Giving the manager the device again makes handles opened earlier invalid, so their users
    // notice the reset and open new ones.
    if (m_deviceManager)
        m_deviceManager->ResetDevice(m_device.Get(), m_resetToken);
    Notify(EC_DISPLAY_CHANGED, 0, 0);
    // The size is packed with the height in the high word and the width in the low one: 1920 x
    // 1080 becomes 1080 * 65536 + 1920 = 70780800.
    Notify(EC_VIDEO_SIZE_CHANGED, (m_nativeVideoSize.cy << 16) | (m_nativeVideoSize.cx & 0xFFFF), 0);
}

// ---- services ----

HRESULT CSyncAP::InitServicePointers(IMFTopologyServiceLookup* lookup)
{
    if (!lookup)
        return E_POINTER;
    // The count is both input and output of LookupService; one object is asked for each time.
    auto find = [&](REFGUID service, REFIID riid, void** out) {
        DWORD count = 1;
        return lookup->LookupService(MF_SERVICE_LOOKUP_GLOBAL, 0, service, riid, out, &count);
    };
    const HRESULT mixer = find(MR_VIDEO_MIXER_SERVICE, IID_IMFTransform, m_mixer.AsVoid());
    const HRESULT sink = find(MR_VIDEO_RENDER_SERVICE, IID_IMediaEventSink, m_sink.AsVoid());
    const HRESULT clock = find(MR_VIDEO_RENDER_SERVICE, IID_IMFClock, m_clock.AsVoid());
    // Without the mixer, the sink or the clock the threads would have nothing to work with.
    if (FAILED(mixer) || FAILED(sink) || FAILED(clock) || !m_mixer || !m_sink || !m_clock) {
        // Nothing is kept from a partial success. The first failing code is returned, or
        // E_NOINTERFACE when the calls succeeded but left a pointer empty.
        m_mixer.Reset();
        m_sink.Reset();
        m_clock.Reset();
        return FAILED(mixer) ? mixer : FAILED(sink) ? sink : FAILED(clock) ? clock : E_NOINTERFACE;
    }
    // The threads may start only now, as they use the three pointers without having to wait for
    // them.
    StartWorkerThreads();
    return S_OK;
}

HRESULT CSyncAP::ReleaseServicePointers()
{
    // Stopping comes before the resets, so no thread is still using a pointer when it is cleared.
    StopWorkerThreads();
    m_mixer.Reset();
    m_sink.Reset();
    m_clock.Reset();
    return S_OK;
}

// The clock callbacks only record the state: 0 stopped, 1 paused, 2 running.
HRESULT CSyncAP::OnClockStart(MFTIME, LONGLONG)
{
    m_renderState = 2;
    return S_OK;
}
HRESULT CSyncAP::OnClockStop(MFTIME)
{
    m_renderState = 0;
    return S_OK;
}
HRESULT CSyncAP::OnClockPause(MFTIME)
{
    m_renderState = 1;
    return S_OK;
}
HRESULT CSyncAP::OnClockRestart(MFTIME)
{
    m_renderState = 2;
    return S_OK;
}

// Polls each millisecond until the presentation thread has cleared the flag. After a timeout the
// flag stays set, so the request is still pending.
void CSyncAP::WaitHandled(std::atomic<bool>& flag)
{
    // Only a running presentation thread takes the request; it is seen within a second.
    const DWORD start = timeGetTime();
    // The unsigned subtraction stays right when timeGetTime wraps around to zero.
    while (flag && m_presentThread.joinable() && timeGetTime() - start < 1000)
        Sleep(1);
}

HRESULT CSyncAP::ProcessMessage(MFVP_MESSAGE_TYPE message, ULONG_PTR param)
{
    switch (message) {
    case MFVP_MESSAGE_FLUSH:
        if (m_flushEvent) {
            // The flag is set before the event, so the woken thread finds the request.
            m_flush = true;
            SetEvent(m_flushEvent);
            WaitHandled(m_flush);
        }
        // With no presentation thread to serve the request, the flush is done here on the caller's
        // thread.
        if (!m_presentThread.joinable()) {
            CAutoLock object(this);
            FlushScheduled();
            m_flush = false;
            m_scheduler.Flushed();
        }
        break;
    case MFVP_MESSAGE_INVALIDATEMEDIATYPE:
        m_pendingRenegotiate = true;
        WaitHandled(m_pendingRenegotiate);
        // The flag is tested again because the thread may have handled the request before it
        // ended; negotiating twice would rebuild the surfaces for nothing.
        if (m_pendingRenegotiate && !m_presentThread.joinable()) {
            CAutoLock object(this);
            NegotiateOutputType();
            m_pendingRenegotiate = false;
        }
        break;
    case MFVP_MESSAGE_PROCESSINPUTNOTIFY:
        break; // the mixer thread polls
    case MFVP_MESSAGE_BEGINSTREAMING: {
        // BeginStreaming finds the clocks and measures the refresh before the scheduler starts
        // from a clean state.
        const HRESULT hr = BeginStreaming();
        m_scheduler.ResetForStreaming();
        m_stepping = false;
        return hr;
    }
    case MFVP_MESSAGE_ENDSTREAMING: {
        // The display gets its original timing back when streaming ends, in case the controller
        // has retuned it.
        m_controller->RestoreDisplayTiming();
        CAutoLock lock(&m_clockLock);
        m_referenceClock.Reset();
        break;
    }
    case MFVP_MESSAGE_ENDOFSTREAM:
        // Only noted here, because frames may still be in use; ReturnSample sends EC_COMPLETE when
        // the last one is back.
        m_pendingEndOfStream = true;
        break;
    case MFVP_MESSAGE_STEP:
        m_stepCount = static_cast<int>(param);
        m_stepping = true;
        break;
    case MFVP_MESSAGE_CANCELSTEP:
        m_stepping = false;
        // Steps still outstanding are reported as finished, with 1 as the first parameter to mark
        // the cancellation. Without any, nothing is sent.
        if (m_stepCount != 0) {
            Notify(EC_STEP_COMPLETE, 1, 0);
            m_stepCount = 0;
        }
        break;
    default:
        break;
    }
    return S_OK;
}

// Resets the frame counters, looks for the audio statistics and reference clock in the filter
// graph, and takes fresh display timings.
HRESULT CSyncAP::BeginStreaming()
{
    m_framesDrawn = 0;
    m_framesDropped = 0;
    com::ComPtr<IAMAudioRendererStats> audio;
    com::ComPtr<IReferenceClock> clock;
    if (m_outer) {
        FILTER_INFO info{};
        if (SUCCEEDED(m_outer->QueryFilterInfo(&info)) && info.pGraph) {
            com::ComPtr<IEnumFilters> filters;
            if (SUCCEEDED(info.pGraph->EnumFilters(&filters))) {
                IBaseFilter* filter = nullptr;
                // The first audio renderer with statistics.
                while (!audio && filters->Next(1, &filter, nullptr) == S_OK) {
                    // The loop's reference is released on every pass; audio keeps its own to the
                    // interface it found.
                    filter->QueryInterface(IID_IAMAudioRendererStats, audio.AsVoid());
                    filter->Release();
                }
            }
            // QueryFilterInfo adds a reference to the graph, which has to be released here.
            info.pGraph->Release();
        }
        m_outer->GetSyncSource(&clock);
    }
    {
        // The search runs without the lock; it is held only while both pointers are exchanged, so
        // other users see them change together.
        CAutoLock lock(&m_clockLock);
        m_audioStats = audio;
        m_referenceClock = clock;
    }
    // The monitor must be set first, because ReadDisplayTiming passes it to the utility in its
    // request.
    m_controller->SetMonitor(static_cast<int>(m_adapter));
    m_controller->ReadDisplayTiming();
    ResetSyncStatistics();
    MeasureRefreshTiming();
    // The mismatch is computed only when the frame duration is known.
    if (m_frameCycle > 0)
        m_cycleDifference = m_timing.GetFrameDisplayMismatch(GetDisplayPeriod(), m_frameCycle);
    return S_OK;
}

// The render service is answered by this object's own interfaces, the acceleration service by the
// Direct3D device manager that mixer and decoder share.
HRESULT CSyncAP::GetService(REFGUID service, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (service == MR_VIDEO_RENDER_SERVICE)
        return NonDelegatingQueryInterface(riid, object);
    if (service == MR_VIDEO_ACCELERATION_SERVICE)
        return m_deviceManager ? m_deviceManager->QueryInterface(IID_IDirect3DDeviceManager9, object)
                               : E_NOINTERFACE;
    return E_NOINTERFACE;
}

// The EVR requires mixer and presenter to name the same device type, here Direct3D 9.
HRESULT CSyncAP::GetDeviceID(IID* id)
{
    if (!id)
        return E_POINTER;
    *id = IID_IDirect3DDevice9;
    return S_OK;
}

// This and the following device methods pass straight to the real manager and answer E_UNEXPECTED
// when there is none.
HRESULT CSyncAP::ResetDevice(IDirect3DDevice9* device, UINT token)
{
    return m_deviceManager ? m_deviceManager->ResetDevice(device, token) : E_UNEXPECTED;
}
HRESULT CSyncAP::OpenDeviceHandle(HANDLE* handle)
{
    return m_deviceManager ? m_deviceManager->OpenDeviceHandle(handle) : E_UNEXPECTED;
}
HRESULT CSyncAP::CloseDeviceHandle(HANDLE handle)
{
    return m_deviceManager ? m_deviceManager->CloseDeviceHandle(handle) : E_UNEXPECTED;
}
HRESULT CSyncAP::TestDevice(HANDLE handle)
{
    return m_deviceManager ? m_deviceManager->TestDevice(handle) : E_UNEXPECTED;
}
HRESULT CSyncAP::LockDevice(HANDLE handle, IDirect3DDevice9** device, BOOL block)
{
    return m_deviceManager ? m_deviceManager->LockDevice(handle, device, block) : E_UNEXPECTED;
}
HRESULT CSyncAP::UnlockDevice(HANDLE handle, BOOL saveState)
{
    return m_deviceManager ? m_deviceManager->UnlockDevice(handle, saveState) : E_UNEXPECTED;
}
HRESULT CSyncAP::GetVideoService(HANDLE handle, REFIID riid, void** service)
{
    return m_deviceManager ? m_deviceManager->GetVideoService(handle, riid, service) : E_UNEXPECTED;
}

// ---- quality, rates, display control ----

HRESULT CSyncAP::get_FramesDroppedInRenderer(int* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_framesDropped;
    return S_OK;
}
HRESULT CSyncAP::get_FramesDrawn(int* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_framesDrawn;
    return S_OK;
}
HRESULT CSyncAP::get_AvgFrameRate(int* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = static_cast<int>(m_timing.measuredFrameRate * 100);
    return S_OK;
}
HRESULT CSyncAP::get_Jitter(int* jitter)
{
    if (!jitter)
        return E_POINTER;
    *jitter = static_cast<int>(m_timing.jitterDeviation / 10000.0 + 0.5);
    return S_OK;
}
HRESULT CSyncAP::get_AvgSyncOffset(int* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = static_cast<int>(m_timing.syncOffsetMean / 10000.0 + 0.5);
    return S_OK;
}
HRESULT CSyncAP::get_DevSyncOffset(int* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = static_cast<int>(m_timing.syncOffsetDeviation / 10000.0 + 0.5);
    return S_OK;
}

HRESULT CSyncAP::GetSlowestRate(MFRATE_DIRECTION, BOOL, float* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = 0;
    return S_OK;
}

HRESULT CSyncAP::GetFastestRate(MFRATE_DIRECTION direction, BOOL thin, float* rate)
{
    CAutoLock lock(this);
    if (!rate)
        return E_POINTER;
    if (m_renderState == 3)
        return MF_E_SHUTDOWN;
    // Reverse playback has the same limit with a negative sign: a maximum of 4 is given as -4.
    const float maximum = renderers::MaximumPresenterRate(m_mediaType.Get(), m_refreshRate, thin);
    *rate = direction == MFRATE_REVERSE ? -maximum : maximum;
    return S_OK;
}

HRESULT CSyncAP::IsRateSupported(BOOL thin, float rate, float* nearest)
{
    CAutoLock lock(this);
    if (!nearest)
        return E_POINTER;
    if (m_renderState == 3)
        return MF_E_SHUTDOWN;
    return renderers::RateWithin(renderers::MaximumPresenterRate(m_mediaType.Get(), m_refreshRate, thin), rate,
                                 nearest);
}

// Either pointer may be null when the caller wants only the other value.
HRESULT CSyncAP::GetNativeVideoSize(SIZE* video, SIZE* aspectRatio)
{
    if (video)
        *video = m_nativeVideoSize;
    if (aspectRatio)
        *aspectRatio = {m_nativeVideoSize.cx * m_aspectRatio.cx, m_nativeVideoSize.cy * m_aspectRatio.cy};
    return S_OK;
}

HRESULT CSyncAP::GetIdealVideoSize(SIZE* minimum, SIZE* maximum)
{
    if (minimum)
        *minimum = {1, 1};
    // The maximum is the current mode of the adapter showing the window; if that cannot be read,
    // the caller's value is left as it was.
    if (maximum && m_d3d) {
        D3DDISPLAYMODE mode{};
        if (SUCCEEDED(m_d3d->GetAdapterDisplayMode(FindWindowAdapter(m_d3d, false), &mode)))
            *maximum = {static_cast<LONG>(mode.Width), static_cast<LONG>(mode.Height)};
    }
    return S_OK;
}

// Accepts the request without acting on it; GetVideoPosition reports the presenter's own rectangle
// with the full source.
HRESULT CSyncAP::SetVideoPosition(const MFVideoNormalizedRect*, const LPRECT)
{
    return S_OK;
}

HRESULT CSyncAP::GetVideoPosition(MFVideoNormalizedRect* source, LPRECT destination)
{
    if (source)
        *source = {0, 0, 1.0f, 1.0f};
    if (destination)
        *destination = m_videoRect;
    return S_OK;
}

// Also accepted without effect, so GetVideoWindow keeps returning the presenter's own window.
HRESULT CSyncAP::SetVideoWindow(HWND)
{
    return S_OK;
}
HRESULT CSyncAP::GetVideoWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_window;
    return S_OK;
}
HRESULT CSyncAP::RepaintVideo()
{
    PaintFrame(true);
    return S_OK;
}
HRESULT CSyncAP::AdviseSyncClock(IAdjustableClock* clock)
{
    // The controller refuses a null clock with E_FAIL and keeps the one it had.
    return m_controller->SetClock(clock);
}

} // namespace TempoSync

#include "sync_creator.h"

ISubPicAllocatorPresenter* TempoSync::MakeSyncPresenter(HWND window, bool fullScreen, HRESULT& result,
                                                         std::wstring& error)
{
    // The object is returned even if construction failed, so the caller has to check result before
    // using it.
    auto* presenter = new CSyncAP(window, fullScreen, result, error);
    return static_cast<ISubPicAllocatorPresenter*>(presenter);
}
