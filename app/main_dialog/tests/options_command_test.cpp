// The Options command with the program's own options dialog: the main window opens it, the
// user acts on it (the test presses its controls), and the settings, the settings file, the
// history file and the main window's folder show the outcome.
#include "main_dialog_fixture.h"

#include "dialogs/options_dlg.h"
#include "settings/user_settings_file.h"
#include "win/ini_profile.h"

#include <fstream>

namespace {

using maintest::MainDialogTest;

// A control of the options dialog or of one of its pages.
HWND Descendant(HWND root, int id)
{
    // The enumeration callback gets a single LPARAM, so the id to look for and the window found
    // travel together in this struct.
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    ::EnumChildWindows(
        root,
        [](HWND window, LPARAM data) -> BOOL {
            // EnumChildWindows also descends into children of children, which is how controls on a
            // page are found from the dialog. Returning FALSE ends the walk at the first match;
            // without a match found stays null.
            auto* s = reinterpret_cast<Search*>(data);
            if (::GetDlgCtrlID(window) == s->id) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class OptionsCommand : public MainDialogTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the lines below already use the dialog and the
        // application's paths.
        MainDialogTest::SetUp();
        BuildSettingsFilePaths(m_app.m_paths);
        // The file is deleted so that each test starts without one; a test can then tell from its
        // existence whether OK wrote it.
        m_settingsFile = m_app.m_paths.userSettingsFile;
        ::DeleteFileW(m_settingsFile);
        std::filesystem::create_directories(TempPath() / "documents");
        std::filesystem::create_directories(TempPath() / "out");
        m_dialog->m_outputFolder = Wide(TempPath() / "documents");
        // Tests pick from this list by position: 0 is the "out" folder, 1 is "documents", and 2
        // and 3 are the browse and clear entries.
        m_app.m_outputFolderHistory = {Wide(TempPath() / "out"), Wide(TempPath() / "documents"), L"IDS_BROWSE",
                                       L"IDS_CLEAR"};
        maintest::SetProfile(m_app.m_currentProfile, L"h264");
        // The main window's pictures: the pages exist only over a background.
        for (auto [dc, bitmap] : {std::pair{&m_background, &m_backgroundBitmap}, std::pair{&m_controls, &m_controlsBitmap}}) {
            // The bitmap is made compatible with the screen DC, because a new memory DC holds a
            // one-pixel monochrome bitmap and would give a monochrome result.
            CWindowDC screen(nullptr);
            dc->CreateCompatibleDC(&screen);
            bitmap->CreateCompatibleBitmap(&screen, 1024, 1024);
            dc->SelectObject(bitmap);
            dc->FillSolidRect(0, 0, 1024, 1024, RGB(236, 240, 245));
        }
        m_dialog->m_childBackgroundDC = &m_background;
        m_dialog->m_controlsDC = &m_controls;
        // Nothing has changed since the last save.
        m_app.m_settings.defaultDirectory = m_dialog->m_outputFolder;
        // The current folder and its baseline are made equal, so the folder doesn't count as a
        // change when a test presses OK.
        m_app.m_settings.baselines.defaultDirectory = m_dialog->m_outputFolder;
        // The program's own dialog.
        m_dialog->options = [this](OptionsDialogRun& run) {
            // The run is copied before and after the dialog, so a test can check separately what
            // the command handed in and what came back. The qualified call reaches the program's
            // dialog instead of this replacement.
            m_run = run;
            const INT_PTR result = m_dialog->CQuixaKVDlg::RunOptionsDialog(run);
            m_after = run;
            return result;
        };
    }

    // Opens the Options command and runs `act` on the options dialog's window once it shows;
    // `act` ends it by posting IDOK or IDCANCEL.
    void RunCommand(const std::function<void(HWND)>& act, const std::function<void()>& open = {})
    {
        // The timer callback can't capture, so the action and the flag are handed over through
        // statics, set anew for each call.
        static const std::function<void(HWND)>* current = nullptr;
        static bool* acted = nullptr;
        current = &act;
        acted = &m_acted;
        m_acted = false;
        // The timer is set before the dialog is opened, because the opening call returns only
        // after the dialog has ended. The ticks therefore come from the dialog's own message loop.
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR, DWORD) {
            HWND active = ::GetActiveWindow();
            // Control 1095 marks the active window as the options dialog. The flag is set before
            // the action runs, so a tick arriving while the action handles messages doesn't run it
            // a second time.
            if (!current || *acted || !active || !Descendant(active, 1095))
                return;
            *acted = true;
            (*current)(active);
        });
        // An empty function means the ordinary Options command; a test passes its own opener to
        // come in by another way.
        if (open)
            open();
        else
            m_dialog->OnOptions();
        ::KillTimer(nullptr, timer);
        current = nullptr;
        // If the dialog never shows, the action's expectations never run, so that case has to fail
        // here.
        EXPECT_TRUE(m_acted);
    }

