// CFileDialog: OnInitDialog of a derived class reaches the frame, the chosen files walk back as
// full paths, Cancel, the '|' filter form, the platform's too-small-buffer rule, and the save
// dialog (a new name with the default extension, the question before an existing file).
#include "mfc/afxwin.h"

#include "gui/display.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

// This runs during static initialisation, so the variable is set before a test body opens a
// dialog. The final 0 tells setenv to keep a value that is already in the environment.
const bool g_headless = [] {
    setenv("ORV_GUI_DISPLAY", "headless", 0);
    return true;
}();

constexpr DWORD kMultiOpen = 0x1A06; // overwrite prompt, hide read-only, multiple, path and file must exist
// A message number from the WM_APP range, which applications may use freely, so it cannot collide
// with the messages the dialog itself handles.
constexpr UINT kDrive = WM_APP + 7;

// The program's way of using the dialog: the frame shows an icon; a driver plays the user.
class IconFileDialog : public CFileDialog {
public:
    // The driver is stored and runs only later, inside DoModal, so whatever it captures by
    // reference must still exist then. The defaults give an open dialog for several existing
    // files; the save tests override both the open argument and the flags.
    IconFileDialog(LPCWSTR filter, std::function<void(HWND frame)> driver, BOOL open = TRUE,
                   DWORD flags = kMultiOpen, LPCWSTR defaultExtension = nullptr)
        : CFileDialog(open, defaultExtension, nullptr, flags, filter, nullptr, 0, TRUE), m_driver(std::move(driver))
    {
    }
    BOOL OnInitDialog() override
    {
        CFileDialog::OnInitDialog();
        // The object's own window is a child inside the visible dialog. The icon, the title and
        // the name edit therefore belong to the parent, and that is the window handed to the
        // driver.
        CWnd* frame = GetParent();
        // TRUE and FALSE have the values of ICON_BIG and ICON_SMALL, so the two sends fill both
        // icon slots.
        frame->SendMessage(WM_SETICON, TRUE, reinterpret_cast<LPARAM>(m_icon));
        frame->SendMessage(WM_SETICON, FALSE, reinterpret_cast<LPARAM>(m_icon));
        m_frame = frame->m_hWnd;
        // Read while the dialog is still open, so a test can tell the folder on display from the
        // one reported after closing.
        m_folderShown = GetFolderPath();
        // Posted rather than sent: the driver must run from the modal loop, after this method has
        // returned and the dialog is complete.
        PostMessage(kDrive);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kDrive) {
            m_driver(m_frame);
            return 0;
        }
        return CFileDialog::WindowProc(message, wParam, lParam);
    }

    HICON m_icon = LoadIconW(nullptr, IDI_APPLICATION);
    HWND m_frame = nullptr;
    CString m_folderShown;

private:
    std::function<void(HWND)> m_driver;
};

