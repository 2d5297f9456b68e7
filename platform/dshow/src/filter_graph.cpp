#include "dshow/filter_graph.h"

#include "dshow/base_sync.h"
#include "dshow/base_unknown.h"
#include "win/handle.h"
#include "dshow/dshow.h"
#include "dshow/media_position.h"
#include "gui/message_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using com::ComPtr;

// A snapshot enumerator over filters.
class FilterEnum final : public IEnumFilters {
public:
    explicit FilterEnum(std::vector<ComPtr<IBaseFilter>> filters, size_t position = 0)
        : m_filters(std::move(filters)), m_position(position)
    {
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IEnumFilters)
            return GetInterface(this, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override
    {
        LONG left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override
    {
        if (!filters || (count > 1 && !fetched))
            return E_POINTER;
        ULONG got = 0;
        while (got < count && m_position < m_filters.size()) {
            filters[got] = m_filters[m_position++].Get();
            filters[got]->AddRef();
            ++got;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        m_position += count;
        if (m_position > m_filters.size()) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new FilterEnum(m_filters, m_position);
        return S_OK;
    }

private:
    ~FilterEnum() = default;
    std::vector<ComPtr<IBaseFilter>> m_filters;
    size_t m_position;
    std::atomic<LONG> m_refs{1};
};

// The pins of a filter.
std::vector<ComPtr<IPin>> PinsOf(IBaseFilter* filter)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> enumPins;
    if (FAILED(filter->EnumPins(&enumPins)))
        return pins;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (enumPins->Next(1, &pin, &fetched) == S_OK && fetched == 1)
        pins.push_back(ComPtr<IPin>::Attach(pin));
    return pins;
}

PIN_DIRECTION DirectionOf(IPin* pin)
{
    PIN_DIRECTION direction = PINDIR_INPUT;
    pin->QueryDirection(&direction);
    return direction;
}

ComPtr<IBaseFilter> FilterOfPin(IPin* pin)
{
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return nullptr;
    return ComPtr<IBaseFilter>::Attach(info.pFilter);
}

IUnknown* Identity(IUnknown* object)
{
    ComPtr<IUnknown> unknown;
    object->QueryInterface(IID_IUnknown, unknown.AsVoid());
    return unknown.Get(); // compared only, never used
}

struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class FilterGraph final : public CUnknown,
                          public IFilterGraph2,
                          public com::DispatchStub<IMediaControl>,
                          public IMediaSeeking,
                          public CMediaPositionOverSeeking,
                          public com::DispatchStub<IMediaEventEx>,
                          public IMediaEventSink,
                          public com::DispatchStub<IBasicAudio>,
                          public IMediaFilter,
                          public IGraphConfig {
public:
    explicit FilterGraph(IUnknown* outer);
    ~FilterGraph() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** filters) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
    HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override;
    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }
    HRESULT Render(IPin*) override { return E_NOTIMPL; }
    HRESULT RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** filter) override
    {
        if (filter)
            *filter = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }
    // IFilterGraph2
    HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter** filter) override
    {
        if (filter)
            *filter = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;
    HRESULT RenderEx(IPin*, DWORD, DWORD*) override { return E_NOTIMPL; }

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG milliseconds, OAFilterState* state) override;
    HRESULT RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT AddSourceFilter(BSTR, IDispatch** filter) override
    {
        if (filter)
            *filter = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override;

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT CheckCapabilities(DWORD* capabilities) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // IMediaEventEx
    HRESULT GetEventHandle(OAEVENT* event) override;
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds) override;
    HRESULT WaitForCompletion(LONG milliseconds, LONG* code) override;
    HRESULT CancelDefaultHandling(LONG code) override;
    HRESULT RestoreDefaultHandling(LONG code) override;
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
    HRESULT SetNotifyFlags(LONG flags) override;
    HRESULT GetNotifyFlags(LONG* flags) override;
    // IMediaEventSink
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override;
    HRESULT get_Volume(LONG* volume) override;
    HRESULT put_Balance(LONG balance) override;
    HRESULT get_Balance(LONG* balance) override;

    // IMediaFilter (the graph's own clock and state)
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;

    // IGraphConfig: the filter cache
    HRESULT Reconnect(IPin*, IPin*, const AM_MEDIA_TYPE*, IBaseFilter*, HANDLE, DWORD) override { return E_NOTIMPL; }
    HRESULT Reconfigure(IGraphConfigCallback*, PVOID, DWORD, HANDLE) override { return E_NOTIMPL; }
    HRESULT AddFilterToCache(IBaseFilter* filter) override;
    HRESULT EnumCacheFilter(IEnumFilters** filters) override;
    HRESULT RemoveFilterFromCache(IBaseFilter* filter) override;
    HRESULT GetStartTime(REFERENCE_TIME* start) override;
    HRESULT PushThroughData(IPin*, IPinConnection*, HANDLE) override { return E_NOTIMPL; }
    HRESULT SetFilterFlags(IBaseFilter*, DWORD) override { return E_NOTIMPL; }
    HRESULT GetFilterFlags(IBaseFilter*, DWORD*) override { return E_NOTIMPL; }
    HRESULT RemoveFilterEx(IBaseFilter* filter, DWORD) override { return RemoveFilter(filter); }

