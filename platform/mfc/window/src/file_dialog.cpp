// CFileDialog: GetOpenFileNameW (or GetSaveFileNameW) with the framework's hook, and the walk over its results.
#include "mfc/file_dialog.h"

#include "mfc/winapp.h"

#include <algorithm>
#include <cwchar>

namespace {

// The dialog whose GetOpenFileNameW is starting on this thread; its hook attaches it.
thread_local CFileDialog* t_starting = nullptr;

// Joins with exactly one slash: "/a" and "b" give "/a/b", "/" and "b" give "/b". A name that
// starts with a slash is already absolute and is returned unchanged.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (!name.empty() && name[0] == L'/')
        return name;
    if (folder.empty() || folder.back() == L'/')
        return folder + name;
    return folder + L'/' + name;
}

} // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd, DWORD dwSize, BOOL bVistaStyle)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_bVistaStyle(bVistaStyle)
{
    // m_ofn holds pointers into this object's own buffers and strings, so those must stay in place
    // while the structure is in use.
    m_ofn.lStructSize = dwSize ? dwSize : static_cast<DWORD>(sizeof(OPENFILENAMEW));
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = static_cast<DWORD>(std::size(m_szFileTitle));
    // OFN_EXPLORER also makes a multiple selection come back as strings separated by zeros, the
    // layout GetNextPathName walks.
    m_ofn.Flags = dwFlags | OFN_ENABLEHOOK | OFN_EXPLORER;
    m_ofn.lpfnHook = HookProc;
    if (lpszDefExt) {
        m_strDefExt = lpszDefExt;
        m_ofn.lpstrDefExt = m_strDefExt.c_str();
    }
    if (lpszFileName) {
        // Longer names are cut to leave room for the terminator.
        size_t n = std::min<size_t>(wcslen(lpszFileName), MAX_PATH - 1);
        std::copy_n(lpszFileName, n, m_szFileName);
    }
    if (lpszFilter) {
        m_strFilter = lpszFilter;
        // The system expects zero-separated pairs with a double zero at the end: "Text|*.txt|"
        // becomes two strings, and its last bar plus the closing zero form that end.
        std::replace(m_strFilter.begin(), m_strFilter.end(), L'|', L'\0');
        m_ofn.lpstrFilter = m_strFilter.c_str(); // c_str() adds the closing zero
    }
}

UINT_PTR CALLBACK CFileDialog::HookProc(HWND child, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_INITDIALOG)
        return 0;
    CFileDialog* dialog = t_starting;
    // For WM_INITDIALOG, lParam is the OPENFILENAMEW passed to the system, so this check ties the
    // window to the right object.
    if (!dialog || reinterpret_cast<OPENFILENAMEW*>(lParam) != &dialog->m_ofn)
        return 0;
    // Cleared at once, so that the object is attached to one window only.
    t_starting = nullptr;
    dialog->Attach(child);
    dialog->m_pfnSuper =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    return static_cast<UINT_PTR>(dialog->OnInitDialog());
}

INT_PTR CFileDialog::DoModal()
{
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    if (!m_ofn.hwndOwner && owner)
        m_ofn.hwndOwner = owner->m_hWnd;
    // The previous value is restored after the call, which lets one file dialog be started while
    // another is pending.
    CFileDialog* outer = t_starting;
    t_starting = this;
    m_nModalResult = -1;
    BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    t_starting = outer;
    if (m_hWnd) // the child normally detaches itself when it is destroyed
        Detach();
    // The saved procedure belonged to the child window of this run; clearing it lets the object be
    // shown again.
    m_pfnSuper = nullptr;
    m_nModalResult = chosen ? IDOK : IDCANCEL;
    return m_nModalResult;
}

BOOL CFileDialog::OnInitDialog()
{
    return CCommonDialog::OnInitDialog();
}

