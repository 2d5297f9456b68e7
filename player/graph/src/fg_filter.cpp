/*
 * Describes filters that may be tried on a pin, creates them on demand and ranks them for a
 * connection search. A description holds a CLSID, a name, a 64-bit merit and a flat list of
 * accepted media types. Registry descriptions fill these from a moniker's property bag or from the
 * class registration, and both ways end in the same FilterData parse; the video renderer
 * description takes them from its caller. CreateFilter turns a description into a filter and may
 * hand back objects that have to live beside it. The list refuses duplicates on insertion and
 * sorts lazily, so its cached order lasts until the next insertion or RemoveAll.
 */
#include "graph/fg_filter.h"

#include "api/library_state.h"
#include "com/oleauto.h"
#include "com/task_mem.h"
#include "dshow/filter_mapper.h"
#include "dshow/stream_select.h"
#include "renderers/presenter.h"
#include "win/registry.h"

#include <algorithm>
#include <cstring>

using com::ComPtr;

namespace {

// Replaces bits 16 to 47 of a merit with a DirectShow merit.
uint64_t WithDirectShowMerit(uint64_t merit, DWORD dsMerit)
{
    // The outer 16 bits at each end survive, so a ranking the caller put there outweighs the
    // registered merit or breaks its ties. Merit 0x0001000000000005 with dsMerit 0x00600000 gives
    // 0x0001006000000005.
    return (merit & ~0x0000FFFFFFFF0000ull) | (static_cast<uint64_t>(dsMerit) << 16);
}

// Gives an empty string for a missing value, a non-string type or a failed read, so callers test
// empty() and not an error. A null value name reads the key's default value.
std::wstring RegString(HKEY key, LPCWSTR value)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return {};
    // Registry strings may be stored without a terminator; the two extra zero bytes guarantee a
    // wide one after the data.
    std::vector<BYTE> data(size + 2, 0);
    if (RegQueryValueExW(key, value, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return {};
    return win::RegStringFromBytes(data.data(), size);
}

// Goes through memcpy because a position in the byte block need not be aligned for a 32-bit read.
uint32_t ReadU32(const BYTE* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

CFGFilter::CFGFilter(const CLSID& clsid, std::wstring name, uint64_t merit)
    : m_clsid(clsid), m_name(std::move(name)), m_merit(merit)
{
}

// Types lie flat as major, subtype, major, subtype, so both must be added together and readers
// step by two.
void CFGFilter::AddMediaType(const GUID& major, const GUID& subtype)
{
    m_types.push_back(major);
    m_types.push_back(subtype);
}

// Exact mode needs one pair equal in both GUIDs with neither of them GUID_NULL. Loose mode takes
// GUID_NULL on either side as a wildcard, so a registered video major with a null subtype matches
// any video pin loosely but none exactly. An empty list on either side matches nothing in both
// modes.
bool CFGFilter::MatchesMediaTypes(const GuidPairs& types, bool exact) const
{
    for (size_t i = 0; i + 1 < m_types.size(); i += 2) {
        const GUID& M = m_types[i];
        const GUID& S = m_types[i + 1];
        for (size_t j = 0; j + 1 < types.size(); j += 2) {
            const GUID& m = types[j];
            const GUID& s = types[j + 1];
            if (exact) {
                if (M == m && M != GUID_NULL && S == s && S != GUID_NULL)
                    return true;
            } else if ((M == GUID_NULL || m == GUID_NULL || M == m) && (S == GUID_NULL || s == GUID_NULL || S == s)) {
                return true;
            }
        }
    }
    return false;
}

// The merit passed in is a base: parsing FilterData replaces only its middle 32 bits. The display
// name serves as the name until a FriendlyName is found.
CFGFilterRegistry::CFGFilterRegistry(IMoniker* moniker, uint64_t merit) : CFGFilter(GUID_NULL, L"", merit)
{
    if (!moniker)
        return;
    m_moniker = moniker;
    LPWSTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return;
    m_displayName = name;
    m_name = name;
    CoTaskMemFree(name);
    ReadProperties(moniker);
}

// Starts from MeritUsable and merges the registered merit into it; a caller's merit other than
// MeritUsable then replaces the whole result. If the display name does not parse, neither moniker
// nor CLSID is set and CreateFilter returns E_FAIL.
CFGFilterRegistry::CFGFilterRegistry(const std::wstring& displayName, uint64_t merit)
    : CFGFilter(GUID_NULL, L"", MeritUsable), m_displayName(displayName)
{
    if (m_displayName.empty())
        return;
    ComPtr<IBindCtx> context;
    if (FAILED(CreateBindCtx(0, &context)))
        return;
    ULONG eaten = 0;
    ComPtr<IMoniker> moniker;
    if (FAILED(MkParseDisplayName(context, m_displayName.c_str(), &eaten, &moniker)) || !moniker)
        return;
    m_moniker = moniker;
    ReadProperties(moniker);
    if (merit != MeritUsable)
        m_merit = merit;
}

// Reads the registration without a moniker, so CreateFilter later goes through CoCreateInstance.
// The class key's default value gives a first name, which the instance's FriendlyName overrides.
CFGFilterRegistry::CFGFilterRegistry(const CLSID& clsid, uint64_t merit) : CFGFilter(clsid, L"", MeritUsable)
{
    if (clsid == GUID_NULL)
        return;
    std::wstring braced = GuidToString(clsid);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + braced).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        std::wstring name = RegString(key, nullptr);
        if (!name.empty())
            m_name = name;
        RegCloseKey(key);
    }
    HKEY instances = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance", 0, KEY_READ,
                      &instances) == ERROR_SUCCESS) {
        HKEY instance = nullptr;
        // An instance key need not be named after its CLSID. When the direct open fails, the
        // subkeys are walked and compared by their CLSID value.
        if (RegOpenKeyExW(instances, braced.c_str(), 0, KEY_READ, &instance) != ERROR_SUCCESS) {
            instance = nullptr;
            for (DWORD i = 0;; ++i) {
                wchar_t sub[257] = {};
                // In and out parameter: it must hold the buffer's capacity again before each call,
                // since the call overwrites it with the name's length.
                DWORD length = 256;
                if (RegEnumKeyExW(instances, i, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                HKEY candidate = nullptr;
                if (RegOpenKeyExW(instances, sub, 0, KEY_READ, &candidate) != ERROR_SUCCESS)
                    continue;
                std::wstring text = RegString(candidate, L"CLSID");
                if (text.size() <= 256 && GuidFromString(text) == clsid) {
                    // The matching key stays open beyond the loop, for FriendlyName and
                    // FilterData; only the keys that do not match are closed inside it.
                    instance = candidate;
                    break;
                }
                RegCloseKey(candidate);
            }
        }
        if (instance) {
            std::wstring name = RegString(instance, L"FriendlyName");
            if (!name.empty())
                m_name = name;
            DWORD type = 0, size = 0;
            if (RegQueryValueExW(instance, L"FilterData", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
                type == REG_BINARY) {
                std::vector<BYTE> data(size);
                if (RegQueryValueExW(instance, L"FilterData", nullptr, &type, data.data(), &size) == ERROR_SUCCESS)
                    ParseFilterData(data.data(), size);
            }
            RegCloseKey(instance);
        }
        RegCloseKey(instances);
    }
    // Comes after the parse, otherwise the registered merit would overwrite part of the caller's.
    if (merit != MeritUsable)
        m_merit = merit;
}

// Each property is optional: one that is missing or has another type leaves its member as it was.
void CFGFilterRegistry::ReadProperties(IMoniker* moniker)
{
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.AsVoid())) || !bag)
        return;
    VARIANT v{};
    v.vt = VT_BSTR;
    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal)
        m_name = v.bstrVal;
    VariantClear(&v);
    // VariantClear has reset the type to VT_EMPTY, so the wanted type is set again before the next
    // read.
    v.vt = VT_BSTR;
    if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) {
        CLSID clsid;
        if (SUCCEEDED(CLSIDFromString(v.bstrVal, &clsid)))
            m_clsid = clsid;
    }
    VariantClear(&v);
    v.vt = VT_EMPTY;
    if (SUCCEEDED(bag->Read(L"FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1) && v.parray) {
        void* data = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
            ParseFilterData(static_cast<const BYTE*>(data), v.parray->rgsabound[0].cElements);
            // The array must be unlocked before VariantClear, which cannot destroy a locked one.
            SafeArrayUnaccessData(v.parray);
        }
    }
    VariantClear(&v);
}

