// The Enhanced Video Renderer filter: pins into the mixer, clock and messages to the presenter.
//
// Locks: m_stateChange serialises state changes, stream configuration and renderer
// initialisation; the base's m_pLock (m_filterLock) guards the base state and is never held
// while the presenter is called (its threads read pins, which take that lock); m_flowLock
// guards the hand-over of samples to the mixer, end of stream and readiness, and is what a
// streaming thread waits on while the mixer still holds the stream's last frame;
// m_objectsLock guards the mixer and presenter pointers, which calls copy out first.
#include "mf/evr_renderer.h"
#include "service_buffer.h"

#include "evr_services.h"
#include "mixer.h"

#include "com/class_objects.h"
#include "dshow/ks_property_set.h"
#include "dshow/streams.h"
#include "dxva/dxva2api.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

namespace mf {

namespace {

using com::ComPtr;

// Connects DirectShow's streaming model to a Media Foundation mixer and presenter. Pins translate
// media types for the mixer stream of the same index, wrap arriving samples without copying them
// and offer them to the mixer, then tell the presenter that input is there. The mixer's refusal of
// a second frame is what holds back the upstream thread. State changes update a shared timing
// record before the presenter gets the matching clock call, and the presenter's events travel back
// to the graph through the filter.
constexpr DWORD kMaxStreams = 16;
// Waits are cut into slices of this length because a notification can be missed: WakeFlow signals
// without the lock, and a mixer other than the default one does not signal at all.
constexpr auto kFlowPoll = std::chrono::milliseconds(10);

#define E_PROP_ID_UNSUPPORTED ((HRESULT)0x80070490L)
#define E_PROP_SET_UNSUPPORTED ((HRESULT)0x80070492L)

// A DirectShow sample as the mixer's buffer: its memory, and the surface a DXVA-2 decoder's
// sample carries (its IMFGetService). The sample stays held, and with it the upstream
// buffer or surface, until the mixer lets the buffer go.
class MediaSampleBuffer final : public ServiceBuffer {
public:
    explicit MediaSampleBuffer(IMediaSample* sample) : m_sample(sample) {}
    // Nothing is locked or copied: the pointer is the upstream buffer itself, valid while m_sample
    // is held. The maximum is the buffer's capacity, the current length the bytes actually filled.
    HRESULT Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override
    {
        if (!buffer)
            return E_POINTER;
        HRESULT hr = m_sample->GetPointer(buffer);
        if (FAILED(hr))
            return hr;
        if (maxLength)
            *maxLength = static_cast<DWORD>(m_sample->GetSize());
        if (currentLength)
            *currentLength = static_cast<DWORD>(m_sample->GetActualDataLength());
        return S_OK;
    }
    // Lock took nothing, so there is nothing to undo.
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        *length = static_cast<DWORD>(m_sample->GetActualDataLength());
        return S_OK;
    }
    HRESULT SetCurrentLength(DWORD length) override { return m_sample->SetActualDataLength(static_cast<LONG>(length)); }
    HRESULT GetMaxLength(DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        *length = static_cast<DWORD>(m_sample->GetSize());
        return S_OK;
    }
    // Lets the mixer reach the decoder's surface through the buffer. A sample without
    // IMFGetService, such as one in plain memory, answers MF_E_UNSUPPORTED_SERVICE.
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        ComPtr<IMFGetService> inner = com::QueryAs<IMFGetService>(m_sample.Get());
        return inner ? inner->GetService(service, riid, object) : MF_E_UNSUPPORTED_SERVICE;
    }

private:
    ComPtr<IMediaSample> m_sample;
};

// Returns null if the Media Foundation sample cannot be made. Attach takes over the reference that
// creation hands out, where an ordinary assignment would add a second one and leak.
ComPtr<IMFSample> WrapSample(IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props)
{
    IMFSample* raw = nullptr;
    // A null surface gives a sample without buffers, to which the wrapper is then added.
    if (FAILED(MFCreateVideoSampleFromSurface(nullptr, &raw)))
        return nullptr;
    ComPtr<IMFSample> wrapped = ComPtr<IMFSample>::Attach(raw);
    ComPtr<IMFMediaBuffer> buffer = ComPtr<IMFMediaBuffer>::Attach(new MediaSampleBuffer(sample));
    wrapped->AddBuffer(buffer.Get());
    // Times are in 100 ns units, and a duration needs both flags: a start of 400000 and a stop of
    // 800000 give a duration of 400000, or 40 ms. A sample without a valid start stays untimed.
    if (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) {
        wrapped->SetSampleTime(props.tStart);
        if (props.dwSampleFlags & AM_SAMPLE_STOPVALID)
            wrapped->SetSampleDuration(props.tStop - props.tStart);
    }
    return wrapped;
}

// Null means the type could not be converted; callers turn that into a refusal or skip the pin.
ComPtr<IMFMediaType> ToMFType(const AM_MEDIA_TYPE* type)
{
    IMFMediaType* raw = nullptr;
    MFCreateMediaType(&raw);
    ComPtr<IMFMediaType> converted = ComPtr<IMFMediaType>::Attach(raw);
    if (FAILED(MFInitMediaTypeFromAMMediaType(converted.Get(), type)))
        return nullptr;
    return converted;
}

class EvrFilter;

