/*
 * Wraps the system filter graph by aggregation and puts its own connection search in place of the
 * built-in one. Connect attaches a filter to an output pin and RenderFilterOutputs connects that
 * filter's outputs through Connect again, until nothing is left to connect or the wanted input pin
 * is reached. During this recursion m_trail holds the current path and m_deadEnds the pins where
 * it stopped; RenderEx clears both, so dead ends describe the latest rendering. Objects belonging
 * to connected filters gather in m_created, where FindCreatedInterface looks them up. Nested
 * methods take the lock from Native() again, so it has to be recursive.
 */
#include "graph/fg_manager.h"

#include "com/task_mem.h"
#include "dshow/filter_mapper.h"
#include "dshow/stream_select.h"
#include "graph/renderer_controls.h"
#include "mf/mfobjects.h"
#include "win/process.h"

#include <cstdio>

using com::ComPtr;

namespace {

// ConnectDirect lets this class appear more than once in a chain.
inline constexpr CLSID CLSID_KsProxy = {0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// When a pin of this source is connected, filters of the class below that are already in the graph
// are not offered to it.
inline constexpr CLSID CLSID_SpecialSource = {0x04FE9017, 0xF873, 0x410E, {0x87, 0x1E, 0xAB, 0x91, 0x66, 0x1A, 0x4E, 0xF7}};
inline constexpr CLSID CLSID_SpecialLeftOut = {0xE30629D2, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};

#define AM_RENDEREX_RENDERTOEXISTINGRENDERERS 0x01

// Collects the pins with a reference each before the first call, so f may connect or disconnect
// without disturbing the enumeration. f returns false to stop.
template <class F> void ForEachPin(IBaseFilter* filter, F&& f)
{
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(&pins)) || !pins)
        return;
    std::vector<ComPtr<IPin>> all;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK)
        all.push_back(ComPtr<IPin>::Attach(pin));
    for (auto& p : all)
        if (!f(p.Get()))
            break;
}

// A snapshot, because a live enumerator goes out of sync as soon as filters are added to or
// removed from the graph.
std::vector<ComPtr<IBaseFilter>> Filters(IEnumFilters* e)
{
    std::vector<ComPtr<IBaseFilter>> all;
    if (!e)
        return all;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK)
        all.push_back(ComPtr<IBaseFilter>::Attach(f));
    return all;
}

bool HasOutputPins(IBaseFilter* filter)
{
    return !HasNoOutputPins(filter);
}

} // namespace

// The graph is created with this object as its outer unknown, so interfaces queried from it count
// their references here. m_inner is the inner object's own unknown and controls its lifetime.
CFGManager::CFGManager(LPCWSTR name) : CUnknown(name, nullptr)
{
    // Keeps this object alive while the aggregated graph is queried during construction.
    ++m_cRef;
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, GetOwner(), CLSCTX_ALL, IID_IUnknown, m_inner.AsVoid())) &&
        m_inner) {
        // A counted pointer would be a reference of this object to itself and would keep it from
        // ever being destroyed.
        if (SUCCEEDED(m_inner->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&m_innerGraph))))
            GetOwner()->Release(); // the inner pointer lives inside this object: no reference kept
        else
            m_innerGraph = nullptr;
    }
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2, m_mapper.AsVoid());
    // A plain decrement, because Release would destroy the object on reaching zero while it is
    // still being constructed.
    --m_cRef;
}

// The descriptions in the three lists belong to this object; candidate lists built in Connect only
// borrow them.
CFGManager::~CFGManager()
{
    std::lock_guard guard(Native());
    for (CFGFilter* f : m_source)
        delete f;
    for (CFGFilter* f : m_transform)
        delete f;
    for (CFGFilter* f : m_override)
        delete f;
    m_created.clear();
    // The inner graph goes while this object can still take the references it hands out.
    ++m_cRef;
    // Holds no reference, so it is just nulled; resetting m_inner is what lets the graph go.
    m_innerGraph = nullptr;
    m_inner.Reset();
    m_mapper.Reset();
    m_deadEnds.clear();
    m_trail.clear();
}

