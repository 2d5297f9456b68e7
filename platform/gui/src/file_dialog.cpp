// GetOpenFileNameW: the open-file dialog as a dialog of our own controls over std::filesystem.
#include "gui/commdlg.h"

#include "control_common.h"
#include "gui/dialog.h"
#include "gui/standard_controls.h"
#include "file_places.h"
#include "natural_order.h"
#include "win/path.h"
#include "win/text.h"

#include <chrono>
#include <ctime>
#include <cwctype>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace gui {

namespace {

// Runs a modal open or save dialog over the file system and writes the choice into the caller's
// OPENFILENAMEW. RunFileDialog keeps one FileDialog on its stack; the dialog procedure reaches it
// through DWLP_USER, the subclassed controls through a property of the frame window. List reads
// the folder into the entries, and each list row holds an index into them as item data, so rows
// and entries must be rebuilt together. Accept turns the picked files or the typed text into
// paths, Store writes them out, and EndDialog carries the outcome back. This per-thread variable
// holds the error code of the last run.
thread_local DWORD t_lastError = 0;

// `name` is what the user sees (U+FFFD where the bytes are not UTF-8); `path` keeps the bytes.
struct Entry {
    std::wstring name;
    fs::path path;
    bool folder = false;
    uintmax_t size = 0;
    // Zero means the time could not be read; DateText shows it as blank.
    std::time_t modified = 0;
};

struct Filter {
    std::wstring description;
    std::vector<std::wstring> patterns;
};

struct FileDialog {
    OPENFILENAMEW* ofn = nullptr;
    fs::path folder;
    std::vector<Filter> filters;
    // Zero-based, while nFilterIndex in the caller's struct counts from 1. Shown indexes with it
    // unchecked once filters is not empty, so it must stay in range.
    size_t filter = 0;
    // List clears and refills this, so a pointer or reference to an entry does not outlive the
    // next List or Navigate.
    std::vector<Entry> entries;
    bool showHidden = false;
    // Kept in the order of the first rows of the "Look in" combo, so a combo row below
    // places.size() is also an index here.
    std::vector<Place> places;
    bool save = false; // GetSaveFileNameW: one name, which may be new
    // The files picked in the list and the text that put into the name field: while the field
    // still shows that text, the picked files are the answer as they are (a name may hold '"').
    std::vector<fs::path> picked;
    std::wstring pickedText;
    fs::path chosenFolder; // where the answer's files are, once there is one
};

bool Multi(const FileDialog& d)
{
    return (d.ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
}

// Recursive wildcard match over the whole name, ignoring case. A '*' either matches nothing, and
// the pattern moves on, or takes one character and stays: "*.txt" against "a.TXT" lets '*' take
// the "a", then compares the rest pairwise. A '?' needs exactly one character.
bool Matches(const wchar_t* pattern, const wchar_t* name)
{
    if (!*pattern)
        return !*name;
    if (*pattern == L'*')
        return Matches(pattern + 1, name) || (*name && Matches(pattern, name + 1));
    if (!*name)
        return false;
    if (*pattern != L'?' && std::towlower(*pattern) != std::towlower(*name))
        return false;
    return Matches(pattern + 1, name + 1);
}

// Splits the caller's list of description and pattern strings, each ended by a null and the whole
// by an empty string. "Text\0*.txt;*.log\0\0" gives one filter, "Text", with two patterns. A
// description with no pattern string after it ends the parse and is dropped; a null pointer gives
// no filters.
std::vector<Filter> ParseFilters(LPCWSTR pairs)
{
    std::vector<Filter> out;
    while (pairs && *pairs) {
        Filter f;
        f.description = pairs;
        pairs += f.description.size() + 1;
        if (!*pairs)
            break;
        std::wstring patterns = pairs;
        pairs += patterns.size() + 1;
        size_t start = 0;
        // The test allows start to equal the size, which happens after a trailing ';'. The piece
        // is then empty and is skipped like any other empty one.
        while (start <= patterns.size()) {
            size_t end = patterns.find(L';', start);
            std::wstring p = patterns.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (!p.empty())
                f.patterns.push_back(p);
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        out.push_back(f);
    }
    return out;
}

// Wide text to a path the system opens: separators, and a name shown with U+FFFD finds the
// entry whose bytes it stands for.
fs::path FromWide(const std::wstring& text)
{
    return win::ResolvePath(text);
}

std::wstring Wide(const fs::path& path)
{
    return win::WidePath(path);
}

// Folders pass whatever the filter, so the user can still walk through them. "*.*" is taken as
// everything, since Matches alone would demand a dot and hide names such as "Makefile".
bool Shown(const FileDialog& d, const Entry& e)
{
    if (e.folder || d.filters.empty())
        return true;
    for (const std::wstring& p : d.filters[d.filter].patterns)
        if (p == L"*.*" || Matches(p.c_str(), e.name.c_str()))
            return true;
    return false;
}

std::time_t ModifiedTime(const fs::directory_entry& entry)
{
    std::error_code ec;
    fs::file_time_type t = entry.last_write_time(ec);
    if (ec)
        return 0;
    return std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
}

std::wstring PlaceLabel(const std::wstring& label, const fs::path& path)
{
    return label + L"  (" + Wide(path) + L")";
}

// "Look in" shows the folder listed: its place when it is one, else a row of its own after the
// places (the previous such row goes).
void ShowLookIn(HWND h, const FileDialog& d)
{
    HWND combo = GetDlgItem(h, IDC_OFN_PLACES);
    const auto places = static_cast<LRESULT>(d.places.size());
    // The rows up to places.size() are permanent; anything beyond them is the extra row left by an
    // earlier call.
    while (SendMessageW(combo, CB_GETCOUNT, 0, 0) > places)
        SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(places), 0);
    std::error_code ec;
    for (size_t i = 0; i < d.places.size(); ++i)
        if (fs::equivalent(d.places[i].path, d.folder, ec)) {
            SendMessageW(combo, CB_SETCURSEL, i, 0);
            return;
        }
    // The root has no file name part, so its whole path is used as the name instead.
    std::wstring name = d.folder.has_filename() ? Wide(d.folder.filename()) : Wide(d.folder);
    std::wstring label = PlaceLabel(name, d.folder);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(places), 0);
}

// Folders first, then files; each in natural order; hidden entries only when asked for.
void List(HWND h, FileDialog& d)
{
    d.entries.clear();
    std::error_code ec;
    // A folder that cannot be opened, or an error while stepping, ends the loop quietly; the list
    // then shows what was read so far, possibly nothing.
    for (fs::directory_iterator it(d.folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::wstring name = Wide(it->path().filename());
        if (name.empty() || (name[0] == L'.' && !d.showHidden))
            continue;
        // A separate error code keeps one unreadable entry from ending the loop, whose condition
        // tests ec.
        std::error_code typeError;
        Entry e{name, it->path(), it->is_directory(typeError)};
        if (!e.folder)
            e.size = it->file_size(typeError);
        e.modified = ModifiedTime(*it);
        if (Shown(d, e))
            d.entries.push_back(e);
    }
    std::sort(d.entries.begin(), d.entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder)
            return a.folder;
        return CompareNaturally(a.name, b.name) < 0;
    });
    HWND list = GetDlgItem(h, IDC_OFN_LIST);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < d.entries.size(); ++i) {
        std::wstring shown = d.entries[i].folder ? d.entries[i].name + L"/" : d.entries[i].name;
        LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        // The item data ties the row to its entry. Other code goes from row to entry through it
        // and does not assume that the two numbers are equal.
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
    SetDlgItemTextW(h, IDC_OFN_FOLDER, Wide(d.folder).c_str());
    EnableWindow(GetDlgItem(h, IDC_OFN_UP), d.folder.has_parent_path() && d.folder != d.folder.root_path());
    ShowLookIn(h, d);
}

