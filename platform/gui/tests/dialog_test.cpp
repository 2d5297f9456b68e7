// Dialogs: in-code templates, modal loops that nest, navigation keys, item helpers, message boxes.
#include "testing/gui_test_support.h"

#include "gui/default_procedure.h"

#include <functional>

using namespace guitest;

namespace {

// The tests rely on these ids: 101 is the first tab stop, 5 the default button and IDCANCEL the
// answer to Escape. WS_VISIBLE is left out, so tests that create a modeless dialog and need it
// shown add the style themselves.
gui::DialogTemplate SimpleTemplate(const wchar_t* title)
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    t.cx = 160;
    t.cy = 80;
    t.title = title;
    t.items = {
        {WC_STATIC, 100, L"Name:", SS_LEFT, 0, 7, 7, 40, 8},
        {WC_BUTTON, 101, L"&Check", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 7, 20, 60, 10},
        {WC_BUTTON, 5, L"Go", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 50, 60, 50, 14},
        {WC_BUTTON, IDCANCEL, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 103, 60, 50, 14},
    };
    return t;
}

// A dialog procedure that forwards to a std::function passed as the init parameter.
using DialogHandler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

// The handler's address arrives with WM_INITDIALOG and stays in DWLP_USER. Messages sent earlier,
// such as WM_SETFONT, find a null there and get FALSE. The handler must outlive the dialog, since
// only its address is kept.
INT_PTR CALLBACK ForwardingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_INITDIALOG)
        SetWindowLongPtrW(h, DWLP_USER, l);
    auto* handler = reinterpret_cast<DialogHandler*>(GetWindowLongPtrW(h, DWLP_USER));
    return handler ? (*handler)(h, m, w, l) : FALSE;
}

// Taking the address of the parameter works because the call returns only after the dialog has
// ended.
INT_PTR RunDialog(const gui::DialogTemplate& t, HWND owner, DialogHandler handler)
{
    return DialogBoxIndirectParamW(nullptr, &t, owner, ForwardingProc, reinterpret_cast<LPARAM>(&handler));
}

} // namespace

