// The IUnknown of an object that implements one interface (and that interface's bases): its
// own atomic count from 1, deleted at zero, QueryInterface for IUnknown, the interface and
// the listed bases. Objects with several unrelated interfaces or aggregation write their own.
#pragma once

#include "com/unknwn.h"

#include <atomic>

#pragma GCC visibility push(default)

namespace com {

template <class I, class... Bases> class RefObject : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IidOf<I>() || ((riid == IidOf<Bases>()) || ...)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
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
    virtual ~RefObject() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace com

#pragma GCC visibility pop
