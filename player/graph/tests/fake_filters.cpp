/*
 * Builds working filters from a plan, so that tests can connect pins without real media
 * components. A FakeFilter creates one pin object for each pin in its plan, and the pins decide
 * which media types they accept or offer from the GUID lists they copy. FakeDescription stands in
 * for a registered filter: it derives its media types from the input pins of the same plan and
 * makes a new filter on each request.
 */
#include "fake_filters.h"

namespace graph_test {
namespace {

class FakeFilter;

class FakeOutput final : public CBaseOutputPin {
public:
    FakeOutput(FakeFilter* filter, CCritSec* lock, HRESULT* hr, const PinPlan& plan);
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // The list holds major type and subtype in turn, so the loop steps by two and needs both
        // elements to exist.
        for (size_t i = 0; i + 1 < m_types.size(); i += 2)
            if (type->majortype == m_types[i] && type->subtype == m_types[i + 1])
                return S_OK;
        return E_FAIL;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override
    {
        if (position < 0)
            return E_INVALIDARG;
        // With two pairs, four GUIDs, position 1 needs index 3 and is served, while position 2
        // would need index 5 and ends the enumeration.
        if (static_cast<size_t>(position) * 2 + 1 >= m_types.size())
            return VFW_S_NO_MORE_ITEMS;
        type->InitMediaType();
        type->SetType(&m_types[static_cast<size_t>(position) * 2]);
        type->SetSubtype(&m_types[static_cast<size_t>(position) * 2 + 1]);
        type->SetFormatType(&FORMAT_None);
        type->SetSampleSize(16);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        // One buffer of 16 bytes is enough for the fixed sample size that GetMediaType announces.
        request->cBuffers = 1;
        request->cbBuffer = 16;
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }

private:
    std::vector<GUID> m_types;
};

class FakeInput final : public CBaseInputPin {
public:
    FakeInput(FakeFilter* filter, CCritSec* lock, HRESULT* hr, const PinPlan& plan, bool renders);
    // A filter without outputs renders what it takes: no internal connections.
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override
    {
        // In DirectShow, E_NOTIMPL here means that each input pin connects to all output pins.
        if (!m_renders)
            return E_NOTIMPL;
        (void)pins;
        *count = 0;
        return S_OK;
    }
    HRESULT CheckMediaType(const CMediaType* type) override
    {
        // An empty list accepts anything. Otherwise only the subtype is compared and the major
        // type plays no part.
        if (m_types.empty())
            return S_OK;
        for (const GUID& g : m_types)
            if (type->subtype == g)
                return S_OK;
        return E_FAIL;
    }

private:
    std::vector<GUID> m_types;
    bool m_renders;
};

class FakeFilter final : public CBaseFilter {
public:
    explicit FakeFilter(const FilterPlan& plan) : CBaseFilter(L"Fake filter", nullptr, &m_lock, plan.clsid)
    {
        m_extras = plan.extras;
        HRESULT hr = S_OK;
        bool renders = true;
        // Needs its own pass, because each input pin is told at construction whether the filter
        // has outputs, and an output may come later in the plan.
        for (const PinPlan& pin : plan.pins)
            renders &= !pin.output;
        for (const PinPlan& pin : plan.pins) {
            if (pin.output)
                m_pins.push_back(new FakeOutput(this, &m_lock, &hr, pin));
            else
                m_pins.push_back(new FakeInput(this, &m_lock, &hr, pin, renders));
        }
    }
    ~FakeFilter() override
    {
        // The pins hold a pointer to m_lock. Deleting them in the destructor body, before the
        // members are destroyed, keeps the lock alive for them.
        for (CBasePin* p : m_pins)
            delete p;
    }
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)] : nullptr; }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The extras are searched before the base class, so a test can also replace an interface
        // the filter already has.
        for (const auto& [iid, object] : m_extras)
            if (ppv && riid == iid)
                return GetInterface(object, ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

private:
    std::vector<std::pair<IID, IUnknown*>> m_extras = {};
    CCritSec m_lock;
    std::vector<CBasePin*> m_pins;
};

// The pin constructors are defined down here because passing a FakeFilter as CBaseFilter needs the
// complete class.
FakeOutput::FakeOutput(FakeFilter* filter, CCritSec* lock, HRESULT* hr, const PinPlan& plan)
    : CBaseOutputPin(L"Fake output", filter, lock, hr, plan.name.c_str()), m_types(plan.types)
{
}

FakeInput::FakeInput(FakeFilter* filter, CCritSec* lock, HRESULT* hr, const PinPlan& plan, bool renders)
    : CBaseInputPin(L"Fake input", filter, lock, hr, plan.name.c_str()), m_types(plan.types), m_renders(renders)
{
}

} // namespace

IBaseFilter* MakeFakeFilter(const FilterPlan& plan)
{
    auto* filter = new FakeFilter(plan);
    filter->NonDelegatingAddRef();
    return filter;
}

// The base class is initialised first, so it reads the class and name before the plan is moved
// into the member.
FakeDescription::FakeDescription(FilterPlan plan, uint64_t merit)
    : CFGFilter(plan.clsid, plan.name, merit), m_plan(std::move(plan))
{
    for (const PinPlan& pin : m_plan.pins)
        if (!pin.output) {
            // An input that accepts anything is described by a pair of wildcards. The major type
            // below is GUID_NULL too, since the fake input checks only subtypes.
            if (pin.types.empty())
                AddMediaType(GUID_NULL, GUID_NULL);
            for (const GUID& g : pin.types)
                AddMediaType(GUID_NULL, g);
        }
}

HRESULT FakeDescription::CreateFilter(IBaseFilter** filter, std::list<com::ComPtr<IUnknown>>& objects)
{
    // Counts the requests, so a test can tell how often this description was tried.
    ++created;
    for (IUnknown* object : createdObjects)
        objects.emplace_back(object);
    *filter = MakeFakeFilter(m_plan);
    return S_OK;
}

} // namespace graph_test