// The pin decides little itself: types, samples, end of stream and flushes go to the filter, which
// has the locks and the mixer. What it adds is the order in which the base class and the filter
// are called.
class EvrInputPin final : public CBaseInputPin, public IMFGetService, public IDirectXVideoMemoryConfiguration {
public:
    EvrInputPin(EvrFilter* filter, CCritSec* lock, HRESULT* hr, DWORD index, const std::wstring& name);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IMFGetService)
            return GetInterface(static_cast<IMFGetService*>(this), ppv);
        return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    // The EVR offers no allocator: the upstream filter brings its own, which is how a DXVA-2
    // decoder's render-target samples reach the mixer.
    HRESULT GetAllocator(IMemAllocator** allocator) override
    {
        if (!allocator)
            return E_POINTER;
        *allocator = nullptr;
        return VFW_E_NO_ALLOCATOR;
    }
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT BreakConnect() override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveDynamicReconnection(const AM_MEDIA_TYPE* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    // A single surface type is offered, so index 0 succeeds and a higher one ends the caller's
    // enumeration.
    HRESULT GetAvailableSurfaceTypeByIndex(DWORD index, DXVA2_SurfaceType* type) override
    {
        if (!type)
            return E_POINTER;
        if (index != 0)
            return MF_E_NO_MORE_TYPES;
        *type = DXVA2_SurfaceType_DecoderRenderTarget;
        return S_OK;
    }
    HRESULT SetSurfaceType(DXVA2_SurfaceType type) override
    {
        return type == DXVA2_SurfaceType_DecoderRenderTarget ? S_OK : E_INVALIDARG;
    }

    DWORD Index() const { return m_index; }
    bool m_endOfStream = false; // under the filter's flow lock

private:
    // Both the pin's place in the filter's m_pins and the mixer's stream identifier; the two must
    // stay equal.
    const DWORD m_index;
    EvrFilter* m_evr;
    // Set when SetMediaType has given the mixer a new type, and taken once by ReceiveConnection or
    // Receive, which tell the presenter outside the base class call.
    bool m_typeChanged = false;
};

class EvrFilter final : public CBaseFilter,
                        public IEVRFilterConfig,
                        public IMFGetService,
                        public IMFVideoRenderer,
                        public IAMFilterMiscFlags,
                        public IKsPropertySet {
public:
    // The order matters: the event target and mixer exist before the first pin, and the position
    // object needs pin 0 to pass seeking upstream.
    EvrFilter(IUnknown* outer, HRESULT* hr)
        : CBaseFilter(L"Enhanced Video Renderer", outer, &m_filterLock, CLSID_EnhancedVideoRenderer, hr),
          m_timing(std::make_shared<StreamTiming>()), m_events(std::make_shared<EventTarget>())
    {
        m_clockObject = MakePresentationClock(m_timing);
        m_sink = MakeEventSink(m_events);
        m_events->forward = [this](LONG code, LONG_PTR p1, LONG_PTR p2) { PresenterEvent(code, p1, p2); };
        UseDefaultMixer();
        AddPins(1, hr);
        m_position = new CPosPassThru(L"EVR position", GetOwner(), hr, m_pins[0].get());
        // The position object's outer unknown is this filter's owner, so an ordinary AddRef would
        // count on the filter itself and keep it alive for good.
        m_position->NonDelegatingAddRef();
    }
    // Cuts the ways back into this object before members go: the presenter gives up its services,
    // the event target loses its callback, and the mixer, which others may still reference, loses
    // the lambda that captured this.
    ~EvrFilter() override
    {
        ReleaseServices();
        m_events->Clear();
        if (m_defaultMixer)
            m_defaultMixer->SetInputReleased(nullptr);
        m_position->NonDelegatingRelease();
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IEVRFilterConfig)
            return GetInterface(static_cast<IEVRFilterConfig*>(this), ppv);
        if (riid == IID_IMFGetService)
            return GetInterface(static_cast<IMFGetService*>(this), ppv);
        if (riid == IID_IMFVideoRenderer)
            return GetInterface(static_cast<IMFVideoRenderer*>(this), ppv);
        if (riid == IID_IAMFilterMiscFlags)
            return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
        if (riid == IID_IKsPropertySet)
            return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
        // Seeking is answered by the pass-through object, which shares the filter's owner, so
        // identity and reference counts stay those of the filter.
        if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
            return m_position->NonDelegatingQueryInterface(riid, ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override
    {
        return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[static_cast<size_t>(n)].get() : nullptr;
    }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    // The clock is also noted in the timing record, under that record's own lock, so the
    // presentation clock can use it without taking the filter's lock.
    HRESULT SetSyncSource(IReferenceClock* clock) override
    {
        HRESULT hr = CBaseFilter::SetSyncSource(clock);
        std::lock_guard guard(m_timing->lock);
        m_timing->clock = clock;
        return hr;
    }

    // IEVRFilterConfig
    HRESULT SetNumberOfStreams(DWORD streams) override;
    HRESULT GetNumberOfStreams(DWORD* streams) override
    {
        if (!streams)
            return E_POINTER;
        std::lock_guard serial(m_stateChange);
        *streams = static_cast<DWORD>(m_pins.size());
        return S_OK;
    }
    // IMFGetService
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override;
    // IMFVideoRenderer
    HRESULT InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter) override;
    // IAMFilterMiscFlags
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    // IKsPropertySet: frame stepping
    HRESULT Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length) override;
    // Frame stepping has no readable property, so the answer only tells an unknown property from
    // an unknown set.
    HRESULT Get(REFGUID set, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) override
    {
        return set == AM_KSPROPSETID_FrameStep ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
    }
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override
    {
        if (!support)
            return E_POINTER;
        if (set != AM_KSPROPSETID_FrameStep)
            return E_PROP_SET_UNSUPPORTED;
        // A range test, so it depends on the frame-step identifiers being consecutive from STEP to
        // CANSTEPMULTIPLE.
        if (id < AM_PROPERTY_FRAMESTEP_STEP || id > AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE)
            return E_PROP_ID_UNSUPPORTED;
        *support = KSPROPERTY_SUPPORT_SET;
        return S_OK;
    }

    // From the pins.
    HRESULT CheckPinType(EvrInputPin* pin, const CMediaType* type);
    HRESULT SetPinType(EvrInputPin* pin, const CMediaType* type);
    void ClearPinType(EvrInputPin* pin);
    void TypeChanged(EvrInputPin* pin);
    HRESULT Deliver(EvrInputPin* pin, IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props);
    HRESULT EndOfStreamOn(EvrInputPin* pin);
    // Waits while a presenter has yet to take the mixer's frame (not when stopped or flushing).
    // Until the mixer has given out stream 0's frame (or, with a limit, that long at most; the
    // default is a day, not the type's maximum, which overflows against the clock's ticks).
    void WaitForMixer(EvrInputPin* pin, std::chrono::milliseconds limit = std::chrono::hours(24));
    void BeginFlushOn(EvrInputPin* pin);
    void NewRate(double rate);

