// Typing under a real X server through XTest (xdotool): punctuation and characters without a
// key of their own arrive as WM_CHAR, Ctrl+letters are the edit's shortcuts, and the edit's
// copy and paste go through the X CLIPBOARD selection to and from another X client.
#include "testing/gui_test_support.h"
#include "testing/x_programs.h"
#include "testing/x_server.h"

#include "gui/standard_controls.h"
#include "win/text.h"

#include <string>
#include <vector>

#include <X11/Xlib.h> // after gtest: its macros clash with gtest's names
#include <X11/keysym.h>

using namespace guitest;

namespace {

std::wstring TextOf(HWND h)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)), L'\0');
    GetWindowTextW(h, text.data(), static_cast<int>(text.size() + 1));
    return text;
}

struct TypingWindow {
    HWND top = nullptr;
    HWND first = nullptr;
    HWND second = nullptr;
};

// A window at (40, 40) with two edits; the pointer rests on it, where a server without a
// window manager sends the keys.
TypingWindow MakeTypingWindow(const std::string& display)
{
    TypingWindow w;
    w.top = MakeWindow(WS_POPUP | WS_BORDER | WS_VISIBLE, 40, 40, 420, 120, nullptr, [](HWND, UINT, WPARAM, LPARAM) {
        return kDefault;
    });
    w.first = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 380, 24,
                              w.top, nullptr, nullptr, nullptr);
    w.second = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 50, 380, 24,
                               w.top, nullptr, nullptr, nullptr);
    UpdateWindow(w.top);
    SetFocus(w.first);
    // The window must be on the screen before the pointer can rest on it.
    PumpUntil([] { return false; }, 300);
    RunXProgram({"xdotool", "mousemove", "200", "100"}, display);
    return w;
}

// Puts keysyms on spare keys of the server's keyboard, as a layout that has them would. A
// typing tool would otherwise remap a key for each character and map it back at once, and a
// loaded client may look the key up after it was mapped back (any X client would lose it).
void AddKeysToTheLayout(const std::string& display, const std::vector<KeySym>& syms)
{
    ::Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(x, &low, &high);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(low), high - low + 1, &perCode);
    size_t next = 0;
    for (int code = high; code >= low && next < syms.size(); --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - low) * perCode + i] == NoSymbol;
        if (!empty)
            continue;
        KeySym both[2] = {syms[next], syms[next]};
        XChangeKeyboardMapping(x, code, 2, both, 1);
        ++next;
    }
    XFree(map);
    XSync(x, False);
    XCloseDisplay(x);
    EXPECT_EQ(next, syms.size()) << "no spare keys";
}

} // namespace

TEST(GuiX11Typing, TypedPathKeepsPunctuationAndAccentedLetters)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    AddKeysToTheLayout(server.Name(), {XK_eacute, 0x6c6 /* Cyrillic ef */, 0x101F3AC});
    TypingWindow w = MakeTypingWindow(server.Name());
    const std::wstring expected = L"/tmp/\u00E9t\u00E9-01 (copy).mp4 \u0444_%,\U0001F3AC";
    ASSERT_EQ(RunXProgram({"xdotool", "type", "--delay", "30", win::ToUtf8(expected)}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return TextOf(w.first) == expected; }, 30000));
    EXPECT_EQ(TextOf(w.first), expected);
    DestroyWindow(w.top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}

TEST(GuiX11Typing, CtrlShortcutsCopyAndPasteThroughTheXClipboard)
{
    ORV_START_X_SERVER(server);
    ASSERT_TRUE(gui::SelectDisplay(gui::DisplayKind::X11, server.Name()));
    TypingWindow w = MakeTypingWindow(server.Name());
    std::string client = TestProgramPath("clipboard_client");
    ASSERT_FALSE(client.empty());

    // Ctrl+A, Ctrl+C in the first edit: another client reads the text.
    const std::wstring copied = L"Copy of w\u00F6rld \u2713 \u6620\u753B";
    SetWindowTextW(w.first, copied.c_str());
    ASSERT_EQ(RunXProgram({"xdotool", "key", "--delay", "30", "ctrl+a", "ctrl+c"}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return gui::GetClipboardText() == copied; }, 30000));
    std::string read;
    EXPECT_EQ(RunXProgram({client, "get"}, server.Name(), &read), 0);
    EXPECT_EQ(read, win::ToUtf8(copied));
    EXPECT_EQ(TextOf(w.first), copied) << "the shortcuts typed letters";

    // Another client copies a path: Ctrl+V in the second edit pastes it.
    const std::string path = "/home/user/Vid\xC3\xA9os/clip 2.mkv";
    {
        BackgroundXProgram owner({client, "set", path}, server.Name());
        ASSERT_TRUE(owner.WaitForLine("ready"));
        SetFocus(w.second);
        ASSERT_EQ(RunXProgram({"xdotool", "key", "ctrl+v"}, server.Name()), 0);
        EXPECT_TRUE(PumpUntil([&] { return TextOf(w.second) == win::FromUtf8(path); }, 30000));
        EXPECT_EQ(TextOf(w.second), win::FromUtf8(path));
    }

    // And back: what the second edit copies is the clipboard again, for us and for others.
    ASSERT_EQ(RunXProgram({"xdotool", "key", "--delay", "30", "ctrl+a", "ctrl+x"}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return TextOf(w.second).empty(); }, 30000));
    read.clear();
    EXPECT_EQ(RunXProgram({client, "get"}, server.Name(), &read), 0);
    EXPECT_EQ(read, path);
    SetFocus(w.first);
    ASSERT_EQ(RunXProgram({"xdotool", "key", "--delay", "30", "End", "ctrl+v"}, server.Name()), 0);
    EXPECT_TRUE(PumpUntil([&] { return TextOf(w.first) == copied + win::FromUtf8(path); }, 30000));
    EXPECT_EQ(TextOf(w.first), copied + win::FromUtf8(path));

    DestroyWindow(w.top);
    EXPECT_TRUE(gui::SelectDisplay(gui::DisplayKind::Headless));
}
