// CCommonDialog and CFileDialog over GetOpenFileNameW and GetSaveFileNameW (gui/commdlg.h).
// The dialog runs explorer-style with the framework's hook: our GetOpenFileNameW puts an empty
// child dialog inside the dialog's frame and the CFileDialog attaches itself to that child. So
// while the dialog is up (OnInitDialog included) m_hWnd is the child and GetParent() the frame,
// which carries the caption, the icon and the controls.
// The filter comes in the framework's form, "text|patterns|text|patterns||": each '|' becomes a
// zero. m_ofn may be changed before DoModal (lpstrFile/nMaxFile for a larger name buffer than the
// object's own MAX_PATH characters, lpstrInitialDir, lpstrTitle, ...). The results follow the
// platform's buffer rules: one file is its full path; several are the folder, a zero, each name
// and a zero, and one more zero; a buffer that is too small ends with IDCANCEL, and then
// CommDlgExtendedError() is FNERR_BUFFERTOOSMALL and the buffer's first WCHAR the size needed.
// A dialog constructed with bOpenFileDialog FALSE is the save dialog (GetSaveFileNameW).
// Leaves out: custom templates, the CDN_
// notifications and their virtual handlers, the Vista-style COM interfaces (bVistaStyle is kept,
// both styles show the same dialog).
#pragma once

#include "gui/commdlg.h"
#include "mfc/collection.h"
#include "mfc/dialog.h"

#include <string>

#pragma GCC visibility push(default)

class CCommonDialog : public CDialog {
public:
    explicit CCommonDialog(CWnd* parent) : CDialog(static_cast<const gui::DialogTemplate*>(nullptr), parent) {}
};

class CFileDialog : public CCommonDialog {
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);

    // IDOK when files were chosen; IDCANCEL on Cancel or failure (CommDlgExtendedError tells).
    INT_PTR DoModal() override;
    // The framework's initialisation; called when the dialog initialises, m_hWnd the child.
    BOOL OnInitDialog() override;

    // The buffer's first string: the full path of one file (the folder of several).
    CString GetPathName() const;
    // The first chosen file's name with extension; its extension without the dot (one file only).
    CString GetFileName() const;
    CString GetFileExt() const;
    // While the dialog is up, the folder it shows; afterwards the folder of the chosen files.
    CString GetFolderPath() const;
    // Walks the chosen files as full paths; null when nothing was chosen.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;

    OPENFILENAMEW m_ofn{};
    BOOL m_bOpenFileDialog;
    BOOL m_bVistaStyle;

private:
    static UINT_PTR CALLBACK HookProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
    std::wstring StringAt(const wchar_t* at) const;

    std::wstring m_strFilter;
    std::wstring m_strDefExt;
    wchar_t m_szFileName[MAX_PATH] = {};
    wchar_t m_szFileTitle[64] = {};
};

#pragma GCC visibility pop
