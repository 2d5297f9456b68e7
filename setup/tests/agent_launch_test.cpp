/*
 * Starts and ends the resident agent through the installer's "/si" and "/k" commands and checks
 * the exit codes against what the agent itself shows. The tool runs as a second process; the agent
 * is then watched from outside through its named lock and its log file. Ending it is polled for,
 * because the lock may disappear some time after the tool has returned. The quoting table calls
 * QuotePath directly and needs neither process nor fixture.
 */
#include "setup/registration.h"
#include "setup_test_support.h"

#include "orvid/herald_paths.h"
#include "win/handle.h"
#include "win/sync.h"

#include <thread>

using namespace orvID;
using namespace setup_test;

namespace {

class SetupAgentLaunch : public SetupTest {
protected:
    // Runs after a failed ASSERT too, so an agent left resident is still told to end. The exit
    // code is ignored, since often no agent is running.
    void TearDown() override { Run({"/k", "/hr2", AgentPath()}); }

    // The resident agent holds its named lock while it runs.
    static bool AgentResident()
    {
        // Opening, unlike creating, fails when the object doesn't exist, so the probe can't bring
        // the lock into being.
        HANDLE lock = OpenMutexW(SYNCHRONIZE, FALSE, L"orvIDHerald2.resident");
        if (!lock)
            return false;
        // An open handle would keep the named object alive after the agent has gone, and the poll
        // for its end would time out.
        CloseHandle(lock);
        return true;
    }
    static std::string AgentLog()
    {
        std::wstring data;
        if (!GetHeraldDataFolder(data))
            return {};
        // A log that doesn't exist reads as empty text, the same as an agent that logged nothing.
        std::ifstream in(std::filesystem::path(data) / "agent.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    template <class Condition> static bool Eventually(Condition condition)
    {
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        // One last check, for a condition that became true during the final sleep.
        return condition();
    }
};

} // namespace

TEST(SetupAgentLaunchQuote, QuotePathTable)
{
    // Text with a quote at both ends stays as it is. A lone quote doesn't count as such a pair and
    // is wrapped into three; inner quotes aren't escaped.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"\"/opt/orv/agent\"", L"\"/opt/orv/agent\""},
        {L"\"", L"\"\"\""},
        {L"/opt/orv kv/agent", L"\"/opt/orv kv/agent\""},
        {L"", L"\"\""},
        {L"\"/half", L"\"\"/half\""},
    };
    for (const auto& [path, quoted] : cases)
        EXPECT_EQ(QuotePath(path), quoted) << win::ToUtf8(path);
}

TEST_F(SetupAgentLaunch, OnlyAnAbsoluteExecutableIsStarted)
{
    // The stream creates the file without execute permission. Had it been started anyway, it would
    // have created "ran", which is looked for below.
    std::filesystem::path script = TempPath() / "not-executable";
    std::ofstream(script) << "#!/bin/sh\ntouch " << (TempPath() / "ran").string() << "\n";
    // No agent path gives 1; a path that is relative, missing, not executable or a directory gives
    // 6.
    const std::pair<std::vector<std::string>, DWORD> cases[] = {
        {{"/si"}, 1},
        {{"/k"}, 1},
        {{"/si", "/hr2", "orvidherald2"}, 6},
        {{"/si", "/hr2", (TempPath() / "missing").string()}, 6},
        {{"/si", "/hr2", script.string()}, 6},
        {{"/si", "/hr2", TempPath().string()}, 6},
    };
    for (const auto& [arguments, exit] : cases)
        EXPECT_EQ(Run(arguments), std::optional<DWORD>(exit)) << arguments.back();
    EXPECT_FALSE(std::filesystem::exists(TempPath() / "ran"));
    EXPECT_FALSE(AgentResident());
    EXPECT_EQ(AgentLog(), "");
}

TEST_F(SetupAgentLaunch, StartLeavesTheAgentResidentAndKillEndsIt)
{
    ASSERT_FALSE(Agent().empty()) << "orvidherald2 not built";
    auto started = std::chrono::steady_clock::now();
    // Quoted, as an installation script may pass it.
    EXPECT_EQ(Run({"/si", "/hr2", "\"" + AgentPath() + "\""}), std::optional<DWORD>(0));
    // The tool waits its full time for an agent that stays.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 4900ms);
    EXPECT_TRUE(AgentResident());
    EXPECT_NE(AgentLog().find("/start /installer resident"), std::string::npos) << AgentLog();

    EXPECT_EQ(Run({"/k", "/hr2", AgentPath()}), std::optional<DWORD>(0));
    EXPECT_TRUE(Eventually([] { return !AgentResident(); }));
    EXPECT_NE(AgentLog().find("/kill resident agent ended"), std::string::npos) << AgentLog();
}
