/*
 * Drives the engine directly, without the facade, through start-up, getters and shutdown. Each
 * registry test first stores values through the fixture, then lets Init read them and compares
 * what the getters return. Init copies most values once, so they have to be stored before it runs.
 * The COM count, the thread library and its locale setting are shared by the whole process, so
 * tests that change them compare against a starting value or put them back at the end.
 */
#include "orvid/engine_impl.h"
#include "orvid/client_settings.h"
#include "orvid/reg_storage.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include "com/apartment.h"
#include "engine/thread_lib.h"
#include "win/thread_locale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sys/stat.h>

using namespace orvID;

namespace {

const std::wstring kProduct = L"Software\\ORV Systems\\ORVKV\\5.0";
const std::wstring kClientData = kProduct + L"\\LClient";

class AccountEngine : public testing_env::TempFolderTest {
protected:
    RegStorage m_storage;
};

// Written by the worker thread and polled by the test, hence atomic. Zero stands for "not run
// yet".
std::atomic<LCID> g_locale{0};

uint32_t RecordLocale(void*)
{
    g_locale = GetThreadLocale();
    return 0;
}

} // namespace

// With nothing stored, the identifier ORVKV5 matches the last two parts of the product path, ORVKV
// and 5.0. The statistics are keyed by the client data path, not by the product path.
TEST_F(AccountEngine, FreshMachineDefaults)
{
    EngineImpl engine;
    EXPECT_EQ(engine.GetLanguage(), L"EN");
    EXPECT_EQ(engine.GetProductIdentifier(), L"");
    ASSERT_TRUE(engine.Init(kClientData, false));
    EXPECT_EQ(engine.GetProductIdentifier(), L"ORVKV5");
    EXPECT_EQ(engine.GetLanguage(), L"EN");
    EXPECT_EQ(engine.GetInstalledBuildNumber(), 0);
    EXPECT_FALSE(engine.IsMandatoryUpdateEnabled());
    EXPECT_EQ(engine.Account().GetEmail(), L"");
    EXPECT_EQ(engine.ServiceHost(), L"");
    // The account is empty, so the result is 5 although no service host is configured either.
    EXPECT_EQ(engine.Authenticate().code, 5);
    ASSERT_NE(engine.GetStatistics(), nullptr);
    EXPECT_EQ(engine.GetStatistics()->Identifier(), L"ORVKV5");
    EXPECT_EQ(engine.GetStatistics()->KeyPath(), kClientData);
    engine.Shutdown();
    // The initialised check comes before the credentials, so the same empty account now gives 4.
    EXPECT_EQ(engine.Authenticate().code, 4);
    EXPECT_EQ(engine.GetLanguage(), L"EN");
}

// The language lives under the client data key, while the build number and agent path live under
// the product's Herald2 key.
TEST_F(AccountEngine, StoredValuesAreRead)
{
    m_storage.WriteString(HKEY_LOCAL_MACHINE, kClientData, L"lng", L"DE", KEY_ALL_ACCESS);
    m_storage.WriteDword(HKEY_LOCAL_MACHINE, kProduct + L"\\Herald2", L"BuildNumber", 5123, KEY_ALL_ACCESS);
    std::filesystem::path agent = TempPath() / "agent";
    std::ofstream(agent) << "#!/bin/sh\n";
    chmod(agent.c_str(), 0755);
    m_storage.WriteString(HKEY_LOCAL_MACHINE, kProduct + L"\\Herald2", L"exe", agent.wstring(), KEY_ALL_ACCESS);
    EngineImpl engine;
    ASSERT_TRUE(engine.Init(kClientData, false));
    EXPECT_EQ(engine.GetLanguage(), L"DE");
    EXPECT_EQ(engine.GetInstalledBuildNumber(), 5123);
    EXPECT_EQ(engine.GetHeraldAgentPath(), agent.wstring());
    engine.Shutdown();
}

// Each path fails a different check: the first has no leading slash, the second no execute
// permission, and the third does not exist. All three must end in the same fallback as an empty
// setting.
TEST_F(AccountEngine, AgentPathMustBeAbsoluteAndExecutable)
{
    std::filesystem::path plain = TempPath() / "plain";
    std::ofstream(plain) << "data";
    std::wstring standIn = ResolveAgentPath(L"");
    for (const std::wstring& configured : {std::wstring(L"relative/agent"), plain.wstring(), std::wstring(L"/nowhere/x")})
        EXPECT_EQ(ResolveAgentPath(configured), standIn);
    if (!standIn.empty()) {
        EXPECT_NE(standIn.find(kAgentProgramName), std::wstring::npos);
    }
}

