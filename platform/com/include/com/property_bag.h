// Property bags: named values an object is loaded from (a filter's registry entry).
// Keeps: the published IPropertyBag and IPropertyBag2 vtables; Read with a VARIANT whose
// type is VT_EMPTY gives the stored type, any other type is converted to.
// Leaves out: IErrorLog reporting (accepted, never called).
#pragma once

#include "com/dispatch.h"
#include "com/oleauto.h"

#pragma GCC visibility push(default)

inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPropertyBag2 = {0x22F55882, 0x280B, 0x11D0, {0xA8, 0xA9, 0x00, 0xA0, 0xC9, 0x0C, 0x20, 0x04}};
inline constexpr IID IID_IErrorLog = {0x3127CA40, 0x446E, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

struct IErrorLog : IUnknown {
    virtual HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* info) = 0;
};
COM_DECLARE_IID(IErrorLog, IID_IErrorLog);

struct IPropertyBag : IUnknown {
    virtual HRESULT Read(LPCOLESTR propertyName, VARIANT* value, IErrorLog* errorLog) = 0;
    virtual HRESULT Write(LPCOLESTR propertyName, VARIANT* value) = 0;
};
COM_DECLARE_IID(IPropertyBag, IID_IPropertyBag);

enum PROPBAG2_TYPE : DWORD {
    PROPBAG2_TYPE_UNDEFINED = 0,
    PROPBAG2_TYPE_DATA = 1,
    PROPBAG2_TYPE_URL = 2,
    PROPBAG2_TYPE_OBJECT = 3,
    PROPBAG2_TYPE_STREAM = 4,
    PROPBAG2_TYPE_STORAGE = 5,
    PROPBAG2_TYPE_MONIKER = 6,
};

struct PROPBAG2 {
    DWORD dwType;
    VARTYPE vt;
    WORD cfType; // a clipboard format
    DWORD dwHint;
    LPOLESTR pstrName;
    CLSID clsid;
};

struct IPropertyBag2 : IUnknown {
    virtual HRESULT Read(ULONG count, PROPBAG2* properties, IErrorLog* errorLog, VARIANT* values, HRESULT* results) = 0;
    virtual HRESULT Write(ULONG count, PROPBAG2* properties, VARIANT* values) = 0;
    virtual HRESULT CountProperties(ULONG* count) = 0;
    virtual HRESULT GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched) = 0;
    virtual HRESULT LoadObject(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* errorLog) = 0;
};
COM_DECLARE_IID(IPropertyBag2, IID_IPropertyBag2);

#pragma GCC visibility pop
