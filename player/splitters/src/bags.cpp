/*
 * Keeps three in-memory lists that a splitter fills while opening a file and that clients read
 * through COM interfaces: string properties, binary resources and chapters. Strings leave as new
 * BSTRs and blocks as CoTaskMem memory, both owned by the caller. Positions serve as indexes, so
 * removing an entry, or sorting the chapters, changes what an index refers to. Chapters are sorted
 * on demand: edits clear a flag, and lookup sorts first. Only the chapter order counter is atomic;
 * the bags themselves take no lock.
 */
#include "splitters/bags.h"

#include "com/task_mem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Chapters created anywhere in the process get increasing order numbers; bags are filled
// on several threads (one per splitter), so the counter is atomic.
std::atomic<int> g_chapterOrder{0};

// Passes the length explicitly, so null characters inside the text survive. The caller frees the
// result with SysFreeString.
BSTR CopyToBstr(const std::wstring& text)
{
    return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
}

// An exact comparison: a VT_BSTR combined with VT_BYREF or VT_ARRAY does not pass, and no other
// type is converted.
bool IsPlainString(const VARIANT* value)
{
    return value->vt == VT_BSTR;
}

// A null BSTR is a valid way to write an empty string, so it is mapped to one.
std::wstring FromBstr(BSTR text)
{
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

} // namespace

// ---- property bag

IUnknown* IDSMPropertyBagImpl::PropertyBagInterface(REFIID riid)
{
    // The pointers are returned without AddRef. The filter's NonDelegatingQueryInterface hands
    // them to GetInterface, which takes the reference.
    if (riid == IID_IPropertyBag)
        return static_cast<IPropertyBag*>(this);
    if (riid == IID_IPropertyBag2)
        return static_cast<IPropertyBag2*>(static_cast<IDSMPropertyBag*>(this));
    if (riid == IID_IDSMPropertyBag)
        return static_cast<IDSMPropertyBag*>(this);
    return nullptr;
}

// A linear search with case-sensitive comparison that returns the first match. The pointer refers
// into the vector and is valid only until the list is next changed.
const std::wstring* IDSMPropertyBagImpl::Find(LPCWSTR key) const
{
    for (const auto& [k, v] : m_properties) {
        if (k == key)
            return &v;
    }
    return nullptr;
}

HRESULT IDSMPropertyBagImpl::SetProperty(LPCWSTR key, LPCWSTR value)
{
    if (!key || !value)
        return E_POINTER;
    const std::wstring* current = Find(key);
    if (current && !current->empty())
        const_cast<std::wstring&>(*current) = value;
    else
        m_properties.emplace_back(key, value);
    return S_OK;
}

HRESULT IDSMPropertyBagImpl::SetProperty(LPCWSTR key, const VARIANT* value)
{
    if (!key || !value)
        return E_POINTER;
    if (!IsPlainString(value))
        return E_INVALIDARG;
    // Only the type has been checked so far; bstrVal may still be null and then stores an empty
    // value.
    std::wstring text = FromBstr(value->bstrVal);
    return SetProperty(key, text.c_str());
}

// A stored empty value counts as found here and returns S_OK, unlike in the single-value Read. On
// failure the output is left untouched.
HRESULT IDSMPropertyBagImpl::GetProperty(LPCWSTR key, BSTR* value)
{
    if (!key || !value)
        return E_POINTER;
    const std::wstring* found = Find(key);
    if (!found)
        return E_FAIL;
    *value = CopyToBstr(*found);
    return S_OK;
}

HRESULT IDSMPropertyBagImpl::DeleteAllProperties()
{
    m_properties.clear();
    return S_OK;
}

// Later pairs move down by one, which matters to callers that step through GetPropertyInfo by
// index. An unknown key gives S_FALSE, which still passes SUCCEEDED.
HRESULT IDSMPropertyBagImpl::DeleteProperty(LPCWSTR key)
{
    // The key is tested before the comparison, so a null key matches nothing and ends as S_FALSE.
    auto it = std::find_if(m_properties.begin(), m_properties.end(), [&](const auto& p) { return key && p.first == key; });
    if (it == m_properties.end())
        return S_FALSE;
    m_properties.erase(it);
    return S_OK;
}

HRESULT IDSMPropertyBagImpl::CountProperties(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<ULONG>(m_properties.size());
    return S_OK;
}

