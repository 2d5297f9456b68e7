/*
 * Initialises, clears, copies and converts VARIANTs. A VARIANT owns its string, interface or array
 * unless VT_BYREF is set, in which case clearing and copying leave the target alone. Conversion
 * reads the source into a double and, for integer types, also a 64-bit integer; strings are parsed
 * into the same pair. From there the value is rounded if needed, range-checked and stored in the
 * wanted type. The result is prepared before the destination is cleared, so a failed call leaves
 * the destination unchanged and both arguments may be the same VARIANT.
 */
#include "com/dispatch.h"
#include "com/oleauto.h"

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <string>

void VariantInit(VARIANTARG* v)
{
    if (v) {
        v->vt = VT_EMPTY;
        v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
        v->llVal = 0;
    }
}

HRESULT VariantClear(VARIANTARG* v)
{
    if (!v)
        return E_INVALIDARG;
    if ((v->vt & VT_BYREF) == 0) {
        if (v->vt & VT_ARRAY)
            SafeArrayDestroy(v->parray);
        else if (v->vt == VT_BSTR)
            SysFreeString(v->bstrVal);
        else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal)
            v->punkVal->Release();
    }
    // Leaves VT_EMPTY behind, so a second clear finds nothing to release.
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source)
{
    if (!destination || !source)
        return E_INVALIDARG;
    // Clearing the destination below would free the very data being copied.
    if (destination == source)
        return S_OK;
    // The bitwise copy carries plain values; owned strings, arrays and references are then
    // replaced or counted, so an error return comes before the destination is touched.
    VARIANT copy = *source;
    if ((source->vt & VT_BYREF) == 0) {
        if (source->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        } else if (source->vt == VT_BSTR) {
            copy.bstrVal = source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal)) : nullptr;
            if (source->bstrVal && !copy.bstrVal)
                return E_OUTOFMEMORY;
        } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    VariantClear(destination);
    *destination = copy;
    return S_OK;
}

namespace {

bool IsIntegral(VARTYPE vt)
{
    switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: case VT_BOOL: case VT_ERROR:
        return true;
    default:
        return false;
    }
}

// The value as a double (integers, reals, booleans); false for other types.
bool ReadNumber(const VARIANT& v, double* value, bool* isInteger, LONGLONG* integer)
{
    *isInteger = IsIntegral(v.vt);
    switch (v.vt) {
    case VT_I1: *integer = v.cVal; break;
    case VT_I2: *integer = v.iVal; break;
    case VT_I4: case VT_ERROR: *integer = v.lVal; break;
    case VT_INT: *integer = v.intVal; break;
    case VT_I8: *integer = v.llVal; break;
    case VT_UI1: *integer = v.bVal; break;
    case VT_UI2: *integer = v.uiVal; break;
    case VT_UI4: *integer = v.ulVal; break;
    case VT_UINT: *integer = v.uintVal; break;
    case VT_UI8: *integer = static_cast<LONGLONG>(v.ullVal); break;
    // Automation's true is -1, and other nonzero values are brought to it.
    case VT_BOOL: *integer = v.boolVal ? -1 : 0; break;
    case VT_R4: *value = v.fltVal; return true;
    case VT_R8: case VT_DATE: *value = v.dblVal; return true;
    // An empty VARIANT counts as the integer 0.
    case VT_EMPTY: *isInteger = true; *integer = 0; break;
    default: return false;
    }
    *value = static_cast<double>(*integer);
    return true;
}

bool ParseNumber(BSTR text, double* value, bool* isInteger, LONGLONG* integer)
{
    if (!text)
        return false;
    std::wstring s(text, SysStringLen(text));
    // Trailing spaces are dropped by hand because the parsers skip only leading ones, and leftover
    // characters mean failure.
    while (!s.empty() && s.back() == L' ')
        s.pop_back();
    if (s.empty())
        return false;
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not clear it, so an old error would reject a good
    // integer. An integer too large for 64 bits falls through to the double parse.
    errno = 0;
    // Integers are tried first to keep 64-bit values that a double would round. 7.5 stops at the
    // point here and succeeds below; 4x stops both parsers and is refused.
    long long i = std::wcstoll(s.c_str(), &end, 10);
    if (*end == 0 && errno == 0) {
        *isInteger = true;
        *integer = i;
        *value = static_cast<double>(i);
        return true;
    }
    double d = std::wcstod(s.c_str(), &end);
    if (*end != 0)
        return false;
    *isInteger = false;
    *value = d;
    return true;
}

