// Dispatch of the tasks that do not run in a worker: uploads, the DVD burning step and ISO
// images.
#include "service/convert_service.h"

#include "service/data_folder.h"
#include "win/folder.h"
#include "win/path.h"

namespace {

bool IsStartedState(int32_t state)
{
    return state == TS_RUNNING || state == TS_WAITING || state == TS_WAITING_PAUSED;
}

void Withdraw(ListFile_Process& task)
{
    task.state = TS_READY;
    task.code = TC_NONE;
}

} // namespace

int32_t CConvertService::DispatchUploadTask(uint32_t itemId, int32_t code)
{
    bool startUpload = false;
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(itemId);
        if (!entry)
            return 0;
        ListFile_Process& task = entry->value;
        if (code == REQ_START && IsStartedState(task.state))
            return 0;
        if (code == REQ_START || code == REQ_START_WAITING) {
            if (CountActiveTasks() < m_maxActive && !(m_uploader && m_uploader->running))
                startUpload = true;
            else
                MakeWait(task);
        } else if (code == REQ_STOP || code == REQ_QUIT) {
            // Only the item being uploaded holds the engine (one upload at a time, and it
            // alone is running): a stop of any other upload card must leave the engine alone.
            if (task.state == TS_WAITING)
                Withdraw(task);
            else if (m_uploader && m_uploader->running && task.state == TS_RUNNING)
                m_uploader->cancel = 1;
        }
    }
    if (startUpload && !m_uploader) {
        // No upload engine in this program: the upload ends at once, and says so.
        FailTask(itemId);
        Post(WM_TASK_COMPLETED, itemId, 2);
        return 1;
    }
    if (startUpload) {
        m_uploader->Reset();
        const uint32_t thread = ThreadLib::CreateThread(&UploadJob::ThreadRoutine, m_uploader);
        if (thread == 0) {
            FailTask(itemId);
            return 1;
        }
        ThreadLib::SetThreadName(thread, L"UpLoadfileThread");
        ThreadLib::ResumeThread(thread);
        m_uploader->StartUpload(itemId);
        m_uploader->running = 1;
        m_uploader->handOver.Release();
    }
    return 1;
}

int32_t CConvertService::DispatchBurnTask(uint32_t itemId, int32_t code)
{
    bool start = false;
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(itemId);
        if (!entry)
            return 0;
        ListFile_Process& task = entry->value;
        if (code == REQ_STOP) {
            if (task.state == TS_WAITING ||
                (task.state == TS_LAUNCHED && task.code == TC_NO_FREE_SLOT && task.workerPid == -1))
                Withdraw(task);
            return 1;
        }
        if (code == REQ_START_WAITING && task.code != TC_NO_FREE_SLOT)
            return 0;
        if (code != REQ_START && code != REQ_START_WAITING)
            return 1;
        if ((task.code == TC_NO_FREE_SLOT && task.state == TS_WAITING) || task.code == TC_RUNNING ||
            (task.state == TS_WAITING_PAUSED && code == REQ_START))
            return 0;
        if (WithinLimits() || (CountActiveTasks() < m_maxActive && task.state == TS_PAUSED))
            start = true;
        else
            MakeWait(task);
    }
    if (start)
        StartBurnStep(itemId);
    return 1;
}

namespace {

// The item's log in the per-user "Log" folder (made when missing); empty without that folder.
std::filesystem::path ItemLogPath(const TaskTable& tasks, uint32_t itemId)
{
    ListFile_Process task;
    const CString folder = ServiceLogFolder();
    if (folder.IsEmpty() || !tasks.CopyTask(itemId, task))
        return {};
    CreateDirectoryW(folder, nullptr);
    return win::ResolvePath((folder + L"/" + ConversionLogFileName(task.input, task.output)).View());
}

} // namespace

void CConvertService::StartBurnStep(uint32_t itemId)
{
    if (!m_discJobs) {
        FailTask(itemId);
        return;
    }
    // The flag is set before the job starts: a burn that ends at once clears it, and a
    // flag set after Start returned would stay set for good.
    m_dvdBusy = 1;
    m_discJobs->StartBurn(itemId, ItemLogPath(m_tasks, itemId));
}

int32_t CConvertService::DispatchIsoTask(uint32_t itemId, int32_t code)
{
    bool start = false;
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        TaskEntry* entry = m_tasks.LookupTask(itemId);
        if (!entry)
            return 0;
        ListFile_Process& task = entry->value;
        if (code == REQ_START && IsStartedState(task.state))
            return 0;
        if (code == REQ_START || code == REQ_START_WAITING) {
            if (CountActiveTasks() < m_maxActive)
                start = true;
            else
                MakeWait(task);
        } else if (code == REQ_STOP || code == REQ_QUIT) {
            const bool idle = task.code == TC_NONE || task.code == TC_COMPLETED || task.code == TC_FAILED ||
                              task.code == TC_STOPPED;
            if (idle && task.state != TS_LAUNCHED)
                return 1;
            if (task.state == TS_WAITING ||
                (task.state == TS_LAUNCHED && task.code == TC_NO_FREE_SLOT && task.workerPid == -1))
                Withdraw(task);
            else if (m_discJobs)
                m_discJobs->CancelImage(itemId);
        }
    }
    if (start)
        StartIsoJob(itemId);
    return 1;
}

void CConvertService::StartIsoJob(uint32_t itemId)
{
    if (!m_discJobs || !m_discJobs->StartImage(itemId, ItemLogPath(m_tasks, itemId)))
        FailTask(itemId);
}

void CConvertService::RegisterDiscJobs(DiscJobs* jobs)
{
    m_discJobs = jobs;
    if (jobs)
        jobs->BindDvdBusyFlag(m_dvdBusy);
}