// Own interfaces are answered first, so callers reach this Connect and not the inner graph's.
// Other interfaces come from the inner graph if it has them. IUnknown never does, since an
// aggregate must show a single identity.
HRESULT CFGManager::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_IFilterGraph2 || riid == IID_IGraphBuilder2)
        return GetInterface(static_cast<IGraphBuilder2*>(this), ppv);
    if (riid == IID_IGraphBuilderDeadEnd)
        return GetInterface(static_cast<IGraphBuilderDeadEnd*>(this), ppv);
    if (riid != IID_IUnknown && m_inner && SUCCEEDED(m_inner->QueryInterface(riid, ppv)))
        return S_OK;
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Forwarded operations.
#define ORV_FORWARD(call)                  \
    if (!Inner())                          \
        return E_UNEXPECTED;               \
    std::lock_guard guard(Native());       \
    return Inner()->call

// The macro supplies the whole body, return included: E_UNEXPECTED without an inner graph,
// otherwise the inner result, obtained under the lock.
HRESULT CFGManager::RemoveFilter(IBaseFilter* filter) { ORV_FORWARD(RemoveFilter(filter)); }
HRESULT CFGManager::FindFilterByName(LPCWSTR name, IBaseFilter** filter) { ORV_FORWARD(FindFilterByName(name, filter)); }
HRESULT CFGManager::Reconnect(IPin* pin) { ORV_FORWARD(Reconnect(pin)); }
HRESULT CFGManager::Disconnect(IPin* pin) { ORV_FORWARD(Disconnect(pin)); }
HRESULT CFGManager::SetDefaultSyncSource() { ORV_FORWARD(SetDefaultSyncSource()); }
HRESULT CFGManager::SetLogFile(DWORD_PTR file) { ORV_FORWARD(SetLogFile(file)); }
HRESULT CFGManager::Abort() { ORV_FORWARD(Abort()); }
HRESULT CFGManager::ShouldOperationContinue() { ORV_FORWARD(ShouldOperationContinue()); }
HRESULT CFGManager::AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR filterName,
                                              IBaseFilter** filter)
{
    ORV_FORWARD(AddSourceFilterForMoniker(moniker, context, filterName, filter));
}
HRESULT CFGManager::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) { ORV_FORWARD(ReconnectEx(pin, type)); }

HRESULT CFGManager::EnumFilters(IEnumFilters** filters)
{
    if (!Inner())
        return E_UNEXPECTED;
    return Inner()->EnumFilters(filters);
}

// The inner graph adds the filter first and thereby joins it to itself; the filter is then
// detached and joined again under Self(). The result is that of the last join, so a special
// success code of the inner call is not passed on.
HRESULT CFGManager::AddFilter(IBaseFilter* filter, LPCWSTR name)
{
    if (!Inner())
        return E_UNEXPECTED;
    std::lock_guard guard(Native());
    HRESULT hr = Inner()->AddFilter(filter, name);
    if (FAILED(hr))
        return hr;
    // The filter talks to the graph builder, not to the graph inside it.
    FILTER_INFO info{};
    std::wstring given = name ? name : L"";
    // Reads back the name the graph settled on, which can differ from the requested one if that
    // was null or already taken.
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        given = info.achName;
        // QueryFilterInfo hands out pGraph with a reference, which has to be given back.
        if (info.pGraph)
            info.pGraph->Release();
    }
    filter->JoinFilterGraph(nullptr, nullptr);
    return filter->JoinFilterGraph(Self(), given.c_str());
}

// Walks upstream from the output's filter before connecting. In a chain A to B to C with the
// output on C, an input on A closes a circle and gives VFW_E_CIRCULAR_GRAPH; an input on a second
// filter of B's class gives VFW_E_CANNOT_CONNECT. The second rule keeps the search from stacking
// the same converter again and again.
HRESULT CFGManager::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type)
{
    if (!Inner())
        return E_UNEXPECTED;
    std::lock_guard guard(Native());
    IBaseFilter* downstream = GetFilterOfPin(in);
    CLSID downstreamClsid = GetFilterClsid(downstream);
    for (IBaseFilter* f = GetFilterOfPin(out); f; f = GetUpstreamFilter(f, nullptr)) {
        if (f == downstream)
            return VFW_E_CIRCULAR_GRAPH;
        if (GetFilterClsid(f) == downstreamClsid && downstreamClsid != CLSID_KsProxy)
            return VFW_E_CANNOT_CONNECT;
    }
    return Inner()->ConnectDirect(out, in, type);
}

