/*
 * Provides monikers, the running object table, bind contexts and display-name parsing.
 * MkParseDisplayName picks a registered parser by prefix, or makes an ItemMoniker for names that
 * start with "!". Binding an ItemMoniker looks up its display name in the process-wide table,
 * where an object must have been registered under the same text. Monikers are matched by display
 * name rather than by address, so separately created ones can refer to one object. The table and
 * the parser list each have their own mutex and live as long as the process.
 */
#include "com/moniker.h"

#include "com/com_ptr.h"
#include "com/errors.h"
#include "com/task_mem.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Uses task memory because the receiver of a display name frees it with CoTaskMemFree. Returns
// null when allocation fails.
LPWSTR TaskString(const std::wstring& text)
{
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy)
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::wstring DisplayNameOf(IMoniker* moniker)
{
    LPWSTR name = nullptr;
    // The bind context and left moniker are null, so a moniker used as a key must be able to name
    // itself without them. Failure gives an empty string.
    if (!moniker || FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name)
        return {};
    std::wstring text = name;
    CoTaskMemFree(name);
    return text;
}

// "!" + item: bound through the running object table.
class ItemMoniker final : public com::MonikerBase {
public:
    explicit ItemMoniker(std::wstring name) : MonikerBase(std::move(name)) {}
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override;
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return MK_E_NOSTORAGE;
    }
};

class RunningObjectTable final : public IRunningObjectTable {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // No AddRef is needed here: the table is a single permanent object whose counts are fixed.
        if (riid == IID_IUnknown || riid == IID_IRunningObjectTable) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; } // one per process, never freed
    ULONG Release() override { return 1; }

    HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) override
    {
        if (!object || !name || !cookie)
            return E_INVALIDARG;
        std::lock_guard lock(m_lock);
        // The name is read with m_lock held, so a moniker's GetDisplayName must not call back into
        // this table; the mutex is not recursive.
        std::wstring key = DisplayNameOf(name);
        bool taken = false;
        // A duplicate name is still registered under its own cookie, and the caller learns of it
        // through a success code. Test the result with SUCCEEDED, not against S_OK.
        for (auto& [id, entry] : m_entries)
            if (entry.name == key)
                taken = true;
        *cookie = m_next++;
        Entry entry{key, com::ComPtr<IMoniker>(name), nullptr, nullptr};
        // Either held or weak is set, not both. A weak entry adds no reference, so the registrant
        // must revoke it while the object is still alive.
        if (flags & ROTFLAGS_REGISTRATIONKEEPSALIVE)
            entry.held = com::ComPtr<IUnknown>(object);
        else
            entry.weak = object;
        m_entries.emplace(*cookie, std::move(entry));
        return taken ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }
    HRESULT Revoke(DWORD cookie) override
    {
        com::ComPtr<IUnknown> released; // after the lock
        std::lock_guard lock(m_lock);
        auto it = m_entries.find(cookie);
        if (it == m_entries.end())
            return E_INVALIDARG;
        // Moved out before the erase, which would otherwise release the object under the lock.
        // That release can run a destructor that calls Revoke itself.
        released = std::move(it->second.held);
        m_entries.erase(it);
        return S_OK;
    }
    HRESULT IsRunning(IMoniker* name) override
    {
        std::lock_guard lock(m_lock);
        return Find(DisplayNameOf(name)) ? S_OK : S_FALSE;
    }
    HRESULT GetObject(IMoniker* name, IUnknown** object) override
    {
        if (!object)
            return E_POINTER;
        // The lock is held until AddRef is done, so another thread cannot revoke the entry between
        // finding the object and taking the caller's reference.
        std::lock_guard lock(m_lock);
        *object = nullptr;
        const Entry* entry = Find(DisplayNameOf(name));
        if (!entry)
            return MK_E_UNAVAILABLE;
        *object = entry->held ? entry->held.Get() : entry->weak;
        (*object)->AddRef();
        return S_OK;
    }
    HRESULT NoteChangeTime(DWORD, FILETIME*) override { return S_OK; }
    HRESULT GetTimeOfLastChange(IMoniker*, FILETIME*) override { return MK_E_UNAVAILABLE; }
    HRESULT EnumRunning(IEnumMoniker** monikers) override
    {
        if (!monikers)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        // The enumerator gets a snapshot, so later Register and Revoke calls do not change what it
        // lists.
        std::vector<com::ComPtr<IMoniker>> names;
        for (auto& [id, entry] : m_entries)
            names.push_back(entry.moniker);
        *monikers = com::NewMonikerEnumerator(std::move(names));
        return S_OK;
    }

private:
    struct Entry {
        std::wstring name;
        com::ComPtr<IMoniker> moniker;
        com::ComPtr<IUnknown> held;  // ROTFLAGS_REGISTRATIONKEEPSALIVE
        IUnknown* weak;              // otherwise: the registrant revokes before it goes
    };
    // The caller must hold m_lock, also while it uses the returned pointer. Entries are scanned in
    // cookie order: if 4 and 7 share a name, 4 is found until it is revoked, then 7. The
    // comparison is exact, including case.
    const Entry* Find(const std::wstring& name)
    {
        for (auto& [id, entry] : m_entries)
            if (entry.name == name)
                return &entry;
        return nullptr;
    }
    std::mutex m_lock;
    std::map<DWORD, Entry> m_entries;
    DWORD m_next = 1;
};