private:
    // A pair of references taken together under m_objectsLock. Calls run on this copy, so
    // InitializeRenderer or ReleaseServices can replace the members without pulling an object from
    // under a call in progress.
    struct Objects {
        ComPtr<IMFTransform> mixer;
        ComPtr<IMFVideoPresenter> presenter;
    };
    Objects Current()
    {
        std::lock_guard guard(m_objectsLock);
        return {m_mixer, m_presenter};
    }
    void UseDefaultMixer();
    void AddPins(DWORD count, HRESULT* hr);
    void ReleaseServices();
    void SetReady();
    HRESULT PauseLocked();
    void PresenterEvent(LONG code, LONG_PTR p1, LONG_PTR p2);
    bool MixerHoldsFrame(IMFTransform* mixer);
    // Without the flow lock: the mixer may let a frame go while the flush holding it runs
    // (a wake-up lost in between is caught by the waiters' polling).
    void WakeFlow() { m_flowChanged.notify_all(); }

    CCritSec m_filterLock;
    // Recursive, so a call that comes back on the same thread during a state change can take it
    // again.
    std::recursive_mutex m_stateChange;
    // Holds at least one pin and is not shrunk before destruction; pin n feeds mixer stream n.
    std::vector<std::unique_ptr<EvrInputPin>> m_pins;
    CPosPassThru* m_position = nullptr;

    std::mutex m_objectsLock;
    ComPtr<IMFTransform> m_mixer;
    VideoMixer* m_defaultMixer = nullptr; // m_mixer when it is the default one
    ComPtr<IMFVideoPresenter> m_presenter;

    // Shared with the presentation clock object, so the record stays valid if that clock outlives
    // the filter.
    std::shared_ptr<StreamTiming> m_timing;
    std::shared_ptr<EventTarget> m_events;
    ComPtr<IMFClock> m_clockObject;
    ComPtr<IMediaEventSink> m_sink;

    std::mutex m_flowLock;
    std::condition_variable m_flowChanged;
    bool m_ready = true;            // a pause has completed (under m_flowLock)
    bool m_endOfStreamSent = false; // (under m_flowLock)

    // Under m_stateChange (set by flushes too, read at the next run).
    std::atomic<bool> m_clockNeedsStart{true};
    // Atomic because the request comes from an application thread and the completion from the
    // presenter. Taking it with exchange sends one cancel per pending step at most.
    std::atomic<bool> m_stepPending{false};
    double m_rate = 1.0; // pin 0's streaming thread
};

// --- pins ---------------------------------------------------------------------------------

EvrInputPin::EvrInputPin(EvrFilter* filter, CCritSec* lock, HRESULT* hr, DWORD index, const std::wstring& name)
    : CBaseInputPin(L"EVR input pin", filter, lock, hr, name.c_str()), m_index(index), m_evr(filter)
{
    AcceptDynamicReconnection();
}

HRESULT EvrInputPin::CheckMediaType(const CMediaType* type)
{
    return m_evr->CheckPinType(this, type);
}

// The base stores the type first, then the mixer gets it. The flag is raised only when both agree,
// so the presenter does not hear of a type the mixer refused.
HRESULT EvrInputPin::SetMediaType(const CMediaType* type)
{
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (SUCCEEDED(hr))
        hr = m_evr->SetPinType(this, type);
    if (SUCCEEDED(hr))
        m_typeChanged = true;
    return hr;
}

HRESULT EvrInputPin::BreakConnect()
{
    // Done before the base class drops the connection, so the mixer does not keep a type for a
    // stream that has no source.
    m_evr->ClearPinType(this);
    return CBaseInputPin::BreakConnect();
}

