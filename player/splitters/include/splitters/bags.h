// The three metadata bags a splitter (and each of its output pins) carries. They are
// mixins: the object that derives from them answers IUnknown for them. No locks: a
// splitter fills them while it builds its pins and empties them when it removes them.
#pragma once

#include "splitters/splitter_interfaces.h"

#include <string>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)

class IDSMPropertyBagImpl : public IDSMPropertyBag, public IPropertyBag {
public:
    virtual ~IDSMPropertyBagImpl() = default;

    // IPropertyBag
    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    HRESULT Write(LPCOLESTR name, VARIANT* value) override;
    // IPropertyBag2
    HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog* log, VARIANT* values, HRESULT* results) override;
    HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) override;
    HRESULT CountProperties(ULONG* count) override;
    HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched) override;
    HRESULT LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* log) override;
    // IDSMPropertyBag
    HRESULT SetProperty(LPCWSTR key, const VARIANT* value) override;
    HRESULT SetProperty(LPCWSTR key, LPCWSTR value) override;
    HRESULT GetProperty(LPCWSTR key, BSTR* value) override;
    HRESULT DeleteAllProperties() override;
    HRESULT DeleteProperty(LPCWSTR key) override;

protected:
    // The bag as IPropertyBag, IPropertyBag2 or IDSMPropertyBag, or null for other ids.
    IUnknown* PropertyBagInterface(REFIID riid);
    // The first pair with the key, or null.
    const std::wstring* Find(LPCWSTR key) const;
    std::vector<std::pair<std::wstring, std::wstring>> m_properties;
};

class CDSMResource {
public:
    virtual ~CDSMResource() = default;
    DWORD_PTR tag = 0;
    std::wstring name, description, mime = L"application/octet-stream";
    std::vector<BYTE> data;
};

class IDSMResourceBagImpl : public IDSMResourceBag {
public:
    virtual ~IDSMResourceBagImpl() = default;
    DWORD GetResourceCount() override;
    HRESULT GetResource(DWORD index, BSTR* name, BSTR* description, BSTR* mime, BYTE** data, DWORD* length,
                        DWORD_PTR* tag) override;
    HRESULT SetResource(DWORD index, LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                        DWORD_PTR tag) override;
    HRESULT AppendResource(LPCWSTR name, LPCWSTR description, LPCWSTR mime, const BYTE* data, DWORD length,
                           DWORD_PTR tag) override;
    HRESULT RemoveResourceAt(DWORD index) override;
    HRESULT RemoveResources(DWORD_PTR tag) override;

protected:
    std::vector<CDSMResource> m_resources;
};

struct ChapterEntry {
    int order = 0; // creation order, process-wide
    REFERENCE_TIME time = 0;
    std::wstring name;
};

class IDSMChapterBagImpl : public IDSMChapterBag {
public:
    virtual ~IDSMChapterBagImpl() = default;
    DWORD GetChapterCount() override;
    HRESULT GetChapter(DWORD index, REFERENCE_TIME* time, BSTR* name) override;
    HRESULT SetChapter(DWORD index, REFERENCE_TIME time, LPCWSTR name) override;
    HRESULT AppendChapter(REFERENCE_TIME time, LPCWSTR name) override;
    HRESULT RemoveChapterAt(DWORD index) override;
    HRESULT RemoveAllChapters() override;
    LONG LookupChapter(REFERENCE_TIME* time, BSTR* name) override;
    HRESULT SortChapters() override;

protected:
    std::vector<ChapterEntry> m_chapters;
    bool m_sorted = false;
};

#pragma GCC visibility pop