private:
    IMediaSeeking* Seeking() override { return this; }

    struct Entry {
        ComPtr<IBaseFilter> filter;
        std::wstring name;
    };

    std::vector<ComPtr<IBaseFilter>> DownstreamFirst();
    std::vector<ComPtr<IBaseFilter>> Renderers();
    std::vector<ComPtr<IMediaSeeking>> RendererSeeking();
    bool IsRenderer(IBaseFilter* filter);
    void ChooseClock();
    void DistributeClock();
    REFERENCE_TIME ClockNow();
    REFERENCE_TIME StreamTimeNow();
    HRESULT PauseFilters();
    HRESULT RunFilters(REFERENCE_TIME start);
    HRESULT StopFilters();
    void ResetCompletion();
    void Post(LONG code, LONG_PTR param1, LONG_PTR param2);
    HRESULT SeekRenderers(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags);

    CCritSec m_lock; // the graph's filters, state and clock
    std::vector<Entry> m_filters;
    std::vector<ComPtr<IBaseFilter>> m_cache;
    ComPtr<IReferenceClock> m_clock;
    bool m_clockChosen = false; // by SetSyncSource or the automatic choice
    FILTER_STATE m_state = State_Stopped;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_pausedStreamTime = 0;
    LONGLONG m_seekBase = 0; // position that stream time 0 stands for
    double m_rate = 1.0;

    std::mutex m_eventLock; // the event queue only: renderers notify from their own threads
    std::condition_variable m_eventChanged;
    std::deque<Event> m_events;
    HANDLE m_eventHandle;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;
    LONG m_notifyFlags = 0;
    bool m_defaultComplete = true;
    std::set<IBaseFilter*> m_completed;
    size_t m_expectedRenderers = 0;
    bool m_completeSent = false;
};

FilterGraph::FilterGraph(IUnknown* outer)
    : CUnknown(L"Filter graph", outer), m_eventHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

FilterGraph::~FilterGraph()
{
    StopFilters();
    // Filters leave the graph disconnected, as when they are removed one by one.
    while (!m_filters.empty())
        RemoveFilter(m_filters.back().filter.Get());
    m_cache.clear();
    CloseHandle(m_eventHandle);
}

HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2)
        return GetInterface(static_cast<IFilterGraph2*>(this), ppv);
    if (riid == IID_IMediaControl)
        return GetInterface(static_cast<IMediaControl*>(this), ppv);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    if (riid == IID_IMediaEvent || riid == IID_IMediaEventEx)
        return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (riid == IID_IMediaEventSink)
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (riid == IID_IBasicAudio)
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    if (riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IGraphConfig)
        return GetInterface(static_cast<IGraphConfig*>(this), ppv);
    if (riid == IID_IDispatch)
        return GetInterface(static_cast<IMediaControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// --- the filter list ---------------------------------------------------------------------

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    if (!filter)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    for (const Entry& entry : m_filters)
        if (Identity(entry.filter.Get()) == Identity(filter))
            return VFW_E_DUPLICATE_NAME; // already a member
    std::wstring wanted = name && *name ? name : L"Filter";
    std::wstring unique = wanted;
    HRESULT result = S_OK;
    auto taken = [this](const std::wstring& candidate) {
        return std::any_of(m_filters.begin(), m_filters.end(),
                           [&](const Entry& entry) { return entry.name == candidate; });
    };
    for (int n = 1; taken(unique); ++n) {
        wchar_t suffix[16];
        std::swprintf(suffix, 16, L" %04d", n);
        unique = wanted + suffix;
        result = VFW_S_DUPLICATE_NAME;
    }
    HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph2*>(this), unique.c_str());
    if (FAILED(hr))
        return hr;
    m_filters.push_back(Entry{ComPtr<IBaseFilter>(filter), unique});
    if (m_clock)
        filter->SetSyncSource(m_clock.Get());
    Post(EC_GRAPH_CHANGED, 0, 0);
    return result;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter)
{
    if (!filter)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const Entry& entry) { return Identity(entry.filter.Get()) == Identity(filter); });
    if (it == m_filters.end())
        return VFW_E_NOT_FOUND;
    ComPtr<IBaseFilter> kept = it->filter;
    if (m_state != State_Stopped)
        kept->Stop();
    for (ComPtr<IPin>& pin : PinsOf(kept.Get())) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer))) {
            peer->Disconnect();
            pin->Disconnect();
        }
    }
    m_filters.erase(it);
    kept->SetSyncSource(nullptr);
    kept->JoinFilterGraph(nullptr, nullptr);
    // A clock that lived in this filter is dropped with it.
    if (m_clock && Identity(m_clock.Get()) == Identity(kept.Get())) {
        m_clock.Reset();
        m_clockChosen = false;
    }
    Post(EC_GRAPH_CHANGED, 0, 0);
    return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** filters)
{
    if (!filters)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<ComPtr<IBaseFilter>> snapshot;
    // Newest first, as the system graph lists them.
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it)
        snapshot.push_back(it->filter);
    *filters = new FilterEnum(std::move(snapshot));
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter)
{
    if (!name || !filter)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    for (const Entry& entry : m_filters)
        if (entry.name == name)
            return entry.filter.CopyTo(filter);
    *filter = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    if (!out || !in)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (DirectionOf(out) != PINDIR_OUTPUT || DirectionOf(in) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    auto member = [this](IPin* pin) {
        ComPtr<IBaseFilter> owner = FilterOfPin(pin);
        return owner && std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& entry) {
                   return Identity(entry.filter.Get()) == Identity(owner.Get());
               });
    };
    if (!member(out) || !member(in))
        return VFW_E_NOT_IN_GRAPH;
    return out->Connect(in, type);
}

HRESULT FilterGraph::Disconnect(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    return pin->Disconnect();
}

HRESULT FilterGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type)
{
    if (!pin)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)))
        return VFW_E_NOT_CONNECTED;
    ComPtr<IPin> out = DirectionOf(pin) == PINDIR_OUTPUT ? ComPtr<IPin>(pin) : peer;
    ComPtr<IPin> in = DirectionOf(pin) == PINDIR_OUTPUT ? peer : ComPtr<IPin>(pin);
    AM_MEDIA_TYPE current{};
    bool haveCurrent = SUCCEEDED(out->ConnectionMediaType(&current));
    out->Disconnect();
    in->Disconnect();
    HRESULT hr = out->Connect(in.Get(), type ? type : (haveCurrent ? &current : nullptr));
    if (FAILED(hr) && type && haveCurrent)
        out->Connect(in.Get(), &current); // keep the old connection when the new type fails
    if (haveCurrent)
        FreeMediaType(current);
    return hr;
}

// --- order and clock ---------------------------------------------------------------------

