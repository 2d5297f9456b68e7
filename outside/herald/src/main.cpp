// The stand-in Herald agent "orvidherald2". It serves the products registered with it
// from local feed files (see feed.h) and keeps their Herald state the way the account
// client reads it. The whole command line is one switch:
//   "/start", "/start /installer"  first run: stays resident and republishes on feed changes;
//                                  later runs: ask the resident one to publish, then exit
//   "/checksilent", "/checknow"    publish, then set "Global\hr2_silent_check_for_updates"
//   "/showui"                      mark every message read, open the message page
//   "/kill"                        end the resident agent (within 2 s)
//   "/uninstall"                   as /kill, then remove the agent's own state
// Any other command line does nothing and exits with 2. Every run appends a line to
// "agent.log" in the agent's data folder.
#include "publish.h"

#include "gui/shellapi.h"
#include "gui/styles.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/wait.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace herald;

constexpr wchar_t kQuitEvent[] = L"orvIDHerald2.quit";
constexpr wchar_t kPublishEvent[] = L"orvIDHerald2.publish";
constexpr wchar_t kResidentLock[] = L"orvIDHerald2.resident";
constexpr wchar_t kSilentCheckEvent[] = L"Global\\hr2_silent_check_for_updates";
constexpr DWORD kKillWaitMs = 2000;
constexpr DWORD kWatchIntervalMs = 200;

fs::path Path(const std::wstring& text) { return fs::path(win::ToUtf8(text)); }

void Log(const AgentFolders& folders, const std::string& switches, const std::string& result)
{
    std::error_code error;
    fs::create_directories(Path(folders.data), error);
    std::time_t now = std::time(nullptr);
    std::tm f{};
    localtime_r(&now, &f);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &f);
    std::ofstream(Path(folders.data) / "agent.log", std::ios::app)
        << stamp << " " << getpid() << " " << switches << " " << result << "\n";
}

const char* Word(PublishResult result)
{
    switch (result) {
    case PublishResult::kDone: return "published";
    case PublishResult::kBusy: return "busy";
    default: return "failed";
    }
}

class Handle {
public:
    explicit Handle(HANDLE h) : m_handle(h) {}
    ~Handle()
    {
        if (m_handle)
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

int Start(const AgentFolders& folders, const std::string& switches)
{
    Handle quit(CreateEventW(nullptr, TRUE, FALSE, kQuitEvent));
    Handle publish(CreateEventW(nullptr, FALSE, FALSE, kPublishEvent));
    Handle lock(CreateMutexW(nullptr, FALSE, kResidentLock));
    if (!quit.Get() || !publish.Get() || !lock.Get()) {
        Log(folders, switches, "failed: no named objects");
        return 1;
    }
    DWORD rc = WaitForSingleObject(lock.Get(), 0);
    if (rc != WAIT_OBJECT_0 && rc != WAIT_ABANDONED) {
        SetEvent(publish.Get()); // the resident agent publishes for us
        Log(folders, switches, "resident agent asked to publish");
        return 0;
    }
    Log(folders, switches, std::string("resident, ") + Word(Publish(folders)));
    std::string signature = FeedSignature(folders);
    HANDLE waits[2] = {quit.Get(), publish.Get()};
    std::error_code error;
    for (;;) {
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kWatchIntervalMs);
        if (woke == WAIT_OBJECT_0)
            break;
        if (!fs::is_directory(Path(folders.data), error))
            break; // the data folder is gone (the user removed it): nothing left to serve
        std::string now = FeedSignature(folders);
        if (woke == WAIT_OBJECT_0 + 1 || now != signature) {
            signature = now;
            Log(folders, "(resident)", Word(Publish(folders)));
        }
    }
    ReleaseMutex(lock.Get());
    Log(folders, "(resident)", "ended");
    return 0;
}

enum class KillResult { kEnded, kNoneRunning, kStillRunning };

KillResult Kill()
{
    // The lock first: once the quit event is set the resident agent may be gone at once.
    Handle lock(CreateMutexW(nullptr, FALSE, kResidentLock));
    bool running = lock.Get() && GetLastError() == ERROR_ALREADY_EXISTS;
    Handle quit(CreateEventW(nullptr, TRUE, FALSE, kQuitEvent));
    if (quit.Get())
        SetEvent(quit.Get());
    if (!lock.Get())
        return KillResult::kStillRunning;
    if (!running)
        return KillResult::kNoneRunning;
    DWORD rc = WaitForSingleObject(lock.Get(), kKillWaitMs);
    if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) {
        ReleaseMutex(lock.Get());
        return KillResult::kEnded;
    }
    return KillResult::kStillRunning;
}

int ShowUi(const AgentFolders& folders, const std::string& switches)
{
    PublishResult result = Publish(folders, true);
    fs::path page = Path(folders.data) / "messages.html";
    std::ofstream(page, std::ios::trunc) << MessagePage(folders);
    if (const char* opener = std::getenv("ORV_HERALD_OPENER"); opener && *opener)
        gui::SetShellOpener(opener);
    HINSTANCE rc = ShellExecuteW(nullptr, L"open", page.wstring().c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
    bool opened = reinterpret_cast<INT_PTR>(rc) > 32;
    Log(folders, switches, std::string(Word(result)) + (opened ? ", page opened" : ", page not opened"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string switches;
    for (int i = 1; i < argc; ++i)
        switches += (i > 1 ? " " : "") + std::string(argv[i]);
    AgentFolders folders;
    if (!GetAgentFolders(folders))
        return 1;

    if (switches == "/start" || switches == "/start /installer")
        return Start(folders, switches);
    if (switches == "/checksilent" || switches == "/checknow") {
        PublishResult result = Publish(folders);
        Handle event(CreateEventW(nullptr, TRUE, FALSE, kSilentCheckEvent));
        if (event.Get())
            SetEvent(event.Get());
        Log(folders, switches, Word(result));
        return 0;
    }
    if (switches == "/showui")
        return ShowUi(folders, switches);
    if (switches == "/kill" || switches == "/uninstall") {
        KillResult killed = Kill();
        if (switches == "/uninstall") {
            std::error_code error;
            fs::remove_all(Path(folders.data) / "state", error);
            fs::remove(Path(folders.data) / "messages.html", error);
        }
        Log(folders, switches,
            killed == KillResult::kEnded         ? "resident agent ended"
            : killed == KillResult::kNoneRunning ? "no resident agent"
                                                 : "resident agent did not end");
        return 0;
    }
    Log(folders, switches.empty() ? "(none)" : switches, "unknown switches");
    return 2;
}
