// SHBrowseForFolderW: the browse-for-folder dialog over std::filesystem; item lists here hold
// a path (a marker, then the zero-ended wide path) in CoTaskMemAlloc'd memory.
#include "gui/shlobj.h"

#include "control_common.h"
#include "item_list.h"
#include "gui/dialog.h"
#include "gui/standard_controls.h"
#include "natural_order.h"
#include "win/path.h"
#include "win/text.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace gui {

namespace {

// A subfolder as shown (U+FFFD where its bytes are not UTF-8) and as the system names it.
struct Subfolder {
    std::wstring name;
    fs::path path;
};

// State of one run of the dialog. It lives on the stack of SHBrowseForFolderW and the dialog
// procedure reaches it through DWLP_USER, which holds because the dialog is modal. `subfolders`
// has the same order as the rows of the list box, so a row number is also an index into it.
struct FolderDialog {
    BROWSEINFOW* info = nullptr;
    fs::path folder;
    std::vector<Subfolder> subfolders;
    fs::path chosen;
    fs::path made; // the folder "Make New Folder" made last, whose name the edit may still change
};

bool OffersNewFolder(const BROWSEINFOW& info)
{
    return (info.ulFlags & BIF_NEWDIALOGSTYLE) && !(info.ulFlags & BIF_NONEWFOLDERBUTTON);
}

fs::path FromWide(const std::wstring& text)
{
    return win::ResolvePath(text);
}

std::wstring Wide(const fs::path& path)
{
    return win::WidePath(path);
}

// The callback is optional. It may send messages back to the dialog before it returns, so the
// folder and the list can have changed after this call.
void Callback(HWND h, FolderDialog& d, UINT message, LPARAM value)
{
    if (d.info->lpfn)
        d.info->lpfn(h, message, value, d.info->lParam);
}

void List(HWND h, FolderDialog& d)
{
    d.subfolders.clear();
    std::error_code ec;
    // An error while reading ends the loop and keeps the entries found so far, so a folder that
    // cannot be opened shows an empty list instead of throwing.
    for (fs::directory_iterator it(d.folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::wstring name = Wide(it->path().filename());
        // Separate from `ec`, which is the loop's condition: an entry whose type cannot be read is
        // skipped without ending the listing.
        std::error_code typeError;
        if (!name.empty() && name[0] != L'.' && it->is_directory(typeError))
            d.subfolders.push_back(Subfolder{name, it->path()});
    }
    std::sort(d.subfolders.begin(), d.subfolders.end(), [](const Subfolder& a, const Subfolder& b) {
        return CompareNaturally(a.name, b.name) < 0;
    });
    // Put in after the sort so that it stays on top. The root is tested by itself because "/"
    // counts as having a parent path, namely "/".
    if (d.folder.has_parent_path() && d.folder != d.folder.root_path())
        d.subfolders.insert(d.subfolders.begin(), Subfolder{L"..", d.folder / ".."});
    HWND list = GetDlgItem(h, IDC_BFF_LIST);
    // The list box has no LBS_SORT style, so the rows keep the order of `subfolders`, on which
    // each lookup by row number relies.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const Subfolder& s : d.subfolders)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.name.c_str()));
    SetDlgItemTextW(h, IDC_BFF_PATH, Wide(d.folder).c_str());
}

// Moves the dialog to another folder, refills the list and the edit, then tells the callback. A
// target that is not a folder changes nothing.
void Navigate(HWND h, FolderDialog& d, const fs::path& to)
{
    std::error_code ec;
    if (!fs::is_directory(to, ec))
        return;
    // Resolves the ".." row and symbolic links: /srv/data/.. becomes /srv. Without this the path
    // shown would grow with each step up. If it fails, the path is kept as given.
    fs::path canonical = fs::weakly_canonical(to, ec);
    d.folder = ec ? to : canonical;
    List(h, d);
    // A named string, because the callback gets a pointer into it that must hold for the length of
    // the call.
    std::wstring path = Wide(d.folder);
    Callback(h, d, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(path.c_str()));
}

const wchar_t* Title(const FolderDialog& d)
{
    return d.info->lpszTitle && *d.info->lpszTitle ? d.info->lpszTitle : L"Browse For Folder";
}

void ShowError(HWND h, const FolderDialog& d, const std::wstring& what, const std::error_code& ec)
{
    std::wstring message = what + L"\n" + win::FromUtf8(ec.message());
    MessageBoxW(h, message.c_str(), Title(d), MB_OK | MB_ICONWARNING);
}

// Selects the list's row of `path`, and puts the path in the edit with its last name selected.
void SelectMade(HWND h, FolderDialog& d, const fs::path& path)
{
    for (size_t i = 0; i < d.subfolders.size(); ++i)
        if (d.subfolders[i].path == path)
            SendDlgItemMessageW(h, IDC_BFF_LIST, LB_SETCURSEL, i, 0);
    std::wstring text = Wide(path);
    HWND edit = GetDlgItem(h, IDC_BFF_PATH);
    SetWindowTextW(edit, text.c_str());
    SetFocus(edit);
    // The name starts at the full length less its own: "/srv/New Folder" has 15 characters and the
    // name 10, so the selection runs from 5 to 15 and typing replaces just the name.
    size_t name = text.size() - Wide(path.filename()).size();
    SendMessageW(edit, EM_SETSEL, name, static_cast<LPARAM>(text.size()));
}

// "Make New Folder": inside the folder selected in the list, else the one shown.
void MakeNewFolder(HWND h, FolderDialog& d)
{
    fs::path parent = d.folder;
    LRESULT sel = SendDlgItemMessageW(h, IDC_BFF_LIST, LB_GETCURSEL, 0, 0);
    if (sel >= 0 && static_cast<size_t>(sel) < d.subfolders.size() && d.subfolders[static_cast<size_t>(sel)].name != L"..")
        parent = d.subfolders[static_cast<size_t>(sel)].path;
    std::error_code ec;
    fs::path made;
    // Tries "New Folder", then "New Folder (2)" up to "New Folder (999)". Creating the folder is
    // itself the test for a free name, so nothing can take the name between a check and the
    // creation.
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = parent / (n == 1 ? std::string("New Folder") : "New Folder (" + std::to_string(n) + ")");
        if (fs::create_directory(candidate, ec)) {
            made = candidate;
            break;
        }
        if (ec || !fs::exists(candidate, ec)) // an error other than the name being taken
            break;
    }
    // When all the names are taken `ec` is clear, so file_exists is put in to give the message a
    // reason.
    if (made.empty()) {
        ShowError(h, d, L"The folder cannot be made in " + Wide(parent) + L".",
                  ec ? ec : std::make_error_code(std::errc::file_exists));
        return;
    }
    if (parent != d.folder)
        Navigate(h, d, parent);
    else
        List(h, d);
    // Navigate may have replaced d.folder with its resolved form, and SelectMade compares paths by
    // their text; the path is therefore built anew from d.folder, as the directory listing does.
    d.made = d.folder / made.filename(); // as the list names it
    SelectMade(h, d, d.made);
}

// A name typed over the folder just made renames it; true when the edit is settled.
bool RenameMade(HWND h, FolderDialog& d, const fs::path& typed)
{
    std::error_code ec;
    // Renames just for an unused name in the same parent. With /srv/New Folder made, typing
    // /srv/Photos renames it, while /tmp/Photos leaves it alone and is judged by Accept as an
    // ordinary path.
    if (d.made.empty() || typed == d.made || typed.parent_path() != d.made.parent_path() || fs::exists(typed, ec) ||
        !fs::is_directory(d.made, ec))
        return true;
    fs::rename(d.made, typed, ec);
    if (ec) {
        ShowError(h, d, L"The folder cannot be renamed to " + Wide(typed.filename()) + L".", ec);
        return false;
    }
    // Follows the rename, so that later comparisons are made against the folder's present name.
    d.made = typed;
    return true;
}

// OK: the path in the edit (typed, or filled from the list) when it is a folder, else the folder shown.
void Accept(HWND h, FolderDialog& d)
{
    std::wstring text = WindowText(GetDlgItem(h, IDC_BFF_PATH));
    // A leading slash of either kind makes the text a full path; anything else is taken from the
    // folder shown, so "data" while /srv is shown means /srv/data.
    bool absolute = !text.empty() && (text[0] == L'/' || text[0] == L'\\');
    fs::path typed = text.empty() ? fs::path() : FromWide(absolute ? text : Wide(d.folder) + L"/" + text);
    // Has to come before the folder test below, since a newly typed name exists only once the
    // rename is done. The path is normalised because RenameMade compares text: /srv//Photos has to
    // equal /srv/Photos. A failed rename leaves the dialog open.
    if (!typed.empty() && !RenameMade(h, d, typed.lexically_normal()))
        return;
    std::error_code ec;
    if (typed.empty()) {
        d.chosen = d.folder;
    } else {
        if (!fs::is_directory(typed, ec)) {
            MessageBoxW(h, L"The folder does not exist.", d.info->lpszTitle ? d.info->lpszTitle : L"Browse",
                        MB_OK | MB_ICONWARNING);
            return;
        }
        fs::path canonical = fs::weakly_canonical(typed, ec);
        d.chosen = ec ? typed.lexically_normal() : canonical;
    }
    EndDialog(h, IDOK);
}

// Where the dialog opens unless the callback picks a folder: the home folder, as Windows'
// opens at the top of the user's own folders; the current folder only without a home.
fs::path DefaultStartFolder()
{
    std::error_code ec;
    if (const char* home = std::getenv("HOME"); home && *home == '/' && fs::is_directory(home, ec)) {
        fs::path folder = fs::path(home).lexically_normal();
        // A trailing slash leaves an empty last name, which parent_path removes: /srv/data/
        // becomes /srv/data. The root has no last name either and is kept whole.
        return folder.has_filename() || folder == folder.root_path() ? folder : folder.parent_path();
    }
    return fs::current_path(ec);
}

INT_PTR CALLBACK FolderDialogProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_INITDIALOG)
        SetWindowLongPtrW(h, DWLP_USER, l);
    // Null for messages that arrive before WM_INITDIALOG has stored the pointer; those get the
    // default handling.
    auto* d = reinterpret_cast<FolderDialog*>(GetWindowLongPtrW(h, DWLP_USER));
    if (!d)
        return FALSE;
    switch (m) {
    case WM_INITDIALOG:
        SetDlgItemTextW(h, IDC_BFF_TITLE, d->info->lpszTitle ? d->info->lpszTitle : L"");
        List(h, *d);
        // Typing replaces the path shown.
        SetFocus(GetDlgItem(h, IDC_BFF_PATH));
        SendDlgItemMessageW(h, IDC_BFF_PATH, EM_SETSEL, 0, -1);
        // The callback may answer with BFFM_SETSELECTIONW, which rewrites the edit through
        // Navigate, so the text is selected again afterwards.
        Callback(h, *d, BFFM_INITIALIZED, 0);
        SendDlgItemMessageW(h, IDC_BFF_PATH, EM_SETSEL, 0, -1);
        // FALSE tells the dialog manager to leave the focus on the edit, where it was set above.
        return FALSE;
    case BFFM_SETSELECTIONW:
        // Acts when `w` is non-zero and reads `l` as a wide path; with a zero `w` the folder stays
        // as it is.
        if (l && w)
            Navigate(h, *d, FromWide(reinterpret_cast<LPCWSTR>(l)));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == IDOK) {
            Accept(h, *d);
        } else if (LOWORD(w) == IDCANCEL) {
            EndDialog(h, IDCANCEL);
        } else if (LOWORD(w) == IDC_BFF_NEWFOLDER) {
            MakeNewFolder(h, *d);
        } else if (LOWORD(w) == IDC_BFF_LIST && (HIWORD(w) == LBN_DBLCLK || HIWORD(w) == LBN_SELCHANGE)) {
            LRESULT sel = SendDlgItemMessageW(h, IDC_BFF_LIST, LB_GETCURSEL, 0, 0);
            if (sel >= 0 && static_cast<size_t>(sel) < d->subfolders.size()) {
                // A copy, not a reference: Navigate calls List, which clears `subfolders` while
                // the target is still in use.
                fs::path target = d->subfolders[static_cast<size_t>(sel)].path;
                // A double click enters the folder; a single click just writes its path to the
                // edit, where Accept picks it up.
                if (HIWORD(w) == LBN_DBLCLK)
                    Navigate(h, *d, target);
                else
                    SetDlgItemTextW(h, IDC_BFF_PATH, Wide(target.lexically_normal()).c_str());
            }
        }
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

} // namespace gui

