// The attribute store behind every Media Foundation object here, as a base that implements
// IMFAttributes (or an interface derived from it) for the object.
#pragma once

#include "mf/mfobjects.h"

#include "com/com_ptr.h"

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace mf {

using Value = std::variant<UINT32, UINT64, double, GUID, std::wstring, std::vector<uint8_t>, com::ComPtr<IUnknown>>;

// Keeps an object's attributes as a flat list of key and value pairs, searched in order and
// guarded by one recursive lock. Typed setters go through Set, which replaces a key's value in
// place, so a key occurs at most once; typed getters go through GetAs, which demands the exact
// stored type. PROPVARIANT traffic passes through the two conversion functions. Work that calls
// another store first takes a copy of the list with Items, so this store's own methods hold no
// lock during the foreign call.
struct Item {
    GUID key;
    Value value;
};

// Values as PROPVARIANTs and back (copies: strings and blobs in CoTaskMem, IUnknown referenced).
HRESULT ToPropVariant(const Value& value, PROPVARIANT* out);
// On failure value is left as it was, so SetItem can refuse a bad PROPVARIANT before the store is
// touched.
HRESULT FromPropVariant(const PROPVARIANT& in, Value& value);

template <class I> class Attributes : public I {
public:
    HRESULT GetItem(REFGUID key, PROPVARIANT* value) override
    {
        std::lock_guard guard(m_lock);
        const Item* item = Find(key);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        // A null value turns the call into a test for the key's presence.
        return value ? ToPropVariant(item->value, value) : S_OK;
    }
    HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override
    {
        if (!type)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        const Item* item = Find(key);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        // Indexed by the variant's position, so it must follow the order of Value: a GUID is
        // alternative 3 and yields MF_ATTRIBUTE_GUID.
        static const MF_ATTRIBUTE_TYPE kTypes[] = {MF_ATTRIBUTE_UINT32, MF_ATTRIBUTE_UINT64, MF_ATTRIBUTE_DOUBLE,
                                                   MF_ATTRIBUTE_GUID,   MF_ATTRIBUTE_STRING, MF_ATTRIBUTE_BLOB,
                                                   MF_ATTRIBUTE_IUNKNOWN};
        *type = kTypes[item->value.index()];
        return S_OK;
    }
    // A missing key is not an error: the result is FALSE with S_OK. Variants compare their
    // alternative first, so a UINT32 5 does not equal a UINT64 5.
    HRESULT CompareItem(REFGUID key, const PROPVARIANT& value, BOOL* result) override
    {
        if (!result)
            return E_POINTER;
        Value theirs;
        HRESULT hr = FromPropVariant(value, theirs);
        if (FAILED(hr))
            return hr;
        std::lock_guard guard(m_lock);
        const Item* item = Find(key);
        *result = item && item->value == theirs;
        return S_OK;
    }
    HRESULT Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE type, BOOL* result) override
    {
        if (!theirs || !result)
            return E_POINTER;
        // A snapshot, so that m_lock is not held while calling into the other store; two stores
        // comparing each other on two threads would otherwise risk a deadlock.
        std::vector<Item> ours = Items();
        UINT32 theirCount = 0;
        theirs->GetCount(&theirCount);
        auto contained = [](const std::vector<Item>& items, IMFAttributes* in) {
            for (const Item& item : items) {
                PROPVARIANT v;
                PropVariantInit(&v);
                ToPropVariant(item.value, &v);
                // Preset so that a CompareItem that fails counts as a difference.
                BOOL same = FALSE;
                in->CompareItem(item.key, v, &same);
                PropVariantClear(&v);
                if (!same)
                    return false;
            }
            return true;
        };
        switch (type) {
        case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
            *result = contained(ours, theirs);
            break;
        // Keys are unique within a store, so equal counts plus containment one way are enough: 3
        // items all found among 3 leave no extra on the other side.
        case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
            *result = ours.size() == theirCount && contained(ours, theirs);
            break;
        // The remaining match types are refused, and result is not written.
        default:
            return E_NOTIMPL;
        }
        return S_OK;
    }
    HRESULT GetUINT32(REFGUID key, UINT32* value) override { return GetAs<UINT32>(key, value); }
    HRESULT GetUINT64(REFGUID key, UINT64* value) override { return GetAs<UINT64>(key, value); }
    HRESULT GetDouble(REFGUID key, double* value) override { return GetAs<double>(key, value); }
    HRESULT GetGUID(REFGUID key, GUID* value) override { return GetAs<GUID>(key, value); }
    // The length leaves out the terminator: "abc" gives 3, and GetString then needs room for 4
    // characters.
    HRESULT GetStringLength(REFGUID key, UINT32* length) override
    {
        std::wstring text;
        HRESULT hr = GetAs<std::wstring>(key, &text);
        if (SUCCEEDED(hr) && length)
            *length = static_cast<UINT32>(text.size());
        return hr;
    }
    HRESULT GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32* length) override
    {
        std::wstring text;
        HRESULT hr = GetAs<std::wstring>(key, &text);
        if (FAILED(hr))
            return hr;
        // Size counts characters, not bytes. A null or short buffer is rejected before anything is
        // written, so the caller gets no truncated text.
        if (!value || size < text.size() + 1)
            return E_NOT_SUFFICIENT_BUFFER;
        text.copy(value, text.size());
        // std::wstring::copy writes no terminator, so it is added by hand.
        value[text.size()] = 0;
        if (length)
            *length = static_cast<UINT32>(text.size());
        return S_OK;
    }
    HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override;
    HRESULT GetBlobSize(REFGUID key, UINT32* size) override
    {
        std::vector<uint8_t> blob;
        HRESULT hr = GetAs<std::vector<uint8_t>>(key, &blob);
        if (SUCCEEDED(hr) && size)
            *size = static_cast<UINT32>(blob.size());
        return hr;
    }
    HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize) override
    {
        std::vector<uint8_t> blob;
        HRESULT hr = GetAs<std::vector<uint8_t>>(key, &blob);
        if (FAILED(hr))
            return hr;
        // A null buffer is refused whatever the blob's size, even for an empty one.
        if (!buffer || size < blob.size())
            return E_NOT_SUFFICIENT_BUFFER;
        std::copy(blob.begin(), blob.end(), buffer);
        if (blobSize)
            *blobSize = static_cast<UINT32>(blob.size());
        return S_OK;
    }
    HRESULT GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override;
    HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID* object) override
    {
        com::ComPtr<IUnknown> unknown;
        // std::addressof yields the ComPtr's own address even if that class overloads the &
        // operator.
        HRESULT hr = GetAs<com::ComPtr<IUnknown>>(key, std::addressof(unknown));
        if (FAILED(hr))
            return hr;
        // A null interface may be stored under a key; it is reported as E_NOINTERFACE rather than
        // as a missing attribute.
        return unknown ? unknown->QueryInterface(riid, object) : E_NOINTERFACE;
    }
    HRESULT SetItem(REFGUID key, const PROPVARIANT& value) override
    {
        Value v;
        HRESULT hr = FromPropVariant(value, v);
        return FAILED(hr) ? hr : Set(key, std::move(v));
    }
    // Deleting an absent key succeeds. The loop can stop at the first match because keys are
    // unique, and it must, as erasing shifts the items behind it.
    HRESULT DeleteItem(REFGUID key) override
    {
        std::lock_guard guard(m_lock);
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].key == key) {
                m_items.erase(m_items.begin() + static_cast<ptrdiff_t>(i));
                break;
            }
        return S_OK;
    }
    HRESULT DeleteAllItems() override
    {
        std::lock_guard guard(m_lock);
        m_items.clear();
        return S_OK;
    }
    HRESULT SetUINT32(REFGUID key, UINT32 value) override { return Set(key, value); }
    HRESULT SetUINT64(REFGUID key, UINT64 value) override { return Set(key, value); }
    HRESULT SetDouble(REFGUID key, double value) override { return Set(key, value); }
    HRESULT SetGUID(REFGUID key, REFGUID value) override { return Set(key, GUID(value)); }
    HRESULT SetString(REFGUID key, LPCWSTR value) override
    {
        return value ? Set(key, std::wstring(value)) : E_POINTER;
    }
    HRESULT SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override
    {
        // Null with size 0 is accepted and stores an empty blob.
        if (!buffer && size)
            return E_POINTER;
        return Set(key, std::vector<uint8_t>(buffer, buffer + size));
    }
    HRESULT SetUnknown(REFGUID key, IUnknown* object) override { return Set(key, com::ComPtr<IUnknown>(object)); }
    // Holds the lock past the return, so the same thread must call UnlockStore once for each
    // LockStore. Being recursive, the lock still lets that thread use the other methods meanwhile.
    HRESULT LockStore() override
    {
        m_lock.lock();
        return S_OK;
    }
    HRESULT UnlockStore() override
    {
        m_lock.unlock();
        return S_OK;
    }
    HRESULT GetCount(UINT32* items) override
    {
        if (!items)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        *items = static_cast<UINT32>(m_items.size());
        return S_OK;
    }
    // Indexes follow insertion order, and a deletion moves later items down by one. A caller
    // walking the list by index should hold LockStore so that count and positions stay put.
    HRESULT GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override
    {
        std::lock_guard guard(m_lock);
        if (index >= m_items.size())
            return E_INVALIDARG;
        if (key)
            *key = m_items[index].key;
        return value ? ToPropVariant(m_items[index].value, value) : S_OK;
    }
    HRESULT CopyAllItems(IMFAttributes* destination) override
    {
        if (!destination)
            return E_POINTER;
        // The destination is emptied first, so it ends up with this store's items rather than a
        // merge of both.
        destination->DeleteAllItems();
        for (const Item& item : Items()) {
            PROPVARIANT v;
            PropVariantInit(&v);
            ToPropVariant(item.value, &v);
            destination->SetItem(item.key, v);
            PropVariantClear(&v);
        }
        return S_OK;
    }

    // Returns a copy, so callers can loop over it and call foreign code without holding the lock.
    std::vector<Item> Items()
    {
        std::lock_guard guard(m_lock);
        return m_items;
    }

