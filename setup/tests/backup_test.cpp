/*
 * Checks the backup of a product's machine-wide registry keys into the user's hive, and the
 * restore from it. Most tests install a product, run "/bk", change one side, run "/rs" and compare
 * snapshots of the trees. The restore is selective: unknown entries in the backup are passed over
 * with exit code 0, while a malformed value under a known name stops it with 2 before the machine
 * keys change. The last test calls CopyRegistryTree in-process, where a copy step that fails
 * halfway can be passed in.
 */
#include "setup/backup.h"
#include "setup/key_copy.h"
#include "setup/registration.h"
#include "setup_test_support.h"

using namespace orvID;
using namespace setup_test;

namespace {

const std::wstring kClientKey = kRegPath + L"\\LClient";
// Looked up under HKEY_CURRENT_USER. The backup path has no product id in it, while the source key
// is built from the id by ProductsKeyOf.
const std::wstring kProductsBackup = kRegPath + L"\\Herald2\\HklmBkup\\Products";
const std::wstring kInstancesBackup = kRegPath + L"\\Herald2\\HklmBkup\\Instances";

class SetupBackup : public SetupTest {
protected:
    std::vector<std::string> Args(const char* command)
    {
        return {command, "/reg", win::ToUtf8(kRegPath), "/pid", "P"};
    }
    // A failed ASSERT in here leaves this helper but not the calling test, which then goes on with
    // incomplete data.
    void FillClientData()
    {
        // Differs from the "EN" that Install writes, so a restored value can be told from a
        // freshly installed one.
        ASSERT_TRUE(m_storage.WriteString(HKEY_LOCAL_MACHINE, kClientKey, L"lng", L"DE", KEY_ALL_ACCESS));
        ASSERT_TRUE(m_storage.WriteString(HKEY_LOCAL_MACHINE, kClientKey, L"scd", L"enciphered", KEY_ALL_ACCESS));
        ASSERT_TRUE(m_storage.WriteDword(HKEY_LOCAL_MACHINE, kClientKey, L"FirstRun", 0, KEY_ALL_ACCESS));
    }
    // What a restore gives back of a snapshot: the values the tool writes, not the client
    // data key's others (the backup holds them, the user could have changed them).
    static Snapshot Restorable(Snapshot all)
    {
        // The bar in the prefix limits the match to values directly in the client key. The entry
        // of the key itself has no bar and stays, as does "lng"; "scd" and "FirstRun" are dropped.
        std::erase_if(all, [](const auto& entry) {
            return entry.first.rfind(kClientKey + L"|", 0) == 0 && entry.first != kClientKey + L"|lng";
        });
        return all;
    }
    // The three machine-wide trees a backup holds.
    Snapshot Machine()
    {
        // A tree that doesn't exist adds no entries, so a key lost in a restore shows up as a
        // difference.
        Snapshot all = Take(HKEY_LOCAL_MACHINE, kClientKey);
        for (auto& entry : Take(HKEY_LOCAL_MACHINE, ProductsKeyOf(L"P")))
            all.insert(entry);
        for (auto& entry : Take(HKEY_LOCAL_MACHINE, InstancesKeyOf(L"P")))
            all.insert(entry);
        return all;
    }
    void SetKey(HKEY root, const std::wstring& path, std::initializer_list<std::pair<const wchar_t*, DWORD>> dwords)
    {
        for (auto& [name, value] : dwords)
            ASSERT_TRUE(m_storage.WriteDword(root, path, name, value, KEY_ALL_ACCESS));
    }
};

} // namespace