// S_FALSE also passes SUCCEEDED, so the result has to be compared with S_OK. The same holds for
// CheckPinConnected.
HRESULT CFGManager::CheckPinDirection(IPin* pin, PIN_DIRECTION direction)
{
    if (!pin)
        return E_POINTER;
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)))
        return E_FAIL;
    return dir == direction ? S_OK : S_FALSE;
}

// A failing ConnectedTo is how an unconnected pin answers, so it gives S_FALSE and no error.
HRESULT CFGManager::CheckPinConnected(IPin* pin)
{
    if (!pin)
        return E_POINTER;
    ComPtr<IPin> other;
    return SUCCEEDED(pin->ConnectedTo(&other)) && other ? S_OK : S_FALSE;
}

// Searches from the nearest to the widest choice: a direct connection, cached filters, filters in
// the graph, then new ones by merit. An intermediate filter counts only if its own outputs can be
// rendered, towards in when that is given. With in null, any ending will do. A partial rendering
// is a success code too, so it ends the search.
HRESULT CFGManager::Connect(IPin* out, IPin* in)
{
    std::lock_guard guard(Native());
    if (!out)
        return E_POINTER;
    if (CheckPinDirection(out, PINDIR_OUTPUT) != S_OK || (in && CheckPinDirection(in, PINDIR_INPUT) != S_OK))
        return VFW_E_INVALID_DIRECTION;
    if (CheckPinConnected(out) == S_OK || (in && CheckPinConnected(in) == S_OK))
        return VFW_E_ALREADY_CONNECTED;

    // Cleared once a filter with outputs accepts the pin: the search then went deeper, and the
    // nested calls record where it stopped.
    bool deadEnd = true;
    HRESULT hr;

    // Direct step.
    if (in) {
        hr = ConnectDirect(out, in, nullptr);
        if (SUCCEEDED(hr))
            return hr;
    } else if (auto builder = com::QueryAs<IStreamBuilder>(out)) {
        hr = builder->Render(out, static_cast<IGraphBuilder*>(this));
        if (SUCCEEDED(hr))
            return hr;
        // Undoes what the failed Render may have built, before the search goes on with the same
        // pin.
        builder->Backout(out, static_cast<IGraphBuilder*>(this));
    }

    IBaseFilter* inFilter = GetFilterOfPin(in);
    IBaseFilter* outFilter = GetFilterOfPin(out);

    // Cached filters.
    if (auto config = com::QueryAs<IGraphConfig>(static_cast<IGraphBuilder2*>(this))) {
        ComPtr<IEnumFilters> cached;
        if (SUCCEEDED(config->EnumCacheFilter(&cached)) && cached) {
            for (auto& f : Filters(cached)) {
                if (f.Get() == inFilter)
                    continue;
                // Out of the cache while it is tried; if it leads nowhere it goes back for later
                // searches.
                config->RemoveFilterFromCache(f);
                if (SUCCEEDED(ConnectPinToFilterDirect(out, f, nullptr))) {
                    if (HasOutputPins(f))
                        deadEnd = false;
                    hr = RenderFilterOutputs(f, in);
                    if (SUCCEEDED(hr))
                        return hr;
                }
                config->AddFilterToCache(f);
            }
        }
    }

    // Filters already in the graph.
    {
        ComPtr<IEnumFilters> e;
        std::vector<ComPtr<IBaseFilter>> present;
        if (SUCCEEDED(EnumFilters(&e)) && e) {
            bool special = GetFilterClsid(outFilter) == CLSID_SpecialSource;
            for (auto& f : Filters(e)) {
                if (f.Get() == inFilter || f.Get() == outFilter)
                    continue;
                if (special && GetFilterClsid(f) == CLSID_SpecialLeftOut)
                    continue;
                present.push_back(f);
            }
        }
        for (auto& f : present) {
            if (SUCCEEDED(ConnectPinToFilterDirect(out, f, nullptr))) {
                if (HasOutputPins(f))
                    deadEnd = false;
                hr = RenderFilterOutputs(f, in);
                if (SUCCEEDED(hr))
                    return hr;
            }
            // Needed in both cases, whether the filter refused the pin or its outputs failed, so
            // that the next filter finds the pin free.
            Disconnect(out);
        }
    }

    // New filters.
    GuidPairs pairs;
    CollectPinMediaTypes(out, pairs);
    CFGFilterList list;
    // These go in before the mapper's finds because the list keeps the first of two duplicates. A
    // filter below MeritUsable goes in whatever its types: it will never be tried, but it shuts
    // out a mapper entry for the same filter.
    for (auto* lists : {&m_transform, &m_override})
        for (CFGFilter* f : *lists)
            if (f->GetMerit() < MeritUsable || f->MatchesMediaTypes(pairs, false))
                list.Insert(f, 0, f->MatchesMediaTypes(pairs, true), false);
    if (!pairs.empty() && m_mapper) {
        ComPtr<IEnumMoniker> found;
        // The count is in pairs: three types are six GUIDs in the vector and pass as 3. An output
        // pin is demanded only when the chain has to go on to in.
        if (SUCCEEDED(m_mapper->EnumMatchingFilters(&found, 0, FALSE, 0x200001, TRUE,
                                                    static_cast<DWORD>(pairs.size() / 2), pairs.data(), nullptr,
                                                    nullptr, FALSE, in ? TRUE : FALSE, 0, nullptr, nullptr, nullptr)) &&
            found) {
            IMoniker* moniker = nullptr;
            while (found->Next(1, &moniker, nullptr) == S_OK) {
                ComPtr<IMoniker> held = ComPtr<IMoniker>::Attach(moniker);
                auto* description = new CFGFilterRegistry(moniker);
                // The list takes ownership and may delete the description at once as a duplicate,
                // so it must not be used after this call.
                list.Insert(description, 0, description->MatchesMediaTypes(pairs, true), true);
            }
        }
    }

    for (CFGFilter* candidate : list.GetSortedCandidates()) {
        // This renderer is held to one instance: it is passed over if the graph already has a
        // filter of that name.
        if (candidate->GetName() == L"madVR Renderer") {
            ComPtr<IBaseFilter> existing;
            if (SUCCEEDED(FindFilterByName(L"madVR Renderer", &existing)) && existing)
                continue;
        }
        // Local to the attempt, so the helper objects of a candidate that fails are released with
        // it; m_created receives them only after success.
        std::list<ComPtr<IUnknown>> created;
        ComPtr<IBaseFilter> filter;
        if (FAILED(candidate->CreateFilter(&filter, created)) || !filter)
            continue;
        if (FAILED(AddFilter(filter, candidate->GetName().c_str())))
            continue;
        hr = ConnectPinToFilterDirect(out, filter, nullptr);
        if (SUCCEEDED(hr)) {
            if (HasOutputPins(filter))
                deadEnd = false;
            hr = RenderFilterOutputs(filter, in);
            if (SUCCEEDED(hr)) {
                for (auto& object : created) {
                    m_created.push_back(object);
                    ComPtr<IMixerPinConfigControl> mixerPin;
                    if (SUCCEEDED(object->QueryInterface(IID_IMixerPinConfig, mixerPin.AsVoid())) && mixerPin)
                        mixerPin->SetAspectRatioMode(AM_ARMODE_STRETCHED);
                }
                TuneVideoRenderer(filter);
                return hr;
            }
        }
        // Removal also breaks the filter's connections, which frees the output pin for the next
        // candidate.
        RemoveFilter(filter);
    }

    if (deadEnd) {
        DeadEndRecord record;
        // Copied, since the callers take their steps off m_trail while they return.
        record.trail = m_trail;
        // Counts the types that say no more than byte stream. Two such types of two mark the
        // record as stream only; two of three do not. A pin that lists no types is marked as well,
        // since 0 equals 0.
        size_t streamOnly = 0;
        ComPtr<IEnumMediaTypes> types;
        if (SUCCEEDED(out->EnumMediaTypes(&types)) && types) {
            AM_MEDIA_TYPE* mt = nullptr;
            while (types->Next(1, &mt, nullptr) == S_OK) {
                if (mt->majortype == MEDIATYPE_Stream && mt->subtype == GUID_NULL)
                    ++streamOnly;
                record.types.emplace_back(*mt);
                DeleteMediaType(mt);
            }
        }
        // Pins that give only a byte stream are no dead end to report, but the load
        // report still names them when nothing renders.
        record.streamOnly = streamOnly == record.types.size();
        m_deadEnds.push_back(std::move(record));
    }
    return in ? VFW_E_CANNOT_CONNECT : VFW_E_CANNOT_RENDER;
}