TEST(GuiDialog, ModalDialogRunsInitFocusAndReturnsEndDialogValue)
{
    UseHeadless();
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr);
    gui::DialogTemplate t = SimpleTemplate(L"Simple");
    bool ownerDisabledInside = false;
    HWND focusAtStart = nullptr;
    RECT checkRect{};
    INT_PTR result = RunDialog(t, owner, [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            // Puts off the checks until the modal loop runs. During WM_INITDIALOG the focus has
            // not been given yet; returning TRUE asks the dialog to do that.
            PostMessageW(h, WM_APP, 0, 0);
            return TRUE;
        }
        if (m == WM_APP) {
            // Must be read while the dialog is open: the owner is disabled only for that time, and
            // the test expects it enabled again afterwards.
            ownerDisabledInside = !IsWindowEnabled(owner);
            focusAtStart = GetFocus();
            GetWindowRect(GetDlgItem(h, 101), &checkRect);
            EndDialog(h, 1234);
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(result, 1234);
    EXPECT_TRUE(ownerDisabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_NE(focusAtStart, nullptr);
    // Dialog units follow the font's base units.
    LONG base = GetDialogBaseUnits();
    EXPECT_GT(LOWORD(base), 3);
    EXPECT_GT(checkRect.right - checkRect.left, 0);
    // The dialog window is gone by the time the call returns, not merely hidden.
    EXPECT_EQ(FindWindowW(WC_DIALOG, L"Simple"), nullptr);
    DestroyWindow(owner);
}

TEST(GuiDialog, ModalDialogOpenedFromAnotherModalHandlerReturnsAndOuterGoesOn)
{
    UseHeadless();
    gui::DialogTemplate outerT = SimpleTemplate(L"Outer");
    gui::DialogTemplate innerT = SimpleTemplate(L"Inner");
    INT_PTR innerResult = 0;
    bool outerAliveAfterInner = false;
    int outerMessagesAfterInner = 0;
    INT_PTR outerResult = RunDialog(outerT, nullptr, [&](HWND outer, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            PostMessageW(outer, WM_APP, 0, 0);
            return TRUE;
        }
        if (m == WM_APP) {
            // The outer handler stays inside this call while the inner loop handles the messages
            // of both dialogs. The inner dialog ends from a timer, so its loop must deliver timers
            // too.
            innerResult = RunDialog(innerT, outer, [&](HWND inner, UINT im, WPARAM, LPARAM) -> INT_PTR {
                if (im == WM_INITDIALOG) {
                    SetTimer(inner, 1, 20, nullptr);
                    return TRUE;
                }
                if (im == WM_TIMER) {
                    KillTimer(inner, 1);
                    EndDialog(inner, 7);
                    return TRUE;
                }
                return FALSE;
            });
            // The inner dialog disabled its owner, the outer one; it has to be usable again as
            // soon as the inner call returns.
            outerAliveAfterInner = IsWindow(outer) && IsWindowEnabled(outer);
            // Only the outer loop can deliver this message now, so a count of 1 shows that it goes
            // on after the nested one.
            PostMessageW(outer, WM_APP + 1, 0, 0);
            return TRUE;
        }
        if (m == WM_APP + 1) {
            ++outerMessagesAfterInner;
            EndDialog(outer, 9);
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(innerResult, 7);
    EXPECT_TRUE(outerAliveAfterInner);
    EXPECT_EQ(outerMessagesAfterInner, 1);
    EXPECT_EQ(outerResult, 9);
}

// The outer loop lies below the inner one on the call stack. Ending the outer dialog first
// therefore only records its result 3; the inner dialog still returns its own 4, and after that
// the outer call can return.
TEST(GuiDialog, EndingTheOuterDialogFromTheInnerHandlerWaitsForTheInnerLoop)
{
    UseHeadless();
    gui::DialogTemplate t = SimpleTemplate(L"Outer");
    std::vector<std::string> events;
    INT_PTR outerResult = RunDialog(t, nullptr, [&](HWND outer, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            PostMessageW(outer, WM_APP, 0, 0);
            return TRUE;
        }
        if (m == WM_APP) {
            INT_PTR inner = RunDialog(t, outer, [&](HWND in, UINT im, WPARAM, LPARAM) -> INT_PTR {
                if (im == WM_INITDIALOG) {
                    PostMessageW(in, WM_APP, 0, 0);
                    return TRUE;
                }
                if (im == WM_APP) {
                    // Both dialogs are ended from one inner message, the outer first. The inner
                    // loop still has to run until its own dialog is ended two lines further down.
                    EndDialog(outer, 3);
                    events.push_back("outer ended");
                    EndDialog(in, 4);
                    return TRUE;
                }
                return FALSE;
            });
            events.push_back("inner returned " + std::to_string(inner));
            return TRUE;
        }
        return FALSE;
    });
    EXPECT_EQ(outerResult, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"outer ended", "inner returned 4"}));
}

// Focus starts on 101, the first tab stop, and Tab moves it to 5, which gives {101, 5}. Then Enter
// on the check box presses default button 5 and Escape sends IDCANCEL, which gives the commands
// {5, IDCANCEL}.
TEST(GuiDialog, KeysNavigateAndPressTheDefaultButton)
{
    UseHeadless();
    gui::DialogTemplate t = SimpleTemplate(L"Keys");
    std::vector<int> commands;
    std::vector<int> focusIds;
    INT_PTR result = RunDialog(t, nullptr, [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        switch (m) {
        case WM_INITDIALOG:
            PostMessageW(h, WM_APP, 0, 0);
            return TRUE;
        case WM_APP:
            focusIds.push_back(GetDlgCtrlID(GetFocus()));
            gui::InjectKey(VK_TAB, true);
            gui::InjectKey(VK_TAB, false);
            // Timers come after input (posted messages would come before it).
            SetTimer(h, 2, 20, nullptr);
            return TRUE;
        case WM_TIMER:
            KillTimer(h, 2);
            focusIds.push_back(GetDlgCtrlID(GetFocus()));
            // Takes the focus off button 5. With the focus there, Enter would press it as the
            // focused button and say nothing about the default button.
            SetFocus(GetDlgItem(h, 101));
            gui::InjectKey(VK_RETURN, true); // not on a push button: the default button
            gui::InjectKey(VK_RETURN, false);
            gui::InjectKey(VK_ESCAPE, true);
            gui::InjectKey(VK_ESCAPE, false);
            return TRUE;
        case WM_COMMAND:
            commands.push_back(LOWORD(w));
            // Only Cancel ends the dialog; button 5 is merely recorded, so the Escape queued
            // behind Enter still gets its turn.
            if (LOWORD(w) == IDCANCEL)
                EndDialog(h, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(focusIds, (std::vector<int>{101, 5}));
    EXPECT_EQ(commands, (std::vector<int>{5, IDCANCEL}));
}

TEST(GuiDialog, ModelessDialogAndItemHelpers)
{
    UseHeadless();
    gui::DialogTemplate t = SimpleTemplate(L"Modeless");
    t.style |= WS_VISIBLE;
    // Without a dialog procedure, the controls and the default handling alone have to give the
    // answers below.
    HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_TRUE(SetDlgItemTextW(dialog, 100, L"Label"));
    wchar_t buffer[16];
    // The returned length leaves out the terminator: "Label" gives 5.
    EXPECT_EQ(GetDlgItemTextW(dialog, 100, buffer, 16), 5u);
    EXPECT_STREQ(buffer, L"Label");
    // The value travels as unsigned; the last argument TRUE makes it read as signed, so the text
    // becomes "-42". Reading it back needs TRUE as well.
    SetDlgItemInt(dialog, 100, static_cast<UINT>(-42), TRUE);
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, 100, &ok, TRUE)), -42);
    EXPECT_TRUE(ok);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 101), 0u);
    CheckDlgButton(dialog, 101, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 101), 1u);
    SendDlgItemMessageW(dialog, 101, BM_CLICK, 0, 0); // an automatic check box toggles
    EXPECT_EQ(IsDlgButtonChecked(dialog, 101), 0u);
    // The answer packs two things: the high word says that there is a default button, the low word
    // is its id, here 5 from the template.
    EXPECT_EQ(HIWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), DC_HASDEFID);
    EXPECT_EQ(LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), 5);
    DestroyWindow(dialog);
}

