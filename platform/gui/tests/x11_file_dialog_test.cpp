// The open-file dialog under a real X server and a window manager (openbox), driven as a user
// drives it through XTest (xdotool) from a thread of the test while the dialog's modal loop
// runs: names with quotes typed and picked, the folder it opens in, "Look in", the list's
// order and clicks on the first dialog of the process. A screenshot is kept.
#include "testing/gui_test_support.h"
#include "testing/temp_folder.h"
#include "testing/scoped_env.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"
#include "testing/x11_view.h"

#include "gui/commdlg.h"
#include "gui/standard_controls.h"
#include "win/path.h"
#include "win/text.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

constexpr UINT kShoot = WM_APP + 7; // sent by the driver: the hook keeps a screenshot

// What the driver thread sees of the dialog: its frame (set by the hook), read through
// messages that the dialog's own thread answers.
struct DialogDriver {
    std::atomic<HWND> frame{nullptr};
    std::atomic<HWND> child{nullptr};
    std::string display;
    std::string screenshot;

    static bool WaitFor(const std::function<bool()>& done, int ms = 30000) { return WaitFromAnyThread(done, ms); }

    bool Run(const std::vector<std::string>& args) { return RunXProgram(args, display) == 0; }

    HWND Item(int id) const { return GetDlgItem(frame, id); }

    std::wstring Text(int id) const
    {
        wchar_t text[2048] = {};
        GetDlgItemTextW(frame, id, text, 2048);
        return text;
    }

    std::vector<std::wstring> Listed() const
    {
        HWND list = Item(IDC_OFN_LIST);
        std::vector<std::wstring> out;
        for (LRESULT i = 0; i < SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
            std::wstring text(static_cast<size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)), L'\0');
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            out.push_back(text);
        }
        return out;
    }

    std::wstring LookIn() const
    {
        HWND combo = Item(IDC_OFN_PLACES);
        LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        if (sel < 0)
            return L"";
        std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, sel, 0)), L'\0');
        SendMessageW(combo, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(text.data()));
        return text;
    }

    // The dialog is up and has the keyboard (the manager focused its X window).
    bool Ready()
    {
        if (!WaitFor([&] { return frame.load() != nullptr && IsWindowVisible(frame); }))
            return false;
        XView view(display);
        if (!WaitFor([&] { return GetForegroundWindow() == frame.load() && XInputFocus(view.get()) != 0; })) {
            ADD_FAILURE() << "the dialog is not the active window with the keyboard: active "
                          << (GetForegroundWindow() == frame.load() ? "the dialog" : "another window") << ", X focus 0x"
                          << std::hex << XInputFocus(view.get());
            return false;
        }
        if (!WaitUntilPlaced(display, frame, "Open")) {
            RECT r{};
            GetWindowRect(frame, &r);
            std::optional<::Window> xid = FindByName(display, "Open");
            int x = 0, y = 0;
            ::Window child = 0;
            XWindowAttributes a{};
            if (xid) {
                XGetWindowAttributes(view.get(), *xid, &a);
                XTranslateCoordinates(view.get(), *xid, DefaultRootWindow(view.get()), 0, 0, &x, &y, &child);
            }
            ADD_FAILURE() << "the dialog is not where the server has it: ours " << r.left << "," << r.top << " "
                          << r.right - r.left << "x" << r.bottom - r.top << ", the server's " << x << "," << y << " "
                          << a.width << "x" << a.height << " map " << a.map_state;
            return false;
        }
        return true;
    }

    bool Click(RECT screen, const std::string& modifier = "")
    {
        return XClickAt(display, POINT{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2}, modifier);
    }

    bool ClickControl(int id) { return XClickWindow(display, Item(id)); }

    // Clicks the list's row showing `name`.
    bool ClickRow(const std::wstring& name, const std::string& modifiers = "")
    {
        std::vector<std::wstring> rows = Listed();
        auto at = std::find(rows.begin(), rows.end(), name);
        if (at == rows.end())
            return false;
        HWND list = Item(IDC_OFN_LIST);
        RECT r{};
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(at - rows.begin()), reinterpret_cast<LPARAM>(&r));
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ClientToScreen(list, &topLeft);
        ClientToScreen(list, &bottomRight);
        return Click(RECT{topLeft.x, topLeft.y, topLeft.x + 60, bottomRight.y}, modifiers);
    }

    bool RowSelected(const std::wstring& name) const
    {
        std::vector<std::wstring> rows = Listed();
        auto at = std::find(rows.begin(), rows.end(), name);
        return at != rows.end() &&
               SendMessageW(Item(IDC_OFN_LIST), LB_GETSEL, static_cast<WPARAM>(at - rows.begin()), 0) > 0;
    }

    void Shoot() { SendMessageW(child, kShoot, 0, 0); }
};

