// When a modal box closes, its owner is active again and has the keyboard back: the control
// that had the focus before the box takes the next key without a click.
#include "testing/gui_test_support.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/dialog.h"
#include "gui/standard_controls.h"

#include <atomic>
#include <thread>

using namespace guitest;

namespace {

struct Owner {
    HWND top = nullptr;
    HWND edit = nullptr;
};

INT_PTR CALLBACK OwnerProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// A modeless dialog with a button and an edit, the focus in the edit.
Owner MakeOwner()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
    t.x = 40;
    t.y = 40;
    t.cx = 200;
    t.cy = 100;
    t.title = L"Owner";
    t.items = {
        {WC_BUTTON, 1, L"OK", BS_PUSHBUTTON | WS_TABSTOP, 0, 10, 10, 50, 14},
        {WC_EDIT, 100, L"", WS_BORDER | WS_TABSTOP, 0, 10, 40, 150, 12},
    };
    Owner o;
    o.top = CreateDialogIndirectParamW(nullptr, &t, nullptr, OwnerProc, 0);
    o.edit = GetDlgItem(o.top, 100);
    SetActiveWindow(o.top);
    SetFocus(o.edit);
    return o;
}

std::wstring TextOf(HWND h)
{
    wchar_t text[64] = {};
    GetWindowTextW(h, text, 64);
    return text;
}

HWND g_owner = nullptr;

// Presses Enter once the box is the active window.
void CALLBACK PressEnterInTheBox(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND active = GetActiveWindow();
    if (!active || active == g_owner)
        return;
    KillTimer(nullptr, id);
    gui::InjectKey(VK_RETURN, true, L'\r');
    gui::InjectKey(VK_RETURN, false);
}

} // namespace

TEST(GuiModalFocus, MessageBoxClosedWithEnterGivesTheKeyboardBackToItsOwner)
{
    UseHeadless();
    Owner o = MakeOwner();
    g_owner = o.top;
    UINT_PTR timer = SetTimer(nullptr, 0, 10, PressEnterInTheBox);
    EXPECT_EQ(MessageBoxW(o.top, L"Done.", L"Focus test", MB_OK), IDOK);
    KillTimer(nullptr, timer);
    EXPECT_EQ(GetActiveWindow(), o.top);
    EXPECT_EQ(GetFocus(), o.edit);
    gui::InjectKey('Z', true, L'z');
    gui::InjectKey('Z', false);
    PumpPending();
    EXPECT_EQ(TextOf(o.edit), L"z");
    DestroyWindow(o.top);
}

TEST(GuiModalFocusX11, MessageBoxClosedWithARealEnterGivesTheKeysBackWhereverThePointerIs)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    // The pointer away from every window: only the X focus brings keys to us.
    ASSERT_EQ(RunXProgram({"xdotool", "mousemove", "780", "580"}, server.Name()), 0);
    Owner o = MakeOwner();
    UpdateWindow(o.top);
    std::atomic<int> typed{-1};
    std::thread user([&] {
        // The box is found by its title, then the keys: Enter closes it, "q" goes to the owner.
        if (RunXProgram({"xdotool", "search", "--sync", "--name", "^Focus test$"}, server.Name()) != 0) {
            PostMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0); // never found: end the box
            return;
        }
        RunXProgram({"xdotool", "key", "Return"}, server.Name());
        typed = 0;
    });
    EXPECT_EQ(MessageBoxW(o.top, L"Done.", L"Focus test", MB_OK), IDOK);
    PumpUntil([&] { return typed == 0; }, 30000);
    EXPECT_EQ(RunXProgram({"xdotool", "type", "q"}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return TextOf(o.edit) == L"q"; }, 30000));
    EXPECT_EQ(TextOf(o.edit), L"q");
    user.join();
    DestroyWindow(o.top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
