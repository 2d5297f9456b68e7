// The main window's small commands: the community links (web addresses only), the output-folder
// browse and its history, the other items' output paths, the hidden preview panel, the queue
// tick's command-state refresh.
#include "main_dialog/main_dialog.h"

#include "app_object/quixa_app.h"
#include "service/convert_service.h"
#include "settings/settings_paths.h"

#include "testing/gui_test_support.h"
#include "testing/scoped_env.h"
#include "testing/shell_open_recorder.h"
#include "testing/temp_folder.h"

#include "gui/shellapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Calls the main dialog's command handlers directly and checks what they leave behind: the app
// object's settings and folder history, the dialog's own fields, and the addresses a recorder
// caught. The dialog subclass answers the folder choice from a script, so no browse dialog opens.
// The fixture sets up the app's paths and skin layout first, then the service over the task table,
// the dialog over both, and the recorder last; teardown releases these in the opposite order. Only
// the preview panel test creates the dialog's window.
class CommandsDialog : public CQuixaKVDlg {
public:
    using CQuixaKVDlg::CQuixaKVDlg;

    std::optional<CString> chosenFolder; // none: the browse dialog is cancelled
    std::vector<CString> browseTitles;
    std::vector<CString> browseStarts;

    INT_PTR ChooseOutputFolder(const CString& title, CString& folder) override
    {
        browseTitles.push_back(title);
        // On entry the folder is where browsing starts; it is recorded before it may be
        // overwritten with the choice.
        browseStarts.push_back(folder);
        // A cancel leaves the caller's folder as it was.
        if (!chosenFolder)
            return IDCANCEL;
        folder = *chosenFolder;
        return IDOK;
    }
};

class MainCommands : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        static int counter = 0;
        // Process id plus counter gives every test its own namespace, also when several test
        // processes run at once. It is set before the service is built.
        m_names.emplace("ORV_OBJECT_NAMESPACE", "maincmds-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        const CString program = ProgramFolderText();
        m_app.m_paths.programFolder = program;
        m_app.m_paths.languageFile = program + L"\\Languages\\1English.ini";
        BuildSkinPaths(m_app.m_paths, L"Silver", 96);
        m_app.LoadSkinLayout();
        m_service.emplace(m_tasks, nullptr);
        m_dialog = std::make_unique<CommandsDialog>(m_tasks, *m_service);
        m_opener.emplace(TempPath());
    }
    void TearDown() override
    {
        m_opener.reset();
        // Tests that call only handlers have no window to destroy.
        if (m_dialog && m_dialog->m_hWnd)
            m_dialog->DestroyWindow();
        m_dialog.reset();
        m_service.reset();
    }

    std::vector<std::string> Opened(size_t count) const { return m_opener->Opened(count); }

    void UseLanguage(const std::string& text)
    {
        const std::filesystem::path language = TempPath() / "1English.ini";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before a handler can read it.
        std::ofstream(language) << text;
        m_app.m_paths.languageFile = CString(language.wstring().c_str());
    }

    uint32_t AddTask(const CString& output)
    {
        ListFile_Process task;
        task.output = output;
        // Incremented before use, so the first task gets id 9001.
        const uint32_t id = ++m_nextId;
        m_tasks.AddTask(id, task);
        return id;
    }

    std::optional<testing_env::ScopedEnv> m_names;
    CQuixaKVApp m_app;
    TaskTable m_tasks;
    std::optional<CConvertService> m_service;
    std::unique_ptr<CommandsDialog> m_dialog;
    std::optional<guitest::ShellOpenRecorder> m_opener;
    uint32_t m_nextId = 9000;
};

TEST_F(MainCommands, CommunityLinksOpenTheirLanguageAddresses)
{
    // The upper-case HTTPS checks that the scheme is recognised in either case and that the
    // address is passed on unchanged.
    UseLanguage("[QXKVMenuBar]\nIDS_ORVKV_ORV_COMMUNITY=https://c.example/\nIDS_ORVKV_FACEBOOK=http://f.example/x\n"
                "IDS_ORVKV_TWITTER=HTTPS://t.example/\n");
    m_dialog->OnCommunity();
    m_dialog->OnFacebook();
    m_dialog->OnTwitter();
    std::vector<std::string> opened = Opened(3);
    std::sort(opened.begin(), opened.end()); // three processes: any order
    // Sorting goes by character code: "H" comes before "h", and "http:" before "https" because ":"
    // is less than "s".
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://t.example/", "http://f.example/x", "https://c.example/"}));
}

TEST_F(MainCommands, ALanguageFileNamingALocalProgramStartsNothing)
{
    // A bare path and a file: address, two forms of naming a local program, must both be refused.
    UseLanguage("[QXKVMenuBar]\nIDS_ORVKV_ORV_COMMUNITY=/bin/sh\nIDS_ORVKV_FACEBOOK=file:///bin/sh\n"
                "IDS_ORVKV_TWITTER=https://t.example/\n");
    m_dialog->OnCommunity();
    m_dialog->OnFacebook();
    m_dialog->OnTwitter(); // the one web address: its arrival shows the others had their chance
    EXPECT_EQ(Opened(1), std::vector<std::string>{"https://t.example/"});
}