void Up(HWND h, FileDialog& d);

// Divides by 1024 until the value is below 1024 or the units run out, with one decimal below 10:
// 1536 gives "1.5 KB", 20480 gives "20 KB", and 1023 stays "1023 bytes".
std::wstring SizeText(uintmax_t bytes)
{
    const wchar_t* units[] = {L"KB", L"MB", L"GB", L"TB"};
    if (bytes < 1024)
        return std::to_wstring(bytes) + (bytes == 1 ? L" byte" : L" bytes");
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    wchar_t text[32];
    swprintf(text, 32, value < 10 ? L"%.1f %ls" : L"%.0f %ls", value, units[unit]);
    return text;
}

std::wstring DateText(std::time_t when)
{
    if (!when)
        return std::wstring();
    std::tm local{};
    localtime_r(&when, &local);
    wchar_t text[32];
    wcsftime(text, 32, L"%Y-%m-%d %H:%M", &local);
    return text;
}

// One line of the list: name, size and date in columns.
void DrawEntry(const FileDialog& d, const DRAWITEMSTRUCT& dis)
{
    RECT r = dis.rcItem;
    bool selected = (dis.itemState & ODS_SELECTED) != 0;
    FillRect(dis.hDC, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // The item data is the index to trust; the row number serves only when the data is out of
    // range. If neither fits, just the background and the focus frame are drawn.
    if (dis.itemID < d.entries.size() || dis.itemData < d.entries.size()) {
        const Entry& e = d.entries[static_cast<size_t>(dis.itemData < d.entries.size() ? dis.itemData : dis.itemID)];
        SetBkMode(dis.hDC, TRANSPARENT);
        SetTextColor(dis.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        int width = r.right - r.left;
        // Columns are shares of the row width. For a row from 0 to 300, the name runs from 2 to
        // 168, the size is right-aligned up to 210, and the date runs from 218 to 298.
        RECT name{r.left + 2, r.top, r.left + width * 56 / 100, r.bottom};
        RECT size{name.right, r.top, r.left + width * 70 / 100, r.bottom};
        RECT date{size.right + 8, r.top, r.right - 2, r.bottom};
        std::wstring shown = e.folder ? e.name + L"/" : e.name;
        DrawTextW(dis.hDC, shown.c_str(), -1, &name, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (!e.folder) {
            std::wstring bytes = SizeText(e.size);
            DrawTextW(dis.hDC, bytes.c_str(), -1, &size, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        }
        std::wstring when = DateText(e.modified);
        DrawTextW(dis.hDC, when.c_str(), -1, &date, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
    if (dis.itemState & ODS_FOCUS)
        DrawFocusRect(dis.hDC, &r);
}

constexpr wchar_t kOldProc[] = L"gui.ofn.oldproc";

// Backspace in the list, or in an empty name field, goes up to the parent folder.
LRESULT CALLBACK BackspaceUpProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    auto old = reinterpret_cast<WNDPROC>(GetPropW(h, kOldProc));
    // Both messages of the key are caught: the key press does the move and the character that
    // follows is swallowed, so one Backspace goes up one level and the original procedure sees
    // neither. In a name field that still holds text, both pass through and edit as usual.
    if ((m == WM_KEYDOWN && w == VK_BACK) || (m == WM_CHAR && w == L'\b')) {
        bool edit = GetDlgCtrlID(h) == IDC_OFN_FILENAME;
        if (!edit || GetWindowTextLengthW(h) == 0) {
            if (m == WM_KEYDOWN) {
                HWND frame = GetParent(h);
                if (auto* d = reinterpret_cast<FileDialog*>(GetPropW(frame, L"gui.ofn.dialog")))
                    Up(frame, *d);
            }
            return 0;
        }
    }
    // The last message of the control: the property goes and the original procedure is put back.
    // The local copy in old is still needed for the call below.
    if (m == WM_NCDESTROY) {
        RemovePropW(h, kOldProc);
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
    }
    return CallWindowProcW(old, h, m, w, l);
}

void GoUpOnBackspace(HWND control)
{
    LONG_PTR old = SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BackspaceUpProc));
    SetPropW(control, kOldProc, reinterpret_cast<HANDLE>(old));
}

// Switches to another folder and drops the name and the picked files, which belonged to the old
// one. The canonical form removes ".." and resolves links, so that parent_path in Up gives the
// real parent; when that fails the path is used as given.
void Navigate(HWND h, FileDialog& d, const fs::path& folder)
{
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(folder, ec);
    d.folder = ec ? folder : canonical;
    // Callers pass paths that live inside d.entries, and List clears those entries. The parameter
    // must therefore not be read from here on; d.folder already holds the copy.
    List(h, d);
    SetDlgItemTextW(h, IDC_OFN_FILENAME, L"");
    d.picked.clear();
    d.pickedText.clear();
}

void Up(HWND h, FileDialog& d)
{
    if (!d.folder.has_parent_path() || d.folder == d.folder.root_path())
        return;
    // A copy, because Navigate overwrites d.folder and the old folder is looked up in the new
    // listing afterwards.
    fs::path from = d.folder;
    Navigate(h, d, d.folder.parent_path());
    // The folder we came from stays selected, so Enter goes back into it.
    HWND list = GetDlgItem(h, IDC_OFN_LIST);
    for (size_t i = 0; i < d.entries.size(); ++i)
        if (d.entries[i].path == from)
            for (int row = 0; row < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++row)
                if (static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0)) == i)
                    SendMessageW(list, d.ofn->Flags & OFN_ALLOWMULTISELECT ? LB_SETCARETINDEX : LB_SETCURSEL,
                                 static_cast<WPARAM>(row), 0);
}

// The folder selected in the list, when one is.
const Entry* SelectedFolder(HWND h, const FileDialog& d)
{
    HWND list = GetDlgItem(h, IDC_OFN_LIST);
    LRESULT row = SendMessageW(list, (d.ofn->Flags & OFN_ALLOWMULTISELECT) ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0);
    if (row < 0)
        return nullptr;
    // With multiple selection the caret can rest on a row that is not selected, so the row counts
    // only if it is also selected.
    if ((d.ofn->Flags & OFN_ALLOWMULTISELECT) && SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(row), 0) <= 0)
        return nullptr;
    size_t index = static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    // The result points into d.entries and holds until the next List.
    return index < d.entries.size() && d.entries[index].folder ? &d.entries[index] : nullptr;
}

