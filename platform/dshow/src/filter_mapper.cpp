/*
 * Stores DirectShow filter registrations and answers queries about them, drawing on registry keys
 * under HKEY_CLASSES_ROOT and on a mutex-guarded table of built-in entries kept in the process. A
 * registration is encoded into one FilterData byte block when it is stored and decoded again by
 * ParseV2 when the mapper searches for matching pins. Searches and category enumerations hand out
 * monikers that carry just a category and an instance name, so each bind looks the entry up afresh
 * and can fail if it has gone. Wherever both sources hold the same category and instance, the
 * registry entry wins.
 */
#include "dshow/filter_mapper.h"

#include "com/class_objects.h"
#include "com/com_ptr.h"
#include "com/moniker.h"
#include "com/oleauto.h"
#include "dshow/errors.h"
#include "win/registry.h"

#include <algorithm>
#include <cwctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

using com::ComPtr;

// --- FilterData ------------------------------------------------------------------------

struct ParsedPin {
    DWORD flags = 0;
    DWORD instances = 0;
    // Major and minor type, in that order. GUID_NULL in either place acts as a wildcard in inexact
    // matching, see TypeMatches.
    std::vector<std::pair<GUID, GUID>> types;
    std::vector<REGPINMEDIUM> mediums;
    // Stays empty when the pin record has offset 0 or an offset that ReadGuidAt rejects; such a
    // pin fails a search that names a category.
    std::optional<GUID> category;
};

// Owns copies of everything it describes, so the encoded bytes may be released after parsing.
struct ParsedFilter {
    DWORD merit = 0;
    std::vector<ParsedPin> pins;
};

// Copies with memcpy because offsets come from the data and need not be aligned for T. On failure
// the target is left untouched.
template <class T> bool ReadAt(const std::vector<BYTE>& data, size_t offset, T* value)
{
    // The offset is checked before the subtraction, which would otherwise wrap around. With 20
    // bytes, a DWORD at 16 fits (20 - 16 = 4), one at 18 does not, and one at 24 stops at the
    // first test.
    if (offset > data.size() || data.size() - offset < sizeof(T))
        return false;
    std::memcpy(value, data.data() + offset, sizeof(T));
    return true;
}

// Offsets must point past the records that reference them and inside the data.
bool ReadGuidAt(const std::vector<BYTE>& data, DWORD offset, size_t recordEnd, GUID* guid)
{
    return offset >= recordEnd && ReadAt(data, offset, guid);
}

// Fails only when the version, merit or pin count is missing or the version is not 2. Damage
// further on shortens the result instead, so callers may get fewer pins, types or mediums than the
// counts promise.
std::optional<ParsedFilter> ParseV2(const std::vector<BYTE>& data)
{
    DWORD version = 0, merit = 0, pins = 0;
    if (!ReadAt(data, 0, &version) || version != 2 || !ReadAt(data, 4, &merit) || !ReadAt(data, 8, &pins))
        return std::nullopt;
    ParsedFilter filter;
    filter.merit = merit;
    // The header takes 16 bytes. The DWORD at offset 12 is not read, and EncodeFilterData writes
    // it as 0.
    size_t at = 16;
    for (DWORD p = 0; p < pins; ++p) {
        // Six DWORDs: a tag that is not checked, flags, instance count, type count, medium count
        // and category offset.
        DWORD record[6];
        if (!ReadAt(data, at, &record))
            break; // a pin past the end ends the parse
        size_t pinEnd = at + 24;
        ParsedPin pin;
        pin.flags = record[1];
        pin.instances = record[2];
        // These counts come straight from the data and may be huge; the loops are bounded because
        // ReadAt fails at the end of the bytes.
        DWORD types = record[3], mediums = record[4], category = record[5];
        if (category) {
            GUID guid;
            // A bad category offset costs the pin its category only; the pin itself is kept.
            if (ReadGuidAt(data, category, pinEnd, &guid))
                pin.category = guid;
        }
        // The type records follow their pin directly, the medium offsets follow the types, and the
        // next pin starts after those. One cursor therefore has to walk through all three in this
        // order.
        at = pinEnd;
        for (DWORD t = 0; t < types; ++t) {
            // Of the four DWORDs, only the last two matter here: the offsets of the major and the
            // minor GUID.
            DWORD type[4];
            if (!ReadAt(data, at, &type))
                break;
            size_t typeEnd = at + 16;
            GUID major, minor;
            // A record whose GUIDs lie outside is skipped; the next ones still count.
            if (ReadGuidAt(data, type[2], typeEnd, &major) && ReadGuidAt(data, type[3], typeEnd, &minor))
                pin.types.emplace_back(major, minor);
            at = typeEnd;
        }
        for (DWORD m = 0; m < mediums; ++m) {
            DWORD offset = 0;
            if (!ReadAt(data, at, &offset))
                break;
            // Advanced before the check below, so that an offset is accepted only if it points
            // past its own slot.
            at += 4;
            REGPINMEDIUM medium;
            if (offset >= at && ReadAt(data, offset, &medium))
                pin.mediums.push_back(medium);
        }
        filter.pins.push_back(std::move(pin));
    }
    return filter;
}

