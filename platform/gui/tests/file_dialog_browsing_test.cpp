// Browsing in the open-file dialog as a user does: names in natural order with folders first,
// hidden files behind a toggle, Enter on a folder opens it, Backspace and the Up button go to
// the parent, a typed folder name goes there, places to jump to; a screenshot is kept.
#include "testing/gui_test_support.h"

#include "gui/commdlg.h"
#include "gui/standard_controls.h"
#include "win/path.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// Scripts a user's session inside the modal open-file dialog and checks afterwards what each step
// saw. The dialog's hook hands the frame window to the test and starts a thread timer, and each
// tick runs at most one step, once that step's ready condition holds; a null condition means the
// next tick will do. Steps record folder names and list rows in the test's locals, which are
// compared after GetOpenFileNameW returns. The script and its position are globals because a timer
// callback gets no user pointer, so they must be set before the dialog opens.
struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
};

std::vector<Step>* g_steps = nullptr;
size_t g_next = 0;
UINT_PTR g_timer = 0;

// Steps run from a timer, which comes after the keys they injected have been handled.
void CALLBACK RunSteps(HWND, UINT, UINT_PTR id, DWORD)
{
    // With no script, or past its last step, the timer stops itself.
    if (!g_steps || g_next >= g_steps->size()) {
        KillTimer(nullptr, id);
        return;
    }
    Step& step = (*g_steps)[g_next];
    if (!step.ready || step.ready()) {
        // The index moves on before the step acts, so a tick arriving during the action cannot run
        // the same step twice.
        ++g_next;
        step.act();
    }
}

UINT_PTR HookStartsSteps(HWND h, UINT m, WPARAM, LPARAM l)
{
    // lCustData carries the address of the test's HWND. The Explorer-style hook window is a child,
    // so its parent is the frame that owns the controls.
    if (m == WM_INITDIALOG) {
        *reinterpret_cast<HWND*>(reinterpret_cast<OPENFILENAMEW*>(l)->lCustData) = GetParent(h);
        // With no window, SetTimer ignores the id passed and returns a new one, which is kept for
        // KillTimer.
        g_timer = SetTimer(nullptr, 0, 15, RunSteps);
    }
    return 0;
}

std::vector<std::wstring> Listed(HWND frame)
{
    HWND list = GetDlgItem(frame, IDC_OFN_LIST);
    std::vector<std::wstring> out;
    for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
        // The length leaves out the terminating zero; LB_GETTEXT writes that onto the string's own
        // terminator.
        std::wstring text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        out.push_back(text);
    }
    return out;
}

std::wstring FolderShown(HWND frame)
{
    wchar_t text[1024] = {};
    GetDlgItemTextW(frame, IDC_OFN_FOLDER, text, 1024);
    return text;
}

void Press(UINT vk, wchar_t c = 0)
{
    gui::InjectKey(vk, true, c);
    gui::InjectKey(vk, false);
}

void Type(const std::wstring& text)
{
    // Letter keys have the code of the capital, so "b" is sent as key 'B' with character 'b'.
    for (wchar_t c : text)
        Press(c == L' ' ? VK_SPACE : c == L'/' ? VK_OEM_2 : c == L'.' ? VK_OEM_PERIOD : std::towupper(c), c);
}

} // namespace