// Runs for each new filter that Connect keeps, so every interface here is optional and a filter
// that is no video renderer is left as it is. The aspect mode stops the renderer from letterboxing
// on its own; the other interfaces are stored for FindCreatedInterface.
void CFGManager::TuneVideoRenderer(IBaseFilter* filter)
{
    for (const IID* iid : {&IID_IVMRAspectRatioControl, &IID_IVMRAspectRatioControl9}) {
        ComPtr<IVMRAspectRatioControlCalls> aspect;
        if (SUCCEEDED(filter->QueryInterface(*iid, aspect.AsVoid())) && aspect)
            aspect->SetAspectRatioMode(VMR_ARMODE_NONE);
    }
    for (const IID* iid : {&IID_IVMRMixerControl9, &IID_IVMRMixerBitmap9}) {
        ComPtr<IUnknown> extra;
        if (SUCCEEDED(filter->QueryInterface(*iid, extra.AsVoid())) && extra)
            m_created.push_back(extra);
    }
    // The enhanced renderer's display, mixer bitmap and processor interfaces belong to its inner
    // parts and are obtained by service, not from the filter directly.
    ComPtr<IMFGetService> services;
    if (FAILED(filter->QueryInterface(IID_IMFGetService, services.AsVoid())) || !services)
        return;
    const std::pair<const GUID*, const IID*> wanted[] = {
        {&MR_VIDEO_RENDER_SERVICE, &IID_IMFVideoDisplayControl},
        {&MR_VIDEO_MIXER_SERVICE, &IID_IMFVideoMixerBitmap},
        {&MR_VIDEO_MIXER_SERVICE, &IID_IMFVideoProcessor},
    };
    for (const auto& [service, iid] : wanted) {
        ComPtr<IUnknown> object;
        if (SUCCEEDED(services->GetService(*service, *iid, object.AsVoid())) && object)
            m_created.push_back(object);
    }
}

