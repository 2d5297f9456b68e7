// IsDialogMessageW (keyboard navigation and default buttons) and the dialog item helpers.
#include "gui/dialog.h"

#include "dialog_state.h"
#include "gui/controls.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/window.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

namespace gui {

namespace {

// Turns keyboard messages into focus moves and button commands for a dialog, and reads or writes
// its controls by id. IsDialogMessageW is the entry point: it asks the target control through
// WM_GETDLGCODE which keys it wants for itself, then uses the tab, group, default-button or
// mnemonic helpers on the rest. Order comes from the child window list, so sibling order decides
// where Tab and the arrows go. Nothing is stored here; each call reads styles, focus and ids
// afresh from the windows.
bool Usable(HWND c)
{
    LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Returns a snapshot of the direct children in sibling order, so a handler run by a later
// SendMessageW cannot upset the caller's iteration.
std::vector<HWND> Controls(HWND dialog)
{
    std::vector<HWND> out;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

// Climbs from a nested window, such as the edit inside a combo box, to its ancestor directly under
// the dialog. The climb stops at a window without WS_CHILD, and null comes back when no such
// ancestor is found.
HWND DirectChild(HWND dialog, HWND h)
{
    while (h && GetParent(h) != dialog && (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD))
        h = GetParent(h);
    return h && GetParent(h) == dialog ? h : nullptr;
}

// Sends the dialog the command a click would cause, without touching the button. A disabled button
// blocks it, but a missing one does not: the command then goes out with a null handle, so Escape
// works in a dialog that has no Cancel button.
void PressButton(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button))
        return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The letter after a single '&' ("&&" is a plain ampersand), lower-cased; 0 without one.
wchar_t MnemonicOf(const std::wstring& text)
{
    // Stopping one short keeps text[i + 1] in range, so a trailing '&' marks nothing. In "A&&B&c"
    // the pair at 1 and 2 is skipped and the '&' at 4 yields 'c'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&')
            continue;
        if (text[i + 1] == L'&') {
            ++i;
            continue;
        }
        return static_cast<wchar_t>(std::towlower(text[i + 1]));
    }
    return 0;
}

std::wstring TextOf(HWND c)
{
    wchar_t text[256] = {};
    GetWindowTextW(c, text, 256);
    return text;
}

// A control under `parent` (controls of nested control parents included) whose text marks `letter`.
HWND ControlWithMnemonic(HWND parent, wchar_t letter, LRESULT* code)
{
    for (HWND c : Controls(parent)) {
        if (!Usable(c))
            continue;
        LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
        // A control parent is searched for its contents only; its own text is never matched.
        if (GetWindowLongPtrW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            if (HWND inner = ControlWithMnemonic(c, letter, code))
                return inner;
            continue;
        }
        LRESULT dlgCode = SendMessageW(c, WM_GETDLGCODE, 0, 0);
        // Other controls, such as edits, hold user text in which an '&' marks nothing.
        if (!(dlgCode & (DLGC_BUTTON | DLGC_STATIC)))
            continue;
        // With SS_NOPREFIX a label shows '&' literally. A group box also reports DLGC_STATIC, but
        // that bit has a different meaning among button styles, so it is exempt.
        if ((dlgCode & DLGC_STATIC) && (style & SS_NOPREFIX) && (style & 0x0F) != BS_GROUPBOX)
            continue;
        if (MnemonicOf(TextOf(c)) == letter) {
            *code = dlgCode;
            return c;
        }
    }
    return nullptr;
}

// Alt+letter: a button is clicked; a label or group box hands the focus to the control after it.
bool ActivateMnemonic(HWND dialog, wchar_t letter)
{
    LRESULT code = 0;
    HWND c = ControlWithMnemonic(dialog, static_cast<wchar_t>(std::towlower(letter)), &code);
    if (!c)
        return false;
    if (code & DLGC_STATIC) {
        // The search starts in the label's own parent, which may be a nested control parent rather
        // than the dialog.
        HWND parent = GetParent(c);
        if (HWND next = GetNextDlgTabItem(parent, c, FALSE))
            DialogSetFocus(next);
        return true;
    }
    // Check boxes and radio buttons take the focus before the click; push buttons are clicked with
    // the focus left where it is.
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        SetFocus(c);
    SendMessageW(c, BM_CLICK, 0, 0);
    return true;
}

} // namespace

} // namespace gui

using namespace gui;

// Walks the children circularly from the one holding `control` to the next usable WS_TABSTOP. If
// none qualifies, the starting child is returned, which is null when `control` is not inside the
// dialog.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> all = Controls(dialog);
    if (all.empty())
        return nullptr;
    HWND from = DirectChild(dialog, control);
    int n = static_cast<int>(all.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (all[static_cast<size_t>(i)] == from)
            start = i;
    for (int step = 1; step <= n; ++step) {
        // The extra "+ n" keeps the index positive when going back: with n = 4 and start = 0, step
        // 1 gives -1, then 3. Without a start, the walk begins at the first child, or at the last
        // when going back. Step n lands on the start itself.
        int i = start < 0 ? (previous ? n - step : step - 1) : ((start + (previous ? -step : step)) % n + n) % n;
        HWND c = all[static_cast<size_t>(i)];
        if (Usable(c) && (GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP))
            return c;
    }
    return from;
}

