// The browse-for-folder dialog, drawn with our own controls: the subfolders of the current
// folder (sorted without regard to case, hidden ones left out, ".." to go up) and an edit that
// takes a typed path.
// Keeps: SHBrowseForFolderW returns an item list allocated with CoTaskMemAlloc (null on Cancel)
// that SHGetPathFromIDListW turns into the path; pszDisplayName gets the folder's name; the
// callback gets BFFM_INITIALIZED (and may answer with BFFM_SETSELECTIONW to pick the start
// folder) and BFFM_SELCHANGED. Without a folder picked the dialog opens in the home folder
// (Windows opens at the desktop, the top of the user's folders), never the current folder.
// With BIF_NEWDIALOGSTYLE and without BIF_NONEWFOLDERBUTTON, "Make New Folder" creates "New
// Folder" (numbered when taken) inside the folder selected in the list, else the one shown,
// and selects it with its name selected in the edit: a name typed over it before OK renames
// it. A folder that cannot be made or renamed is reported and nothing else changes.
// Leaves out: pidlRoot, virtual folders, BIF_BROWSEINCLUDEFILES.
#pragma once

#include "com/task_mem.h"
#include "gui/types.h"
#include "win/known_folders.h"

#pragma GCC visibility push(default)

using LPITEMIDLIST = struct ITEMIDLIST*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = LPCITEMIDLIST;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName; // MAX_PATH characters
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_EDITBOX 0x00000010
#define BIF_VALIDATE 0x00000020
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_NONEWFOLDERBUTTON 0x00000200

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSELECTIONW (WM_USER + 103)
#define BFFM_SETSELECTION BFFM_SETSELECTIONW

// Control ids of the dialog, for callbacks and tests.
#define IDC_BFF_TITLE 14145
#define IDC_BFF_LIST 14146
#define IDC_BFF_PATH 14148
#define IDC_BFF_NEWFOLDER 14150

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
// `path` must hold MAX_PATH characters; FALSE when the list is not a folder's or does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);

#pragma GCC visibility pop
