/*
 * Implements the shared behaviour of DirectShow filters and pins, and the enumerators that list a
 * filter's pins and a pin's media types. A filter's state changes walk its pins under the filter
 * lock and start or stop the connected ones before the new state is stored. A connection runs from
 * Connect through AgreeMediaType and AttemptConnection to the peer's ReceiveConnection, then
 * CompleteConnect; BreakConnect undoes a partial attempt. Pins have no lifetime of their own:
 * references to a pin count on its filter. Enumerators hold a reference to their source and
 * remember its version, so that a changed list can be noticed.
 */
#include "dshow/base_filter.h"

#include <cstring>
#include <cwchar>

namespace {

// The caller owns the result and frees it with delete[]. A null name stays null; "In" takes three
// characters, the last being the terminator.
WCHAR* CopyName(LPCWSTR name)
{
    if (!name)
        return nullptr;
    size_t length = std::wcslen(name);
    auto* copy = new WCHAR[length + 1];
    std::wmemcpy(copy, name, length + 1);
    return copy;
}

// Cuts a long name to fit: with capacity 4, "Video" becomes "Vid". wcsncpy writes no terminator
// when the name fills the space, so the last element is set by hand. The capacity must be at least
// 1.
void CopyNameField(WCHAR* field, size_t capacity, LPCWSTR name)
{
    field[0] = 0;
    if (name) {
        std::wcsncpy(field, name, capacity - 1);
        field[capacity - 1] = 0;
    }
}

} // namespace

// --- CBaseFilter -------------------------------------------------------------------------

CBaseFilter::CBaseFilter(LPCWSTR name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock)
{
}

// The HRESULT pointer is ignored, so the caller's variable keeps the value it had.
CBaseFilter::CBaseFilter(LPCWSTR name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(name, outer, lock, clsid)
{
}

// The graph and sink pointers are not released here because JoinFilterGraph keeps no reference to
// either.
CBaseFilter::~CBaseFilter()
{
    delete[] m_pName;
    if (m_pClock)
        m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

// Goes on through the remaining pins after a failure, so one bad pin can't leave the others
// running. The first failure is returned: results S_OK, E_FAIL, E_UNEXPECTED give E_FAIL. The
// state becomes stopped in either case.
HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    m_State = State_Stopped;
    return result;
}

// Pins are activated only when coming from stopped; from running, just the state changes. A pin's
// failure returns at once with the state still stopped.
HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

// Passes through Pause when stopped, so pins see Active before Run. Pause is virtual and takes the
// same lock, so a derived override runs here and the lock must allow re-entry by its owner.
HRESULT CBaseFilter::Run(REFERENCE_TIME start)
{
    CAutoLock lock(m_pLock);
    // Stored before any pin runs, since StreamTime measures from it.
    m_tStart = start;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(start);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock)
{
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released; setting the same clock again
    // could otherwise destroy it in between.
    if (clock)
        clock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

// Having no clock is not an error: the caller gets null and S_OK. Otherwise the caller must
// release the clock.
HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock)
{
    if (!clock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *clock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

// Turns clock time into time since the run began, in 100 ns units: a clock at 5,000,000 with a
// start of 3,000,000 gives 2,000,000, or 0.2 seconds.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time)
{
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    HRESULT hr = m_pClock->GetTime(&time);
    if (FAILED(hr))
        return hr;
    time -= m_tStart;
    return S_OK;
}

BOOL CBaseFilter::IsActive() const
{
    return m_State != State_Stopped;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    *pins = new CEnumPins(this, nullptr);
    return S_OK;
}

// The id is the pin's name, compared exactly and with case, which matches what CBasePin::QueryId
// hands out. Pins without a name are passed over.
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* candidate = GetPin(i);
        if (candidate && candidate->Name() && std::wcscmp(candidate->Name(), id) == 0)
            return GetInterface(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

// The caller must release pGraph when it is not null.
HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (!info)
        return E_POINTER;
    CopyNameField(info->achName, MAX_FILTER_NAME, m_pName);
    info->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

// A null graph means the filter is leaving, which also clears the sink. The graph is held without
// a reference, as it holds its filters and a reference back would form a cycle.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    CAutoLock lock(m_pLock);
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph) {
        // The sink is not referenced: the graph outlives its membership.
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            m_pSink = sink;
            sink->Release();
        }
    }
    // The old name is freed before the new one is copied, so the name passed in must not be the
    // filter's own buffer.
    delete[] m_pName;
    m_pName = CopyName(name);
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

// Without a sink the event is not sent and E_NOTIMPL tells the caller so.
HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    IMediaEventSink* sink = m_pSink;
    if (!sink)
        return E_NOTIMPL;
    // The graph counts completions by renderer, so the filter puts its own IBaseFilter in place of
    // whatever the caller passed.
    if (code == EC_COMPLETE)
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(code, param1, param2);
}

// ReconnectEx can carry the proposed type. On a graph without IFilterGraph2 the plain Reconnect is
// used and the type is dropped.
HRESULT CBaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    IFilterGraph2* graph2 = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2)))) {
        HRESULT hr = graph2->ReconnectEx(pin, type);
        graph2->Release();
        return hr;
    }
    return m_pGraph->Reconnect(pin);
}

