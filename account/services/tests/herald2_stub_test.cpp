/*
 * Exercises Herald2Stub through the registry values under the product's Herald2 key, along with
 * the Statistics counters and the copy into host buffers. The fixture writes the values, builds a
 * stub for a product with build 100 and checks what it reports or starts. Launches go to a
 * recorder script that appends its arguments to calls.txt, so that file shows what was run. A
 * start lands with a delay: tests that expect one poll the file, while those that expect none wait
 * before checking that it is missing. The shell opener is shared state, so tests that set it clear
 * it at the end.
 */
#include "orvid/banner_ads.h"
#include "orvid/herald2_stub.h"
#include "orvid/reg_storage.h"
#include "orvid/statistics.h"
#include "testing/temp_folder.h"

#include "gui/shellapi.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace orvID;

namespace {

const std::wstring kProduct = L"Software\\ORV Systems\\ORVKV\\5.0";
const std::wstring kHerald = kProduct + L"\\Herald2";

class HeraldStub : public testing_env::TempFolderTest {
protected:
    // The default build of 100 is the number the "uv" values in the tests are measured against. An
    // empty agent means there is no program to start.
    std::unique_ptr<Herald2Stub> Stub(const std::wstring& id = L"ORVKV5", const std::wstring& agent = L"",
                                      int build = 100)
    {
        return std::make_unique<Herald2Stub>(nullptr, kProduct, id, L"Lumora Video Converter 5", agent, build);
    }
    void Count(uint32_t n) { m_storage.WriteDword(HKEY_CURRENT_USER, kHerald, L"UnreadMessageCount", n, KEY_ALL_ACCESS); }
    void Time(const std::wstring& t)
    {
        m_storage.WriteString(HKEY_CURRENT_USER, kHerald, L"LastMessageModificationTime", t, KEY_ALL_ACCESS);
    }
    // A script that records its arguments, standing in for the agent.
    std::wstring Recorder()
    {
        std::filesystem::path script = TempPath() / "agent.sh";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << (TempPath() / "calls.txt").string() << "'\n";
        // Without the execute permission the script could not be started as a program.
        chmod(script.c_str(), 0755);
        return script.wstring();
    }
    // Polls for up to 400 x 10 ms, about four seconds, and returns as soon as the file has
    // content. An empty result means that nothing was launched in that time.
    std::string Calls()
    {
        for (int i = 0; i < 400; ++i) {
            std::ifstream in(TempPath() / "calls.txt");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (!text.empty())
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    // Lets a test show that the key was not even created.
    bool KeyExists()
    {
        return static_cast<bool>(OpenedKey(HKEY_CURRENT_USER, kHerald, KEY_READ));
    }
    RegStorage m_storage;
};

bool Same(const HeraldTime& t, HeraldTime e)
{
    return t.year == e.year && t.month == e.month && t.day == e.day && t.hour == e.hour && t.minute == e.minute &&
           t.second == e.second;
}

} // namespace

TEST_F(HeraldStub, PairRuleTable)
{
    const HeraldTime k1970{1970, 1, 1, 0, 0, 0};
    struct Case {
        // nullopt leaves the registry value out altogether, which is a different case from a
        // stored 0 or an empty string.
        std::optional<uint32_t> count;
        std::optional<std::wstring> time;
        int expectedCount;
        HeraldTime expectedTime;
    };
    // If either value is absent, the count reads 0 and the time falls back to 1970. If both are
    // present but the time is malformed (month 13, hour 24 or five fields instead of six), only
    // the time falls back and the count of 4 stands.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, k1970},
        {3, std::nullopt, 0, k1970},
        {std::nullopt, L"2016-11-3-14-5-0", 0, k1970},
        {3, L"2016-11-3-14-5-0", 3, HeraldTime{2016, 11, 3, 14, 5, 0}},
        {4, L"2016-13-3-14-5-0", 4, k1970},
        {4, L"2016-11-3-24-5-0", 4, k1970},
        {4, L"2016-11-3-14-5", 4, k1970},
    };
    for (const Case& c : cases) {
        // The rows share one key, so both values are removed first; otherwise the count of one row
        // would complete the pair of the next.
        m_storage.DeleteDword(HKEY_CURRENT_USER, kHerald, L"UnreadMessageCount", KEY_ALL_ACCESS);
        m_storage.DeleteString(HKEY_CURRENT_USER, kHerald, L"LastMessageModificationTime", KEY_ALL_ACCESS);
        if (c.count)
            Count(*c.count);
        if (c.time)
            Time(*c.time);
        auto stub = Stub();
        EXPECT_EQ(stub->GetUnreadMessageCount(), c.expectedCount);
        EXPECT_TRUE(Same(stub->GetLastMessageTime(), c.expectedTime));
    }
    // A count of another size counts as absent.
    uint64_t wide = 5;
    // The last row left a time string in place, so the pair is complete and the 0 can only come
    // from the eight-byte count.
    m_storage.WriteQword(HKEY_CURRENT_USER, kHerald, L"UnreadMessageCount", wide, KEY_ALL_ACCESS);
    EXPECT_EQ(Stub()->GetUnreadMessageCount(), 0);
}

TEST_F(HeraldStub, MandatoryUpdateFromUv)
{
    struct Case {
        const wchar_t* uv;
        bool pending;
    };
    // Against build 100 only 101 is pending. Equal and lower numbers are not, and neither is text
    // that is no number.
    for (const Case& c : {Case{L"100", false}, Case{L"0", false}, Case{L"abc", false}, Case{L"101", true},
                          Case{L"99", false}}) {
        m_storage.WriteString(HKEY_CURRENT_USER, kHerald, L"uv", c.uv, KEY_ALL_ACCESS);
        EXPECT_EQ(Stub()->IsMandatoryUpdatePending(), c.pending) << c.uv;
    }
    EXPECT_FALSE(Stub()->RunMandatoryUpdate()); // no "udu"
}

TEST_F(HeraldStub, LastRunTimeAndNotificationFlag)
{
    auto stub = Stub();
    // Taken before the call as the lower bound; the upper bound allows five seconds for a slow
    // run.
    uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    EXPECT_TRUE(stub->StoreLastRunTime());
    uint64_t lrt = 0;
    ASSERT_TRUE(m_storage.ReadQword(HKEY_CURRENT_USER, kHerald, L"lrt", lrt, KEY_READ));
    EXPECT_GE(lrt, before);
    EXPECT_LE(lrt, before + 5);
    stub->SetMessageNotificationAllowed(false);
    // Starts at 7 so that a read which stores nothing cannot pass for the expected 0.
    uint32_t flag = 7;
    EXPECT_TRUE(m_storage.ReadDword(HKEY_CURRENT_USER, kHerald, L"CanDisplayMessageNotification", flag, KEY_READ));
    EXPECT_EQ(flag, 0u);
}

TEST_F(HeraldStub, EmptyProductIdTouchesNeitherRegistryNorShell)
{
    // The agent is a working script, so the empty product id alone has to stop the three calls.
    auto stub = Stub(L"", Recorder());
    EXPECT_FALSE(stub->StartAgent());
    EXPECT_FALSE(stub->OpenMessageCenter());
    EXPECT_FALSE(stub->CheckForUpdates(1, false, nullptr));
    EXPECT_FALSE(KeyExists());
    // Gives a wrongly started script time to write its file before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "calls.txt"));
}

TEST_F(HeraldStub, AgentIsStartedWithItsSwitch)
{
    // Without an agent path there is nothing to start, and the call reports that.
    EXPECT_FALSE(Stub(L"ORVKV5", L"")->StartAgent());
    auto stub = Stub(L"ORVKV5", Recorder());
    EXPECT_TRUE(stub->StartAgent());
    EXPECT_EQ(Calls(), "/start\n");
}

TEST(HeraldStatistics, NamesAreSanitisedAndCounted)
{
    Statistics stats(L"Software\\P\\LClient", L"ORVKV5");
    EXPECT_EQ(stats.GetMaxNameLength(), 16);
    stats.IncrementCounter(L"Convert");
    stats.IncrementCounter(L"Convert");
    // A null name has to be tolerated; the counts checked below stay as they are.
    stats.IncrementCounter(nullptr);
    // Cut to 16 characters this is "a very long name", and the blanks then become underscores.
    stats.IncrementCounter(L"a very long name with blanks");
    stats.SetProperty(L"os", 7);
    // A null value leaves no entry at all, rather than an empty one.
    stats.SetProperty(L"lang", nullptr);
    EXPECT_EQ(stats.Counters().at(L"Convert"), 2);
    EXPECT_EQ(stats.Counters().at(L"a_very_long_name"), 1);
    EXPECT_EQ(stats.Properties().at(L"os"), L"7");
    EXPECT_EQ(stats.Properties().count(L"lang"), 0u);
}

// The result is the full length, 8, whether or not anything was copied. Copying needs room for the
// terminator too, so size 9 succeeds while 8 leaves the buffer as it was.
TEST(HeraldStringBuffers, ConventionTable)
{
    const std::wstring text = L"Lovelace";
    struct Case {
        bool withBuffer;
        unsigned size;
        bool copied;
    };
    for (const Case& c : {Case{false, 100, false}, Case{true, 8, false}, Case{true, 9, true}, Case{true, 0, false}}) {
        wchar_t buffer[16] = L"untouched";
        EXPECT_EQ(CopyToHostBuffer(text, c.withBuffer ? buffer : nullptr, c.size), 8);
        EXPECT_EQ(std::wstring(buffer), c.copied ? text : L"untouched") << c.size;
    }
}

TEST_F(HeraldStub, MandatoryUpdateLaunchesTheDownloadOnlyWhenNewer)
{
    // The download location goes to the desktop opener (here the recorder) as an address.
    gui::SetShellOpener(win::ToUtf8(Recorder()));
    m_storage.WriteString(HKEY_CURRENT_USER, kHerald, L"udu", L"https://downloads.example/setup", KEY_ALL_ACCESS);
    // A valid address is already stored, so these versions alone must hold the launch back.
    for (const wchar_t* uv : {L"100", L"0", L"abc"}) {
        m_storage.WriteString(HKEY_CURRENT_USER, kHerald, L"uv", uv, KEY_ALL_ACCESS);
        EXPECT_FALSE(Stub()->RunMandatoryUpdate()) << uv;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "calls.txt"));
    m_storage.WriteString(HKEY_CURRENT_USER, kHerald, L"uv", L"101", KEY_ALL_ACCESS);
    EXPECT_TRUE(Stub()->RunMandatoryUpdate());
    EXPECT_EQ(Calls(), "https://downloads.example/setup\n");
    gui::SetShellOpener("");
}

TEST_F(HeraldStub, MandatoryUpdateRunsNothingButAnHttpsAddress)
{
    // If one of the addresses below were opened, the recorder would leave calls.txt behind.
    gui::SetShellOpener(win::ToUtf8(Recorder()));
    // Newer than build 100, so each refusal below is due to the address and not to the version.
    m_storage.WriteString(HKEY_CURRENT_USER, kHerald, L"uv", L"101", KEY_ALL_ACCESS);
    // The first entry is the recorder's own path, which would write calls.txt if it were run
    // directly. The others are plain http, a file address, a drive path, a script scheme, and
    // https with a user name and password in it.
    for (const std::wstring& udu : {Recorder(), std::wstring(L"http://downloads.example/setup"),
                                    std::wstring(L"file:///tmp/x"), std::wstring(L"C:\\x.exe"),
                                    std::wstring(L"javascript:alert(1)"), std::wstring(L"https://u:p@h.example/")}) {
        m_storage.WriteString(HKEY_CURRENT_USER, kHerald, L"udu", udu, KEY_ALL_ACCESS);
        EXPECT_FALSE(Stub()->RunMandatoryUpdate()) << win::ToUtf8(udu);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "calls.txt"));
    gui::SetShellOpener("");
}
