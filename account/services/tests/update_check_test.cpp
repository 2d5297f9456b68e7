// The update check end to end: the stand-in agent's manifest, the dialog driven by a
// script, the change log over HTTPS, and each choice read back from "manifest.xml".
#include "services_test_support.h"

#include "orvid/herald2_stub.h"
#include "orvid/service_strings.h"
#include "orvid/update_check.h"
#include "orvid/update_repository.h"

#include "net/test_hooks.h"
#include "testing/https_server.h"
#include "testing/process.h"
#include "win/text.h"

#include <ctime>

using namespace orvID;
using namespace services_test;

namespace {

// Drives the update check and the mandatory update prompt through their real dialogs and compares
// texts, return values and stored choices. A test writes a manifest or registry values, then
// starts the call through Herald2Stub, which blocks while its dialog is open. A ModalScript set up
// beforehand finds the dialog, copies its texts and presses a button. The outcome is then read
// back from the manifest and from the addresses OpenerRecorder noted. Host supplies just the
// product's name and registry path that the stub asks for.
class Host : public AppContext {
public:
    const wchar_t* GetProductName() override { return kProductName; }
    const wchar_t* GetProductTitle() override { return kProductName; }
    const wchar_t* GetProductRegistryPath() override { return kRegPath.c_str(); }
    void GetColors(UIColors*) override {}
    int OnClientRequest(int) override { return 0; }
};

// What the script saw in the dialog.
struct Seen {
    // Stays false when no dialog came up; the other fields then mean nothing.
    bool shown = false;
    std::wstring caption, notice, changeLog;
    HWND owner = nullptr;
};

class UpdateCheckTest : public testing_env::TempFolderTest {
protected:
    // Process id and counter together give each fixture object in each running test program a
    // namespace of its own.
    UpdateCheckTest()
        : m_namespace("ORV_OBJECT_NAMESPACE", "check" + std::to_string(getpid()) + "_" + std::to_string(++s_count)),
          m_server(testing_https::Mode::Https)
    {
    }
    void SetUp() override
    {
        guitest::UseHeadless();
        // Hooks left over from before are cleared first; doing it after the next two calls would
        // undo them.
        net::ClearTestHooks();
        net::AddTestCertificateAuthority(testing_https::Authority::Get().CaFile());
        // Requests for the service host on port 443 end up at the local server, so the manifests
        // can name the host without a port.
        net::MapHostToLoopback(testing_https::kServiceHost, 443, m_server.Port());
        // Status and body are read when a request arrives, not when the handler is set, so a test
        // can change them between two checks. The test server must therefore not outlive the
        // fixture.
        m_server.SetHandler([this](const testing_https::Request& request) {
            testing_https::Answer a;
            a.status = m_changeLogStatus;
            a.body = request.path == "/changelog.txt" ? m_changeLog : "missing";
            return a;
        });
        RegisterProduct(L"ORVKV5", kRegPath, 1100);
        m_folder = fs::path(win::ToUtf8(UpdateFolderPath()));
    }
    void TearDown() override { net::ClearTestHooks(); }

    fs::path Manifest() const { return m_folder / "manifest.xml"; }

    // Runs the check with a script that waits for the change log (when asked to) and
    // presses `button` (0: the close box).
    bool Check(int mode, bool includeAll, int button, Seen& seen, bool waitForLog = true)
    {
        // A real window, so that the script can verify that the dialog is owned by the window
        // passed in.
        HWND owner = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300, nullptr,
                                         [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); });
        // Has to exist before CheckForUpdates is called, since that call doesn't return until the
        // dialog has gone. Returning false means "not yet": the script is then tried again.
        ModalScript script([&] {
            HWND dialog = FindWindowW(WC_DIALOG, ServiceString(kStrUpdateCaption).c_str());
            if (!dialog || !IsWindowVisible(dialog))
                return false;
            seen.changeLog = ItemText(dialog, kIdcChangeLog);
            // The dialog can be visible before the change log has arrived; pressing a button now
            // would close it with the field still empty.
            if (waitForLog && seen.changeLog.empty())
                return false;
            seen.shown = true;
            seen.caption = TextOf(dialog);
            seen.notice = ItemText(dialog, kIdcNotice);
            seen.owner = GetWindow(dialog, GW_OWNER);
            // Comes last, as the dialog's texts and owner can't be read once it has closed.
            if (button)
                Click(dialog, button);
            else
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            return true;
        });
        Herald2Stub stub(&m_host, kRegPath, L"ORVKV5", kProductName, L"", 1100);
        bool result = stub.CheckForUpdates(mode, includeAll, owner);
        // Without a dialog, seen.owner is still null and would fail the comparison for no reason.
        if (seen.shown) {
            EXPECT_EQ(seen.owner, owner);
        }
        DestroyWindow(owner);
        return result;
    }

    // Looks at the first record only. With no records the map is empty, so a lookup such as
    // ["status"] gives "" instead of failing.
    std::map<std::string, std::string> Stored()
    {
        auto records = ReadBack(ReadBytes(Manifest()));
        return records.empty() ? std::map<std::string, std::string>() : records[0];
    }

    static inline int s_count = 0;
    testing_env::ScopedEnv m_namespace;
    testing_https::Server m_server;
    Host m_host;
    fs::path m_folder;
    std::string m_changeLog = "Neu in 1200:\r\n- schneller";
    int m_changeLogStatus = 200;
};