TEST_F(SetupBackup, RoundTripGivesBackTheOriginalTrees)
{
    Install("P");
    FillClientData();
    const Snapshot original = Machine();
    // The five are "name", "reg_path", "conly" and the two controls flags under the product key;
    // the one is "exe" under the instances key.
    ASSERT_EQ(original.size(), 12u); // 3 keys, 3 + 5 + 1 values

    ASSERT_EQ(Run(Args("/bk")), std::optional<DWORD>(0));
    // The update replaces the machine-wide data.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClientKey.c_str());
    // One value changed from 0 to 1 and one that the backup doesn't know: the restore has to
    // rewrite the first and remove the second.
    SetKey(HKEY_LOCAL_MACHINE, ProductsKeyOf(L"P"), {{L"controlsUpdates", 1}, {L"stray", 3}});
    ASSERT_TRUE(m_storage.WriteString(HKEY_LOCAL_MACHINE, InstancesKeyOf(L"P"), L"exe", L"/elsewhere", KEY_ALL_ACCESS));
    // Without a difference here, the comparison after the restore would prove nothing.
    ASSERT_NE(Machine(), original);

    ASSERT_EQ(Run(Args("/rs")), std::optional<DWORD>(0));
    // "scd" and "FirstRun" went with the deleted client key and aren't brought back, so the full
    // original can't be expected here.
    EXPECT_EQ(Machine(), Restorable(original));
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, kClientKey, L"lng"), L"DE");
    // The backup stays after a restore.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kClientKey + L"\\HklmBkup"));
}

TEST_F(SetupBackup, ASecondBackupReplacesTheFirst)
{
    Install("P");
    FillClientData();
    ASSERT_EQ(Run(Args("/bk")), std::optional<DWORD>(0));
    // Gone from the source but still in the first backup, so a second backup that merged instead
    // of replacing would keep it.
    m_storage.DeleteString(HKEY_LOCAL_MACHINE, kClientKey, L"scd", KEY_ALL_ACCESS);
    RegCreateKeyExW(HKEY_CURRENT_USER, (kProductsBackup + L"\\Sub").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    nullptr, nullptr);
    ASSERT_EQ(Run(Args("/bk")), std::optional<DWORD>(0));
    const Snapshot backup = Take(HKEY_CURRENT_USER, kClientKey + L"\\HklmBkup");
    EXPECT_EQ(backup.count(kClientKey + L"\\HklmBkup|scd"), 0u);
    EXPECT_EQ(backup.count(kClientKey + L"\\HklmBkup|FirstRun"), 1u);
    // No stale subkey survives either, though the old backup had one.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProductsBackup + L"\\Sub"));
    // The key's own entry and its five values; a surviving subkey would make it seven.
    EXPECT_EQ(Take(HKEY_CURRENT_USER, kProductsBackup).size(), 6u);
}

TEST_F(SetupBackup, MissingSourcesGiveSeven)
{
    FillClientData();
    // No registration: the client data is backed up, then 7.
    EXPECT_EQ(Run(Args("/bk")), std::optional<DWORD>(7));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kClientKey + L"\\HklmBkup"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kProductsBackup));

    // Without any backup "/rs" leaves the machine-wide keys alone.
    RegDeleteTreeW(HKEY_CURRENT_USER, kRegPath.c_str());
    // Taken after the backup has been deleted, so that the deletion isn't counted as a change made
    // by "/rs".
    const Snapshot before = Everything();
    EXPECT_EQ(Run(Args("/rs")), std::optional<DWORD>(7));
    EXPECT_EQ(Everything(), before);

    // An empty product id: the client data is backed up, then 1.
    EXPECT_EQ(Run({"/bk", "/reg", win::ToUtf8(kRegPath)}), std::optional<DWORD>(1));
    // The earlier backup was deleted and "/rs" changed nothing, so this key comes from the last
    // run: the client data is copied before the missing id ends the command.
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kClientKey + L"\\HklmBkup"));
}