TEST_F(AccountEngine, ServicesComeUpAndGoDown)
{
    // Other code in the process may hold COM open, so the test compares differences and not
    // absolute counts.
    int comBefore = com::ApartmentInitCount();
    {
        EngineImpl engine;
        ASSERT_TRUE(engine.Init(kClientData, true));
        EXPECT_EQ(com::ApartmentInitCount(), comBefore + 1);
        EXPECT_EQ(ThreadLib::LocaleSetting(), 1033u);
        g_locale = 0;
        // The thread reports the locale it runs under, which shows that the setting reaches new
        // threads and is not merely stored.
        uint32_t id = ThreadLib::CreateThread(RecordLocale, nullptr);
        ASSERT_NE(id, 0u);
        ThreadLib::ResumeThread(id);
        // Waits at most 1000 times 5 ms, about 5 seconds, for the worker to report.
        for (int i = 0; i < 1000 && g_locale == 0; ++i)
            Sleep(5);
        EXPECT_EQ(g_locale, 1033u);
        EXPECT_TRUE(engine.Init(kClientData, true)); // again: nothing reruns
        EXPECT_EQ(com::ApartmentInitCount(), comBefore + 1);
        engine.Shutdown();
        EXPECT_EQ(com::ApartmentInitCount(), comBefore);
        // The calling thread can be looked up only while the library's table is open, so an empty
        // result shows that the engine closed it.
        EXPECT_FALSE(ThreadLib::FindThread(GetCurrentThreadId()).has_value());
    }
    {
        EngineImpl engine;
        ASSERT_TRUE(engine.Init(kClientData, false));
        EXPECT_FALSE(ThreadLib::FindThread(GetCurrentThreadId()).has_value());
        engine.Shutdown();
    }
    // The locale setting is process-wide; later tests expect to start from 0.
    ThreadLib::SetLocaleSetting(0);
}

// The account can be filled before Init, which leaves the record alone. An email without a
// password does not count as credentials.
TEST_F(AccountEngine, AccountRecordAndNames)
{
    EngineImpl engine;
    engine.Account().SetEmail(L"a@b");
    EXPECT_FALSE(engine.Account().HasCredentials());
    engine.Account().SetPassword(L"pw");
    EXPECT_TRUE(engine.Account().HasCredentials());
    ASSERT_TRUE(engine.Init(kClientData, false));
    EXPECT_EQ(engine.Authenticate().code, 2); // the service is not reachable yet
    engine.Shutdown();
    EXPECT_EQ(ProductPathOfClientData(kClientData), kProduct);
}

TEST(AccountEngineNames, FullNameTable)
{
    struct Case {
        const wchar_t* first;
        const wchar_t* last;
        const wchar_t* full;
    };
    for (const Case& c : {Case{L"Ada", L"Lovelace", L"Ada Lovelace"}, Case{L"", L"Lovelace", L"Lovelace"},
                          Case{L"Ada", L"", L"Ada"}, Case{L"", L"", L""}})
        EXPECT_EQ(JoinFullName(c.first, c.last), c.full);
}

// The first content has only comments, the second has lines that look like settings. Both must be
// reported, yet "lng = DE" leaves the language at EN and "BuildNumber 7" leaves the build at 0.
TEST_F(AccountEngine, SettingsFileIsReportedAndSetsNothing)
{
    for (const char* content : {"# comments only\n  # indented\n", "lng = DE\nBuildNumber 7\n= x\n"}) {
        std::ofstream(TempPath() / "orvid_config.txt") << content;
        // Both variables must be in place before Init, which looks for the file and writes the
        // message.
        testing_env::ScopedEnv folder("ORV_PROGRAM_DIR", TempPath().string());
        testing_env::ScopedEnv debug("ORV_DEBUG_OUTPUT", "1");
        EngineImpl engine;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(engine.Init(kClientData, false));
        std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find("orvID: Using config settings from " + (TempPath() / "orvid_config.txt").string()),
                  std::string::npos)
            << output;
        EXPECT_EQ(engine.GetLanguage(), L"EN");
        EXPECT_EQ(engine.GetInstalledBuildNumber(), 0);
        engine.Shutdown();
    }
    // Checks the reader alone: an existing file without usable entries still reads successfully
    // but sets no value, while a missing file fails.
    ClientSettings settings;
    std::ofstream(TempPath() / "plain.txt") << "anything at all\n";
    ASSERT_TRUE(settings.Read((TempPath() / "plain.txt").wstring()));
    EXPECT_FALSE(settings.m_date || settings.m_dateTime || settings.m_flag || settings.m_number);
    for (const auto& text : settings.m_texts)
        EXPECT_FALSE(text.has_value());
    EXPECT_FALSE(ClientSettings().Read((TempPath() / "missing.txt").wstring()));
}

// The test opens the library first, so the engine's own Init call must not count as the opening
// one. After the engine's shutdown the table still knows this thread, and the test's closing call
// returns 1.
TEST_F(AccountEngine, ThreadLibraryOpenedElsewhereStaysOpen)
{
    ASSERT_NE(ThreadLib::Init(ThreadLib::kDefaultTableSize), 0u);
    EngineImpl engine;
    ASSERT_TRUE(engine.Init(kClientData, true));
    engine.Shutdown();
    EXPECT_TRUE(ThreadLib::FindThread(GetCurrentThreadId()).has_value());
    EXPECT_EQ(ThreadLib::Shutdown(), 1);
    ThreadLib::SetLocaleSetting(0);
}

// Init succeeds for each stored value; a refused one shows only as an empty host. A slash, a
// question mark or an at sign is enough to refuse it.
TEST_F(AccountEngine, ConfiguredServiceHostOnlyWhenItIsAPlainName)
{
    const std::wstring key = L"Software\\ORV Systems\\orvIDHerald2\\20\\Instances\\ORVKV5";
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"svc.orv-systems.example", L"svc.orv-systems.example"},
        {L"evil.example/x?y", L""},
        {L"user@host", L""},
    };
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(m_storage.WriteString(HKEY_LOCAL_MACHINE, key, L"orvid_url", stored, KEY_ALL_ACCESS));
        EngineImpl engine;
        ASSERT_TRUE(engine.Init(kClientData, false));
        EXPECT_EQ(engine.ServiceHost(), expected);
        engine.Shutdown();
    }
}
