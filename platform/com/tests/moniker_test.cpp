/*
 * Follows one object through the running object table: registered under an item moniker, found
 * again by parsing the display name, bound, then revoked. A stack object with a visible reference
 * count shows which steps take or drop a reference. The steps build on each other, since the
 * moniker parsed while the object is registered is used again after the revocation to show that
 * binding then fails.
 */
#include "com/objbase.h"

#include <gtest/gtest.h>

using com::ComPtr;

namespace {

// Release never deletes, because the test keeps this object on the stack and reads refs directly.
// Its references must therefore be returned before the test ends.
class Counted final : public IPersist {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPersist) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = GUID_NULL;
        return S_OK;
    }
    // Starts at 1 for the test itself, so a value of 2 means one outside reference.
    ULONG refs = 1;
};

} // namespace

TEST(PlatformComMoniker, RunningObjectTableFindsAnItemMonikerUntilRevoked)
{
    ComPtr<IMoniker> name;
    ASSERT_EQ(CreateItemMoniker(L"!", L"FilterGraph 0001 pid 0002", &name), S_OK);
    LPWSTR display = nullptr;
    ASSERT_EQ(name->GetDisplayName(nullptr, nullptr, &display), S_OK);
    EXPECT_STREQ(display, L"!FilterGraph 0001 pid 0002");
    CoTaskMemFree(display);

    ComPtr<IRunningObjectTable> table;
    ASSERT_EQ(GetRunningObjectTable(0, &table), S_OK);
    Counted object;
    DWORD cookie = 0;
    ASSERT_EQ(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, name, &cookie), S_OK);
    EXPECT_EQ(object.refs, 2u); // kept alive by the table

    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
    ComPtr<IMoniker> parsed;
    ULONG eaten = 0;
    ASSERT_EQ(MkParseDisplayName(context, L"!FilterGraph 0001 pid 0002", &eaten, &parsed), S_OK);
    // One character for the "!" delimiter and 25 for the item name: the whole string was consumed.
    EXPECT_EQ(eaten, 26u);
    EXPECT_EQ(parsed->IsEqual(name), S_OK);
    EXPECT_EQ(table->IsRunning(parsed), S_OK);
    {
        // The inner scope releases the bound pointer before the revocation. Otherwise its
        // reference would still be counted when refs is expected to drop to 1.
        ComPtr<IPersist> bound;
        ASSERT_EQ(parsed->BindToObject(context, nullptr, IID_IPersist, bound.AsVoid()), S_OK);
        EXPECT_EQ(bound.Get(), static_cast<IPersist*>(&object));
    }
    EXPECT_EQ(table->Revoke(cookie), S_OK);
    EXPECT_EQ(object.refs, 1u);
    // A cookie is good for one revocation; the second attempt must fail and leave the count alone.
    EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG);
    EXPECT_EQ(table->IsRunning(name), S_FALSE);
    IPersist* none = nullptr;
    EXPECT_EQ(parsed->BindToObject(context, nullptr, IID_IPersist, reinterpret_cast<void**>(&none)), MK_E_NOOBJECT);
    EXPECT_EQ(MkParseDisplayName(context, L"no such name", &eaten, &parsed), MK_E_SYNTAX);
}
