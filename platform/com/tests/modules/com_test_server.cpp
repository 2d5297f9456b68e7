// A small in-process server for the class-table tests: one class whose objects answer
// IPersist with their class identifier and can be aggregated.
#include "com/objbase.h"

#include <atomic>

namespace {

constexpr CLSID kServerClass = {0x5D2C8A10, 0x3B1E, 0x4F7A, {0x9C, 0x21, 0x6E, 0x0B, 0x44, 0x81, 0x7A, 0x02}};

// Its own IUnknown methods all forward to m_outer, so callers holding IPersist share the identity
// and lifetime of the aggregate. The real count lives in m_inner, which deletes the object at
// zero.
class ServerObject final : public IPersist {
public:
    // Without an outer object, m_outer points at m_inner and both paths reach the same count. The
    // outer pointer is kept without AddRef: the outer object holds the inner one, and a counted
    // reference back would form a cycle that never frees.
    explicit ServerObject(IUnknown* outer) : m_inner(this), m_outer(outer ? outer : &m_inner) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = kServerClass;
        return S_OK;
    }
    IUnknown* Inner() { return &m_inner; }

private:
    // The non-delegating IUnknown that holds the object's own count.
    struct InnerUnknown : IUnknown {
        explicit InnerUnknown(ServerObject* owner) : owner(owner) {}
        ServerObject* Owner() { return owner; }
        HRESULT QueryInterface(REFIID riid, void** ppv) override
        {
            if (riid == IID_IUnknown)
                *ppv = this;
            else if (riid == IID_IPersist)
                *ppv = static_cast<IPersist*>(Owner());
            else {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            // Counting goes through the pointer handed out. For IPersist in an aggregate this
            // raises the outer object's count; for IUnknown it raises refs here.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override
        {
            // The result is kept in a local because deleting the owner also destroys this member
            // and its refs.
            ULONG left = --refs;
            if (left == 0)
                delete Owner();
            return left;
        }
        ServerObject* owner;
        std::atomic<ULONG> refs{1};
    };
    InnerUnknown m_inner;
    IUnknown* m_outer;
};

class Factory final : public IClassFactory {
public:
    // Hands out the factory without AddRef, since its lifetime is static and the fixed results of
    // AddRef and Release track nothing.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // An outer object must first receive the non-delegating IUnknown, the one pointer that
        // controls the inner count; any other interface would forward back to the outer object.
        if (outer && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        auto* object = new ServerObject(outer);
        // The object starts with one reference. A successful query makes it 2 and the Release
        // leaves 1 for the caller; a failed query leaves 1, so the Release deletes the object.
        HRESULT hr = object->Inner()->QueryInterface(riid, ppv);
        object->Inner()->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    static Factory factory;
    if (clsid != kServerClass) {
        *ppv = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return factory.QueryInterface(riid, ppv);
}