protected:
    // No conversion is made: a value stored as UINT32 and asked for as UINT64 gives
    // MF_E_INVALIDTYPE. Out is written only on success.
    template <class T> HRESULT GetAs(REFGUID key, T* out)
    {
        if (!out)
            return E_POINTER;
        std::lock_guard guard(m_lock);
        const Item* item = Find(key);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        const T* value = std::get_if<T>(&item->value);
        if (!value)
            return MF_E_INVALIDTYPE;
        *out = *value;
        return S_OK;
    }
    HRESULT Set(REFGUID key, Value value)
    {
        std::lock_guard guard(m_lock);
        for (Item& item : m_items)
            if (item.key == key) {
                // Replacing in place keeps the item's index and may change its type.
                item.value = std::move(value);
                return S_OK;
            }
        m_items.push_back(Item{key, std::move(value)});
        return S_OK;
    }
    // The caller must hold m_lock, and keep it for as long as the returned pointer is used: adding
    // or erasing an item can move the storage.
    const Item* Find(REFGUID key) const
    {
        for (const Item& item : m_items)
            if (item.key == key)
                return &item;
        return nullptr;
    }

    // Recursive because a thread inside LockStore goes on to call methods that lock again.
    std::recursive_mutex m_lock;
    std::vector<Item> m_items;
};

HRESULT AllocateString(const std::wstring& text, LPWSTR* value, UINT32* length);
HRESULT AllocateBlob(const std::vector<uint8_t>& blob, UINT8** buffer, UINT32* size);

// GetAs copies the text out under the lock; the CoTaskMem allocation then happens after it is
// released.
template <class I> HRESULT Attributes<I>::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length)
{
    std::wstring text;
    HRESULT hr = GetAs<std::wstring>(key, &text);
    return FAILED(hr) ? hr : AllocateString(text, value, length);
}

template <class I> HRESULT Attributes<I>::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size)
{
    std::vector<uint8_t> blob;
    HRESULT hr = GetAs<std::vector<uint8_t>>(key, &blob);
    return FAILED(hr) ? hr : AllocateBlob(blob, buffer, size);
}

} // namespace mf