// The presenter hears of the new type once the connection's lock is let go.
HRESULT EvrInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    HRESULT hr = CBaseInputPin::ReceiveConnection(connector, type);
    if (SUCCEEDED(hr) && std::exchange(m_typeChanged, false))
        m_evr->TypeChanged(this);
    return hr;
}

// A decoder changing its picture size: the connection takes the new type now, the mixer
// with the first sample that carries it, since samples of the old size may still be on
// their way (that sample also tells the presenter, once the old frame is out). The frame
// the mixer holds goes out first: it holds the decoder's buffer, which the decoder is about
// to make again at the new size. The wait is under the pin's lock, so it is bounded (a
// presenter reading the pin meanwhile waits for it).
HRESULT EvrInputPin::ReceiveDynamicReconnection(const AM_MEDIA_TYPE* type)
{
    // A working copy: the caller's type is const, and the check takes a CMediaType.
    CMediaType mt(*type);
    if (CheckMediaType(&mt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_evr->WaitForMixer(this, std::chrono::seconds(1));
    // Calls the base version on purpose. This class's own override would give the mixer the new
    // type at once and raise m_typeChanged.
    return CBaseInputPin::SetMediaType(&mt);
}

HRESULT EvrInputPin::Receive(IMediaSample* sample)
{
    // A new type would drop the frame the mixer still holds: it goes out first.
    AM_MEDIA_TYPE* carried = nullptr;
    // S_OK means the sample carries a type. GetMediaType hands out an allocated copy, freed right
    // away because its presence is all that matters here.
    if (sample && sample->GetMediaType(&carried) == S_OK) {
        DeleteMediaType(carried);
        m_evr->WaitForMixer(this);
    }
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Checked before the result of Receive, so the presenter learns of an adopted type even if the
    // sample itself is turned away.
    if (std::exchange(m_typeChanged, false))
        m_evr->TypeChanged(this);
    // S_FALSE counts too: a sample arriving during a flush is not delivered, and the upstream
    // filter gets that answer unchanged.
    if (hr != S_OK)
        return hr;
    return m_evr->Deliver(this, sample, m_SampleProps);
}

HRESULT EvrInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    // An end of stream that arrives while stopped or flushing must not mark the pin as ended, or a
    // later run could complete too early.
    if (hr != S_OK)
        return hr;
    return m_evr->EndOfStreamOn(this);
}

HRESULT EvrInputPin::BeginFlush()
{
    // The base marks the pin as flushing first. The filter then wakes the waiting threads, which
    // test that mark; in the reverse order they could go back to waiting.
    HRESULT hr = CBaseInputPin::BeginFlush();
    m_evr->BeginFlushOn(this);
    return hr;
}

HRESULT EvrInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBaseInputPin::NewSegment(start, stop, rate);
    // One rate serves the whole presentation, so only the reference stream sets it.
    if (m_index == 0)
        m_evr->NewRate(rate);
    return S_OK;
}

HRESULT EvrInputPin::GetService(REFGUID service, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The surface configuration belongs to this pin; other requests are answered by the filter,
    // its mixer or its presenter.
    if (service == MR_VIDEO_ACCELERATION_SERVICE && riid == IID_IDirectXVideoMemoryConfiguration)
        return GetInterface(static_cast<IDirectXVideoMemoryConfiguration*>(this), object);
    return m_evr->GetService(service, riid, object);
}

// --- filter -------------------------------------------------------------------------------

void EvrFilter::UseDefaultMixer()
{
    auto* mixer = new VideoMixer;
    // The callback captures this, so it has to be removed before the filter goes or the mixer is
    // replaced.
    mixer->SetInputReleased([this] { WakeFlow(); });
    std::lock_guard guard(m_objectsLock);
    // Attach takes the reference from new. m_defaultMixer points to the same object without owning
    // it and must be cleared whenever m_mixer becomes something else.
    m_mixer = ComPtr<IMFTransform>::Attach(mixer);
    m_defaultMixer = mixer;
}

void EvrFilter::AddPins(DWORD count, HRESULT* hr)
{
    std::vector<DWORD> ids;
    for (DWORD i = 0; i < count; ++i) {
        DWORD index = static_cast<DWORD>(m_pins.size());
        m_pins.push_back(std::make_unique<EvrInputPin>(this, &m_filterLock, hr, index,
                                                       L"EVR Input" + std::to_wstring(index)));
        // The mixer has stream 0 from the start, so only further pins are announced: growing from
        // 1 pin to 3 adds streams 1 and 2.
        if (index > 0)
            ids.push_back(index);
    }
    if (!ids.empty())
        Current().mixer->AddInputStreams(static_cast<DWORD>(ids.size()), ids.data());
    // Tells existing pin enumerators that their list is out of date.
    IncrementPinVersion();
}

HRESULT EvrFilter::SetNumberOfStreams(DWORD streams)
{
    std::lock_guard serial(m_stateChange);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    // The count can grow but not shrink: with 3 pins, 2 is refused, 3 adds none and 5 adds pins 3
    // and 4. The upper limit is 16.
    if (streams == 0 || streams > kMaxStreams || streams < m_pins.size())
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    AddPins(streams - static_cast<DWORD>(m_pins.size()), &hr);
    return hr;
}

