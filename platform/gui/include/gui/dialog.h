// Dialogs from templates defined in code (our stand-in for resource scripts), modal loops,
// dialog navigation and message boxes.
// Keeps: dialog units from the dialog font's average character width and height
// (x * baseX / 4, y * baseY / 8); WM_INITDIALOG with the first tab stop as wParam and focus
// set there when the procedure answers TRUE; modal loops that nest (a handler may open another
// modal dialog, and EndDialog on an outer dialog takes effect when its loop gets control back);
// WM_QUIT inside a modal loop ends it and is posted again; IsDialogMessageW with Tab and arrow
// navigation, Enter for the default button (DM_GETDEFID, else IDOK) and Esc for IDCANCEL; the
// procedure's answer comes through DWLP_MSGRESULT except for the messages that return directly.
// Leaves out: binary DLGTEMPLATE parsing, mnemonics (Alt+letter), DS_CONTROL nesting.
#pragma once

#include "gui/types.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace gui {

struct DialogItem {
    std::wstring className; // "Button", "Static", "Edit", ... or any registered class
    int id = 0;
    std::wstring text;
    DWORD style = 0;        // WS_CHILD | WS_VISIBLE are added
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0; // dialog units
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0; // dialog units; (0, 0) with DS_CENTER centres
    std::wstring title;
    std::wstring fontFace = L"MS Shell Dlg";
    WORD pointSize = 8;
    WORD fontWeight = 400;
    std::vector<DialogItem> items;
};

// Dialog templates by resource id, for DialogBoxParamW/CreateDialogParamW and the framework.
void RegisterDialogResource(int id, DialogTemplate dialogTemplate);
const DialogTemplate* FindDialogResource(int id);

} // namespace gui

using LPCDLGTEMPLATEW = const gui::DialogTemplate*;

#define DLGWINDOWEXTRA 48
#define WC_DIALOG L"#32770"

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define WM_NEXTDLGCTL 0x0028

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc,
                                LPARAM param);
// By registered resource id (MAKEINTRESOURCEW(id)).
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL MapDialogRect(HWND dialog, LPRECT rect);
LONG GetDialogBaseUnits();
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);

// Shows a modal message box owned by `owner`; returns the id of the button pressed
// (IDOK, IDCANCEL, IDYES, IDNO, IDRETRY, IDABORT, IDIGNORE), or 0 when it could not be shown.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

#pragma GCC visibility pop