TEST(GuiDialog, MessageBoxAnswersWithThePressedButton)
{
    UseHeadless();
    // Enter presses the default button, which is Yes unless MB_DEFBUTTON2 moves it to No. Escape
    // means Cancel where there is such a button, and a box with only OK answers IDOK.
    struct Case {
        UINT type;
        UINT key;
        int expected;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, VK_RETURN, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
        {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
        {MB_OK | MB_ICONINFORMATION, VK_ESCAPE, IDOK},
    };
    for (const Case& c : cases) {
        // Static, because the timer callback must convert to a plain function pointer and so
        // cannot capture the key.
        static UINT s_key;
        s_key = c.key;
        // Presses the key once the box is up (keys go to the box's focused button).
        UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
            if (FindWindowW(WC_DIALOG, L"Question")) {
                KillTimer(nullptr, id);
                gui::InjectKey(s_key, true);
                gui::InjectKey(s_key, false);
            }
        });
        EXPECT_EQ(MessageBoxW(nullptr, L"Convert the selected files now?", L"Question", c.type), c.expected) << c.type;
        // Covers a box that returned without the callback having stopped the timer, which would
        // otherwise run on into the next case.
        KillTimer(nullptr, timer);
    }
}

namespace {

// Where RecordSysChar puts the letters; null while no test is recording. The filter is a plain
// function, so the test's local vector is reached through this global.
std::vector<WPARAM>* g_defaultSysChars = nullptr;

// Only listens: returning false for every message leaves the default answers as they are.
bool RecordSysChar(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT*)
{
    if (message == WM_SYSCHAR && g_defaultSysChars)
        g_defaultSysChars->push_back(wParam);
    return false;
}

} // namespace