    // The notification goes to the control's direct parent, which for a control on a page is the
    // page and not the dialog. It is sent, not posted, so the handler has finished when Click
    // returns.
    static void Click(HWND dialog, int id)
    {
        HWND control = Descendant(dialog, id);
        ASSERT_NE(control, nullptr) << id;
        ::SendMessageW(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    }
    // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE a
    // user's choice would cause is sent separately.
    static void SelectInList(HWND dialog, int id, int index)
    {
        HWND list = Descendant(dialog, id);
        ASSERT_NE(list, nullptr);
        ::SendMessageW(list, CB_SETCURSEL, index, 0);
        ::SendMessageW(::GetParent(list), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }
    static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(Descendant(dialog, id)) != FALSE; }

    CDC m_background;
    CBitmap m_backgroundBitmap;
    CDC m_controls;
    CBitmap m_controlsBitmap;
    CString m_settingsFile;
    OptionsDialogRun m_run;   // as the command handed it over
    OptionsDialogRun m_after; // as the dialog gave it back
    bool m_acted = false;
};

TEST_F(OptionsCommand, ThePanelOpensThePerformancePageWithItsGpuState)
{
    m_dialog->m_gpuEncoderName = L"Adapter 2";
    m_app.m_settings.checkGpu = 0;
    bool gpuChecked = false;
    RunCommand(
        [&](HWND d) {
            // The tab of the page being shown is the disabled one, so 1226 disabled and the other
            // three enabled means the performance page is open.
            EXPECT_FALSE(Enabled(d, 1226));
            for (int tab : {1222, 1224, 1225})
                EXPECT_TRUE(Enabled(d, tab)) << tab;
            EXPECT_TRUE(::IsWindowVisible(::GetParent(Descendant(d, 1325))));
            gpuChecked = ::SendMessageW(Descendant(d, 1325), BM_GETCHECK, 0, 0) == BST_CHECKED;
            ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
        },
        [&] { m_dialog->OnGpuOptionChanged(0, 1); });
    EXPECT_TRUE(gpuChecked);
    // The dialog was cancelled, yet the setting stays 1: the choice made on the panel is kept
    // independently of how the dialog ends.
    EXPECT_EQ(m_app.m_settings.checkGpu, 1);
    // The request for the performance page holds for one opening; left set, it would affect the
    // next plain Options command too.
    EXPECT_EQ(m_dialog->m_openOnPerformancePage, 0);
}

TEST_F(OptionsCommand, WhileAConversionRunsTheLockedControlsAreDisabled)
{
    m_dialog->m_gpuEncoderName = L"Adapter 2";
    const uint32_t id = AddTask(L"C:\\a\\clip.avi");
    // The running state is written into the table directly, so no conversion has to be started for
    // the dialog to see one.
    m_tasks.LookupTask(id)->value.code = TC_RUNNING;
    m_tasks.LookupTask(id)->value.state = TS_RUNNING;
    RunCommand([&](HWND d) {
        // The first group must be locked during a conversion; the second group stays usable, which
        // shows that the dialog isn't simply disabled as a whole.
        for (int control : {1092, 1093, 1094, 1024, 1025, 1330, 1331, 1332, 1325})
            EXPECT_FALSE(Enabled(d, control)) << control;
        for (int control : {1216, 1218, 1220, 1023})
            EXPECT_TRUE(Enabled(d, control)) << control;
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_FALSE(m_run.pagesEditable);
}

TEST_F(OptionsCommand, ResetThenCancelChangesOnlyCheckGpuAndWritesNothing)
{
    m_app.m_settings.checkUpdate = 1;
    m_app.m_settings.aspectRatio = 2;
    m_app.m_settings.optionTime = 9;
    m_app.m_settings.checkGpu = 1;
    // Saving first puts known values in the file, so a write made by Reset or Cancel would show as
    // a difference.
    ASSERT_TRUE(m_app.SaveOptionSettings());
    RunCommand([&](HWND d) {
        Click(d, 1095);
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(m_app.m_settings.checkUpdate, 1);
    EXPECT_EQ(m_app.m_settings.aspectRatio, 2);
    EXPECT_EQ(m_app.m_settings.optionTime, 9);
    // Check GPU is the one value Reset changes in memory even after Cancel: it goes from 1 to 0
    // here while the file below still says 1.
    EXPECT_EQ(m_app.m_settings.checkGpu, 0);
    // The default of -5 is none of the expected values, so a missing key or file can't pass for a
    // saved setting.
    EXPECT_EQ(::GetPrivateProfileIntW(L"Configure", L"Check GPU", -5, m_settingsFile), 1);
    EXPECT_EQ(::GetPrivateProfileIntW(L"Configure", L"Aspect Ratio", -5, m_settingsFile), 2);
    EXPECT_EQ(::GetPrivateProfileIntW(L"Configure", L"Check Update", -5, m_settingsFile), 1);
}

TEST_F(OptionsCommand, AFolderChosenThenCancelledIsHandedToTheMainWindow)
{
    // The main window's set-output-folder step gets the page's folder after Cancel too.
    RunCommand([&](HWND d) {
        // Entry 0 is the "out" folder, while the dialog starts on "documents", so the folder
        // handed back can only come from this choice.
        SelectInList(d, 1024, 0);
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(m_after.outputFolder, Wide(TempPath() / "out"));
}

TEST_F(OptionsCommand, ClearingTheHistoryEmptiesItsFileAndKeepsTheDefaultFolder)
{
    const std::filesystem::path history = TempPath() / "data" / "History" / "histroy.dat";
    std::filesystem::create_directories(history.parent_path());
    // The file is given a line first, so that a size of 0 afterwards shows it was emptied.
    std::ofstream(history) << (TempPath() / "out").string() << "\n";
    int entries = -1;
    RunCommand([&](HWND d) {
        // Entry 3 is the clear command. Of the four entries "out" goes, and the default folder and
        // the two commands remain, which makes three with the folder selected.
        SelectInList(d, 1024, 3);
        HWND list = Descendant(d, 1024);
        entries = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
        EXPECT_EQ(::SendMessageW(list, CB_GETCURSEL, 0, 0), 0);
        ::PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    // file_size throws when there is no file, so this also requires the history file to be emptied
    // and not deleted.
    EXPECT_EQ(std::filesystem::file_size(history), 0u);
    EXPECT_EQ(entries, 3);
    const std::list<CString> expected = {Wide(TempPath() / "documents"), L"IDS_BROWSE", L"IDS_CLEAR"};
    EXPECT_EQ(m_app.m_outputFolderHistory, expected);
}

TEST_F(OptionsCommand, OkWritesTheFileOnlyWhenAnOptionChanged)
{
    m_dialog->m_gpuEncoderName = L"Adapter 2";
    RunCommand([&](HWND d) {
        Click(d, 1330); // the quality mode alone is not saved
        ::PostMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(m_app.m_settings.qualityMode, 0);
    // SetUp removed the file, so its absence after OK shows that nothing was written.
    EXPECT_EQ(::GetFileAttributesW(m_settingsFile), INVALID_FILE_ATTRIBUTES);
    RunCommand([&](HWND d) {
        // The same dialog is opened a second time, now with a change that is saved, so the file
        // must appear.
        SelectInList(d, 1216, 0);
        ::PostMessageW(d, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(m_app.m_settings.maxProcessNumber, 0);
    EXPECT_EQ(::GetPrivateProfileIntW(L"Configure", L"Max Process Number", -5, m_settingsFile), 0);
}

} // namespace
