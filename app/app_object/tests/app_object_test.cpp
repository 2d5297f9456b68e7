// The application object's own services, in one process: first-run state, client pages,
// F1, the device type, usage events and the posts of the conversion service.
#include "app_object/program_objects.h"
#include "app_object/quixa_app.h"
#include "app_object/usage_events.h"

#include "main_messages/main_messages.h"

#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include "gui/shellapi.h"
#include "mfc/dialog.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the real services against replaced surroundings and checks what they leave behind: registry
// values, files and window messages. The shell's opener is a script that writes down each address,
// and the analytics library appends each event to a file. Message boxes and dialogs block the test
// thread in their own loops, so timers that those loops dispatch answer or drive them. First-run
// state lives in the application object, so building a new object stands for starting a new
// process.
constexpr const wchar_t* kProductKey = L"Software\\ORV Systems\\ORVKV\\5.0";

// The texts in angle brackets tell apart a missing key, a failed value read and a wrong type. It
// opens the key without creating it, so looking does not change what IsFirstRun will find.
std::wstring ReadUserRun()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"<no key>";
    BYTE data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG result = RegQueryValueExW(key, L"UserRun", nullptr, &type, data, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return L"<no value>";
    return type == REG_SZ ? win::RegStringFromBytes(data, size) : L"<not text>";
}

void DeleteUserRun()
{
    HKEY key = nullptr;
    // A failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, L"UserRun");
    RegCloseKey(key);
}

class FirstRun : public testing_env::TempFolderTest {};

// The first object writes "1" and keeps state 0, so after the deletion it still says TRUE and
// writes nothing. The second finds no value and writes it again, which is what the third then
// reads.
TEST_F(FirstRun, MissingValueIsTheFirstRunOnceForTheProcessAndNotForTheNext)
{
    {
        CQuixaKVApp app;
        EXPECT_TRUE(app.IsFirstRun());
        EXPECT_EQ(ReadUserRun(), L"1");
        DeleteUserRun(); // the same process asks the registry no more
        EXPECT_TRUE(app.IsFirstRun());
        EXPECT_EQ(ReadUserRun(), L"<no value>");
    }
    {
        CQuixaKVApp app; // the next process
        EXPECT_TRUE(app.IsFirstRun());
    }
    CQuixaKVApp next;
    EXPECT_FALSE(next.IsFirstRun());
    EXPECT_FALSE(next.IsFirstRun());
}

TEST_F(FirstRun, UnopenableKeyIsNotTheFirstRunAndIsAskedAgain)
{
    CQuixaKVApp app;
    {
        // The registry store cannot be made under a regular file.
        const fs::path blocker = TempPath() / "blocker";
        std::ofstream(blocker) << "x";
        // The store's folder would lie below a regular file, so creating the key fails. The
        // variable is put back at the end of the block, and the last call then succeeds because
        // the state stayed 2.
        testing_env::ScopedEnv config("XDG_CONFIG_HOME", (blocker / "config").string());
        EXPECT_FALSE(app.IsFirstRun());
        EXPECT_EQ(app.m_firstRunState, 2);
    }
    EXPECT_TRUE(app.IsFirstRun());
    EXPECT_EQ(ReadUserRun(), L"1");
}

