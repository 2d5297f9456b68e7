/*
 * Checks what installing, updating and uninstalling a product write to the machine registry and
 * remove from it. Most tests run the tool as a process and compare single values, their types or
 * whole snapshots; one lets EngineImpl read the result as a client would. The failure test calls
 * RegisterProduct in-process with a storage that refuses one named value, which stops a
 * registration partway. CreatedKeys is filled by that call, and its Undo must bring the registry
 * back to the earlier state without touching keys that were there before.
 */
#include "orvid/engine_impl.h"
#include "orvid/product_registry.h"
#include "setup/registration.h"
#include "setup_test_support.h"

using namespace orvID;
using namespace setup_test;

namespace {

class SetupRegistration : public SetupTest {};

const std::wstring kClientKey = kRegPath + L"\\LClient";
const std::wstring kHeraldKey = kRegPath + L"\\Herald2";

// Fails the write of one named value; everything else goes to the registry.
class FailingStorage final : public Storage {
public:
    // The match is on the value name alone, whatever key it is written to.
    explicit FailingStorage(std::wstring failing) : m_failing(std::move(failing)) {}
    bool WriteDword(HKEY r, const std::wstring& p, const std::wstring& n, uint32_t v, REGSAM a) override
    {
        // The name is tested first, so a refused write doesn't reach the registry and leaves no
        // trace of its own.
        return n != m_failing && m_real.WriteDword(r, p, n, v, a);
    }
    bool WriteString(HKEY r, const std::wstring& p, const std::wstring& n, const std::wstring& v, REGSAM a) override
    {
        return n != m_failing && m_real.WriteString(r, p, n, v, a);
    }
    bool WriteNarrowBinary(HKEY, const std::wstring&, const std::wstring&, const std::string&, REGSAM) override
    {
        // This and the other writes that aren't DWORD or string fail without touching the
        // registry.
        return false;
    }
    bool WriteWideBinary(HKEY, const std::wstring&, const std::wstring&, const std::wstring&, REGSAM) override
    {
        return false;
    }
    bool WriteBool(HKEY, const std::wstring&, const std::wstring&, bool, REGSAM) override { return false; }
    bool WriteBytes(HKEY, const std::wstring&, const std::wstring&, const void*, uint32_t, REGSAM) override
    {
        return false;
    }
    bool WriteQword(HKEY, const std::wstring&, const std::wstring&, uint64_t, REGSAM) override { return false; }
    bool ReadDword(HKEY r, const std::wstring& p, const std::wstring& n, uint32_t& v, REGSAM a) override
    {
        // Reads aren't filtered by name, so the code under test sees the true state even for the
        // value whose write is refused.
        return m_real.ReadDword(r, p, n, v, a);
    }
    bool ReadNarrowBinary(HKEY, const std::wstring&, const std::wstring&, std::string&, REGSAM) override
    {
        return false;
    }
    bool ReadWideBinary(HKEY, const std::wstring&, const std::wstring&, std::wstring&, REGSAM) override
    {
        return false;
    }
    bool ReadString(HKEY r, const std::wstring& p, const std::wstring& n, std::wstring& v, REGSAM a) override
    {
        return m_real.ReadString(r, p, n, v, a);
    }
    bool ReadBool(HKEY, const std::wstring&, const std::wstring&, bool&, REGSAM) override { return false; }
    bool ReadBytes(HKEY, const std::wstring&, const std::wstring&, void*, uint32_t, uint32_t&, REGSAM) override
    {
        return false;
    }
    bool ReadQword(HKEY, const std::wstring&, const std::wstring&, uint64_t&, REGSAM) override { return false; }
    // Deletes do nothing. A clean-up that went through this storage would leave its values behind
    // and show in the snapshot comparison.
    void DeleteDword(HKEY, const std::wstring&, const std::wstring&, REGSAM) override {}
    void DeleteNarrowBinary(HKEY, const std::wstring&, const std::wstring&, REGSAM) override {}
    void DeleteWideBinary(HKEY, const std::wstring&, const std::wstring&, REGSAM) override {}
    void DeleteString(HKEY, const std::wstring&, const std::wstring&, REGSAM) override {}
    void DeleteBool(HKEY, const std::wstring&, const std::wstring&, REGSAM) override {}
    void DeleteBytes(HKEY, const std::wstring&, const std::wstring&, REGSAM) override {}
    void DeleteQword(HKEY, const std::wstring&, const std::wstring&, REGSAM) override {}

private:
    std::wstring m_failing;
    RegStorage m_real;
};

DWORD TypeOf(const Snapshot& snapshot, const std::wstring& key)
{
    auto it = snapshot.find(key);
    // 0 for a missing entry is also the type that a snapshot gives to keys. REG_SZ is 1, so
    // neither can pass for a string.
    return it == snapshot.end() ? 0 : it->second.first;
}

} // namespace