// --- CBasePin ----------------------------------------------------------------------------

CBasePin::CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR name,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr), m_pName(CopyName(name)), m_dir(dir), m_pLock(lock), m_pFilter(filter)
{
}

// The filter is not released, because the pin's pointer to it is not counted.
CBasePin::~CBasePin()
{
    delete[] m_pName;
    if (m_Connected)
        m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    // IUnknown goes through IPin each time, so the pin shows one identity although it has more
    // than one interface base.
    if (riid == IID_IUnknown)
        return GetInterface(static_cast<IPin*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Holding a pin keeps the whole filter alive, and the pin must never be deleted on its own count.
// The filter pointer must not be null.
ULONG CBasePin::NonDelegatingAddRef()
{
    return m_pFilter->AddRef();
}

ULONG CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

// Starts a connection from this side. A null type leaves the choice open; a type with gaps serves
// as a filter on the candidates.
HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (!receivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    CMediaType wanted;
    if (type)
        wanted = *type;
    return AgreeMediaType(receivePin, type ? &wanted : nullptr);
}

// A complete type is tried alone, with no fallback. Otherwise both pins' lists are tried, one per
// round.
HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* type)
{
    if (type && !type->IsPartiallySpecified())
        return AttemptConnection(receivePin, type);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int round = 0; round < 2; ++round) {
        // With m_bTryMyTypesFirst true, round 0 uses this pin's types and round 1 the peer's; with
        // false the order is reversed.
        bool mine = (round == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* types = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
        if (SUCCEEDED(hr) && types) {
            hr = TryMediaTypes(receivePin, type, types);
            types->Release();
            if (SUCCEEDED(hr))
                return S_OK;
            // These three codes are plain refusals and do not replace a more telling error kept
            // from the earlier round.
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED)
                last = hr;
        }
    }
    return last;
}

// S_FALSE in last means that nothing has been tried yet. The first failure is kept whatever it is,
// and later ones replace it only when they say more than a refusal: VFW_E_TYPE_NOT_ACCEPTED,
// E_OUTOFMEMORY, E_FAIL ends as E_OUTOFMEMORY.
HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types)
{
    types->Reset();
    HRESULT last = S_FALSE;
    AM_MEDIA_TYPE* candidate = nullptr;
    ULONG fetched = 0;
    while (types->Next(1, &candidate, &fetched) == S_OK && fetched == 1) {
        CMediaType type(*candidate);
        // The enumerator's structure is freed as soon as it is copied, so the continue and return
        // paths below have nothing to clean up.
        DeleteMediaType(candidate);
        if (partial && !type.MatchesPartial(partial))
            continue;
        HRESULT hr = AttemptConnection(receivePin, &type);
        if (SUCCEEDED(hr))
            return hr;
        if (last == S_FALSE)
            last = hr;
        if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED)
            last = hr;
    }
    return last == S_FALSE ? VFW_E_NO_ACCEPTABLE_TYPES : last;
}