// Records what the shell was asked to open.
class ClientPages : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        m_recorder = TempPath() / "opener";
        // The script appends its first argument as one line, so the file lists the addresses in
        // the order in which the openers ran.
        std::ofstream(m_recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << (TempPath() / "opened").string()
                                  << "\"\n";
        // Without the execute permission the script could not be started as a program.
        fs::permissions(m_recorder, fs::perms::owner_all);
        gui::SetShellOpener(m_recorder.string());
        m_language = TempPath() / "1English.ini";
        // Gives kinds 11 and 12 a page, and kind 6 an address that is no web page. Kinds 0 and 5
        // have no entry and so test the built-in addresses.
        std::ofstream(m_language) << "[QXKVMenuBar]\nIDS_ORVKV_ORVIDACCOUNT=https://account.test.example/me\n"
                                     "IDS_ORVKV_OUTLINE_CUSTOMERSUPPORT=file:///bin/sh\n";
        m_app.m_paths.languageFile = CString(m_language.wstring().c_str());
        // OnClientRequest refuses each kind while this window is missing.
        ASSERT_TRUE(m_app.CreateMessageWindow());
    }
    void TearDown() override { gui::SetShellOpener(""); }

    // The lines recorded once `count` arrived (generous wait: the opener is a process).
    std::vector<std::string> Opened(size_t count)
    {
        std::vector<std::string> lines;
        // At most 2000 rounds of 10 ms, about 20 seconds. The file is read from its start each
        // time, and on a timeout the lines found so far are returned, so the comparison fails
        // instead of hanging.
        for (int i = 0; i < 2000; ++i) {
            lines.clear();
            std::ifstream in(TempPath() / "opened");
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    // Runs `action` while a timer answers the message box it opens; returns the box's texts.
    std::vector<std::wstring> AnswerMessageBox(const std::function<void()>& action)
    {
        // The timer callback is a plain function pointer and cannot capture, so it reaches the
        // local list through this static pointer.
        static std::vector<std::wstring>* texts = nullptr;
        std::vector<std::wstring> seen;
        texts = &seen;
        // A timer without a window is dispatched by whatever loop runs on this thread, here the
        // message box's own. An action that opens no box never pumps, so the list stays empty.
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
            HWND box = FindWindowW(nullptr, L"ORVKV");
            // Once texts have been collected, later ticks do nothing, so the box is read and
            // answered once.
            if (!box || !texts || !texts->empty())
                return;
            EnumChildWindows(box, [](HWND child, LPARAM) -> BOOL {
                wchar_t text[256] = {};
                GetWindowTextW(child, text, 256);
                texts->push_back(text);
                return TRUE;
            }, 0);
            // Presses OK by a posted command, so the callback returns before the box closes.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
        action();
        KillTimer(nullptr, timer);
        texts = nullptr;
        return seen;
    }

    CQuixaKVApp m_app;
    fs::path m_recorder;
    fs::path m_language;
};

TEST_F(ClientPages, KindsWithAPageOpenItFromAnyThread)
{
    struct Case {
        int kind;
        const char* address;
    };
    const Case cases[] = {
        {0, "https://www.orv-systems.example/privacy"},
        {5, "https://account.orv-systems.example/login"},
        {11, "https://account.test.example/me"},
        {12, "https://account.test.example/me"},
    };
    for (const Case& c : cases) {
        int answer = -1;
        // This thread does not pump while it waits in join, so a request that waited for the
        // window's thread would hang here. The answer of 1 thus shows that the request was only
        // queued.
        std::thread client([&] { answer = m_app.OnClientRequest(c.kind); });
        client.join();
        EXPECT_EQ(answer, 1) << c.kind;
    }
    // Kind 1 is not in the table, so it must not add a fifth address.
    EXPECT_EQ(m_app.OnClientRequest(1), 0);
    // Dispatches the queued requests; the openers start only now.
    guitest::PumpPending();
    // Each opener is a process of its own: they may finish in any order.
    std::vector<std::string> opened = Opened(4);
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.address);
    std::sort(opened.begin(), opened.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
}

TEST_F(ClientPages, KindWithoutAPageOpensNothingAndSaysNothing)
{
    const std::vector<std::wstring> texts = AnswerMessageBox([&] { m_app.OpenClientPage(1); });
    EXPECT_TRUE(texts.empty());
    // Gives an opener started by mistake time to write its file before the test looks for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(TempPath() / "opened"));
}

TEST_F(ClientPages, AnAddressThatIsNoWebPageIsRefusedWithTheMessage)
{
    const std::vector<std::wstring> texts = AnswerMessageBox([&] { m_app.OpenClientPage(6); });
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"Cannot open Browser!"), texts.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(TempPath() / "opened"));
}