// The presenter (and a mixer that wants them) leaves the services it was given.
void EvrFilter::ReleaseServices()
{
    // The clients are called on copied references with no lock held; m_objectsLock is taken
    // afterwards, just to drop the presenter. The mixer stays in place.
    Objects objects = Current();
    if (ComPtr<IMFTopologyServiceLookupClient> client = com::QueryAs<IMFTopologyServiceLookupClient>(objects.presenter.Get()))
        client->ReleaseServicePointers();
    if (ComPtr<IMFTopologyServiceLookupClient> client = com::QueryAs<IMFTopologyServiceLookupClient>(objects.mixer.Get()))
        client->ReleaseServicePointers();
    std::lock_guard guard(m_objectsLock);
    m_presenter.Reset();
}

// A null mixer selects the default one, and a null presenter leaves the filter without display.
// The order is: release the old services, put both objects in place, replay the pins' types, hand
// out services, then let the presenter negotiate.
HRESULT EvrFilter::InitializeRenderer(IMFTransform* mixer, IMFVideoPresenter* presenter)
{
    std::lock_guard serial(m_stateChange);
    if (!IsStopped())
        return MF_E_INVALIDREQUEST;
    ReleaseServices();
    if (mixer) {
        std::vector<DWORD> ids;
        for (DWORD i = 1; i < m_pins.size(); ++i)
            ids.push_back(i);
        // A mixer brought in from outside has to be told of the pins that were added before it
        // arrived.
        if (!ids.empty())
            mixer->AddInputStreams(static_cast<DWORD>(ids.size()), ids.data());
        // The old mixer may live on elsewhere, so its callback into this filter is removed before
        // it is replaced.
        if (m_defaultMixer)
            m_defaultMixer->SetInputReleased(nullptr);
        std::lock_guard guard(m_objectsLock);
        m_mixer = mixer;
        m_defaultMixer = nullptr;
    } else if (!m_defaultMixer) {
        // Reached when going back from a custom mixer. The fresh default knows only stream 0, so
        // the extra streams are added again; a default mixer already in use keeps its streams.
        UseDefaultMixer();
        std::vector<DWORD> ids;
        for (DWORD i = 1; i < m_pins.size(); ++i)
            ids.push_back(i);
        if (!ids.empty())
            m_mixer->AddInputStreams(static_cast<DWORD>(ids.size()), ids.data());
    }
    {
        std::lock_guard guard(m_objectsLock);
        m_presenter = presenter;
    }
    Objects objects = Current();
    // Pins may have connected before this call, and a new mixer has not seen their types. A type
    // that does not convert is skipped.
    for (auto& pin : m_pins)
        if (pin->IsConnected())
            if (ComPtr<IMFMediaType> type = ToMFType(&pin->CurrentMediaType()))
                objects.mixer->SetInputType(pin->Index(), type.Get(), 0);
    ComPtr<IMFTopologyServiceLookup> lookup = MakeServiceLookup(objects.mixer.Get(), m_sink.Get(), m_clockObject.Get());
    // The mixer gets its services before the presenter, so a presenter that turns to the mixer
    // while starting up finds it already set up.
    if (ComPtr<IMFTopologyServiceLookupClient> client = com::QueryAs<IMFTopologyServiceLookupClient>(objects.mixer.Get()))
        client->InitServicePointers(lookup.Get());
    if (ComPtr<IMFTopologyServiceLookupClient> client = com::QueryAs<IMFTopologyServiceLookupClient>(presenter))
        client->InitServicePointers(lookup.Get());
    // Sent last, because the presenter answers by negotiating with the mixer, which needs stream
    // 0's type to be set.
    if (presenter && m_pins[0]->IsConnected())
        presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0);
    return S_OK;
}

HRESULT EvrFilter::GetService(REFGUID service, REFIID riid, LPVOID* object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    Objects objects = Current();
    // Only these two interfaces belong to the filter. Other requests for the same service fall
    // through to the presenter, which has the display controls.
    if (service == MR_VIDEO_RENDER_SERVICE && (riid == IID_IMFVideoRenderer || riid == IID_IEVRFilterConfig))
        return NonDelegatingQueryInterface(riid, object);
    if (service == MR_VIDEO_MIXER_SERVICE)
        return objects.mixer->QueryInterface(riid, object);
    if (ComPtr<IMFGetService> presenter = com::QueryAs<IMFGetService>(objects.presenter.Get()))
        return presenter->GetService(service, riid, object);
    return MF_E_UNSUPPORTED_SERVICE;
}