std::vector<ComPtr<IBaseFilter>> FilterGraph::DownstreamFirst()
{
    std::vector<ComPtr<IBaseFilter>> order;
    std::set<IUnknown*> visited;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* filter) {
        if (!visited.insert(Identity(filter)).second)
            return;
        for (ComPtr<IPin>& pin : PinsOf(filter)) {
            if (DirectionOf(pin.Get()) != PINDIR_OUTPUT)
                continue;
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(&peer)))
                if (ComPtr<IBaseFilter> downstream = FilterOfPin(peer.Get()))
                    visit(downstream.Get());
        }
        order.push_back(ComPtr<IBaseFilter>(filter));
    };
    for (const Entry& entry : m_filters)
        visit(entry.filter.Get());
    return order;
}

bool FilterGraph::IsRenderer(IBaseFilter* filter)
{
    if (ComPtr<IAMFilterMiscFlags> flags = com::QueryAs<IAMFilterMiscFlags>(filter))
        return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
    bool connectedInput = false;
    for (ComPtr<IPin>& pin : PinsOf(filter)) {
        if (DirectionOf(pin.Get()) == PINDIR_OUTPUT)
            return false;
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer)))
            connectedInput = true;
    }
    return connectedInput;
}

std::vector<ComPtr<IBaseFilter>> FilterGraph::Renderers()
{
    std::vector<ComPtr<IBaseFilter>> renderers;
    for (const Entry& entry : m_filters)
        if (IsRenderer(entry.filter.Get()))
            renderers.push_back(entry.filter);
    return renderers;
}

std::vector<ComPtr<IMediaSeeking>> FilterGraph::RendererSeeking()
{
    std::vector<ComPtr<IMediaSeeking>> seeking;
    for (ComPtr<IBaseFilter>& renderer : Renderers())
        if (ComPtr<IMediaSeeking> s = com::QueryAs<IMediaSeeking>(renderer.Get()))
            seeking.push_back(s);
    return seeking;
}

void FilterGraph::ChooseClock()
{
    if (m_clockChosen)
        return;
    m_clockChosen = true;
    for (ComPtr<IBaseFilter>& filter : DownstreamFirst())
        if (ComPtr<IReferenceClock> clock = com::QueryAs<IReferenceClock>(filter.Get())) {
            m_clock = clock;
            DistributeClock();
            return;
        }
    CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, m_clock.AsVoid());
    DistributeClock();
}

void FilterGraph::DistributeClock()
{
    for (const Entry& entry : m_filters)
        entry.filter->SetSyncSource(m_clock.Get());
}

REFERENCE_TIME FilterGraph::ClockNow()
{
    REFERENCE_TIME now = 0;
    if (m_clock)
        m_clock->GetTime(&now);
    return now;
}

REFERENCE_TIME FilterGraph::StreamTimeNow()
{
    if (m_state == State_Running)
        return m_clock ? std::max<REFERENCE_TIME>(0, ClockNow() - m_tStart) : 0;
    if (m_state == State_Paused)
        return m_pausedStreamTime;
    return 0;
}

// --- state -------------------------------------------------------------------------------

void FilterGraph::ResetCompletion()
{
    std::lock_guard lock(m_eventLock);
    m_completed.clear();
    m_completeSent = false;
    m_expectedRenderers = Renderers().size();
}

HRESULT FilterGraph::PauseFilters()
{
    HRESULT result = S_OK;
    for (ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
        HRESULT hr = filter->Pause();
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE)
            result = S_FALSE;
    }
    return result;
}

HRESULT FilterGraph::RunFilters(REFERENCE_TIME start)
{
    HRESULT result = S_OK;
    for (ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
        HRESULT hr = filter->Run(start);
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE)
            result = S_FALSE;
    }
    return result;
}