// Asks the system's filter mapper to parse the block and reads the bytes itself if that is not
// available or fails. Only types of input pins are collected, because a candidate is judged by
// what it can accept.
void CFGFilterRegistry::ParseFilterData(const BYTE* data, ULONG size)
{
    ComPtr<IAMFilterData> parser;
    if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IAMFilterData, parser.AsVoid())) &&
        parser) {
        std::vector<BYTE> copy(data, data + size);
        BYTE* block = nullptr;
        if (SUCCEEDED(parser->ParseFilterData(copy.data(), size, &block)) && block) {
            // The parser hands out a pointer to the REGFILTER2 pointer.
            auto** holder = reinterpret_cast<REGFILTER2**>(block);
            const REGFILTER2* reg = *holder;
            m_merit = WithDirectShowMerit(m_merit, reg->dwMerit);
            // The two versions mark output pins differently, by a member or by a flag bit. Any
            // other version contributes its merit only.
            if (reg->dwVersion == 1) {
                for (ULONG i = 0; i < reg->cPins; ++i) {
                    const REGFILTERPINS& pin = reg->rgPins[i];
                    if (pin.bOutput)
                        continue;
                    for (UINT t = 0; t < pin.nMediaTypes; ++t)
                        if (pin.lpMediaType[t].clsMajorType && pin.lpMediaType[t].clsMinorType)
                            AddMediaType(*pin.lpMediaType[t].clsMajorType, *pin.lpMediaType[t].clsMinorType);
                }
            } else if (reg->dwVersion == 2) {
                for (ULONG i = 0; i < reg->cPins2; ++i) {
                    const REGFILTERPINS2& pin = reg->rgPins2[i];
                    if (pin.dwFlags & REG_PINFLAG_B_OUTPUT)
                        continue;
                    for (UINT t = 0; t < pin.nMediaTypes; ++t)
                        if (pin.lpMediaType[t].clsMajorType && pin.lpMediaType[t].clsMinorType)
                            AddMediaType(*pin.lpMediaType[t].clsMajorType, *pin.lpMediaType[t].clsMinorType);
                }
            }
            // The description goes first, since its address is read from the holder. Nothing may
            // use reg after this point.
            CoTaskMemFree(*holder);
            CoTaskMemFree(holder);
            return;
        }
    }
    // The bytes read directly; a read past the end ends the parse.
    if (size < 16 || ReadU32(data) != 2)
        return;
    // The merit is at offset 4 and the pin count at 8. Pin records of 24 bytes start at 16, each
    // followed by its type records of 16 bytes.
    m_merit = WithDirectShowMerit(m_merit, ReadU32(data + 4));
    m_types.clear();
    uint32_t pins = ReadU32(data + 8);
    size_t pos = 16;
    for (uint32_t p = 0; p < pins; ++p) {
        if (pos + 24 > size)
            return;
        const BYTE* pin = data + pos;
        bool output = (ReadU32(pin + 4) & REG_PINFLAG_B_OUTPUT) != 0;
        uint32_t types = ReadU32(pin + 12);
        pos += 24;
        for (uint32_t t = 0; t < types; ++t) {
            if (pos + 16 > size)
                return;
            const BYTE* record = data + pos;
            // Both offsets count from the start of the block and must point behind this record.
            // With one pin and one type in 88 bytes, the record spans 40 to 56, so offsets 56 and
            // 72 just fit (72 + 16 = 88), while 73 would skip the record.
            uint32_t majorAt = ReadU32(record + 8);
            uint32_t subAt = ReadU32(record + 12);
            size_t recordEnd = pos + 16;
            pos += 16;
            // The 64-bit 16ull keeps an offset near the 32-bit limit from wrapping round to a
            // small sum. A bad record is skipped and the parse goes on.
            if (majorAt < recordEnd || subAt < recordEnd || majorAt + 16ull > size || subAt + 16ull > size)
                continue;
            GUID major, sub;
            std::memcpy(&major, data + majorAt, 16);
            std::memcpy(&sub, data + subAt, 16);
            // Records of output pins are walked too, because pos has to reach the next pin.
            if (!output)
                AddMediaType(major, sub);
        }
    }
}

