// PROPVARIANT conversions of the attribute store.
#include "attributes.h"

#include "com/task_mem.h"

#include <cstring>

namespace mf {

// Moves attribute values between the store's variant and PROPVARIANT. On the way out, strings,
// GUIDs and blobs are copied into CoTaskMem and interfaces gain a reference, so the receiver owns
// the result and gives it back through PropVariantClear. On the way in, the PROPVARIANT stays the
// caller's. The two allocation helpers also serve the store's GetAllocatedString and
// GetAllocatedBlob.
HRESULT AllocateString(const std::wstring& text, LPWSTR* value, UINT32* length)
{
    if (!value)
        return E_POINTER;
    *value = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*value)
        return E_OUTOFMEMORY;
    // The count includes the terminator: "abc" copies 4 characters, while the length reported
    // below is 3.
    std::memcpy(*value, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    if (length)
        *length = static_cast<UINT32>(text.size());
    return S_OK;
}

HRESULT AllocateBlob(const std::vector<uint8_t>& blob, UINT8** buffer, UINT32* size)
{
    if (!buffer || !size)
        return E_POINTER;
    *buffer = static_cast<UINT8*>(CoTaskMemAlloc(blob.size()));
    if (!*buffer)
        return E_OUTOFMEMORY;
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!blob.empty())
        std::memcpy(*buffer, blob.data(), blob.size());
    *size = static_cast<UINT32>(blob.size());
    return S_OK;
}

// The case numbers are positions in the Value variant, so its order, this switch and kTypes in
// GetItemType must change together. A mismatch makes std::get throw.
HRESULT ToPropVariant(const Value& value, PROPVARIANT* out)
{
    if (!out)
        return E_POINTER;
    // Clearing first leaves the pointer members null, so a PROPVARIANT whose GUID allocation fails
    // can still go to PropVariantClear.
    PropVariantInit(out);
    switch (value.index()) {
    case 0:
        out->vt = VT_UI4;
        out->ulVal = std::get<UINT32>(value);
        return S_OK;
    case 1:
        out->vt = VT_UI8;
        out->uhVal.QuadPart = std::get<UINT64>(value);
        return S_OK;
    case 2:
        out->vt = VT_R8;
        out->dblVal = std::get<double>(value);
        return S_OK;
    case 3:
        out->vt = VT_CLSID;
        out->puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
        if (!out->puuid)
            return E_OUTOFMEMORY;
        *out->puuid = std::get<GUID>(value);
        return S_OK;
    case 4:
        out->vt = VT_LPWSTR;
        return AllocateString(std::get<std::wstring>(value), &out->pwszVal, nullptr);
    case 5: {
        out->vt = VT_VECTOR | VT_UI1;
        // Stays 0 when AllocateBlob fails, so the element count never promises bytes that are not
        // there.
        UINT32 size = 0;
        HRESULT hr = AllocateBlob(std::get<std::vector<uint8_t>>(value), &out->caub.pElems, &size);
        out->caub.cElems = size;
        return hr;
    }
    default:
        out->vt = VT_UNKNOWN;
        out->punkVal = std::get<com::ComPtr<IUnknown>>(value).Get();
        // The raw pointer copied above carries no reference of its own; this one is what
        // PropVariantClear later releases.
        if (out->punkVal)
            out->punkVal->AddRef();
        return S_OK;
    }
}

HRESULT FromPropVariant(const PROPVARIANT& in, Value& value)
{
    switch (in.vt) {
    case VT_UI4:
        value = UINT32(in.ulVal);
        return S_OK;
    case VT_UI8:
        value = UINT64(in.uhVal.QuadPart);
        return S_OK;
    case VT_R8:
        value = in.dblVal;
        return S_OK;
    case VT_CLSID:
        if (!in.puuid)
            return E_POINTER;
        value = *in.puuid;
        return S_OK;
    case VT_LPWSTR:
        if (!in.pwszVal)
            return E_POINTER;
        value = std::wstring(in.pwszVal);
        return S_OK;
    case VT_VECTOR | VT_UI1:
        // Null with a zero count passes and becomes an empty blob; null with a count would be read
        // through.
        if (!in.caub.pElems && in.caub.cElems)
            return E_POINTER;
        value = std::vector<uint8_t>(in.caub.pElems, in.caub.pElems + in.caub.cElems);
        return S_OK;
    case VT_UNKNOWN:
        value = com::ComPtr<IUnknown>(in.punkVal);
        return S_OK;
    // Types the store has no alternative for, such as VT_EMPTY, are refused and leave value
    // untouched.
    default:
        return MF_E_INVALIDTYPE;
    }
}

} // namespace mf

HRESULT PropVariantClear(PROPVARIANT* value)
{
    if (!value)
        return E_POINTER;
    // The tag alone decides what is freed, so vt must match the member that was filled. Numbers
    // own nothing.
    switch (value->vt) {
    case VT_CLSID:
        CoTaskMemFree(value->puuid);
        break;
    case VT_LPWSTR:
        CoTaskMemFree(value->pwszVal);
        break;
    case VT_VECTOR | VT_UI1:
        CoTaskMemFree(value->caub.pElems);
        break;
    case VT_UNKNOWN:
        if (value->punkVal)
            value->punkVal->Release();
        break;
    default:
        break;
    }
    // Resetting the tag makes a second clear harmless, since no freed pointer is left behind.
    PropVariantInit(value);
    return S_OK;
}
