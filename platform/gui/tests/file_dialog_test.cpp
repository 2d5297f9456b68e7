// The open-file dialog: the buffer rules for one and several files, listing order, typed folders,
// where the hook lives, the default extension.
#include "testing/gui_test_support.h"

#include "gui/commdlg.h"
#include "gui/standard_controls.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

using Driver = std::function<void(HWND)>;

// Runs a test's own code inside the open dialog. At WM_INITDIALOG the driver pointer is saved as a
// window property and WM_APP is posted; when the dialog's message loop delivers it, the driver
// types keys, reads controls or posts a cancel. GetOpenFileNameW then returns and the test checks
// the buffer, the offsets and the error code.
UINT_PTR Hook(HWND h, UINT m, WPARAM, LPARAM l)
{
    if (m == WM_INITDIALOG) {
        // Only WM_INITDIALOG brings the OPENFILENAMEW in lParam, so the pointer has to be stored
        // for the later message.
        SetPropW(h, L"test.driver", reinterpret_cast<HANDLE>(reinterpret_cast<OPENFILENAMEW*>(l)->lCustData));
        // Posted rather than sent, so the driver runs after initialisation has finished and the
        // focus has settled.
        PostMessageW(h, WM_APP, 0, 0);
        return 0;
    }
    if (m == WM_APP) {
        auto* driver = reinterpret_cast<Driver*>(GetPropW(h, L"test.driver"));
        (*driver)(h);
        // Nonzero tells the dialog that the hook has dealt with the message.
        return 1;
    }
    return 0;
}

void TypeText(const std::wstring& text)
{
    for (wchar_t c : text) {
        UINT vk = c == L' ' ? VK_SPACE : c == L'.' ? 0xBE : c == L'"' ? 0xDE : static_cast<UINT>(std::towupper(c));
        gui::InjectKey(vk, true, c);
        gui::InjectKey(vk, false);
    }
}

void Enter()
{
    gui::InjectKey(VK_RETURN, true, L'\r');
    gui::InjectKey(VK_RETURN, false);
}

// A folder of known files that lives as long as the object. The names cover mixed case, another
// extension, a hidden file and a subfolder, so the listing and typing tests can share it.
class FileDialogFolder {
public:
    FileDialogFolder()
    {
        // The counter separates folders made within one process, the process id those of different
        // processes.
        m_dir = fs::temp_directory_path() / ("orv-ofn-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        // Creates the parent as well, so the files below have somewhere to go.
        fs::create_directories(m_dir / "sub");
        for (const char* name : {"a.mkv", "B.mkv", "c.mkv", "d.txt", ".hidden.mkv", "sub/x.mkv"})
            std::ofstream(m_dir / name) << "x";
    }
    ~FileDialogFolder()
    {
        // The error_code form does not throw, which matters in a destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path dir() const { return m_dir; }
    std::wstring wdir() const { return m_dir.wstring(); }

private:
    static inline int s_count = 0;
    fs::path m_dir;
};

// The result only points to the folder text, the buffer and the driver. All three must outlive the
// dialog call, which is why each test keeps the folder string in a local instead of passing a
// temporary.
OPENFILENAMEW Ofn(const std::wstring& folder, wchar_t* buffer, DWORD size, Driver* driver)
{
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // Pairs of label and pattern, each ended by a zero; the literal's own terminator adds the
    // second zero that closes the list. nFilterIndex counts the pairs from 1.
    ofn.lpstrFilter = L"Video files\0*.mkv;*.mp4\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = size;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK;
    ofn.lpfnHook = Hook;
    ofn.lCustData = reinterpret_cast<LPARAM>(driver);
    return ofn;
}

} // namespace

TEST(GuiFileDialog, ThreeTypedFilesComeBackInTheMultiSelectionFormat)
{
    UseHeadless();
    FileDialogFolder folder;
    std::wstring dir = folder.wdir();
    wchar_t buffer[1024] = {};
    Driver driver = [](HWND) {
        TypeText(L"\"a.mkv\" \"B.mkv\" \"c.mkv\"");
        Enter();
    };
    OPENFILENAMEW ofn = Ofn(dir, buffer, 1024, &driver);
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    std::vector<std::wstring> parts;
    // Walks strings laid end to end, stepping over each zero, until an empty one marks the end.
    // The first is the folder, the rest are bare names.
    for (const wchar_t* p = buffer; *p; p += wcslen(p) + 1)
        parts.push_back(p);
    EXPECT_EQ(parts, (std::vector<std::wstring>{dir, L"a.mkv", L"B.mkv", L"c.mkv"}));
    // The offset points just past the folder's terminating zero, at "a.mkv".
    EXPECT_EQ(ofn.nFileOffset, dir.size() + 1);
    EXPECT_EQ(ofn.nFilterIndex, 1u);
}

TEST(GuiFileDialog, ListShowsFoldersFirstSortedWithoutHiddenOrFilteredFiles)
{
    UseHeadless();
    FileDialogFolder folder;
    std::wstring dir = folder.wdir();
    wchar_t buffer[256] = {};
    std::vector<std::wstring> shown;
    Driver driver = [&](HWND h) {
        HWND frame = GetParent(h);
        HWND list = GetDlgItem(frame, IDC_OFN_LIST);
        for (int i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[64] = {};
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            shown.push_back(text);
        }
        // Posted, so the dialog closes only after the driver has returned.
        PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
    };
    OPENFILENAMEW ofn = Ofn(dir, buffer, 256, &driver);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    // Zero tells a cancel from a failure, as both return FALSE.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // Case is ignored in sorting: by character code "B.mkv" would come before "a.mkv". The filter
    // drops "d.txt".
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"sub/", L"a.mkv", L"B.mkv", L"c.mkv"}));
}

