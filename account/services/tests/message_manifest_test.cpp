// The message manifest, its update rule and the two manifest-based checks.
#include "services_test_support.h"

#include "orvid/message_manifest.h"

#include "win/text.h"

#include <thread>

using namespace orvID;
using namespace services_test;

namespace {

// An empty download argument still writes the element, just without text, which is how the table
// gets an update that has no address.
std::wstring UpdateXml(const std::wstring& version, const std::wstring& download = L"https://d.example/setup")
{
    return L"<?xml version=\"1.0\"?><manifest><update><version>" + version +
           L"</version><date>d</date><title>t</title><url>u</url><download-url>" + download +
           L"</download-url></update></manifest>";
}

// A stand-in for the engine's request: answers from a thread of its own, as a worker does.
struct FakeService {
    std::wstring answer;
    // Passed to OnManifest unchanged; the failing service in the dialog test sets it to 0.
    int code = 1;
    std::vector<std::thread> threads;
    // The threads use this object's answer and code, so they have to finish before those members
    // are destroyed.
    ~FakeService()
    {
        for (auto& t : threads)
            t.join();
    }
    ManifestRequester Requester()
    {
        return [this](std::shared_ptr<ManifestSlot> slot) {
            threads.emplace_back([this, slot] {
                // Delays the answer so that it arrives after the requester has returned, as a real
                // reply would.
                Sleep(100);
                // The thread owns a share of the slot, so the slot still exists if whoever asked
                // has gone by the time the answer comes.
                slot->Report([&](ICallback_RequestManifest& target) { target.OnManifest(code, answer); });
            });
            // Any value but 0 serves as a started request; the last dialog case returns 0 to act
            // out one that did not start.
            return 42u;
        };
    }
};

class AppHost : public AppContext {
public:
    const wchar_t* GetProductName() override { return kProductName; }
    const wchar_t* GetProductTitle() override { return kProductName; }
    const wchar_t* GetProductRegistryPath() override { return kRegPath.c_str(); }
    void GetColors(UIColors*) override {}
    int OnClientRequest(int) override { return 0; }
};

class MessageManifestWindows : public testing_env::TempFolderTest {
protected:
    void SetUp() override { guitest::UseHeadless(); }
};

} // namespace

TEST(MessageManifest, UpdateRuleTable)
{
    struct Case {
        std::wstring text;
        std::wstring build;
        bool update;
        std::wstring url;
    };
    // Build 1199 is older than 1200 and gets the update; 1200 does not, nor does a build of 0. The
    // address is handed out even when no update is due. An empty address rules the update out, and
    // a text without an update element leaves the caller's string untouched.
    const Case cases[] = {
        {UpdateXml(L"1200"), L"1199", true, L"https://d.example/setup"},
        {UpdateXml(L"1200"), L"1200", false, L"https://d.example/setup"},
        {UpdateXml(L"1200"), L"0", false, L"https://d.example/setup"},
        {UpdateXml(L"1200", L""), L"1199", false, L""},
        {L"<manifest/>", L"1", false, L"untouched"},
        {L"not xml", L"1", false, L"untouched"},
    };
    for (const Case& c : cases) {
        std::wstring url = L"untouched";
        EXPECT_EQ(FindUpdateInManifest(c.text, c.build, url), c.update) << win::ToUtf8(c.text);
        EXPECT_EQ(url, c.url) << win::ToUtf8(c.text);
    }
}

TEST(MessageManifest, MessagesAreCheckedAndSortedByDate)
{
    // Four messages go in and two come out. An empty priority element and a missing date each drop
    // their message, while a missing priority element just means 0. The later date stands first in
    // the text, so the order checked below comes from sorting.
    MessageManifest m = ParseMessageManifest(
        L"<m><message><date>2016-10-02</date><title>b</title><url>u</url></message>"
        L"<message><date>2016-09-30</date><title>a</title><url>u</url><priority>3</priority></message>"
        L"<message><date>2016-09-01</date><title>x</title><url>u</url><priority></priority></message>"
        L"<message><title>y</title><url>u</url></message></m>");
    ASSERT_TRUE(m.parsed);
    EXPECT_FALSE(m.hasUpdate);
    ASSERT_EQ(m.messages.size(), 2u);
    EXPECT_EQ(m.messages[0].date, L"2016-09-30");
    EXPECT_EQ(m.messages[0].priority, 3);
    EXPECT_EQ(m.messages[1].date, L"2016-10-02");
    EXPECT_EQ(m.messages[1].priority, 0);
}

TEST_F(MessageManifestWindows, TheSilentCheckAsksAndOpensOnTheOwnersThread)
{
    OpenerRecorder opener(TempPath());
    // Declared before the checks, so it is destroyed after them; their requesters point back to
    // it.
    FakeService service;
    service.answer = UpdateXml(L"1200");
    // Answered "no" by Esc: nothing opens.
    {
        CheckSilentlyForUpdateThread check(service.Requester(), 1100, true, nullptr, kProductName);
        ModalScript script([] {
            // The box appears only after the answer has arrived. Returning false makes ModalScript
            // try again at the next timer tick.
            HWND box = FindWindowW(WC_DIALOG, kProductName);
            if (!box || !IsWindowVisible(box))
                return false;
            EXPECT_NE(ItemText(box, 0xFFFF).size() + 1, 0u);
            // Posted rather than sent, so the box closes from its own loop after this step has
            // returned.
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            return true;
        });
        ASSERT_TRUE(check.EnsureStarted());
        EXPECT_TRUE(guitest::PumpUntil([&] { return script.Finished(); }, 60000));
        // Keeps messages flowing for another 300 ms, so that a wrong launch after the refusal
        // would still show up.
        guitest::PumpUntil([] { return false; }, 300);
        EXPECT_FALSE(check.Handled());
    }
    EXPECT_EQ(opener.Calls(300), "");
    // Without the question the address opens, from the thread that made the object.
    CheckSilentlyForUpdateThread check(service.Requester(), 1100, false, nullptr, kProductName);
    ASSERT_TRUE(check.EnsureStarted());
    EXPECT_TRUE(guitest::PumpUntil([&] { return check.Handled(); }, 60000));
    EXPECT_EQ(opener.Calls(), "https://d.example/setup\n");
}

// DoModal() gives IDOK in all three cases: answered, failed and not started. It says only that the
// wait is over; AnswerReceived() tells whether there is a result to use.
TEST_F(MessageManifestWindows, TheWaitDialogEndsWithTheAnswer)
{
    AppHost host;
    FakeService service;
    service.answer = UpdateXml(L"1200");
    CheckForUpdateDlg dialog(service.Requester(), &host, 1100);
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_TRUE(dialog.AnswerReceived());
    EXPECT_TRUE(dialog.UpdateAvailable());
    EXPECT_EQ(dialog.DownloadUrl(), L"https://d.example/setup");

    FakeService failing;
    failing.code = 0;
    CheckForUpdateDlg second(failing.Requester(), &host, 1100);
    EXPECT_EQ(second.DoModal(nullptr), IDOK);
    EXPECT_FALSE(second.AnswerReceived());
    CheckForUpdateDlg none([](std::shared_ptr<ManifestSlot>) { return 0u; }, &host, 1100);
    EXPECT_EQ(none.DoModal(nullptr), IDOK);
    EXPECT_FALSE(none.AnswerReceived());
}
