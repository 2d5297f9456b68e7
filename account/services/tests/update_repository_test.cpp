// The update repository and the installed products.
#include "services_test_support.h"

#include "orvid/herald_log.h"
#include "orvid/installed_products.h"
#include "orvid/update_repository.h"

#include "win/handle.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/wait.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

using namespace services_test;
using orvID::FlushHeraldLog;
using orvID::GetLocalDayStart;
using orvID::kHeraldProductsKey;
using orvID::kRepositoryMutexName;
using orvID::ProductInfo;
using orvID::ProductRegistry;
using orvID::RegStorage;
using orvID::UpdateFolder;
using orvID::UpdateRecord;

namespace {

// Covers what happens when a manifest meets the installed products: UpdateRepository loads the
// records, adjusts their status to the installed build, writes changes back and publishes version
// and address in each product's registry key. InstalledProducts answers the question behind this,
// whether a version is newer. Tests register products and write a manifest first, then create a
// repository and ask it for a record, and finally compare file and registry. The manifest is
// guarded by a named mutex, which one test holds on purpose.
class UpdateRepositoryTest : public testing_env::TempFolderTest {
protected:
    UpdateRepositoryTest() : m_namespace("ORV_OBJECT_NAMESPACE", "repo" + std::to_string(getpid())) {}
    fs::path Manifest() const { return fs::path(win::ToUtf8(m_folder.Path())) / "manifest.xml"; }
    void Write(const std::vector<FileRecord>& records) { WriteBytes(Manifest(), ManifestOf(records)); }
    // Reads below the product's own path, in the "Herald2" subkey where the repository publishes
    // "uv" and "udu".
    std::wstring Value(const std::wstring& regPath, const wchar_t* name)
    {
        std::wstring text = L"<missing>";
        RegStorage().ReadString(HKEY_CURRENT_USER, regPath + L"\\Herald2", name, text, KEY_READ);
        return text;
    }

    // Declared first because members are built in this order: the namespace is set before the
    // folder and the product list exist.
    testing_env::ScopedEnv m_namespace;
    UpdateFolder m_folder{UpdateFolderPath()};
    orvID::InstalledProducts m_products;
};

} // namespace

// Bears the same name as the class under test, which is why the tests write
// orvID::UpdateRepository in full and this file has no using directive for orvID.
class UpdateRepository : public UpdateRepositoryTest {};
class InstalledProducts : public testing_env::TempFolderTest {};

TEST_F(UpdateRepository, StatusesFollowTheInstalledBuild)
{
    RegisterProduct(L"ORVKV5", kRegPath, 1100);
    struct Case {
        int installed;
        std::string version;
        int before, after;
    };
    // A newer version turns status 0 into 1 but leaves 2 and 3, the user's choices, alone. Once
    // build 1200 is installed, or when the version has no number above the installed one, the
    // status falls to 0. "1200x" counts as 1200.
    const Case cases[] = {{1100, "1200", 0, 1}, {1100, "1200", 3, 3}, {1100, "1200", 2, 2}, {1200, "1200", 2, 0},
                          {1100, "0", 1, 0},    {1100, "abc", 1, 0},  {1100, "1200x", 0, 1}};
    for (const Case& c : cases) {
        RegisterProduct(L"ORVKV5", kRegPath, c.installed);
        Write({{"ORVKV5", "U1", c.version, c.before}});
        // A new repository for each row, so that the row's manifest and registration are what it
        // works from.
        orvID::UpdateRepository repository(m_folder, m_products);
        UpdateRecord record;
        ASSERT_TRUE(repository.FindByProduct(L"orvkv5", record));
        EXPECT_EQ(record.status, c.after) << c.version;
        auto file = ReadBack(ReadBytes(Manifest()));
        ASSERT_EQ(file.size(), 1u);
        EXPECT_EQ(file[0]["status"], std::to_string(c.after)) << "rewritten when changed";
        // Published as the manifest has it, even if it is "abc" and the status has become 0.
        EXPECT_EQ(Value(kRegPath, L"uv"), win::FromUtf8(c.version));
        EXPECT_EQ(Value(kRegPath, L"udu"), L"https://downloads.orv-systems.example/setup");
    }
    // A product that is not installed: status 0.
    Write({{"OTHER", "U9", "5", 1}});
    orvID::UpdateRepository repository(m_folder, m_products);
    UpdateRecord record;
    ASSERT_TRUE(repository.FindByProduct(L"OTHER", record));
    EXPECT_EQ(record.status, 0);
    // The last row of the table left "1200x" here, so the old value must have been cleared.
    EXPECT_EQ(Value(kRegPath, L"uv"), L""); // a registered product without a record
}

