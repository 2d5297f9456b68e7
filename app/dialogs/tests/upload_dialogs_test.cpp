// The sign-in dialog with the browser control stand-in and a fake user browser, and the
// upload dialog: its rules as tables, its category list, generated clips of 15:00 and 15:01
// probed with the media engine, and its read-only form.
#include "dialogs/my_message_box.h"
#include "dialogs/upload_rules.h"
#include "dialogs/upload_ytb_dlg.h"
#include "dialogs/youtube_login_dlg.h"

#include "small_windows_fixture.h"

#include "engine/media/ffmpeg_engine.h"
#include "net/test_hooks.h"
#include "testing/fake_user_browser.h"
#include "upload/pkce.h"
#include "upload/upload_settings.h"
#include "testing/media_writer.h"

#include <deque>

namespace {

using dialogstest::SmallWindowTest;
using upload_rules::TitleKind;

// ---- rules

TEST(SignIn, TitlesAreReadAsTheResultPageGivesThem)
{
    // Long enough to run past the title limit. The prefix "Success code=" has 13 characters, so
    // the whole title has 263; cut to 259 it leaves 246 characters of the code. The code may
    // itself contain an equals sign, and a success without a code counts as no result.
    const CString longCode = CString(L'a', 250);
    const struct {
        CString title;
        TitleKind kind;
        CString code;
    } cases[] = {
        {L"Success code=4/x=y", TitleKind::Success, L"4/x=y"},
        {L"Success code=", TitleKind::Other, L""},
        {L"Denied error=access_denied", TitleKind::Denied, L""},
        {L"Sign in - Accounts", TitleKind::Other, L""},
        {L"Success code=" + longCode, TitleKind::Success, longCode.Left(259 - 13)}, // the 259-character cut
    };
    for (const auto& c : cases) {
        const auto result = upload_rules::ParseSignInTitle(c.title);
        // The kinds are compared as numbers so that a failure prints readable values.
        EXPECT_EQ(static_cast<int>(result.kind), static_cast<int>(c.kind)) << CStringA(c.title).GetString();
        EXPECT_STREQ(result.code.GetString(), c.code.GetString());
    }

    // The control takes the first result only, and a success only after its own redirect.
    CYoutubeWebCtrl control;
    // No redirect has been seen yet, so this title must be ignored although it is well formed.
    control.ParseSignInTitle(L"Success code=early");
    EXPECT_EQ(control.m_succeeded, 0);
    // Arriving at the loopback address is what lets the next success title count.
    control.OnNavigateComplete2(nullptr, L"http://127.0.0.1:4711/");
    control.OnTitleChange(L"Success code=first");
    control.OnTitleChange(L"Success code=second");
    EXPECT_EQ(control.m_succeeded, 1);
    EXPECT_STREQ(control.m_code.GetString(), L"first");
}

TEST(UploadDialog, TheFormRulesInTheirOrder)
{
    // One character over the limit of 30 for a single keyword; its first 30 characters are used
    // for the row that passes.
    const CString word31 = CString(L'w', 31);
    // Each row breaks one rule or sits on its edge. A title has 1 to 100 characters, a description
    // up to 5000, and keywords are either empty or 2 to 500 long. The rows with 500 and 501 equal
    // letters show the order: 500 passes the length rule and fails on the single word, while 501
    // is stopped by the length rule first.
    const struct {
        CString title, description, keywords;
        // An index into the category list, not a category id. Entry 0 is the blank one and -1
        // means nothing selected, so both are refused.
        int category;
        const wchar_t* key; // null: passes
    } cases[] = {
        {L"", L"", L"", 3, L"IDS_MESSAGE_TITLE1"},
        {L"t", L"", L"", 3, nullptr},
        {CString(L'x', 100), L"", L"", 3, nullptr},
        {CString(L'x', 101), L"", L"", 3, L"IDS_MESSAGE_TITLE1"},
        {L"a<b", L"", L"", 3, L"IDS_MESSAGE_TITLE2"},
        {L"a>b", L"", L"", 3, L"IDS_MESSAGE_TITLE2"},
        {L"t", L"", L"", 0, L"IDS_MESSAGE_CATEGORY"},
        {L"t", L"", L"", -1, L"IDS_MESSAGE_CATEGORY"},
        {L"t", CString(L'd', 5000), L"", 3, nullptr},
        {L"t", CString(L'd', 5001), L"", 3, L"IDS_MESSAGE_DESCRIPTIONS1"},
        {L"t", L"<", L"", 3, L"IDS_MESSAGE_DESCRIPTIONS2"},
        {L"t", L"", L"k", 3, L"IDS_MESSAGE_KEYWORDS1"},
        {L"t", L"", L"ab", 3, nullptr},
        {L"t", L"", CString(L'k', 500), 3, L"IDS_MESSAGE_KEYWORDS3"}, // one word of 500
        {L"t", L"", CString(L'k', 501), 3, L"IDS_MESSAGE_KEYWORDS1"},
        {L"t", L"", L"a\"b", 3, L"IDS_MESSAGE_KEYWORDS2"},
        {L"t", L"", L"a b " + word31, 3, L"IDS_MESSAGE_KEYWORDS3"},
        {L"t", L"", L"a b " + word31.Left(30), 3, nullptr},
    };
    for (const auto& c : cases) {
        const auto refusal = upload_rules::ValidateUploadForm({c.title, c.description, c.keywords, c.category});
        if (c.key) {
            // Stops the test when there is no refusal, because the next line reads its key.
            ASSERT_TRUE(refusal) << CStringA(c.title + L"|" + c.keywords).GetString();
            EXPECT_STREQ(refusal->key, c.key);
        } else {
            EXPECT_FALSE(refusal) << (refusal ? CStringA(refusal->key).GetString() : "");
        }
    }
}

TEST(UploadDialog, TheDefaultCategoryTextGivesSixteenPairs)
{
    // Pairs end with a semicolon, and a comma parts id from name. The semicolon at the very end
    // must not add a seventeenth, empty pair.
    const auto table = upload_rules::ParseCategoryTable(
        L"-1, ;2,Autos;23,Comedy;27,Education;24,Entertainment;1,Film;20,Games;26,Howto;10,Music;25,News;"
        L"29,Nonprofit;22,People;15,Animals;28,Tech;17,Sports;19,Travel;");
    // The first id is expected with a leading space that the text does not have; the others come
    // out exactly as written. The position in this array is the index in the list, so entry 8 is
    // id 10.
    const wchar_t* ids[] = {L" -1", L"2", L"23", L"27", L"24", L"1", L"20", L"26",
                            L"10",  L"25", L"29", L"22", L"15", L"28", L"17", L"19"};
    // Has to hold before the loop, which indexes ids by the table's size.
    ASSERT_EQ(table.size(), 16u);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_STREQ(table[i].id.GetString(), ids[i]);
    EXPECT_STREQ(table[0].name.GetString(), L" ");
    EXPECT_STREQ(table[15].name.GetString(), L"Travel");
}

// ---- windows

using Step = std::function<bool()>;

// Drives modal dialogs from within. A test passes a list of steps, and these run one after another
// while DoModal is still on the stack. The sign-in host is mapped before each test and the hooks
// are cleared after it, so that no mapping reaches the next test.
class UploadDialogs : public SmallWindowTest {
protected:
    // The shipped sign-in host stands for a served one (unmapped, it is the placeholder the
    // sign-in window refuses to open).
    void SetUp() override
    {
        SmallWindowTest::SetUp();
        net::ClearTestHooks();
        // Takes the host from the settings file, so the mapping stays right when the file names
        // another one.
        net::MapHostToLoopback(upload::UploadSettings::Load(upload::UploadSettings::DefaultFile()).oauthHost, 443, 1);
    }
    void TearDown() override
    {
        net::ClearTestHooks();
        SmallWindowTest::TearDown();
    }
    // Runs the dialog to its end and returns what DoModal gave. A step that returns false is not
    // ready yet and is tried again on a later call; one that returns true is done. The last step
    // has to close the dialog, or DoModal does not return.
    template <class Dialog> INT_PTR Run(Dialog& dlg, std::deque<Step> steps)
    {
        INT_PTR answer = -1;
        WithSteps(
            [&] {
                // Called before the window exists or after the last step, there is nothing to do.
                if (!dlg.m_hWnd || steps.empty())
                    return;
                Step step = std::move(steps.front());
                // Taken out of the queue before it runs, because a step may itself open a modal
                // box. The box's message loop calls this function again, and the next step, the
                // one that answers the box, must then be at the front. If the step stayed in the
                // queue it would start a second time.
                steps.pop_front();
                if (!step())
                    steps.push_front(std::move(step));
            },
            [&] { answer = dlg.DoModal(); });
        // A dialog that closed too early leaves steps behind. Without this check, their
        // expectations would be skipped silently.
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps did not run";
        return answer;
    }
    // A button's command as its click gives it (the window may stand beyond the screen's edge).
    static void Press(CWnd& dialog, CWnd& button)
    {
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(button.GetDlgCtrlID(), BN_CLICKED),
                           reinterpret_cast<LPARAM>(button.m_hWnd));
    }
    // Builds a step that waits for a message box, copies its text and closes it with Return. The
    // step keeps references, so both variables must outlive Run. The owner is also filled in late:
    // an earlier step stores the dialog's handle, which does not exist while the list of steps is
    // being built.
    Step TakeWarning(HWND& owner, CString& text)
    {
        return [&owner, &text] {
            HWND box = ShownMessageBox(owner);
            // The box can be found before its text is set, so an empty text means try again.
            if (!box || TextOf(::GetDlgItem(box, kMsgBoxMessageId)).IsEmpty())
                return false;
            text = TextOf(::GetDlgItem(box, kMsgBoxMessageId));
            // Named with its class because this fixture's own Press, which takes two windows,
            // hides the inherited one.
            SmallWindowTest::Press(VK_RETURN);
            return true;
        };
    }
};