HRESULT EvrFilter::CheckPinType(EvrInputPin* pin, const CMediaType* type)
{
    if (!type || *type->Type() != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    ComPtr<IMFMediaType> converted = ToMFType(type);
    if (!converted)
        return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = Current().mixer->SetInputType(pin->Index(), converted.Get(), MFT_SET_TYPE_TEST_ONLY);
    // Whatever the mixer's reason, a refusal becomes the one code that pin negotiation expects,
    // and success codes other than S_OK count as refusals too.
    return hr == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Unlike CheckPinType this commits the type, and it passes the mixer's own error on.
HRESULT EvrFilter::SetPinType(EvrInputPin* pin, const CMediaType* type)
{
    ComPtr<IMFMediaType> converted = ToMFType(type);
    if (!converted)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return Current().mixer->SetInputType(pin->Index(), converted.Get(), 0);
}

void EvrFilter::ClearPinType(EvrInputPin* pin)
{
    Current().mixer->SetInputType(pin->Index(), nullptr, 0);
}

void EvrFilter::TypeChanged(EvrInputPin* pin)
{
    Objects objects = Current();
    // Stream 0 is the reference stream for the output format; a new type on another stream does
    // not make the presenter negotiate again.
    if (pin->Index() == 0 && objects.presenter)
        objects.presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0);
}

void EvrFilter::SetReady()
{
    {
        // The flag changes under the lock, so a GetState thread between its test and its wait
        // cannot miss the notification that follows.
        std::lock_guard guard(m_flowLock);
        m_ready = true;
    }
    m_flowChanged.notify_all();
}

// Blocks the upstream thread until the mixer takes the frame. It returns S_FALSE when a flush
// interrupts the wait and VFW_E_WRONG_STATE when the filter stops.
HRESULT EvrFilter::Deliver(EvrInputPin* pin, IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props)
{
    Objects objects = Current();
    if (!objects.presenter) {
        // Nothing shows the frame: it goes at once.
        if (pin->Index() == 0)
            SetReady();
        return S_OK;
    }
    ComPtr<IMFSample> wrapped = WrapSample(sample, props);
    if (!wrapped)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    {
        // Held across ProcessInput so that a flush, which takes the same lock, falls wholly before
        // or after it. The tests at the top of the loop then keep an old frame from entering a
        // mixer that was just flushed.
        std::unique_lock lock(m_flowLock);
        for (;;) {
            if (IsStopped())
                return VFW_E_WRONG_STATE;
            if (pin->IsFlushing())
                return S_FALSE;
            hr = objects.mixer->ProcessInput(pin->Index(), wrapped.Get(), 0);
            // The mixer still holds this stream's last frame. Any other result, success or
            // failure, ends the loop.
            if (hr != MF_E_NOTACCEPTING)
                break;
            // The default mixer wakes this wait as it lets a frame go; another is polled.
            m_flowChanged.wait_for(lock, kFlowPoll);
        }
        // A pause completes when the reference stream has a frame to show; frames on other streams
        // do not count.
        if (SUCCEEDED(hr) && pin->Index() == 0)
            m_ready = true;
    }
    m_flowChanged.notify_all();
    if (FAILED(hr))
        return hr;
    // Called after m_flowLock is released, since the presenter may take the frame from the mixer
    // at once and other threads need the lock meanwhile.
    objects.presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0);
    return S_OK;
}

// The default mixer is asked directly, another one through its output status. A status call that
// fails counts as no frame, so the waits below end instead of hanging.
bool EvrFilter::MixerHoldsFrame(IMFTransform* mixer)
{
    if (m_defaultMixer && mixer == static_cast<IMFTransform*>(m_defaultMixer))
        return m_defaultMixer->HoldsFrame();
    DWORD status = 0;
    return SUCCEEDED(mixer->GetOutputStatus(&status)) && (status & MFT_OUTPUT_STATUS_SAMPLE_READY);
}

void EvrFilter::WaitForMixer(EvrInputPin* pin, std::chrono::milliseconds limit)
{
    // Only the reference stream's frame is waited for; pins of other streams return at once.
    if (pin->Index() != 0)
        return;
    Objects objects = Current();
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(m_flowLock);
    // Without a presenter nobody would take the frame, so there is no wait. Stop and flush are
    // tested again after each slice, so the limit can be overrun by about one slice of 10 ms.
    while (objects.presenter && !IsStopped() && !pin->IsFlushing() && MixerHoldsFrame(objects.mixer.Get()) &&
           std::chrono::steady_clock::now() - start < limit)
        m_flowChanged.wait_for(lock, kFlowPoll);
}

// Once every connected stream has ended and the mixer has given out stream 0's last frame.
HRESULT EvrFilter::EndOfStreamOn(EvrInputPin* pin)
{
    Objects objects = Current();
    {
        std::unique_lock lock(m_flowLock);
        pin->m_endOfStream = true;
        // A stream may end before its first frame. Without this the pause would wait for a frame
        // that is not coming.
        if (pin->Index() == 0)
            m_ready = true;
        m_flowChanged.notify_all();
        // Unconnected pins cannot end and are passed over. The last connected stream to end
        // carries on from here; the earlier ones return.
        for (auto& other : m_pins)
            if (other->IsConnected() && !other->m_endOfStream)
                return S_OK;
        if (m_endOfStreamSent)
            return S_OK;
        while (objects.presenter && MixerHoldsFrame(objects.mixer.Get())) {
            // A flush that begins and finishes during the wait is noticed as well, because it
            // clears the pin's end-of-stream mark.
            if (IsStopped() || pin->IsFlushing() || !pin->m_endOfStream)
                return S_OK;
            m_flowChanged.wait_for(lock, kFlowPoll);
        }
        // Claimed while the lock is still held, so another pin that arrives later does not
        // announce the end a second time.
        m_endOfStreamSent = true;
    }
    // Completion normally reaches the graph as the presenter's event; with no presenter the filter
    // has to report it itself.
    if (!objects.presenter)
        return NotifyEvent(EC_COMPLETE, S_OK, 0);
    objects.mixer->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    objects.presenter->ProcessMessage(MFVP_MESSAGE_ENDOFSTREAM, 0);
    return S_OK;
}