UINT_PTR DriverHook(HWND h, UINT m, WPARAM, LPARAM l)
{
    if (m == WM_INITDIALOG) {
        auto* driver = reinterpret_cast<DialogDriver*>(reinterpret_cast<OPENFILENAMEW*>(l)->lCustData);
        SetPropW(h, L"test.driver", driver);
        driver->child = h;
        driver->frame = GetParent(h);
        return 0;
    }
    if (m == kShoot) {
        auto* driver = reinterpret_cast<DialogDriver*>(GetPropW(h, L"test.driver"));
        EXPECT_TRUE(gui::WriteWindowPng(GetParent(h), driver->screenshot));
        return 1;
    }
    return 0;
}

struct Answer {
    bool ok = false;
    std::vector<std::wstring> parts; // one full path, or the folder and the names
};

// Runs GetOpenFileNameW on this thread while `steps` drive it from another.
Answer OpenWithDriver(HWND owner, const std::string& display, const std::wstring& initialDir,
                      const std::function<void(DialogDriver&)>& steps, const std::string& screenshot = "")
{
    DialogDriver driver;
    driver.display = display;
    driver.screenshot = screenshot;
    std::vector<wchar_t> buffer(8192, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"Video files\0*.mp4;*.mkv\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_ENABLEHOOK;
    ofn.lpfnHook = DriverHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(&driver);
    std::thread user([&] {
        steps(driver);
        // Whatever the steps left, the dialog ends: a failed step must not hang the test, so a
        // box left over it (an error shown) is cancelled first, then the dialog.
        if (DialogDriver::WaitFor([&] { return !IsWindow(driver.frame); }, 60000))
            return;
        ADD_FAILURE() << "the dialog was still up after the steps";
        for (int round = 0; round < 100 && IsWindow(driver.frame); ++round) {
            HWND top = GetForegroundWindow();
            PostMessageW(top && top != owner ? top : driver.frame.load(), WM_COMMAND, IDCANCEL, 0);
            DialogDriver::WaitFor([&] { return !IsWindow(driver.frame) || GetForegroundWindow() != top; }, 300);
        }
    });
    Answer answer;
    answer.ok = GetOpenFileNameW(&ofn) != FALSE;
    user.join();
    for (const wchar_t* p = buffer.data(); answer.ok && *p; p += wcslen(p) + 1)
        answer.parts.push_back(p);
    return answer;
}

std::wstring Wide(const fs::path& p)
{
    return win::WidePath(p);
}

} // namespace