// One block: REGFILTER2, the pins, their type pairs and mediums, then the GUIDs.
BYTE* PackRegistration(const ParsedFilter& filter)
{
    // The first pass counts everything so that the block can be sized exactly. A pin with two type
    // pairs and a category needs 2 * 2 + 1 = 5 GUIDs.
    size_t typeCount = 0, mediumCount = 0, guidCount = 0;
    for (const ParsedPin& pin : filter.pins) {
        typeCount += pin.types.size();
        mediumCount += pin.mediums.size();
        guidCount += pin.types.size() * 2 + (pin.category ? 1 : 0);
    }
    // All parts share one allocation, so a single CoTaskMemFree of the block releases the
    // structure and everything it points to. The pointer-bearing structures come first, which
    // keeps them aligned; the mediums and GUIDs need only DWORD alignment.
    size_t size = sizeof(REGFILTER2) + filter.pins.size() * sizeof(REGFILTERPINS2) + typeCount * sizeof(REGPINTYPES) +
                  mediumCount * sizeof(REGPINMEDIUM) + guidCount * sizeof(GUID);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block)
        return nullptr;
    // The zero fill is what leaves clsPinCategory null for pins without a category.
    std::memset(block, 0, size);
    auto* reg = reinterpret_cast<REGFILTER2*>(block);
    // From here each array begins where the one before it ends. The order and the counts must
    // agree with the size computed above, or the writes run past the block.
    auto* pins = reinterpret_cast<REGFILTERPINS2*>(reg + 1);
    auto* types = reinterpret_cast<REGPINTYPES*>(pins + filter.pins.size());
    auto* mediums = reinterpret_cast<REGPINMEDIUM*>(types + typeCount);
    auto* guids = reinterpret_cast<GUID*>(mediums + mediumCount);
    reg->dwVersion = 2;
    reg->dwMerit = filter.merit;
    reg->cPins2 = static_cast<ULONG>(filter.pins.size());
    reg->rgPins2 = pins;
    for (size_t p = 0; p < filter.pins.size(); ++p) {
        const ParsedPin& from = filter.pins[p];
        REGFILTERPINS2& to = pins[p];
        to.dwFlags = from.flags;
        to.cInstances = from.instances;
        to.nMediaTypes = static_cast<UINT>(from.types.size());
        // Taken before the loop advances the shared cursor, so it points at this pin's first pair.
        // The medium cursor below works the same way.
        to.lpMediaType = types;
        for (const auto& [major, minor] : from.types) {
            *guids = major;
            // Stores the address of the GUID just written, then moves on to the next free slot.
            types->clsMajorType = guids++;
            *guids = minor;
            types->clsMinorType = guids++;
            ++types;
        }
        to.nMediums = static_cast<UINT>(from.mediums.size());
        to.lpMedium = mediums;
        for (const REGPINMEDIUM& medium : from.mediums)
            *mediums++ = medium;
        if (from.category) {
            *guids = *from.category;
            to.clsPinCategory = guids++;
        }
    }
    return block;
}

// --- registrations ------------------------------------------------------------------------

struct Registration {
    // Together with the instance name this identifies an entry; the same filter may appear under
    // several categories.
    CLSID category;
    // The name of the key below Instance. It is the filter's GUID string unless the registering
    // caller chose another name.
    std::wstring instance;
    std::wstring friendlyName;
    // Remains GUID_NULL if the registry key has no CLSID string.
    CLSID clsid;
    // Empty if the registry value is missing or not REG_BINARY. The mapper then passes over the
    // entry, while category enumeration still lists it.
    std::vector<BYTE> filterData;
};