void EvrFilter::BeginFlushOn(EvrInputPin* pin)
{
    Objects objects = Current();
    {
        std::lock_guard lock(m_flowLock);
        // New data is expected after a flush, so the end has to be reached and announced again,
        // even if a different pin ended last.
        pin->m_endOfStream = false;
        m_endOfStreamSent = false;
        if (pin->Index() == 0) {
            // Under m_flowLock, so no delivery is halfway into the mixer. Flushes on other streams
            // leave the mixer and presenter alone.
            objects.mixer->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
            // Paused, the filter is ready again with the next frame.
            if (m_State == State_Paused)
                m_ready = false;
        }
    }
    // Frees deliveries and end-of-stream waits, which see the flushing mark and give up.
    m_flowChanged.notify_all();
    if (pin->Index() != 0)
        return;
    // After a flush the next Run must give the presenter a new start position, where a plain pause
    // would merely be resumed.
    m_clockNeedsStart = true;
    if (objects.presenter)
        objects.presenter->ProcessMessage(MFVP_MESSAGE_FLUSH, 0);
}

void EvrFilter::NewRate(double rate)
{
    // Segments often repeat the same rate; only a change goes to the presenter.
    if (rate == m_rate)
        return;
    m_rate = rate;
    if (ComPtr<IMFVideoPresenter> presenter = Current().presenter)
        presenter->OnClockSetRate(SystemNow(), static_cast<float>(rate));
}

// The caller holds m_stateChange. Returns S_FALSE, a success code, while stream 0 has not yet
// supplied a frame.
HRESULT EvrFilter::PauseLocked()
{
    FILTER_STATE old = m_State;
    if (old == State_Paused)
        return S_OK;
    // These resets come before the base class's Pause, which activates the pins: a fast upstream
    // may deliver right then, and a later reset would wipe out the readiness it set.
    if (old == State_Stopped) {
        std::lock_guard lock(m_flowLock);
        for (auto& pin : m_pins)
            pin->m_endOfStream = false;
        m_endOfStreamSent = false;
        // With pin 0 unconnected there is no frame to wait for, so the pause is complete at once.
        m_ready = !m_pins[0]->IsConnected();
        m_clockNeedsStart = true;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard guard(m_timing->lock);
        MFTIME now = SystemNow();
        // Pausing a running stream freezes its current stream time; coming from stopped, time
        // begins at 0.
        m_timing->held = old == State_Running ? m_timing->StreamTimeAt(m_timing->ReferenceNow(now)) : 0;
        m_timing->state = State_Paused;
    }
    Objects objects = Current();
    if (objects.presenter) {
        // Streaming begins once per start, mixer before presenter. The pause call below is made in
        // both cases.
        if (old == State_Stopped) {
            objects.mixer->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
            objects.presenter->ProcessMessage(MFVP_MESSAGE_BEGINSTREAMING, 0);
        }
        objects.presenter->OnClockPause(SystemNow());
    }
    // The answer is read last, so a frame that arrived during the calls above already counts.
    std::lock_guard lock(m_flowLock);
    return m_ready ? S_OK : S_FALSE;
}

HRESULT EvrFilter::Pause()
{
    std::lock_guard serial(m_stateChange);
    return PauseLocked();
}

HRESULT EvrFilter::Run(REFERENCE_TIME start)
{
    std::lock_guard serial(m_stateChange);
    if (m_State == State_Running)
        return S_OK;
    // From stopped this passes through the whole pause sequence; when already paused it returns at
    // once. S_FALSE is not a failure, so a run may begin before the first frame.
    HRESULT hr = PauseLocked();
    if (FAILED(hr))
        return hr;
    hr = CBaseFilter::Run(start);
    if (FAILED(hr))
        return hr;
    REFERENCE_TIME offset = 0;
    MFTIME now = SystemNow();
    {
        std::lock_guard guard(m_timing->lock);
        m_timing->start = start;
        m_timing->state = State_Running;
        // Computed after the new start and state are stored, because the record's conversion works
        // from them.
        offset = m_timing->StreamTimeAt(m_timing->ReferenceNow(now));
    }
    if (ComPtr<IMFVideoPresenter> presenter = Current().presenter) {
        // A fresh start after a stop or flush carries a position; otherwise the clock continues
        // from where it was paused. The exchange clears the request only when a presenter is there
        // to act on it.
        if (m_clockNeedsStart.exchange(false))
            presenter->OnClockStart(now, offset);
        else
            presenter->OnClockRestart(now);
    }
    return S_OK;
}

HRESULT EvrFilter::Stop()
{
    std::lock_guard serial(m_stateChange);
    if (IsStopped())
        return S_OK;
    // The base state changes first, so the waiting streaming threads see IsStopped and leave. The
    // steps below run even if this reports a failure, and its result is returned at the end.
    HRESULT hr = CBaseFilter::Stop();
    {
        std::lock_guard guard(m_timing->lock);
        m_timing->state = State_Stopped;
        m_timing->held = 0;
    }
    Objects objects = Current();
    {
        // Taken so that no delivery is inside the mixer during the flush; one that follows finds
        // the filter stopped.
        std::lock_guard lock(m_flowLock);
        objects.mixer->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
    }
    m_flowChanged.notify_all();
    if (objects.presenter) {
        // Done before the clock stops, so an unfinished step does not carry over into the next
        // run.
        if (m_stepPending.exchange(false))
            objects.presenter->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0);
        objects.presenter->OnClockStop(SystemNow());
        objects.presenter->ProcessMessage(MFVP_MESSAGE_FLUSH, 0);
        // Streaming ends after the clock has stopped and held frames are flushed, mixer first and
        // presenter second, as at the beginning.
        objects.mixer->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
        objects.presenter->ProcessMessage(MFVP_MESSAGE_ENDSTREAMING, 0);
    }
    return hr;
}