RunningObjectTable& TheTable()
{
    static auto* table = new RunningObjectTable; // lives for the process
    return *table;
}

HRESULT ItemMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    com::ComPtr<IUnknown> object;
    // The lookup goes by display name, so a fresh moniker for "!Calc" finds an object that was
    // registered with a different "!Calc" moniker.
    HRESULT hr = TheTable().GetObject(this, &object);
    if (FAILED(hr))
        return MK_E_NOOBJECT;
    // The local pointer drops the table's reference on return; the caller keeps the one
    // QueryInterface adds.
    return object->QueryInterface(riid, ppv);
}

// Holds objects and named parameters for the length of a binding. The count is atomic but the
// containers have no lock, so callers must not use one context from several threads at once.
class BindContext final : public IBindCtx {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IBindCtx) {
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
    HRESULT RegisterObjectBound(IUnknown* object) override
    {
        if (!object)
            return E_INVALIDARG;
        // An object registered twice is held twice, and RevokeObjectBound removes one entry per
        // call.
        m_bound.emplace_back(object);
        return S_OK;
    }
    HRESULT RevokeObjectBound(IUnknown* object) override
    {
        for (auto it = m_bound.begin(); it != m_bound.end(); ++it)
            if (it->Get() == object) {
                m_bound.erase(it);
                return S_OK;
            }
        return MK_E_NOTBOUND;
    }
    HRESULT ReleaseBoundObjects() override
    {
        m_bound.clear();
        return S_OK;
    }
    HRESULT SetBindOptions(BIND_OPTS* options) override
    {
        if (!options)
            return E_INVALIDARG;
        // Copies the complete structure without looking at its size field, so the caller must pass
        // a full BIND_OPTS.
        m_options = *options;
        return S_OK;
    }
    HRESULT GetBindOptions(BIND_OPTS* options) override
    {
        if (!options)
            return E_INVALIDARG;
        *options = m_options;
        return S_OK;
    }
    // The leading :: selects the free function, which this method's name would otherwise hide.
    HRESULT GetRunningObjectTable(IRunningObjectTable** table) override { return ::GetRunningObjectTable(0, table); }
    HRESULT RegisterObjectParam(LPWSTR key, IUnknown* object) override
    {
        if (!key)
            return E_INVALIDARG;
        // Registering an existing key replaces its object and releases the earlier one.
        m_params[key] = com::ComPtr<IUnknown>(object);
        return S_OK;
    }
    HRESULT GetObjectParam(LPWSTR key, IUnknown** object) override
    {
        if (!key || !object)
            return E_INVALIDARG;
        auto it = m_params.find(key);
        *object = nullptr;
        if (it == m_params.end())
            return E_FAIL;
        return it->second.CopyTo(object);
    }
    HRESULT EnumObjectParam(IEnumString** keys) override
    {
        if (keys)
            *keys = nullptr;
        return E_NOTIMPL;
    }
    // A null key and an unknown key both give S_FALSE.
    HRESULT RevokeObjectParam(LPWSTR key) override { return key && m_params.erase(key) ? S_OK : S_FALSE; }

private:
    ~BindContext() = default;
    std::vector<com::ComPtr<IUnknown>> m_bound;
    std::map<std::wstring, com::ComPtr<IUnknown>> m_params;
    BIND_OPTS m_options{sizeof(BIND_OPTS), 0, 0x2 /*STGM_READWRITE*/, 0};
    std::atomic<ULONG> m_refs{1};
};

struct ParserTable {
    std::mutex lock;
    // Order matters: MkParseDisplayName lets a later matching entry override an earlier one.
    std::vector<std::pair<std::wstring, com::MonikerParser>> parsers;
};

ParserTable& Parsers()
{
    static auto* table = new ParserTable;
    return *table;
}

} // namespace

// --- com::MonikerBase --------------------------------------------------------------------

HRESULT com::MonikerBase::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // These interfaces form one inheritance chain, so the same pointer serves for each of them.
    if (riid == IID_IUnknown || riid == IID_IMoniker || riid == IID_IPersistStream || riid == IID_IPersist) {
        *ppv = static_cast<IMoniker*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG com::MonikerBase::AddRef() { return ++m_refs; }

ULONG com::MonikerBase::Release()
{
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT com::MonikerBase::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    return E_NOTIMPL;
}

HRESULT com::MonikerBase::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced)
{
    if (!reduced)
        return E_POINTER;
    *reduced = this;
    // The result is a second reference to this same moniker, which the caller releases separately.
    AddRef();
    return MK_S_REDUCED_TO_SELF;
}

HRESULT com::MonikerBase::ComposeWith(IMoniker*, BOOL, IMoniker** composite)
{
    if (composite)
        *composite = nullptr;
    return E_NOTIMPL;
}