// An edit that counts the F1 key-downs dispatched to it.
struct CountingEdit : CWnd {
    int f1 = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Counts key-downs only, so one press and release counts once. The message still goes on
        // to the edit's normal handling.
        if (message == WM_KEYDOWN && wParam == VK_F1)
            ++f1;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A dialog of the program with a focused edit; it ends once the edit and the main window both
// saw the key.
struct HelpProbe : CDialog {
    using CDialog::CDialog;
    CountingEdit edit;
    // Points at the test's own counter, so it must be set before DoModal starts the steps.
    const int* helpPosts = nullptr;
    bool injected = false;
    int steps = 0;

    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Control 100 is the edit from the template; subclassing sends its messages through
        // CountingEdit.
        edit.SubclassWindow(::GetDlgItem(m_hWnd, 100));
        return TRUE;
    }
    // Called by a timer every 30 ms. The first tick with a window presses F1, and later ticks wait
    // until both counters have moved. IDOK thus means that both saw the key, and IDABORT that time
    // ran out.
    void Step()
    {
        if (!m_hWnd)
            return;
        if (++steps > 1000) { // 30 s: give up rather than hang
            EndDialog(IDABORT);
            return;
        }
        if (!injected) {
            ::SetFocus(edit.m_hWnd);
            // Injected as keyboard input rather than sent to the edit, so that it passes through
            // the modal loop and PreTranslateMessage.
            gui::InjectKey(VK_F1, true);
            gui::InjectKey(VK_F1, false);
            injected = true;
        } else if (*helpPosts > 0 && edit.f1 > 0) {
            EndDialog(IDOK);
        }
    }
};

TEST(HelpKey, F1PostsShowHelpAndStillReachesTheFocusedWindow)
{
    guitest::UseHeadless();
    CQuixaKVApp app;
    // Makes this object the one whose PreTranslateMessage the modal loop calls. It is taken back
    // at the end, before the object is destroyed.
    mfc_detail::SetCurrentThreadObject(&app);
    int helpPosts = 0;
    HWND main = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                    [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
                                        if (message == WM_SHOW_HELP)
                                            ++helpPosts;
                                        return guitest::kDefault;
                                    });
    CWnd mainWnd;
    // The wrapper only borrows the handle: Detach comes before DestroyWindow, so the test itself
    // ends the window.
    mainWnd.Attach(main);
    app.m_pMainWnd = &mainWnd;

    // The dialog's own modal loop offers the key to the application first.
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 120;
    t.cy = 60;
    t.items.push_back({L"Edit", 100, L"", WS_TABSTOP | WS_BORDER, 0, 5, 5, 100, 14});
    HelpProbe probe(&t, &mainWnd);
    probe.helpPosts = &helpPosts;
    // Static because the timer callback cannot capture the local dialog.
    static HelpProbe* current = nullptr;
    current = &probe;
    const UINT_PTR driver = SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) { current->Step(); });
    EXPECT_EQ(probe.DoModal(), IDOK);
    KillTimer(nullptr, driver);
    current = nullptr;
    EXPECT_EQ(probe.edit.f1, 1);
    EXPECT_EQ(helpPosts, 1);

    // Other keys are the framework's.
    MSG other{main, WM_KEYDOWN, VK_F2, 0, 0, {}};
    EXPECT_FALSE(app.PreTranslateMessage(&other));
    guitest::PumpPending();
    EXPECT_EQ(helpPosts, 1);
    app.m_pMainWnd = nullptr;
    mainWnd.Detach();
    DestroyWindow(main);
    mfc_detail::SetCurrentThreadObject(nullptr);
}