// Key names compare as the registry does, ignoring case.
bool SameName(const std::wstring& a, const std::wstring& b)
{
    // The sizes are compared first because std::equal takes its length from the first range alone
    // and would read past a shorter second one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towlower(x) == towlower(y); });
}

// The lock must be held for any access to entries. Readers copy what they need before releasing
// it.
struct BuiltIns {
    std::mutex lock;
    std::vector<Registration> entries;
};

BuiltIns& TheBuiltIns()
{
    // Created on first use and never destroyed, so the table stays usable while other static
    // objects are being torn down.
    static auto* table = new BuiltIns;
    return *table;
}

std::wstring CategoryKey(REFCLSID category)
{
    return L"CLSID\\" + com::GuidToString(category) + L"\\Instance";
}

// Asks for the size first and then for the data. If the value grows between the two calls the
// second one fails and the value counts as missing; if it shrinks, the final resize drops the
// surplus.
std::optional<std::vector<BYTE>> ReadValue(HKEY key, LPCWSTR name, DWORD* type)
{
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key, name, nullptr, type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return data;
}

std::optional<std::wstring> ReadString(HKEY key, LPCWSTR name)
{
    DWORD type = 0;
    auto data = ReadValue(key, name, &type);
    // A value of another type is treated as absent, so its bytes are never read as text.
    if (!data || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    return win::RegStringFromBytes(data->data(), data->size());
}

// One instance from the registry.
std::optional<Registration> ReadRegistryInstance(REFCLSID category, const std::wstring& instance)
{
    HKEY key = nullptr;
    std::wstring path = CategoryKey(category) + L"\\" + instance;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // Only a key that cannot be opened makes the lookup fail. Missing values leave these defaults
    // in place and the instance still counts as existing.
    Registration entry{category, instance, {}, GUID_NULL, {}};
    entry.friendlyName = ReadString(key, L"FriendlyName").value_or(L"");
    if (auto clsid = ReadString(key, L"CLSID"))
        com::GuidFromString(*clsid, &entry.clsid);
    DWORD type = 0;
    if (auto data = ReadValue(key, L"FilterData", &type); data && type == REG_BINARY)
        entry.filterData = *data;
    RegCloseKey(key);
    return entry;
}

// The registry's instances of a category, then the built-ins it does not override.
std::vector<Registration> InstancesOf(REFCLSID category)
{
    // The registry is read first because the built-ins are then checked against what it supplied.
    std::vector<Registration> found;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, CategoryKey(category).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            wchar_t name[257];
            // Counted in characters and reset on each pass, since RegEnumKeyExW overwrites it with
            // the length of the name it returned.
            DWORD length = 257;
            if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // A key that was deleted after it was enumerated is left out.
            if (auto entry = ReadRegistryInstance(category, name))
                found.push_back(std::move(*entry));
        }
        RegCloseKey(key);
    }
    BuiltIns& builtIns = TheBuiltIns();
    // Taken only after the registry work, so slow key access does not block other users of the
    // table. The result holds copies and stays valid after the lock is released.
    std::lock_guard lock(builtIns.lock);
    for (const Registration& entry : builtIns.entries) {
        if (entry.category != category)
            continue;
        bool overridden = std::any_of(found.begin(), found.end(), [&](const Registration& r) {
            return SameName(r.instance, entry.instance);
        });
        if (!overridden)
            found.push_back(entry);
    }
    return found;
}

// Uses the same precedence as InstancesOf, so binding a moniker reaches the entry that the
// enumeration showed, as long as the registrations have not changed in between.
std::optional<Registration> FindInstance(REFCLSID category, const std::wstring& instance)
{
    if (auto entry = ReadRegistryInstance(category, instance))
        return entry;
    BuiltIns& builtIns = TheBuiltIns();
    std::lock_guard lock(builtIns.lock);
    for (const Registration& entry : builtIns.entries)
        if (entry.category == category && SameName(entry.instance, instance))
            return entry;
    return std::nullopt;
}

// --- device monikers and their property bags ---------------------------------------------

