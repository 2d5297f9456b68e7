// The kit's folder browser under a real X server and a window manager (openbox), driven
// through XTest (xdotool) from a thread while its modal loop runs: "Make New Folder" makes a
// folder inside the selected one, its name typed over before OK renames it, and a folder that
// cannot be made is reported with nothing else changed. A screenshot is kept.
#include "skinkit/browse_dialog.h"

#include "gui/display.h"
#include "testing/gui_test_support.h"
#include "testing/temp_folder.h"
#include "testing/x11_view.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"
#include "win/path.h"

#include <atomic>
#include <filesystem>
#include <thread>

using namespace guitest;
namespace fs = std::filesystem;

namespace
{

std::wstring Text(HWND h)
{
    wchar_t text[4096] = {};
    GetWindowTextW(h, text, 4096);
    return text;
}

std::vector<std::wstring> Rows(HWND list)
{
    std::vector<std::wstring> rows;
    for (LRESULT i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i)
    {
        std::wstring row(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()));
        rows.push_back(row);
    }
    return rows;
}

bool ClickRow(const std::string& display, HWND list, const std::wstring& name)
{
    std::vector<std::wstring> rows = Rows(list);
    auto at = std::find(rows.begin(), rows.end(), name);
    if (at == rows.end())
        return false;
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(at - rows.begin()), reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 20, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    return XClickAt(display, p);
}

// The browser, once it is up with the keyboard.
HWND WaitForBrowser(const std::string& display)
{
    HWND dialog = nullptr;
    WaitFromAnyThread([&] {
        HWND active = GetActiveWindow();
        dialog = active && GetDlgItem(active, IDC_BFF_NEWFOLDER) ? active : nullptr;
        return dialog != nullptr;
    });
    XView view(display);
    WaitFromAnyThread([&] { return XInputFocus(view.get()) != 0; });
    return dialog && WaitUntilPlaced(display, dialog, "Browse For Folder") ? dialog : nullptr;
}

} // namespace

TEST(SkinkitBrowseDialogX11, MakeNewFolderMakesItInsideTheSelectedOneAndATypedNameRenamesIt)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    testing_env::TempFolder temp;
    const fs::path root = temp.Path() / "videos";
    fs::create_directories(root / "clips");
    fs::create_directories(root / "gone");
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    HWND owner = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500, 420, nullptr,
                                     [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
    UpdateWindow(owner);

    std::atomic<bool> madeInside{false}, nameSelected{false}, errorShown{false}, unchangedAfterError{false};
    std::wstring editAfterMake;
    std::atomic<HWND> browser{nullptr};
    auto steps = [&] {
        const std::string& display = server.Name();
        HWND dialog = WaitForBrowser(display);
        browser = dialog;
        if (!dialog)
            return;
        HWND list = GetDlgItem(dialog, IDC_BFF_LIST);
        HWND edit = GetDlgItem(dialog, IDC_BFF_PATH);

        // A folder that went away after it was listed: making a folder in it fails, is
        // reported, and the dialog stays as it was.
        if (ClickRow(display, list, L"gone") &&
            WaitFromAnyThread([&] { return Text(edit) == win::WidePath(root / "gone"); }))
        {
            fs::remove(root / "gone");
            std::vector<std::wstring> before = Rows(list);
            XClickWindow(display, GetDlgItem(dialog, IDC_BFF_NEWFOLDER));
            errorShown = WaitFromAnyThread([&] { return GetActiveWindow() != dialog && GetActiveWindow() != nullptr; });
            RunXProgram({"xdotool", "key", "Return"}, display);
            WaitFromAnyThread([&] { return GetActiveWindow() == dialog; });
            unchangedAfterError = Rows(list) == before && Text(edit) == win::WidePath(root / "gone") &&
                                  !fs::exists(root / "gone");
        }

        // Inside the selected folder: made on disk, selected, its name ready to be typed over.
        if (!ClickRow(display, list, L"clips") ||
            !WaitFromAnyThread([&] { return Text(edit) == win::WidePath(root / "clips"); }))
            return;
        XClickWindow(display, GetDlgItem(dialog, IDC_BFF_NEWFOLDER));
        madeInside = WaitFromAnyThread([&] { return fs::is_directory(root / "clips" / "New Folder"); });
        WaitFromAnyThread([&] { return Text(edit) == win::WidePath(root / "clips" / "New Folder"); });
        editAfterMake = Text(edit);
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        nameSelected = end == editAfterMake.size() && start == editAfterMake.size() - 10;
        RunXProgram({"xdotool", "type", "--delay", "20", "Holiday"}, display);
        WaitFromAnyThread([&] { return Text(edit) == win::WidePath(root / "clips" / "Holiday"); });
        RunXProgram({"xdotool", "key", "Return"}, display);
    };
    std::thread user([&] {
        steps();
        // A failed step must not leave the browser up: whatever is up over the owner is cancelled.
        if (WaitFromAnyThread([&] { return browser.load() && !IsWindow(browser); }, 60000))
            return;
        for (int round = 0; round < 100 && GetActiveWindow() != owner; ++round)
        {
            HWND top = GetActiveWindow();
            PostMessageW(top, WM_COMMAND, IDCANCEL, 0);
            WaitFromAnyThread([&] { return GetActiveWindow() != top; }, 300);
        }
    });

    CXTPBrowseDialog browse;
    browse.SetOwner(owner);
    browse.SetTitle(L"Select Your Directory");
    browse.SetSelPath(win::WidePath(root).c_str());
    // The screenshot is taken on the dialog's own thread once the new folder is shown.
    UINT_PTR shot = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND active = GetActiveWindow();
        if (active && GetDlgItem(active, IDC_BFF_NEWFOLDER) && GetPropW(active, L"test.shot") == nullptr)
        {
            std::wstring text = Text(GetDlgItem(active, IDC_BFF_PATH));
            if (text.size() >= 10 && text.compare(text.size() - 10, 10, L"New Folder") == 0)
            {
                SetPropW(active, L"test.shot", reinterpret_cast<HANDLE>(1));
                EXPECT_TRUE(gui::WriteWindowPng(active, ArtifactPath("folder_browser_x11_new_folder.png")));
            }
        }
    });
    INT_PTR answer = browse.DoModal();
    KillTimer(nullptr, shot);
    user.join();

    EXPECT_TRUE(errorShown) << "no error was shown for a folder that cannot be made";
    EXPECT_TRUE(unchangedAfterError);
    EXPECT_TRUE(madeInside) << "no folder was made inside the selected one";
    EXPECT_EQ(editAfterMake, win::WidePath(root / "clips" / "New Folder"));
    EXPECT_TRUE(nameSelected) << "the new folder's name is not selected for typing";
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(std::wstring(browse.GetSelPath().View()), win::WidePath(root / "clips" / "Holiday"));
    EXPECT_TRUE(fs::is_directory(root / "clips" / "Holiday"));
    EXPECT_FALSE(fs::exists(root / "clips" / "New Folder")) << "renamed, not made twice";
    DestroyWindow(owner);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