HRESULT com::MonikerBase::Enum(BOOL, IEnumMoniker** enumMoniker)
{
    if (!enumMoniker)
        return E_POINTER;
    *enumMoniker = nullptr; // not a composite
    return S_OK;
}

HRESULT com::MonikerBase::IsEqual(IMoniker* other)
{
    // Equality is by display name, so monikers of different classes with the same text are equal.
    // A null argument gives S_FALSE.
    return other && DisplayNameOf(other) == m_displayName ? S_OK : S_FALSE;
}

HRESULT com::MonikerBase::Hash(DWORD* hash)
{
    if (!hash)
        return E_POINTER;
    // Hashes the same text that IsEqual compares, so equal monikers hash alike. "!a" gives 33 * 31
    // + 97 = 1120; longer names wrap as unsigned arithmetic does.
    DWORD h = 0;
    for (wchar_t c : m_displayName)
        h = h * 31 + static_cast<DWORD>(c);
    *hash = h;
    return S_OK;
}

HRESULT com::MonikerBase::Inverse(IMoniker** inverse)
{
    if (inverse)
        *inverse = nullptr;
    return MK_E_NOINVERSE;
}

HRESULT com::MonikerBase::CommonPrefixWith(IMoniker*, IMoniker** prefix)
{
    if (prefix)
        *prefix = nullptr;
    return MK_E_NOPREFIX;
}

HRESULT com::MonikerBase::RelativePathTo(IMoniker*, IMoniker** relative)
{
    if (relative)
        *relative = nullptr;
    return E_NOTIMPL;
}

HRESULT com::MonikerBase::GetDisplayName(IBindCtx*, IMoniker*, LPWSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = TaskString(m_displayName);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT com::MonikerBase::ParseDisplayName(IBindCtx*, IMoniker*, LPWSTR, ULONG*, IMoniker** out)
{
    if (out)
        *out = nullptr;
    return MK_E_SYNTAX;
}

HRESULT com::MonikerBase::IsSystemMoniker(DWORD* kind)
{
    if (!kind)
        return E_POINTER;
    *kind = 0; // MKSYS_NONE
    return S_FALSE;
}

// --- functions ---------------------------------------------------------------------------

HRESULT CreateBindCtx(DWORD, IBindCtx** context)
{
    if (!context)
        return E_INVALIDARG;
    *context = new BindContext;
    return S_OK;
}

HRESULT CreateItemMoniker(LPCWSTR delimiter, LPCWSTR item, IMoniker** moniker)
{
    // A null item is refused, but a null delimiter counts as empty. "!" and "Calc" make the
    // display name "!Calc".
    if (!moniker || !item)
        return E_INVALIDARG;
    *moniker = new ItemMoniker(std::wstring(delimiter ? delimiter : L"") + item);
    return S_OK;
}

HRESULT GetRunningObjectTable(DWORD, IRunningObjectTable** table)
{
    // No reference is added, since the table is permanent; a Release by the caller has no effect.
    if (!table)
        return E_INVALIDARG;
    *table = &TheTable();
    return S_OK;
}

void com::RegisterMonikerParser(const std::wstring& prefix, MonikerParser parser)
{
    ParserTable& table = Parsers();
    std::lock_guard lock(table.lock);
    // A known prefix gets the new parser but keeps its place in the list, and so its precedence.
    for (auto& entry : table.parsers)
        if (entry.first == prefix) {
            entry.second = std::move(parser);
            return;
        }
    table.parsers.emplace_back(prefix, std::move(parser));
}

HRESULT MkParseDisplayName(IBindCtx* context, LPCWSTR name, ULONG* eaten, IMoniker** moniker)
{
    if (!context || !name || !eaten || !moniker)
        return E_INVALIDARG;
    *moniker = nullptr;
    *eaten = 0;
    std::wstring text = name;
    // Copied out under the lock and run after it, so a parser may itself register parsers or parse
    // another name.
    com::MonikerParser parser;
    {
        ParserTable& table = Parsers();
        std::lock_guard lock(table.lock);
        // The scan does not stop at a match, so the last one wins. With "a:" registered before
        // "a:b:", the text "a:b:c" goes to the second; in the opposite order it goes to "a:".
        for (auto& [prefix, candidate] : table.parsers)
            if (text.compare(0, prefix.size(), prefix) == 0)
                parser = candidate;
    }
    // A fallback, so a parser registered for a prefix such as "!" takes precedence over item
    // monikers.
    if (!parser && !text.empty() && text[0] == L'!')
        parser = [](const std::wstring& whole, IMoniker** out) {
            // Skips the "!" because CreateItemMoniker puts the delimiter back: "!Calc" becomes
            // "Calc" and then "!Calc" again.
            return CreateItemMoniker(L"!", whole.c_str() + 1, out);
        };
    if (!parser)
        return MK_E_SYNTAX;
    HRESULT hr = parser(text, moniker);
    // Success reports the complete text as consumed and failure leaves 0, so a parser must handle
    // the whole name and cannot report a partial match.
    if (SUCCEEDED(hr))
        *eaten = static_cast<ULONG>(text.size());
    return hr;
}
