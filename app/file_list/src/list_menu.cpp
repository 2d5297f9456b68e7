// The file list's right-click menu: its thirteen entries, their states by the selection and
// the tasks, and the four commands the list carries out itself (play, open the location,
// show the log, properties); the others go to the main window as WM_LIST_ACTION.
#include "file_list/qx_list_ctrl.h"

#include "main_messages/main_messages.h"
#include "engine/task_table.h"
#include "service/convert_service.h"
#include "service/data_folder.h"
#include "skin/ini_values.h"

#include "com/apartment.h"
#include "gui/shell_items.h"
#include "gui/shellapi.h"
#include "win/file_ops.h"

#include <algorithm>

namespace {

// One row of the menu table. The key is looked up in the language file's PopUpMenu section, and
// the text is handed along as its default.
struct MenuEntry {
    UINT id;        // 0: a separator
    LPCWSTR key;
    LPCWSTR text;
    int icon;       // index of the menu icon point, -1 none
};

// The rows give the order on screen. Where a row has an icon, its number equals the row's own
// position counted from 0 with separators included: Add is row 4 and uses icon 4. Inserting or
// moving a row therefore means renumbering the icons after it, and LoadSkinLayout fills just
// indexes 0 to 12.
const MenuEntry kMenu[] = {
    {ID_LIST_PLAY, L"IDS_Play", L"Play...", 0},
    {ID_LIST_OPEN_LOCATION, L"IDS_OpenFileLoation", L"Open File Location...", 1},
    {ID_LIST_SHOW_LOG, L"IDS_ShowLog", L"Show Log", -1},
    {0, nullptr, nullptr, -1},
    {ID_LIST_ADD, L"IDS_Add", L"Add...", 4},
    {ID_LIST_REMOVE, L"IDS_Remove", L"Remove", 5},
    {ID_LIST_REMOVE_ALL, L"IDS_RemoveAll", L"Remove All", 6},
    {0, nullptr, nullptr, -1},
    {ID_LIST_CONVERT_SELECTED, L"IDS_ConvertSelectedItems", L"Convert Selected Videos", 8},
    {ID_LIST_PAUSE_SELECTED, L"IDS_PauseSelectedItems", L"Pause Selected Videos", 9},
    {ID_LIST_STOP_SELECTED, L"IDS_StopSelectedItems", L"Stop Selected Videos", 10},
    {0, nullptr, nullptr, -1},
    {ID_LIST_PROPERTIES, L"IDS_Properties", L"Properties...", 12},
};

// A folder with this name does not count as a file, nor does a path whose attributes cannot be
// read.
bool FileExists(const CString& path)
{
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Accepts both kinds of slash and gives -1 when there is neither; for "C:\a/b.mp4" the result is
// 4.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/')); }

// Prefers the path as the user added it and falls back to the task's input when that is empty.
CString SourceOf(const ListFile_Process& task) { return task.sourceAsAdded.IsEmpty() ? task.input : task.sourceAsAdded; }

} // namespace

// Called from PreSubclassWindow. The flag makes a second call do nothing, so the rows are not
// appended twice.
void CQXListCtrl::BuildMenu()
{
    if (m_menuBuilt)
        return;
    for (const MenuEntry& e : kMenu) {
        // Separators have null key and text, so they must be handled before the language lookup
        // below.
        if (!e.id) {
            m_menu.AppendItem(CString(), 0, 0, nullptr, SKINMENU_SEPARATOR);
            continue;
        }
        const CString text = ReadIniString(L"PopUpMenu", e.key, e.text, m_context.languageFile);
        // An index of -1 must not reach the icon array; such a row gets the point 0,0 and an icon
        // flag of 0.
        const POINT icon = e.icon >= 0 ? m_menuIcons[e.icon] : POINT{0, 0};
        m_menu.AppendItem(text, e.id, e.icon >= 0 ? 1 : 0, nullptr, SKINMENU_NOFLAGS, CString(), icon.x, icon.y);
    }
    // The controls picture may not be set yet at this point; SetControlsDC and LoadSkinColors pass
    // it to the menu again later.
    m_menu.SetImageSource(m_controls);
    m_menu.CreateMenuWindow(this, 0, 0, 250, 300);
    m_menuBuilt = 1;
}

// Moves the icons to the coordinates LoadSkinLayout has just read. Caption and enabled state are
// passed back unchanged, because ModifyItem takes the whole item and not just the icon. Rows
// without an icon and rows the menu does not hold are skipped.
void CQXListCtrl::RefreshMenuIcons()
{
    for (const MenuEntry& e : kMenu) {
        STRU_BUTTONINFO* item = e.id && e.icon >= 0 ? m_menu.FindItem(e.id) : nullptr;
        if (item)
            m_menu.ModifyItem(e.id, 1, item->text, item->disabled ? SKINMENU_DISABLED : SKINMENU_NOFLAGS,
                              m_menuIcons[e.icon].x, m_menuIcons[e.icon].y);
    }
}

// Sets each row's caption and enabled state just before the menu opens. contextKind is the task
// kind of the card under the pointer, or -1 when there is none, which matches no kind and so
// disables Show Log and Properties.
void CQXListCtrl::UpdateMenuStates(int contextKind)
{
    std::vector<UINT> selected;
    int first = -1, last = -1;
    GetSelectedPositions(selected, first, last);
    // The first selected position, or -1 with no selection. It outlives this call: open location,
    // show log and properties read it when their command runs.
    m_menuTarget = first;
    const std::vector<int32_t> selection(selected.begin(), selected.end());
    const CConvertService* service = m_context.service;
    const bool any = !selection.empty();
    const bool one = selection.size() == 1;
    // Add is available at any time. The other rows need a selection, Remove All included, although
    // that one then asks about all items and not only the selected ones.
    auto state = [&](UINT id) -> bool {
        if (id == ID_LIST_ADD)
            return true;
        if (!any)
            return false;
        switch (id) {
        case ID_LIST_PLAY:
        case ID_LIST_OPEN_LOCATION:
            // With exactly one card selected, "has completed" means that this very card is
            // completed. Uploads and disc tasks are ruled out by the kind of the card under the
            // pointer.
            return service && service->SelectionHasCompleted(selection) && contextKind != TASK_UPLOAD &&
                   contextKind != TASK_BURN_DVD && contextKind != TASK_ISO && one;
        // Several cards may be selected here; ShowItemLog then takes the first of them.
        case ID_LIST_SHOW_LOG: return contextKind == TASK_CONVERT;
        case ID_LIST_REMOVE: return service && service->SelectionAllInactive(selection);
        case ID_LIST_REMOVE_ALL: return service && service->AllItemsInactive();
        case ID_LIST_CONVERT_SELECTED: return service && service->SelectionHasIdleItem(selection);
        case ID_LIST_PAUSE_SELECTED: return service && service->SelectionHasRunningItem(selection);
        case ID_LIST_STOP_SELECTED: return service && service->SelectionHasActiveItem(selection);
        case ID_LIST_PROPERTIES: return contextKind == TASK_CONVERT && one;
        default: return false;
        }
    };
    for (const MenuEntry& e : kMenu) {
        if (!e.id)
            continue;
        // Captions are read again at each opening, so a changed language file shows without
        // rebuilding the menu.
        const CString text = ReadIniString(L"PopUpMenu", e.key, e.text, m_context.languageFile);
        const POINT icon = e.icon >= 0 ? m_menuIcons[e.icon] : POINT{0, 0};
        m_menu.ModifyItem(e.id, e.icon >= 0 ? 1 : 0, text, state(e.id) ? SKINMENU_NOFLAGS : SKINMENU_DISABLED, icon.x,
                          icon.y);
    }
    // OnRButtonUp changes selection flags without repainting the cards; this call brings the new
    // selection to the screen.
    if (m_hWnd)
        Invalidate(FALSE);
}

// A right click on a selected card keeps the whole selection, so a command can apply to several
// cards. A click on an unselected card selects that card alone, and a click beside the cards
// clears the selection, since a negative hit equals no card's nIndex.
void CQXListCtrl::OnRButtonUp(UINT, CPoint point)
{
    m_pressed = -1;
    const int hit = HitCard(point);
    if (hit >= 0 && m_entries[static_cast<size_t>(hit)].cell.bSelected) {
        m_contextPosition = hit;
    } else {
        for (Entry& e : m_entries)
            e.cell.bSelected = e.cell.nIndex == hit ? 1 : 0;
        m_contextPosition = hit;
    }
    // Action 7 is what the list posts after its selection or contents change.
    PostToParent(WM_LIST_ACTION, 7, 0);
    const CListItemCell* context = FindItem(m_contextPosition);
    UpdateMenuStates(context ? context->nTaskKind : -1);
    m_controlDown = 0;
    m_shiftDown = 0;
    CPoint screen = point;
    ClientToScreen(&screen);
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    // The menu window is created 300 pixels high. With less than that below the pointer the last
    // argument becomes 1: on a screen 1080 high, this happens for y above 780.
    if (m_menu.GetSafeHwnd())
        m_menu.ShowAt(screen.x, screen.y, screen.y > screenHeight - 300 ? 1 : 0);
    m_contextPosition = -1;
}

// MFC routes commands through here. Code 0 without handlerInfo is a real command; with handlerInfo
// MFC only asks whether a handler exists, so nothing may run then. The test of e.id keeps the
// separators' 0 from matching, and returning TRUE ends the routing.
BOOL CQXListCtrl::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (!handlerInfo && code == 0)
        for (const MenuEntry& e : kMenu)
            if (e.id && e.id == id) {
                RunCommand(id);
                return TRUE;
            }
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

// The wParam numbers are a contract with the window that receives WM_LIST_ACTION, so they must
// change on both sides together. The three commands for selected items also carry -1 as lParam.
void CQXListCtrl::RunCommand(UINT id)
{
    switch (id) {
    case ID_LIST_PLAY: PlayItem(); break;
    case ID_LIST_OPEN_LOCATION: OpenItemLocation(); break;
    case ID_LIST_SHOW_LOG: ShowItemLog(); break;
    case ID_LIST_ADD: PostToParent(WM_LIST_ACTION, 0, 0); break;
    case ID_LIST_REMOVE: PostToParent(WM_LIST_ACTION, 1, 0); break;
    case ID_LIST_REMOVE_ALL: PostToParent(WM_LIST_ACTION, 2, 0); break;
    case ID_LIST_CONVERT_SELECTED: PostToParent(WM_LIST_ACTION, 4, -1); break;
    case ID_LIST_PAUSE_SELECTED: PostToParent(WM_LIST_ACTION, 5, -1); break;
    case ID_LIST_STOP_SELECTED: PostToParent(WM_LIST_ACTION, 3, -1); break;
    case ID_LIST_PROPERTIES: ShowItemProperties(); break;
    default: break;
    }
}

// Works from the current selection and not from m_menuTarget, and plays the first selected task
// that is completed.
void CQXListCtrl::PlayItem()
{
    if (!m_context.tasks)
        return;
    std::vector<UINT> selected;
    int first = -1, last = -1;
    GetSelectedPositions(selected, first, last);
    ListFile_Process task;
    bool found = false;
    for (UINT p : selected) {
        if (m_context.tasks->CopyTask(m_context.tasks->IdAt(static_cast<int32_t>(p)), task) &&
            task.code == TC_COMPLETED) {
            // The flag is needed because task also holds data after a copy of an uncompleted task.
            found = true;
            break;
        }
    }
    if (!found)
        return;
    CString file = task.output;
    // When a split task has no file under its plain output name, the first part is tried:
    // "clip.mp4" becomes "clip--1.mp4".
    if (!FileExists(file) && (task.splitTime != 0 || task.splitSize != 0)) {
        const int dot = file.ReverseFind(L'.');
        // A dot inside a folder name, as in "D:\v2.0\clip", is not an extension, so the name then
        // stays as it is.
        if (dot > LastSeparator(file))
            file = file.Left(dot) + L"--1." + file.Mid(dot + 1);
    }
    // ShellExecuteW reports success by a value above 32; smaller values are error codes.
    const INT_PTR result = reinterpret_cast<INT_PTR>(::ShellExecuteW(m_hWnd, L"open", file, nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32)
        return;
    const CString& language = m_context.languageFile;
    CString text;
    // A missing file or path is reported with its name; other failures get the message about the
    // player.
    if (result == SE_ERR_FNF || result == SE_ERR_PNF)
        text.Format(L"%s \n%s",
                    static_cast<LPCWSTR>(ReadIniString(L"PlayMesBox", L"IDC_STATIC_FILE", L"Can not find corresponding file", language)),
                    static_cast<LPCWSTR>(file));
    else
        text = ReadIniString(L"PlayMesBox", L"IDC_STATIC_PLAYER", L"Can not find corresponding player.", language);
    // The dialog gets both skin pictures or neither, so it never has to draw with half a skin.
    const bool both = m_childBackground && m_controls;
    if (m_dialogs.showPlayFailure)
        m_dialogs.showPlayFailure(text, both ? m_childBackground : nullptr, both ? m_controls : nullptr);
}

void CQXListCtrl::OpenItemLocation()
{
    ListFile_Process task;
    if (!m_context.tasks || !m_context.tasks->CopyTask(m_context.tasks->IdAt(m_menuTarget), task))
        return;
    // A completed task leads to its output file, and a task in another state leads to its source.
    const CString path = task.code == TC_COMPLETED ? task.output : SourceOf(task);
    const int cut = LastSeparator(path);
    // Stops when the path has no separator, or only one at its very start, as no folder name would
    // be left before it.
    if (cut <= 0)
        return;
    const CString folder = path.Left(cut);
    PIDLIST_ABSOLUTE folderList = nullptr;
    PIDLIST_ABSOLUTE fileList = nullptr;
    // The second parse runs only if the first succeeded, and the folder opens only if both did.
    // The lists start as null, so the two ILFree calls below are reached on each of these paths.
    if (SUCCEEDED(SHParseDisplayName(folder, nullptr, &folderList, 0, nullptr)) &&
        SUCCEEDED(SHParseDisplayName(path, nullptr, &fileList, 0, nullptr))) {
        const HRESULT com = CoInitialize(nullptr);
        PCUITEMID_CHILD items[] = {fileList};
        SHOpenFolderAndSelectItems(folderList, 1, items, 0);
        // CoInitialize also succeeds when COM is already running on this thread, and that call
        // must be balanced too. A failed call must not be.
        if (SUCCEEDED(com))
            CoUninitialize();
    }
    ILFree(fileList);
    ILFree(folderList);
}

// Without a task for m_menuTarget the path stays the Log folder itself; otherwise the file name
// derived from the task's input and output is added.
void CQXListCtrl::ShowItemLog()
{
    CString path = m_context.dataFolder + L"\\Log";
    ListFile_Process task;
    if (m_menuTarget >= 0 && m_context.tasks && m_context.tasks->CopyTask(m_context.tasks->IdAt(m_menuTarget), task))
        path += L"\\" + ConversionLogFileName(task.input, task.output);
    const bool both = m_childBackground && m_controls;
    if (m_dialogs.showLog)
        m_dialogs.showLog(path, both ? m_childBackground : nullptr, both ? m_controls : nullptr);
}

void CQXListCtrl::ShowItemProperties()
{
    ListFile_Process task;
    if (!m_context.tasks || !m_context.tasks->CopyTask(m_context.tasks->IdAt(m_menuTarget), task))
        return;
    FilePropertiesRequest request;
    if (m_childBackground && m_controls) {
        request.background = m_childBackground;
        request.controls = m_controls;
    }
    request.sourceFile = SourceOf(task);
    request.taskCode = task.code;
    request.destinationFile = task.output;
    request.split = task.splitTime != 0 || task.splitSize != 0;
    // A negative time counts as 0. For 3725 seconds the text is 01:02:05: 3725 / 3600 is 1, 125 /
    // 60 is 2, and 5 remain.
    const int s = std::max(0, task.elapsed);
    request.convertTime.Format(L"%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
    // A conversion that took less than a second is shown as one second.
    if (request.convertTime == L"00:00:00")
        request.convertTime = L"00:00:01";
    if (m_dialogs.showProperties)
        m_dialogs.showProperties(request);
}