HRESULT CFGManager::Render(IPin* out)
{
    std::lock_guard guard(Native());
    return RenderEx(out, 0, nullptr);
}

// Starts a fresh search. With the flag set, the chain must end at a renderer already in the graph,
// though Connect may still insert new filters in between.
HRESULT CFGManager::RenderEx(IPin* out, DWORD flags, DWORD* context)
{
    std::lock_guard guard(Native());
    m_trail.clear();
    m_deadEnds.clear();
    (void)context;
    if (!(flags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS))
        return Connect(out, nullptr);
    ComPtr<IEnumFilters> e;
    if (FAILED(EnumFilters(&e)) || !e)
        return VFW_E_CANNOT_RENDER;
    std::vector<ComPtr<IBaseFilter>> renderers;
    for (auto& f : Filters(e)) {
        // A filter that has this interface is judged by its flags alone; the pins are examined
        // only for those without it.
        if (auto flagsIf = com::QueryAs<IAMFilterMiscFlags>(f.Get())) {
            if (flagsIf->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER)
                renderers.push_back(f);
            continue;
        }
        bool isRenderer = false;
        ForEachPin(f, [&](IPin* pin) {
            ULONG count = 0;
            // A null array asks for the count only. Zero means that the pin passes its data to no
            // output, which marks a renderer. Many filters do not implement the call, and that
            // failure says nothing, so it is not counted.
            if (SUCCEEDED(pin->QueryInternalConnections(nullptr, &count)) && count == 0) {
                isRenderer = true;
                return false;
            }
            return true;
        });
        if (isRenderer)
            renderers.push_back(f);
    }
    for (auto& r : renderers)
        if (SUCCEEDED(ConnectPinToFilter(out, r)))
            return S_OK;
    return VFW_E_CANNOT_RENDER;
}

// Tries the free input pins of `filter` that are not hidden ("~"), in order, with `connect`.
template <class Connect> HRESULT ConnectToFreeInput(CFGManager& graph, IPin* out, IBaseFilter* filter, Connect connect)
{
    if (!out || !filter)
        return E_POINTER;
    if (graph.CheckPinDirection(out, PINDIR_OUTPUT) != S_OK)
        return VFW_E_INVALID_DIRECTION;
    HRESULT result = VFW_E_CANNOT_CONNECT;
    ForEachPin(filter, [&](IPin* pin) {
        if (graph.CheckPinDirection(pin, PINDIR_INPUT) != S_OK || graph.CheckPinConnected(pin) == S_OK ||
            GetPinName(pin).rfind(L"~", 0) == 0)
            return true;
        // Any success code becomes S_OK, and errors of single pins are not passed on: if none
        // connects, the result stays VFW_E_CANNOT_CONNECT.
        if (SUCCEEDED(connect(pin))) {
            result = S_OK;
            return false;
        }
        return true;
    });
    return result;
}

