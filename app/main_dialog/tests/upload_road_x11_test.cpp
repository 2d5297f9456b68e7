// The upload tried as a new user would, on a real X server: the main window with the real card
// list and skin, the real sign-in dialog with the browser stand-in (the user's browser is the
// test's fake one, reached through the shell opener), the real upload dialog and file chooser,
// and the real upload engine run by the conversion service against two loopback HTTPS servers
// playing the service (certificates made at run time, the shipped hosts mapped to them). Input
// goes through the server (xdotool). The server's pictures are kept beside the test program as
// artifacts/upload-road-*-x11.png.
#include "queue_test_support.h"

#include "main_dialog/card_list_view.h"

#include "file_list/card_texts.h"
#include "net/test_hooks.h"
#include "upload/pkce.h"
#include "upload/upload_settings.h"

#include "testing/fake_user_browser.h"
#include "testing/https_server.h"
#include "testing/shell_open_recorder.h"
#include "testing/x11_test_support.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/display.h"
#include "mfc/app_frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace queuetest {
namespace {

using testing_https::Answer;
using testing_https::Intake;
using testing_https::Mode;
using testing_https::Request;
using testing_https::Server;

// Controls of the upload dialog and of the file chooser.
constexpr int kPathEdit = 1397, kAddFile = 1399, kTitleEdit = 1277, kDescriptionEdit = 1278, kCategoryList = 1276,
              kKeywordsEdit = 1279, kPrivateBox = 1219, kFacebookBox = 1295, kTwitterBox = 1297, kOk = 1307,
              kClose = 1303, kChooserName = 1152;
// The handler compares the whole path and query with this text, so a changed parameter or order
// gets a 404 and the upload does not start.
constexpr char kSessionPath[] = "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status,contentDetails";
// Holds a slash and an equals sign, so the later comparison with PercentEncoded(kCode) shows
// whether the token exchange escapes the code.
constexpr char kCode[] = "4/road-code=1";

class RealListDialog : public ScriptedDialog {
public:
    using ScriptedDialog::ScriptedDialog;

protected:
    // Goes past ScriptedDialog straight to the program's own CreateFileList, which is what lets
    // CardList() cast the list to CardListView.
    std::unique_ptr<FileListView> CreateFileList() override { return CQuixaKVDlg::CreateFileList(); }
};

// The steps of the road, run one after the other on a GUI-thread timer, so that they go on
// inside the modal loops the clicks open. A step answers true when it is done; a step that
// does not finish within its limit fails the road, and then every open dialog is closed.
class Road {
public:
    // run is called again on each tick until it answers true, so a step that waits must test its
    // condition and return false before it clicks or types anything. limitMs counts from the end
    // of the step before.
    struct Step {
        std::string name;
        std::function<bool()> run;
        int limitMs = 90000;
    };
    // Steps are added before Start. Tick holds a reference into the vector while a step runs, so a
    // step that added another could move the storage under it.
    void Add(std::string name, std::function<bool()> run, int limitMs = 90000)
    {
        m_steps.push_back({std::move(name), std::move(run), limitMs});
    }
    // Also true after a failure, so the caller must look at Failed() afterwards.
    bool Done() const { return m_next == m_steps.size() || !m_failed.empty(); }
    const std::string& Failed() const { return m_failed; }

    // The main window is remembered so that the closing of dialogs after a failure spares it.
    void Start(HWND main)
    {
        m_main = main;
        s_current = this;
        m_stepStart = ::GetTickCount();
        // A timer without a window reaches its callback through whichever message loop is running
        // on this thread, modal ones included. The callback captures nothing, so it finds the road
        // through s_current, which allows one running road at a time; the null test covers a tick
        // that comes after Stop.
        m_timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
            if (s_current)
                s_current->Tick();
        });
    }
    void Stop()
    {
        ::KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }

private:
    void Tick()
    {
        if (m_inside)
            return;
        m_inside = true; // a step that pumps must not run the next one inside itself
        // The caller's PumpUntil may be waiting underneath nested modal loops and cannot see
        // Done() until they end. Each tick therefore asks one active window to close, which
        // unwinds the dialogs from the innermost outwards. The message is posted, not sent, so the
        // tick returns first and the dialog's own loop handles it.
        if (!m_failed.empty()) {
            HWND active = ::GetActiveWindow();
            if (active && active != m_main)
                ::PostMessageW(active, WM_CLOSE, 0, 0);
        } else if (m_next < m_steps.size()) {
            Step& step = m_steps[m_next];
            if (step.run()) {
                ++m_next;
                // The clock is checked only after a step answers false, so a step that succeeds
                // late still counts. The unsigned subtraction stays right when the tick count
                // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
                m_stepStart = ::GetTickCount();
            } else if (::GetTickCount() - m_stepStart > static_cast<DWORD>(step.limitMs)) {
                m_failed = step.name;
            }
        }
        m_inside = false;
    }

    static inline Road* s_current = nullptr;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    std::string m_failed;
    HWND m_main = nullptr;
    DWORD m_stepStart = 0;
    UINT_PTR m_timer = 0;
    bool m_inside = false;
};

