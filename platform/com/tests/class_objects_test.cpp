/*
 * Checks how CoCreateInstance finds a class: among factories registered at run time, among
 * built-in stock classes, and in the registry, which names a library to load. Test objects carry a
 * number that they report as part of their class identifier, so a test can tell which factory
 * built the object it received, and a shared counter shows whether the objects were destroyed. The
 * last tests write class entries to a registry store kept in a temporary folder, covering
 * aggregation and the lookup of a class by its ProgID.
 */
#include "com/objbase.h"
#include "testing/temp_folder.h"

#include "win/registry.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr CLSID kStockClass = {0x1F0E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
constexpr CLSID kServerClass = {0x5D2C8A10, 0x3B1E, 0x4F7A, {0x9C, 0x21, 0x6E, 0x0B, 0x44, 0x81, 0x7A, 0x02}};
// Has no factory until the creation-failure test registers one for it.
constexpr CLSID kUnknownClass = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};

// An object whose IPersist names a tag, so tests see which factory made it.
class TaggedObject final : public IPersist {
public:
    TaggedObject(DWORD tag, std::atomic<int>* alive) : m_tag(tag), m_alive(alive) { ++*m_alive; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPersist) {
            *ppv = static_cast<IPersist*>(this);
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
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = kStockClass;
        // Data1 carries the tag that TagOf reads back.
        clsid->Data1 = m_tag;
        return S_OK;
    }

private:
    // Private, so that destruction goes through Release.
    ~TaggedObject() { --*m_alive; }
    DWORD m_tag;
    // The counter belongs to the test and must outlive the object, whose destructor lowers it.
    std::atomic<int>* m_alive;
    std::atomic<ULONG> m_refs{1};
};

// Makes objects with its own tag. It lives on the test's stack, so Release lowers the count
// without deleting, and Refs lets a test see which references others hold.
class TaggedFactory final : public IClassFactory {
public:
    TaggedFactory(DWORD tag, std::atomic<int>* alive) : m_tag(tag), m_alive(alive) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        // Aggregation is refused because TaggedObject has no way to delegate to an outer object.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* object = new TaggedObject(m_tag, m_alive);
        // The new object starts with one reference. On success the query adds the caller's;
        // dropping the first one then leaves the caller as owner, while on failure it destroys the
        // object.
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    ULONG Refs() const { return m_refs; }

private:
    DWORD m_tag;
    std::atomic<int>* m_alive;
    std::atomic<ULONG> m_refs{1};
};

// The object must offer IPersist, as TaggedObject does.
DWORD TagOf(IUnknown* object)
{
    com::ComPtr<IPersist> persist = com::QueryAs<IPersist>(object);
    CLSID clsid{};
    persist->GetClassID(&clsid);
    return clsid.Data1;
}

} // namespace

TEST(PlatformComClassTable, RegisteredClassHidesStockClassUntilRevoked)
{
    std::atomic<int> alive{0};
    // The stock creator uses tag 1, and the two factories below use 2 and 3, so the tag shows
    // which source won.
    com::RegisterStockClass(kStockClass, [&alive](IUnknown*, REFIID riid, void** ppv) {
        auto* object = new TaggedObject(1, &alive);
        HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    });
    EXPECT_TRUE(com::IsStockClass(kStockClass));

    com::ComPtr<IPersist> stock;
    ASSERT_EQ(CoCreateInstance(kStockClass, nullptr, CLSCTX_ALL, IID_IPersist, stock.AsVoid()), S_OK);
    EXPECT_EQ(TagOf(stock), 1u);

    TaggedFactory first(2, &alive), second(3, &alive);
    DWORD firstCookie = 0, secondCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kStockClass, &first, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &firstCookie), S_OK);
    ASSERT_EQ(CoRegisterClassObject(kStockClass, &second, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &secondCookie), S_OK);
    EXPECT_EQ(second.Refs(), 2u); // the table holds a reference

    com::ComPtr<IUnknown> made;
    ASSERT_EQ(CoCreateInstance(kStockClass, nullptr, CLSCTX_ALL, IID_IUnknown, made.AsVoid()), S_OK);
    EXPECT_EQ(TagOf(made), 3u); // newest registration first
    // Revoking gives back the table's reference and uncovers the earlier registration.
    EXPECT_EQ(CoRevokeClassObject(secondCookie), S_OK);
    EXPECT_EQ(second.Refs(), 1u);
    ASSERT_EQ(CoCreateInstance(kStockClass, nullptr, CLSCTX_ALL, IID_IUnknown, made.AsVoid()), S_OK);
    EXPECT_EQ(TagOf(made), 2u);
    EXPECT_EQ(CoRevokeClassObject(firstCookie), S_OK);
    // A cookie is good for one revocation.
    EXPECT_EQ(CoRevokeClassObject(firstCookie), CO_E_OBJNOTREG);
    ASSERT_EQ(CoCreateInstance(kStockClass, nullptr, CLSCTX_ALL, IID_IUnknown, made.AsVoid()), S_OK);
    EXPECT_EQ(TagOf(made), 1u);

    // The remaining references must go before the counter can reach zero.
    made.Reset();
    stock.Reset();
    EXPECT_EQ(alive, 0);
}