TEST(GuiFileDialog, TypedFolderOpensItAndOneFileIsItsFullPath)
{
    UseHeadless();
    FileDialogFolder folder;
    std::wstring dir = folder.wdir();
    wchar_t buffer[512] = {};
    Driver driver = [](HWND) {
        TypeText(L"sub");
        Enter();
        // This name is resolved against "sub", which the first Enter opened instead of ending the
        // dialog.
        TypeText(L"x.mkv");
        Enter();
    };
    OPENFILENAMEW ofn = Ofn(dir, buffer, 512, &driver);
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    std::wstring expected = (folder.dir() / "sub" / "x.mkv").wstring();
    EXPECT_EQ(std::wstring(buffer), expected);
    EXPECT_EQ(buffer[expected.size() + 1], 0); // and the final zero
    EXPECT_EQ(std::wstring(buffer + ofn.nFileOffset), L"x.mkv");
    // The extension offset points past the dot.
    EXPECT_EQ(std::wstring(buffer + ofn.nFileExtension), L"mkv");
}

TEST(GuiFileDialog, SmallBufferFailsWithTheSizeNeeded)
{
    UseHeadless();
    FileDialogFolder folder;
    std::wstring dir = folder.wdir();
    wchar_t buffer[8] = {};
    Driver driver = [](HWND) {
        TypeText(L"\"a.mkv\" \"c.mkv\"");
        Enter();
    };
    OPENFILENAMEW ofn = Ofn(dir, buffer, 8, &driver);
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    // On this error the first character of the buffer holds the length needed: the folder and its
    // zero, two names of 5 characters plus a zero each, and the final zero. A folder path of 20
    // characters gives 20 + 1 + 6 + 6 + 1 = 34.
    EXPECT_EQ(static_cast<size_t>(buffer[0]), dir.size() + 1 + 6 + 6 + 1);
}

TEST(GuiFileDialog, ExplorerHookIsAChildOfTheFrameAndAPlainHookIsTheFrame)
{
    UseHeadless();
    FileDialogFolder folder;
    std::wstring dir = folder.wdir();
    for (bool explorer : {true, false}) {
        wchar_t buffer[256] = {};
        bool child = false, frameHasList = false;
        HWND focus = nullptr, nameEdit = nullptr;
        Driver driver = [&](HWND h) {
            child = (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) != 0;
            // Without OFN_EXPLORER the hook gets the dialog itself, so there is no parent to climb
            // to.
            HWND frame = explorer ? GetParent(h) : h;
            frameHasList = GetDlgItem(frame, IDC_OFN_LIST) != nullptr;
            focus = GetFocus();
            nameEdit = GetDlgItem(frame, IDC_OFN_FILENAME);
            PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
        };
        OPENFILENAMEW ofn = Ofn(dir, buffer, 256, &driver);
        if (!explorer)
            ofn.Flags &= ~static_cast<DWORD>(OFN_EXPLORER);
        EXPECT_FALSE(GetOpenFileNameW(&ofn));
        EXPECT_EQ(child, explorer);
        EXPECT_TRUE(frameHasList);
        EXPECT_EQ(focus, nameEdit); // the name edit keeps the focus
    }
}

TEST(GuiFileDialog, NameWithoutExtensionGetsTheDefaultOne)
{
    UseHeadless();
    FileDialogFolder folder;
    std::wstring dir = folder.wdir();
    wchar_t buffer[512] = {};
    Driver driver = [](HWND) {
        // No file is called just "c", and OFN_FILEMUSTEXIST is set, so success depends on the
        // extension being added.
        TypeText(L"c");
        Enter();
    };
    OPENFILENAMEW ofn = Ofn(dir, buffer, 512, &driver);
    ofn.lpstrDefExt = L"mkv";
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::wstring(buffer), (folder.dir() / "c.mkv").wstring());
}
