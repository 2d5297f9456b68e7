// CUnknown: the reference-counted, aggregatable object at the root of the base classes.
// Keeps: the published split between the delegating IUnknown (DECLARE_IUNKNOWN, which
// forwards to the owner: the outer object when aggregated) and the non-delegating one
// (NonDelegatingQueryInterface/AddRef/Release, which count the object itself). The object
// deletes itself when its own count reaches zero.
#pragma once

#include "com/objbase.h"

#include <atomic>

#pragma GCC visibility push(default)

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

// Hands out `object` (AddRef'ed) through ppv.
HRESULT GetInterface(IUnknown* object, void** ppv);

class CBaseObject {
public:
    explicit CBaseObject(LPCWSTR name) : m_pName(name) {}
    virtual ~CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;

protected:
    LPCWSTR m_pName;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCWSTR name, IUnknown* outer, HRESULT* hr = nullptr);

    IUnknown* GetOwner() const { return m_pUnknown; }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;
    // The non-delegating unknown as a real IUnknown: what an outer object holds, and the
    // identity of an object that is not aggregated.
    IUnknown* NonDelegatingUnknown() { return &m_nonDelegating; }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    struct NonDelegatingIUnknown final : IUnknown {
        explicit NonDelegatingIUnknown(CUnknown* object) : m_object(object) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_object->NonDelegatingQueryInterface(riid, ppv); }
        ULONG AddRef() override { return m_object->NonDelegatingAddRef(); }
        ULONG Release() override { return m_object->NonDelegatingRelease(); }
        CUnknown* m_object;
    };
    NonDelegatingIUnknown m_nonDelegating{this};
    // The controlling unknown: the outer object, or this object's non-delegating one.
    IUnknown* const m_pUnknown;
};

// The delegating IUnknown of a class that derives from CUnknown and from interfaces.
#define DECLARE_IUNKNOWN                                                                              \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return GetOwner()->AddRef(); }                                           \
    ULONG Release() override { return GetOwner()->Release(); }

#pragma GCC visibility pop
