// The kit's browse-for-folder dialog: a title, a start folder, browse flags and the chosen
// folder, over the windowing layer's SHBrowseForFolderW.
// Keeps: DoModal is modal to the owner (the main window when none is given) and returns IDOK
// or IDCANCEL; the start folder may be a Windows-style path (either separator, any case);
// when it does not exist the dialog starts in its nearest existing parent; an empty or blank
// start folder (the main window's " " before its first Add Folder) is none, and the dialog
// starts where SHBrowseForFolderW starts by itself; a start folder of any length is taken safely.
// The dialog has the new style: "Make New Folder" makes a folder inside the selected one
// (BIF_NONEWFOLDERBUTTON leaves the button out).
// Leaves out: a root folder, virtual folders, the status text.
// Threads: used on the thread that owns the owner window.
#pragma once

#include "gui/shlobj.h"
#include "mfc/afxwin.h"

class CXTPBrowseDialog
{
public:
    // `parent` may be null; it is only read when DoModal runs.
    explicit CXTPBrowseDialog(CWnd* parent = nullptr);
    CXTPBrowseDialog(const CXTPBrowseDialog&) = delete;
    CXTPBrowseDialog& operator=(const CXTPBrowseDialog&) = delete;

    // Overrides the owner given at construction (null: the main window).
    void SetOwner(HWND owner);
    // The text shown above the folder list; null clears it.
    void SetTitle(LPCWSTR title);
    CString GetTitle() const { return m_title; }
    // BIF_* flags; the default is BIF_RETURNONLYFSDIRS.
    void SetOptions(UINT flags) { m_flags = flags; }
    UINT GetOptions() const { return m_flags; }
    // The start folder before DoModal, the chosen folder after IDOK; null clears it.
    void SetSelPath(LPCWSTR path);
    CString GetSelPath() const { return m_selPath; }

    // IDOK with GetSelPath() the chosen folder (a native absolute path), or IDCANCEL with
    // GetSelPath() as it was. A chosen folder whose path does not fit MAX_PATH counts as a
    // cancel, since callers keep such paths in MAX_PATH buffers.
    INT_PTR DoModal();

private:
    HWND OwnerWindow() const;

    CWnd* m_parent = nullptr;
    HWND m_owner = nullptr;
    bool m_ownerSet = false;
    CString m_title;
    CString m_selPath;
    UINT m_flags = BIF_RETURNONLYFSDIRS;
};