HRESULT IDSMPropertyBagImpl::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched)
{
    if (!properties || !fetched)
        return E_POINTER;
    // Stays within the pairs that exist; a range past them is cut there.
    for (ULONG i = 0; i < count && first + i < m_properties.size(); ++i) {
        const std::wstring& key = m_properties[first + i].first;
        // One more than the length for the terminator: a key of 3 characters takes 4 WCHARs.
        size_t bytes = (key.size() + 1) * sizeof(WCHAR);
        auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!name)
            return E_FAIL;
        std::memcpy(name, key.c_str(), bytes);
        // Ownership passes to the caller, who releases each name with CoTaskMemFree. The other
        // fields of the PROPBAG2 are left as they were.
        properties[i].pstrName = name;
        ++*fetched;
    }
    return S_OK;
}

// Lenient bulk read: a null name or an unknown key yields an empty string with result S_OK, so a
// caller cannot tell a missing property from an empty one.
HRESULT IDSMPropertyBagImpl::Read(ULONG count, PROPBAG2* properties, IErrorLog*, VARIANT* values, HRESULT* results)
{
    if (!properties || !values || !results)
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
        const std::wstring* found = properties[i].pstrName ? Find(properties[i].pstrName) : nullptr;
        // Frees what the VARIANT held before it is overwritten. The caller must therefore pass
        // initialised VARIANTs.
        VariantClear(&values[i]);
        values[i].vt = VT_BSTR;
        values[i].bstrVal = CopyToBstr(found ? *found : std::wstring());
        results[i] = S_OK;
    }
    return S_OK;
}

// A pair that SetProperty refuses is passed over and the others are still stored; the return value
// does not tell which were taken.
HRESULT IDSMPropertyBagImpl::Write(ULONG count, PROPBAG2* properties, VARIANT* values)
{
    if (!properties || !values)
        return E_POINTER;
    for (ULONG i = 0; i < count; ++i)
        SetProperty(properties[i].pstrName, &values[i]);
    return S_OK;
}

HRESULT IDSMPropertyBagImpl::LoadObject(LPCOLESTR, DWORD, IUnknown*, IErrorLog*)
{
    return E_NOTIMPL;
}

// Stricter than the bulk Read: a missing or empty property is E_FAIL, and the VARIANT must arrive
// as VT_EMPTY, so no earlier content can be overwritten and lost.
HRESULT IDSMPropertyBagImpl::Read(LPCOLESTR name, VARIANT* value, IErrorLog*)
{
    if (!value)
        return E_POINTER;
    if (value->vt != VT_EMPTY)
        return E_INVALIDARG;
    const std::wstring* found = name ? Find(name) : nullptr;
    if (!found || found->empty())
        return E_FAIL;
    value->vt = VT_BSTR;
    value->bstrVal = CopyToBstr(*found);
    return S_OK;
}

HRESULT IDSMPropertyBagImpl::Write(LPCOLESTR name, VARIANT* value)
{
    return SetProperty(name, value);
}

// ---- resource bag

DWORD IDSMResourceBagImpl::GetResourceCount()
{
    return static_cast<DWORD>(m_resources.size());
}

HRESULT IDSMResourceBagImpl::GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data,
                                         DWORD* length, DWORD_PTR* tag)
{
    // Checked before anything is allocated. Each output is optional, but data without its length
    // would be unusable.
    if (data && !length)
        return E_POINTER;
    if (index >= m_resources.size())
        return E_INVALIDARG;
    const CDSMResource& r = m_resources[index];
    if (name)
        *name = CopyToBstr(r.name);
    if (description)
        *description = CopyToBstr(r.description);
    if (mime)
        *mime = CopyToBstr(r.mime);
    if (data) {
        *data = static_cast<BYTE*>(CoTaskMemAlloc(r.data.size()));
        if (!*data)
            return E_OUTOFMEMORY;
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!r.data.empty())
            std::memcpy(*data, r.data.data(), r.data.size());
        *length = static_cast<DWORD>(r.data.size());
    }
    if (tag)
        *tag = r.tag;
    return S_OK;
}

// Null strings keep the current text. Length 0 clears the bytes, a null data pointer with a
// non-zero length keeps them, and the tag is replaced in every case.
HRESULT IDSMResourceBagImpl::SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime,
                                         const BYTE* data, DWORD length, DWORD_PTR tag)
{
    if (index >= m_resources.size())
        return E_INVALIDARG;
    CDSMResource& r = m_resources[index];
    if (name)
        r.name = name;
    if (description)
        r.description = description;
    if (mime)
        r.mime = mime;
    if (length == 0)
        r.data.clear();
    else if (data)
        r.data.assign(data, data + length);
    r.tag = tag;
    return S_OK;
}