// Checks the peer, then the type, then commits on both sides. Each failure path calls
// BreakConnect, as CheckConnect in a derived pin may already have taken interfaces.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type)
{
    HRESULT hr = CheckConnect(receivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(type);
    // Any result but S_OK is a refusal. S_FALSE is turned into an error, or the caller would take
    // it for a connection.
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    // Set before the type and the peer's call, so code reached from them already sees this pin as
    // connected.
    m_Connected = receivePin;
    m_Connected->AddRef();
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), type);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receivePin);
            if (SUCCEEDED(hr))
                return hr;
            // The peer has accepted by now and must be told to let go. When its ReceiveConnection
            // fails, it has undone its own side.
            receivePin->Disconnect();
        }
    }
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// The receiving half of AttemptConnection. An existing connection is refused, unless the same peer
// proposes a new type and the pin accepts dynamic reconnection.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (!connector || !type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected && m_bAcceptsDynamicReconnection && connector == m_Connected)
        return ReceiveDynamicReconnection(type);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*type);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = connector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    // Only this side is undone; the failure code makes the connecting pin drop its own half.
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

// The connection stays; only its type changes, and only to one the pin accepts.
HRESULT CBasePin::ReceiveDynamicReconnection(const AM_MEDIA_TYPE* type)
{
    CMediaType mt(*type);
    if (CheckMediaType(&mt) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = SetMediaType(&mt);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Does the work without the stopped check. S_FALSE means that there was no connection, and a
// failing BreakConnect leaves the connection in place.
HRESULT CBasePin::DisconnectInternal()
{
    if (!m_Connected)
        return S_FALSE;
    // Runs while m_Connected is still set, so an override can reach the peer.
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

// On success the caller owns the copied format block and must free it. When unconnected the
// structure is zeroed, so freeing it does no harm.
HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        std::memset(type, 0, sizeof(*type));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = m_pFilter;
    if (m_pFilter)
        m_pFilter->AddRef();
    CopyNameField(info->achName, MAX_PIN_NAME, m_pName);
    info->dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (!direction)
        return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

// The caller frees the string with CoTaskMemFree. A pin without a name yields an empty string,
// still one character long for the terminator.
HRESULT CBasePin::QueryId(LPWSTR* id)
{
    if (!id)
        return E_POINTER;
    size_t length = m_pName ? std::wcslen(m_pName) : 0;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (!*id)
        return E_OUTOFMEMORY;
    std::wmemcpy(*id, m_pName ? m_pName : L"", length + 1);
    return S_OK;
}

// Failure codes become S_FALSE, the answer for "not accepted".
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    CMediaType mt(*type);
    HRESULT hr = CheckMediaType(&mt);
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (!types)
        return E_POINTER;
    *types = new CEnumMediaTypes(this, nullptr);
    return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

HRESULT CBasePin::EndOfStream()
{
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

// The sink is not referenced, so it must stay alive until it is replaced.
HRESULT CBasePin::SetSink(IQualityControl* sink)
{
    CAutoLock lock(m_pLock);
    m_pQSink = sink;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type)
{
    return m_mt.Set(*type);
}

// An input can only meet an output, so equal directions are refused.
HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION direction;
    pin->QueryDirection(&direction);
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// Overrides must cope with a connection that was never finished, since this also runs after a
// failed CheckConnect.
HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

// Offers no types by default. The result for positions from 0 up ends CEnumMediaTypes at once.
HRESULT CBasePin::GetMediaType(int position, CMediaType*)
{
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// --- CSourceEnumerator ---------------------------------------------------------------------

template <class Interface, class Item, class Source>
CSourceEnumerator<Interface, Item, Source>::CSourceEnumerator(Source* source, const CSourceEnumerator* from)
    : m_pSource(source)
{
    if (from)
        m_Position = from->m_Position;
    // Keeps the source alive while the enumerator exists; for a pin this reference falls on its
    // filter.
    m_pSource->AddRef();
}

template <class Interface, class Item, class Source> CSourceEnumerator<Interface, Item, Source>::~CSourceEnumerator()
{
    m_pSource->Release();
}

template <class Interface, class Item, class Source>
HRESULT CSourceEnumerator<Interface, Item, Source>::QueryInterface(REFIID riid, void** ppv)
{
    if (riid == com::IidOf<Interface>() || riid == IID_IUnknown)
        return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

template <class Interface, class Item, class Source> ULONG CSourceEnumerator<Interface, Item, Source>::AddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

template <class Interface, class Item, class Source> ULONG CSourceEnumerator<Interface, Item, Source>::Release()
{
    // The count is kept in a local because the member is gone after delete.
    LONG left = --m_cRef;
    if (left == 0)
        delete this;
    return static_cast<ULONG>(left);
}

// fetched may be null only for a count of 0 or 1. Asking for 4 with 2 left fills two items, sets
// fetched to 2 and returns S_FALSE.
template <class Interface, class Item, class Source>
HRESULT CSourceEnumerator<Interface, Item, Source>::Next(ULONG count, Item** items, ULONG* fetched)
{
    if (!items || (count > 1 && !fetched))
        return E_POINTER;
    if (fetched)
        *fetched = 0;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count && FetchNext(&items[got]))
        ++got;
    if (fetched)
        *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

template <class Interface, class Item, class Source>
HRESULT CSourceEnumerator<Interface, Item, Source>::Clone(Interface** clone)
{
    if (!clone)
        return E_POINTER;
    // A stale enumerator must not be copied: the constructor reads the version afresh, so the copy
    // would look current with an old position.
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    *clone = Copy();
    return S_OK;
}

// The template bodies are in this source file, so each combination used elsewhere needs its
// instantiation here.
template class CSourceEnumerator<IEnumPins, IPin, CBaseFilter>;
template class CSourceEnumerator<IEnumMediaTypes, AM_MEDIA_TYPE, CBasePin>;

// --- CEnumPins ---------------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* filter, CEnumPins* from)
    : CSourceEnumerator(filter, from), m_PinCount(filter->GetPinCount())
{
    m_Version = filter->GetPinVersion();
}

// Null pins are skipped but still use up a position. The caller must release the pin it gets.
bool CEnumPins::FetchNext(IPin** pin)
{
    while (m_Position < m_PinCount) {
        CBasePin* next = m_pSource->GetPin(m_Position++);
        if (!next)
            continue;
        *pin = next;
        next->AddRef();
        return true;
    }
    return false;
}

// With 5 pins at position 1, skipping 6 finds only 4 left, moves to the end and returns S_FALSE.
HRESULT CEnumPins::Skip(ULONG count)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    if (m_PinCount - m_Position < static_cast<int>(count)) {
        m_Position = m_PinCount;
        return S_FALSE;
    }
    m_Position += static_cast<int>(count);
    return S_OK;
}

// Takes the current version and count, which is how an out-of-date enumerator becomes usable
// again.
HRESULT CEnumPins::Reset()
{
    m_Version = m_pSource->GetPinVersion();
    m_PinCount = m_pSource->GetPinCount();
    m_Position = 0;
    return S_OK;
}

// --- CEnumMediaTypes ---------------------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, CEnumMediaTypes* from) : CSourceEnumerator(pin, from)
{
    m_Version = pin->GetMediaTypeVersion();
}

// Any result but S_OK ends the list. The caller owns the created type and frees it with
// DeleteMediaType.
bool CEnumMediaTypes::FetchNext(AM_MEDIA_TYPE** type)
{
    CMediaType next;
    if (m_pSource->GetMediaType(m_Position, &next) != S_OK)
        return false;
    ++m_Position;
    *type = CreateMediaType(&next);
    return *type != nullptr;
}

// The number of types isn't known beforehand, so the pin is asked for each one. When the list runs
// out, the position stays at the end.
HRESULT CEnumMediaTypes::Skip(ULONG count)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    while (count > 0) {
        CMediaType type;
        if (m_pSource->GetMediaType(m_Position, &type) != S_OK)
            return S_FALSE;
        ++m_Position;
        --count;
    }
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset()
{
    m_Position = 0;
    m_Version = m_pSource->GetMediaTypeVersion();
    return S_OK;
}
