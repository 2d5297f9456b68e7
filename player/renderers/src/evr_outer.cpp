/*
 * Puts an outer filter around the system's Enhanced Video Renderer, which is created aggregated by
 * CreateInner; until that succeeds, forwarded filter calls return E_NOTIMPL. Filter calls go to
 * the inner filter, but the first input pin is handed out as a wrapper that notes segment and
 * sample start times before passing the data on. Pending states, alpha bitmaps and quality figures
 * involve the presenter instead. m_lock guards the links to the presenter and the inner filter,
 * while the timing record has its own lock, used once queueing is enabled.
 */
#include "evr_outer.h"

#include "evr_presenter.h"

#include "com/class_objects.h"
#include "com/ref_object.h"
#include "mf/evr_renderer.h"

#include <vector>

namespace renderers {
namespace {

// Pins of the filter with the first input pin replaced by its wrapper.
class PinList final : public com::RefObject<IEnumPins> {
public:
    PinList(std::vector<com::ComPtr<IPin>> pins, size_t at) : m_pins(std::move(pins)), m_at(at) {}

    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        // fetched may be null only when at most one pin is asked for, since the caller could not
        // otherwise tell how many arrived.
        if (!pins || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_at < m_pins.size(); ++n, ++m_at)
            pins[n] = com::ComPtr<IPin>(m_pins[m_at]).Detach();
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        m_at = std::min(m_pins.size(), m_at + count);
        return m_at < m_pins.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    // The clone continues from the current position and then moves independently.
    HRESULT Clone(IEnumPins** clone) override
    {
        if (!clone)
            return E_POINTER;
        *clone = new PinList(m_pins, m_at);
        return S_OK;
    }

private:
    std::vector<com::ComPtr<IPin>> m_pins;
    size_t m_at;
};

} // namespace

// The record belongs to the COuterEVR that makes this pin, so the pin must not outlive that
// object.
CTimingPin::CTimingPin(IUnknown* owner, IBaseFilter* filter, IPin* inner, IMemInputPin* innerMemory,
                       PinTimingRecord* record)
    : m_owner(owner), m_filter(filter), m_inner(inner), m_memory(innerMemory), m_record(record)
{
}

HRESULT CTimingPin::QueryPinInfo(PIN_INFO* info)
{
    HRESULT hr = m_inner->QueryPinInfo(info);
    if (SUCCEEDED(hr) && info) {
        // The inner pin returned its own filter with a reference. That one is released and the
        // outer filter is put in with a new one, so callers asking for the owner stay on the
        // wrapper.
        if (info->pFilter)
            info->pFilter->Release();
        info->pFilter = m_filter;
        m_filter->AddRef();
    }
    return hr;
}

// Both the pin and its memory interface lead back here, so samples cannot reach the inner pin
// unseen by this route. Other interfaces are the inner pin's.
HRESULT CTimingPin::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
    } else if (riid == IID_IMemInputPin) {
        *ppv = static_cast<IMemInputPin*>(this);
    } else {
        return m_inner->QueryInterface(riid, ppv);
    }
    AddRef();
    return S_OK;
}

// With queueing on, the lock is held across the inner call too. Receive takes the same lock, so a
// segment cannot change while a sample is being delivered.
HRESULT CTimingPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (m_record->queueing) {
        std::lock_guard lock(m_record->lock);
        m_record->segmentStart = start;
        return m_inner->NewSegment(start, stop, rate);
    }
    m_record->segmentStart = start;
    return m_inner->NewSegment(start, stop, rate);
}

// A sample without a time leaves the previous start in place.
void CTimingPin::Record(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    if (sample && SUCCEEDED(sample->GetTime(&start, &stop)))
        m_record->sampleStart = start;
}

// The start time is noted before delivery, so it is already current while the inner renderer
// handles the sample.
HRESULT CTimingPin::Receive(IMediaSample* sample)
{
    if (m_record->queueing) {
        std::lock_guard lock(m_record->lock);
        Record(sample);
        return m_memory->Receive(sample);
    }
    Record(sample);
    return m_memory->Receive(sample);
}

// Passes the samples one by one through Receive, so each is recorded, and stops at the first
// result other than S_OK. If the third of five returns S_FALSE, processed is 2 and S_FALSE is
// returned.
HRESULT CTimingPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed)
{
    if (!samples || !processed)
        return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    for (LONG i = 0; i < count && hr == S_OK; ++i) {
        hr = Receive(samples[i]);
        if (hr == S_OK)
            ++*processed;
    }
    return hr;
}