// The cases cover an empty text, another type, the name alone, the name inside other text and the
// name in lower case, which must not match. Each case takes a new object, because ApplyDeviceType
// never clears the flag.
TEST(DeviceType, GeneralAudioAnywhereSetsAudioOnly)
{
    struct Case {
        const wchar_t* deviceType;
        int audioOnly;
    };
    for (const Case& c : {Case{L"", 0}, Case{L"IDS_HD_VIDEO", 0}, Case{L"IDS_GENERAL_AUDIO", 1},
                          Case{L"xIDS_GENERAL_AUDIOx", 1}, Case{L"ids_general_audio", 0}}) {
        CQuixaKVApp app;
        app.m_settings.deviceType = c.deviceType;
        app.ApplyDeviceType();
        EXPECT_EQ(app.m_audioOnly, c.audioOnly) << CStringA(c.deviceType).GetString();
    }
}

// Usage events through the program folder's stand-in, with the real account client.
class DocumentsFolder : public testing_env::TempFolderTest {};

// The output and snapshot folders are shown to the user: written with '/' as the platform does.
TEST_F(DocumentsFolder, TheProductFoldersUnderDocumentsAreMadeAndWrittenWithSlashes)
{
    CQuixaKVApp app;
    app.PrepareDocumentsAndDensity();
    const std::filesystem::path expected = Folder().Documents() / "Lumora Video Converter 5";
    EXPECT_EQ(std::wstring(app.m_documentsFolder), expected.wstring());
    EXPECT_EQ(std::wstring(app.m_snapshotFolder), (expected / "Snapshot").wstring());
    // Rules out a backslash anywhere in the path, which the comparison with the platform's form
    // alone might not make plain.
    EXPECT_EQ(std::wstring(app.m_documentsFolder).find(L'\\'), std::wstring::npos);
    // Only the product folder must exist on disk; the Snapshot folder is checked by name alone.
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

class UsageEvents : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        orvID::ClientOptions options;
        options.m_first = true;
        options.m_useThreadLibrary = true;
        // Send asks the client for the product identifier, so the client is started first, and
        // TearDown stops it for the next test.
        ASSERT_TRUE(orvID::GetOrvIDClient()->Initialize(&m_app, &options));
        // The environment must name the folder that holds the analytics library; these tests
        // cannot run without it.
        m_programFolder = CString(std::getenv("ORV_PROGRAM_DIR"));
    }
    void TearDown() override { orvID::GetOrvIDClient()->Uninitialize(); }

    // One line for each library call. A file that does not exist yet gives an empty list, so
    // "nothing sent" needs no special case.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(Folder().DataHome() / "ORV Systems/StatPoster/events.jsonl");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    CQuixaKVApp m_app;
    CString m_programFolder;
};

TEST_F(UsageEvents, FirstRunEventCarriesTheProductAndTheFlagsChooseTheEntryPoints)
{
    UsageEventSender sender(m_programFolder);
    EXPECT_TRUE(sender.Send(L"SCA_FIRSTRUN", L"ce_cycle", {}, kUsageToGoogleAnalytics));
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Compares the whole line, so a change to any field of the record or to the registry path or
    // version shows here.
    EXPECT_EQ(lines[0], "{\"entry\":\"fnSendGoogleAnalytics\",\"name\":\"SCA_FIRSTRUN\",\"category\":\"ce_cycle\","
                        "\"version\":1,\"registryPath\":\"Software\\\\ORV Systems\\\\ORVKV\\\\5.0\","
                        "\"productId\":\"ORVKV5\",\"productVersion\":\"5.0.0.799\",\"pairCount\":0,\"pairs\":[]}");

    // Two flags make two calls, so the count goes from 1 to 3.
    EXPECT_TRUE(sender.Send(L"E", L"C", {{"a", "1"}, {"b", "2"}}, kUsageToGoogleAnalytics | kUsageToIronSource));
    lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines[1].rfind("{\"entry\":\"fnSendGoogleAnalytics\",\"name\":\"E\",\"category\":\"C\"", 0), 0u);
    // The category is null because this function takes no category argument.
    EXPECT_EQ(lines[2].rfind("{\"entry\":\"fnSendIronSource\",\"name\":\"E\",\"category\":null", 0), 0u);
    EXPECT_NE(lines[2].find("\"pairCount\":2,\"pairs\":[[\"a\",\"1\"],[\"b\",\"2\"]]"), std::string::npos);

    EXPECT_TRUE(sender.Send(L"E", L"C", {}, 0)); // no destination: nothing sent, true
    EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(UsageEvents, MoreThanTwentyPairsAreNeverSent)
{
    UsageEventSender sender(m_programFolder);
    // Twenty is the largest list accepted. The twenty-first pair makes Send refuse before it calls
    // either destination, so the file keeps its single line.
    UsageEventPairs pairs(20, {"n", "v"});
    EXPECT_TRUE(sender.Send(L"E", L"C", pairs, kUsageToGoogleAnalytics));
    pairs.push_back({"n", "v"});
    EXPECT_FALSE(sender.Send(L"E", L"C", pairs, kUsageToGoogleAnalytics | kUsageToIronSource));
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].find("\"pairCount\":20"), std::string::npos);
}

