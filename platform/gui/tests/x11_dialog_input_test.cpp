// Dialogs under a real X server with input through XTest (xdotool), as a user meets them: the
// dialog manager's focus selects an edit's text, so typing replaces it, while a click places
// the caret.
#include "testing/gui_test_support.h"
#include "testing/x11_view.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/dialog.h"
#include "gui/standard_controls.h"
#include "win/text.h"

#include <string>
#include <vector>

using namespace guitest;

namespace {

constexpr int kName = 101;
constexpr int kFolder = 102;

std::wstring TextOf(HWND h)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)), L'\0');
    GetWindowTextW(h, text.data(), static_cast<int>(text.size() + 1));
    return text;
}

INT_PTR CALLBACK NamesProc(HWND h, UINT m, WPARAM, LPARAM)
{
    if (m != WM_INITDIALOG)
        return FALSE;
    SetDlgItemTextW(h, kName, L"Profile 1");
    SetDlgItemTextW(h, kFolder, L"Videos");
    return TRUE; // the dialog manager focuses the first tab stop
}

// A visible dialog at (20, 20) dialog units.
gui::DialogTemplate DialogOf(const wchar_t* title, short cx, short cy, std::vector<gui::DialogItem> items)
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
    t.x = 20;
    t.y = 20;
    t.cx = cx;
    t.cy = cy;
    t.title = title;
    t.items = std::move(items);
    return t;
}

gui::DialogTemplate NamesTemplate()
{
    return DialogOf(L"Names", 200, 70,
                    {
                        {WC_EDIT, kName, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 7, 7, 186, 12},
                        {WC_EDIT, kFolder, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 7, 25, 186, 12},
                        {WC_BUTTON, IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 143, 49, 50, 14},
                    });
}

// Pumps the modeless dialog's messages through the dialog manager until `done` holds.
bool PumpDialogUntil(HWND dialog, const std::function<bool()>& done, int timeoutMs = 30000)
{
    return PumpUntil(done, timeoutMs, [dialog](MSG* msg) { return IsDialogMessageW(dialog, msg) != FALSE; });
}

} // namespace

TEST(GuiX11DialogInput, FocusFromTheDialogManagerSelectsAnEditsTextAndAClickPlacesTheCaret)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    gui::DialogTemplate t = NamesTemplate();
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, NamesProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND name = GetDlgItem(dialog, kName);
    HWND folder = GetDlgItem(dialog, kFolder);
    UpdateWindow(dialog);
    ASSERT_EQ(GetFocus(), name);
    // Keys go where the X focus is: wait until the server gave it to the dialog.
    XView view(server.Name());
    ASSERT_TRUE(PumpDialogUntil(dialog, [&] { return XInputFocus(view.get()) != 0; }));

    // The first focus: typing replaces the default name.
    ASSERT_EQ(RunXProgram({"xdotool", "type", "--delay", "30", "Mine"}, server.Name()), 0);
    EXPECT_TRUE(PumpDialogUntil(dialog, [&] { return TextOf(name) == L"Mine"; }));
    EXPECT_EQ(TextOf(name), L"Mine");

    // Tab into the second edit: its text is selected too.
    ASSERT_EQ(RunXProgram({"xdotool", "key", "Tab"}, server.Name()), 0);
    ASSERT_TRUE(PumpDialogUntil(dialog, [&] { return GetFocus() == folder; }));
    ASSERT_EQ(RunXProgram({"xdotool", "type", "--delay", "30", "Clips"}, server.Name()), 0);
    EXPECT_TRUE(PumpDialogUntil(dialog, [&] { return TextOf(folder) == L"Clips"; }));
    EXPECT_EQ(TextOf(folder), L"Clips");

    // A click past the end of the first edit's text puts the caret there: typing appends.
    RECT r;
    GetWindowRect(name, &r);
    ASSERT_TRUE(XClickAt(server.Name(), POINT{r.right - 8, (r.top + r.bottom) / 2}));
    ASSERT_TRUE(PumpDialogUntil(dialog, [&] { return GetFocus() == name; }));
    ASSERT_EQ(RunXProgram({"xdotool", "type", "--delay", "30", "!"}, server.Name()), 0);
    EXPECT_TRUE(PumpDialogUntil(dialog, [&] { return TextOf(name) == L"Mine!"; }));
    EXPECT_EQ(TextOf(name), L"Mine!");

    DestroyWindow(dialog);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

namespace {

constexpr int kTasks = 201;

INT_PTR CALLBACK TasksProc(HWND h, UINT m, WPARAM, LPARAM)
{
    if (m != WM_INITDIALOG)
        return FALSE;
    for (const wchar_t* item : {L"1", L"2", L"3"})
        SendDlgItemMessageW(h, kTasks, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendDlgItemMessageW(h, kTasks, CB_SETCURSEL, 0, 0);
    return TRUE;
}

} // namespace

// A drop list of three items made with room for many opens as tall as its items, without a
// scroll bar; a clicked item is chosen. Screenshots of the dialog and of the open list are kept.
TEST(GuiX11DialogInput, DropListOpensAsTallAsItsItemsWithoutAScrollBar)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    gui::DialogTemplate t =
        DialogOf(L"Performance", 160, 120,
                 {
                     {WC_STATIC, -1, L"Tasks at once:", SS_LEFT, 0, 7, 9, 60, 10},
                     {WC_COMBOBOX, kTasks, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 70, 7, 60, 100},
                     {WC_BUTTON, IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 103, 99, 50, 14},
                 });
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, TasksProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND combo = GetDlgItem(dialog, kTasks);
    UpdateWindow(dialog);
    PumpDialogUntil(dialog, [] { return false; }, 300); // on the screen before the pointer goes there

    RECT field;
    GetWindowRect(combo, &field);
    ASSERT_TRUE(XClickAt(server.Name(), POINT{field.right - 6, (field.top + field.bottom) / 2}));
    ASSERT_TRUE(PumpDialogUntil(dialog, [&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
    HWND list = FindWindowExW(nullptr, nullptr, L"ComboLBox", nullptr);
    ASSERT_NE(list, nullptr);
    PumpPending();
    RECT listRect, listClient;
    GetWindowRect(list, &listRect);
    GetClientRect(list, &listClient);
    const int itemHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(listClient.bottom, 3 * itemHeight) << "the list is not as tall as its three items";
    SCROLLBARINFO bar{};
    bar.cbSize = sizeof bar;
    if (GetScrollBarInfo(list, OBJID_VSCROLL, &bar))
        EXPECT_TRUE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE) << "the list shows a scroll bar for three items";
    EXPECT_TRUE(gui::WriteWindowPng(dialog, ArtifactPath("drop_list_x11_dialog.png")));
    EXPECT_TRUE(gui::WriteWindowPng(list, ArtifactPath("drop_list_x11_open.png")));

    // The third item, clicked, is the choice.
    ASSERT_TRUE(XClickAt(server.Name(),
                         POINT{listRect.left + 10, listRect.top + (listRect.bottom - listRect.top) * 5 / 6}));
    EXPECT_TRUE(PumpDialogUntil(dialog, [&] {
        return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) == 0 && SendMessageW(combo, CB_GETCURSEL, 0, 0) == 2;
    }));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);

    DestroyWindow(dialog);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