class PropertyBag final : public IPropertyBag {
public:
    // Keeps its own copy of the entry: later changes to the registry or to the built-ins do not
    // show in an existing bag.
    explicit PropertyBag(Registration entry) : m_entry(std::move(entry)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyBag) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The count is kept in a local because m_refs is gone once the object has deleted itself.
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value)
            return E_POINTER;
        // The incoming vt states the type the caller wants, VT_EMPTY meaning whatever type the
        // value has. The caller must therefore initialise the VARIANT before calling.
        VARTYPE wanted = value->vt;
        VARIANT found;
        VariantInit(&found);
        std::wstring key = name;
        if (SameName(key, L"FriendlyName")) {
            found.vt = VT_BSTR;
            found.bstrVal = SysAllocString(m_entry.friendlyName.c_str());
        } else if (SameName(key, L"CLSID")) {
            found.vt = VT_BSTR;
            // The class id is delivered as text, not as raw GUID bytes.
            found.bstrVal = SysAllocString(com::GuidToString(m_entry.clsid).c_str());
        } else if (SameName(key, L"FilterData") && !m_entry.filterData.empty()) {
            // Binary data travels as a one-dimensional byte array starting at index 0. An entry
            // with no data falls through to the same error as an unknown name.
            found.vt = VT_ARRAY | VT_UI1;
            found.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(m_entry.filterData.size()));
            void* bytes = nullptr;
            SafeArrayAccessData(found.parray, &bytes);
            std::memcpy(bytes, m_entry.filterData.data(), m_entry.filterData.size());
            SafeArrayUnaccessData(found.parray);
        } else {
            return E_INVALIDARG; // no such value
        }
        HRESULT hr = S_OK;
        // A plain copy hands the string or array over to the caller, so found must not be cleared
        // on this path.
        if (wanted == VT_EMPTY || wanted == found.vt) {
            *value = found;
        } else {
            // The conversion writes a separate result, so the source value is still owned here and
            // has to be released.
            hr = VariantChangeType(value, &found, 0, wanted);
            VariantClear(&found);
        }
        return hr;
    }
    HRESULT Write(LPCOLESTR, VARIANT*) override { return E_ACCESSDENIED; } // read-only here

private:
    Registration m_entry;
    std::atomic<ULONG> m_refs{1};
};

class DeviceMoniker final : public com::MonikerBase {
public:
    // The display name has the form that RegisterDeviceMonikerParser accepts, so it can be parsed
    // back into an equal moniker.
    DeviceMoniker(REFCLSID category, const std::wstring& instance)
        : MonikerBase(L"@device:sw:" + com::GuidToString(category) + L"\\" + instance), m_category(category),
          m_instance(instance)
    {
    }
    // The lookup happens at bind time, not when the moniker is made. An instance removed since
    // then gives MK_E_NOSTORAGE, and a changed one gives its current values.
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        std::optional<Registration> entry = FindInstance(m_category, m_instance);
        if (!entry)
            return MK_E_NOSTORAGE;
        auto* bag = new PropertyBag(std::move(*entry));
        HRESULT hr = bag->QueryInterface(riid, ppv);
        // Drops the creation reference. If the interface was found the caller's reference keeps
        // the bag alive; otherwise this call deletes it.
        bag->Release();
        return hr;
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Looked up again for the class id, which the moniker does not store.
        std::optional<Registration> entry = FindInstance(m_category, m_instance);
        if (!entry)
            return MK_E_NOOBJECT;
        return CoCreateInstance(entry->clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    }

private:
    CLSID m_category;
    std::wstring m_instance;
};

// --- matching ----------------------------------------------------------------------------

bool TypeMatches(const std::pair<GUID, GUID>& registered, const GUID& major, const GUID& minor, bool exact)
{
    // A GUID_NULL in the request accepts anything, even in exact mode, while a registered
    // GUID_NULL does so only in inexact mode. A pin registered as (video, GUID_NULL) and asked for
    // (video, RGB24) therefore matches inexactly but not exactly.
    auto one = [exact](const GUID& reg, const GUID& asked) {
        return reg == asked || asked == GUID_NULL || (!exact && reg == GUID_NULL);
    };
    // Both halves must match within the same registered pair.
    return one(registered.first, major) && one(registered.second, minor);
}

bool PinMatches(const ParsedPin& pin, bool exact, DWORD typeCount, const GUID* types, const REGPINMEDIUM* medium,
                const CLSID* category)
{
    // A null category asks for nothing; a given one rules out pins that have none.
    if (category && (!pin.category || *pin.category != *category))
        return false;
    // Mediums are compared by clsMedium and dw1; dw2 plays no part.
    if (medium && std::none_of(pin.mediums.begin(), pin.mediums.end(), [&](const REGPINMEDIUM& m) {
            return m.clsMedium == medium->clsMedium && m.dw1 == medium->dw1;
        }))
        return false;
    if (typeCount == 0 || !types)
        return true;
    // typeCount counts pairs, so the array holds twice as many GUIDs: a count of 2 visits i = 0
    // and i = 2. One hit is enough, and a pin without registered types fails here.
    for (DWORD i = 0; i + 1 < typeCount * 2; i += 2)
        for (const auto& registered : pin.types)
            if (TypeMatches(registered, types[i], types[i + 1], exact))
                return true;
    return false;
}

