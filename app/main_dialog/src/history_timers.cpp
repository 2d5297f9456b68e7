// The output-folder history and its file, the window's timers, the menu bar and its texts, the
// web pages of the Help menu and the account client's update and message checks.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"

#include "orvid/orvid_client.h"
#include "gui/menu.h"
#include "gui/shellapi.h"
#include "gui/window.h"
#include "win/code_pages.h"
#include "win/file.h"
#include "win/file_ops.h"
#include "win/folder.h"
#include "win/process.h"
#include "win/registry.h"

#include <string>

using namespace main_dialog;

namespace {

// False for bytes that are not UTF-8.
bool FromUtf8(const std::string& bytes, CString& text)
{
    // Emptied first, so the text is also empty when the bytes are refused.
    text.Empty();
    if (bytes.empty())
        return true;
    const int length = static_cast<int>(bytes.size());
    // The first call only measures, and gives 0 when a byte sequence is invalid. The length is
    // passed explicitly, so no terminator is counted: the two bytes of "é" give a length of 1.
    const int wide = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (wide <= 0)
        return false;
    std::wstring out(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, out.data(), wide);
    text = out.c_str();
    return true;
}

bool IsWebAddress(const CString& address)
{
    CString lower = address;
    lower.MakeLower();
    return lower.Left(7) == L"http://" || lower.Left(8) == L"https://";
}

// The program's own window (never one of another process that shares a title).
bool IsOwnWindow(HWND window)
{
    if (!window || !::IsWindow(window))
        return false;
    // Stays 0 if the window vanishes before the next call, and so does not match this process.
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    return process == ::GetCurrentProcessId();
}

} // namespace

// Loading, saving and clearing all take the path from here, so they work on the same file. The
// file name must stay spelled as it is, or histories already saved would no longer be found.
CString CQuixaKVDlg::HistoryFilePath() const
{
    CQuixaKVApp* app = QuixaApp();
    return (app ? app->m_productDataFolder : CString()) + L"\\History\\histroy.dat";
}

// Builds the list in a fixed order: the current folder if there is one, the file's lines, then the
// two entries IDS_BROWSE and IDS_CLEAR. SaveOutputFolderHistory relies on those two being last.
// When the file cannot be opened, the documents folder takes the place of the saved ones and the
// result is FALSE.
BOOL CQuixaKVDlg::LoadOutputFolderHistory(std::list<CString>& history, const CString& currentFolder)
{
    history.clear();
    HANDLE file = ::CreateFileW(HistoryFilePath(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CQuixaKVApp* app = QuixaApp();
        history = {app ? app->m_documentsFolder : CString(), L"IDS_BROWSE", L"IDS_CLEAR"};
        return FALSE;
    }
    if (!currentFolder.IsEmpty())
        history.push_back(currentFolder);
    // The file is gathered whole before it is split, because a 4096-byte block can end in the
    // middle of a line or of a multi-byte character.
    std::string content;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    ::CloseHandle(file);
    // Whole lines of any length; a line that is not UTF-8 is passed over.
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // A last line without a line feed runs to the end of the content; start then becomes size
        // + 1 and the loop ends.
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        // Saving writes a bare line feed, but a file with CR LF line ends gives the same folders.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        CString folder;
        if (!line.empty() && FromUtf8(line, folder))
            history.push_back(folder);
        start = end + 1;
    }
    history.push_back(L"IDS_BROWSE");
    history.push_back(L"IDS_CLEAR");
    return TRUE;
}

