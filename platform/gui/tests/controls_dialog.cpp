/*
 * Describes a dialog filled with standard controls and puts those controls into the states it is
 * meant to show. The work is split in two: the template gives every control its class, id, style
 * and place, and the procedure sets at WM_INITDIALOG what the template does not hold, such as
 * check marks, list entries and positions. Both sides meet only in the ids of the header, so a
 * control added to one side needs the same id on the other. The procedure keeps no state, and a
 * caller passes it together with the template when creating the dialog.
 */
#include "controls_dialog.h"

#include "gui/commctrl.h"
#include "gui/standard_controls.h"

namespace controls_dialog {

INT_PTR CALLBACK ControlsProc(HWND h, UINT m, WPARAM, LPARAM)
{
    // FALSE leaves the message to the dialog's default handling. That includes WM_COMMAND, so
    // nothing here ends the dialog when OK or Cancel is pressed.
    if (m != WM_INITDIALOG)
        return FALSE;
    CheckDlgButton(h, kChecked, BST_CHECKED);
    CheckDlgButton(h, kMixed, BST_INDETERMINATE);
    CheckDlgButton(h, kCheckedOff, BST_CHECKED);
    CheckDlgButton(h, kRadio1, BST_CHECKED);
    SetDlgItemTextW(h, kEdit, L"Selected text");
    for (const wchar_t* item : {L"MP4 video", L"MKV video", L"WebM video"})
        SendDlgItemMessageW(h, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Indexes count from 0 and the combo box has no sorting style, so 1 picks the second string
    // added, "MKV video".
    SendDlgItemMessageW(h, kCombo, CB_SETCURSEL, 1, 0);
    for (const wchar_t* item : {L"clip 1.mkv", L"clip 2.mkv", L"clip 10.mkv", L"\u6620\u753B.mkv"})
        SendDlgItemMessageW(h, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendDlgItemMessageW(h, kList, LB_SETCURSEL, 1, 0);
    SendDlgItemMessageW(h, kProgress, PBM_SETPOS, 60, 0);
    // The buddy comes before the position: with UDS_SETBUDDYINT the control writes its position
    // into the buddy as text, so the later 25 shows up in the edit. The range is also set first,
    // so that 25 is judged against 0 to 99.
    SendDlgItemMessageW(h, kUpDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(h, kBuddy)), 0);
    SendDlgItemMessageW(h, kUpDown, UDM_SETRANGE32, 0, 99);
    SendDlgItemMessageW(h, kUpDown, UDM_SETPOS32, 0, 25);
    SendDlgItemMessageW(h, kTrack, TBM_SETPOS, TRUE, 40);
    return TRUE;
}

gui::DialogTemplate ControlsTemplate()
{
    gui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
    t.x = 10;
    t.y = 10;
    t.cx = 250;
    t.cy = 170;
    t.title = L"Controls";
    // The order here is also the tab order. WS_GROUP on the first radio button starts the group
    // that the second one joins by lacking that style.
    t.items = {
        {WC_BUTTON, kGroup, L"Options", BS_GROUPBOX, 0, 7, 4, 110, 96},
        {WC_BUTTON, kCheck, L"Plain check", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 14, 16, 95, 10},
        {WC_BUTTON, kChecked, L"Checked", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 14, 29, 95, 10},
        {WC_BUTTON, kMixed, L"Indeterminate", BS_AUTO3STATE | WS_TABSTOP, 0, 14, 42, 95, 10},
        {WC_BUTTON, kCheckedOff, L"Disabled", BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP, 0, 14, 55, 95, 10},
        {WC_BUTTON, kRadio1, L"First choice", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 14, 70, 95, 10},
        {WC_BUTTON, kRadio2, L"Second choice", BS_AUTORADIOBUTTON, 0, 14, 83, 95, 10},
        {WC_STATIC, kStatic, L"Name:", SS_LEFT, 0, 125, 8, 40, 10},
        {WC_EDIT, kEdit, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 125, 19, 118, 12},
        {WC_COMBOBOX, kCombo, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 125, 36, 118, 60},
        {WC_LISTBOX, kList, L"", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 0, 125, 53, 118, 40},
        {PROGRESS_CLASSW, kProgress, L"", 0, 0, 7, 106, 236, 10},
        {WC_EDIT, kBuddy, L"", ES_NUMBER | WS_BORDER | WS_TABSTOP, 0, 7, 122, 40, 12},
        {UPDOWN_CLASSW, kUpDown, L"", UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 47, 122, 10, 12},
        {TRACKBAR_CLASSW, kTrack, L"", TBS_HORZ | WS_TABSTOP, 0, 60, 120, 120, 16},
        {WC_BUTTON, kOk, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 139, 149, 50, 14},
        {WC_BUTTON, kCancel, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 193, 149, 50, 14},
    };
    return t;
}


} // namespace controls_dialog
