// Ctrl with a letter types the letter's control code, as the edits' shortcuts expect.
#include "testing/gui_test_support.h"

#include "gui/standard_controls.h"

using namespace guitest;

TEST(GuiKeys, CtrlLettersTypeControlCodesThatDriveTheEditShortcuts)
{
    UseHeadless();
    std::vector<WPARAM> chars;
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, [](HWND, UINT, WPARAM, LPARAM) { return kDefault; });
    HWND edit = CreateWindowExW(0, L"EDIT", L"select me", WS_CHILD | WS_VISIBLE, 5, 5, 200, 20, top, nullptr, nullptr, nullptr);
    SetFocus(edit);
    auto press = [](UINT vk, wchar_t c = 0) {
        gui::InjectKey(vk, true, c);
        gui::InjectKey(vk, false);
    };
    gui::InjectKey(VK_CONTROL, true);
    press('A', L'a');
    press('X', L'x');
    gui::InjectKey(VK_CONTROL, false);
    PumpPending();
    wchar_t text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(text, L"");
    EXPECT_EQ(gui::GetClipboardText(), L"select me");
    gui::InjectKey(VK_CONTROL, true);
    press('V');
    press('V');
    gui::InjectKey(VK_CONTROL, false);
    press('B', L'b'); // and without Ctrl a letter is a letter again
    PumpPending();
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(text, L"select meselect meb");
    DestroyWindow(top);
}