TEST_F(MainCommands, BrowsingAddsANewFolderToTheHistoryOnce)
{
    // A new folder goes to the front and the two IDS_ entries stay last. A folder already listed
    // is not added again, but "/VIDEOS/old" counts as new because the comparison respects case.
    struct Case {
        const wchar_t* chosen;
        std::vector<std::wstring> history; // after the choice
    } cases[] = {
        {L"/videos/out", {L"/videos/out", L"/videos/old", L"IDS_BROWSE", L"IDS_CLEAR"}},
        {L"/videos/old", {L"/videos/old", L"IDS_BROWSE", L"IDS_CLEAR"}},
        {L"/VIDEOS/old", {L"/VIDEOS/old", L"/videos/old", L"IDS_BROWSE", L"IDS_CLEAR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(CStringA(c.chosen)));
        // Reset for each case, so that one choice does not show up in the next one's history.
        m_app.m_outputFolderHistory = {L"/videos/old", L"IDS_BROWSE", L"IDS_CLEAR"};
        m_dialog->m_outputFolder = L"/videos/old";
        m_dialog->chosenFolder = CString(c.chosen);
        m_dialog->OnBrowseOutputFolder();
        EXPECT_EQ(std::vector<std::wstring>(m_app.m_outputFolderHistory.begin(), m_app.m_outputFolderHistory.end()),
                  c.history);
        EXPECT_EQ(m_dialog->m_outputFolder, c.chosen);
        EXPECT_EQ(m_app.m_settings.defaultDirectory, c.chosen);
        // Browsing starts from the output folder in use before the choice.
        EXPECT_EQ(m_dialog->browseStarts.back(), L"/videos/old");
        EXPECT_EQ(m_dialog->browseTitles.back(), L"Select Your Directory");
    }
}

TEST_F(MainCommands, ACancelledBrowseChangesNothing)
{
    m_app.m_outputFolderHistory = {L"/videos/old", L"IDS_BROWSE", L"IDS_CLEAR"};
    m_app.m_settings.defaultDirectory = L"/videos/old";
    m_dialog->m_outputFolder = L"/videos/old";
    // No folder was scripted, so the chooser returns IDCANCEL.
    m_dialog->OnBrowseOutputFolder();
    EXPECT_EQ(m_dialog->m_outputFolder, L"/videos/old");
    EXPECT_EQ(m_app.m_settings.defaultDirectory, L"/videos/old");
    EXPECT_EQ(m_app.m_outputFolderHistory.size(), 3u);
}

TEST_F(MainCommands, OtherOutputPathsComeInQueueOrderWithoutTheGivenItem)
{
    const uint32_t a = AddTask(L"/out/a.mp4");
    const uint32_t b = AddTask(L"/out/b.mp4");
    AddTask(L"/out/c.mp4");
    // The old entry must be gone afterwards: the call replaces the list's content and does not
    // append to it.
    std::vector<CString> paths{L"stale"};
    m_dialog->CollectOtherOutputPaths(paths, static_cast<int>(b));
    EXPECT_EQ(std::vector<std::wstring>(paths.begin(), paths.end()), (std::vector<std::wstring>{L"/out/a.mp4", L"/out/c.mp4"}));
    // No task has the id -1, so nothing is left out and all three paths come back.
    m_dialog->CollectOtherOutputPaths(paths, -1);
    EXPECT_EQ(paths.size(), 3u);
    (void)a;
}

TEST_F(MainCommands, HidingThePreviewPanelHidesItsControlsOnly)
{
    // The controls exist only once the window has been created from its template.
    ASSERT_TRUE(m_dialog->Create(kMainDialogTemplateId, nullptr));
    const int panel[] = {1243, 1270, 1213, 1245, 1227, 1229, 1233, 1231, 1237, 1268, 1239,
                         1187, 1207, 1251, 1211, 1143, 1208, 1212, 1209, 1210, 1206};
    // Shown first, so that a control found hidden later was hidden by the call under test. A
    // missing control is passed over here and fails in the second loop.
    for (int id : panel)
        if (CWnd* control = m_dialog->GetDlgItem(id))
            control->ShowWindow(SW_SHOW);
    m_dialog->HidePreviewPanel();
    for (int id : panel) {
        SCOPED_TRACE(id);
        CWnd* control = m_dialog->GetDlgItem(id);
        ASSERT_NE(control, nullptr);
        // The control's own style bit is read because IsWindowVisible also depends on whether its
        // parents are visible.
        EXPECT_FALSE(control->GetStyle() & WS_VISIBLE);
    }
    CWnd* box = m_dialog->GetDlgItem(main_ids::kOutputBox);
    ASSERT_NE(box, nullptr);
    // The output box is not part of the panel and guards against hiding too much.
    EXPECT_TRUE(box->GetStyle() & WS_VISIBLE);
}

} // namespace