// Sends each Alt+letter to a fresh dialog with the focus on 103 and compares three results: the
// clicks, the final focus, and whether the letter reached the default procedure. RecordSysChar,
// installed as filter, supplies the last one.
TEST(GuiDialog, AltLetterPressesTheControlWithThatMnemonicOrGoesOnToTheDefault)
{
    UseHeadless();
    gui::DialogTemplate t = SimpleTemplate(L"Mnemonics");
    t.style |= WS_VISIBLE;
    // Order matters for the label: "&Name:" stands directly before 101, so 'n' moves the focus
    // there without clicking anything.
    t.items = {
        {WC_STATIC, 100, L"&Name:", SS_LEFT, 0, 7, 7, 40, 8},
        {WC_BUTTON, 101, L"&Check", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 7, 20, 60, 10},
        {WC_BUTTON, 102, L"&Apply", BS_PUSHBUTTON | WS_TABSTOP, 0, 7, 34, 50, 14},
        {WC_BUTTON, 103, L"Go&&Stop", BS_PUSHBUTTON | WS_TABSTOP, 0, 60, 34, 50, 14},
        {WC_BUTTON, 104, L"&Disabled", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 0, 7, 50, 50, 14},
        {WC_STATIC, 105, L"&Label", SS_LEFT | SS_NOPREFIX, 0, 60, 50, 40, 8},
    };
    struct Case {
        wchar_t letter;
        std::vector<int> commands;
        int focus;       // control id with the focus afterwards
        bool toDefault;  // the letter went on to the default procedure (the menu's way)
    };
    // For 'a', button 102 is clicked while the focus stays on 103, so the commands are {102} and
    // the default sees nothing. For 'q' no control matches, so there is no click, the focus stays
    // and the default receives 'q'.
    const Case cases[] = {
        {L'a', {102}, 103, false}, // a push button is pressed where the focus is
        {L'A', {102}, 103, false},
        {L'c', {101}, 101, false}, // a check box takes the focus and toggles
        {L'n', {}, 101, false},    // a label hands the focus to the control after it
        {L's', {}, 103, true},     // "&&" is no mnemonic
        {L'd', {}, 103, true},     // disabled controls have none
        {L'l', {}, 103, true},     // nor labels drawn without prefixes
        {L'q', {}, 103, true},
    };
    std::vector<WPARAM> defaultSysChars;
    g_defaultSysChars = &defaultSysChars;
    gui::DefaultProcedureFilter previous = gui::SetDefaultProcedureFilter(&RecordSysChar);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        std::vector<int> commands;
        DialogHandler handler = [&](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
            // Counts clicks only, so another notification code in a WM_COMMAND would not be taken
            // for a pressed control.
            if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED)
                commands.push_back(LOWORD(w));
            return m == WM_COMMAND ? TRUE : FALSE;
        };
        // The handler is passed by address and lives until the end of this round, after
        // DestroyWindow.
        HWND dialog = CreateDialogIndirectParamW(nullptr, &t, nullptr, ForwardingProc, reinterpret_cast<LPARAM>(&handler));
        ASSERT_NE(dialog, nullptr);
        // A known start that no mnemonic in the table leads to, so 103 afterwards means that the
        // focus did not move.
        SetFocus(GetDlgItem(dialog, 103));
        defaultSysChars.clear();
        MSG msg{GetFocus(), WM_SYSCHAR, static_cast<WPARAM>(c.letter), 0x20000001, 0, {}};
        // TRUE is expected in every case: the dialog has dealt with the message even when it found
        // no mnemonic and passed the letter on to the default.
        EXPECT_TRUE(IsDialogMessageW(dialog, &msg));
        PumpPending();
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus);
        EXPECT_EQ(defaultSysChars, c.toDefault ? std::vector<WPARAM>{static_cast<WPARAM>(c.letter)} : std::vector<WPARAM>{});
        DestroyWindow(dialog);
    }
    gui::SetDefaultProcedureFilter(previous);
    // The vector is local to this test, so the global must not go on pointing to it.
    g_defaultSysChars = nullptr;
}