// May insert filters between the two, unlike the direct form below. Connect itself uses the direct
// form, so that each level of the recursion adds one filter.
HRESULT CFGManager::ConnectPinToFilter(IPin* out, IBaseFilter* filter)
{
    std::lock_guard guard(Native());
    return ConnectToFreeInput(*this, out, filter, [&](IPin* in) { return Connect(out, in); });
}

HRESULT CFGManager::ConnectPinToFilterDirect(IPin* out, IBaseFilter* filter, const AM_MEDIA_TYPE* type)
{
    std::lock_guard guard(Native());
    return ConnectToFreeInput(*this, out, filter, [&](IPin* in) { return ConnectDirect(out, in, type); });
}

// Tells whether a dead end lies at or below the current path. With m_trail at A::1, a record A::1,
// B::2 matches; with m_trail at A::1, B::2, a record A::1 is too short. An empty m_trail matches
// every record.
bool CFGManager::TrailStartsWith(const DeadEndRecord& record) const
{
    if (record.trail.size() < m_trail.size())
        return false;
    for (size_t i = 0; i < m_trail.size(); ++i)
        if (record.trail[i].filter != m_trail[i].filter || record.trail[i].pin != m_trail[i].pin ||
            record.trail[i].clsid != m_trail[i].clsid)
            return false;
    return true;
}

// Connected and hidden pins are not counted. With in given, one output that reaches it gives S_OK.
// Otherwise 2 of 2 pins give S_OK, 1 of 2 VFW_S_PARTIAL_RENDER, 0 of 2 VFW_E_CANNOT_RENDER and 0
// of 0 S_FALSE. That last one passes SUCCEEDED, which is how a filter without outputs completes a
// chain in Connect.
HRESULT CFGManager::RenderFilterOutputs(IBaseFilter* filter, IPin* in)
{
    std::lock_guard guard(Native());
    if (!filter)
        return E_POINTER;
    if (in && CheckPinDirection(in, PINDIR_INPUT) != S_OK)
        return VFW_E_INVALID_DIRECTION;
    int rendered = 0, total = 0;
    bool done = false;
    ForEachPin(filter, [&](IPin* pin) {
        if (CheckPinDirection(pin, PINDIR_OUTPUT) != S_OK || CheckPinConnected(pin) == S_OK ||
            GetPinName(pin).rfind(L"~", 0) == 0)
            return true;
        // Pushed before Connect so that a dead end recorded deeper down contains this step; it is
        // popped again on success and failure alike.
        m_trail.push_back({GetFilterClsid(filter), GetFilterName(filter), GetPinName(pin)});
        HRESULT hr = Connect(pin, in);
        if (SUCCEEDED(hr)) {
            // The pin got connected after all, so dead ends met below it on earlier attempts are
            // dropped. This must happen before the step is popped, as the comparison needs it.
            // Going backwards keeps an erase from shifting records not yet visited.
            for (size_t i = m_deadEnds.size(); i-- > 0;)
                if (TrailStartsWith(m_deadEnds[i]))
                    m_deadEnds.erase(m_deadEnds.begin() + static_cast<ptrdiff_t>(i));
            ++rendered;
        }
        ++total;
        m_trail.pop_back();
        // One connection is all the target pin can take, so the remaining outputs are left alone.
        if (SUCCEEDED(hr) && in) {
            done = true;
            return false;
        }
        return true;
    });
    if (done)
        return S_OK;
    if (rendered == total)
        return rendered > 0 ? S_OK : S_FALSE;
    return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
}