TEST(PlatformComClassTable, FailuresOfCreation)
{
    // A non-null start value shows that the failed call really writes null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);

    std::atomic<int> alive{0};
    TaggedFactory factory(7, &alive);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    // An outer object may ask only for IUnknown; the factory is not even asked.
    IUnknown* outer = &factory;
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kUnknownClass, outer, CLSCTX_ALL, IID_IPersist, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    // The factory does build an object here, but it refuses the interface and is destroyed, which
    // the final counter check confirms.
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_ALL, IID_IClassFactory, &out), E_NOINTERFACE);
    // The factory was registered for in-process use alone, so asking for a local server does not
    // find it.
    EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(alive, 0);
}

namespace {

// An outer object aggregating the server class: its IPersist comes from the inner object.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // Other interfaces come from the inner object, which is null until creation has filled
        // m_inner.
        return m_inner ? m_inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Lives on the stack, so reaching zero deletes nothing.
    ULONG Release() override { return --m_refs; }
    // The inner object's own IUnknown, not the delegating one; holding it controls the inner
    // object's lifetime.
    com::ComPtr<IUnknown> m_inner;
    ULONG m_refs = 1;
};

} // namespace

TEST(PlatformComClassTable, RegistryClassFromProgramFolderLibraryAggregates)
{
    testing_env::TempFolder folder; // the registry store lives here
    std::wstring key = L"CLSID\\" + com::GuidToString(kServerClass) + L"\\InprocServer32";
    HKEY handle = nullptr;
    // The classes root is the machine's Software\Classes key, which a fresh store lacks.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    std::vector<BYTE> name = win::RegStringBytes(L"ComTestServer.dll");
    // A null value name writes the key's default value, where COM looks for the library name.
    ASSERT_EQ(RegSetValueExW(handle, nullptr, 0, REG_SZ, name.data(), static_cast<DWORD>(name.size())), ERROR_SUCCESS);
    RegCloseKey(handle);

    // First a plain creation, to show that the library loads and serves the class.
    com::ComPtr<IPersist> plain;
    ASSERT_EQ(CoCreateInstance(kServerClass, nullptr, CLSCTX_ALL, IID_IPersist, plain.AsVoid()), S_OK);
    CLSID clsid{};
    plain->GetClassID(&clsid);
    EXPECT_EQ(clsid, kServerClass);

    Outer outer;
    // An aggregated creation has to ask for IUnknown, which yields the inner object's private
    // identity.
    ASSERT_EQ(CoCreateInstance(kServerClass, &outer, CLSCTX_ALL, IID_IUnknown, outer.m_inner.AsVoid()), S_OK);
    EXPECT_EQ(outer.m_refs, 1u); // the inner object holds no reference on its outer
    {
        // The inner scope releases both pointers before the outer count is checked again.
        com::ComPtr<IPersist> delegated;
        ASSERT_EQ(outer.QueryInterface(IID_IPersist, delegated.AsVoid()), S_OK);
        EXPECT_EQ(outer.m_refs, 2u); // the inner interface counts on the outer object
        com::ComPtr<IUnknown> identity;
        ASSERT_EQ(delegated->QueryInterface(IID_IUnknown, identity.AsVoid()), S_OK);
        EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(&outer)); // and answers with its identity
    }
    EXPECT_EQ(outer.m_refs, 1u);
    // Lets go of the inner object while the outer one is still whole.
    outer.m_inner.Reset();
}

TEST(PlatformComClassTable, AProgIdNamesItsClassThroughTheRegistry)
{
    testing_env::TempFolder folder;
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Test.Thing\\CLSID", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    std::vector<BYTE> value = win::RegStringBytes(com::GuidToString(kServerClass));
    ASSERT_EQ(RegSetValueExW(handle, nullptr, 0, REG_SZ, value.data(), static_cast<DWORD>(value.size())), ERROR_SUCCESS);
    RegCloseKey(handle);
    const struct {
        const wchar_t* text;
        HRESULT result;
        GUID clsid;
    } cases[] = {
        {L"Test.Thing", S_OK, kServerClass},
        {L"Test.Missing", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const auto& c : cases) {
        // Starting from a real identifier shows that the missing name overwrites it with
        // GUID_NULL.
        CLSID clsid = kServerClass;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.result);
        EXPECT_EQ(clsid, c.clsid);
    }
}
