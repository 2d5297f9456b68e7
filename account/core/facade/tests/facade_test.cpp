// The main program's view of the real liborvidclient.so, on an empty registry and folders.
#include "orvid/orvid_client.h"
#include "orvid/reg_storage.h"
#include "engine/thread_lib.h"
#include "testing/process.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <thread>

using namespace orvID;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::wstring kProduct = L"Software\\ORV Systems\\ORVKV\\5.0";

// What the main program hands to the client.
class HostContext : public AppContext {
public:
    const wchar_t* GetProductName() override { return L"Lumora Video Converter 5"; }
    const wchar_t* GetProductTitle() override { return L"Lumora Video Converter 5"; }
    // The string has static storage, so the returned pointer outlives every call.
    const wchar_t* GetProductRegistryPath() override { return kProduct.c_str(); }
    void GetColors(UIColors*) override {}
    int OnClientRequest(int) override { return 0; }
};

// Bytes 0 and 3 are m_first and m_useThreadLibrary. After the memset m_fifth is false, unlike the
// constructor's default of true.
ClientOptions HostOptions()
{
    ClientOptions options;
    std::memset(static_cast<void*>(&options), 0, sizeof options); // filled without the constructor, as the program does
    reinterpret_cast<uint8_t*>(&options)[0] = 1;
    reinterpret_cast<uint8_t*>(&options)[3] = 1;
    return options;
}

class AccountFacade : public testing_env::TempFolderTest {
protected:
    // Process id and counter make the namespace differ between test processes and between tests,
    // so an agent left from one test does not meet the next.
    AccountFacade() : m_namespace("ORV_OBJECT_NAMESPACE", "facade" + std::to_string(getpid()) + "_" + std::to_string(++s_count)) {}
    // Runs even when a test stopped early. The client goes down first, then the agent is told to
    // quit and gets up to 10 seconds for it.
    void TearDown() override
    {
        GetOrvIDClient()->Uninitialize();
        testing_process::ChildProcess kill(testing_process::FindTestProgram("orvidherald2").string(), {"/kill"});
        kill.Wait(10s);
    }
    // Opens the log anew at each call and gives an empty string while the file does not exist, so
    // tests can poll it before the agent has written anything.
    std::string AgentLog()
    {
        std::ifstream in(Folder().DataHome() / "ORV Systems" / "orvIDHerald2" / "20" / "agent.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    static inline int s_count = 0;
    testing_env::ScopedEnv m_namespace;
    HostContext m_context;
    ClientOptions m_options = HostOptions();
    RegStorage m_storage;
};

// Used both before Initialize and after Uninitialize, since the two states must look the same to
// the host. The name, extra-info and email getters leave the buffer alone, while the language and
// identifier getters empty it.
void ExpectNotInitialised(IOrvIDClient* client)
{
    wchar_t buffer[40] = L"untouched";
    EXPECT_EQ(client->RunStartupTasks(nullptr), 3);
    EXPECT_FALSE(client->CheckForUpdates(nullptr, 1, true));
    EXPECT_FALSE(client->OpenMessageCenter(nullptr));
    EXPECT_EQ(client->GetUserFullName(buffer, 40), 0);
    EXPECT_EQ(client->GetUserExtraInfo(buffer, 40), 0);
    EXPECT_EQ(client->GetUserEmail(buffer, 40), 0);
    EXPECT_EQ(std::wstring(buffer), L"untouched");
    // An arbitrary value that must survive, because code 4 is returned before the length is reset.
    int length = 77;
    EXPECT_EQ(client->GetUserToken(buffer, 40, &length), 4);
    EXPECT_EQ(length, 77);
    client->GetLanguage(buffer);
    EXPECT_EQ(buffer[0], 0);
    // Fills the buffer again so that the next check proves this getter clears it by itself.
    buffer[0] = L'x';
    client->GetProductIdentifier(buffer);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetOrvIDHerald(), nullptr);
    EXPECT_EQ(GetOrvIDBannerAds(), nullptr);
    EXPECT_EQ(GetOrvIDStatistics(), nullptr);
    // The client object is available in any state, unlike the three other interfaces.
    EXPECT_EQ(GetOrvIDClient(), client);
}

} // namespace

