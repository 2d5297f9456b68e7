/*
 * Registers products in the registry of a temporary folder and checks what can be read back from
 * them. Every test writes reg_path entries under kHeraldProductsKey, which point to the product's
 * own key, where a Herald2 subkey holds the build number. Two tests then fill a ProductRegistry
 * with Load, let a ProductLoader find one id in it and take the result as a ProductInfo. The last
 * test goes the other way, from a registry path to an identifier.
 */
#include "orvid/product_registry.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

using namespace orvID;

namespace {

class AccountProductLoader : public testing_env::TempFolderTest {
protected:
    void Register(const std::wstring& id, const std::wstring& regPath)
    {
        ASSERT_TRUE(RegStorage().WriteString(HKEY_LOCAL_MACHINE, std::wstring(kHeraldProductsKey) + L"\\" + id,
                                             L"reg_path", regPath, KEY_ALL_ACCESS));
    }
    void SetBuild(const std::wstring& regPath, uint32_t build)
    {
        ASSERT_TRUE(RegStorage().WriteDword(HKEY_LOCAL_MACHINE, regPath + L"\\Herald2", L"BuildNumber", build,
                                            KEY_ALL_ACCESS));
    }
};

} // namespace

TEST_F(AccountProductLoader, LoadTable)
{
    Register(L"WithBuild", L"Software\\A");
    // A build of 0 counts as present; only a missing BuildNumber keeps a product from loading.
    SetBuild(L"Software\\A", 0);
    Register(L"NoBuild", L"Software\\B");
    ProductRegistry registry;
    registry.Load();
    struct Case {
        const wchar_t* id;
        bool loads;
    };
    // Ids are matched with regard to case, so "withbuild" is not found.
    for (const Case& c : {Case{L"WithBuild", true}, Case{L"withbuild", false}, Case{L"NoBuild", false},
                          Case{L"Unknown", false}}) {
        ProductLoader loader(c.id);
        EXPECT_EQ(loader.Load(registry), c.loads) << c.id;
    }
    ProductLoader loader(L"WithBuild");
    ASSERT_TRUE(loader.Load(registry));
    ProductInfo info;
    ASSERT_TRUE(loader.GetProductInfo(info));
    EXPECT_EQ(info.GetProductId(), L"WithBuild");
    EXPECT_EQ(info.GetBuildNumber(), L"0");
}

TEST_F(AccountProductLoader, EachLoadRereadsTheBuild)
{
    Register(L"P", L"Software\\P");
    SetBuild(L"Software\\P", 41);
    ProductRegistry registry;
    registry.Load();
    ProductInfo info;
    ProductLoader first(L"P");
    ASSERT_TRUE(first.Load(registry));
    first.GetProductInfo(info);
    EXPECT_EQ(info.GetBuildNumber(), L"41");
    // The registry object is not loaded again, so the 42 must be read when the second loader
    // loads.
    SetBuild(L"Software\\P", 42);
    ProductLoader second(L"P");
    ASSERT_TRUE(second.Load(registry));
    second.GetProductInfo(info);
    EXPECT_EQ(info.GetBuildNumber(), L"42");
}

TEST_F(AccountProductLoader, IdentifierFromTheRegistration)
{
    EXPECT_EQ(FindProductIdentifier(L"Software\\ORV Systems\\ORVKV\\5.0"), L"ORVKV5");
    // Names with a space or with 32 characters are passed over although their path matches, so the
    // built-in ORVKV5 is still returned.
    Register(L"bad name", L"Software\\ORV Systems\\ORVKV\\5.0");
    Register(std::wstring(32, L'L'), L"Software\\ORV Systems\\ORVKV\\5.0");
    EXPECT_EQ(FindProductIdentifier(L"Software\\ORV Systems\\ORVKV\\5.0"), L"ORVKV5");
    // The path is compared without regard to case, so this lower-case entry matches.
    Register(L"Lumora.KV-5", L"software\\orv systems\\orvkv\\5.0");
    Register(L"Zeta", L"Software\\ORV Systems\\ORVKV\\5.0");
    EXPECT_EQ(FindProductIdentifier(L"Software\\ORV Systems\\ORVKV\\5.0"), L"Lumora.KV-5");
    EXPECT_EQ(FindProductIdentifier(L"Software\\Other"), L"ORVKV5");
}
