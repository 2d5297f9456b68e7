// The open-file dialog and the folder browser with names in many scripts, emoji and bytes that
// are not UTF-8: they list them without failing, show them (U+FFFD for the bad bytes), and
// the chosen name opens the very file it stands for.
#include "testing/gui_test_support.h"

#include "gui/commdlg.h"
#include "gui/shlobj.h"
#include "gui/standard_controls.h"
#include "win/file.h"
#include "win/handle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// Names as bytes; the last one is not UTF-8 (a Latin-1 "é" and a stray continuation byte).
const char* const kNames[] = {"caf\xC3\xA9.mkv", "\xD0\xA4\xD0\xB8\xD0\xBB\xD1\x8C\xD0\xBC.mkv",
                              "\xE6\x98\xA0\xE7\x94\xBB.mkv", "\xF0\x9F\x8E\xAC clip.mkv", "bad\xE9\x80name.mkv"};
// Runs parallel to kNames, index by index. In the last name 0xE9 opens a three-byte sequence, 0x80
// continues it and "n" breaks it off, so the two bytes together show as one U+FFFD.
const wchar_t* const kShown[] = {L"caf\u00E9.mkv", L"\u0424\u0438\u043B\u044C\u043C.mkv", L"\u6620\u753B.mkv",
                                 L"\U0001F3AC clip.mkv", L"bad\uFFFDname.mkv"};

// A temporary folder that exists as long as the object does. Each file contains its own name in
// the original bytes, so reading a file tells which one was opened.
class NamesFolder {
public:
    NamesFolder()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_dir = fs::temp_directory_path() / ("orv-names-" + std::to_string(getpid()));
        // Creates both levels at once: a folder with a Cyrillic name, and in it one ending in the
        // byte 0xFF, which cannot occur in UTF-8.
        fs::create_directories(m_dir / "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0" / "sub\xFF");
        for (const char* name : kNames)
            std::ofstream(m_dir / name) << "content of " << name;
    }
    ~NamesFolder()
    {
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        fs::remove_all(m_dir, ec);
    }
    const fs::path& dir() const { return m_dir; }

private:
    fs::path m_dir;
};

// Keeps the order of the list box, so a position in the result can be used as the index for
// LB_SETCURSEL.
std::vector<std::wstring> ListTexts(HWND list)
{
    std::vector<std::wstring> out;
    for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
        // LB_GETTEXTLEN does not count the terminator. LB_GETTEXT writes one too, and it lands on
        // the string's own terminating null.
        std::wstring text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        out.push_back(text);
    }
    return out;
}

// Returns at most 255 bytes of the file. A file that cannot be opened gives a marker text, so the
// comparison in the test fails with a readable message.
std::string ReadThroughFileCalls(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<cannot open>";
    char buffer[256] = {};
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

using Driver = std::function<void(HWND)>;

// Runs the test's Driver inside the modal dialog. WM_INITDIALOG brings the OPENFILENAMEW, whose
// lCustData points to the Driver; the pointer is kept as a window property, and the posted WM_APP
// calls it once initialization is over. The hook's window is a child of the dialog, hence
// GetParent to reach the frame with the list.
UINT_PTR OfnHook(HWND h, UINT m, WPARAM, LPARAM l)
{
    if (m == WM_INITDIALOG) {
        SetPropW(h, L"test.driver", reinterpret_cast<HANDLE>(reinterpret_cast<OPENFILENAMEW*>(l)->lCustData));
        PostMessageW(h, WM_APP, 0, 0);
    } else if (m == WM_APP) {
        (*reinterpret_cast<Driver*>(GetPropW(h, L"test.driver")))(GetParent(h));
        return 1;
    }
    return 0;
}

} // namespace

