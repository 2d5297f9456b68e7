// Filter descriptions (which filter, how strongly preferred, what it accepts, how it is
// made) and the candidate list that orders them for one connection or source decision.
#pragma once

#include "api/dshow_util.h"
#include "com/moniker.h"
#include "gui/types.h"

#include <list>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

// A DirectShow merit m is m << 16 here.
inline constexpr uint64_t MeritDoNotUse = 0x2000000000ull;
// One merit step above MeritDoNotUse: 0x200001 shifted left by 16 bits.
inline constexpr uint64_t MeritUsable = 0x2000010000ull;
inline constexpr uint64_t MeritPreferred = 0x8000000000ull;
// A system merit has 32 bits, so after the shift it is at most 0xFFFFFFFF0000. This value is
// 0x1000000000000 and outranks them all.
inline constexpr uint64_t MeritAboveSystem = 1ull << 48;

// Describes a filter without creating it; an instance exists only once CreateFilter is called.
// Derived classes differ in how they make it.
class CFGFilter {
public:
    CFGFilter(const CLSID& clsid, std::wstring name = L"", uint64_t merit = MeritUsable);
    // Virtual because CFGFilterList and the graph manager keep descriptions of different classes
    // as CFGFilter pointers.
    virtual ~CFGFilter() = default;
    virtual HRESULT CreateFilter(IBaseFilter** filter, std::list<com::ComPtr<IUnknown>>& created) = 0;

    const CLSID& GetClsid() const { return m_clsid; }
    const std::wstring& GetName() const { return m_name; }
    uint64_t GetMerit() const { return m_merit; }
    void AddMediaType(const GUID& major, const GUID& subtype);
    bool MatchesMediaTypes(const GuidPairs& types, bool exact) const;
    const std::vector<GUID>& MediaTypes() const { return m_types; }

    std::vector<std::wstring> m_protocols;
    std::vector<std::wstring> m_extensions;
    std::vector<std::wstring> m_checkBytes;

protected:
    CLSID m_clsid;
    std::wstring m_name;
    uint64_t m_merit;
    std::vector<GUID> m_types;
};

class CFGFilterRegistry : public CFGFilter {
public:
    explicit CFGFilterRegistry(IMoniker* moniker, uint64_t merit = MeritUsable);
    CFGFilterRegistry(const std::wstring& displayName, uint64_t merit);
    CFGFilterRegistry(const CLSID& clsid, uint64_t merit);
    HRESULT CreateFilter(IBaseFilter** filter, std::list<com::ComPtr<IUnknown>>& created) override;
    // The pointer is borrowed: no reference is added, so a caller that keeps it past this object's
    // life must take its own.
    IMoniker* GetMoniker() const { return m_moniker.Get(); }
    const std::wstring& GetDisplayName() const { return m_displayName; }

private:
    void ReadProperties(IMoniker* moniker);
    void ParseFilterData(const BYTE* data, ULONG size);

    std::wstring m_displayName;
    com::ComPtr<IMoniker> m_moniker;
};

class CFGFilterVideoRenderer : public CFGFilter {
public:
    CFGFilterVideoRenderer(HWND window, const CLSID& presenter, std::wstring name, uint64_t merit);
    HRESULT CreateFilter(IBaseFilter** filter, std::list<com::ComPtr<IUnknown>>& created) override;

private:
    HWND m_window;
};

// One of the library's own filter classes, made in process: T(owner, &hr).
template <class T> class CFGFilterInternal : public CFGFilter {
public:
    // T must have a static kClsid, so that the description knows the class id before an instance
    // exists.
    explicit CFGFilterInternal(std::wstring name = L"", uint64_t merit = MeritUsable)
        : CFGFilter(T::kClsid, std::move(name), merit)
    {
    }
    HRESULT CreateFilter(IBaseFilter** filter, std::list<com::ComPtr<IUnknown>>&) override
    {
        if (!filter)
            return E_POINTER;
        *filter = nullptr;
        HRESULT hr = S_OK;
        T* made = new T(nullptr, &hr);
        // The reference is taken before hr is checked, so the release on the failure path destroys
        // the object. After a successful query the final release leaves just the caller's
        // reference.
        made->NonDelegatingAddRef();
        if (FAILED(hr)) {
            made->NonDelegatingRelease();
            return hr;
        }
        hr = made->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
        made->NonDelegatingRelease();
        return hr;
    }
};

// Collects candidates through Insert and hands them out in order through GetSortedCandidates.
class CFGFilterList {
public:
    ~CFGFilterList() { RemoveAll(); }
    void Insert(CFGFilter* filter, int group, bool exactMatch = false, bool owned = true);
    // Returns a reference to a vector of plain pointers, so the result must not be used after the
    // list is gone.
    const std::vector<CFGFilter*>& GetSortedCandidates();
    void RemoveAll();
    size_t EntryCount() const { return m_entries.size(); }

private:
    // The ownership mark is kept per entry, so one list can hold both owned and borrowed
    // descriptions.
    struct Entry {
        int index;
        CFGFilter* filter;
        int group;
        bool exact;
        bool owned;
    };
    std::vector<Entry> m_entries;
    std::vector<CFGFilter*> m_sorted;
    bool m_sortedValid = false;
};

#pragma GCC visibility pop