template <class T> bool FitInteger(LONGLONG value, T* out)
{
    // For unsigned types the minimum is 0, so negatives fail at once: -1 does not fit a ULONG, and
    // 300 exceeds the 255 of a BYTE.
    if (value < static_cast<LONGLONG>(std::numeric_limits<T>::min()) ||
        (value > 0 && static_cast<ULONGLONG>(value) > static_cast<ULONGLONG>(std::numeric_limits<T>::max())))
        return false;
    *out = static_cast<T>(value);
    return true;
}

// Automation rounds reals to the nearest integer, halves to even.
LONGLONG RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode; the default one gives 2 for 2.5 and 4 for 3.5.
    return static_cast<LONGLONG>(std::nearbyint(value));
}

} // namespace

HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT /*flags*/, VARTYPE vt)
{
    if (!destination || !source)
        return E_INVALIDARG;
    if (source->vt == vt)
        return VariantCopy(destination, source);
    VARIANT result;
    VariantInit(&result);
    result.vt = vt;
    if (vt == VT_EMPTY) {
        VariantClear(destination);
        return S_OK;
    }
    if (vt == VT_BSTR) {
        std::wstring text;
        double d = 0;
        bool isInteger = false;
        LONGLONG i = 0;
        // Booleans come first because ReadNumber would turn them into -1 or 0.
        if (source->vt == VT_BOOL)
            text = source->boolVal ? L"True" : L"False";
        else if (ReadNumber(*source, &d, &isInteger, &i)) {
            if (isInteger)
                text = std::to_wstring(i);
            else {
                wchar_t buffer[64];
                // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
                std::swprintf(buffer, 64, L"%.15g", d);
                text = buffer;
            }
        } else
            return DISP_E_TYPEMISMATCH;
        result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        VariantClear(destination);
        *destination = result;
        return S_OK;
    }
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (source->vt != VT_UNKNOWN && source->vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        IUnknown* object = nullptr;
        // A null interface converts to a null of the wanted type; otherwise the reference taken by
        // QueryInterface passes to the destination.
        if (source->punkVal) {
            HRESULT hr = source->punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                                         reinterpret_cast<void**>(&object));
            if (FAILED(hr))
                return hr;
        }
        VariantClear(destination);
        destination->vt = vt;
        destination->punkVal = object;
        return S_OK;
    }
    double d = 0;
    bool isInteger = false;
    LONGLONG i = 0;
    bool ok = source->vt == VT_BSTR ? ParseNumber(source->bstrVal, &d, &isInteger, &i)
                                    : ReadNumber(*source, &d, &isInteger, &i);
    if (!ok)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_R4 || vt == VT_R8) {
        VariantClear(destination);
        destination->vt = vt;
        if (vt == VT_R4)
            destination->fltVal = static_cast<float>(d);
        else
            destination->dblVal = d;
        return S_OK;
    }
    // Booleans skip rounding, which would turn 0.25 into 0 and so into false.
    if (!isInteger && vt != VT_BOOL) {
        // The limit lies just under 2^63, about 9.223e18, so the cast to LONGLONG cannot overflow.
        if (std::isnan(d) || std::fabs(d) > 9.2e18)
            return DISP_E_OVERFLOW;
        i = RoundHalfEven(d);
    }
    bool fits = true;
    switch (vt) {
    case VT_I1: fits = FitInteger(i, &result.cVal); break;
    case VT_I2: fits = FitInteger(i, &result.iVal); break;
    case VT_I4: fits = FitInteger(i, &result.lVal); break;
    case VT_INT: fits = FitInteger(i, &result.intVal); break;
    case VT_I8: result.llVal = i; break;
    case VT_UI1: fits = FitInteger(i, &result.bVal); break;
    case VT_UI2: fits = FitInteger(i, &result.uiVal); break;
    case VT_UI4: fits = FitInteger(i, &result.ulVal); break;
    case VT_UINT: fits = FitInteger(i, &result.uintVal); break;
    case VT_UI8: fits = i >= 0; result.ullVal = static_cast<ULONGLONG>(i); break;
    case VT_BOOL: result.boolVal = (isInteger ? i != 0 : d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_BADVARTYPE;
    }
    if (!fits)
        return DISP_E_OVERFLOW;
    VariantClear(destination);
    *destination = result;
    return S_OK;
}