class FilterMapper final : public IFilterMapper2, public IAMFilterData {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // IUnknown is always answered through the same base. With two interface bases the plain
        // conversion would be ambiguous, and COM requires one identity pointer per object.
        if (riid == IID_IUnknown || riid == IID_IFilterMapper2)
            *ppv = static_cast<IFilterMapper2*>(this);
        else if (riid == IID_IAMFilterData)
            *ppv = static_cast<IAMFilterData*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // Creates the category key or updates an existing one. A null description is stored as an
    // empty name.
    HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override
    {
        HKEY key = nullptr;
        std::wstring path = L"CLSID\\" + com::GuidToString(category);
        if (!CreatePath(path, &key))
            return E_FAIL;
        std::vector<BYTE> name = win::RegStringBytes(description ? description : L"");
        RegSetValueExW(key, L"FriendlyName", 0, REG_SZ, name.data(), static_cast<DWORD>(name.size()));
        RegSetValueExW(key, L"Merit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&merit), sizeof(merit));
        RegCloseKey(key);
        return S_OK;
    }

    HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override
    {
        // A null instance or category falls back to the same defaults as in RegisterFilter, so
        // both calls address the same key.
        std::wstring name = instance ? instance : com::GuidToString(filter);
        std::wstring path = CategoryKey(category ? *category : CLSID_LegacyAmFilterCategory) + L"\\" + name;
        // Only the registry is changed. A built-in entry with the same category and instance
        // becomes visible again once its override is deleted.
        LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
        // Covers a key that outlasts the removal of its contents. The outcome is not checked, so a
        // key that is already gone does no harm.
        if (result == ERROR_SUCCESS)
            RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
        return result == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<unsigned long>(result));
    }

    HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                           LPCOLESTR instance, const REGFILTER2* registration) override
    {
        if (!name || !registration)
            return E_POINTER;
        // Encoded before any key is created, so a rejected registration leaves nothing behind in
        // the registry.
        std::vector<BYTE> data = dshow::EncodeFilterData(*registration);
        if (data.empty())
            return E_INVALIDARG; // only version 2 is written
        CLSID where = category ? *category : CLSID_LegacyAmFilterCategory;
        std::wstring instanceName = instance ? instance : com::GuidToString(filter);
        HKEY key = nullptr;
        if (!CreatePath(CategoryKey(where) + L"\\" + instanceName, &key))
            return E_FAIL;
        std::vector<BYTE> friendly = win::RegStringBytes(name);
        std::vector<BYTE> clsid = win::RegStringBytes(com::GuidToString(filter));
        RegSetValueExW(key, L"FriendlyName", 0, REG_SZ, friendly.data(), static_cast<DWORD>(friendly.size()));
        RegSetValueExW(key, L"CLSID", 0, REG_SZ, clsid.data(), static_cast<DWORD>(clsid.size()));
        RegSetValueExW(key, L"FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
        // The moniker is optional and refers to the entry by the resolved category and name, with
        // the defaults already applied.
        if (moniker)
            *moniker = new DeviceMoniker(where, instanceName);
        return S_OK;
    }

    HRESULT EnumMatchingFilters(IEnumMoniker** found, DWORD, BOOL exactMatch, DWORD merit, BOOL inputNeeded,
                                DWORD inputTypeCount, const GUID* inputTypes, const REGPINMEDIUM* inputMedium,
                                const CLSID* inputCategory, BOOL render, BOOL outputNeeded, DWORD outputTypeCount,
                                const GUID* outputTypes, const REGPINMEDIUM* outputMedium,
                                const CLSID* outputCategory) override
    {
        if (!found)
            return E_POINTER;
        struct Match {
            DWORD merit;
            std::wstring name;
            ComPtr<IMoniker> moniker;
        };
        std::vector<Match> matches;
        // Only the legacy category is searched, which is why RegisterBuiltInFilter lists each
        // built-in there as well.
        for (const Registration& entry : InstancesOf(CLSID_LegacyAmFilterCategory)) {
            std::optional<ParsedFilter> filter = ParseV2(entry.filterData);
            // The limit is inclusive: a filter whose merit equals the requested one stays in.
            if (!filter || filter->merit < merit)
                continue;
            // A side that is not needed counts as satisfied from the start, and its criteria are
            // then never examined.
            bool inputOk = !inputNeeded, outputOk = !outputNeeded;
            // Input and output are met by different pins, but one single pin has to meet all the
            // criteria of its side. Types found on one input pin and a medium on another do not
            // add up.
            for (const ParsedPin& pin : filter->pins) {
                if (pin.flags & REG_PINFLAG_B_OUTPUT) {
                    if (!outputOk && PinMatches(pin, exactMatch, outputTypeCount, outputTypes, outputMedium, outputCategory))
                        outputOk = true;
                } else if (!inputOk && (!render || (pin.flags & REG_PINFLAG_B_RENDERER)) &&
                           PinMatches(pin, exactMatch, inputTypeCount, inputTypes, inputMedium, inputCategory)) {
                    inputOk = true;
                }
            }
            if (inputOk && outputOk)
                matches.push_back(Match{filter->merit, entry.friendlyName,
                                        ComPtr<IMoniker>::Attach(new DeviceMoniker(entry.category, entry.instance))});
        }
        // Highest merit first, then by name. Merits 5 "B", 5 "A" and 8 "C" come out as C, A, B.
        // Full ties keep the order of InstancesOf, registry before built-ins.
        std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            return a.merit != b.merit ? a.merit > b.merit : a.name < b.name;
        });
        // No match still yields S_OK with an enumerator over an empty list, unlike
        // CreateClassEnumerator, which returns S_FALSE.
        std::vector<ComPtr<IMoniker>> monikers;
        for (Match& match : matches)
            monikers.push_back(std::move(match.moniker));
        *found = com::NewMonikerEnumerator(std::move(monikers));
        return S_OK;
    }

    // The result consists of two CoTaskMemAlloc blocks, the holder and the structure it points to.
    // On success both belong to the caller, and freeing the holder does not free the structure.
    HRESULT ParseFilterData(BYTE* data, ULONG size, BYTE** registration) override
    {
        if (!data || !registration)
            return E_POINTER;
        *registration = nullptr;
        std::optional<ParsedFilter> filter = ParseV2(std::vector<BYTE>(data, data + size));
        if (!filter)
            return VFW_E_INVALID_FILE_FORMAT;
        // The caller gets a pointer to a REGFILTER2*, as published.
        BYTE* block = PackRegistration(*filter);
        if (!block)
            return E_OUTOFMEMORY;
        auto* holder = static_cast<REGFILTER2**>(CoTaskMemAlloc(sizeof(REGFILTER2*)));
        if (!holder) {
            // The structure has not been handed out yet, so it must be released here.
            CoTaskMemFree(block);
            return E_OUTOFMEMORY;
        }
        *holder = reinterpret_cast<REGFILTER2*>(block);
        *registration = reinterpret_cast<BYTE*>(holder);
        return S_OK;
    }

    // The inverse of ParseFilterData. The returned bytes are allocated with CoTaskMemAlloc and
    // belong to the caller.
    HRESULT CreateFilterData(REGFILTER2* registration, BYTE** data, ULONG* size) override
    {
        if (!registration || !data || !size)
            return E_POINTER;
        std::vector<BYTE> bytes = dshow::EncodeFilterData(*registration);
        if (bytes.empty())
            return E_INVALIDARG;
        *data = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
        if (!*data)
            return E_OUTOFMEMORY;
        std::memcpy(*data, bytes.data(), bytes.size());
        *size = static_cast<ULONG>(bytes.size());
        return S_OK;
    }