// Without quotes the whole text is one name, trimmed of outer spaces but keeping inner ones. With
// quotes only the quoted parts count: "a b.txt" "c.txt" in quotes gives two names, text between
// them is ignored, and so are empty pairs and an unclosed last quote. Blank text gives no names.
std::vector<std::wstring> Names(const std::wstring& text)
{
    std::vector<std::wstring> names;
    if (text.find(L'"') == std::wstring::npos) {
        size_t b = text.find_first_not_of(L' '), e = text.find_last_not_of(L' ');
        if (b != std::wstring::npos)
            names.push_back(text.substr(b, e - b + 1));
        return names;
    }
    size_t pos = 0;
    while ((pos = text.find(L'"', pos)) != std::wstring::npos) {
        size_t end = text.find(L'"', pos + 1);
        if (end == std::wstring::npos)
            break;
        if (end > pos + 1)
            names.push_back(text.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    return names;
}

// Writes the answer into the caller's buffer under the buffer rules; false when it does not fit.
bool Store(FileDialog& d, const std::vector<fs::path>& files)
{
    OPENFILENAMEW& ofn = *d.ofn;
    std::wstring result;
    WORD offset = 0;
    // One file is stored as a full path, several as the folder followed by bare names, each with
    // its own null; a further null closes both forms. For "/home/a/b.txt" the offset is 13 - 5 =
    // 8, where "b.txt" begins, and the buffer needs 15 characters.
    if (files.size() == 1) {
        result = Wide(files[0]);
        result.push_back(0);
        offset = static_cast<WORD>(Wide(files[0]).size() - Wide(files[0].filename()).size());
    } else {
        result = Wide(d.folder);
        offset = static_cast<WORD>(result.size() + 1);
        result.push_back(0);
        // Only the file names are written, so all files must lie in d.folder; Accept sets d.folder
        // from the first file before it stores typed names.
        for (const fs::path& f : files) {
            result += Wide(f.filename());
            result.push_back(0);
        }
    }
    result.push_back(0);
    // The size compared includes both closing nulls. Nothing but the size hint is written on
    // failure, and the callers then end the dialog with IDABORT, so the API function returns FALSE
    // with the error code set.
    if (!ofn.lpstrFile || result.size() > ofn.nMaxFile) {
        if (ofn.lpstrFile && ofn.nMaxFile >= 2) {
            // The first two characters tell the size needed.
            ofn.lpstrFile[0] = static_cast<wchar_t>(result.size() & 0xFFFF);
            ofn.lpstrFile[1] = 0;
        }
        t_lastError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::copy(result.begin(), result.end(), ofn.lpstrFile);
    // Set only after the answer has been written; RunFileDialog remembers this folder for later
    // dialogs.
    d.chosenFolder = files.size() == 1 ? files[0].parent_path() : d.folder;
    ofn.nFileOffset = offset;
    std::wstring first = Wide(files[0].filename());
    size_t dot = first.rfind(L'.');
    // Offset of the first character after the last dot: in "/home/a/b.txt", 8 + 1 + 1 = 10. It is
    // 0 when there is no dot or when several files are returned.
    ofn.nFileExtension = files.size() == 1 && dot != std::wstring::npos ? static_cast<WORD>(offset + dot + 1) : 0;
    ofn.nFilterIndex = static_cast<DWORD>(d.filter + 1);
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
        // The title is cut to fit rather than refused, with one place kept for the null.
        size_t n = std::min<size_t>(first.size(), ofn.nMaxFileTitle - 1);
        std::copy_n(first.begin(), n, ofn.lpstrFileTitle);
        ofn.lpstrFileTitle[n] = 0;
    }
    return true;
}

// A name typed or picked: a listed entry keeps its own bytes; "~" is the home folder; anything
// else is resolved as the system opens it, relative to the folder shown.
fs::path TypedPath(const FileDialog& d, const std::wstring& name)
{
    // The comparison is with the shown name, so an entry whose bytes are not valid UTF-8 can still
    // be found and opened through its real path.
    for (const Entry& e : d.entries)
        if (e.name == name)
            return e.path;
    std::wstring text = name;
    // Only "~" alone or before a slash is expanded: "~/x" becomes HOME plus "/x", while "~x" stays
    // an ordinary name. Without HOME the text is left as it is.
    if (!text.empty() && text[0] == L'~' && (text.size() == 1 || text[1] == L'/'))
        if (const char* home = std::getenv("HOME"))
            text = win::FromUtf8(home) + text.substr(1);
    bool absolute = !text.empty() && (text[0] == L'/' || text[0] == L'\\');
    return FromWide(absolute ? text : Wide(d.folder) + L"/" + text);
}

// The save dialog's answer: a name without an extension gets the default one; an existing file
// is replaced only after OFN_OVERWRITEPROMPT's question, a new one is created only after
// OFN_CREATEPROMPT's; the folder must exist.
void AcceptSaveName(HWND h, FileDialog& d, const std::wstring& name)
{
    fs::path full = TypedPath(d, name);
    // "report" with the default extension "txt" becomes "report.txt". This comes before the checks
    // below, so they and their questions concern the name that will be returned.
    if (full.extension().empty() && d.ofn->lpstrDefExt && *d.ofn->lpstrDefExt)
        full = TypedPath(d, name + L"." + d.ofn->lpstrDefExt);
    std::error_code ec;
    const std::wstring title = d.ofn->lpstrTitle ? d.ofn->lpstrTitle : L"Save As";
    if (!fs::is_directory(full.parent_path(), ec)) {
        std::wstring message = Wide(full.parent_path()) + L"\nPath does not exist.\nCheck the path and try again.";
        MessageBoxW(h, message.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    // Accept has already opened a single typed name that is a folder. The path can still be one
    // after the default extension was added, or when it is the first of several quoted names.
    if (fs::is_directory(full, ec)) {
        Navigate(h, d, full);
        return;
    }
    const bool exists = fs::exists(full, ec);
    if (exists && (d.ofn->Flags & OFN_OVERWRITEPROMPT)) {
        std::wstring message = Wide(full.filename()) + L" already exists.\nDo you want to replace it?";
        // Any answer but Yes leaves the dialog open with the name still in the field.
        if (MessageBoxW(h, message.c_str(), title.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
    }
    if (!exists && (d.ofn->Flags & OFN_CREATEPROMPT)) {
        std::wstring message = Wide(full.filename()) + L" does not exist.\nDo you want to create it?";
        if (MessageBoxW(h, message.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    EndDialog(h, Store(d, {full}) ? IDOK : IDABORT);
}

// The names of the field: a name that exists as it stands is taken whole ('"' is legal in a
// name), else the text splits into its quoted names.
std::vector<std::wstring> TypedNames(const FileDialog& d, const std::wstring& text)
{
    std::vector<std::wstring> names = Names(text);
    // Plain text without quotes or outer spaces needs no look at the disk.
    if (names.size() == 1 && names[0] == text)
        return names;
    size_t b = text.find_first_not_of(L' '), e = text.find_last_not_of(L' ');
    if (b == std::wstring::npos)
        return names;
    std::wstring whole = text.substr(b, e - b + 1);
    std::error_code ec;
    // If a file called say "hi".txt exists, the text is that one name; if not, Names has reduced
    // it to hi.
    if (fs::exists(TypedPath(d, whole), ec))
        return {whole};
    return names;
}

void Accept(HWND h, FileDialog& d)
{
    std::wstring text = WindowText(GetDlgItem(h, IDC_OFN_FILENAME));
    // The unchanged text proves the picked paths are still meant, so they are returned without
    // parsing the field. One edited character sends the text through TypedNames instead. A save
    // always takes the typed route, because its extension and overwrite rules are applied there.
    if (!d.picked.empty() && text == d.pickedText && !d.save) {
        std::vector<fs::path> files = d.picked;
        if (files.size() > 1 && !Multi(d))
            files.resize(1);
        EndDialog(h, Store(d, files) ? IDOK : IDABORT);
        return;
    }
    std::vector<std::wstring> names = TypedNames(d, text);
    if (names.empty()) {
        // Enter on a folder of the list opens it.
        if (const Entry* folder = SelectedFolder(h, d))
            Navigate(h, d, folder->path);
        return;
    }
    if (names.size() == 1) {
        fs::path full = TypedPath(d, names[0]);
        std::error_code ec;
        if (fs::is_directory(full, ec)) {
            Navigate(h, d, full);
            return;
        }
        if (names[0].find_first_of(L"*?") != std::wstring::npos) {
            // A typed pattern such as "*.log" filters the list once. It is put in at the current
            // index, where Shown looks, and taken out after listing, so the filters match the rows
            // of the type combo again. The next List goes back to the chosen filter.
            d.filters.insert(d.filters.begin() + static_cast<long>(d.filter), Filter{names[0], {names[0]}});
            List(h, d);
            d.filters.erase(d.filters.begin() + static_cast<long>(d.filter));
            return;
        }
    }
    // Several quoted names can reach this point in a save; only the first is used.
    if (d.save) {
        AcceptSaveName(h, d, names[0]);
        return;
    }
    std::vector<fs::path> files;
    for (const std::wstring& name : names) {
        fs::path full = TypedPath(d, name);
        std::error_code ec;
        bool exists = fs::exists(full, ec);
        // A name typed without an extension gets the default one, unless it names a file as it is.
        if (!exists && full.extension().empty() && d.ofn->lpstrDefExt && *d.ofn->lpstrDefExt) {
            full = TypedPath(d, name + L"." + d.ofn->lpstrDefExt);
            exists = fs::exists(full, ec);
        }
        bool folderExists = fs::is_directory(full.parent_path(), ec);
        // The two flags are independent: without OFN_FILEMUSTEXIST a new name is accepted, and
        // without OFN_PATHMUSTEXIST even one in a folder that does not exist. The first name that
        // fails stops the whole answer and keeps the dialog open.
        if ((!exists && (d.ofn->Flags & OFN_FILEMUSTEXIST)) || (!folderExists && (d.ofn->Flags & OFN_PATHMUSTEXIST))) {
            std::wstring message = Wide(full.filename()) + L"\nFile not found.\nCheck the file name and try again.";
            MessageBoxW(h, message.c_str(), L"Open", MB_OK | MB_ICONWARNING);
            return;
        }
        files.push_back(full);
    }
    if (files.size() > 1 && !Multi(d))
        files.resize(1);
    // Store writes d.folder once in front of all the names, and typed names may point outside the
    // folder shown.
    if (files.size() > 1)
        d.folder = files[0].parent_path();
    EndDialog(h, Store(d, files) ? IDOK : IDABORT);
}

// The selected names go into the file-name edit, quoted when there are several.
void SelectionToEdit(HWND h, FileDialog& d)
{
    HWND list = GetDlgItem(h, IDC_OFN_LIST);
    std::vector<std::wstring> names;
    std::vector<fs::path> paths;
    for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
        // The two list styles answer different messages, so the test must agree with the style
        // MakeTemplate chose from the same flag.
        bool selected = Multi(d) ? SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0
                                 : SendMessageW(list, LB_GETCURSEL, 0, 0) == i;
        size_t index = static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        if (selected && index < d.entries.size() && !d.entries[index].folder) {
            names.push_back(d.entries[index].name);
            paths.push_back(d.entries[index].path);
        }
    }
    std::wstring text;
    if (names.size() == 1) {
        text = names[0];
    } else {
        for (const std::wstring& n : names)
            text += (text.empty() ? L"\"" : L" \"") + n + L"\"";
    }
    // Folders are left out above, so selecting only folders changes neither the field nor the
    // picked files. The text and the paths are set together because Accept compares one to decide
    // about the other.
    if (!names.empty()) {
        SetDlgItemTextW(h, IDC_OFN_FILENAME, text.c_str());
        d.picked = std::move(paths);
        d.pickedText = text;
    }
}

void Command(HWND h, FileDialog& d, WORD id, WORD code)
{
    switch (id) {
    case IDOK: Accept(h, d); break;
    case IDCANCEL: EndDialog(h, IDCANCEL); break;
    case IDC_OFN_UP: Up(h, d); break;
    case IDC_OFN_HIDDEN:
        // The listing is read again from disk, since hidden entries were never stored.
        d.showHidden = IsDlgButtonChecked(h, IDC_OFN_HIDDEN) == BST_CHECKED;
        List(h, d);
        break;
    case IDC_OFN_PLACES:
        if (code == CBN_SELCHANGE) {
            LRESULT sel = SendDlgItemMessageW(h, IDC_OFN_PLACES, CB_GETCURSEL, 0, 0);
            // A row past the places is the extra one for the current folder; choosing it only sets
            // the combo again.
            if (sel >= 0 && static_cast<size_t>(sel) < d.places.size())
                Navigate(h, d, d.places[static_cast<size_t>(sel)].path);
            else
                ShowLookIn(h, d);
        }
        break;
    case IDC_OFN_LIST:
        if (code == LBN_SELCHANGE) {
            SelectionToEdit(h, d);
        } else if (code == LBN_DBLCLK) {
            HWND list = GetDlgItem(h, IDC_OFN_LIST);
            LRESULT caret = SendMessageW(list, Multi(d) ? LB_GETCARETINDEX : LB_GETCURSEL, 0, 0);
            // With no row, the index is set past the end, so the double click is handled like the
            // default button.
            size_t index = caret < 0 ? d.entries.size() : static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(caret), 0));
            if (index < d.entries.size() && d.entries[index].folder)
                Navigate(h, d, d.entries[index].path);
            else
                Accept(h, d);
        }
        break;
    case IDC_OFN_FILTER:
        if (code == CBN_SELCHANGE) {
            LRESULT sel = SendDlgItemMessageW(h, IDC_OFN_FILTER, CB_GETCURSEL, 0, 0);
            // No selection falls back to the first filter, which keeps the index valid.
            d.filter = sel < 0 ? 0 : static_cast<size_t>(sel);
            List(h, d);
        }
        break;
    default: break;
    }
}

void Init(HWND h, FileDialog& d)
{
    // The backspace handler finds the FileDialog through this property, so it is set before the
    // controls are subclassed. FileDialogProc removes it on WM_DESTROY.
    SetPropW(h, L"gui.ofn.dialog", &d);
    d.places = FilePlaces();
    // These rows must be in the combo before the first List, because ShowLookIn counts on them
    // being there and adds its own row after them.
    for (const Place& p : d.places) {
        std::wstring label = PlaceLabel(p.label, p.path);
        SendDlgItemMessageW(h, IDC_OFN_PLACES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    }
    GoUpOnBackspace(GetDlgItem(h, IDC_OFN_LIST));
    GoUpOnBackspace(GetDlgItem(h, IDC_OFN_FILENAME));
    for (const Filter& f : d.filters)
        SendDlgItemMessageW(h, IDC_OFN_FILTER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
    SendDlgItemMessageW(h, IDC_OFN_FILTER, CB_SETCURSEL, d.filter, 0);
    List(h, d);
    // A name the caller put in the buffer comes up in the edit.
    if (d.ofn->lpstrFile && d.ofn->lpstrFile[0])
        SetDlgItemTextW(h, IDC_OFN_FILENAME, d.ofn->lpstrFile);
    // FileDialogProc answers WM_INITDIALOG with FALSE so that the dialog manager leaves this focus
    // alone.
    SetFocus(GetDlgItem(h, IDC_OFN_FILENAME));
}

bool Hooked(const FileDialog& d)
{
    return (d.ofn->Flags & OFN_ENABLEHOOK) && d.ofn->lpfnHook;
}

// Explorer style: the hook is the procedure of an empty child dialog inside the frame.
bool HookedChild(const FileDialog& d)
{
    return Hooked(d) && (d.ofn->Flags & OFN_EXPLORER);
}

INT_PTR CALLBACK HookChildProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_INITDIALOG)
        SetWindowLongPtrW(h, DWLP_USER, l);
    auto* d = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(h, DWLP_USER));
    if (!d)
        return FALSE;
    // The child was created with the FileDialog as its parameter, but the hook expects the
    // OPENFILENAMEW, so that is passed in its place for this one message.
    if (m == WM_INITDIALOG)
        return static_cast<INT_PTR>(d->ofn->lpfnHook(h, m, w, reinterpret_cast<LPARAM>(d->ofn)));
    return static_cast<INT_PTR>(d->ofn->lpfnHook(h, m, w, l));
}

void CreateHookChild(HWND frame, FileDialog& d)
{
    DialogTemplate t;
    t.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT;
    // CreateDialogIndirectParamW runs the hook's WM_INITDIALOG before it returns, so the hook may
    // already have closed the frame by the next line.
    CreateDialogIndirectParamW(nullptr, &t, frame, HookChildProc, reinterpret_cast<LPARAM>(&d));
    // The hook may move the focus; the name edit keeps it unless the hook ended the dialog.
    if (IsWindow(frame))
        SetFocus(GetDlgItem(frame, IDC_OFN_FILENAME));
}

INT_PTR CALLBACK FileDialogProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_INITDIALOG)
        SetWindowLongPtrW(h, DWLP_USER, l);
    auto* d = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(h, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no state yet and get the default handling.
    if (!d)
        return FALSE;
    // True only for the older style, where the hook sees the frame's own messages. A hook in the
    // Explorer style gets those of its child dialog instead.
    bool hooked = Hooked(*d) && !HookedChild(*d);
    if (m == WM_INITDIALOG) {
        Init(h, *d);
        if (HookedChild(*d))
            CreateHookChild(h, *d);
        else if (hooked)
            d->ofn->lpfnHook(h, m, w, reinterpret_cast<LPARAM>(d->ofn));
        return FALSE;
    }
    // A nonzero answer from the hook means it has dealt with the message, and the handling below
    // is skipped.
    if (hooked && d->ofn->lpfnHook(h, m, w, l))
        return TRUE;
    if (m == WM_COMMAND) {
        Command(h, *d, LOWORD(w), HIWORD(w));
        return TRUE;
    }
    if (m == WM_DRAWITEM && w == IDC_OFN_LIST) {
        DrawEntry(*d, *reinterpret_cast<const DRAWITEMSTRUCT*>(l));
        // The TRUE returned by a dialog procedure only says that the message was handled; its
        // result is passed through DWLP_MSGRESULT.
        SetWindowLongPtrW(h, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    if (m == WM_DESTROY)
        RemovePropW(h, L"gui.ofn.dialog");
    return FALSE;
}

DialogTemplate MakeTemplate(const FileDialog& d)
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    t.cx = 320;
    t.cy = 212;
    t.title = d.ofn->lpstrTitle ? d.ofn->lpstrTitle : d.save ? L"Save As" : L"Open";
    // The rows are drawn by DrawEntry, but the list keeps its strings as well. LBS_EXTENDEDSEL
    // must follow Multi, which decides elsewhere which selection messages are sent.
    DWORD listStyle = LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                      (Multi(d) ? LBS_EXTENDEDSEL : 0);
    t.items = {
        {WC_STATIC, -1, L"Look &in:", SS_LEFT, 0, 7, 9, 40, 10},
        {WC_COMBOBOX, IDC_OFN_PLACES, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 50, 7, 200, 100},
        {WC_BUTTON, IDC_OFN_UP, L"&Up", BS_PUSHBUTTON | WS_TABSTOP, 0, 256, 6, 57, 14},
        {WC_STATIC, IDC_OFN_FOLDER, L"", SS_LEFT | SS_ENDELLIPSIS, 0, 7, 25, 306, 10},
        {WC_LISTBOX, IDC_OFN_LIST, L"", listStyle, 0, 7, 37, 306, 120},
        {WC_BUTTON, IDC_OFN_HIDDEN, L"Show &hidden files", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 7, 160, 150, 10},
        {WC_STATIC, -1, L"File &name:", SS_LEFT, 0, 7, 176, 50, 10},
        {WC_EDIT, IDC_OFN_FILENAME, L"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 60, 174, 186, 12},
        {WC_STATIC, -1, L"Files of &type:", SS_LEFT, 0, 7, 194, 50, 10},
        {WC_COMBOBOX, IDC_OFN_FILTER, L"", CBS_DROPDOWNLIST | WS_TABSTOP, 0, 60, 192, 186, 80},
        {WC_BUTTON, IDOK, d.save ? L"&Save" : L"&Open", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 256, 173, 57, 14},
        {WC_BUTTON, IDCANCEL, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 256, 191, 57, 14},
    };
    return t;
}

} // namespace

} // namespace gui

using namespace gui;

namespace {

BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save)
{
    t_lastError = 0;
    // A struct shorter than the full one by up to a pointer and two DWORDs is still accepted;
    // anything smaller fails before a dialog appears.
    if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW) - sizeof(void*) - 2 * sizeof(DWORD)) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    FileDialog d;
    d.ofn = ofn;
    d.save = save;
    d.filters = ParseFilters(ofn->lpstrFilter);
    // An index of 2 picks filters[1]; 0 or a number past the end picks the first filter.
    d.filter = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= d.filters.size() ? ofn->nFilterIndex - 1 : 0;
    // Never the current folder, which is the program's own folder in the main program.
    std::error_code ec;
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
        d.folder = FromWide(ofn->lpstrInitialDir);
    // A missing or unusable initial folder is replaced without an error.
    if (d.folder.empty() || !fs::is_directory(d.folder, ec))
        d.folder = FileDialogStartFolder();
    DialogTemplate t = MakeTemplate(d);
    // The call returns only after the dialog has closed, so the pointers to the local d held by
    // the windows stay valid as long as they are used.
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &t, ofn->hwndOwner, FileDialogProc, reinterpret_cast<LPARAM>(&d));
    if (result == IDOK && !d.chosenFolder.empty())
        RememberChosenFolder(d.chosenFolder);
    return result == IDOK;
}

} // namespace

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn)
{
    return RunFileDialog(ofn, false);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn)
{
    // Cleared in the caller's own struct, so that Multi is false for the whole run and the list is
    // built for a single selection.
    ofn->Flags &= ~static_cast<DWORD>(OFN_ALLOWMULTISELECT);
    return RunFileDialog(ofn, true);
}

// Each run resets the code first, so 0 after a FALSE result means the user cancelled. The value
// belongs to the calling thread.
DWORD CommDlgExtendedError()
{
    return t_lastError;
}
