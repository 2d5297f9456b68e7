// The main window's small commands: the community links, the output-folder browse, hiding the
// preview panel, the other items' output paths and the soon-again look at the unread messages.
#include "main_dialog/main_dialog.h"

#include "app_object/quixa_app.h"
#include "app_object/web_address.h"
#include "skin/ini_values.h"
#include "skinkit/browse_dialog.h"

#include "gui/shellapi.h"

#include <algorithm>

namespace {

// HidePreviewPanel walks this list and skips an id that has no control in the window, so an id may
// stay here after its control has left the template.
constexpr int kPreviewPanelIds[] = {1243, 1270, 1213, 1245, 1227, 1229, 1233, 1231, 1237, 1268, 1239,
                                    1187, 1207, 1251, 1211, 1143, 1208, 1212, 1209, 1210, 1206};
constexpr UINT kUnreadSoonMs = 1000;
constexpr UINT kUnreadLaterMs = 10000;

// Reads one text from the language file. Without an application object the read still runs, with
// an empty file name and the same default text.
CString LanguageText(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText)
{
    CQuixaKVApp* app = QuixaApp();
    return ReadIniString(section, key, defaultText, app ? app->GetLanguageFile() : CString());
}

// Opens a community address of the language file: web addresses only, failures unreported.
void OpenCommunityAddress(LPCWSTR key, LPCWSTR defaultAddress)
{
    const CString address = LanguageText(L"QXKVMenuBar", key, defaultAddress);
    // The shell's open verb would also start a program or open a document, and this text comes
    // from a file on disk. The check therefore has to stay ahead of the call.
    if (IsWebAddress(address))
        ::ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

void CQuixaKVDlg::OnCommunity()
{
    OpenCommunityAddress(L"IDS_ORVKV_ORV_COMMUNITY", L"https://community.orv-systems.example/");
}

void CQuixaKVDlg::OnFacebook()
{
    OpenCommunityAddress(L"IDS_ORVKV_FACEBOOK", L"https://social.orv-systems.example/facebook");
}

void CQuixaKVDlg::OnTwitter()
{
    OpenCommunityAddress(L"IDS_ORVKV_TWITTER", L"https://social.orv-systems.example/twitter");
}

// The folder goes both ways: when not empty it is the starting selection, and it is overwritten
// only on OK. After any other answer the caller still has its own value.
INT_PTR CQuixaKVDlg::ChooseOutputFolder(const CString& title, CString& folder)
{
    CXTPBrowseDialog browse(this);
    browse.SetTitle(title);
    if (!folder.IsEmpty())
        browse.SetSelPath(folder);
    const INT_PTR answer = browse.DoModal();
    if (answer == IDOK)
        folder = browse.GetSelPath();
    return answer;
}

void CQuixaKVDlg::OnBrowseOutputFolder()
{
    // The dialog works on a copy, so a cancelled browse leaves the member, the saved default
    // directory, the history and the box as they were.
    CString folder = m_outputFolder;
    if (ChooseOutputFolder(LanguageText(L"OptionDlg", L"IDB_SELECT_DIR", L"Select Your Directory"), folder) != IDOK)
        return;
    m_outputFolder = folder;
    if (CQuixaKVApp* app = QuixaApp()) {
        app->m_settings.defaultDirectory = folder;
        std::list<CString>& history = app->m_outputFolderHistory;
        // A folder already in the history keeps its place and is not added twice; a new one goes
        // to the front.
        if (std::find(history.begin(), history.end(), folder) == history.end())
            history.push_front(folder);
    }
    if (m_outputBox.m_hWnd)
        m_outputBox.SetWindowText(folder);
}

void CQuixaKVDlg::HidePreviewPanel()
{
    for (int id : kPreviewPanelIds)
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(SW_HIDE);
}

// Gathers the output paths of every queued task but one. With the order 4, 7, 9 and item 7, the
// result holds the paths of 4 and 9, in queue order. Earlier contents of the vector are dropped.
void CQuixaKVDlg::CollectOtherOutputPaths(std::vector<CString>& paths, int itemId)
{
    paths.clear();
    TaskTable& tasks = Tasks();
    // Held through the whole walk, because both the order and the looked-up entries belong to the
    // shared table.
    TaskTable::Guard guard(tasks.TaskLock());
    const QueueOrder& order = tasks.Order();
    for (int32_t row = 0; row < order.count; ++row) {
        if (order.ids[row] == itemId)
            continue;
        if (const TaskEntry* entry = tasks.LookupTask(static_cast<uint32_t>(order.ids[row])))
            paths.push_back(entry->value.output);
    }
}

// Setting a timer whose id is already running on the window restarts it, so repeated calls push
// both looks back to 1 and 10 seconds from now and do not add timers.
void CQuixaKVDlg::ScheduleUnreadRefresh()
{
    SetTimer(main_timers::kUnreadSoon, kUnreadSoonMs, nullptr);
    SetTimer(main_timers::kUnreadLater, kUnreadLaterMs, nullptr);
}
