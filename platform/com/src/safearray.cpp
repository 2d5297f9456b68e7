/*
 * Builds, reads, copies and destroys SAFEARRAYs whose elements the array owns. SafeArrayCreate
 * makes two allocations: one holds the element type followed by the descriptor, the other the
 * zeroed data. The feature flags set there from the type steer the later code, which duplicates
 * strings, counts references on interfaces, hands VARIANTs to the variant functions and copies
 * other elements as bytes. Bounds are stored in reverse of the caller's order, so dimension
 * numbers and copies have to reverse them again. The lock count raised by SafeArrayAccessData must
 * return to zero before SafeArrayDestroy will act.
 */
#include "com/oleauto.h"
#include "com/task_mem.h"

#include <cstring>
#include <memory>

namespace {

ULONG ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    // Zero marks an unsupported type, which makes SafeArrayCreate return null.
    default: return 0;
    }
}

USHORT FeaturesOf(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
    }
}

// The element type is kept in front of the descriptor, as Windows does.
constexpr size_t kHeader = 16;

// Multiplies the extents, so bounds of 2 and 3 give 6, and one empty dimension gives 0 and leaves
// the element loops nothing to do.
size_t ElementCount(const SAFEARRAY* array)
{
    size_t count = 1;
    for (USHORT d = 0; d < array->cDims; ++d)
        count *= array->rgsabound[d].cElements;
    return count;
}

// Reads the type stored kHeader bytes before the descriptor, so it works only on arrays whose
// block was laid out by SafeArrayCreate.
VARTYPE TypeOf(const SAFEARRAY* array)
{
    VARTYPE vt = 0;
    std::memcpy(&vt, reinterpret_cast<const BYTE*>(array) - kHeader, sizeof(vt));
    return vt;
}

void ReleaseElements(SAFEARRAY* array)
{
    size_t count = ElementCount(array);
    auto* data = static_cast<BYTE*>(array->pvData);
    for (size_t i = 0; i < count; ++i) {
        BYTE* element = data + i * array->cbElements;
        if (array->fFeatures & FADF_BSTR)
            SysFreeString(*reinterpret_cast<BSTR*>(element));
        else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            if (auto* object = *reinterpret_cast<IUnknown**>(element))
                object->Release();
        } else if (array->fFeatures & FADF_VARIANT)
            VariantClear(reinterpret_cast<VARIANT*>(element));
    }
}