TEST_F(UploadDialogs, SignInGrantDenialStrangerAndCloseBox)
{
    // Only a grant ends in IDOK with a code. The stranger's visit carries a wrong state and must
    // leave the dialog waiting, which is why that case needs the close box as well.
    const struct {
        const char* name;
        int action; // 0 grant, 1 deny, 2 stranger then close box, 3 close box
        INT_PTR answer;
        const wchar_t* code;
    } cases[] = {{"grant", 0, IDOK, L"4/0Ab=c"}, {"deny", 1, IDCANCEL, L""}, {"stranger", 2, IDCANCEL, L""},
                 {"close box", 3, IDCANCEL, L""}};
    // The list of opened addresses grows over all cases. Case number n therefore waits for n
    // entries and reads the last of them, not an address left from the case before.
    size_t openedBefore = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CYoutubeLoginDlg dlg;
        std::string opened;
        const INT_PTR answer = Run(dlg, {[&] {
                                             const auto lines = Opened(openedBefore + 1, 50);
                                             // The address has not been opened yet, so the step is
                                             // repeated.
                                             if (lines.size() <= openedBefore)
                                                 return false;
                                             opened = lines[openedBefore];
                                             return true;
                                         },
                                         [&] {
                                             // Acts as the user's browser at the opened address.
                                             // The close box case visits nothing and keeps status
                                             // 0.
                                             const int status =
                                                 c.action == 0   ? testing_https::Grant(opened, "4/0Ab=c").status
                                                 : c.action == 1 ? testing_https::Deny(opened).status
                                                 : c.action == 2
                                                     ? testing_https::VisitRedirect(opened, "code=x&state=0").status
                                                     : 0;
                                             // A granted or denied sign-in is answered with 200,
                                             // the visit with the wrong state with 400.
                                             EXPECT_EQ(status, c.action == 2 ? 400 : c.action == 3 ? 0 : 200);
                                             if (c.action >= 2)
                                                 dlg.PostMessage(WM_CLOSE);
                                             return true;
                                         }});
        ++openedBefore;
        EXPECT_EQ(answer, c.answer);
        EXPECT_STREQ(dlg.m_strAuthCode.GetString(), c.code);
        EXPECT_NE(opened.find("/o/oauth2/auth?scope=https://"), std::string::npos);
        if (c.action == 0) {
            // The first 17 characters are the loopback address up to the colon. The port after it
            // is not fixed, so it is left out.
            EXPECT_EQ(dlg.m_strRedirect.Left(17), CString(L"http://127.0.0.1:"));
            // The address carries the S256 challenge of the verifier the dialog hands on.
            EXPECT_EQ(testing_https::QueryValue(opened, "code_challenge_method"), "S256");
            // Computes the challenge anew from the verifier. If the dialog handed on a verifier
            // other than the one behind the address, the later exchange of the code would fail.
            EXPECT_EQ(upload::CodeChallengeOf(std::string(CStringA(dlg.m_strCodeVerifier))),
                      testing_https::QueryValue(opened, "code_challenge"));
        }
    }
}

