// The main dialog's construction, its sink and its message map.
#include "main_dialog/main_dialog.h"
#include "main_dialog/no_file_list.h"

#include "app_object/program_objects.h"
#include "skinkit/caption_items.h"

#include "gui/message_loop.h"

// The program's own dialog works on the shared task table and conversion service; the other
// constructor lets a caller supply different ones.
CQuixaKVDlg::CQuixaKVDlg() : CQuixaKVDlg(AppTaskTable(), AppConvertService()) {}

// Only the addresses of the table and the service are kept, so both must outlive the dialog's use
// of them.
CQuixaKVDlg::CQuixaKVDlg(TaskTable& tasks, CConvertService& service)
    : CDialog(kMainDialogTemplateId), m_tasks(&tasks), m_service(&service)
{
    // The base class was given just the template's id. The template behind it, and the list class
    // it names, have to be registered before a window is created from that id. Registering again
    // for a second dialog is harmless.
    RegisterMainDialogResources();
    ConstructDefaults();
}

// Queues a message and returns without waiting for its handler. The handle is read once into a
// local, so the test and the call use the same value; with no window the message is dropped.
// Pointers passed this way must still be valid when the message is handled later.
void CQuixaKVDlg::Post(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HWND window = m_hWnd)
        ::PostMessageW(window, message, wParam, lParam);
}

// Callers get a usable reference at any time: while no list is attached they reach one shared
// empty list, which spares them a null test. Don't keep the reference across a change of m_list,
// as it would go on naming the old target.
FileListView& CQuixaKVDlg::List()
{
    static NoFileList none;
    return m_list ? *m_list : none;
}

// Menu items, accelerators and button clicks all arrive as WM_COMMAND, so one ON_COMMAND entry
// serves them alike. That is why adding and removing have two entries each, one for the menu id
// and one for the button id, leading to the same handler. The ON_MESSAGE handlers take the raw
// WPARAM and LPARAM, and sender and handler must agree on what these carry. A new command id in
// the menus needs an entry here before it does anything.
BEGIN_MESSAGE_MAP(CQuixaKVDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDOWN()
    ON_MESSAGE(WM_SHOW_HELP, OnShowHelp)
    ON_MESSAGE(WM_TTCOMBO_CLOSEUP, OnComboCloseUp)
    ON_MESSAGE(WM_CAPTION_LAYOUT, OnCaptionLayout)
    ON_MESSAGE(WM_CAPTION_PAINT, OnCaptionPaint)
    ON_MESSAGE(WM_CAPTION_CLICK, OnCaptionClick)
    ON_COMMAND(main_cmds::kExit, OnExit)
    ON_COMMAND(main_cmds::kHelpTopics, OnHelpTopics)
    ON_COMMAND(main_cmds::kManageAccount, OnManageAccount)
    ON_COMMAND(main_cmds::kCheckUpdate, OnCheckUpdates)
    ON_COMMAND(main_cmds::kCheckMessages, OnCheckMessages)
    ON_COMMAND(main_cmds::kProductSupport, OnProductSupport)
    ON_COMMAND(main_cmds::kCustomerSupport, OnCustomerSupport)
    ON_COMMAND(main_cmds::kOrvProducts, OnOrvProducts)
    ON_COMMAND(main_cmds::kOptions, OnOptions)
    ON_COMMAND(main_cmds::kConversionLog, OnConversionLog)
    ON_COMMAND(main_cmds::kAbout, OnAbout)
    ON_COMMAND(main_cmds::kSelectAll, OnSelectAll)
    ON_COMMAND(main_ids::kMoveUp, OnMoveUp)
    ON_COMMAND(main_ids::kMoveDown, OnMoveDown)
    ON_NOTIFY(main_notify::kListItemChanged, main_ids::kMarqueeList, OnListItemChanged)
    ON_NOTIFY(main_notify::kMarqueeBegin, main_ids::kMarqueeList, OnMarqueeBegin)

    // -- queue: task/list messages, add/remove, drops, start/pause/stop/close (i20b)
    ON_COMMAND(main_cmds::kAddVideo, OnAddVideoFiles)
    ON_COMMAND(main_ids::kAdd, OnAddVideoFiles)
    ON_COMMAND(main_cmds::kAddFolder, OnAddFolder)
    ON_COMMAND(main_cmds::kRemoveSelected, OnRemoveSelected)
    ON_COMMAND(main_ids::kRemove, OnRemoveSelected)
    ON_COMMAND(main_cmds::kRemoveAll, OnRemoveAll)
    ON_COMMAND(main_ids::kStart, OnStart)
    ON_COMMAND(main_ids::kPause, OnPauseAll)
    ON_COMMAND(main_ids::kStop, OnStopAll)
    ON_WM_CLOSE()
    ON_WM_SETCURSOR()
    ON_MESSAGE(WM_TASK_COMPLETED, OnTaskCompleted)
    ON_MESSAGE(WM_LIST_ACTION, OnListAction)
    ON_MESSAGE(WM_MOVE_SELECTION, OnMoveSelection)
    ON_MESSAGE(WM_OPEN_ITEM_FILE, OnOpenItemFile)
    ON_MESSAGE(WM_FILES_DROPPED, OnFilesDropped)
    ON_MESSAGE(WM_WORKER_ENDED, OnWorkerEnded)
    ON_MESSAGE(WM_STARTUP_TASKS, OnStartupTasks)
    ON_MESSAGE(WM_QUEUE_CARDS_READY, OnCardsReady)

    // -- small windows' commands: OnQueueTick, RefreshCommandStates, links, add jobs ... (i17)
    ON_MESSAGE(WM_QUEUE_TICK, OnQueueTick)
    ON_COMMAND(main_cmds::kCommunity, OnCommunity)
    ON_COMMAND(main_cmds::kFacebook, OnFacebook)
    ON_COMMAND(main_cmds::kTwitter, OnTwitter)
    ON_BN_CLICKED(main_ids::kBrowse, OnBrowseOutputFolder)

    // -- item format editors: OnSetItemFormat, OnProfileSelected (i19)
    ON_MESSAGE(WM_SET_ITEM_FORMAT, OnSetItemFormat)
    ON_MESSAGE(WM_PROFILE_SELECTED, OnProfileSelected)

    // -- upload (i29)
    ON_COMMAND(main_ids::kUpload, OnUpload)
    ON_MESSAGE(WM_UPLOAD_SHARE_FAILED, OnUploadShareFailed)

    // -- options dialog hook-up (i22)
    ON_MESSAGE(WM_GPU_OPTION_CHANGED, OnGpuOptionChanged)

END_MESSAGE_MAP()