TEST_F(SetupRegistration, InstallWritesTheRegistrationAndTheInstallationValues)
{
    const std::wstring agent = win::FromUtf8(AgentPath());
    ASSERT_EQ(Run({"/i", "/app", "A", "/reg", win::ToUtf8(kRegPath), "/pid", "P", "/lng", "EN", "/hr2", AgentPath(),
                   "/bld", "5120", "/notif"}),
              std::optional<DWORD>(0));
    const Snapshot hklm = Take(HKEY_LOCAL_MACHINE);
    const std::wstring products = ProductsKeyOf(L"P"), instances = InstancesKeyOf(L"P");
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, products, L"name"), L"A");
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, products, L"reg_path"), kRegPath);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, products, L"conly"), std::optional<uint32_t>(0));
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, products, L"controlsNotifications"), std::optional<uint32_t>(1));
    // "/upd_yes" wasn't given, yet the flag is there as 0; a value left out would read as nullopt.
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, products, L"controlsUpdates"), std::optional<uint32_t>(0));
    EXPECT_EQ(TypeOf(hklm, products + L"|name"), REG_SZ);
    EXPECT_EQ(TypeOf(hklm, products + L"|reg_path"), REG_SZ);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, instances, L"exe"), agent);
    // Without a host the value is absent, not empty.
    EXPECT_EQ(hklm.count(instances + L"|orvid_url"), 0u);
    // The logon command is quoted so that a path with blanks stays one word, while the two "exe"
    // values hold the bare path.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kRunKey, L"P"), L"\"" + agent + L"\"");
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kClientKey, L"lng"), L"EN");
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kHeraldKey, L"exe"), agent);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kHeraldKey, L"BuildNumber"), std::optional<uint32_t>(5120));
    EXPECT_EQ(TypeOf(hklm, kClientKey + L"|lng"), REG_SZ);
    EXPECT_EQ(TypeOf(hklm, kHeraldKey + L"|exe"), REG_SZ);
    // Only what the registration and the installation values are.
    size_t values = 0;
    // Entries with a bar are values and those without are keys; the comparison adds 1 or 0.
    for (const auto& [name, value] : hklm)
        values += name.find(L'|') != std::wstring::npos;
    // Five under the product key, "exe" under the instances key, the logon command, "lng", and
    // "exe" and "BuildNumber" under kHeraldKey. A new value written by "/i" has to be counted
    // here.
    EXPECT_EQ(values, 10u);
}

TEST_F(SetupRegistration, TheClientFindsItsProductIdentifier)
{
    Install("P");
    EngineImpl engine;
    // The engine gets the client key but not the id, so it has to find "P" through what the
    // registration wrote.
    ASSERT_TRUE(engine.Init(kClientKey, false));
    EXPECT_EQ(engine.GetProductIdentifier(), L"P");
    EXPECT_EQ(engine.GetLanguage(), L"EN");
    EXPECT_EQ(engine.GetInstalledBuildNumber(), 5120);
    engine.Shutdown();
}