// Follows one client through its life: not up, up, down and up again with a registration in place.
TEST_F(AccountFacade, FreshMachine)
{
    IOrvIDClient* client = GetOrvIDClient();
    ASSERT_NE(client, nullptr);
    ExpectNotInitialised(client);
    client->Uninitialize(); // harmless before Initialize
    uint64_t lrt = 0;
    // The early Uninitialize had no herald, so no last-run time may have been stored.
    EXPECT_FALSE(m_storage.ReadQword(HKEY_CURRENT_USER, kProduct + L"\\Herald2", L"lrt", lrt, KEY_READ));

    ASSERT_TRUE(client->Initialize(&m_context, &m_options));
    EXPECT_TRUE(client->Initialize(&m_context, &m_options));
    wchar_t id[40];
    client->GetProductIdentifier(id);
    EXPECT_EQ(std::wstring(id), L"ORVKV5");
    wchar_t language[8];
    client->GetLanguage(language);
    EXPECT_EQ(std::wstring(language), L"EN");

    EXPECT_EQ(client->RunStartupTasks(nullptr), 1);
    // The second call must return the remembered 1 without starting another agent; the log is
    // checked for that below.
    EXPECT_EQ(client->RunStartupTasks(nullptr), 1);
    // Polls for at most 500 times 20 ms, about 10 seconds.
    for (int i = 0; i < 500 && AgentLog().find("/start") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    // Gives an unwanted second start time to reach the log before it is read.
    std::this_thread::sleep_for(200ms);
    std::string log = AgentLog();
    size_t first = log.find(" /start ");
    ASSERT_NE(first, std::string::npos) << log;
    // Searches on from just behind the first match, so a second "/start" anywhere later in the log
    // fails the test.
    EXPECT_EQ(log.find(" /start ", first + 1), std::string::npos) << log;

    ASSERT_NE(GetOrvIDHerald(), nullptr);
    EXPECT_EQ(GetOrvIDHerald()->GetUnreadMessageCount(), 0);
    ASSERT_NE(GetOrvIDStatistics(), nullptr);
    EXPECT_EQ(GetOrvIDStatistics()->GetMaxNameLength(), 16);
    IOrvIDBannerAds* banners = GetOrvIDBannerAds();
    ASSERT_NE(banners, nullptr);
    EXPECT_EQ(banners->GetCount(), 0u);
    EXPECT_EQ(banners->GetAt(0), nullptr);
    EXPECT_FALSE(client->CheckForUpdates(nullptr, 2, false));
    int length = 0;
    // No account data exists, so the engine answers 5; the size of the buffer does not matter at
    // that point.
    EXPECT_EQ(client->GetUserToken(nullptr, 0, &length), 5);
    EXPECT_EQ(client->GetUserFullName(nullptr, 0), 0);

    uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    client->Uninitialize();
    ASSERT_TRUE(m_storage.ReadQword(HKEY_CURRENT_USER, kProduct + L"\\Herald2", L"lrt", lrt, KEY_READ));
    // The stored time must lie between the moment before the call and 5 seconds later, which
    // leaves room for a slow machine.
    EXPECT_GE(lrt, before);
    EXPECT_LE(lrt, before + 5);
    ExpectNotInitialised(client);

    // A registration of this product supplies its id.
    m_storage.WriteString(HKEY_LOCAL_MACHINE, L"Software\\ORV Systems\\orvIDHerald2\\20\\Products\\LumoraKV5",
                          L"reg_path", kProduct, KEY_ALL_ACCESS);
    // The identifier is looked up again at each start, so the registration now replaces ORVKV5.
    ASSERT_TRUE(client->Initialize(&m_context, &m_options));
    client->GetProductIdentifier(id);
    EXPECT_EQ(std::wstring(id), L"LumoraKV5");
}

// The arguments are checked before anything is stored or started, so the client must still look
// untouched afterwards.
TEST_F(AccountFacade, NullArgumentsFail)
{
    EXPECT_FALSE(GetOrvIDClient()->Initialize(nullptr, &m_options));
    EXPECT_FALSE(GetOrvIDClient()->Initialize(&m_context, nullptr));
    ExpectNotInitialised(GetOrvIDClient());
}

// The buffer holds 8 characters: "1234567" needs 7 plus the terminator and fits, "12345678" needs
// 9 and comes back empty, not cut. The case without a stored value has to run first, because the
// later ones leave "lng" in the registry.
TEST_F(AccountFacade, LanguageTable)
{
    struct Case {
        std::optional<std::wstring> stored;
        std::wstring expected;
    };
    for (const Case& c : {Case{std::nullopt, L"EN"}, Case{L"DE", L"DE"}, Case{L"1234567", L"1234567"},
                          Case{L"12345678", L""}}) {
        if (c.stored)
            m_storage.WriteString(HKEY_LOCAL_MACHINE, kProduct + L"\\LClient", L"lng", *c.stored, KEY_ALL_ACCESS);
        ASSERT_TRUE(GetOrvIDClient()->Initialize(&m_context, &m_options));
        // Filled in advance, so an empty result shows that the getter wrote the terminator itself.
        wchar_t buffer[8] = L"xxxxxxx";
        GetOrvIDClient()->GetLanguage(buffer);
        EXPECT_EQ(std::wstring(buffer), c.expected);
        GetOrvIDClient()->Uninitialize();
    }
}

TEST_F(AccountFacade, MessageCenterWithoutAnAgentShowsNothingWithoutOwner)
{
    // Points the program folder at an empty one, so the fallback agent is not found either.
    testing_env::ScopedEnv emptyProgramFolder("ORV_PROGRAM_DIR", TempPath().string());
    ASSERT_TRUE(GetOrvIDClient()->Initialize(&m_context, &m_options));
    // With a null owner no message box opens, which would otherwise hold up the test.
    EXPECT_FALSE(GetOrvIDClient()->OpenMessageCenter(nullptr));
    ASSERT_NE(GetOrvIDHerald(), nullptr);
    EXPECT_FALSE(GetOrvIDHerald()->OpenMessageCenter());
}

// A true result says only that the start was accepted, so the test also waits for "/showui" in the
// agent's log.
TEST_F(AccountFacade, MessageCenterStartsTheAgent)
{
    ASSERT_TRUE(GetOrvIDClient()->Initialize(&m_context, &m_options));
    EXPECT_TRUE(GetOrvIDClient()->OpenMessageCenter(nullptr));
    for (int i = 0; i < 500 && AgentLog().find("/showui") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(AgentLog().find("/showui"), std::string::npos);
}

TEST_F(AccountFacade, HostThreadLibraryIsLeftAlone)
{
    // The host runs its own thread library; the client's start and shutdown of its copy
    // must not reset the host's table.
    ASSERT_NE(ThreadLib::Init(ThreadLib::kDefaultTableSize), 0u);
    ASSERT_TRUE(ThreadLib::FindThread(GetCurrentThreadId()).has_value());
    ASSERT_TRUE(GetOrvIDClient()->Initialize(&m_context, &m_options)); // thread-library flag set
    EXPECT_TRUE(ThreadLib::FindThread(GetCurrentThreadId()).has_value());
    // The client sets locale 1033 in its own copy; the host's setting must stay 0.
    EXPECT_EQ(ThreadLib::LocaleSetting(), 0u);
    GetOrvIDClient()->Uninitialize();
    EXPECT_TRUE(ThreadLib::FindThread(GetCurrentThreadId()).has_value());
    // The result 1 shows that the host's table was still open until this call.
    EXPECT_EQ(ThreadLib::Shutdown(), 1);
}

// Lists the library's dynamic symbols with nm, with C++ names made readable, and checks each line.
// Functions show as T, or as W when weak.
TEST(AccountFacadeExports, OnlyTheFactoriesAndClassesAreExported)
{
    std::string command = std::string("nm -D -C --defined-only '") + ORV_CLIENT_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char line[1024];
    int factories = 0;
    while (fgets(line, sizeof line, pipe)) {
        std::string text = line;
        all += text;
        // An exported thread library could be merged with the host's copy by the dynamic linker,
        // and both would then share one table.
        EXPECT_EQ(text.find("ThreadLib"), std::string::npos) << text;
        if (text.find(" T ") == std::string::npos && text.find(" W ") == std::string::npos)
            continue; // version nodes and the like
        EXPECT_NE(text.find("orvID::"), std::string::npos) << text;
        if (text.find("orvID::GetOrvID") != std::string::npos)
            ++factories;
    }
    pclose(pipe);
    // One for each of client, banners, statistics and herald; a new factory needs this number
    // raised.
    EXPECT_EQ(factories, 4) << all;
    EXPECT_NE(all.find("orvID::UIColors::UIColors()"), std::string::npos);
    EXPECT_NE(all.find("orvID::ClientOptions::ClientOptions()"), std::string::npos);
}

// Also pins the memory layout, because hosts may fill these objects byte by byte, as HostOptions
// does.
TEST(AccountValueClasses, DefaultsAndCopies)
{
    UIColors colors;
    EXPECT_EQ(colors.GetLinkColor(), 0x00FF0000u);
    EXPECT_EQ(colors.GetEditHintTextColor(), 0x00B4B4B4u);
    EXPECT_EQ(colors.GetMissingFieldTextColor(), 0x002828FFu);
    UIColors four(1, 2, 3, 4);
    EXPECT_EQ(four.GetBackgroundColor(), 1u);
    EXPECT_EQ(four.GetTextColor(), 2u);
    EXPECT_EQ(four.GetLinkColor(), 3u);
    EXPECT_EQ(four.GetHeaderColor(), 4u);
    // The constructor with four colours must still set the two it does not take.
    EXPECT_EQ(four.GetEditHintTextColor(), 0x00B4B4B4u);
    EXPECT_EQ(four.GetMissingFieldTextColor(), 0x002828FFu);
    colors = four;
    EXPECT_EQ(colors.GetHeaderColor(), 4u);
    colors.SetMissingFieldTextColor(9);
    EXPECT_EQ(colors.GetMissingFieldTextColor(), 9u);

    ClientOptions options;
    EXPECT_FALSE(options.m_first);
    EXPECT_FALSE(options.m_second);
    EXPECT_FALSE(options.m_third);
    EXPECT_TRUE(options.m_useThreadLibrary);
    EXPECT_TRUE(options.m_fifth);
    options.m_values[1] = 7;
    ClientOptions copy(options);
    // Compares just the five flags at the start; padding may follow them, and its content is not
    // defined.
    EXPECT_EQ(std::memcmp(&copy, &options, 5), 0);
    EXPECT_EQ(copy.m_values[1], 7);
    // The array has to begin at byte 6, which puts two-byte elements 1 and 2 at bytes 8 and 10. A
    // changed layout stops the build here.
    static_assert(offsetof(ClientOptions, m_values) + 2 == 8);
    static_assert(offsetof(ClientOptions, m_values) + 4 == 10);
}