class UploadRoadX11 : public QueueDialogTest {
protected:
    void PrepareDisplay() override
    {
        m_server.emplace(1280, 1024);
        if (!m_server->Ready()) {
            // A machine without Xvfb skips these tests, but an installed server that does not
            // answer is a failure, so a broken set-up is not hidden as a skip.
            if (guitest::XServer::XvfbInstalled())
                FAIL() << "Xvfb is installed but did not answer";
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, m_server->Name()));
    }
    void PrepareSkin() override { BuildSkinPaths(m_app.m_paths, L"Silver", 96); }
    std::unique_ptr<ScriptedDialog> MakeDialog() override { return std::make_unique<RealListDialog>(m_tasks, *m_service); }

    void SetUp() override
    {
        QueueDialogTest::SetUp();
        // A skip or fatal failure returns only from the function that raised it, so it has to be
        // asked for here; otherwise the rest would use a dialog and display that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        // In place before the first click, because the steps read the sign-in address from what it
        // recorded.
        m_opener.emplace(TempPath());
        Dialog().realSignIn = true;
        // The service as the shipped settings name it: the hosts go to two loopback servers
        // whose certificates the test's own authority signed.
        const upload::UploadSettings settings = upload::UploadSettings::Load(upload::UploadSettings::DefaultFile());
        ASSERT_FALSE(settings.oauthHost.empty());
        ASSERT_FALSE(settings.uploadHost.empty());
        m_uploadHost = settings.uploadHost;
        // The hooks belong to the process, not to this fixture, so those of an earlier test are
        // cleared before the new authority and mappings are added.
        net::ClearTestHooks();
        net::AddTestCertificateAuthority(testing_https::Authority::Get().CaFile());
        // Each certificate carries the shipped host's name, because the client still asks for that
        // name while its connection goes to loopback. The servers must exist before the mappings
        // below, which need their ports.
        m_oauth = std::make_unique<Server>(Mode::Https, testing_https::CertKind::Good, settings.oauthHost);
        m_upload = std::make_unique<Server>(Mode::Https, testing_https::CertKind::Good, settings.uploadHost);
        net::MapHostToLoopback(settings.oauthHost, 443, m_oauth->Port());
        net::MapHostToLoopback(settings.uploadHost, 443, m_upload->Port());
        m_oauth->SetHandler([](const Request& request) {
            Answer answer;
            if (request.path != "/o/oauth2/token") {
                answer.status = 404;
                return answer;
            }
            // The token given here is the one the upload server's requests must carry, checked at
            // the end as "Bearer tok-road".
            answer.body = R"({"access_token" : "tok-road", "token_type" : "Bearer", "expires_in" : 3600, "x":1})";
            return answer;
        });
        m_upload->SetHandler([this](const Request& request) {
            Answer answer;
            // An upload takes two requests. The first matches the session path exactly and is
            // answered with an address holding upload_id=R1; the second goes to that address with
            // the file's bytes and gets the video id.
            if (request.path == kSessionPath) {
                // Names the shipped host, so the second request passes through the mapping again.
                // The host is kept in a member because the handler outlives SetUp's local
                // settings.
                answer.headers = {{"Location", "https://" + m_uploadHost + "/upload/youtube/v3/videos?upload_id=R1"}};
            } else if (request.path.find("upload_id=R1") != std::string::npos) {
                answer.body = R"({"kind":"video","id": "Road_42-x"})";
            } else {
                answer.status = 404;
            }
            return answer;
        });
    }
    void TearDown() override
    {
        // Null when SetUp returned early. Holds are released before the base TearDown, so that an
        // upload still waiting for its answer can end while the window and service are taken down.
        if (m_upload)
            m_upload->ReleaseHolds();
        QueueDialogTest::TearDown();
        // The servers go only after the base TearDown, since an upload may talk to them until
        // then.
        m_oauth.reset();
        m_upload.reset();
        net::ClearTestHooks();
        m_opener.reset();
        // Later tests of the process must not be left on an X server that goes away with this
        // fixture.
        guitest::UseHeadless();
    }

    // The cast to a reference throws if the dialog holds another kind of list, rather than giving
    // a null to trip over later.
    CardListView& CardList() { return dynamic_cast<CardListView&>(Dialog().List()); }

    // Moves the pointer there, lets it rest a moment as a user's hand does (hover notices and
    // tips come then, before the press), and clicks, through the server.
    static bool ClickAt(const std::string& display, POINT point)
    {
        if (guitest::RunXProgram({"xdotool", "mousemove", "--sync", std::to_string(point.x), std::to_string(point.y)},
                                 display) != 0)
            return false;
        Rest(300);
        // True means that xdotool sent the click, not that the program has handled it. That is why
        // the step after a click waits for its effect.
        return guitest::RunXProgram({"xdotool", "click", "1"}, display) == 0;
    }
    // Pumps as the program's own loop does: each window's PreTranslateMessage first.
    static void Rest(int ms)
    {
        // The condition is never true, so this pumps for the whole time given; a plain sleep would
        // leave the windows unpainted and the pointer's messages unhandled.
        guitest::PumpUntil([] { return false; }, ms, [](MSG* msg) { return AfxPreTranslateMessage(msg) != FALSE; });
    }
    bool Click(HWND window)
    {
        RECT r{};
        if (!window || !::GetWindowRect(window, &r))
            return false;
        // Clicks the middle of the window in screen coordinates: one spanning 600 to 698 and 400
        // to 422 is clicked at 649, 411.
        return ClickAt(m_server->Name(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    bool Keys(const std::vector<std::string>& keys)
    {
        // The keys go to whichever window has the focus on the server, in the order given, so
        // callers first make sure the right window is active.
        std::vector<std::string> args{"xdotool", "key", "--clearmodifiers"};
        args.insert(args.end(), keys.begin(), keys.end());
        return guitest::RunXProgram(args, m_server->Name()) == 0;
    }
    bool Type(const std::string& text)
    {
        return guitest::RunXProgram({"xdotool", "type", "--delay", "20", text}, m_server->Name()) == 0;
    }
    bool Shoot(HWND window, const std::string& name)
    {
        RECT r{};
        ::GetWindowRect(window, &r);
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        RECT shown{};
        // Cuts the window's rectangle to the screen, so only pixels the server has are asked for:
        // a window from -20 to 780 is pictured from 0 to 780.
        IntersectRect(&shown, &r, &screen);
        return gui::WriteX11ScreenPng(m_server->Name(), shown, (guitest::ArtifactFolder() / name).string());
    }

    // The visible top-level window (not the main one) holding a child of that id.
    HWND TopWindowWith(int childId)
    {
        // EnumWindows takes a plain function, so what to look for and what was found travel
        // through its LPARAM. FALSE stops at the first match; with no match the result stays null,
        // which the steps read as "not yet".
        struct Search {
            HWND main;
            int id;
            HWND found;
        } search{Dialog().m_hWnd, childId, nullptr};
        ::EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                if (window != s->main && ::IsWindowVisible(window) && ::GetDlgItem(window, s->id)) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static CString TextOf(HWND window)
    {
        wchar_t text[1024] = {};
        ::GetWindowTextW(window, text, 1024);
        return text;
    }
    // A clip made now in the test's folder; empty (and a failure) when it cannot be made.
    std::string MakeClip(const std::string& name, double seconds, int width, int height)
    {
        test_media::MediaRecipe recipe;
        recipe.duration = seconds;
        recipe.video.width = width;
        recipe.video.height = height;
        const std::string clip = (TempPath() / name).string();
        const std::string error = test_media::WriteMedia(clip, recipe).error;
        EXPECT_EQ(error, "");
        // A failed write is recorded without ending the test, because a fatal assertion cannot be
        // used in a function that returns a value. The caller gets an empty path.
        return error.empty() ? clip : std::string();
    }
    static std::string FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Binary mode keeps the bytes as they are for the comparison with what the server
        // received. A file that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ListFile_Process OnlyTask()
    {
        ListFile_Process task;
        // One lock covers the count, the id and the copy, because the upload changes the table
        // while the steps look at it. Unless there is exactly one task, the caller gets a
        // default-made one.
        TaskTable::Guard guard(m_tasks.TaskLock());
        if (m_tasks.TaskCount() == 1)
            m_tasks.CopyTask(m_tasks.IdAt(0), task);
        return task;
    }
    CListItemCell Card0()
    {
        CListItemCell cell;
        CardList().Control().GetItem(0, cell);
        return cell;
    }
    CString StateLine(const CListItemCell& cell) const
    {
        // Text is measured as 6 per character, so no font is needed: "state: begin" has 12
        // characters and counts as 72. The state is the second of two lines; any other number of
        // lines gives an empty text.
        const auto lines = cardtext::CardLines(cell, m_app.m_paths.languageFile, 0, [](const CString& t) {
            return t.GetLength() * 6;
        });
        return lines.size() == 2 ? lines[1] : CString();
    }

    // The exchange carries the verifier whose S256 challenge the sign-in address carried.
    static void ExpectTheVerifierOfTheSignIn(const std::string& opened, const Request& token)
    {
        EXPECT_EQ(testing_https::QueryValue(opened, "code_challenge_method"), "S256") << opened;
        const std::string challenge = testing_https::QueryValue(opened, "code_challenge");
        // The token request's body is a form without a leading question mark; adding one lets
        // QueryValue read it like an address's query.
        const std::string verifier = testing_https::QueryValue("?" + token.body, "code_verifier");
        // 43 characters is what 32 bytes make in unpadded base64url, and the shortest verifier
        // PKCE allows.
        EXPECT_EQ(verifier.size(), 43u) << token.body;
        EXPECT_EQ(upload::CodeChallengeOf(verifier), challenge);
    }

    std::optional<guitest::XServer> m_server;
    std::optional<guitest::ShellOpenRecorder> m_opener;
    std::unique_ptr<Server> m_oauth, m_upload;
    std::string m_uploadHost;
};

// Upload button, sign-in in the (fake) browser, the upload dialog filled by keyboard and mouse,
// Start: the card runs; its editor while it runs is read-only; then the card shows it completed
// and the service holds exactly the file's bytes.
TEST_F(UploadRoadX11, TheUploadButtonMakesACardThatUploadsAndItsEditorIsReadOnlyWhileRunning)
{
    m_app.m_settings.showNotification = 1;
    const std::string clip = MakeClip("holiday.mp4", 3.0, 320, 240);
    const std::string bytes = FileBytes(clip);
    // Makes sure that the clip was made and that the third let through is at least 10000 bytes,
    // enough for the card to show progress.
    ASSERT_GT(bytes.size(), 30000u);
    // The data request is held after a third of the file: the upload runs until released.
    const long long holdAt = static_cast<long long>(bytes.size() / 3);
    // Decided from the request's head, so the session request passes at once and only the one
    // carrying the file is held. A file of 30003 bytes would be held after 10001.
    m_upload->SetIntake([holdAt](const Request& head) {
        Intake intake;
        if (head.path.find("upload_id=R1") != std::string::npos)
            intake.holdAfter = holdAt;
        return intake;
    });

    Dialog().ShowWindow(SW_SHOW);
    Dialog().SetForegroundWindow();
    Rest(500);
    const std::string display = m_server->Name();

    Road road;
    // The steps capture these by reference: earlier steps fill them and later ones use them, so
    // the order of the steps matters, and the road must be stopped before they go out of scope.
    std::string opened;
    std::string why; // what the last unfinished step saw
    HWND uploadDialog = nullptr, chooser = nullptr, editor = nullptr;
    road.Add("the upload button opens the sign-in, which opens the user's browser", [&] {
        const auto lines = m_opener->Opened(1, 0);
        if (lines.empty())
            return false;
        opened = lines[0];
        Rest(300);
        // The picture is taken only if the sign-in is the active window; the step itself needs
        // nothing but the opened address.
        if (HWND signIn = ::GetActiveWindow(); signIn && signIn != Dialog().m_hWnd) {
            EXPECT_TRUE(Shoot(signIn, "upload-road-sign-in-x11.png"));
        }
        return true;
    });
    road.Add("the user grants access in the browser", [&] {
        EXPECT_NE(opened.find("/o/oauth2/auth?"), std::string::npos) << opened;
        // Plays the browser's part by handing the code to the sign-in's redirect address. A failed
        // expectation is only recorded; the road goes on and would then stop at the next step,
        // which waits for the upload dialog.
        EXPECT_EQ(testing_https::Grant(opened, kCode).status, 200);
        return true;
    });
    road.Add("the upload dialog opens", [&] {
        uploadDialog = TopWindowWith(kPathEdit);
        // Being visible is not enough: typed input goes to the active window, so the step also
        // waits for that.
        return uploadDialog && ::GetActiveWindow() == uploadDialog;
    });
    // A step that only clicks is done at once, and the next one waits for the result. Were both in
    // one step, the click would be repeated on each tick until the chooser came up.
    road.Add("Add File opens the chooser", [&] {
        EXPECT_TRUE(Click(::GetDlgItem(uploadDialog, kAddFile)));
        return true;
    });
    road.Add("the chooser takes the typed path", [&] {
        chooser = TopWindowWith(kChooserName);
        if (!chooser || ::GetActiveWindow() != chooser)
            return false;
        EXPECT_TRUE(Type(clip));
        EXPECT_TRUE(Keys({"Return"}));
        return true;
    });
    road.Add("the dialog shows the file and its name as the title", [&] {
        if (TopWindowWith(kChooserName) || ::GetActiveWindow() != uploadDialog)
            return false;
        return TextOf(::GetDlgItem(uploadDialog, kPathEdit)) == Wide(clip);
    });
    road.Add("the user types the title, description and keywords", [&] {
        EXPECT_STREQ(TextOf(::GetDlgItem(uploadDialog, kTitleEdit)).GetString(), L"holiday.mp4");
        EXPECT_TRUE(Click(::GetDlgItem(uploadDialog, kTitleEdit)));
        // Selects the whole proposed title, so that the typed one replaces it instead of being
        // added to it.
        EXPECT_TRUE(Keys({"End", "shift+Home"}));
        EXPECT_TRUE(Type("A day by the sea"));
        EXPECT_TRUE(Click(::GetDlgItem(uploadDialog, kDescriptionEdit)));
        EXPECT_TRUE(Type("Waves and gulls"));
        EXPECT_TRUE(Click(::GetDlgItem(uploadDialog, kKeywordsEdit)));
        EXPECT_TRUE(Type("sea,summer"));
        return true;
    });
    // The keywords are typed last and input arrives in order, so once they are complete the
    // earlier typing has been handled too.
    road.Add("the keywords arrived", [&] {
        return TextOf(::GetDlgItem(uploadDialog, kKeywordsEdit)) == L"sea,summer";
    });
    road.Add("the user opens the category list", [&] {
        EXPECT_TRUE(Click(::GetDlgItem(uploadDialog, kCategoryList)));
        return true;
    });
    road.Add("the list drops and the user goes down to Music", [&] {
        HWND category = ::GetDlgItem(uploadDialog, kCategoryList);
        // The arrow keys are sent only when the list is open; the click of the step before may not
        // have been handled yet.
        if (!::SendMessageW(category, CB_GETDROPPEDSTATE, 0, 0))
            return false;
        Rest(300);
        EXPECT_TRUE(Shoot(uploadDialog, "upload-road-category-x11.png"));
        // Eight entries down from the placeholder.
        EXPECT_TRUE(Keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}));
        return true;
    }, 30000);
    road.Add("Music is chosen; the user ticks Private", [&] {
        HWND category = ::GetDlgItem(uploadDialog, kCategoryList);
        // Rewritten on each try, so the message of a stuck road shows the last values seen.
        why = "category " + std::to_string(::SendMessageW(category, CB_GETCURSEL, 0, 0)) + ", dropped " +
              std::to_string(::SendMessageW(category, CB_GETDROPPEDSTATE, 0, 0));
        // Waits for the list to close as well as for entry 8, because a click made while it is
        // still dropped could go to the list and not to the Private box.
        if (::SendMessageW(category, CB_GETCURSEL, 0, 0) != 8 || ::SendMessageW(category, CB_GETDROPPEDSTATE, 0, 0))
            return false;
        EXPECT_TRUE(Click(::GetDlgItem(uploadDialog, kPrivateBox)));
        return true;
    }, 30000);
    road.Add("the form is filled", [&] {
        const bool priv = ::SendMessageW(::GetDlgItem(uploadDialog, kPrivateBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
        why = "private " + std::to_string(priv) + ", title \"" + Narrow(TextOf(::GetDlgItem(uploadDialog, kTitleEdit))) +
              "\"";
        // The title is checked here because the step that typed it did not wait for it to arrive.
        if (!priv || TextOf(::GetDlgItem(uploadDialog, kTitleEdit)) != L"A day by the sea")
            return false;
        Rest(300);
        EXPECT_TRUE(Shoot(uploadDialog, "upload-road-dialog-x11.png"));
        EXPECT_TRUE(Click(::GetDlgItem(uploadDialog, kOk)));
        return true;
    }, 30000);
    road.Add("OK gives a card", [&] {
        return !::IsWindow(uploadDialog) && Dialog().List().GetItemCount() == 1 && m_tasks.TaskCount() == 1;
    });
    road.Add("Start uploads it", [&] {
        const ListFile_Process task = OnlyTask();
        EXPECT_EQ(task.kind, TASK_UPLOAD);
        EXPECT_EQ(task.code, TC_NONE);
        EXPECT_EQ(Narrow(task.upload.videoPath), clip);
        EXPECT_STREQ(task.upload.authCode.GetString(), Wide(kCode).GetString());
        // Only the first 17 characters, up to the colon before the port, are compared, because the
        // port can differ between runs.
        EXPECT_EQ(task.upload.signInText.Left(17), CString(L"http://127.0.0.1:"));
        EXPECT_STREQ(task.upload.title.GetString(), L"A day by the sea");
        EXPECT_STREQ(task.upload.description.GetString(), L"Waves and gulls");
        EXPECT_STREQ(task.upload.keywords.GetString(), L"sea,summer");
        EXPECT_STREQ(task.upload.categoryId.GetString(), L"10");
        EXPECT_EQ(task.upload.isPrivate, 1);
        EXPECT_EQ(task.upload.shareFacebook, 0);
        EXPECT_EQ(task.upload.shareTwitter, 0);
        EXPECT_STREQ(StateLine(Card0()).GetString(), L"state: begin");
        EXPECT_TRUE(Shoot(Dialog().m_hWnd, "upload-road-card-x11.png"));
        EXPECT_TRUE(Click(Dialog().m_startButton.m_hWnd));
        return true;
    });
    road.Add("the upload runs, held by the service after a third", [&] {
        // Asks without waiting: blocking here would stop the GUI thread, and with it the card that
        // the step is about to read.
        if (!m_upload->WaitForHold(std::chrono::milliseconds(0)))
            return false;
        const ListFile_Process task = OnlyTask();
        // The hold, the task's progress and the card's progress do not change at the same moment,
        // so the step comes back until all of them show the running upload.
        if (task.code != TC_RUNNING || task.done == 0)
            return false;
        const CListItemCell cell = Card0();
        if (cell.nTaskCode != TC_RUNNING || cell.nPercent <= 0)
            return false;
        EXPECT_EQ(task.state, TS_RUNNING);
        EXPECT_LE(task.done, task.total);
        EXPECT_EQ(task.total, static_cast<int64_t>(bytes.size()));
        // The service has not taken the whole file yet, so the card must not show 100.
        EXPECT_LT(cell.nPercent, 100);
        EXPECT_STREQ(StateLine(cell).GetString(), L"state: Converting");
        // The ring counts the bytes handed to the connection: most of a small file fits in
        // the socket buffers while the service holds it.
        RecordProperty("runningPercent", cell.nPercent);
        Rest(300);
        EXPECT_TRUE(Shoot(Dialog().m_hWnd, "upload-road-running-x11.png"));
        return true;
    });
    road.Add("the card's format button opens its upload while it runs", [&] {
        // The format button is a part of the card and has no window for Click to aim at. Its
        // middle is worked out from the cell's rectangle and turned from the list's coordinates
        // into the screen's.
        const CListItemCell cell = Card0();
        POINT middle{(cell.rcFormatBtn.left + cell.rcFormatBtn.right) / 2,
                     (cell.rcFormatBtn.top + cell.rcFormatBtn.bottom) / 2};
        ::ClientToScreen(CardList().Window(), &middle);
        EXPECT_TRUE(ClickAt(display, middle));
        return true;
    });
    road.Add("the editor is read-only: Close only", [&] {
        // The editor is found by the same path field as the upload dialog. That dialog is gone by
        // now, so the match can only be the new window.
        editor = TopWindowWith(kPathEdit);
        if (!editor || ::GetActiveWindow() != editor)
            return false;
        EXPECT_STREQ(TextOf(::GetDlgItem(editor, kTitleEdit)).GetString(), L"A day by the sea");
        EXPECT_STREQ(TextOf(::GetDlgItem(editor, kPathEdit)).GetString(), Wide(clip).GetString());
        for (int id : {kAddFile, kTitleEdit, kDescriptionEdit, kCategoryList, kKeywordsEdit, kPrivateBox, kFacebookBox,
                       kTwitterBox, kOk})
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(editor, id))) << "control " << id << " takes input";
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(editor, kClose)));
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(editor, kClose)));
        // Shows that the controls were disabled while the upload was still running, and not
        // because it had ended.
        EXPECT_EQ(OnlyTask().code, TC_RUNNING);
        Rest(300);
        EXPECT_TRUE(Shoot(editor, "upload-road-read-only-x11.png"));
        // Typing changes nothing; Close ends it.
        EXPECT_TRUE(Click(::GetDlgItem(editor, kTitleEdit)));
        EXPECT_TRUE(Type("x"));
        EXPECT_TRUE(Click(::GetDlgItem(editor, kClose)));
        return true;
    });
    road.Add("Close leaves the upload as it was; the service lets it finish", [&] {
        if (::IsWindow(editor))
            return false;
        const ListFile_Process task = OnlyTask();
        EXPECT_STREQ(task.upload.title.GetString(), L"A day by the sea");
        EXPECT_EQ(task.code, TC_RUNNING);
        // Released only now, so the upload cannot complete while the read-only editor is being
        // checked.
        m_upload->ReleaseHolds();
        return true;
    });
    road.Add("the card shows it completed", [&] {
        const ListFile_Process task = OnlyTask();
        const CListItemCell cell = Card0();
        // The task may complete before its card is brought up to date, so both are waited for.
        if (task.code != TC_COMPLETED || cell.nTaskCode != TC_COMPLETED)
            return false;
        EXPECT_EQ(task.state, TS_COMPLETED);
        EXPECT_EQ(task.done, static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(cell.nPercent, 100);
        EXPECT_STREQ(StateLine(cell).GetString(), L"state: Completed");
        return true;
    });
    road.Add("the completion popup says so", [&] {
        if (Dialog().CompletionPopups().empty())
            return false;
        Rest(1000);
        const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        EXPECT_TRUE(gui::WriteX11ScreenPng(display, screen,
                                           (guitest::ArtifactFolder() / "upload-road-completed-x11.png").string()));
        return true;
    });

    // Started before the click, because handling the click enters the modal loops, and from then
    // on only the timer carries the steps on.
    road.Start(Dialog().m_hWnd);
    ASSERT_TRUE(Click(Dialog().m_uploadButton.m_hWnd));
    // Pumped as the program's own loop does: each window's PreTranslateMessage first.
    const bool finished = guitest::PumpUntil([&] { return road.Done(); }, 15 * 60 * 1000,
                                             [](MSG* msg) { return AfxPreTranslateMessage(msg) != FALSE; });
    // Stopped and released before the fatal assertion below, which would leave the test at once
    // and skip them.
    road.Stop();
    m_upload->ReleaseHolds();
    ASSERT_TRUE(finished && road.Failed().empty()) << "stuck at: " << road.Failed() << " (" << why << ")";

    // The service saw the code go to the token exchange and the file go whole, once.
    const auto tokens = m_oauth->Requests();
    // Exactly one exchange, as the code can be used only once.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_NE(tokens[0].body.find("code=" + testing_https::PercentEncoded(kCode)), std::string::npos) << tokens[0].body;
    ExpectTheVerifierOfTheSignIn(opened, tokens[0]);
    const auto uploads = m_upload->Requests();
    // Two requests, the session and the data, so nothing was sent again. Fatal because both are
    // indexed below.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].path, kSessionPath);
    EXPECT_EQ(uploads[0].Header("Authorization"), "Bearer tok-road");
    EXPECT_NE(uploads[0].body.find("\"A day by the sea\""), std::string::npos) << uploads[0].body;
    EXPECT_EQ(uploads[1].Header("Authorization"), "Bearer tok-road");
    // Compared inside EXPECT_TRUE so that a mismatch prints two sizes and not the whole binary
    // file.
    EXPECT_TRUE(uploads[1].body == bytes) << uploads[1].body.size() << " of " << bytes.size() << " bytes arrived";
}