// The sign-in window ends below its host's text and buttons (its lower half stood empty),
// and its caption names no product.
TEST_F(UploadDialogs, SignInWindowFitsItsContentUnderANeutralCaption)
{
    CYoutubeLoginDlg dlg;
    // Bottom edge of the lowest control found, in the dialog's client coordinates.
    LONG lowest = 0, clientHeight = 0;
    bool hostFills = false;
    CString caption;
    Run(dlg, {[&] {
                  // The dialog's first child window is taken as the host. Until it exists and the
                  // dialog is visible, the step is repeated.
                  HWND host = ::GetWindow(dlg.m_hWnd, GW_CHILD);
                  if (!host || !::IsWindowVisible(dlg.m_hWnd))
                      return false;
                  caption = TextOf(dlg.m_hWnd);
                  RECT client{}, hostRect{};
                  ::GetClientRect(dlg.m_hWnd, &client);
                  ::GetClientRect(host, &hostRect);
                  clientHeight = client.bottom;
                  // Client rectangles start at (0, 0), so equal right and bottom edges mean equal
                  // sizes.
                  hostFills = hostRect.right == client.right && hostRect.bottom == client.bottom;
                  // The controls: windows holding no others (a panel may fill the host).
                  std::function<void(HWND)> walk = [&](HWND parent) {
                      for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                          if (!::IsWindowVisible(c))
                              continue;
                          // A window with children counts as a container: its children are
                          // measured and its own edge is not, as a panel filling the host would
                          // always reach the bottom.
                          if (::GetWindow(c, GW_CHILD)) {
                              walk(c);
                              continue;
                          }
                          RECT r{};
                          ::GetWindowRect(c, &r);
                          ::MapWindowPoints(nullptr, dlg.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
                          // The rectangle was mapped from the screen to the dialog above, so it
                          // can be compared with the client height.
                          lowest = std::max(lowest, r.bottom);
                      }
                  };
                  walk(host);
                  dlg.PostMessage(WM_CLOSE);
                  return true;
              }});
    EXPECT_STREQ(caption.GetString(), L"Video Sharing - Sign In");
    EXPECT_TRUE(hostFills) << "the host does not fill the window's client area";
    // With no control found lowest would still be 0 and the gap below would mean nothing.
    ASSERT_GT(lowest, 0);
    // Together with the next line this allows a gap of 0 to 40 below the lowest control: no empty
    // half, and nothing cut off.
    EXPECT_LE(clientHeight - lowest, 40) << "empty space below the sign-in window's controls";
    EXPECT_GE(clientHeight, lowest);
}