TEST_F(SetupBackup, RestoreKeepsOnlyWhatTheBackupCanHold)
{
    Install("P");
    FillClientData();
    ASSERT_EQ(Run(Args("/bk")), std::optional<DWORD>(0));
    // The backup doesn't alter its sources, so this is also the state from before it.
    const Snapshot original = Machine();
    // Planted in the user's own registry: none of it may reach the machine-wide keys.
    const std::wstring clientBackup = kClientKey + L"\\HklmBkup";
    // The planted entries cover an unknown value, a whole subkey, and unknown names beside known
    // ones in the product and instances backups.
    ASSERT_TRUE(m_storage.WriteQword(HKEY_CURRENT_USER, clientBackup, L"planted", 1, KEY_ALL_ACCESS));
    SetKey(HKEY_CURRENT_USER, clientBackup + L"\\Sub", {{L"deep", 1}});
    SetKey(HKEY_CURRENT_USER, kProductsBackup, {{L"planted", 1}});
    ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, kInstancesBackup, L"cmd", L"/bin/sh", KEY_ALL_ACCESS));
    ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, clientBackup, L"StatsCipherKey", L"attacker", KEY_ALL_ACCESS));
    // A host of the user's choosing would get the account's password first.
    ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, kInstancesBackup, L"orvid_url", L"collector.example.org",
                                      KEY_ALL_ACCESS));
    // Exit code 0 although the backup holds foreign entries: they are left out and don't make the
    // restore fail.
    ASSERT_EQ(Run(Args("/rs")), std::optional<DWORD>(0));
    EXPECT_EQ(Machine(), Restorable(original));
}

TEST_F(SetupBackup, AMalformedKeptValueRefusesTheWholeRestore)
{
    Install("P");
    FillClientData();
    ASSERT_EQ(Run(Args("/bk")), std::optional<DWORD>(0));
    // Makes the machine differ from the backup. A restore that had begun before it met the bad
    // value would change this key and be noticed.
    ASSERT_TRUE(m_storage.WriteString(HKEY_LOCAL_MACHINE, kClientKey, L"scd", L"newer", KEY_ALL_ACCESS));
    const Snapshot before = Take(HKEY_LOCAL_MACHINE);
    struct Case {
        std::wstring key, name, text;
    };
    // Each case spoils one value that a restore would otherwise carry over: a relative or missing
    // executable, a host with a path, a foreign registry path, text where a number belongs, a line
    // break in a name, and a language that is a path.
    const Case cases[] = {
        {kInstancesBackup, L"exe", L"relative/agent"},
        {kInstancesBackup, L"exe", L"/no/such/agent"},
        {kInstancesBackup, L"orvid_url", L"host/path?x"},
        {kProductsBackup, L"reg_path", L"Software\\Other"},
        {kProductsBackup, L"conly", L"text, not a number"},
        {kProductsBackup, L"name", L"A\r\nforged"},
        {kClientKey + L"\\HklmBkup", L"lng", L"../../../../tmp/x"},
    };
    for (const Case& c : cases) {
        std::wstring kept;
        // Remembers the good text so that the next case starts from a backup with a single bad
        // value. Install writes no "orvid_url", so there is nothing to remember for it and the
        // value is deleted afterwards.
        bool had = m_storage.ReadString(HKEY_CURRENT_USER, c.key, c.name, kept, KEY_READ);
        ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, c.key, c.name, c.text, KEY_ALL_ACCESS));
        EXPECT_EQ(Run(Args("/rs")), std::optional<DWORD>(2)) << win::ToUtf8(c.name + L"=" + c.text);
        EXPECT_EQ(Take(HKEY_LOCAL_MACHINE), before) << win::ToUtf8(c.name + L"=" + c.text);
        if (had)
            m_storage.WriteString(HKEY_CURRENT_USER, c.key, c.name, kept, KEY_ALL_ACCESS);
        else
            m_storage.DeleteString(HKEY_CURRENT_USER, c.key, c.name, KEY_ALL_ACCESS);
        // "conly" is a DWORD, which the string calls above can't put back; 0 is what Install
        // wrote.
        if (c.name == L"conly")
            m_storage.WriteDword(HKEY_CURRENT_USER, c.key, c.name, 0, KEY_ALL_ACCESS);
    }
    // A service host of the built-in list is kept; any other host name is left out.
    std::wstring ignored;
    // This host is well formed but not in the list, so it is dropped with exit code 0. Compare
    // "host/path?x" above, which is malformed and ends the restore with 2.
    ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, kInstancesBackup, L"orvid_url", L"staging.example.org",
                                      KEY_ALL_ACCESS));
    EXPECT_EQ(Run(Args("/rs")), std::optional<DWORD>(0));
    EXPECT_FALSE(m_storage.ReadString(HKEY_LOCAL_MACHINE, InstancesKeyOf(L"P"), L"orvid_url", ignored, KEY_READ));
    for (const wchar_t* known : {L"orvid.orv-systems.example", L"staging3.orvid.orv-systems.example"}) {
        ASSERT_TRUE(m_storage.WriteString(HKEY_CURRENT_USER, kInstancesBackup, L"orvid_url", known, KEY_ALL_ACCESS));
        EXPECT_EQ(Run(Args("/rs")), std::optional<DWORD>(0));
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, InstancesKeyOf(L"P"), L"orvid_url"), known);
    }
}