// Several names go into the edit as quoted strings separated by spaces, and a single name can
// stand without quotes. OK is posted, so the driver returns before the dialog acts on the names.
void Choose(HWND frame, const wchar_t* names)
{
    SetDlgItemTextW(frame, IDC_OFN_FILENAME, names);
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void Cancel(HWND frame)
{
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// Each test works in a temporary folder of its own. The process id and the test name are both in
// the folder's name, so tests running at the same time in separate processes do not share files.
class MfcFileDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
        m_dir = fs::temp_directory_path() / ("orv-cfiledialog-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        // The text file is there to be hidden: a list filtered by *.wav must show three of these
        // four names.
        for (const char* name : {"a.wav", "b.wav", "c.wav", "notes.txt"})
            std::ofstream(m_dir / name) << "x";
    }
    void TearDown() override
    {
        // With an error code argument remove_all reports a failure instead of throwing, so a
        // cleanup problem does not fail the test.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    std::wstring Dir() const { return m_dir.wstring(); }
    std::wstring PathOf(const char* name) const { return (m_dir / name).wstring(); }

    fs::path m_dir;
    // Kept as a member because m_ofn stores only a pointer to the characters, which must stay
    // valid until DoModal has finished.
    std::wstring m_initialDir;
    // All zeros, so the dialog starts from an empty file name. The chosen names come back through
    // this same buffer.
    std::vector<wchar_t> m_buffer = std::vector<wchar_t>(5200, L'\0');

    // The way the program sets the dialog up: its own buffer, an initial folder, a title.
    void Prepare(CFileDialog& dialog)
    {
        m_initialDir = Dir();
        dialog.m_ofn.lpstrFile = m_buffer.data();
        // The limit counts characters, not bytes, which is why the vector's size is passed
        // unscaled.
        dialog.m_ofn.nMaxFile = static_cast<DWORD>(m_buffer.size());
        dialog.m_ofn.lpstrInitialDir = m_initialDir.c_str();
        dialog.m_ofn.lpstrTitle = L"Add Video Files";
    }
};

const wchar_t kWavFilter[] = L"Windows Audio Format (*.wav)|*.wav|";

} // namespace

TEST_F(MfcFileDialog, DerivedInitDialogPutsTheIconOnTheFrameAndCancelGivesIdCancel)
{
    HICON bigIcon = nullptr, smallIcon = nullptr;
    CString caption;
    bool frameHasNameEdit = false;
    // The lambda writes to the locals above by reference. That works because it runs within
    // DoModal, while this test's frame is still alive.
    IconFileDialog dialog(kWavFilter, [&](HWND frame) {
        bigIcon = reinterpret_cast<HICON>(SendMessageW(frame, WM_GETICON, TRUE, 0));
        smallIcon = reinterpret_cast<HICON>(SendMessageW(frame, WM_GETICON, FALSE, 0));
        wchar_t text[64] = {};
        GetWindowTextW(frame, text, 64);
        caption = text;
        frameHasNameEdit = GetDlgItem(frame, IDC_OFN_FILENAME) != nullptr;
        Cancel(frame);
    });
    Prepare(dialog);
    ASSERT_NE(dialog.m_icon, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Zero marks a cancel by the user. A dialog that ended because of an error also returns
    // IDCANCEL, and only this value tells the two apart.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_NE(dialog.m_frame, nullptr);
    EXPECT_TRUE(frameHasNameEdit);
    EXPECT_EQ(bigIcon, dialog.m_icon);
    EXPECT_EQ(smallIcon, dialog.m_icon);
    EXPECT_EQ(caption, CString(L"Add Video Files"));
    EXPECT_EQ(dialog.m_folderShown, CString(Dir().c_str()));
    // The object lets go of the child when the dialog ends.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.GetStartPosition(), nullptr);
}

TEST_F(MfcFileDialog, ThreeChosenFilesWalkBackAsFullPaths)
{
    IconFileDialog dialog(kWavFilter, [](HWND frame) { Choose(frame, L"\"a.wav\" \"b.wav\" \"c.wav\""); });
    Prepare(dialog);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::vector<CString> paths;
    // GetNextPathName returns the current path and moves pos on; pos becomes null after the last
    // file, which ends the loop.
    for (POSITION pos = dialog.GetStartPosition(); pos;)
        paths.push_back(dialog.GetNextPathName(pos));
    EXPECT_EQ(paths, (std::vector<CString>{PathOf("a.wav").c_str(), PathOf("b.wav").c_str(), PathOf("c.wav").c_str()}));
    EXPECT_EQ(dialog.GetFolderPath(), CString(Dir().c_str()));
    EXPECT_EQ(dialog.GetPathName(), CString(Dir().c_str())); // with several files, the folder
    EXPECT_EQ(dialog.GetFileExt(), CString());
}

TEST_F(MfcFileDialog, OneChosenFileIsThePathName)
{
    IconFileDialog dialog(kWavFilter, [](HWND frame) { Choose(frame, L"b.wav"); });
    Prepare(dialog);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), CString(PathOf("b.wav").c_str()));
    EXPECT_EQ(dialog.GetFileName(), CString(L"b.wav"));
    EXPECT_EQ(dialog.GetFileExt(), CString(L"wav"));
    EXPECT_EQ(dialog.GetFolderPath(), CString(Dir().c_str()));
    std::vector<CString> paths;
    // A single choice goes through the same walk as several, so callers need no separate branch
    // for it.
    for (POSITION pos = dialog.GetStartPosition(); pos;)
        paths.push_back(dialog.GetNextPathName(pos));
    EXPECT_EQ(paths, (std::vector<CString>{PathOf("b.wav").c_str()}));
}