HRESULT EvrFilter::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    // Pausing is the one transition that can still be incomplete, so other states are reported
    // without a wait.
    if (*state != State_Paused)
        return S_OK;
    std::unique_lock lock(m_flowLock);
    // INFINITE becomes 24 * 3600 * 1000 = 86,400,000 ms, one day; 0 tests the condition without
    // waiting. Leaving the paused state also satisfies it.
    bool ready = m_flowChanged.wait_for(lock, std::chrono::milliseconds(milliseconds == INFINITE ? 24 * 3600 * 1000 : milliseconds),
                                        [this] { return m_ready || m_State != State_Paused; });
    return ready ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT EvrFilter::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD length)
{
    if (set != AM_KSPROPSETID_FrameStep)
        return E_PROP_SET_UNSUPPORTED;
    ComPtr<IMFVideoPresenter> presenter = Current().presenter;
    switch (id) {
    case AM_PROPERTY_FRAMESTEP_STEP: {
        // The size is checked before the structure is read, as the pointer and length come from
        // the caller.
        if (!data || length < sizeof(AM_FRAMESTEP_STEP))
            return E_INVALIDARG;
        DWORD frames = static_cast<const AM_FRAMESTEP_STEP*>(data)->dwFramesToStep;
        if (frames == 0)
            return E_INVALIDARG;
        if (!presenter)
            return E_NOTIMPL;
        // Set before the message goes out: the presenter may report completion during the call,
        // and setting the flag afterwards would leave a finished step marked as pending.
        m_stepPending = true;
        return presenter->ProcessMessage(MFVP_MESSAGE_STEP, frames);
    }
    case AM_PROPERTY_FRAMESTEP_CANCELSTEP:
        // Cancelling with no step pending succeeds and sends nothing.
        if (presenter && m_stepPending.exchange(false))
            presenter->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0);
        return S_OK;
    case AM_PROPERTY_FRAMESTEP_CANSTEP:
    case AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE:
        // Stepping one frame or several depends on the same thing, a presenter to do it; S_FALSE
        // means not possible now.
        return presenter ? S_OK : S_FALSE;
    default:
        return E_PROP_ID_UNSUPPORTED;
    }
}

// The presenter's events are the filter's own to the graph (EC_COMPLETE names the filter).
// EC_PROCESSING_LATENCY stays here: it comes with every frame and points at the caller's
// stack, which a queued event would outlive.
void EvrFilter::PresenterEvent(LONG code, LONG_PTR p1, LONG_PTR p2)
{
    if (code == EC_PROCESSING_LATENCY)
        return;
    // Clears the mark so that a later cancel or Stop does not send a cancel for a step already
    // done.
    if (code == EC_STEP_COMPLETE)
        m_stepPending = false;
    NotifyEvent(code, p1, p2);
}

} // namespace

} // namespace mf

HRESULT mf::CreateEnhancedVideoRenderer(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // A COM rule of aggregation: the outer object must ask for the inner IUnknown, which it needs
    // to control the filter's lifetime.
    if (outer && riid != IID_IUnknown)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    auto* filter = new EvrFilter(outer, &hr);
    // A temporary reference on the filter itself, not on the outer object. If construction or the
    // query failed, the release below destroys the filter; otherwise the caller's reference from
    // the query keeps it.
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = filter->NonDelegatingQueryInterface(riid, ppv);
    filter->NonDelegatingRelease();
    return hr;
}

bool mf::RegisterEvrClasses()
{
    // A static initialiser runs once even with several threads calling, so repeated calls do not
    // register the class again.
    static const bool done = [] {
        com::RegisterStockClass(CLSID_EnhancedVideoRenderer, &mf::CreateEnhancedVideoRenderer);
        // Static, like the pin record below, because the registration refers to them by pointer.
        // The null subtype stands for any video subtype; the mixer does the real filtering at
        // connection.
        static const REGPINTYPES videoType = {&MEDIATYPE_Video, &GUID_NULL};
        static const REGFILTERPINS2 pin = {REG_PINFLAG_B_RENDERER, 1, 1, &videoType, 0, nullptr, nullptr};
        // This merit keeps automatic graph building from choosing the filter, so an application
        // has to add it by name or class.
        REGFILTER2 registration{2, 0x200000 /*MERIT_DO_NOT_USE*/, {{1, nullptr}}};
        // The braces above fill the first form of the union, with a pin count of 1; a version 2
        // registration reads its pins from this member instead.
        registration.rgPins2 = &pin;
        dshow::RegisterBuiltInFilter(CLSID_LegacyAmFilterCategory, CLSID_EnhancedVideoRenderer,
                                     L"Enhanced Video Renderer", registration);
        return true;
    }();
    return done;
}