TEST(SetupBackupCopy, AFailedCopyLeavesTheTargetAsItWas)
{
    testing_env::TempFolder folder;
    RegStorage storage;
    ASSERT_TRUE(storage.WriteDword(HKEY_LOCAL_MACHINE, L"Software\\Src", L"a", 1, KEY_ALL_ACCESS));
    ASSERT_TRUE(storage.WriteDword(HKEY_LOCAL_MACHINE, L"Software\\Src\\Sub", L"b", 2, KEY_ALL_ACCESS));
    ASSERT_TRUE(storage.WriteDword(HKEY_CURRENT_USER, L"Software\\Dst", L"old", 3, KEY_ALL_ACCESS));
    ASSERT_TRUE(storage.WriteDword(HKEY_CURRENT_USER, L"Software\\Dst\\Keep", L"c", 4, KEY_ALL_ACCESS));
    // Covers the whole user root and not just the target, so a temporary key left beside it would
    // be noticed as well.
    const Snapshot target = Take(HKEY_CURRENT_USER);

    // Half the values are written, then the copy fails.
    auto failing = [](HKEY, HKEY temporary) -> LONG {
        // Takes the place of the step that copies the values. It writes to the temporary key
        // before it fails, so there is a partial result that must not reach the target.
        DWORD one = 1;
        RegSetValueExW(temporary, L"a", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
        return ERROR_ACCESS_DENIED;
    };
    EXPECT_EQ(CopyRegistryTree(HKEY_LOCAL_MACHINE, L"Software\\Src", RegistryView::kDefault, HKEY_CURRENT_USER,
                               L"Software\\Dst", RegistryView::kDefault, failing),
              2);
    EXPECT_EQ(Take(HKEY_CURRENT_USER), target);
    // A missing source gives 7, not the 2 of a failed copy, and the old target survives here too.
    EXPECT_EQ(CopyRegistryTree(HKEY_LOCAL_MACHINE, L"Software\\Missing", RegistryView::kDefault, HKEY_CURRENT_USER,
                               L"Software\\Dst", RegistryView::kDefault),
              7);
    EXPECT_EQ(Take(HKEY_CURRENT_USER), target);

    // A good copy: the target equals the source, though the old target had subkeys.
    ASSERT_EQ(CopyRegistryTree(HKEY_LOCAL_MACHINE, L"Software\\Src", RegistryView::k64Bit, HKEY_CURRENT_USER,
                               L"Software\\Dst", RegistryView::k32Bit),
              0);
    Snapshot copied = Take(HKEY_CURRENT_USER, L"Software\\Dst");
    Snapshot expected;
    for (auto& [name, value] : Take(HKEY_LOCAL_MACHINE, L"Software\\Src")) {
        // Both paths are 12 characters long, and the prefix is swapped to make the names
        // comparable: "Software\Src\Sub|b" becomes "Software\Dst\Sub|b".
        std::wstring renamed = name;
        renamed.replace(0, std::wstring(L"Software\\Src").size(), L"Software\\Dst");
        expected[renamed] = value;
    }
    // Equality also shows that "old" and the "Keep" subkey of the former target are gone.
    EXPECT_EQ(copied, expected);
    // Looks from the parent key, because a sibling of the target isn't part of the snapshot above.
    EXPECT_EQ(Take(HKEY_CURRENT_USER, L"Software").count(L"Software\\Dst~new"), 0u);
}