TEST_F(UploadDialogs, FifteenMinutesPassAndOneSecondMoreIsRefused)
{
    CFFmpeg engine;
    // Writes a clip of the given length that costs little to make: 32 by 32 pixels, one frame a
    // second, no sound. The length goes into the name, so 900 seconds become clip900.mp4, the
    // title expected at the end.
    auto clip = [&](double seconds) {
        test_media::MediaRecipe recipe;
        recipe.duration = seconds;
        recipe.video.encoder = "mpeg4";
        recipe.video.width = 32;
        recipe.video.height = 32;
        recipe.video.frame_rate = {1, 1};
        recipe.audio.present = false;
        const std::string path = (TempPath() / ("clip" + std::to_string(static_cast<int>(seconds)) + ".mp4")).string();
        EXPECT_EQ(test_media::WriteMedia(path, recipe).error, "");
        return CString(CStringA(path.c_str()));
    };
    const CString fifteen = clip(900), longer = clip(901);
    // Probes both clips first, so that a badly written clip is not mistaken for a wrong limit in
    // the dialog.
    for (const auto& [path, text] : {std::pair{fifteen, L"00:15:00"}, std::pair{longer, L"00:15:01"}}) {
        MEDIA_INFO info;
        engine.ProbeMedia(path, info);
        ASSERT_STREQ(info.strDuration.GetString(), text); // the fixtures are what they claim
    }
    CUpLoadYTB dlg;
    dlg.SetBackgroundDC(&m_background, Sheet());
    // The dialog gets the duration as text from the same engine that checked the clips, 00:15:00
    // or 00:15:01.
    dlg.SetDurationProbe([&](const CString& path) {
        MEDIA_INFO info;
        engine.ProbeMedia(path, info);
        return info.strDuration;
    });
    HWND owner = nullptr;
    CString warning;
    Run(dlg, {[&] {
                  // Stored for the warning step, which looks for a message box owned by this
                  // window.
                  owner = dlg.m_hWnd;
                  EXPECT_TRUE(dlg.TakeChosenFile(fifteen));
                  return true;
              },
              [&] {
                  EXPECT_FALSE(dlg.TakeChosenFile(longer)); // its box is answered by the next step
                  return true;
              },
              TakeWarning(owner, warning),
              [&] {
                  // The refused clip must not replace the accepted one; path and title still
                  // belong to the first.
                  EXPECT_STREQ(dlg.m_strVideoPath.GetString(), fifteen.GetString());
                  Press(dlg, dlg.m_closeButton);
                  return true;
              }});
    EXPECT_STREQ(warning.GetString(), L"The file is more than 15 minutes!");
    EXPECT_STREQ(dlg.m_strTitle.GetString(), L"clip900.mp4");
}