// An upload that failed in an earlier run (its single-use code spent) is started again from
// the main window: the sign-in opens again, the user grants access in the browser, and the
// upload completes with the new code; the card's earlier cause goes.
TEST_F(UploadRoadX11, AFailedUploadStartedAgainSignsInAgainAndCompletes)
{
    const std::string clip = MakeClip("again.mp4", 1.0, 160, 120);
    const std::string bytes = FileBytes(clip);

    main_queue::ProbedFile probed;
    ASSERT_TRUE(main_queue::ProbeFileIntoTask(*m_service, Wide(clip), probed));
    // A reference into probed, so the changes below also reach MakeNewCard, which is given probed
    // and makes the card from it. The authorisation code is left unset, which is how a spent one
    // looks to the main window.
    ListFile_Process& task = probed.task;
    task.kind = TASK_UPLOAD;
    task.state = TS_FAILED;
    task.code = TC_FAILED;
    task.workerPid = -1;
    task.input = task.sourceAsAdded = Wide(clip);
    task.output.Empty();
    task.upload.videoPath = Wide(clip);
    task.upload.title = L"Again";
    task.upload.categoryId = L"10";
    task.upload.failureKind = UF_CONNECTION;
    task.upload.failureText = L"The upload was answered 503 Service Unavailable.";
    // The upload button, which would otherwise bring the engine in, is not pressed in this test.
    Dialog().EnsureUploader();
    // The table and the card must use the same id, since that is what ties the card to its task.
    ASSERT_TRUE(m_tasks.AddTask(9001, task));
    main_queue::CardProfile profile;
    main_queue::NewCard card = main_queue::MakeNewCard(9001, Wide(clip), probed, profile);
    card.taskKind = TASK_UPLOAD;
    Dialog().List().AddCard(std::move(card));
    Dialog().List().Relayout();

    Dialog().ShowWindow(SW_SHOW);
    Dialog().SetForegroundWindow();
    Rest(500);

    Road road;
    std::string opened;
    road.Add("the card names the earlier cause", [&] {
        // The card's text comes from the failure kind set above, so this shows that the earlier
        // cause is on display before Start is clicked.
        if (StateLine(Card0()) != L"state: Connect error!")
            return false;
        EXPECT_TRUE(Click(Dialog().m_startButton.m_hWnd));
        return true;
    });
    road.Add("Start opens the sign-in again, which opens the user's browser", [&] {
        const auto lines = m_opener->Opened(1, 0);
        if (lines.empty())
            return false;
        opened = lines[0];
        // The sign-in is still open here, so the task must keep its failed code until access is
        // granted.
        EXPECT_EQ(OnlyTask().code, TC_FAILED) << "nothing starts before the sign-in";
        // The code is unlike the one in the other test, and the token request is later searched
        // for it, which shows that the new sign-in's code was the one used.
        EXPECT_EQ(testing_https::Grant(opened, "4/second-code").status, 200);
        return true;
    });
    road.Add("the upload completes and the card says so", [&] {
        const ListFile_Process now = OnlyTask();
        if (now.code != TC_COMPLETED || Card0().nTaskCode != TC_COMPLETED)
            return false;
        // A successful run must also clear the old cause, or the item would keep an error it no
        // longer has.
        EXPECT_EQ(now.upload.failureKind, 0);
        EXPECT_TRUE(now.upload.failureText.IsEmpty());
        EXPECT_STREQ(StateLine(Card0()).GetString(), L"state: Completed");
        return true;
    });
    road.Start(Dialog().m_hWnd);
    const bool finished = guitest::PumpUntil([&] { return road.Done(); }, 5 * 60 * 1000,
                                             [](MSG* msg) { return AfxPreTranslateMessage(msg) != FALSE; });
    road.Stop();
    ASSERT_TRUE(finished && road.Failed().empty()) << "stuck at: " << road.Failed();

    const auto tokens = m_oauth->Requests();
    // Just one exchange: the failed earlier run left nothing to be sent, and the new code went out
    // once.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_NE(tokens[0].body.find("code=" + testing_https::PercentEncoded("4/second-code")), std::string::npos);
    ExpectTheVerifierOfTheSignIn(opened, tokens[0]);
    const auto uploads = m_upload->Requests();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_TRUE(uploads[1].body == bytes);
}

} // namespace
} // namespace queuetest