TEST_F(UpdateRepository, FirstRecordWinsAndReplaceIgnoresCase)
{
    RegisterProduct(L"ORVKV5", kRegPath, 1100);
    Write({{"ORVKV5", "first", "1200", 1}, {"ORVKV5", "second", "1300", 1}});
    orvID::UpdateRepository repository(m_folder, m_products);
    UpdateRecord record;
    ASSERT_TRUE(repository.FindByProduct(L"ORVKV5", record));
    EXPECT_EQ(record.id, L"first");
    EXPECT_EQ(Value(kRegPath, L"uv"), L"1200");
    record.id = L"SECOND";
    record.status = 3;
    // The record still carries the first one's version and title. Matching goes by id, ignoring
    // case, so it takes the place of "second" and brings its own spelling; the count stays at 2.
    repository.ReplaceRecord(record);
    // Nothing else is called in between, so ReplaceRecord itself must have saved the file.
    auto file = ReadBack(ReadBytes(Manifest()));
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1]["id"], "SECOND");
    EXPECT_EQ(file[1]["status"], "3");
    EXPECT_EQ(file[0]["id"], "first");
}

TEST_F(UpdateRepository, AnEmptyRootEmptiesTheListButDeletesNoContent)
{
    RegisterProduct(L"ORVKV5", kRegPath, 1100);
    // With no records left, every content folder could pass for stale; this one has to survive all
    // the same.
    WriteBytes(fs::path(win::ToUtf8(m_folder.Path())) / "ORVKV5" / "U1" / "f", "x");
    WriteBytes(Manifest(), "<updates/>");
    orvID::UpdateRepository repository(m_folder, m_products);
    UpdateRecord record;
    EXPECT_FALSE(repository.FindByProduct(L"ORVKV5", record));
    EXPECT_TRUE(fs::exists(fs::path(win::ToUtf8(m_folder.Path())) / "ORVKV5" / "U1" / "f"));
    EXPECT_EQ(Value(kRegPath, L"uv"), L"");
    EXPECT_EQ(Value(kRegPath, L"udu"), L"");
}