private:
    // Creates each level in turn: for CLSID\{c}\Instance it opens or creates CLSID, then
    // CLSID\{c}, then the full path. On success the caller owns the returned key and must close
    // it; on failure key is not set, and levels already created remain.
    static bool CreatePath(const std::wstring& path, HKEY* key)
    {
        // The classes root lives in the machine's Software\Classes, which may not exist yet.
        HKEY classes = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                            nullptr) != ERROR_SUCCESS)
            return false;
        RegCloseKey(classes);
        std::wstring sofar;
        size_t start = 0;
        HKEY handle = nullptr;
        while (start <= path.size()) {
            size_t end = path.find(L'\\', start);
            // On the last component end is npos, which makes substr return the whole path.
            sofar = path.substr(0, end);
            // Only the handle of the deepest level is kept. Closing the parent first also means
            // there is nothing left to close if the creation below fails.
            if (handle)
                RegCloseKey(handle);
            if (RegCreateKeyExW(HKEY_CLASSES_ROOT, sofar.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                                nullptr) != ERROR_SUCCESS)
                return false;
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        *key = handle;
        return true;
    }
    // Starts at 1 for the creator, which gives that reference up after QueryInterface.
    std::atomic<ULONG> m_refs{1};
};

class DeviceEnumerator final : public ICreateDevEnum {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ICreateDevEnum) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** found, DWORD) override
    {
        if (!found)
            return E_POINTER;
        *found = nullptr;
        std::vector<ComPtr<IMoniker>> monikers;
        // The order is that of InstancesOf; merit is neither read nor used for sorting here.
        for (const Registration& entry : InstancesOf(category))
            monikers.push_back(ComPtr<IMoniker>::Attach(new DeviceMoniker(entry.category, entry.instance)));
        if (monikers.empty())
            return S_FALSE; // an empty category has no enumerator, as published
        *found = com::NewMonikerEnumerator(std::move(monikers));
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// GUIDs of the data are pooled once each after the records.
struct Encoder {
    // Offsets into this buffer are kept as indices, not pointers, because it reallocates as it
    // grows.
    std::vector<BYTE> bytes;
    std::vector<std::pair<size_t, GUID>> guidRefs;       // where an offset goes, and to what
    std::vector<std::pair<size_t, REGPINMEDIUM>> mediumRefs;
    void Put32(DWORD value)
    {
        BYTE raw[4];
        std::memcpy(raw, &value, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    // Writes a four-character marker built from the last decimal digit of the index: pin 0 gives
    // "0pi3" and type 12 gives "2ty3".
    void Tag(BYTE digit, char a, char b)
    {
        bytes.push_back(static_cast<BYTE>('0' + digit % 10));
        bytes.push_back(static_cast<BYTE>(a));
        bytes.push_back(static_cast<BYTE>(b));
        bytes.push_back('3');
    }
    // Notes the position of the offset before writing a zero in its place; EncodeFilterData fills
    // it in later. A null pointer leaves the zero, which ParseV2 reads as no category.
    void GuidRef(const GUID* guid)
    {
        if (guid)
            guidRefs.emplace_back(bytes.size(), *guid);
        Put32(0);
    }
};

} // namespace

// Writes all the records first and the GUIDs and mediums after them, so every offset points
// forward, as ParseV2 demands. An empty result means the registration was rejected.
std::vector<BYTE> dshow::EncodeFilterData(const REGFILTER2& registration)
{
    // A null pin array is accepted as long as the count is zero.
    if (registration.dwVersion != 2 || (registration.cPins2 && !registration.rgPins2))
        return {};
    Encoder e;
    e.Put32(2);
    e.Put32(registration.dwMerit);
    e.Put32(registration.cPins2);
    e.Put32(0);
    for (ULONG p = 0; p < registration.cPins2; ++p) {
        const REGFILTERPINS2& pin = registration.rgPins2[p];
        e.Tag(static_cast<BYTE>(p), 'p', 'i');
        e.Put32(pin.dwFlags);
        e.Put32(pin.cInstances);
        // A count without an array is written as 0, so the counts agree with the records that
        // actually follow.
        e.Put32(pin.lpMediaType ? pin.nMediaTypes : 0);
        e.Put32(pin.lpMedium ? pin.nMediums : 0);
        e.GuidRef(pin.clsPinCategory);
        for (UINT t = 0; pin.lpMediaType && t < pin.nMediaTypes; ++t) {
            e.Tag(static_cast<BYTE>(t), 't', 'y');
            e.Put32(0);
            const REGPINTYPES& type = pin.lpMediaType[t];
            // A null type pointer is stored as a real GUID_NULL. A zero offset would make ParseV2
            // drop the whole type record.
            e.GuidRef(type.clsMajorType ? type.clsMajorType : &GUID_NULL);
            e.GuidRef(type.clsMinorType ? type.clsMinorType : &GUID_NULL);
        }
        for (UINT m = 0; pin.lpMedium && m < pin.nMediums; ++m) {
            e.mediumRefs.emplace_back(e.bytes.size(), pin.lpMedium[m]);
            e.Put32(0);
        }
    }
    // The pool: each distinct GUID once, then the mediums.
    std::vector<std::pair<GUID, DWORD>> pooled;
    // Offset 0 can stand for "not pooled yet" because the header occupies that place. One pin with
    // one type pair and nothing else ends its records at 16 + 24 + 16 = 56, so the major GUID goes
    // to 56 and a different minor one to 72; equal GUIDs would share 56.
    for (auto& [at, guid] : e.guidRefs) {
        DWORD offset = 0;
        for (auto& [g, o] : pooled)
            if (g == guid)
                offset = o;
        if (!offset) {
            offset = static_cast<DWORD>(e.bytes.size());
            pooled.emplace_back(guid, offset);
            const BYTE* raw = reinterpret_cast<const BYTE*>(&guid);
            e.bytes.insert(e.bytes.end(), raw, raw + sizeof(GUID));
        }
        // The data pointer is fetched again here since the insert may have moved the buffer.
        std::memcpy(e.bytes.data() + at, &offset, 4);
    }
    // Mediums are not shared: equal ones are stored once for each reference.
    for (auto& [at, medium] : e.mediumRefs) {
        DWORD offset = static_cast<DWORD>(e.bytes.size());
        const BYTE* raw = reinterpret_cast<const BYTE*>(&medium);
        e.bytes.insert(e.bytes.end(), raw, raw + sizeof(REGPINMEDIUM));
        std::memcpy(e.bytes.data() + at, &offset, 4);
    }
    return e.bytes;
}

// Adds the entry to the in-process table without touching the registry, where a key of the same
// category and instance would take precedence.
void dshow::RegisterBuiltInFilter(REFCLSID category, REFCLSID filter, const std::wstring& friendlyName,
                                  const REGFILTER2& registration)
{
    std::vector<BYTE> data = EncodeFilterData(registration);
    BuiltIns& builtIns = TheBuiltIns();
    std::lock_guard lock(builtIns.lock);
    // Runs with the lock held. Registering a filter again replaces its entry in place, so the
    // table keeps one entry per category and instance.
    auto add = [&](REFCLSID where) {
        std::wstring instance = com::GuidToString(filter);
        for (Registration& entry : builtIns.entries)
            if (entry.category == where && SameName(entry.instance, instance)) {
                entry = Registration{where, instance, friendlyName, filter, data};
                return;
            }
        builtIns.entries.push_back(Registration{where, instance, friendlyName, filter, data});
    };
    add(category);
    // Without this second entry EnumMatchingFilters would not find the filter. The test avoids
    // adding it twice when the category is already the legacy one.
    if (category != CLSID_LegacyAmFilterCategory)
        add(CLSID_LegacyAmFilterCategory);
}

HRESULT dshow::CreateFilterMapper(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* mapper = new FilterMapper;
    // Adds the caller's reference on success. The Release that follows drops the creation
    // reference, deleting the object if the interface was not available.
    HRESULT hr = mapper->QueryInterface(riid, ppv);
    mapper->Release();
    return hr;
}

// Handles the creation reference in the same way as CreateFilterMapper.
HRESULT dshow::CreateDeviceEnumerator(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* enumerator = new DeviceEnumerator;
    HRESULT hr = enumerator->QueryInterface(riid, ppv);
    enumerator->Release();
    return hr;
}

// Turns display names back into monikers. Only the syntax is checked; whether the instance exists
// shows when the moniker is bound.
void dshow::RegisterDeviceMonikerParser()
{
    // "@device:sw:{category}\{instance}"
    com::RegisterMonikerParser(L"@device:", [](const std::wstring& name, IMoniker** moniker) -> HRESULT {
        const std::wstring prefix = L"@device:sw:";
        // A braced GUID has 38 characters, followed by a backslash and at least one character of
        // instance name, hence 40. With the 11-character prefix the backslash sits at index 49 and
        // the instance starts at 50. The length is tested before that index is read.
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 40 ||
            name[prefix.size() + 38] != L'\\')
            return MK_E_SYNTAX;
        CLSID category{};
        if (!com::GuidFromString(name.substr(prefix.size(), 38), &category))
            return MK_E_SYNTAX;
        *moniker = new DeviceMoniker(category, name.substr(prefix.size() + 39));
        return S_OK;
    });
}