// Takes a filter or a pin. A filter is handled pin by pin; of the pins, only connected outputs
// lead anywhere. The object passed in stays in the graph, and anything that is neither gives
// E_INVALIDARG.
HRESULT CFGManager::RemoveDownstream(IUnknown* object)
{
    std::lock_guard guard(Native());
    if (auto filter = com::QueryAs<IBaseFilter>(object)) {
        ForEachPin(filter, [&](IPin* pin) {
            RemoveDownstream(pin);
            return true;
        });
        return S_OK;
    }
    if (auto pin = com::QueryAs<IPin>(object)) {
        PIN_DIRECTION dir;
        ComPtr<IPin> other;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT &&
            SUCCEEDED(pin->ConnectedTo(&other)) && other) {
            if (ComPtr<IBaseFilter> downstream = GetFilterOfPin(other)) {
                // Goes to the far end first, so filters leave the graph from the last one back to
                // the starting point.
                RemoveDownstream(downstream);
                // Each end of a connection keeps its own state, so both pins are disconnected
                // before the filter is removed.
                Disconnect(other);
                Disconnect(pin);
                RemoveFilter(downstream);
            }
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

// The oldest object that supports the interface wins. With remove set it leaves the store, and the
// caller's pointer keeps its own reference from QueryInterface.
HRESULT CFGManager::FindCreatedInterface(REFIID riid, void** ppv, BOOL remove)
{
    if (!ppv)
        return E_POINTER;
    std::lock_guard guard(Native());
    for (auto it = m_created.begin(); it != m_created.end(); ++it) {
        if (SUCCEEDED((*it)->QueryInterface(riid, ppv))) {
            if (remove)
                m_created.erase(it);
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// A non-zero cookie means registered, so a second call changes nothing and returns S_FALSE.
HRESULT CFGManager::RegisterInRunningObjectTable()
{
    if (m_rotCookie != 0)
        return S_FALSE;
    wchar_t name[256];
    // Object address and process id keep the names of several graphs apart in the table that all
    // processes share.
    std::swprintf(name, 256, L"FilterGraph %08p pid %08x (Nuvo)", static_cast<void*>(this),
                  static_cast<unsigned>(GetCurrentProcessId()));
    ComPtr<IRunningObjectTable> rot;
    HRESULT hr = GetRunningObjectTable(0, &rot);
    if (FAILED(hr))
        return hr;
    ComPtr<IMoniker> moniker;
    hr = CreateItemMoniker(L"!", name, &moniker);
    if (FAILED(hr))
        return hr;
    // The flag makes the table hold a strong reference, so this object lives on until it is
    // revoked; the destructor cannot be the place to do that.
    return rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, static_cast<IGraphBuilder2*>(this), moniker, &m_rotCookie);
}

HRESULT CFGManager::RevokeFromRunningObjectTable()
{
    if (m_rotCookie == 0)
        return S_FALSE;
    ComPtr<IRunningObjectTable> rot;
    HRESULT hr = GetRunningObjectTable(0, &rot);
    if (FAILED(hr))
        return hr;
    // The cookie is cleared only on success, so a failed revocation can be repeated.
    hr = rot->Revoke(m_rotCookie);
    if (SUCCEEDED(hr))
        m_rotCookie = 0;
    return hr;
}

// The index counts reported records only. With a stream-only record followed by A and B, 0 gives
// A, 1 gives B and 2 gives null. The pointer leads into m_deadEnds, so callers hold the lock while
// they use it.
const CFGManager::DeadEndRecord* CFGManager::ReportedDeadEnd(size_t index) const
{
    for (const DeadEndRecord& record : m_deadEnds)
        if (!record.streamOnly && index-- == 0)
            return &record;
    return nullptr;
}

// Applies the same filter as ReportedDeadEnd, so indexes from 0 to this count minus 1 are valid
// for GetDeadEnd.
size_t CFGManager::GetDeadEndCount()
{
    std::lock_guard guard(Native());
    size_t count = 0;
    for (const DeadEndRecord& record : m_deadEnds)
        count += record.streamOnly ? 0 : 1;
    return count;
}

// A negative or too large index gives E_FAIL and leaves both lists untouched.
HRESULT CFGManager::GetDeadEnd(int index, std::list<std::wstring>& path, std::list<CMediaType>& types)
{
    std::lock_guard guard(Native());
    const DeadEndRecord* record = index < 0 ? nullptr : ReportedDeadEnd(static_cast<size_t>(index));
    if (!record)
        return E_FAIL;
    path.clear();
    types.clear();
    // Steps run from the first filter onwards; filter Splitter with pin Audio becomes
    // Splitter::Audio. The path is empty if the rendered pin was itself the dead end.
    for (const RenderTrailStep& step : record->trail)
        path.push_back(step.filter + L"::" + step.pin);
    for (const CMediaType& mt : record->types)
        types.push_back(mt);
    return S_OK;
}