TEST_F(MfcFileDialog, BarSeparatedFilterShowsItsEntriesAndFiltersTheList)
{
    std::vector<std::wstring> filters, listed;
    IconFileDialog dialog(L"Windows Audio Format (*.wav)|*.wav|Text (*.txt)|*.txt||", [&](HWND frame) {
        HWND combo = GetDlgItem(frame, IDC_OFN_FILTER);
        for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[64] = {};
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            filters.push_back(text);
        }
        HWND list = GetDlgItem(frame, IDC_OFN_LIST);
        for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[64] = {};
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            listed.push_back(text);
        }
        Cancel(frame);
    });
    Prepare(dialog);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(filters, (std::vector<std::wstring>{L"Windows Audio Format (*.wav)", L"Text (*.txt)"}));
    // The first filter entry is active when the dialog opens, so notes.txt is missing here
    // although the second entry would match it.
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"a.wav", L"b.wav", L"c.wav"}));
}

TEST_F(MfcFileDialog, TooSmallBufferEndsWithIdCancelAndTheSizeNeeded)
{
    IconFileDialog dialog(kWavFilter, [](HWND frame) { Choose(frame, L"\"a.wav\" \"b.wav\""); });
    Prepare(dialog);
    // Set after Prepare, which would otherwise overwrite it. The vector keeps its 5200 elements;
    // only the size told to the dialog shrinks.
    dialog.m_ofn.nMaxFile = 12;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    // The first element holds the length required: the folder and its zero, "a.wav" and "b.wav"
    // with a zero each (6 + 6), and the closing zero of the list. A folder of 40 characters would
    // give 40 + 1 + 6 + 6 + 1 = 54.
    EXPECT_EQ(static_cast<size_t>(m_buffer[0]), Dir().size() + 1 + 6 + 6 + 1);
}

TEST_F(MfcFileDialog, SaveDialogTakesANewNameWithTheDefaultExtension)
{
    // The FALSE makes it a save dialog, and the flags leave out the file-must-exist bit of
    // kMultiOpen, since "out" names a file that is not there yet.
    IconFileDialog dialog(kWavFilter, [](HWND frame) { Choose(frame, L"out"); }, FALSE,
                          OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, L"wav");
    Prepare(dialog);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), CString(PathOf("out.wav").c_str()));
    EXPECT_FALSE(fs::exists(m_dir / "out.wav")); // choosing a name writes nothing
}

// The question box over the save dialog, answered No once it shows; then the dialog is cancelled.
HWND g_saveFrame = nullptr;
// A global, like the frame handle, because a timer callback receives no pointer from the code that
// started it.
int g_questions = 0;

// Called on every timer tick until the question is up. Ticks that find no active window, the save
// dialog itself or another window with a file name edit change nothing and wait for the next one.
void CALLBACK AnswerNo(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND active = GetActiveWindow();
    if (!active || active == g_saveFrame || GetDlgItem(active, IDC_OFN_FILENAME))
        return;
    // Stopped before anything is posted, so a later tick cannot count the same question twice. A
    // timer without a window is identified by the id passed to the callback.
    KillTimer(nullptr, timer);
    ++g_questions;
    // No is queued ahead of the Cancel for the save dialog, so the question is answered first and
    // the dialog beneath it then receives its own message.
    PostMessageW(active, WM_COMMAND, IDNO, 0);
    Cancel(g_saveFrame);
}

TEST_F(MfcFileDialog, SaveDialogAsksBeforeAnExistingFileAndNoKeepsItOpen)
{
    g_questions = 0;
    IconFileDialog dialog(kWavFilter, [](HWND frame) {
        g_saveFrame = frame;
        Choose(frame, L"a.wav");
        // With a null window the id 0 is ignored and the system assigns one. Choose has only
        // posted its OK, so the timer is already running when the question blocks the driver's
        // caller.
        SetTimer(nullptr, 0, 30, AnswerNo);
    }, FALSE, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, L"wav");
    Prepare(dialog);
    // Had the No been taken as consent, the dialog would have closed with IDOK before the queued
    // Cancel could reach it.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(g_questions, 1);
}
