#include "dshow/base_unknown.h"

HRESULT GetInterface(IUnknown* object, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = object;
    object->AddRef();
    return S_OK;
}

CUnknown::CUnknown(LPCWSTR name, IUnknown* outer, HRESULT*)
    : CBaseObject(name), m_pUnknown(outer ? outer : &m_nonDelegating)
{
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown)
        return GetInterface(&m_nonDelegating, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(++m_cRef);
}

ULONG CUnknown::NonDelegatingRelease()
{
    LONG left = --m_cRef;
    if (left == 0) {
        // Guard against a release during destruction (a member holding this object).
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
}
