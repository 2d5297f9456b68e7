// CXTPBrowseDialog: finds where to start, runs SHBrowseForFolderW and reads the chosen path.
#include "skinkit/browse_dialog.h"

#include "win/path.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

// The nearest folder at or above `path` that exists, as wide text; empty when there is none.
// A path of blanks names no folder (Windows drops trailing blanks from a name, so " " is ""):
// read as relative it would be the current folder, which is the program folder.
std::wstring ExistingFolderAtOrAbove(const CString& path)
{
    const std::wstring_view text = path.View();
    if (text.find_first_not_of(L" \t") == std::wstring_view::npos)
        return {};
    std::error_code ec;
    fs::path folder = win::ResolvePath(path.View());
    if (folder.is_relative())
        folder = fs::absolute(folder, ec);
    while (!ec && !folder.empty())
    {
        std::error_code probe;
        if (fs::is_directory(folder, probe))
            return win::WidePath(folder.lexically_normal());
        fs::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = parent;
    }
    return {};
}

int CALLBACK SelectStartFolder(HWND dialog, UINT message, LPARAM, LPARAM start)
{
    if (message == BFFM_INITIALIZED && start)
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

struct ItemListFree
{
    void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};

} // namespace

CXTPBrowseDialog::CXTPBrowseDialog(CWnd* parent) : m_parent(parent) {}

void CXTPBrowseDialog::SetOwner(HWND owner)
{
    m_owner = owner;
    m_ownerSet = true;
}

void CXTPBrowseDialog::SetTitle(LPCWSTR title)
{
    m_title = title ? title : L"";
}

void CXTPBrowseDialog::SetSelPath(LPCWSTR path)
{
    m_selPath = path ? path : L"";
}

HWND CXTPBrowseDialog::OwnerWindow() const
{
    if (m_ownerSet)
        return m_owner;
    if (m_parent)
        return m_parent->GetSafeHwnd();
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

INT_PTR CXTPBrowseDialog::DoModal()
{
    std::wstring start = ExistingFolderAtOrAbove(m_selPath);
    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = OwnerWindow();
    info.pszDisplayName = displayName;
    info.lpszTitle = m_title.GetString();
    // The new dialog style: it offers "Make New Folder" unless the flags say not to.
    info.ulFlags = m_flags | BIF_NEWDIALOGSTYLE;
    info.lpfn = SelectStartFolder;
    info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
    std::unique_ptr<ITEMIDLIST, ItemListFree> chosen(SHBrowseForFolderW(&info));
    if (!chosen)
        return IDCANCEL;
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(chosen.get(), path))
        return IDCANCEL;
    m_selPath = path;
    return IDOK;
}