TEST_F(UploadDialogs, OkWithoutAFileThenTheCategoryCarriesToTheNextDialog)
{
    // Outlives the first dialog and carries its category to the second, as the dialogs share
    // nothing else here.
    int chosen = -1;
    {
        CUpLoadYTB first;
        first.SetBackgroundDC(&m_background, Sheet());
        HWND owner = nullptr;
        CString warning;
        const INT_PTR answer = Run(first, {[&] {
                                               owner = first.m_hWnd;
                                               // No file has been chosen, so this opens the warning
                                               // and the call returns only after the next step has
                                               // closed it.
                                               Press(first, first.m_okButton);
                                               return true;
                                           },
                                           TakeWarning(owner, warning),
                                           [&] {
                                               // Sets the member and the edit box together, in
                                               // place of choosing a file, so no such file has to
                                               // exist.
                                               first.m_strVideoPath = L"/clips/a.mp4";
                                               first.m_pathEdit.SetWindowText(first.m_strVideoPath);
                                               first.m_titleEdit.SetWindowText(L"My title");
                                               // Entry 8 of the list belongs to id 10, which the
                                               // dialog must hand back beside the index.
                                               first.m_categoryList.SetCurSel(8);
                                               Press(first, first.m_okButton);
                                               return true;
                                           }});
        EXPECT_STREQ(warning.GetString(), L"Please add a file!");
        EXPECT_EQ(answer, IDOK);
        EXPECT_STREQ(first.m_strCategoryId.GetString(), L"10");
        EXPECT_STREQ(first.m_strTitle.GetString(), L"My title");
        // Read after the dialog has closed, so the member must keep the index once the list
        // control is gone.
        chosen = first.m_nCategoryIndex;
    }
    EXPECT_EQ(chosen, 8);
    CUpLoadYTB second;
    second.SetBackgroundDC(&m_background, Sheet());
    // These members are set before the dialog runs, because it fills its controls from them when
    // it opens.
    second.m_nCategoryIndex = chosen;
    // Makes the form read-only: the texts still show, but nothing except Close can be used.
    second.m_bEditable = 0;
    second.m_strTitle = L"Running upload";
    Run(second, {[&] {
        EXPECT_EQ(second.m_categoryList.GetCurSel(), 8);
        CString title;
        second.m_titleEdit.GetWindowText(title);
        EXPECT_STREQ(title.GetString(), L"Running upload");
        // The seven inputs share only the CWnd base, so the list's type is spelled out; the
        // compiler could not settle on one from the different pointers.
        for (CWnd* input : std::initializer_list<CWnd*>{&second.m_titleEdit, &second.m_descriptionEdit,
                                                        &second.m_keywordsEdit, &second.m_categoryList,
                                                        &second.m_privateBox, &second.m_browseButton,
                                                        &second.m_okButton})
            EXPECT_FALSE(input->IsWindowEnabled());
        EXPECT_TRUE(second.m_closeButton.IsWindowEnabled());
        // And they look so: only Close looks like a button that can be pressed.
        EXPECT_TRUE(second.m_okButton.IsDisabledLook());
        EXPECT_TRUE(second.m_browseButton.IsDisabledLook());
        EXPECT_FALSE(second.m_closeButton.IsDisabledLook());
        EXPECT_TRUE(second.m_categoryList.IsDisabledLook());
        for (CQXEditCtrl* edit : {&second.m_titleEdit, &second.m_descriptionEdit, &second.m_keywordsEdit})
            EXPECT_FALSE(edit->IsEnabledLook());
        // Close is the one button still enabled, and pressing it ends the modal run.
        Press(second, second.m_closeButton);
        return true;
    }});
}

} // namespace