BOOL CQuixaKVDlg::SaveOutputFolderHistory(const std::list<CString>& history)
{
    CQuixaKVApp* app = QuixaApp();
    const CString data = app ? app->m_productDataFolder : CString();
    // The data folder comes first: CreateDirectoryW makes only the last folder of a path, so
    // History cannot be created before its parent exists.
    for (const CString& folder : {data, data + L"\\History"})
        if (::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
            ::CreateDirectoryW(folder, nullptr);
    HANDLE file = ::CreateFileW(HistoryFilePath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    // The last two entries are the browse and clear commands and are not saved: a list of 5 writes
    // 3 lines. Below 2 entries the count is set to 0, since the unsigned subtraction would wrap to
    // a huge number.
    const size_t folders = history.size() >= 2 ? history.size() - 2 : 0;
    size_t index = 0;
    for (const CString& folder : history) {
        if (index++ >= folders)
            break;
        const std::string line = ::ToUtf8(folder) + "\n";
        DWORD written = 0;
        ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        ::FlushFileBuffers(file);
    }
    ::CloseHandle(file);
    return TRUE;
}

BOOL CQuixaKVDlg::ClearOutputFolderHistory()
{
    // CREATE_ALWAYS cuts an existing file to zero length, so opening and closing it is all the
    // clearing there is. The list in memory is not touched here.
    HANDLE file = ::CreateFileW(HistoryFilePath(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    ::CloseHandle(file);
    SelectCurrentOutputFolder();
    return TRUE;
}

void CQuixaKVDlg::SetOutputFolder(const CString& folder)
{
    CQuixaKVApp& app = App();
    std::list<CString>& history = app.m_outputFolderHistory;
    // The comparison is exact: the same folder written in another letter case counts as a new
    // entry.
    for (const CString& entry : history) {
        if (entry == folder) {
            m_outputFolder = folder;
            SelectCurrentOutputFolder();
            return;
        }
    }
    // A new folder goes to the front, which keeps the two command entries at the end, and becomes
    // the default directory. An empty folder enters neither the history nor the settings.
    if (!folder.IsEmpty()) {
        history.push_front(folder);
        app.m_settings.defaultDirectory = folder;
    }
    m_outputFolder = folder;
}

// Brings the output folder, the box and the default directory setting into line with the history.
// The box is written only once its window exists, so this can run earlier.
void CQuixaKVDlg::SelectCurrentOutputFolder()
{
    CQuixaKVApp& app = App();
    const std::list<CString>& history = app.m_outputFolderHistory;
    CString& current = app.m_settings.defaultDirectory;
    bool matched = false;
    int index = 0;
    for (const CString& entry : history) {
        // The loop does not stop at a match, so when a folder is listed twice the index of the
        // later entry is kept.
        if (entry == current) {
            m_historyIndex = index;
            m_outputFolder = current;
            if (m_outputBox.m_hWnd)
                m_outputBox.SetWindowText(current);
            matched = true;
        }
        ++index;
    }
    // A default directory that is not in the history gives way to the first entry.
    if (!matched && !history.empty()) {
        m_outputFolder = history.front();
        if (m_outputBox.m_hWnd)
            m_outputBox.SetWindowText(m_outputFolder);
    }
    // Writes the outcome back to the settings, as current is a reference to the default directory.
    // With an empty history that is the output folder as it was.
    current = m_outputFolder;
}

// The period in milliseconds: 900000 is 15 minutes, 60000 is one minute. The short one needs a
// REG_DWORD value other than 0; if the key or the value cannot be read, the long one stands.
DWORD CQuixaKVDlg::HeraldPollingPeriod()
{
    DWORD period = 900000;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ORV Systems", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = 0;
        // The type is checked as well, because a short value of another type would also fit the
        // four bytes and read as a number.
        if (::RegQueryValueExW(key, L"LCEnableTesting", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && value != 0)
            period = 60000;
        ::RegCloseKey(key);
    }
    return period;
}

void CQuixaKVDlg::StartHeraldPolling(CWnd* window)
{
    if (!window || !window->m_hWnd)
        return;
    // Starting again drops the running timer, so the wait begins anew with a period freshly read
    // from the registry.
    window->KillTimer(main_timers::kHeraldPolling);
    window->SetTimer(main_timers::kHeraldPolling, HeraldPollingPeriod());
}

void CQuixaKVDlg::RefreshUnreadFlag()
{
    // Without the message service there is nothing unread.
    orvID::IOrvIDHerald* herald = orvID::GetOrvIDHerald();
    m_unread = herald && herald->GetUnreadMessageCount() != 0 ? 1 : 0;
    // Posted, not sent: the frame handles it after the current message is done.
    if (m_hWnd)
        PostMessage(WM_NCACTIVATE, 0, 0);
}

// Counts down first and shows the result after: with 2 seconds left a tick shows 1, in the
// singular text. The tick that reaches 0 still shows its text and then closes the program.
void CQuixaKVDlg::CountdownTick()
{
    --m_countdownSeconds;
    const CString format = m_countdownSeconds == 1
                               ? Text(L"ListCtrl", L"IDS_SHUT_DOWN_NO_S", L"The program will shut down after %d second!")
                               : Text(L"ListCtrl", L"IDS_SHUT_DOWN", L"The program will shut down after %d seconds!");
    CString text;
    text.Format(format, m_countdownSeconds);
    m_countdownText = text;
    if (m_countdownShow)
        m_countdownShow(text);
    if (m_countdownSeconds > 0)
        return;
    // Stopped before any window is closed: a close handler that runs a message loop could
    // otherwise let another tick in, with the count below 0.
    KillTimer(main_timers::kCountdown);
    // Only the windows the program itself remembered: never a window found by its title.
    for (HWND window : {m_countdownBoxWindow, m_disabledOptionsWindow, m_disabledTitleWindow, m_logViewerWindow})
        if (IsOwnWindow(window))
            ::SendMessageW(window, WM_CLOSE, 0, 0);
    // Posted, so the main window's own close comes after the windows above have handled theirs.
    PostMessage(WM_CLOSE, 0, 0);
}

void CQuixaKVDlg::TrackHover()
{
    FileListView& list = List();
    RECT client{};
    GetClientRect(&client);
    // The cursor position is in screen coordinates, so the client rectangle must be too before the
    // two are compared.
    ClientToScreen(&client);
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // A card drag or hover that left the window ends there.
    if ((list.HasHover() || list.IsDragging()) && !::PtInRect(&client, cursor)) {
        // Capture is released only if the main window holds it; another window's capture is left
        // alone.
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        list.ClearHover();
        // The condition above also holds for a hover alone, so the drag is asked for separately.
        if (list.IsDragging())
            list.CancelDrag();
    }
    // HoverWindow is null while the card list's context menu is hidden, so capture moves only to a
    // menu on screen.
    if (list.IsPointOutside(cursor))
        if (HWND hover = list.HoverWindow())
            ::SetCapture(hover);
}

// Polling repeats, while the three other unread timers run once: each is killed at its first tick.
void CQuixaKVDlg::OnTimer(UINT_PTR id)
{
    switch (id) {
    case main_timers::kCountdown:
        CountdownTick();
        break;
    case main_timers::kHeraldPolling:
    case main_timers::kUnreadStartup:
        RefreshUnreadFlag();
        if (id == main_timers::kUnreadStartup)
            KillTimer(id);
        break;
    case main_timers::kUnreadSoon:
    case main_timers::kUnreadLater:
        KillTimer(id);
        RefreshUnreadFlag();
        break;
    case main_timers::kHover:
        TrackHover();
        break;
    default:
        break;
    }
    // Runs for every id, so the base class also sees the timers handled above.
    Default();
}

// Loads the menu once and afterwards only replaces texts in place, so it can be called again to
// apply another language. If the menu cannot be loaded, nothing is changed.
void CQuixaKVDlg::ApplyMenuTexts()
{
    if (!m_menuBar.GetSafeHmenu() && !m_menuBar.LoadMenu(kMainMenuId))
        return;
    HMENU bar = m_menuBar.GetSafeHmenu();
    struct Popup {
        UINT position;
        LPCWSTR key;
        LPCWSTR text;
    };
    const Popup popups[] = {{0, L"IDS_FILE", L"  File"}, {1, L"IDS_TOOL", L"  Tools"}, {2, L"IDS_HELP", L"  Help"}};
    // Popups are addressed by position, as the array's numbers 0 to 2 do. MF_POPUP makes
    // ModifyMenuW take a submenu handle, so the present one is passed back in; otherwise the popup
    // would lose its items.
    for (const Popup& popup : popups)
        if (HMENU sub = ::GetSubMenu(bar, static_cast<int>(popup.position)))
            ::ModifyMenuW(bar, popup.position, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub),
                          MenuText(popup.key, popup.text));
    struct Item {
        UINT command;
        LPCWSTR key;
        LPCWSTR text;
    };
    using namespace main_cmds;
    const Item items[] = {
        {kAddVideo, L"IDS_FILE_ADD_VIDEO", L"Add Video Files..."},
        {kAddFolder, L"IDS_FILE_ADD_FOLDER", L"Add Folder..."},
        {kRemoveSelected, L"IDS_FILE_REMOVE_SELECT_VIDEO", L"Remove Selected Video Files"},
        {kRemoveAll, L"IDS_FILE_REMOVEALL", L" Remove All"},
        {kExit, L"IDS_FILE_EXIT", L"Exit"},
        {kConversionLog, L"IDS_SHOW_CUR_LOG", L"Show Current Log12"},
        {kOptions, L"IDS_TOOLS_OPTIONS", L"Options"},
        {kHelpTopics, L"IDS_HELP_TOPICS", L"Help Contents"},
        {kManageAccount, L"IDS_HELP_MANAGEACCOUNT", L"Manage orvID Account..."},
        {kCheckUpdate, L"IDS_HELP_CHECK_UPDATE", L"Check for Updates"},
        {kCheckMessages, L"IDS_HELP_CHECK_MESSAGES", L"Check for Messages"},
        {kProductSupport, L"IDS_HELP_PRODUCTSUPPORT", L"Product Support and Resources"},
        {kCustomerSupport, L"IDS_HELP_CUSTOMERSUPPORT", L"Customer Support"},
        {kOrvProducts, L"IDS_HELP_ORVPRODUCT", L"ORV Products"},
        {kCommunity, L"IDS_HELP_ORV_COMMUNITY", L"Lumora Community"},
        {kFacebook, L"IDS_HELP_FACEBOOK", L"Social Network"},
        {kTwitter, L"IDS_HELP_TWITTER", L"Microblog"},
        {kAbout, L"IDS_HELP_ABOUT", L"About Lumora Video Converter 5"},
    };
    for (const Item& item : items) {
        // ModifyMenuW sets an item's state along with its text, so the greyed and disabled bits
        // are read first and passed on. Without this a new text would enable a greyed command.
        // Other state bits, such as a check mark, are not carried over.
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STATE;
        const UINT state = ::GetMenuItemInfoW(bar, item.command, FALSE, &info) ? info.fState : 0;
        ::ModifyMenuW(bar, item.command, MF_BYCOMMAND | MF_STRING | (state & (MF_GRAYED | MF_DISABLED)), item.command,
                      MenuText(item.key, item.text));
    }
    if (::GetMenu(m_hWnd) != bar) {
        ::SetMenu(m_hWnd, bar);
        ::DrawMenuBar(m_hWnd);
    }
}

// The language file's entry for the key wins and the address in the table is only its default. A
// key outside the table has an empty default.
CString CQuixaKVDlg::PageAddress(LPCWSTR addressKey)
{
    struct Page {
        LPCWSTR key;
        LPCWSTR address;
    };
    static const Page kPages[] = {
        {L"IDS_ORVKV_HELP_CONTENTS", L"https://www.orv-systems.example/lumora-video-converter/help"},
        {L"IDS_ORVKV_HELP_MANAGEACCOUNT", L"https://www.orv-systems.example/lumora-video-converter/help"},
        {L"IDS_ORVKV_HELP_PRODUCT_SUPPORT", L"https://www.orv-systems.example/lumora-video-converter/support"},
        {L"IDS_ORVKV_HELP_CUSTOMER_SUPPORT", L"https://www.orv-systems.example/support"},
        {L"IDS_ORVKV_HELP_ORV_PRODUCTS", L"https://www.orv-systems.example/products"},
    };
    for (const Page& page : kPages)
        if (CString(page.key) == addressKey)
            return MenuText(page.key, page.address);
    return MenuText(addressKey, L"");
}

void CQuixaKVDlg::OpenPage(const wchar_t* addressKey)
{
    // The address can come from the language file and so can be any text; an empty one also fails
    // the check below, and nothing opens.
    const CString address = PageAddress(addressKey);
    // Only web addresses go to the shell; a failure is not reported.
    if (IsWebAddress(address))
        ::ShellExecuteW(m_hWnd, L"open", address, nullptr, nullptr, SW_SHOW);
}

LRESULT CQuixaKVDlg::OnShowHelp(WPARAM, LPARAM)
{
    OpenPage(L"IDS_ORVKV_HELP_CONTENTS");
    return 0;
}

// Posts the same close message as the end of the countdown, so both ways out run through the
// window's WM_CLOSE handling.
void CQuixaKVDlg::OnExit() { PostMessage(WM_CLOSE, 0, 0); }
void CQuixaKVDlg::OnHelpTopics() { OpenPage(L"IDS_ORVKV_HELP_CONTENTS"); }
void CQuixaKVDlg::OnManageAccount() { OpenPage(L"IDS_ORVKV_HELP_MANAGEACCOUNT"); }
void CQuixaKVDlg::OnProductSupport() { OpenPage(L"IDS_ORVKV_HELP_PRODUCT_SUPPORT"); }
void CQuixaKVDlg::OnCustomerSupport() { OpenPage(L"IDS_ORVKV_HELP_CUSTOMER_SUPPORT"); }
void CQuixaKVDlg::OnOrvProducts() { OpenPage(L"IDS_ORVKV_HELP_ORV_PRODUCTS"); }

// Without an account client no check starts, but the unread timers are set again all the same.
void CQuixaKVDlg::OnCheckUpdates()
{
    if (orvID::IOrvIDClient* client = orvID::GetOrvIDClient())
        client->CheckForUpdates(m_hWnd, 1, true);
    RearmUnreadTimers();
}

// As with the update check, the timers are set again even when there is no message service to
// open.
void CQuixaKVDlg::OnCheckMessages()
{
    if (orvID::IOrvIDHerald* herald = orvID::GetOrvIDHerald())
        herald->OpenMessageCenter();
    RearmUnreadTimers();
}