// A moniker takes precedence over the CLSID. After binding, m_clsid is taken from the filter
// itself, as the properties may have given none.
HRESULT CFGFilterRegistry::CreateFilter(IBaseFilter** filter, std::list<ComPtr<IUnknown>>&)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    if (m_moniker) {
        HRESULT hr = m_moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
        if (SUCCEEDED(hr) && *filter)
            m_clsid = GetFilterClsid(*filter);
        return hr;
    }
    if (m_clsid == GUID_NULL)
        return E_FAIL;
    HRESULT hr = CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

CFGFilterVideoRenderer::CFGFilterVideoRenderer(HWND window, const CLSID& presenter, std::wstring name, uint64_t merit)
    : CFGFilter(presenter, std::move(name), merit), m_window(window)
{
    AddMediaType(MEDIATYPE_Video, GUID_NULL);
}

// A presenter class builds its renderer through one of the presenter factories; any other class is
// created directly by COM. Success needs a filter in the end, whatever the steps before returned.
HRESULT CFGFilterVideoRenderer::CreateFilter(IBaseFilter** filter, std::list<ComPtr<IUnknown>>& created)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    static const CLSID* const kPresenters[] = {&CLSID_DXRAllocatorPresenter7, &CLSID_VMR9AllocatorPresenter,
                                               &CLSID_RM9AllocatorPresenter,  &CLSID_QT9AllocatorPresenter,
                                               &CLSID_EVRAllocatorPresenter,  &CLSID_SyncAllocatorPresenter};
    bool isPresenter = std::any_of(std::begin(kPresenters), std::end(kPresenters),
                                   [&](const CLSID* c) { return *c == m_clsid; });
    HRESULT hr = E_FAIL;
    if (isPresenter) {
        // Emptied so that text from an earlier attempt is not taken for this one's.
        g_RendererCreateError.clear();
        ComPtr<ISubPicAllocatorPresenter> presenter;
        // Each factory gets the same CLSID and the first success ends the chain, as && does not
        // evaluate the rest.
        if (FAILED(CreateDX7AllocatorPresenter(m_clsid, m_window, &presenter)) &&
            FAILED(CreateDX9AllocatorPresenter(m_clsid, m_window, false, &presenter)) &&
            FAILED(CreateEVRAllocatorPresenter(m_clsid, m_window, false, &presenter)) &&
            FAILED(CreateSyncAllocatorPresenter(m_clsid, m_window, false, &presenter)))
            return E_FAIL;
        ComPtr<IUnknown> renderer;
        hr = presenter->CreateRendererFilter(&renderer);
        if (renderer) {
            renderer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
            // The caller gets the presenter as well as the filter, so that it can keep it and find
            // its interfaces later.
            created.push_back(ComPtr<IUnknown>(presenter.Get()));
        }
    } else {
        if (FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(filter))))
            return E_FAIL;
        ComPtr<IEnumPins> pins;
        if (SUCCEEDED((*filter)->EnumPins(&pins)) && pins) {
            IPin* pin = nullptr;
            while (pins->Next(1, &pin, nullptr) == S_OK) {
                ComPtr<IPin> held = ComPtr<IPin>::Attach(pin);
                ComPtr<IUnknown> mixer;
                if (SUCCEEDED(pin->QueryInterface(IID_IMixerPinConfig, mixer.AsVoid())) && mixer) {
                    // The first pin with mixer settings is enough; Connect uses it to set the
                    // aspect-ratio mode.
                    created.push_back(mixer);
                    break;
                }
            }
        }
        hr = S_OK;
    }
    if (!*filter)
        return E_FAIL;
    return hr;
}