// Asks UpdateRecord for the time instead of adding up seconds here. A comparison holds as long as
// both computations fall on the same local day.
long long Tomorrow()
{
    UpdateRecord r;
    r.SetReminderTomorrow();
    return r.reminder;
}

} // namespace

class UpdateCheck : public UpdateCheckTest {};

// The four checks build on each other: each starts from the manifest the previous one left, and
// the status goes 1, 1, 2, 3, 2. Passing includeAll as true is what keeps the postponed and then
// the ignored update on offer.
TEST_F(UpdateCheck, TheAgentsFeedIsOfferedAndEachChoiceIsWrittenBack)
{
    // The stand-in agent publishes the product's update 1200 over the installed 1100.
    fs::path agent = testing_process::FindTestProgram("orvidherald2");
    ASSERT_FALSE(agent.empty());
    std::wstring data;
    ASSERT_TRUE(GetHeraldDataFolder(data));
    // The feed has to be in place before the agent runs, because the agent turns it into the
    // manifest that the checks read.
    WriteBytes(fs::path(win::ToUtf8(data)) / "feed" / "ORVKV5.xml",
               "<feed><update><id>U1200</id><title>Build 1200</title>"
               "<download-url>https://downloads.orv-systems.example/setup</download-url><date>2026-12-1</date>"
               "<version>1200</version><change-log-url>https://orvid.orv-systems.example/changelog.txt"
               "</change-log-url></update></feed>");
    {
        testing_process::ChildProcess run(agent.string(), {"/checknow"});
        ASSERT_TRUE(run.Started());
        ASSERT_EQ(run.Wait(std::chrono::seconds(60)), std::optional<DWORD>(0));
    }
    // Stops here if the agent wrote no usable manifest, rather than letting each dialog step fail
    // for that reason.
    ASSERT_EQ(Stored()["version"], "1200");
    OpenerRecorder opener(TempPath());

    Seen seen;
    EXPECT_TRUE(Check(1, true, kIdcDownload, seen));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.caption, L"Update verfügbar");
    EXPECT_EQ(seen.notice, L"Ein Update für Lumora Video Converter 5 ist verfügbar. Klicken Sie auf „Download“, um "
                           L"es jetzt herunterzuladen.");
    EXPECT_EQ(seen.changeLog, L"Neu in 1200:\r\n- schneller");
    // The recorder puts one address on a line, so equality also shows that the page was opened
    // once and not twice.
    EXPECT_EQ(opener.Calls(), "https://downloads.orv-systems.example/setup\n");
    EXPECT_EQ(Stored()["status"], "1"); // Download leaves a new record as it is
    EXPECT_EQ(Stored()["reminder"], "0");

    Seen later;
    // Of the choices here, only Download makes the check return true.
    EXPECT_FALSE(Check(1, true, kIdcRemindLater, later));
    EXPECT_EQ(Stored()["status"], "2");
    EXPECT_EQ(Stored()["reminder"], std::to_string(Tomorrow()));

    Seen ignore;
    EXPECT_FALSE(Check(1, true, kIdcIgnore, ignore));
    EXPECT_EQ(Stored()["status"], "3");

    Seen closed;
    EXPECT_FALSE(Check(1, true, 0, closed));
    EXPECT_EQ(Stored()["status"], "2"); // closing is remind later
}

TEST_F(UpdateCheck, DueRulesTable)
{
    struct Case {
        int status;
        long long reminder;
        bool includeAll;
        bool shown;
    };
    // The limit is inclusive: a reminder for the start of today is due, one for tomorrow is not,
    // and 0 is long past. Status 3 is never due by itself. With includeAll both the ignored update
    // and the one put off until tomorrow are shown.
    const long long today = GetLocalDayStart();
    const Case cases[] = {
        {1, 0, false, true},          {2, today, false, true},   {2, Tomorrow(), false, false},
        {2, 0, false, true},          {3, 0, false, false},      {3, 0, true, true},
        {2, Tomorrow(), true, true},
    };
    for (const Case& c : cases) {
        // Written anew for each row, since pressing Remind later in a shown dialog changes the
        // stored status and reminder.
        WriteBytes(Manifest(), ManifestOf({{"ORVKV5", "U1", "1200", c.status, c.reminder}}));
        Seen seen;
        // Mode 2 matters for the rows that show nothing: mode 1 would bring up a message box that
        // this script doesn't look for, and the call would wait on it.
        Check(2, c.includeAll, kIdcRemindLater, seen, false);
        EXPECT_EQ(seen.shown, c.shown) << c.status << " " << c.reminder << " " << c.includeAll;
    }
    // Not newer than the installed build: nothing due, and mode 2 reports nothing.
    WriteBytes(Manifest(), ManifestOf({{"ORVKV5", "U1", "1100", 1}}));
    Seen seen;
    // includeAll is true here, so the version alone keeps the dialog away.
    EXPECT_FALSE(Check(2, true, kIdcDownload, seen, false));
    EXPECT_FALSE(seen.shown);
}