TEST_F(SetupRegistration, UpdateRewritesOnlyTheFlagsAndTheAgent)
{
    Install("P");
    const Snapshot before = Take(HKEY_LOCAL_MACHINE);
    std::filesystem::path other = TempPath() / "other agent";
    // The new path must name an existing executable file to be accepted, hence a copy of the real
    // agent. The blank in its name puts the quoting of the logon command to the test.
    std::filesystem::copy_file(Agent(), other);
    ASSERT_EQ(Run({"/ud", "/pid", "P", "/hr2", other.string(), "/upd_yes", "/app", "Ignored", "/conly"}),
              std::optional<DWORD>(0));
    Snapshot after = Take(HKEY_LOCAL_MACHINE);
    const std::wstring products = ProductsKeyOf(L"P");
    // "/notif" isn't repeated, so the flag falls from 1 to 0: an update sets both flags from its
    // own command line and doesn't keep the old ones.
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, products, L"controlsNotifications"), std::optional<uint32_t>(0));
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, products, L"controlsUpdates"), std::optional<uint32_t>(1));
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, InstancesKeyOf(L"P"), L"exe"), other.wstring());
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kRunKey, L"P"), L"\"" + other.wstring() + L"\"");
    // Puts the four expected changes back to their old bytes. If the snapshots are then equal,
    // nothing else changed, and "/app" and "/conly" had no effect. at() throws if a value didn't
    // exist before the update.
    for (const std::wstring& changed :
         {products + L"|controlsNotifications", products + L"|controlsUpdates", InstancesKeyOf(L"P") + L"|exe",
          std::wstring(kRunKey) + L"|P"})
        after[changed] = before.at(changed);
    EXPECT_EQ(after, before);
}

TEST_F(SetupRegistration, UninstallRemovesEverythingItWrote)
{
    Install("P");
    // Registered with the same "/reg" path, so both products share the client key and the
    // installation values, while their product, instances and logon entries are separate.
    Install("Other");
    ASSERT_EQ(Run({"/u", "/reg", win::ToUtf8(kRegPath), "/pid", "P", "/hr2", AgentPath()}), std::optional<DWORD>(0));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ProductsKeyOf(L"P")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, InstancesKeyOf(L"P")));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kClientKey));
    const Snapshot hklm = Take(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(hklm.count(std::wstring(kRunKey) + L"|P"), 0u);
    // The key itself may stay; the two installation values in it must be gone.
    EXPECT_EQ(hklm.count(kHeraldKey + L"|exe"), 0u);
    EXPECT_EQ(hklm.count(kHeraldKey + L"|BuildNumber"), 0u);
    // The other product keeps its registration.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ProductsKeyOf(L"Other")));
    EXPECT_EQ(hklm.count(std::wstring(kRunKey) + L"|Other"), 1u);

    // Again, with nothing left and no agent: still 0.
    EXPECT_EQ(Run({"/u", "/reg", win::ToUtf8(kRegPath), "/pid", "P"}), std::optional<DWORD>(0));
}

TEST_F(SetupRegistration, AFailedWriteLeavesNoHalfRegistration)
{
    // "/bin/true" is an absolute path to an executable file, so the record passes the checks and
    // the failure comes from the storage.
    RegistrationRecord record{kRegPath, L"/bin/true", L"A", L"P", false, true, false};
    // Two names from the product key and one from the instances key, so the registration breaks
    // off at different points.
    for (const wchar_t* failing : {L"name", L"controlsUpdates", L"exe"}) {
        const Snapshot before = Everything();
        FailingStorage storage(failing);
        CreatedKeys created;
        EXPECT_EQ(RegisterProduct(record, storage, created), 2) << win::ToUtf8(failing);
        // Must come before the comparison: the failed call reports what it created through this
        // object, and Undo removes it.
        created.Undo();
        EXPECT_EQ(Everything(), before) << win::ToUtf8(failing);
    }
    // A registration that existed before keeps its key.
    ASSERT_EQ(RegisterProduct(record), 0);
    // The product is now registered, so the second attempt finds its keys in place. They don't
    // count as created, and Undo has to leave them.
    FailingStorage storage(L"exe");
    CreatedKeys created;
    EXPECT_EQ(RegisterProduct(record, storage, created), 2);
    created.Undo();
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, ProductsKeyOf(L"P")));
    // An empty product name is refused with 1, as against 2 for a write that fails.
    EXPECT_EQ(RegisterProduct(RegistrationRecord{kRegPath, L"/bin/true", L"", L"P"}), 1);
}
