// Start, Pause all and Stop all, and their twins for the list's rows: the checks before a
// start, the preparation of the tasks, and the request lists for the conversion service.
// A list the full request queue refuses waits and goes at the next queue ticks, in order.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"

#include "app_object/quixa_app.h"
#include "service/convert_service.h"

#include "win/file_ops.h"
#include "win/time.h"

std::vector<int> CQuixaKVDlg::RowsOf(int row)
{
    std::vector<int> rows;
    if (row == -1) {
        int first = -1;
        int last = -1;
        List().GetSelectedPositions(rows, first, last);
    } else {
        rows.push_back(row);
    }
    return rows;
}

std::vector<uint32_t> CQuixaKVDlg::IdsOfRows(const std::vector<int>& rows)
{
    std::vector<uint32_t> ids;
    TaskTable::Guard guard(Tasks().TaskLock());
    for (int row : rows) {
        if (const uint32_t id = Tasks().IdAt(row))
            ids.push_back(id);
    }
    return ids;
}

std::vector<uint32_t> CQuixaKVDlg::AllIds()
{
    TaskTable::Guard guard(Tasks().TaskLock());
    const QueueOrder& order = Tasks().Order();
    return std::vector<uint32_t>(order.ids, order.ids + order.count);
}

void CQuixaKVDlg::SendRequest(std::vector<uint32_t> ids, int32_t code)
{
    m_requestSender.Send(Service().Requests(), main_queue::MakeRequest(std::move(ids), code));
}

void CQuixaKVDlg::RetryRefusedRequests() { m_requestSender.Retry(Service().Requests()); }

bool CQuixaKVDlg::StartChecksPass(bool someCompleted, const wchar_t* completedSection, const wchar_t* completedKey)
{
    if (someCompleted &&
        ShowMessageBox(main_dialog::Text(completedSection, completedKey,
                                 L"Some videos are already converted. Do you want to re-convert them?"),
                       8) != 1)
        return false;
    if (m_outputFolder.IsEmpty()) {
        ShowMessageBox(main_dialog::Text(L"QuixaKVDialog", L"IDS_MSG_OUTPUTMSG", L"Output directory is empty."), 7);
        return false;
    }
    const CQuixaKVApp& app = *QuixaApp();
    // A damaged profile (a choice outside its list) is refused like a missing one.
    if (!app.m_currentProfile.ffmpegTranscoder || app.m_settings.deviceType.IsEmpty() || !CurrentProfileUsable()) {
        ShowMessageBox(main_dialog::Text(L"QuixaKVDialog", L"IDS_MSG_CHOOSE_PROFILE", L"Please choose a specific profile!"), 7);
        return false;
    }
    return true;
}

bool CQuixaKVDlg::PrepareStart(const std::vector<uint32_t>& ids)
{
    CString burnFolder;
    std::vector<uint32_t> idle;
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        bool burnSeen = false;
        const DWORD now = GetTickCount();
        for (uint32_t id : ids) {
            TaskEntry* entry = Tasks().LookupTask(id);
            if (!entry)
                return false;
            ListFile_Process& task = entry->value;
            if (task.kind == TASK_BURN_DVD && task.code != TC_PAUSED && !burnSeen) {
                burnSeen = true;
                burnFolder = task.burn.workFolder;
            }
            // Only a task no worker holds gets a new name: a running, waiting or paused one
            // keeps the path its worker writes. Each keeps its own extension.
            if ((task.kind == TASK_CONVERT || task.kind == TASK_RIP_DVD) && IsTaskIdle(task))
                AssignOutputPath(id, task, main_queue::KeptExtension(task));
            main_queue::RestartRunClock(task, now);
        }
    }
    if (!burnFolder.IsEmpty())
        m_nameKeeper.CreateFolderPath(burnFolder);
    return true;
}

void CQuixaKVDlg::OnStart()
{
    ApplyGpuSettingToTasks();
    if (Tasks().TaskCount() == 0) {
        OnAddVideoFiles();
        return;
    }
    UpdateCommandStates();
    if (!StartChecksPass(m_completedCount != 0, L"QuixaKVDialog", L"IDS_MSG_RECONVERT"))
        return;
    m_conversionsStarted = 1;
    m_nameKeeper.EnsureFolder(m_outputFolder);
    SetCurrentDirectoryW(m_exeFolder);
    std::vector<uint32_t> ids = AllIds();
    SignInAgainForSpentUploads(ids);
    if (!ids.empty() && PrepareStart(ids))
        SendRequest(std::move(ids), REQ_START);
}

void CQuixaKVDlg::OnPauseAll()
{
    if (Tasks().TaskCount() != 0)
        SendRequest(AllIds(), REQ_PAUSE);
}

void CQuixaKVDlg::OnStopAll()
{
    if (Tasks().TaskCount() != 0)
        SendRequest(AllIds(), REQ_STOP);
}

BOOL CQuixaKVDlg::QueueStartRequest(int row)
{
    ApplyGpuSettingToTasks();
    const std::vector<int> rows = RowsOf(row);
    if (!StartChecksPass(Service().SelectionHasCompleted(rows), L"PlayMesBox", L"IDC_STATIC_RESTARTNOTICE"))
        return FALSE;
    m_conversionsStarted = 1;
    std::vector<uint32_t> ids;
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        for (int each : rows) {
            const uint32_t id = Tasks().IdAt(each);
            if (!Tasks().LookupTask(id))
                return FALSE;
            ids.push_back(id);
        }
    }
    SignInAgainForSpentUploads(ids);
    if (ids.empty() || !PrepareStart(ids))
        return FALSE;
    SendRequest(std::move(ids), REQ_START);
    return TRUE;
}

int CQuixaKVDlg::QueuePauseRequest(int row)
{
    SendRequest(IdsOfRows(RowsOf(row)), REQ_PAUSE);
    return 1;
}

int CQuixaKVDlg::QueueStopRequest(int row)
{
    // An image task's partial image is removed by its own job when it stops (only a file it
    // wrote in this run); an image that stood there before, or a finished one, stays.
    SendRequest(IdsOfRows(RowsOf(row)), REQ_STOP);
    return 1;
}