std::wstring CFileDialog::StringAt(const wchar_t* at) const
{
    // The length is bounded by the buffer's end, so text without a terminator is not read past it.
    // A position outside the buffer gives an empty string.
    const wchar_t* end = m_ofn.lpstrFile + m_ofn.nMaxFile;
    if (!m_ofn.lpstrFile || at < m_ofn.lpstrFile || at >= end)
        return std::wstring();
    return std::wstring(at, wcsnlen(at, static_cast<size_t>(end - at)));
}

CString CFileDialog::GetPathName() const
{
    return CString(std::wstring_view(StringAt(m_ofn.lpstrFile)));
}

CString CFileDialog::GetFileName() const
{
    if (!m_ofn.lpstrFileTitle || m_ofn.nMaxFileTitle == 0)
        return CString();
    return CString(m_ofn.lpstrFileTitle, static_cast<int>(wcsnlen(m_ofn.lpstrFileTitle, m_ofn.nMaxFileTitle)));
}

CString CFileDialog::GetFileExt() const
{
    // Zero means there is no extension. Otherwise it is the offset just after the dot: 5 for
    // "/a/b.txt", which gives "txt".
    if (m_ofn.nFileExtension == 0 || m_ofn.nFileExtension >= m_ofn.nMaxFile)
        return CString();
    return CString(std::wstring_view(StringAt(m_ofn.lpstrFile + m_ofn.nFileExtension)));
}

CString CFileDialog::GetFolderPath() const
{
    // While the dialog is open the result buffer is not final, so the folder is read from the
    // frame, the parent of the attached child.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        CString shown;
        if (CWnd* frame = GetParent())
            frame->GetDlgItemText(IDC_OFN_FOLDER, shown);
        return shown;
    }
    std::wstring first = StringAt(m_ofn.lpstrFile);
    if (first.empty())
        return CString();
    std::wstring second = StringAt(m_ofn.lpstrFile + first.size() + 1);
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && !second.empty())
        return CString(std::wstring_view(first)); // several files: the buffer starts with their folder
    size_t slash = first.rfind(L'/');
    if (slash == std::wstring::npos)
        return CString();
    // The root keeps its slash: "/a.txt" gives "/", while "/docs/a.txt" gives "/docs".
    return CString(std::wstring_view(first).substr(0, slash == 0 ? 1 : slash));
}

POSITION CFileDialog::GetStartPosition() const
{
    if (!m_ofn.lpstrFile || m_ofn.nMaxFile == 0 || m_ofn.lpstrFile[0] == 0)
        return nullptr;
    // The position is a pointer into the result buffer, so it is valid only until that buffer
    // changes.
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& pos) const
{
    const wchar_t* buffer = m_ofn.lpstrFile;
    const wchar_t* at = reinterpret_cast<const wchar_t*>(pos);
    const wchar_t* end = buffer ? buffer + m_ofn.nMaxFile : nullptr;
    // A position that is null or outside the buffer ends the walk instead of being read.
    if (!buffer || !at || at < buffer || at >= end) {
        pos = nullptr;
        return CString();
    }
    // With several files the buffer holds the folder, then the names. For "/d", "a", "b" the first
    // call skips the folder, returns "/d/a" and leaves pos at "b"; the second returns "/d/b" and
    // sets pos to null.
    std::wstring folder = StringAt(buffer);
    if (at == buffer) {
        // One file (or no multiple selection): the first string is the whole path.
        const wchar_t* next = buffer + folder.size() + 1;
        if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || next >= end || *next == 0) {
            pos = nullptr;
            return CString(std::wstring_view(folder));
        }
        at = next;
    }
    std::wstring name = StringAt(at);
    const wchar_t* next = at + name.size() + 1;
    // An empty string, the second of two zeros, marks the end of the list.
    pos = next < end && *next ? reinterpret_cast<POSITION>(const_cast<wchar_t*>(next)) : nullptr;
    return CString(std::wstring_view(JoinPath(folder, name)));
}
