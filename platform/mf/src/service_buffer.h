// Private: the IUnknown of a media buffer that also answers IMFGetService (the surface buffer,
// the EVR's buffer over a pin's sample): one atomic count from 1, deleted at zero.
#pragma once

#include "mf/mfobjects.h"

#include <atomic>

namespace mf {

class ServiceBuffer : public IMFMediaBuffer, public IMFGetService {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMFMediaBuffer)
            *out = static_cast<IMFMediaBuffer*>(this);
        else if (riid == IID_IMFGetService)
            *out = static_cast<IMFGetService*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }

protected:
    virtual ~ServiceBuffer() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace mf
