// The open-file common dialog, drawn with our own controls: a folder list (folders first,
// sorted without regard to case, hidden entries left out), a file-name edit that also takes a
// typed folder or path, and the file-type filter.
// Keeps: the OPENFILENAMEW buffer rules: one file comes back as its full path; several
// (OFN_ALLOWMULTISELECT) as the folder, a zero, each name followed by a zero, and one more zero;
// a buffer that is too small fails with FNERR_BUFFERTOOSMALL and the needed size (in
// characters) in its first two WCHARs; Cancel returns FALSE with CommDlgExtendedError() 0;
// OFN_FILEMUSTEXIST and OFN_PATHMUSTEXIST refuse names that are not there; nFileOffset,
// nFileExtension and nFilterIndex are set; a name typed without an extension gets lpstrDefExt
// when the bare name is no file.
// Hooks (OFN_ENABLEHOOK): with OFN_EXPLORER the hook is the procedure of an empty child dialog
// inside the dialog's frame (its parent), as explorer-style dialogs do: it gets WM_INITDIALOG
// (lParam the OPENFILENAMEW) and the child's messages, not the frame's. Without OFN_EXPLORER the
// hook sees the frame's own messages first.
// The save dialog (GetSaveFileNameW) is the same dialog taking one name, which need not exist:
// lpstrDefExt is added to a name without an extension, OFN_OVERWRITEPROMPT asks before an
// existing file is chosen and OFN_CREATEPROMPT before a new one; the folder must exist.
// Leaves out: templates (OFN_ENABLETEMPLATE), the CDN_
// notifications, the places bar, network folders.
#pragma once

#include "gui/types.h"

#pragma GCC visibility push(default)

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_ENABLESIZING 0x00800000

#define FNERR_BUFFERTOOSMALL 0x3003
#define FNERR_INVALIDFILENAME 0x3002
#define CDERR_INITIALIZATION 0x0002

// Control ids of the dialog (as the Windows dialog numbers them, for hooks and tests).
#define IDC_OFN_LIST 1120
#define IDC_OFN_FILENAME 1152
#define IDC_OFN_FILTER 1136
#define IDC_OFN_FOLDER 1088
// Ours: the places, the button up to the parent folder and the hidden-files toggle.
#define IDC_OFN_PLACES 1137
#define IDC_OFN_UP 1161
#define IDC_OFN_HIDDEN 1162

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
DWORD CommDlgExtendedError();

#pragma GCC visibility pop
