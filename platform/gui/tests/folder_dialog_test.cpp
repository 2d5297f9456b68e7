// The browse-for-folder dialog: start folder from the callback, subfolders listed, typed paths.
#include "testing/gui_test_support.h"

#include "gui/shlobj.h"
#include "gui/standard_controls.h"
#include "testing/scoped_env.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// Runs the browse-for-folder dialog with a scripted user and returns the chosen path as text.
// Browse passes a BrowseRun through lParam to the callback, which, once the dialog is initialised,
// sets the start folder, copies the listed rows into the run and then calls its drive function.
// That function types a path or posts OK or Cancel, which ends the modal call. The run must
// therefore outlive the dialog, and needs a drive function before Browse is called.
struct BrowseRun {
    std::wstring start;
    std::function<void(HWND)> drive;
    std::vector<std::wstring> listed;
};

int CALLBACK Callback(HWND h, UINT message, LPARAM, LPARAM data)
{
    auto* run = reinterpret_cast<BrowseRun*>(data);
    if (message == BFFM_INITIALIZED) {
        // Sent, so the dialog has handled the new start folder before the list is read below.
        SendMessageW(h, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(run->start.c_str()));
        HWND list = GetDlgItem(h, IDC_BFF_LIST);
        for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            // LB_GETTEXT takes no buffer size, so rows must stay below 64 characters.
            wchar_t text[64] = {};
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            run->listed.push_back(text);
        }
        run->drive(h);
    }
    return 0;
}

void TypeAndEnter(const std::wstring& text)
{
    for (wchar_t c : text) {
        UINT vk = c == L'/' ? 0xBF : c == L'.' ? 0xBE : static_cast<UINT>(std::towupper(c));
        gui::InjectKey(vk, true, c);
        gui::InjectKey(vk, false);
    }
    gui::InjectKey(VK_RETURN, true, L'\r');
    gui::InjectKey(VK_RETURN, false);
}

std::wstring Browse(BrowseRun& run, wchar_t* displayName)
{
    BROWSEINFOW bi{};
    bi.lpszTitle = L"Choose the output folder";
    bi.pszDisplayName = displayName;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = Callback;
    bi.lParam = reinterpret_cast<LPARAM>(&run);
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
    // A null list means the user cancelled; the marker returned cannot be mistaken for an absolute
    // path.
    if (!list)
        return L"<cancelled>";
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(list, path));
    // The caller owns the returned item list and frees it with the COM allocator.
    CoTaskMemFree(list);
    return path;
}

} // namespace

TEST(GuiFolderDialog, StartsWhereTheCallbackSaysListsSubfoldersAndTakesATypedOne)
{
    UseHeadless();
    fs::path dir = fs::temp_directory_path() / ("orv-bff-" + std::to_string(getpid()));
    for (const char* sub : {"beta", "Alpha", ".hidden", "gamma/inner"})
        fs::create_directories(dir / sub);
    wchar_t name[MAX_PATH] = {};
    BrowseRun run;
    run.start = dir.wstring();
    // A path of two levels, taken relative to the start folder.
    run.drive = [](HWND) { TypeAndEnter(L"gamma/inner"); };
    EXPECT_EQ(Browse(run, name), (dir / "gamma" / "inner").wstring());
    // The display name is the last folder's name alone, not the path.
    EXPECT_STREQ(name, L"inner");
    // The parent entry comes first, the hidden folder is left out, and case does not affect the
    // order. "inner" is missing because only direct children are listed.
    EXPECT_EQ(run.listed, (std::vector<std::wstring>{L"..", L"Alpha", L"beta", L"gamma"}));

    BrowseRun cancel;
    cancel.start = dir.wstring();
    cancel.drive = [](HWND h) { PostMessageW(h, WM_COMMAND, IDCANCEL, 0); };
    EXPECT_EQ(Browse(cancel, name), L"<cancelled>");
    fs::remove_all(dir);
}

// The program sets its current folder to its own: a browser with no folder picked must not
// open there, but where the user's folders begin.
TEST(GuiFolderDialog, WithoutAStartFolderItOpensInTheHomeFolderNotTheCurrentOne)
{
    UseHeadless();
    const fs::path dir = fs::temp_directory_path() / ("orv-bff-home-" + std::to_string(getpid()));
    fs::create_directories(dir / "home" / "Videos");
    fs::create_directories(dir / "program");
    // The current folder belongs to the whole process, so it is kept here and put back at the end.
    const fs::path before = fs::current_path();
    fs::current_path(dir / "program");
    struct Case {
        std::string home; // as $HOME says it
        fs::path expected;
    };
    // The second case expects the trailing slash of HOME to be gone from both the path shown and
    // the one returned.
    const Case cases[] = {
        {(dir / "home").string(), dir / "home"},
        {(dir / "home").string() + "/", dir / "home"},
        {(dir / "no-such-home").string(), dir / "program"}, // no home: the current folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        testing_env::ScopedEnv home("HOME", c.home);
        wchar_t name[MAX_PATH] = {};
        BrowseRun run; // no start: the callback's selection names no folder
        std::wstring shown;
        run.drive = [&](HWND h) {
            wchar_t text[1024] = {};
            GetDlgItemTextW(h, IDC_BFF_PATH, text, 1024);
            shown = text;
            // OK with nothing typed or picked returns the folder the dialog opened in.
            PostMessageW(h, WM_COMMAND, IDOK, 0);
        };
        EXPECT_EQ(Browse(run, name), c.expected.wstring());
        EXPECT_EQ(shown, c.expected.wstring());
        // Only the home folder's rows are compared; the fallback case checks just the path.
        if (c.expected == dir / "home")
            EXPECT_EQ(run.listed, (std::vector<std::wstring>{L"..", L"Videos"}));
    }
    // Leave the folder before it is deleted, so the process is not left in one that no longer
    // exists.
    fs::current_path(before);
    fs::remove_all(dir);
}