HRESULT IDSMResourceBagImpl::AppendResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data,
                                            DWORD length, DWORD_PTR tag)
{
    // Adds a blank entry first and lets SetResource fill it; the index is then valid, and null
    // arguments simply leave fields blank.
    m_resources.emplace_back();
    return SetResource(static_cast<DWORD>(m_resources.size() - 1), name, description, mime, data, length, tag);
}

HRESULT IDSMResourceBagImpl::RemoveResourceAt(DWORD index)
{
    if (index >= m_resources.size())
        return E_INVALIDARG;
    m_resources.erase(m_resources.begin() + index);
    return S_OK;
}

// Tag 0 acts as a wildcard and removes everything, including resources that carry another tag.
HRESULT IDSMResourceBagImpl::RemoveResources(DWORD_PTR tag)
{
    if (tag == 0) {
        m_resources.clear();
        return S_OK;
    }
    // Runs backwards because erase moves later entries down. Going forwards over tags 5, 5, 7,
    // removing the first would shift the second into its place and skip it.
    for (size_t i = m_resources.size(); i-- > 0;) {
        if (m_resources[i].tag == tag)
            m_resources.erase(m_resources.begin() + static_cast<ptrdiff_t>(i));
    }
    return S_OK;
}

// ---- chapter bag

DWORD IDSMChapterBagImpl::GetChapterCount()
{
    return static_cast<DWORD>(m_chapters.size());
}

// The index refers to the current order, which SortChapters or LookupChapter may change between
// two calls.
HRESULT IDSMChapterBagImpl::GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name)
{
    if (index >= m_chapters.size())
        return E_INVALIDARG;
    if (time)
        *time = m_chapters[index].time;
    if (name)
        *name = CopyToBstr(m_chapters[index].name);
    return S_OK;
}

HRESULT IDSMChapterBagImpl::SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name)
{
    if (index >= m_chapters.size())
        return E_INVALIDARG;
    m_chapters[index].time = time;
    if (name)
        m_chapters[index].name = name;
    // Cleared even when only the name changed; the cost is one extra sort.
    m_sorted = false;
    return S_OK;
}

HRESULT IDSMChapterBagImpl::AppendChapter(REFERENCE_TIME time, LPCWSTR name)
{
    ChapterEntry entry;
    // fetch_add returns the old value, so the first chapter in the process gets 1. The number
    // records the order of appending and later settles ties in SortChapters.
    entry.order = g_chapterOrder.fetch_add(1) + 1;
    m_chapters.push_back(std::move(entry));
    return SetChapter(static_cast<DWORD>(m_chapters.size() - 1), time, name);
}

HRESULT IDSMChapterBagImpl::RemoveChapterAt(DWORD index)
{
    if (index >= m_chapters.size())
        return E_INVALIDARG;
    // Taking one entry out leaves the others in order, so the sorted flag can stay as it is.
    m_chapters.erase(m_chapters.begin() + index);
    return S_OK;
}

HRESULT IDSMChapterBagImpl::RemoveAllChapters()
{
    m_chapters.clear();
    m_sorted = false;
    return S_OK;
}

HRESULT IDSMChapterBagImpl::SortChapters()
{
    if (m_sorted)
        return S_FALSE;
    // std::sort does not keep equal elements in place. The order number makes chapters with the
    // same time come out as they were appended.
    std::sort(m_chapters.begin(), m_chapters.end(), [](const ChapterEntry& a, const ChapterEntry& b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
    });
    m_sorted = true;
    return S_OK;
}

// The time is both input and output: it is replaced by the start of the chapter found. The return
// value is the index in sorted order, or -1 with the time unchanged.
LONG IDSMChapterBagImpl::LookupChapter(REFERENCE_TIME* time, BSTR* name)
{
    if (!time)
        return -1;
    // The binary search below needs ascending times.
    SortChapters();
    if (m_chapters.empty())
        return -1;
    // The last chapter whose time is at or before t.
    auto after = std::upper_bound(m_chapters.begin(), m_chapters.end(), *time,
                                  [](REFERENCE_TIME t, const ChapterEntry& c) { return t < c.time; });
    // With chapters at 0, 100 and 200 and a time of 150, the search stops at index 2 and the
    // result is 1. A time before the first chapter stops at index 0 and gives -1.
    LONG found = static_cast<LONG>(after - m_chapters.begin()) - 1;
    if (found < 0)
        return -1;
    *time = m_chapters[static_cast<size_t>(found)].time;
    if (name)
        *name = CopyToBstr(m_chapters[static_cast<size_t>(found)].name);
    return found;
}