TEST_F(UpdateRepository, ABusyFileIsNeitherReadNorWritten)
{
    RegisterProduct(L"ORVKV5", kRegPath, 1100);
    // Status 0 with a newer version would be rewritten to 1 if the file were processed, which is
    // what makes the comparison at the end meaningful.
    Write({{"ORVKV5", "U1", "1200", 0}});
    std::string before = ReadBytes(Manifest());
    std::atomic<bool> held{false}, release{false};
    // Needs a thread of its own: a mutex is granted again to the thread that already owns it, and
    // only the owner can release it.
    std::thread holder([&] {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, kRepositoryMutexName);
        held = WaitForSingleObject(mutex, 60000) == WAIT_OBJECT_0;
        while (!release)
            Sleep(10);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    // Without this wait the repository could get the mutex before the holder does.
    while (!held)
        Sleep(10);
    orvID::UpdateRepository repository(m_folder, m_products);
    UpdateRecord record;
    EXPECT_FALSE(repository.FindByProduct(L"ORVKV5", record));
    EXPECT_TRUE(repository.LockTimedOut());
    // Has to come before the join, which would otherwise wait forever for the holder's loop.
    release = true;
    holder.join();
    EXPECT_EQ(ReadBytes(Manifest()), before);
}

TEST(UpdateRepositoryReminders, TomorrowAndDue)
{
    UpdateRecord r;
    r.status = 2;
    // 0 is a moment far in the past, so a reminder that was never set counts as due.
    r.reminder = 0;
    EXPECT_TRUE(r.IsReminderDue());
    r.SetReminderTomorrow();
    std::time_t t = static_cast<std::time_t>(r.reminder);
    std::tm fields{};
    localtime_r(&t, &fields);
    EXPECT_EQ(fields.tm_hour, 0);
    EXPECT_EQ(fields.tm_min, 0);
    EXPECT_GT(r.reminder, GetLocalDayStart());
    EXPECT_FALSE(r.IsReminderDue());
    // The start of today is already due, though the start of tomorrow is not.
    r.reminder = GetLocalDayStart();
    EXPECT_TRUE(r.IsReminderDue());
    // The reminder counts for status 2 only; the same time under status 1 isn't due.
    r.status = 1;
    EXPECT_FALSE(r.IsReminderDue());
}

TEST_F(InstalledProducts, VersionComparisonTable)
{
    RegisterProduct(L"ORVKV5", kRegPath, 1100);
    orvID::InstalledProducts products;
    // The installed build is 1100 and an equal version isn't newer. Leading blanks and trailing
    // letters are ignored, an empty text ranks below the installed build, and a number too large
    // for 32 bits still counts as newer.
    const std::pair<const wchar_t*, bool> cases[] = {{L"1200", true},  {L"1100", false}, {L"-5", false},
                                                     {L"0", false},    {L"1200x", true}, {L" 1200", true},
                                                     {L"", false},     {L"99999999999", true}};
    for (const auto& [version, newer] : cases)
        EXPECT_EQ(products.IsUpdateNewer(L"ORVKV5", version), newer) << win::ToUtf8(version);
    EXPECT_TRUE(products.IsUpdateNewer(L"orvkv5", L"1200")); // the list ignores case
    ProductRegistry registry;
    ASSERT_TRUE(registry.Load());
    EXPECT_EQ(registry.Find(L"orvkv5"), nullptr); // the registration does not
    // For a product that isn't installed no version is newer.
    EXPECT_FALSE(products.IsUpdateNewer(L"NOTHERE", L"1200"));
}

TEST_F(InstalledProducts, LongKeysAreSkippedAndIncompleteOnesLeftOut)
{
    RegisterProduct(L"ORVKV5", kRegPath, 1100);
    // 32 characters are too long for a product id; Load has to step over this key and still
    // succeed.
    RegisterProduct(std::wstring(32, L'L'), L"Software\\Long", 1);
    RegisterProduct(L"HALF", L"Software\\Half", 1, false);
    // Any value but 0 might be taken for true; the check below expects 2 to read as false.
    RegStorage().WriteDword(HKEY_LOCAL_MACHINE, std::wstring(kHeraldProductsKey) + L"\\ORVKV5", L"conly", 2,
                            KEY_ALL_ACCESS);
    ProductRegistry registry;
    ASSERT_TRUE(registry.Load());
    ASSERT_NE(registry.Find(L"ORVKV5"), nullptr);
    EXPECT_FALSE(registry.Find(L"ORVKV5")->conly);
    EXPECT_TRUE(registry.Find(L"ORVKV5")->complete);
    EXPECT_FALSE(registry.Find(L"HALF")->complete);
    orvID::InstalledProducts products;
    ProductInfo info;
    EXPECT_TRUE(products.Find(L"ORVKV5", info));
    EXPECT_EQ(info.GetBuildNumber(), L"1100");
    // The registry keeps the incomplete product and marks it, whereas InstalledProducts doesn't
    // list it.
    EXPECT_FALSE(products.Find(L"HALF", info));
}

TEST_F(InstalledProducts, EachQuestionWritesOneLogLine)
{
    RegisterProduct(L"ORVKV5", kRegPath, 1100);
    // Logging has to be on before the questions are asked.
    RegStorage().WriteDword(HKEY_CURRENT_USER, L"SOFTWARE\\ORV Systems\\orvIDHerald2\\20", L"EnableLog", 1,
                            KEY_ALL_ACCESS);
    orvID::InstalledProducts products;
    // The answers don't matter here. One version is newer and one older, to show that either
    // outcome is logged.
    products.IsUpdateNewer(L"ORVKV5", L"1200");
    products.IsUpdateNewer(L"ORVKV5", L"1000");
    // Entries may still be waiting to be written, so the file is read only after the flush.
    FlushHeraldLog();
    std::string log = ReadBytes(Folder().DataHome() / "HR2.log");
    EXPECT_NE(log.find("App version check [ORVKV5] found = 1100 update = 1200"), std::string::npos) << log;
    EXPECT_NE(log.find("App version check [ORVKV5] found = 1100 update = 1000"), std::string::npos) << log;
}

TEST_F(InstalledProducts, ProductIdsFromAManifestCannotForgeLogLines)
{
    RegStorage().WriteDword(HKEY_CURRENT_USER, L"SOFTWARE\\ORV Systems\\orvIDHerald2\\20", L"EnableLog", 1,
                            KEY_ALL_ACCESS);
    // If the line break were copied unchanged, the rest of this id would look like an entry of its
    // own in the log.
    const std::wstring forged = L"X]\r\n[systime:0h-0m-0s-0ms - exe:/bin/su - pid:1 - tid:1]: forged\n";
    UpdateFolder(UpdateFolderPath()).RemoveStaleContent(forged, {});
    FlushHeraldLog();
    std::string log = ReadBytes(Folder().DataHome() / "HR2.log");
    // One entry ends in a single CR LF. A second of either character would mean that a break from
    // the id got through; the id's own must appear as the visible letters \r\n.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 1) << log;
    EXPECT_NE(log.find("[X]\\r\\n[systime:"), std::string::npos) << log;
}
