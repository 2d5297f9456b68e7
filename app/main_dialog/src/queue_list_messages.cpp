// The private messages of the list, the service and the dialog itself: list actions, the
// selection move, opening an item's file, the end of a worker with the shut-down countdown,
// the GPU switch, the start-up tasks, the cursor, and the progress refresh of every row.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"

#include "app_object/quixa_app.h"
#include "app_object/usage_events.h"
#include "orvid/orvid_client.h"
#include "service/convert_service.h"

#include "gui/shellapi.h"
#include "win/time.h"

// Routes list actions to the queue commands and keeps the command states and list rows in step
// with the task table. Action 7 is the shared refresh, posted after a selection move or a profile
// change. Once the last busy task is gone, and if the setting asks for it, a modal countdown runs
// whose text is updated through m_countdownShow; an answer of 1 closes the program. Handlers that
// read task records do so under the task lock and copy out what they need, so list, window and
// shell calls come after its release.
LRESULT CQuixaKVDlg::OnListAction(WPARAM action, LPARAM row)
{
    const int target = static_cast<int>(row);
    switch (action) {
    case 0:
        OnAddVideoFiles();
        break;
    case 1:
        OnRemoveSelected();
        break;
    case 2:
        OnRemoveAll();
        break;
    case 3:
        QueueStopRequest(target);
        break;
    case 4:
        QueueStartRequest(target);
        break;
    case 5:
        QueuePauseRequest(target);
        break;
    case 7: {
        UpdateEditMenu();
        UpdateCommandStates();
        UpdateRemoveButton();
        UpdateMoveButtons();
        std::vector<int> rows;
        int first = -1;
        int last = -1;
        List().GetSelectedPositions(rows, first, last);
        // The anchor is the first selected row, or -1 when nothing is selected.
        m_anchorRow = rows.empty() ? -1 : first;
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CQuixaKVDlg::OnMoveSelection(WPARAM selectRow, LPARAM deselectRow)
{
    // Deselecting comes first, so if both rows are the same it ends up selected.
    List().SetSelected(static_cast<int>(deselectRow), false);
    List().SetSelected(static_cast<int>(selectRow), true);
    Post(WM_LIST_ACTION, 7, 1);
    Invalidate();
    return 1;
}

LRESULT CQuixaKVDlg::OnOpenItemFile(WPARAM, LPARAM row)
{
    CString source;
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        const TaskEntry* entry = Tasks().LookupTask(Tasks().IdAt(static_cast<int32_t>(row)));
        if (!entry)
            return 1;
        const int32_t code = entry->value.code;
        // The source can be opened only while the task has no code yet, or has completed or
        // failed. A refusal returns 1, a path handed to the shell returns -1.
        if (code != TC_NONE && code != TC_COMPLETED && code != TC_FAILED)
            return 1;
        // Copied, so that the shell call below needs neither the record nor the lock.
        source = entry->value.input;
    }
    ShellExecuteW(m_hWnd, L"open", source, nullptr, nullptr, SW_SHOWNORMAL);
    return -1;
}

LRESULT CQuixaKVDlg::OnWorkerEnded(WPARAM, LPARAM code)
{
    // The shut-down goes ahead only for code 4 with the setting on, no task in any of the five
    // busy states, and conversions started since the last countdown.
    if (code != 4 || !QuixaApp()->m_settings.shutDownAfterConversions)
        return 1;
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        bool busy = false;
        Tasks().ForEachTask([&](const TaskEntry& entry) {
            const int32_t state = entry.value.state;
            busy = busy || state == TS_RUNNING || state == TS_WAITING || state == TS_PAUSED || state == TS_STOPPED ||
                   state == TS_LAUNCHED;
        });
        if (busy)
            return 1;
    }
    if (!m_conversionsStarted)
        return 1;
    // Cleared before the countdown, because its modal loop still delivers messages and another
    // ended worker could otherwise start a second one.
    m_conversionsStarted = 0;
    // Ends a mouse capture or similar mode in the list before the modal box comes up.
    if (HWND list = List().Window())
        ::SendMessageW(list, WM_CANCELMODE, 0, 0);
    SendMessage(WM_LBUTTONUP);
    StartShutdownCountdown();
    return 1;
}

int CQuixaKVDlg::StartShutdownCountdown()
{
    // The program's own windows that may be up: one this dialog owns (the options dialog) and
    // the log viewer. Windows are never looked up by their titles, so no other program's
    // window is disabled or closed.
    m_disabledOptionsWindow = OwnedWindowToDisable();
    m_disabledTitleWindow = nullptr;
    // A local copy, so the windows treated after the box are the same ones that were disabled
    // before it, even if the members change meanwhile.
    const HWND remembered[] = {m_disabledOptionsWindow, m_logViewerWindow};
    for (HWND window : remembered) {
        if (window && ::IsWindow(window))
            ::EnableWindow(window, FALSE);
    }
    m_countdownSeconds = 30;
    // One tick a second, matching the 30 set above.
    SetTimer(main_timers::kCountdown, 1000, nullptr);
    const int answer = RunCountdownBox(CountdownText(m_countdownSeconds));
    KillTimer(main_timers::kCountdown);
    for (HWND window : remembered) {
        // Tested again, since a window may have been destroyed while the box was up.
        if (!window || !::IsWindow(window))
            continue;
        if (answer == 1)
            ::SendMessageW(window, WM_CLOSE, 0, 0);
        else
            ::EnableWindow(window, TRUE);
    }
    if (answer == 1)
        PostMessage(WM_CLOSE);
    m_disabledOptionsWindow = nullptr;
    return 1;
}

int CQuixaKVDlg::RunCountdownBox(const CString& text)
{
    MyMessageBox box(this);
    if (m_childBackgroundDC && m_controlsDC)
        box.SetBackgroundDC(m_childBackgroundDC, m_controlsDC);
    box.SetMessage(text, kMsgBoxCountdown);
    // The timer's ticks show the seconds left in the box, and close it at zero.
    m_countdownShow = [this, &box](const CString& seconds) {
        m_countdownBoxWindow = box.m_hWnd;
        if (box.m_hWnd) {
            box.SetMessage(seconds, kMsgBoxCountdown);
            box.InvalidateMessage();
        }
    };
    const int answer = static_cast<int>(box.DoModal());
    m_countdownShow = nullptr;
    m_countdownBoxWindow = nullptr;
    return answer;
}

CString CQuixaKVDlg::CountdownText(int seconds) const
{
    CString text;
    // The singular has its own text: 30 gives "30 seconds", 1 gives "1 second".
    if (seconds == 1)
        text.Format(main_dialog::Text(L"ListCtrl", L"IDS_SHUT_DOWN_NO_S", L"The program will shut down after %d second!"), seconds);
    else
        text.Format(main_dialog::Text(L"ListCtrl", L"IDS_SHUT_DOWN", L"The program will shut down after %d seconds!"), seconds);
    return text;
}

// Returns the first match among the top-level windows, from the top of the z-order down. Windows
// already disabled are passed over, so the countdown does not later enable one that something else
// had disabled. The log viewer is left out because the caller handles it by its own handle.
HWND CQuixaKVDlg::OwnedWindowToDisable() const
{
    for (HWND window = ::GetWindow(::GetDesktopWindow(), GW_CHILD); window; window = ::GetWindow(window, GW_HWNDNEXT)) {
        if (window != m_hWnd && window != m_logViewerWindow && ::GetWindow(window, GW_OWNER) == m_hWnd &&
            ::IsWindowVisible(window) && ::IsWindowEnabled(window))
            return window;
    }
    return nullptr;
}

LRESULT CQuixaKVDlg::OnStartupTasks(WPARAM, LPARAM)
{
    if (QuixaApp()->IsFirstRun())
        SendUsageEvent(L"SCA_FIRSTRUN", L"ce_cycle", {}, 1);
    else
        orvID::GetOrvIDClient()->CheckForUpdates(m_hWnd, 2, 0);
    RefreshUnreadFlag();
    SetTimer(main_timers::kUnreadStartup, 30000, nullptr);
    StartHeraldPolling(this);
    return 1;
}

// Returning TRUE without calling the base class stops further cursor handling, so the cursor
// chosen here stays.
BOOL CQuixaKVDlg::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(::LoadCursorW(nullptr, List().IsDragging() ? IDC_NO : IDC_ARROW));
    return TRUE;
}