TEST_F(UpdateCheck, NothingDueIsReportedOnlyWhenAsked)
{
    WriteBytes(Manifest(), ManifestOf({{"ORVKV5", "U1", "1000", 1}}));
    std::wstring text;
    ModalScript script([&] {
        HWND box = FindWindowW(WC_DIALOG, kProductName);
        if (!box || !IsWindowVisible(box))
            return false;
        // The callback can't capture anything, as it has to convert to a plain function pointer;
        // the string travels through the LPARAM. Child windows without "Updates" in their text,
        // such as the button, are passed over.
        EnumChildWindows(
            box,
            [](HWND child, LPARAM out) {
                std::wstring t = TextOf(child);
                if (t.find(L"Updates") != std::wstring::npos)
                    *reinterpret_cast<std::wstring*>(out) = t;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        // Posted, not sent, so the script returns before the box handles the command and closes.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return true;
    });
    Herald2Stub stub(&m_host, kRegPath, L"ORVKV5", kProductName, L"", 1100);
    EXPECT_FALSE(stub.CheckForUpdates(1, true, nullptr));
    // Shows that a box really appeared; a silent return of false would satisfy the line above.
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(text, L"Es sind keine Updates verfügbar.");
}

TEST_F(UpdateCheck, AChangeLogThatCannotBeHadShowsTheOfflineText)
{
    const std::wstring unavailable = ServiceString(kStrChangeLogUnavailable);
    struct Case {
        int status;
        std::string body;
        bool offline;
        std::string changeLogUrl;
    };
    // A server error, an error document delivered with status 200, no network, and an address
    // without TLS. Each must end in the same text, although the last two rows have a good body
    // waiting on the server.
    const Case cases[] = {
        {500, "boom", false, "https://orvid.orv-systems.example/changelog.txt"},
        {200, "<Error><Code>NoSuchKey</Code></Error>", false, "https://orvid.orv-systems.example/changelog.txt"},
        {200, "fine", true, "https://orvid.orv-systems.example/changelog.txt"},
        {200, "fine", false, "http://orvid.orv-systems.example/changelog.txt"},
    };
    for (const Case& c : cases) {
        m_changeLogStatus = c.status;
        m_changeLog = c.body;
        net::SetTestOffline(c.offline);
        FileRecord record{"ORVKV5", "U1", "1200", 1};
        record.changeLog = c.changeLogUrl;
        WriteBytes(Manifest(), ManifestOf({record}));
        Seen seen;
        // Waiting for the log works here too, because the replacement text is itself not empty.
        Check(1, true, kIdcRemindLater, seen);
        EXPECT_EQ(seen.changeLog, unavailable) << c.status << c.body << c.offline;
    }
    net::SetTestOffline(false);
    // The opposite case: an ordinary body comes through unchanged.
    EXPECT_EQ(ChangeLogText(true, "ok"), L"ok");
}

TEST_F(UpdateCheck, RefusedDownloadAddressesOpenNothingButTheChoiceIsStored)
{
    OpenerRecorder opener(TempPath());
    // Plain http, local files in three spellings, a script scheme, and https with a user name and
    // password in it.
    for (const char* url : {"http://downloads.example/setup", "file:///etc/passwd", "/usr/bin/xterm", "C:\\x.exe",
                            "javascript:alert(1)", "https://user:pw@downloads.example/"}) {
        FileRecord record{"ORVKV5", "U1", "1200", 2, 0};
        record.download = url;
        WriteBytes(Manifest(), ManifestOf({record}));
        Seen seen;
        // The return value tells that Download was chosen, not that something was opened. The
        // record starts at status 2 with reminder 0, and Download moves that reminder to tomorrow,
        // unlike the status 1 record in the agent test, which stays as it is.
        EXPECT_TRUE(Check(1, true, kIdcDownload, seen, false)) << url;
        EXPECT_EQ(Stored()["reminder"], std::to_string(Tomorrow())) << url;
    }
    // Asked once after the loop, so an address opened by any of the rows would show.
    EXPECT_EQ(opener.Calls(500), "");
}

TEST(UpdateCheckScale, StepsOfTheDisplayScale)
{
    // The percentage is rounded down to 100, 125, 150, 200 or 250. 119 dpi is about 124 percent
    // and gives 100; 191 dpi is about 199 percent and gives 150; 400 dpi would be over 400 percent
    // and stops at 250.
    const std::pair<int, int> cases[] = {{96, 100}, {119, 100}, {120, 125}, {144, 150}, {191, 150},
                                         {192, 200}, {240, 250}, {400, 250}};
    for (const auto& [dpi, percent] : cases)
        EXPECT_EQ(ScalePercentForDpi(dpi), percent) << dpi;
}

class MandatoryUpdate : public testing_env::TempFolderTest {
protected:
    void SetUp() override { guitest::UseHeadless(); }
    // A null udu leaves an address from an earlier call in place; it doesn't delete it.
    void Pending(const wchar_t* uv, const wchar_t* udu)
    {
        RegStorage().WriteString(HKEY_CURRENT_USER, kHeraldKey, L"uv", uv, KEY_ALL_ACCESS);
        if (udu)
            RegStorage().WriteString(HKEY_CURRENT_USER, kHeraldKey, L"udu", udu, KEY_ALL_ACCESS);
    }
    // Runs the prompt; the script records the dialog's texts and ends it with `command`.
    int Prompt(bool enabled, int command, std::wstring* text = nullptr, bool* shown = nullptr)
    {
        Host host;
        Herald2Stub stub(&host, kRegPath, L"ORVKV5", kProductName, L"", 1100);
        bool seen = false;
        ModalScript script([&] {
            HWND dialog = FindWindowW(WC_DIALOG, kProductName);
            if (!dialog || !IsWindowVisible(dialog))
                return false;
            seen = true;
            if (text)
                *text = ItemText(dialog, 19899);
            // One parameter carries both kinds of ending: WM_CLOSE is posted as the message
            // itself, other values as the command of a WM_COMMAND. WM_CLOSE is 16 while IDOK and
            // IDCANCEL are 1 and 2, so they can't be confused.
            PostMessageW(dialog, command == WM_CLOSE ? WM_CLOSE : WM_COMMAND, command == WM_CLOSE ? 0 : command, 0);
            return true;
        });
        int result = PromptMandatoryUpdate(nullptr, &stub, enabled, &host);
        if (shown)
            *shown = seen;
        return result;
    }
};

TEST_F(MandatoryUpdate, PromptTable)
{
    OpenerRecorder opener(TempPath());
    // Starts as true so that the first EXPECT_FALSE proves Prompt has set it.
    bool shown = true;
    Pending(L"1100", L"https://d.example/setup");
    // 1 lets the host go on. The dialog is skipped when the pending build equals the installed
    // 1100, and below also when the prompt is switched off.
    EXPECT_EQ(Prompt(true, IDOK, nullptr, &shown), 1);
    EXPECT_FALSE(shown);
    Pending(L"1200", L"https://d.example/setup");
    EXPECT_EQ(Prompt(false, IDOK, nullptr, &shown), 1);
    EXPECT_FALSE(shown);

    std::wstring text;
    // Once the dialog has been shown with an address that can be opened, the result is 3 whichever
    // way it is closed, OK included.
    EXPECT_EQ(Prompt(true, WM_CLOSE, &text, &shown), 3);
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, L"Ein Update für Lumora Video Converter 5 ist verfügbar. Um Lumora Video Converter 5 weiter zu "
                    L"nutzen, müssen Sie das Update installieren.");
    EXPECT_EQ(opener.Calls(300), "");
    EXPECT_EQ(Prompt(true, IDCANCEL), 3);
    EXPECT_EQ(Prompt(true, IDOK), 3);
    // Exactly one line: closing and cancelling opened nothing, and OK opened the address once.
    EXPECT_EQ(opener.Calls(), "https://d.example/setup\n");

    RegStorage().DeleteString(HKEY_CURRENT_USER, kHeraldKey, L"udu", KEY_ALL_ACCESS);
    EXPECT_EQ(Prompt(true, IDOK), 1); // nothing to launch: the host goes on
    Pending(L"1200", L"/usr/bin/xterm");
    // An address that may not be opened counts like a missing one, so the user isn't held up by an
    // update that can't be fetched.
    EXPECT_EQ(Prompt(true, IDOK), 1);
}

TEST(MandatoryUpdateText, APercentInTheProductNameStaysText)
{
    // Both places are filled, and the inserted name isn't searched for placeholders again, or its
    // own "%s" would be replaced too.
    EXPECT_EQ(SubstituteName(L"Ein Update für %s, %s.", L"%s %n %d"), L"Ein Update für %s %n %d, %s %n %d.");
}