using namespace gui;

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info)
{
    if (!info)
        return nullptr;
    FolderDialog d;
    d.info = info;
    d.folder = DefaultStartFolder();
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    t.cx = 220;
    t.cy = 200;
    t.title = L"Browse For Folder";
    t.items = {
        {WC_STATIC, IDC_BFF_TITLE, L"", SS_LEFT, 0, 7, 7, 206, 20},
        {WC_LISTBOX, IDC_BFF_LIST, L"", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 0, 7, 30, 206, 120},
        {WC_EDIT, IDC_BFF_PATH, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 7, 156, 206, 12},
        {WC_BUTTON, IDOK, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 107, 178, 50, 14},
        {WC_BUTTON, IDCANCEL, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 163, 178, 50, 14},
    };
    // Index 3 is the place after the title, list and edit, so the button comes before OK in the
    // tab order.
    if (OffersNewFolder(*info))
        t.items.insert(t.items.begin() + 3,
                       {WC_BUTTON, IDC_BFF_NEWFOLDER, L"&Make New Folder", BS_PUSHBUTTON | WS_TABSTOP, 0, 7, 178, 80, 14});
    if (DialogBoxIndirectParamW(nullptr, &t, info->hwndOwner, FolderDialogProc, reinterpret_cast<LPARAM>(&d)) != IDOK)
        return nullptr;
    std::wstring path = Wide(d.chosen);
    if (info->pszDisplayName) {
        std::wstring name = Wide(d.chosen.filename());
        // The root has no last name, so its whole path is shown instead.
        if (name.empty())
            name = path;
        // The caller's buffer must hold MAX_PATH characters; a longer name is cut to 259 to leave
        // room for the closing zero.
        size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::copy_n(name.begin(), n, info->pszDisplayName);
        info->pszDisplayName[n] = 0;
    }
    return gui::MakeItemList(path);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path)
{
    std::wstring stored;
    if (!path || !gui::ItemListPath(list, stored))
        return FALSE;
    // The closing zero needs a place too, so 259 characters is the longest path that fits. A
    // longer one gives an empty string and FALSE, not a cut path that would name another folder.
    if (stored.size() >= MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    std::copy(stored.c_str(), stored.c_str() + stored.size() + 1, path);
    return TRUE;
}