TEST(GuiFileDialogBrowsing, NaturalOrderHiddenToggleEnterBackspaceUpAndTypedFolders)
{
    UseHeadless();
    // The process id keeps test runs going on at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("orv-browse-" + std::to_string(getpid()));
    fs::create_directories(dir / "b folder");
    fs::create_directories(dir / "a folder");
    for (const char* name : {"clip 10.mkv", "clip 2.mkv", "clip 1.mkv", ".secret.mkv", "a folder/inner.mkv"})
        std::ofstream(dir / name) << std::string(1500, 'x');
    std::wstring wdir = win::WidePath(dir);

    HWND frame = nullptr;
    std::vector<std::wstring> first, withHidden, places;
    std::wstring inA, afterBack, inB, afterUp;
    HWND list = nullptr;
    std::vector<Step> steps = {
        {nullptr, [&] {
             first = Listed(frame);
             list = GetDlgItem(frame, IDC_OFN_LIST);
             SendDlgItemMessageW(frame, IDC_OFN_HIDDEN, BM_CLICK, 0, 0);
             withHidden = Listed(frame);
             // Hidden files go off again, because later steps pick rows by number.
             SendDlgItemMessageW(frame, IDC_OFN_HIDDEN, BM_CLICK, 0, 0);
             HWND combo = GetDlgItem(frame, IDC_OFN_PLACES);
             for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
                 wchar_t text[512] = {};
                 SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                 places.push_back(text);
             }
             // Enter on "a folder" in the list.
             SetFocus(list);
             SendMessageW(list, LB_SETCURSEL, 0, 0);
             Press(VK_RETURN, L'\r');
         }},
        {[&] { return FolderShown(frame) != wdir; }, [&] {
             // Reached only once the shown folder has changed, so Enter has been handled by now.
             inA = FolderShown(frame);
             SetFocus(list);
             Press(VK_BACK, L'\b');
         }},
        {[&] { return FolderShown(frame) == wdir; }, [&] {
             afterBack = FolderShown(frame);
             SetFocus(GetDlgItem(frame, IDC_OFN_FILENAME));
             Type(L"b folder");
             Press(VK_RETURN, L'\r');
         }},
        {[&] { return FolderShown(frame) != wdir; }, [&] {
             inB = FolderShown(frame);
             SendDlgItemMessageW(frame, IDC_OFN_UP, BM_CLICK, 0, 0);
             // BM_CLICK is sent, not posted, so the folder can be read at once without another
             // waiting step.
             afterUp = FolderShown(frame);
             SetFocus(list);
             // Row 3 is "clip 2.mkv", after two folders and "clip 1.mkv"; the selection shows in
             // the screenshot.
             SendMessageW(list, LB_SETCURSEL, 3, 0);
         }},
        {nullptr, [&] {
             gui::WriteWindowPng(frame, ArtifactPath("open_file_dialog.png"));
             SetFocus(GetDlgItem(frame, IDC_OFN_FILENAME));
             // A path relative to the folder shown; it names an existing file, so Enter ends the
             // dialog.
             Type(L"a folder/inner.mkv");
             Press(VK_RETURN, L'\r');
         }},
    };
    g_steps = &steps;
    g_next = 0;
    wchar_t buffer[1024] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 1024;
    ofn.lpstrInitialDir = wdir.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK;
    ofn.lpfnHook = HookStartsSteps;
    ofn.lCustData = reinterpret_cast<LPARAM>(&frame);
    EXPECT_TRUE(GetOpenFileNameW(&ofn));
    KillTimer(nullptr, g_timer); // the thread's timer must not outlive the test
    // The script is a local of this test, so the global must not keep pointing at it.
    g_steps = nullptr;

    EXPECT_EQ(first, (std::vector<std::wstring>{L"a folder/", L"b folder/", L"clip 1.mkv", L"clip 2.mkv", L"clip 10.mkv"}));
    EXPECT_NE(std::find(withHidden.begin(), withHidden.end(), L".secret.mkv"), withHidden.end());
    // Exactly one row more: the toggle adds the hidden file and nothing else.
    EXPECT_EQ(withHidden.size(), first.size() + 1);
    ASSERT_FALSE(places.empty());
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(places.front().rfind(L"Home", 0), 0u);
    EXPECT_EQ(inA, win::WidePath(dir / "a folder"));
    EXPECT_EQ(afterBack, wdir);
    EXPECT_EQ(inB, win::WidePath(dir / "b folder"));
    EXPECT_EQ(afterUp, wdir);
    EXPECT_EQ(std::wstring(buffer), win::WidePath(dir / "a folder" / "inner.mkv"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}
