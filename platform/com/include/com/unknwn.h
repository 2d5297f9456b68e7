// IUnknown, IClassFactory and IPersist: the base of every object.
// Keeps: the vtable order of the published interfaces; reference counts are ULONG;
// QueryInterface returns a referenced pointer or E_NOINTERFACE with *ppv null.
// Leaves out: marshalling (every object is in-process; no proxies), IMarshal.
#pragma once

#include "com/errors.h"
#include "com/guid.h"

#include <type_traits>

#pragma GCC visibility push(default)

#define STDMETHODCALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define PURE = 0
#define DECLARE_INTERFACE(iface) struct iface
#define DECLARE_INTERFACE_(iface, base) struct iface : public base

// Published interface identifiers.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    template <class Q> HRESULT QueryInterface(Q** pp) { return QueryInterface(com::IidOf<Q>(), reinterpret_cast<void**>(pp)); }

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
COM_DECLARE_IID(IUnknown, IID_IUnknown);

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
COM_DECLARE_IID(IClassFactory, IID_IClassFactory);

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
COM_DECLARE_IID(IPersist, IID_IPersist);

#pragma GCC visibility pop