// With owned set, the list takes the filter over even when it refuses it: a duplicate is deleted
// here, so the caller must not touch it afterwards. Registry filters are duplicates within a group
// if their monikers are equal or they share a CLSID other than GUID_NULL. The first one inserted
// stays.
void CFGFilterList::Insert(CFGFilter* filter, int group, bool exactMatch, bool owned)
{
    if (auto* registry = dynamic_cast<CFGFilterRegistry*>(filter)) {
        for (const Entry& e : m_entries) {
            if (e.group != group)
                continue;
            auto* other = dynamic_cast<CFGFilterRegistry*>(e.filter);
            // The very same pointer is left to the check further down, which returns without
            // deleting what the list already holds.
            if (!other || other == registry)
                continue;
            bool same = (registry->GetMoniker() && other->GetMoniker() &&
                         registry->GetMoniker()->IsEqual(other->GetMoniker()) == S_OK) ||
                        (registry->GetClsid() != GUID_NULL && registry->GetClsid() == other->GetClsid());
            if (same) {
                if (owned)
                    delete filter;
                return;
            }
        }
    }
    for (const Entry& e : m_entries)
        if (e.filter == filter)
            return;
    m_entries.push_back({static_cast<int>(m_entries.size()), filter, group, exactMatch, owned});
    m_sortedValid = false;
}

// Orders by group ascending, then merit descending, then exact matches first, then insertion. In
// one group a loose match of merit 9 precedes an exact one of merit 8; at equal merit the exact
// one leads. The result refers to the cache, which the next rebuild or RemoveAll changes.
const std::vector<CFGFilter*>& CFGFilterList::GetSortedCandidates()
{
    if (m_sortedValid)
        return m_sorted;
    std::vector<Entry> sorted = m_entries;
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.filter->GetMerit() != b.filter->GetMerit())
            return a.filter->GetMerit() > b.filter->GetMerit();
        if (a.exact != b.exact)
            return a.exact;
        // Indexes differ, so no two entries compare equal and the order is repeatable although
        // std::sort is not stable.
        return a.index < b.index;
    });
    m_sorted.clear();
    // Entries below MeritUsable are left out only here; until then they still keep duplicates from
    // being inserted.
    for (const Entry& e : sorted)
        if (e.filter->GetMerit() >= MeritUsable)
            m_sorted.push_back(e.filter);
    m_sortedValid = true;
    return m_sorted;
}

// Deletes only what the list owns; other filters belong to whoever inserted them. The sorted cache
// goes too, as it holds the same raw pointers.
void CFGFilterList::RemoveAll()
{
    for (const Entry& e : m_entries)
        if (e.owned)
            delete e.filter;
    m_entries.clear();
    m_sorted.clear();
    m_sortedValid = false;
}