// Offset of an element. The descriptor keeps the rightmost (fastest-varying) dimension in
// rgsabound[0], and indices[0] belongs to it, as published.
bool ElementOffset(const SAFEARRAY* array, const LONG* indices, size_t* offset)
{
    size_t index = 0;
    size_t stride = 1;
    for (USHORT d = 0; d < array->cDims; ++d) {
        const SAFEARRAYBOUND& bound = array->rgsabound[d];
        LONG i = indices[d] - bound.lLbound;
        if (i < 0 || static_cast<ULONG>(i) >= bound.cElements)
            return false;
        // For extents 3 then 2 with zero lower bounds, indices {2, 1} give 2 * 1 + 1 * 3 = 5,
        // which is byte offset 20 for four-byte elements.
        index += static_cast<size_t>(i) * stride;
        stride *= bound.cElements;
    }
    *offset = index * array->cbElements;
    return true;
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds)
{
    ULONG size = ElementSize(vt);
    if (dims == 0 || !bounds || size == 0)
        return nullptr;
    // SAFEARRAY already contains room for one bound, hence dims - 1; the check above keeps that
    // from wrapping at zero.
    size_t descriptor = sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kHeader + descriptor));
    if (!block)
        return nullptr;
    std::memset(block, 0, kHeader + descriptor);
    std::memcpy(block, &vt, sizeof(vt));
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kHeader);
    array->cDims = static_cast<USHORT>(dims);
    array->fFeatures = FeaturesOf(vt);
    array->cbElements = size;
    // The descriptor stores the bounds in reverse order of the caller's array.
    for (UINT d = 0; d < dims; ++d)
        array->rgsabound[d] = bounds[dims - 1 - d];
    size_t bytes = ElementCount(array) * size;
    // An array with no elements still gets a block, because CoTaskMemAlloc raises a zero size to
    // one byte; a null here therefore means failure.
    array->pvData = CoTaskMemAlloc(bytes);
    if (!array->pvData) {
        CoTaskMemFree(block);
        return nullptr;
    }
    // Zero bytes read as null strings, null interfaces and VT_EMPTY variants, so releasing or
    // replacing a slot works before it is first written.
    std::memset(array->pvData, 0, bytes);
    return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements)
{
    SAFEARRAYBOUND bound{elements, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    if (!array)
        return S_OK;
    // Nothing has been freed yet, so a locked array stays usable after the refusal.
    if (array->cLocks)
        return DISP_E_ARRAYISLOCKED;
    // The elements go first because their pointers live in the data block, and the last free must
    // start at the type header, where the allocation began.
    ReleaseElements(array);
    CoTaskMemFree(array->pvData);
    CoTaskMemFree(reinterpret_cast<BYTE*>(array) - kHeader);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data)
{
    if (!array || !data)
        return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array)
{
    if (!array)
        return E_INVALIDARG;
    if (array->cLocks == 0)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    // Dimensions count from 1 in the caller's order: dimension 1 of 2 is stored at rgsabound[1].
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    *bound = array->rgsabound[array->cDims - dim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound)
{
    if (!array || !bound)
        return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims)
        return DISP_E_BADINDEX;
    // Lower bound 1 with 3 elements gives 1 + 3 - 1 = 3; an empty dimension gives one less than
    // its lower bound.
    const SAFEARRAYBOUND& b = array->rgsabound[array->cDims - dim];
    *bound = b.lLbound + static_cast<LONG>(b.cElements) - 1;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt)
{
    if (!array || !vt)
        return E_INVALIDARG;
    *vt = TypeOf(array);
    return S_OK;
}

// For strings and interfaces, value is the BSTR or interface pointer itself; for other types it
// points to the data. A null string or interface empties the slot.
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value)
{
    size_t offset = 0;
    if (!array || !indices)
        return E_INVALIDARG;
    if (!ElementOffset(array, indices, &offset))
        return DISP_E_BADINDEX;
    BYTE* element = static_cast<BYTE*>(array->pvData) + offset;
    if (array->fFeatures & FADF_BSTR) {
        BSTR source = static_cast<BSTR>(value);
        // The copy is made before the old string is freed, so passing the slot's own string works.
        BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
        SysFreeString(*reinterpret_cast<BSTR*>(element));
        *reinterpret_cast<BSTR*>(element) = copy;
    } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* object = static_cast<IUnknown*>(value);
        // Taking the new reference before dropping the old one keeps the object alive when both
        // are the same.
        if (object)
            object->AddRef();
        if (auto* old = *reinterpret_cast<IUnknown**>(element))
            old->Release();
        *reinterpret_cast<IUnknown**>(element) = object;
    } else if (array->fFeatures & FADF_VARIANT) {
        return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<VARIANT*>(value));
    } else {
        std::memcpy(element, value, array->cbElements);
    }
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* value)
{
    size_t offset = 0;
    if (!array || !indices || !value)
        return E_INVALIDARG;
    if (!ElementOffset(array, indices, &offset))
        return DISP_E_BADINDEX;
    BYTE* element = static_cast<BYTE*>(array->pvData) + offset;
    if (array->fFeatures & FADF_BSTR) {
        // The caller receives its own copy and must free it with SysFreeString.
        BSTR source = *reinterpret_cast<BSTR*>(element);
        *static_cast<BSTR*>(value) = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
    } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* object = *reinterpret_cast<IUnknown**>(element);
        if (object)
            object->AddRef();
        *static_cast<IUnknown**>(value) = object;
    } else if (array->fFeatures & FADF_VARIANT) {
        // VariantCopy clears its destination first, so the caller's possibly uninitialised VARIANT
        // must be made empty before the call.
        VariantInit(static_cast<VARIANT*>(value));
        return VariantCopy(static_cast<VARIANT*>(value), reinterpret_cast<VARIANT*>(element));
    } else {
        std::memcpy(value, element, array->cbElements);
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** copy)
{
    if (!source || !copy)
        return E_INVALIDARG;
    // Puts the bounds back in caller order, since SafeArrayCreate reverses what it is given.
    std::unique_ptr<SAFEARRAYBOUND[]> bounds(new SAFEARRAYBOUND[source->cDims]);
    for (USHORT d = 0; d < source->cDims; ++d)
        bounds[d] = source->rgsabound[source->cDims - 1 - d];
    SAFEARRAY* result = SafeArrayCreate(TypeOf(source), source->cDims, bounds.get());
    if (!result)
        return E_OUTOFMEMORY;
    size_t count = ElementCount(source);
    auto* from = static_cast<BYTE*>(source->pvData);
    auto* to = static_cast<BYTE*>(result->pvData);
    for (size_t i = 0; i < count; ++i) {
        BYTE* s = from + i * source->cbElements;
        BYTE* t = to + i * source->cbElements;
        if (source->fFeatures & FADF_BSTR) {
            BSTR b = *reinterpret_cast<BSTR*>(s);
            *reinterpret_cast<BSTR*>(t) = b ? SysAllocStringLen(b, SysStringLen(b)) : nullptr;
        } else if (source->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            auto* object = *reinterpret_cast<IUnknown**>(s);
            if (object)
                object->AddRef();
            *reinterpret_cast<IUnknown**>(t) = object;
        } else if (source->fFeatures & FADF_VARIANT) {
            VariantCopy(reinterpret_cast<VARIANT*>(t), reinterpret_cast<VARIANT*>(s));
        } else {
            std::memcpy(t, s, source->cbElements);
        }
    }
    *copy = result;
    return S_OK;
}
