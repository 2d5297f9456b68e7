// A counted reference to a COM interface (RAII for AddRef/Release).
#pragma once

#include "com/unknwn.h"

#include <utility>

#pragma GCC visibility push(default)

namespace com {

// Owns at most one reference, and null means it owns none. A raw pointer passed in is counted
// again, so a reference the caller already owns must go through Attach or it leaks.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes its own reference.
    ComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& other)
    {
        // The temporary takes the new reference before the old one is released, so assigning an
        // object to itself cannot destroy it.
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p)
    {
        ComPtr(p).Swap(*this);
        return *this;
    }

    // Adopts a reference the caller already holds.
    static ComPtr Attach(T* p)
    {
        ComPtr result;
        result.m_p = p;
        return result;
    }
    // The count is unchanged; the caller now owes the Release.
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset()
    {
        // The member is cleared before Release, so code that runs during the release already finds
        // this pointer empty.
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    operator T*() const { return m_p; }
    // For out-parameters: releases what is held first.
    T** operator&()
    {
        // The callee overwrites the slot without releasing it, so a reference left there would
        // leak.
        Reset();
        return &m_p;
    }
    T** GetAddressOf()
    {
        Reset();
        return &m_p;
    }
    void** AsVoid()
    {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }

    template <class Q> ComPtr<Q> As() const
    {
        ComPtr<Q> result;
        // The reference that QueryInterface adds goes straight into result; a refusal is seen only
        // as an empty pointer.
        if (m_p)
            m_p->QueryInterface(IidOf<Q>(), result.AsVoid());
        return result;
    }
    HRESULT CopyTo(T** out) const
    {
        if (!out)
            return E_POINTER;
        *out = m_p;
        // An empty pointer still succeeds, storing null in the output.
        if (m_p)
            m_p->AddRef();
        return S_OK;
    }

private:
    T* m_p = nullptr;
};

// QueryInterface into a ComPtr: empty when the object is null or refuses.
template <class Q, class T> ComPtr<Q> QueryAs(T* object)
{
    ComPtr<Q> result;
    if (object)
        object->QueryInterface(IidOf<Q>(), result.AsVoid());
    return result;
}

} // namespace com

#pragma GCC visibility pop
