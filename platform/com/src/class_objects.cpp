/*
 * Finds class objects and creates instances from them. CoCreateInstance asks CoGetClassObject for
 * a factory, which looks first at factories registered at run time, then at stock creators, and
 * last at the in-process library named in the registry. The first two live in one process-wide
 * table under a mutex. Factory and creator code is called after that mutex is released, because it
 * may come back into these functions.
 */
#include "com/class_objects.h"
#include "com/com_ptr.h"

#include "win/module.h"
#include "win/registry.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Registered {
    DWORD cookie;
    CLSID clsid;
    com::ComPtr<IUnknown> factory;
};

// The process's class table: CoRegisterClassObject entries and stock classes.
struct ClassTable {
    std::mutex lock;
    std::vector<Registered> registered; // newest last
    std::map<CLSID, com::StockCreator, com::GuidLess> stock;
    // Starts at 1, and revoking an entry does not return its number for reuse.
    DWORD nextCookie = 1;
};

ClassTable& Table()
{
    static ClassTable* table = new ClassTable; // lives for the process: objects may outlive main
    return *table;
}

// A factory over a stock creator.
class StockFactory final : public IClassFactory {
public:
    explicit StockFactory(com::StockCreator creator) : m_creator(std::move(creator)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            // The caller owns this reference, separate from the one the factory was created with.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An aggregating outer object needs the inner object's own IUnknown, so no other interface
        // may be requested. The check is repeated here because a factory from CoGetClassObject can
        // be called without CoCreateInstance.
        if (outer && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        return m_creator(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    // Private, so the object can be destroyed just through Release and not placed on the stack.
    ~StockFactory() = default;
    com::StockCreator m_creator;
    std::atomic<ULONG> m_refs{1};
};

// The library named by HKCR\CLSID\{clsid}\InprocServer32, asked for the class object.
HRESULT ClassObjectFromRegistry(REFCLSID clsid, REFIID riid, void** ppv)
{
    std::wstring keyName = L"CLSID\\" + com::GuidToString(clsid) + L"\\InprocServer32";
    // A path that does not fit makes RegGetValueW fail, and the class is then reported as not
    // registered.
    BYTE data[2048];
    DWORD size = sizeof(data);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, keyName.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, &type, data,
                     &size) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    std::wstring path = win::RegStringFromBytes(data, size);
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module)
        return CO_E_DLLNOTFOUND;
    auto entry = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (!entry) {
        // Nothing from the library is in use yet, so it can be unloaded here.
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    // The library stays loaded: its objects may live as long as the process.
    return entry(clsid, riid, ppv);
}

} // namespace

void com::RegisterStockClass(REFCLSID clsid, StockCreator creator)
{
    ClassTable& table = Table();
    std::lock_guard guard(table.lock);
    table.stock[clsid] = std::move(creator);
}

// Looks at the stock map alone; a class known through CoRegisterClassObject or the registry gives
// false.
bool com::IsStockClass(REFCLSID clsid)
{
    ClassTable& table = Table();
    std::lock_guard guard(table.lock);
    return table.stock.count(clsid) != 0;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*serverInfo*/, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Without an in-process bit in the context even a registered or stock class is reported as not
    // registered.
    if ((context & CLSCTX_INPROC) == 0)
        return REGDB_E_CLASSNOTREG;
    com::ComPtr<IUnknown> factory;
    {
        ClassTable& table = Table();
        std::lock_guard guard(table.lock);
        // Searches from the newest entry. If cookies 1 and 3 name the same class, 3 answers, and
        // after it is revoked 1 answers again.
        for (auto it = table.registered.rbegin(); it != table.registered.rend(); ++it)
            if (it->clsid == clsid) {
                factory = it->factory;
                break;
            }
        // A new StockFactory starts with one reference, which Attach takes over. QueryInterface
        // below raises it to 2 for the caller, and leaving the function drops it to 1; if the
        // interface is refused, the factory is deleted.
        if (!factory) {
            auto stock = table.stock.find(clsid);
            if (stock != table.stock.end())
                factory = com::ComPtr<IUnknown>::Attach(new StockFactory(stock->second));
        }
    }
    if (factory)
        return factory->QueryInterface(riid, ppv);
    return ClassObjectFromRegistry(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer && riid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    com::ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.AsVoid());
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(outer, riid, ppv);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD /*context*/, DWORD /*flags*/, LPDWORD cookie)
{
    if (!factory || !cookie)
        return E_INVALIDARG;
    ClassTable& table = Table();
    std::lock_guard guard(table.lock);
    *cookie = table.nextCookie++;
    // The table's pointer keeps the factory alive until its cookie is revoked.
    table.registered.push_back(Registered{*cookie, clsid, com::ComPtr<IUnknown>(factory)});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    // Declared before the guard, so it is destroyed after the unlock. A factory whose last release
    // calls back into the table would otherwise block on the mutex.
    com::ComPtr<IUnknown> released; // released outside the lock
    ClassTable& table = Table();
    std::lock_guard guard(table.lock);
    for (auto it = table.registered.begin(); it != table.registered.end(); ++it)
        if (it->cookie == cookie) {
            released = std::move(it->factory);
            table.registered.erase(it);
            return S_OK;
        }
    return CO_E_OBJNOTREG;
}