COuterEVR::COuterEVR(CEVRAllocatorPresenter* presenter) : CUnknown(nullptr, nullptr), m_presenter(presenter) {}

// The presenter pointer is taken out under the lock but told to forget this object after the lock
// is released, so its code does not run with m_lock held.
COuterEVR::~COuterEVR()
{
    CEVRAllocatorPresenter* presenter = nullptr;
    {
        CAutoLock lock(&m_lock);
        presenter = m_presenter;
        m_presenter = nullptr;
    }
    if (presenter)
        presenter->ForgetOuterEVR(this);
    // The wrapper goes before the inner filter because it refers to one of that filter's pins.
    m_pin.reset();
    m_inner.Reset();
}

// Cuts the link from the presenter's side. Afterwards alpha bitmap calls still succeed but have no
// effect.
void COuterEVR::DetachPresenter()
{
    CAutoLock lock(&m_lock);
    m_presenter = nullptr;
}

HRESULT COuterEVR::CreateInner()
{
    IUnknown* inner = nullptr;
    // Aggregation requires asking for IID_IUnknown; the pointer returned is the inner object's
    // private one, through which its own interfaces can be reached.
    HRESULT hr = CoCreateInstance(CLSID_EnhancedVideoRenderer, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void**>(&inner));
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_lock);
    m_inner = com::ComPtr<IUnknown>::Attach(inner);
    return S_OK;
}

// Builds the wrapper on first demand and keeps it. Returns null before CreateInner has succeeded
// or when the pin is not found, and adds no reference for the caller.
IPin* COuterEVR::InputPin()
{
    CAutoLock lock(&m_lock);
    if (m_pin || !m_inner)
        return m_pin.get();
    // The inner pins count their references on this object: none is kept here.
    IBaseFilter* filter = nullptr;
    if (FAILED(m_inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        return nullptr;
    IPin* pin = nullptr;
    IMemInputPin* memory = nullptr;
    if (SUCCEEDED(filter->FindPin(L"EVR Input0", &pin)) && pin &&
        SUCCEEDED(pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memory)))) {
        m_timing.segmentStart = 0;
        m_timing.sampleStart = 0;
        m_pin = std::make_unique<CTimingPin>(GetOwner(), static_cast<IBaseFilter*>(this), pin, memory, &m_timing);
    }
    if (memory)
        memory->Release();
    if (pin)
        pin->Release();
    // Through aggregation this reference counts on the outer object itself; keeping it would stop
    // that object from ever being destroyed.
    filter->Release();
    return m_pin.get();
}

// The order decides who answers: the filter interfaces come from here so that calls pass through
// the wrapper, then the inner renderer is tried, then the fallbacks.
HRESULT COuterEVR::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IVMRMixerBitmap9)
        return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
    if (riid == IID_IMediaFilter || riid == IID_IPersist || riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    com::ComPtr<IUnknown> inner;
    {
        CAutoLock lock(&m_lock);
        inner = m_inner;
    }
    // IUnknown is kept from the inner object because the aggregate must show one identity, the
    // outer one.
    if (inner && riid != IID_IUnknown) {
        HRESULT hr = inner->QueryInterface(riid, ppv);
        if (SUCCEEDED(hr))
            return hr;
        if (riid == IID_IVMRDecoderQueueing9)
            return GetInterface(static_cast<IVMRDecoderQueueing9*>(this), ppv);
    }
    // The presenter counts what it drew and dropped; the filter's quality answers are its.
    if (riid == IID_IQualProp) {
        // Held through the query so that DetachPresenter cannot clear the pointer between the test
        // and the call.
        CAutoLock lock(&m_lock);
        if (m_presenter)
            return m_presenter->QueryInterface(riid, ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Takes its own reference to the inner object under the lock and makes the call after releasing
// it, so a slow Stop or GetState does not block the other users of m_lock. Without an inner filter
// the result is E_NOTIMPL.
template <class F> HRESULT COuterEVR::WithInnerFilter(F&& call)
{
    com::ComPtr<IUnknown> inner;
    {
        CAutoLock lock(&m_lock);
        inner = m_inner;
    }
    IBaseFilter* filter = nullptr;
    if (!inner || FAILED(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || !filter)
        return E_NOTIMPL;
    const HRESULT hr = call(filter);
    filter->Release();
    return hr;
}

HRESULT COuterEVR::GetClassID(CLSID* clsid)
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->GetClassID(clsid); });
}

HRESULT COuterEVR::Stop()
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->Stop(); });
}