// Cycles within one WS_GROUP run and ignores WS_TABSTOP, so arrows reach radio buttons that Tab
// skips.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> all = Controls(dialog);
    HWND from = DirectChild(dialog, control);
    auto it = std::find(all.begin(), all.end(), from);
    if (it == all.end())
        return nullptr;
    size_t index = static_cast<size_t>(it - all.begin());
    // The group runs from the last WS_GROUP control at or before `from` to the next WS_GROUP.
    size_t first = index;
    // The first child opens a group even without WS_GROUP.
    while (first > 0 && !(GetWindowLongPtrW(all[first], GWL_STYLE) & WS_GROUP))
        --first;
    size_t last = index + 1;
    while (last < all.size() && !(GetWindowLongPtrW(all[last], GWL_STYLE) & WS_GROUP))
        ++last;
    size_t count = last - first;
    for (size_t step = 1; step <= count; ++step) {
        // Going back adds count - step % count, because the unsigned offset must not drop below
        // zero. With count = 3 and index == first, the steps give offsets 2, 1, 0.
        size_t offset = (index - first + (previous ? count - step % count : step)) % count;
        HWND c = all[first + offset];
        if (Usable(c))
            return c;
    }
    return from;
}

// TRUE means the message has been fully handled, dispatch included, so the caller must not
// dispatch it again. FALSE is returned only for messages that do not belong to the dialog or its
// descendants.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg)
{
    if (!msg || !dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The key and message are passed along so that a control can answer for this particular
        // key. A break below leaves the key to the normal translate and dispatch at the end.
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        bool wantsAll = (code & DLGC_WANTMESSAGE) != 0;
        switch (msg->wParam) {
        case VK_TAB:
            if (wantsAll || (code & DLGC_WANTTAB))
                break;
            if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0))
                DialogSetFocus(next);
            return TRUE;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            if (wantsAll || (code & DLGC_WANTARROWS))
                break;
            if (HWND next = GetNextDlgGroupItem(dialog, GetFocus(), msg->wParam == VK_LEFT || msg->wParam == VK_UP)) {
                DialogSetFocus(next);
                // Arrowing onto a radio button also clicks it, so the selection follows the focus.
                if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                    SendMessageW(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        case VK_RETURN: {
            if (wantsAll)
                break;
            HWND focus = GetFocus();
            LRESULT focusCode = focus && IsChild(dialog, focus) ? SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
            // A focused push button takes Enter ahead of the default button. If it is disabled,
            // the key is swallowed.
            if (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                if (IsWindowEnabled(focus))
                    PressButton(dialog, GetDlgCtrlID(focus));
            } else {
                LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                // The id in the low word counts only when the high word is DC_HASDEFID; otherwise
                // IDOK is pressed.
                PressButton(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
            }
            return TRUE;
        }
        case VK_ESCAPE:
            if (wantsAll)
                break;
            PressButton(dialog, IDCANCEL);
            return TRUE;
        default:
            break;
        }
    }
    // A control's mnemonic wins; an unmatched Alt+letter goes on to the default procedure, which
    // hands it to the menu.
    if (msg->message == WM_SYSCHAR && ActivateMnemonic(dialog, static_cast<wchar_t>(msg->wParam)))
        return TRUE;
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Searches direct children only; with duplicate ids the first in sibling order wins.
HWND GetDlgItem(HWND dialog, int id)
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == id)
            return c;
    return nullptr;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        // GetDlgItemInt relies on this terminator, since it passes an uninitialised buffer.
        if (buffer && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, buffer, capacity));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // The same bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295"
    // otherwise.
    std::wstring text = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
    return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    wchar_t buffer[64];
    GetDlgItemTextW(dialog, id, buffer, 64);
    wchar_t* end = nullptr;
    long long v = std::wcstoll(buffer, &end, 10);
    // At least one digit must have been read, and a negative number fails when unsigned. Trailing
    // spaces are accepted: "12 " gives 12, while "12a" gives 0 with `translated` FALSE.
    bool ok = end && end != buffer && (isSigned || v >= 0);
    while (ok && *end == L' ')
        ++end;
    ok = ok && *end == 0;
    if (translated)
        *translated = ok ? TRUE : FALSE;
    return ok ? static_cast<UINT>(v) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    // A missing control yields 0, the same as an unchecked button.
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

// Both ends of the id range are included and gaps are skipped. A checkId outside the range clears
// every button in it.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId)
{
    for (int id = firstId; id <= lastId; ++id)
        if (HWND c = GetDlgItem(dialog, id))
            SendMessageW(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}