HRESULT FilterGraph::StopFilters()
{
    HRESULT result = S_OK;
    for (ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
        HRESULT hr = filter->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::Pause()
{
    CAutoLock lock(&m_lock);
    if (m_state == State_Paused)
        return S_OK;
    ChooseClock();
    if (m_state == State_Running)
        m_pausedStreamTime = StreamTimeNow();
    else {
        m_pausedStreamTime = 0;
        ResetCompletion();
    }
    HRESULT hr = PauseFilters();
    if (FAILED(hr)) {
        StopFilters();
        m_state = State_Stopped;
        return hr;
    }
    m_state = State_Paused;
    return hr;
}

HRESULT FilterGraph::Run()
{
    CAutoLock lock(&m_lock);
    if (m_state == State_Running)
        return S_OK;
    if (m_state == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // Stream time carries on from where the pause held it.
    m_tStart = ClockNow() - m_pausedStreamTime;
    {
        std::lock_guard events(m_eventLock);
        m_expectedRenderers = Renderers().size();
    }
    HRESULT hr = RunFilters(m_tStart);
    if (FAILED(hr)) {
        StopFilters();
        m_state = State_Stopped;
        return hr;
    }
    m_state = State_Running;
    // A graph without renderers completes at once.
    std::lock_guard events(m_eventLock);
    if (m_expectedRenderers == 0 && !m_completeSent && m_defaultComplete) {
        m_completeSent = true;
        m_events.push_back(Event{EC_COMPLETE, S_OK, 0});
        SetEvent(m_eventHandle);
        m_eventChanged.notify_all();
    }
    return hr;
}

HRESULT FilterGraph::Run(REFERENCE_TIME)
{
    return Run();
}

HRESULT FilterGraph::Stop()
{
    CAutoLock lock(&m_lock);
    if (m_state == State_Stopped)
        return S_OK;
    LONGLONG position = 0;
    GetCurrentPosition(&position);
    HRESULT hr = StopFilters();
    m_state = State_Stopped;
    m_pausedStreamTime = 0;
    // The next run starts where this one stopped.
    m_seekBase = position;
    for (ComPtr<IMediaSeeking>& seeking : RendererSeeking())
        seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return hr;
}

HRESULT FilterGraph::StopWhenReady()
{
    CAutoLock lock(&m_lock);
    HRESULT hr = Pause();
    if (FAILED(hr))
        return hr;
    OAFilterState state;
    GetState(INFINITE, &state);
    return Stop();
}

HRESULT FilterGraph::GetState(LONG milliseconds, OAFilterState* state)
{
    if (!state)
        return E_POINTER;
    FILTER_STATE filterState;
    HRESULT hr = GetState(static_cast<DWORD>(milliseconds), &filterState);
    *state = filterState;
    return hr;
}

HRESULT FilterGraph::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        CAutoLock lock(&m_lock);
        *state = m_state;
        filters = DownstreamFirst();
    }
    // The time-out is shared by all filters; none is waited on under the graph's lock.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    HRESULT result = S_OK;
    for (ComPtr<IBaseFilter>& filter : filters) {
        DWORD remaining = 0;
        if (milliseconds == INFINITE)
            remaining = INFINITE;
        else {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            remaining = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        }
        FILTER_STATE filterState;
        HRESULT hr = filter->GetState(remaining, &filterState);
        if (FAILED(hr))
            return hr;
        if (hr == VFW_S_STATE_INTERMEDIATE)
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_FilterGraph;
    return S_OK;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock)
{
    CAutoLock lock(&m_lock);
    m_clock = clock;
    m_clockChosen = true;
    DistributeClock();
    Post(EC_CLOCK_CHANGED, 0, 0);
    return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    return m_clock.CopyTo(clock);
}

HRESULT FilterGraph::SetDefaultSyncSource()
{
    CAutoLock lock(&m_lock);
    m_clock.Reset();
    m_clockChosen = false;
    ChooseClock();
    return S_OK;
}

// --- seeking -----------------------------------------------------------------------------

#define ORV_FIRST_RENDERER(call)                                  \
    do {                                                          \
        CAutoLock lock(&m_lock);                                  \
        std::vector<ComPtr<IMediaSeeking>> all = RendererSeeking(); \
        if (all.empty())                                          \
            return E_NOTIMPL;                                     \
        return all.front()->call;                                 \
    } while (0)

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<ComPtr<IMediaSeeking>> all = RendererSeeking();
    if (all.empty())
        return E_NOTIMPL;
    DWORD common = ~0u;
    for (ComPtr<IMediaSeeking>& seeking : all) {
        DWORD caps = 0;
        if (SUCCEEDED(seeking->GetCapabilities(&caps)))
            common &= caps;
        else
            common = 0;
    }
    *capabilities = common | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(DWORD* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    DWORD have = 0;
    HRESULT hr = GetCapabilities(&have);
    if (FAILED(hr))
        return hr;
    DWORD wanted = *capabilities;
    *capabilities &= have;
    return *capabilities == wanted ? S_OK : (*capabilities ? S_FALSE : E_FAIL);
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) { ORV_FIRST_RENDERER(IsFormatSupported(format)); }
HRESULT FilterGraph::QueryPreferredFormat(GUID* format) { ORV_FIRST_RENDERER(QueryPreferredFormat(format)); }
HRESULT FilterGraph::GetTimeFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format)
{
    return format && *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT FilterGraph::SetTimeFormat(const GUID* format)
{
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration)
{
    if (!duration)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    std::vector<ComPtr<IMediaSeeking>> all = RendererSeeking();
    if (all.empty())
        return E_NOTIMPL;
    HRESULT result = E_NOTIMPL;
    LONGLONG longest = 0;
    for (ComPtr<IMediaSeeking>& seeking : all) {
        LONGLONG d = 0;
        if (SUCCEEDED(seeking->GetDuration(&d))) {
            longest = std::max(longest, d);
            result = S_OK;
        }
    }
    *duration = longest;
    return result;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) { ORV_FIRST_RENDERER(GetStopPosition(stop)); }

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current)
{
    if (!current)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    LONGLONG position = m_seekBase + static_cast<LONGLONG>(static_cast<double>(StreamTimeNow()) * m_rate);
    LONGLONG stop = 0;
    std::vector<ComPtr<IMediaSeeking>> all = RendererSeeking();
    if (!all.empty() && SUCCEEDED(all.front()->GetStopPosition(&stop)) && stop > 0 && position > stop)
        position = stop;
    LONGLONG duration = 0;
    if (!all.empty() && SUCCEEDED(GetDuration(&duration)) && duration > 0 && position > duration)
        position = duration;
    *current = std::max<LONGLONG>(0, position);
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat)
{
    if (!target)
        return E_POINTER;
    auto isMediaTime = [](const GUID* f) { return !f || *f == TIME_FORMAT_MEDIA_TIME; };
    if (isMediaTime(targetFormat) && isMediaTime(sourceFormat)) {
        *target = source;
        return S_OK;
    }
    ORV_FIRST_RENDERER(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}

HRESULT FilterGraph::SeekRenderers(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    std::vector<ComPtr<IMediaSeeking>> all = RendererSeeking();
    if (all.empty())
        return E_NOTIMPL;
    HRESULT result = E_NOTIMPL;
    for (ComPtr<IMediaSeeking>& seeking : all) {
        LONGLONG c = current ? *current : 0, s = stop ? *stop : 0;
        HRESULT hr = seeking->SetPositions(current ? &c : nullptr, currentFlags, stop ? &s : nullptr, stopFlags);
        if (SUCCEEDED(hr))
            result = hr;
        else if (result == E_NOTIMPL)
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    CAutoLock lock(&m_lock);
    DWORD positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    LONGLONG now = 0;
    GetCurrentPosition(&now);
    LONGLONG target = now;
    if (current && positioning == AM_SEEKING_AbsolutePositioning)
        target = *current;
    else if (current && positioning == AM_SEEKING_RelativePositioning)
        target = now + *current;
    bool moves = current && positioning != AM_SEEKING_NoPositioning;
    DWORD passFlags = moves ? ((currentFlags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning)
                            : currentFlags;

    FILTER_STATE was = m_state;
    if (moves && was == State_Running) {
        // Hold the stream while the renderers and sources move.
        PauseFilters();
        m_state = State_Paused;
    }
    HRESULT hr = SeekRenderers(moves ? &target : nullptr, passFlags, stop, stopFlags);
    if (moves && SUCCEEDED(hr)) {
        m_seekBase = target;
        m_pausedStreamTime = 0;
        ResetCompletion();
        if (current && (currentFlags & AM_SEEKING_ReturnTime))
            *current = target;
    }
    if (moves && was == State_Running) {
        m_tStart = ClockNow();
        RunFilters(m_tStart);
        m_state = State_Running;
    }
    return hr;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current)
        GetCurrentPosition(current);
    if (stop)
        return GetStopPosition(stop);
    return S_OK;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) { ORV_FIRST_RENDERER(GetAvailable(earliest, latest)); }

HRESULT FilterGraph::SetRate(double rate)
{
    if (rate == 0)
        return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    std::vector<ComPtr<IMediaSeeking>> all = RendererSeeking();
    if (all.empty())
        return E_NOTIMPL;
    for (ComPtr<IMediaSeeking>& seeking : all) {
        HRESULT hr = seeking->SetRate(rate);
        if (FAILED(hr))
            return hr;
    }
    m_rate = rate;
    return S_OK;
}

HRESULT FilterGraph::GetRate(double* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = m_rate;
    return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) { ORV_FIRST_RENDERER(GetPreroll(preroll)); }

#undef ORV_FIRST_RENDERER

// --- events ------------------------------------------------------------------------------

void FilterGraph::Post(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    HWND window = nullptr;
    UINT message = 0;
    LONG_PTR instance = 0;
    {
        std::lock_guard lock(m_eventLock);
        m_events.push_back(Event{code, param1, param2});
        SetEvent(m_eventHandle);
        m_eventChanged.notify_all();
        if (!(m_notifyFlags & AM_MEDIAEVENT_NONOTIFY)) {
            window = m_notifyWindow;
            message = m_notifyMessage;
            instance = m_notifyInstance;
        }
    }
    if (window)
        PostMessageW(window, message, 0, instance);
}

HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    if (code == EC_COMPLETE) {
        bool sendNow = false;
        {
            std::lock_guard lock(m_eventLock);
            if (!m_defaultComplete) {
                sendNow = true;
            } else {
                m_completed.insert(reinterpret_cast<IBaseFilter*>(param2));
                if (!m_completeSent && m_completed.size() >= m_expectedRenderers) {
                    m_completeSent = true;
                    param2 = 0;
                    sendNow = true;
                }
            }
        }
        if (sendNow)
            Post(EC_COMPLETE, param1, param2);
        return S_OK;
    }
    Post(code, param1, param2);
    return S_OK;
}

HRESULT FilterGraph::GetEventHandle(OAEVENT* event)
{
    if (!event)
        return E_POINTER;
    *event = reinterpret_cast<OAEVENT>(m_eventHandle);
    return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG milliseconds)
{
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock lock(m_eventLock);
    auto ready = [this] { return !m_events.empty(); };
    if (milliseconds < 0 || static_cast<DWORD>(milliseconds) == INFINITE)
        m_eventChanged.wait(lock, ready);
    else if (!m_eventChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return E_ABORT;
    Event event = m_events.front();
    m_events.pop_front();
    if (m_events.empty())
        ResetEvent(m_eventHandle);
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG milliseconds, LONG* code)
{
    if (!code)
        return E_POINTER;
    *code = 0;
    std::unique_lock lock(m_eventLock);
    auto finished = [this] {
        return std::any_of(m_events.begin(), m_events.end(), [](const Event& e) {
            return e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT;
        });
    };
    if (milliseconds < 0 || static_cast<DWORD>(milliseconds) == INFINITE)
        m_eventChanged.wait(lock, finished);
    else if (!m_eventChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), finished))
        return E_ABORT;
    auto it = std::find_if(m_events.begin(), m_events.end(), [](const Event& e) {
        return e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT;
    });
    *code = it->code;
    m_events.erase(it);
    if (m_events.empty())
        ResetEvent(m_eventHandle);
    return S_OK;
}

HRESULT FilterGraph::CancelDefaultHandling(LONG code)
{
    if (code != EC_COMPLETE)
        return S_FALSE;
    std::lock_guard lock(m_eventLock);
    m_defaultComplete = false;
    return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(LONG code)
{
    if (code != EC_COMPLETE)
        return S_FALSE;
    std::lock_guard lock(m_eventLock);
    m_defaultComplete = true;
    return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData)
{
    std::lock_guard lock(m_eventLock);
    m_notifyWindow = reinterpret_cast<HWND>(window);
    m_notifyMessage = static_cast<UINT>(message);
    m_notifyInstance = instanceData;
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags)
{
    std::lock_guard lock(m_eventLock);
    m_notifyFlags = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags)
{
    if (!flags)
        return E_POINTER;
    std::lock_guard lock(m_eventLock);
    *flags = m_notifyFlags;
    return S_OK;
}

// --- audio -------------------------------------------------------------------------------

HRESULT FilterGraph::put_Volume(LONG volume)
{
    CAutoLock lock(&m_lock);
    HRESULT result = E_NOTIMPL;
    for (const Entry& entry : m_filters)
        if (ComPtr<IBasicAudio> audio = com::QueryAs<IBasicAudio>(entry.filter.Get())) {
            HRESULT hr = audio->put_Volume(volume);
            if (result == E_NOTIMPL || FAILED(hr))
                result = hr;
        }
    return result;
}

HRESULT FilterGraph::get_Volume(LONG* volume)
{
    if (!volume)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    for (const Entry& entry : m_filters)
        if (ComPtr<IBasicAudio> audio = com::QueryAs<IBasicAudio>(entry.filter.Get()))
            return audio->get_Volume(volume);
    return E_NOTIMPL;
}

HRESULT FilterGraph::put_Balance(LONG balance)
{
    CAutoLock lock(&m_lock);
    HRESULT result = E_NOTIMPL;
    for (const Entry& entry : m_filters)
        if (ComPtr<IBasicAudio> audio = com::QueryAs<IBasicAudio>(entry.filter.Get())) {
            HRESULT hr = audio->put_Balance(balance);
            if (result == E_NOTIMPL || FAILED(hr))
                result = hr;
        }
    return result;
}

HRESULT FilterGraph::get_Balance(LONG* balance)
{
    if (!balance)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    for (const Entry& entry : m_filters)
        if (ComPtr<IBasicAudio> audio = com::QueryAs<IBasicAudio>(entry.filter.Get()))
            return audio->get_Balance(balance);
    return E_NOTIMPL;
}

// --- filter cache ------------------------------------------------------------------------

HRESULT FilterGraph::AddFilterToCache(IBaseFilter* filter)
{
    if (!filter)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    for (ComPtr<IBaseFilter>& cached : m_cache)
        if (Identity(cached.Get()) == Identity(filter))
            return S_FALSE;
    m_cache.push_back(ComPtr<IBaseFilter>(filter));
    return S_OK;
}

HRESULT FilterGraph::EnumCacheFilter(IEnumFilters** filters)
{
    if (!filters)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *filters = new FilterEnum(m_cache);
    return S_OK;
}

HRESULT FilterGraph::RemoveFilterFromCache(IBaseFilter* filter)
{
    CAutoLock lock(&m_lock);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
        if (Identity(it->Get()) == Identity(filter)) {
            m_cache.erase(it);
            return S_OK;
        }
    return S_FALSE;
}

HRESULT FilterGraph::GetStartTime(REFERENCE_TIME* start)
{
    if (!start)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_state != State_Running)
        return VFW_E_WRONG_STATE;
    *start = m_tStart;
    return S_OK;
}

} // namespace

HRESULT dshow::CreateFilterGraph(IUnknown* outer, REFIID riid, void** ppv)
{
    auto* graph = new FilterGraph(outer);
    graph->NonDelegatingAddRef();
    HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
    graph->NonDelegatingRelease();
    return hr;
}