// A name holding '"' and '\'' opens typed whole and picked with two others; the dialog opens
// in Videos the first time and then in the folder of the last file chosen; "Look in" names
// the folder; "Müller" sorts before "my"; the list, "Show hidden files" and Up take clicks in
// the first dialog of the process.
TEST(GuiX11FileDialog, QuotedNamesStartFolderLookInAndClicksOnTheFirstDialog)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(OpenboxInstalled()) << "openbox is needed (scripts/install-deps.sh)";
    Manager wm(server.Name());
    ASSERT_TRUE(wm.ready);
    testing_env::TempFolder home;
    fs::path videos = home.Home() / "Videos";
    fs::create_directories(videos);
    testing_env::ScopedEnv videosDir("XDG_VIDEOS_DIR", videos.string());
    fs::path clips = home.Path() / "clips";
    fs::create_directories(clips / "inner");
    const std::string quoted = "my \"quoted\" file 's.mp4";
    for (const std::string& name : {quoted, std::string("other.mp4"), std::string("third.mp4"),
                                    std::string("M\xC3\xBCller_\xE6\x97\xA5\xE6\x9C\xAC.mp4"), std::string(".hidden.mp4")})
        std::ofstream(clips / name) << "x";
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 500, 400, nullptr,
                            [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
    SetWindowTextW(owner, L"File dialog owner");
    UpdateWindow(owner);
    ASSERT_TRUE(FindByName(server.Name(), "File dialog owner"));

    // First dialog, no initial folder: Videos. Clicks work at once: the hidden-files box, Up,
    // then the typed path of the quoted name is taken whole.
    std::wstring firstFolder, firstLookIn;
    bool hiddenClicked = false, upClicked = false;
    Answer typed = OpenWithDriver(owner, server.Name(), L"", [&](DialogDriver& d) {
        ASSERT_TRUE(d.Ready());
        firstFolder = d.Text(IDC_OFN_FOLDER);
        firstLookIn = d.LookIn();
        ASSERT_TRUE(d.ClickControl(IDC_OFN_HIDDEN));
        hiddenClicked = d.WaitFor([&] { return IsDlgButtonChecked(d.frame, IDC_OFN_HIDDEN) == BST_CHECKED; });
        ASSERT_TRUE(d.ClickControl(IDC_OFN_UP));
        upClicked = d.WaitFor([&] { return d.Text(IDC_OFN_FOLDER) == Wide(home.Home()); });
        ASSERT_TRUE(d.ClickControl(IDC_OFN_FILENAME));
        ASSERT_TRUE(d.Run({"xdotool", "type", "--delay", "20", (clips / quoted).string()}));
        ASSERT_TRUE(d.WaitFor([&] { return d.Text(IDC_OFN_FILENAME) == Wide(clips / quoted); }));
        ASSERT_TRUE(d.Run({"xdotool", "key", "Return"}));
    });
    EXPECT_EQ(firstFolder, Wide(videos));
    EXPECT_NE(firstLookIn.find(L"Videos"), std::wstring::npos) << win::ToUtf8(firstLookIn);
    EXPECT_TRUE(hiddenClicked) << "a click on \"Show hidden files\" did nothing";
    EXPECT_TRUE(upClicked) << "a click on Up did nothing";
    EXPECT_TRUE(typed.ok) << "the typed quoted name was refused";
    EXPECT_EQ(typed.parts, (std::vector<std::wstring>{Wide(clips / quoted)}));

    // Second dialog: the folder of the last file chosen; three names picked with the mouse,
    // the quoted one among them; a folder that is no place gets a row of its own in "Look in".
    std::wstring secondFolder, secondLookIn;
    std::vector<std::wstring> listed;
    Answer picked = OpenWithDriver(
        owner, server.Name(), L"",
        [&](DialogDriver& d) {
            ASSERT_TRUE(d.Ready());
            secondFolder = d.Text(IDC_OFN_FOLDER);
            secondLookIn = d.LookIn();
            listed = d.Listed();
            ASSERT_TRUE(d.ClickRow(win::FromUtf8(quoted)));
            ASSERT_TRUE(d.WaitFor([&] { return d.RowSelected(win::FromUtf8(quoted)); }));
            ASSERT_TRUE(d.ClickRow(L"other.mp4", "ctrl"));
            ASSERT_TRUE(d.WaitFor([&] { return d.RowSelected(L"other.mp4"); }));
            ASSERT_TRUE(d.ClickRow(L"third.mp4", "ctrl"));
            ASSERT_TRUE(d.WaitFor([&] { return d.RowSelected(L"third.mp4"); }));
            d.Shoot();
            ASSERT_TRUE(d.ClickControl(IDOK));
        },
        ArtifactPath("file_dialog_x11_picked.png"));
    EXPECT_EQ(secondFolder, Wide(clips));
    EXPECT_EQ(secondLookIn, L"clips  (" + Wide(clips) + L")");
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"inner/", L"M\u00FCller_\u65E5\u672C.mp4", win::FromUtf8(quoted),
                                                 L"other.mp4", L"third.mp4"}));
    EXPECT_TRUE(picked.ok) << "the picked names were refused";
    EXPECT_EQ(picked.parts,
              (std::vector<std::wstring>{Wide(clips), win::FromUtf8(quoted), L"other.mp4", L"third.mp4"}));

    DestroyWindow(owner);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