TEST_F(UsageEvents, OnlyTheProgramFolderCopyIsEverLoaded)
{
    // Copies on the library path and in the current folder are there to be ignored.
    const fs::path elsewhere = TempPath() / "elsewhere";
    const fs::path empty = TempPath() / "program";
    fs::create_directories(elsewhere);
    fs::create_directories(empty);
    const fs::path library = fs::path(std::getenv("ORV_PROGRAM_DIR")) / "libstatposter.so";
    fs::copy_file(library, elsewhere / "libstatposter.so");
    // A second copy under the very name that Send asks for, so a search by bare name in the
    // current folder would find it.
    fs::copy_file(library, elsewhere / "StatPoster.dll");
    testing_env::ScopedEnv path("LD_LIBRARY_PATH", elsewhere.string());
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process and is put back below, before the results
    // are checked.
    fs::current_path(elsewhere);
    // This folder holds no library, so the only correct outcome is a failed load.
    UsageEventSender sender(CString(empty.wstring().c_str()));
    EXPECT_FALSE(sender.Send(L"SCA_FIRSTRUN", L"ce_cycle", {}, kUsageToGoogleAnalytics));
    EXPECT_FALSE(sender.Send(L"SCA_FIRSTRUN", L"ce_cycle", {}, kUsageToGoogleAnalytics)); // tried again
    fs::current_path(before);
    EXPECT_TRUE(Lines().empty());
}

TEST(ProgramObjects, ServicePostsReachOnlyTheRegisteredMainWindow)
{
    guitest::UseHeadless();
    std::vector<UINT> seen;
    HWND main = guitest::MakeWindow(WS_POPUP, 0, 0, 10, 10, nullptr, [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_QUEUE_TICK || message == WM_TASK_COMPLETED)
            seen.push_back(message);
        return guitest::kDefault;
    });
    AppMainWindowSink().Post(WM_QUEUE_TICK, 0, 0); // before registration: dropped
    RegisterMainWindowForPosts(main);
    // Posts from another thread, as a worker would. The join ends before any pumping, so the
    // message must wait in the main window's queue.
    std::thread([] { AppMainWindowSink().Post(WM_TASK_COMPLETED, 7, 2); }).join();
    EXPECT_TRUE(guitest::PumpUntil([&] { return !seen.empty(); }));
    // Taking the registration back makes the next post go nowhere, and it comes before the window
    // is destroyed.
    RegisterMainWindowForPosts(nullptr);
    AppMainWindowSink().Post(WM_QUEUE_TICK, 0, 0);
    guitest::PumpPending();
    // Exactly one message: both ticks, before and after the registration, must have been dropped.
    EXPECT_EQ(seen, std::vector<UINT>{WM_TASK_COMPLETED});
    // Two calls must give the same service object, not a new one each time.
    EXPECT_EQ(&AppConvertService(), &AppConvertService());
    DestroyWindow(main);
}

} // namespace