HRESULT COuterEVR::Pause()
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->Pause(); });
}

HRESULT COuterEVR::Run(REFERENCE_TIME start)
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->Run(start); });
}

HRESULT COuterEVR::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    {
        CAutoLock lock(&m_lock);
        HRESULT result = S_OK;
        FILTER_STATE pending = State_Paused;
        // A state change still pending in the presenter takes precedence: its state and result are
        // returned at once, without the inner filter or the timeout.
        if (m_presenter && m_presenter->ReportPendingState(&pending, &result)) {
            if (!state)
                return E_POINTER;
            *state = pending;
            return result;
        }
    }
    return WithInnerFilter([&](IBaseFilter* f) { return f->GetState(milliseconds, state); });
}

HRESULT COuterEVR::SetSyncSource(IReferenceClock* clock)
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->SetSyncSource(clock); });
}

HRESULT COuterEVR::GetSyncSource(IReferenceClock** clock)
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->GetSyncSource(clock); });
}

HRESULT COuterEVR::EnumPins(IEnumPins** pins)
{
    if (!pins)
        return E_POINTER;
    *pins = nullptr;
    // Fetched before the enumeration so that the wrapper exists for the comparison below; if it is
    // null the inner pins are listed unchanged.
    IPin* wrapper = InputPin();
    return WithInnerFilter([&](IBaseFilter* f) {
        com::ComPtr<IEnumPins> inner;
        HRESULT hr = f->EnumPins(&inner);
        if (FAILED(hr))
            return hr;
        std::vector<com::ComPtr<IPin>> list;
        IPin* pin = nullptr;
        while (inner->Next(1, &pin, nullptr) == S_OK) {
            // Next has already added a reference, and Attach adopts it, so each pin is released
            // once when the list goes.
            auto held = com::ComPtr<IPin>::Attach(pin);
            if (wrapper && pin == m_pin->Inner())
                held = wrapper;
            list.push_back(held);
        }
        *pins = new PinList(std::move(list), 0);
        return S_OK;
    });
}

HRESULT COuterEVR::FindPin(LPCWSTR id, IPin** pin)
{
    IPin* wrapper = InputPin();
    return WithInnerFilter([&](IBaseFilter* f) {
        HRESULT hr = f->FindPin(id, pin);
        // On a match the inner pin's reference is exchanged for one on the wrapper, so the caller
        // still owns exactly one. Other pins and failures pass through as they are.
        if (SUCCEEDED(hr) && pin && *pin && wrapper && *pin == m_pin->Inner()) {
            (*pin)->Release();
            *pin = wrapper;
            wrapper->AddRef();
        }
        return hr;
    });
}

HRESULT COuterEVR::QueryFilterInfo(FILTER_INFO* info)
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->QueryFilterInfo(info); });
}

HRESULT COuterEVR::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->JoinFilterGraph(graph, name); });
}

HRESULT COuterEVR::QueryVendorInfo(LPWSTR* vendorInfo)
{
    return WithInnerFilter([&](IBaseFilter* f) { return f->QueryVendorInfo(vendorInfo); });
}

HRESULT COuterEVR::SetAlphaBitmap(const VMR9AlphaBitmap* parameters)
{
    if (!parameters)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    // Without a presenter the parameters are dropped and the call still succeeds.
    if (m_presenter)
        m_presenter->SetAlphaBitmapParameters(*parameters);
    return S_OK;
}

HRESULT COuterEVR::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters)
{
    return SetAlphaBitmap(parameters);
}

HRESULT COuterEVR::GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters)
{
    if (!parameters)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (m_presenter)
        m_presenter->GetAlphaBitmapParameters(parameters);
    return S_OK;
}

HRESULT COuterEVR::EnableQueueing()
{
    // Makes the timing pin hold the record's lock across segments and samples. InputPin resets the
    // times but not this flag, so it may be set before the pin exists.
    m_timing.queueing = true;
    return S_OK;
}

} // namespace renderers
