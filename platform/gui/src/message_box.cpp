// MessageBoxW as a modal dialog built from an in-code template: icon, text, and the buttons
// of the type (right-aligned, the MB_DEFBUTTONn one as default). Esc gives IDCANCEL when
// there is a Cancel button, IDOK for a box with OK only, and nothing otherwise (as on Windows).
#include "gui/dialog.h"

#include "gui/controls.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/window.h"

#include <cwchar>

namespace gui {

namespace {

// Shows a modal message box and returns the id of the button that closed it. MessageBoxW measures
// the text in pixels, converts to dialog units, lays out icon, text and buttons in a
// DialogTemplate and runs it with BoxProc. A BoxState on its stack carries the type and the Esc
// rules to BoxProc, which is valid because the dialog call returns only after the box has closed.
// Both functions derive buttons, icon and default button from the same type bits, so the two sides
// must stay in step.
struct Button {
    int id;
    const wchar_t* label;
};

// The low four bits select the set. Unknown values give a single OK, so the list is never empty
// and size() - 1 is a valid index.
std::vector<Button> ButtonsFor(UINT type)
{
    switch (type & 0x0F) {
    case MB_OKCANCEL: return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, L"&Abort"}, {IDRETRY, L"&Retry"}, {IDIGNORE, L"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}};
    case MB_YESNO: return {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, L"&Retry"}, {IDCANCEL, L"Cancel"}};
    default: return {{IDOK, L"OK"}};
    }
}

// Bits 4 to 7 select the icon; null means that the box has none and the text starts at the margin.
LPCWSTR IconFor(UINT type)
{
    switch (type & 0xF0) {
    case MB_ICONERROR: return IDI_ERROR;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONWARNING: return IDI_WARNING;
    case MB_ICONINFORMATION: return IDI_INFORMATION;
    default: return nullptr;
    }
}

struct BoxState {
    UINT type;
    bool hasCancel;
    bool okOnly;
};

constexpr int kIconId = 20;
// The largest 16-bit id, which keeps the text apart from the button ids.
constexpr int kTextId = 0xFFFF;

INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        // Kept in the dialog so that later messages find the state through DWLP_USER.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        state = reinterpret_cast<BoxState*>(lParam);
        if (LPCWSTR icon = IconFor(state->type))
            SendDlgItemMessageW(dialog, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
        if (state->type & MB_TOPMOST)
            SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        std::vector<Button> buttons = ButtonsFor(state->type);
        // Bits 8 to 11 hold the default button, limited to the last one. Type 0x134 is Yes and No
        // with a warning icon and gives (0x134 >> 8) & 0x0F = 1, the No button.
        size_t def = std::min<size_t>((state->type >> 8) & 0x0F, buttons.size() - 1);
        HWND focus = GetDlgItem(dialog, buttons[def].id);
        SetFocus(focus);
        // FALSE keeps the focus set above; TRUE would let the dialog manager choose the control.
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        // Esc arrives as IDCANCEL even when no such button exists. A box with only OK then answers
        // IDOK, and one such as Yes and No stays open.
        if (id == IDCANCEL && !state->hasCancel) {
            if (state->okOnly)
                EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (id != kTextId && id != kIconId)
            EndDialog(dialog, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

} // namespace gui

using namespace gui;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    std::vector<Button> buttons = ButtonsFor(type);
    LONG base = GetDialogBaseUnits();
    int bx = LOWORD(base), by = HIWORD(base);
    // Pixels to dialog units, rounded up so that nothing is cut off. With base units 6 by 13, 32
    // pixels become (128 + 5) / 6 = 22 across and (256 + 12) / 13 = 20 down.
    auto toDluX = [&](int px) { return static_cast<short>((px * 4 + bx - 1) / bx); };
    auto toDluY = [&](int py) { return static_cast<short>((py * 8 + by - 1) / by); };

    // Measure the text the way the static control will draw it.
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    // Lines wrap at 278 dialog units, turned into pixels here; DT_CALCRECT then sets the real
    // width and height.
    RECT measured{0, 0, MulDiv(278, bx, 4), 0};
    std::wstring message = text ? text : L"";
    // DT_NOPREFIX matches the SS_NOPREFIX of the control, so an ampersand is measured as it is
    // shown.
    DrawTextW(dc, message.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    DeleteDC(dc);

    bool icon = IconFor(type) != nullptr;
    short margin = 7, gap = 4, buttonW = 50, buttonH = 14;
    short iconW = icon ? toDluX(32) : 0, iconH = icon ? toDluY(32) : 0;
    short textX = static_cast<short>(margin + (icon ? iconW + 7 : 0));
    short textW = static_cast<short>(std::max<int>(toDluX(measured.right) + 1, 20));
    // At least as tall as the icon, so the buttons stay below both.
    short textH = std::max<short>(toDluY(measured.bottom), iconH);
    short buttonsW = static_cast<short>(buttons.size() * buttonW + (buttons.size() - 1) * gap);
    // The wider of the text row and the button row. Two buttons take 2 * 50 + 4 = 104, so that box
    // is at least 118 wide.
    short width = static_cast<short>(std::max<int>(textX + textW + margin, buttonsW + 2 * margin));
    short buttonY = static_cast<short>(margin + textH + 10);
    short height = static_cast<short>(buttonY + buttonH + margin);

    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.exStyle = WS_EX_DLGMODALFRAME | ((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0);
    t.cx = width;
    t.cy = height;
    t.title = caption ? caption : L"Error";
    if (icon)
        t.items.push_back(DialogItem{WC_STATIC, kIconId, L"", SS_ICON, 0, margin, margin, iconW, iconH});
    t.items.push_back(DialogItem{WC_STATIC, kTextId, message, SS_LEFT | SS_NOPREFIX, 0, textX, margin, textW, textH});
    size_t def = std::min<size_t>((type >> 8) & 0x0F, buttons.size() - 1);
    // Right-aligned: in a box 118 wide, two buttons start at 7 and 61, and the second ends at 111,
    // one margin from the edge.
    short x = static_cast<short>(width - margin - buttonsW);
    bool hasCancel = false;
    for (size_t i = 0; i < buttons.size(); ++i) {
        DWORD style = (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
        t.items.push_back(DialogItem{WC_BUTTON, buttons[i].id, buttons[i].label, style, 0, x, buttonY, buttonW, buttonH});
        hasCancel = hasCancel || buttons[i].id == IDCANCEL;
        x = static_cast<short>(x + buttonW + gap);
    }
    BoxState state{type, hasCancel, buttons.size() == 1 && buttons[0].id == IDOK};
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &t, owner, BoxProc, reinterpret_cast<LPARAM>(&state));
    // A negative result means that the dialog could not be created; MessageBoxW reports failure as
    // 0.
    return result < 0 ? 0 : static_cast<int>(result);
}