TEST(GuiDialogNames, OpenFileListsEveryScriptAndOpensTheChosenFileByItsBytes)
{
    UseHeadless();
    NamesFolder folder;
    std::wstring dir = win::WidePath(folder.dir());
    // Each name gets a dialog of its own, because one run returns one chosen file.
    for (size_t pick = 0; pick < std::size(kNames); ++pick) {
        std::vector<std::wstring> shown;
        Driver driver = [&](HWND frame) {
            HWND list = GetDlgItem(frame, IDC_OFN_LIST);
            shown = ListTexts(list);
            auto it = std::find(shown.begin(), shown.end(), kShown[pick]);
            if (it != shown.end()) {
                SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(it - shown.begin()), 0);
                // LB_SETCURSEL sends no notification to the parent, so the dialog has to be told
                // of the new selection as if the user had clicked.
                SendMessageW(frame, WM_COMMAND, MAKEWPARAM(IDC_OFN_LIST, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            }
            // Posted, so that the driver returns before the dialog closes. A missing name cancels
            // the dialog, which makes the ASSERT below fail instead of leaving the modal loop
            // waiting.
            PostMessageW(frame, WM_COMMAND, it != shown.end() ? IDOK : IDCANCEL, 0);
        };
        wchar_t buffer[1024] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = 1024;
        ofn.lpstrInitialDir = dir.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK;
        ofn.lpfnHook = OfnHook;
        ofn.lCustData = reinterpret_cast<LPARAM>(&driver);
        ASSERT_TRUE(GetOpenFileNameW(&ofn)) << "pick " << pick;
        for (const wchar_t* name : kShown)
            EXPECT_NE(std::find(shown.begin(), shown.end(), name), shown.end()) << "pick " << pick;
        EXPECT_EQ(std::wstring(buffer + ofn.nFileOffset), kShown[pick]);
        // The path in the buffer carries the shown name, U+FFFD included, yet it must lead to the
        // file whose content holds the original bytes.
        EXPECT_EQ(ReadThroughFileCalls(buffer), std::string("content of ") + kNames[pick]);
    }
}

namespace {

// Travels through BROWSEINFOW::lParam to the callback: `start` goes in, `listed` comes back with
// the folder names seen there.
struct Browse {
    std::wstring start;
    std::vector<std::wstring> listed;
};

int CALLBACK BrowseCallback(HWND h, UINT message, LPARAM, LPARAM data)
{
    auto* run = reinterpret_cast<Browse*>(data);
    if (message != BFFM_INITIALIZED)
        return 0;
    // TRUE says that the last argument is a path string and not an item list.
    SendMessageW(h, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(run->start.c_str()));
    HWND list = GetDlgItem(h, IDC_BFF_LIST);
    run->listed = ListTexts(list);
    // Into the folder whose name is not UTF-8, then OK.
    auto it = std::find(run->listed.begin(), run->listed.end(), L"sub\uFFFD");
    if (it != run->listed.end()) {
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(it - run->listed.begin()), 0);
        // Sent, not posted, so the folder has been entered by the time the OK posted below is
        // handled.
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_BFF_LIST, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
    }
    PostMessageW(h, WM_COMMAND, it != run->listed.end() ? IDOK : IDCANCEL, 0);
    return 0;
}

} // namespace

TEST(GuiDialogNames, FolderBrowserShowsNamesAndReturnsAFolderTheFileCallsFind)
{
    UseHeadless();
    NamesFolder folder;
    fs::path cyrillic = folder.dir() / "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";
    // A file inside the folder with the bad byte proves later that the returned path leads to the
    // real folder.
    std::ofstream(cyrillic / "sub\xFF" / "inside.txt") << "found";
    Browse run{win::WidePath(cyrillic), {}};
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW bi{};
    bi.pszDisplayName = displayName;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(&run);
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&bi);
    ASSERT_NE(list, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(list, path));
    // The item list belongs to the caller and is freed once the path has been taken from it.
    CoTaskMemFree(list);
    EXPECT_NE(std::find(run.listed.begin(), run.listed.end(), L"sub\uFFFD"), run.listed.end());
    EXPECT_EQ(std::wstring(displayName), L"sub\uFFFD");
    EXPECT_EQ(ReadThroughFileCalls((std::wstring(path) + L"/inside.txt").c_str()), "found");
}