// Works in two passes: the first advances every task under the lock and collects copies, the
// second updates the list without the lock.
void CQuixaKVDlg::RefreshTaskProgress()
{
    struct RowUpdate {
        int row;
        main_queue::RowProgress progress;
        bool upload;
        int32_t uploadError;
        CString uploadDetail;
        int32_t failure;
    };
    std::vector<RowUpdate> updates;
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        // Read once, so all rows are advanced to the same moment.
        const DWORD now = GetTickCount();
        const QueueOrder& order = Tasks().Order();
        for (int32_t row = 0; row < order.count; ++row) {
            TaskEntry* entry = Tasks().LookupTask(static_cast<uint32_t>(order.ids[row]));
            // A row without a record is skipped, but the others keep their own row numbers because
            // each update carries its row.
            if (!entry)
                continue;
            ListFile_Process& task = entry->value;
            // Saved first, because AdvanceProgress is given the live task and the test below needs
            // the code from before that call.
            const int32_t codeBefore = task.code;
            // Braced values are evaluated left to right, so task.failure is read after
            // AdvanceProgress has run.
            RowUpdate update{row, main_queue::AdvanceProgress(task, now, m_estimatedTotal), false, 0, {}, task.failure};
            const bool other = codeBefore != TC_RUNNING && codeBefore != TC_COMPLETED && codeBefore != TC_PAUSED;
            // Upload details are shown only if the task was not running, completed or paused
            // before this refresh. Otherwise an upload takes the same path as a conversion below.
            if (other && task.kind == TASK_UPLOAD) {
                update.upload = true;
                update.uploadError = task.upload.failureKind;
                update.uploadDetail = task.upload.failureText;
            }
            updates.push_back(std::move(update));
        }
    }
    for (const RowUpdate& update : updates) {
        const main_queue::RowProgress& p = update.progress;
        List().UpdateItemStatus(update.row, p.code, p.elapsed, p.remaining, p.percent, p.subKind);
        if (update.upload)
            List().SetUploadResult(update.row, update.uploadError, update.uploadDetail);
        else
            List().SetConversionFailure(update.row, update.failure);
    }
}
