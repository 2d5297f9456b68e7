// The request thread: takes the main window's request lists, dispatches each task by its
// kind and state, carries out stops outside the service lock, deletes the outputs of
// stopped tasks and sends the batch's command to the workers.
#include "service/convert_service.h"

#include "progress_map.h"

#include "win/file_ops.h"
#include "win/shell_path.h"
#include "win/time.h"
#include "win/wait.h"

#include <algorithm>

namespace {

bool IsStartedState(int32_t state)
{
    return state == TS_RUNNING || state == TS_WAITING || state == TS_WAITING_PAUSED;
}

} // namespace

// Polls for a batch every 500 ms until a stop is requested or a quit batch has been handled.
uint32_t CConvertService::UiRequestThread(void* argument)
{
    auto* service = static_cast<CConvertService*>(argument);
    while (!ThreadLib::SleepOrStop(500)) {
        if (service->RunRequestPass())
            break;
    }
    // The flag lets the scheduler thread leave its loop; the signal then wakes Shutdown, which
    // waits on it for a bounded time.
    service->m_requestThreadEnded = 1;
    service->m_endedSignal.Release();
    return 0;
}

// Handles at most one batch and returns true only after a quit batch, which ends the thread. The
// dispatch methods only fill m_pendingStops and m_sendIds with the stops and commands; those are
// carried out here afterwards, without the service lock.
bool CConvertService::RunRequestPass()
{
    // Comes before the Pop so that no new command goes out while workers still have to report on
    // the last one.
    WaitForInFlight();
    std::unique_ptr<RequestList> batch = m_requests.Pop();
    if (!batch)
        return false;
    {
        std::lock_guard guard(m_serviceLock);
        // The scheduler reads these ids under the same lock and does not queue a retry for an item
        // that this batch is already handling.
        m_currentBatchIds = batch->ids;
        m_haveCurrentBatch = true;
        m_batchCode = batch->code;
        DispatchBatch(*batch);
    }
    // A stop waits for its worker; the service lock is not held meanwhile.
    std::vector<PendingStop> stops;
    stops.swap(m_pendingStops);
    for (const PendingStop& stop : stops)
        CarryOutStop(stop);
    DeleteStoppedOutputs();
    SendBatchCommands(batch->code);
    m_sendIds.clear();
    std::lock_guard guard(m_serviceLock);
    m_currentBatchIds.clear();
    m_haveCurrentBatch = false;
    return batch->code == REQ_QUIT;
}

void CConvertService::WaitForInFlight()
{
    for (;;) {
        std::vector<int32_t> pending;
        {
            std::lock_guard guard(m_inFlightLock);
            // The unsigned difference stays right when the tick counter wraps: sent at 0xFFFFFF00
            // and read at 0x00000100, the age is 0x200, or 512 ms.
            const DWORD now = GetTickCount();
            // A worker that has not reported long after its command is forgotten.
            std::erase_if(m_inFlight, [&](const InFlight& entry) { return now - entry.sentTick > m_timeouts.inFlightMs; });
            for (const InFlight& entry : m_inFlight)
                pending.push_back(entry.pid);
        }
        if (pending.empty())
            return;
        // A worker that has ended will never report: forget it now.
        {
            // The loop works on the copied pids, so the in-flight lock is no longer held when the
            // channel lock is taken.
            std::lock_guard guard(m_channelsLock);
            for (int32_t pid : pending) {
                const auto found = std::find_if(m_channels.begin(), m_channels.end(),
                                                [&](const auto& map) { return map->pid == pid; });
                if (found == m_channels.end() || WorkerProcessEnded(**found))
                    RemoveInFlight(pid);
            }
        }
        // Looks again after 200 ms at the latest. The scheduler releases this signal when nothing
        // is in flight, and Shutdown does so after clearing the list.
        if (m_holdOff.WaitFor(200) == 1 || ThreadLib::StopRequested())
            return;
    }
}

void CConvertService::DispatchBatch(const RequestList& batch)
{
    for (uint32_t itemId : batch.ids) {
        int32_t kind = -1;
        int32_t subKind = BURN_NONE;
        {
            // Only the kind and the step are read under the lock. The dispatch methods look the
            // item up again, because it may be gone by then.
            TaskTable::Guard guard(m_tasks.TaskLock());
            const TaskEntry* entry = m_tasks.LookupTask(itemId);
            if (!entry)
                continue;
            kind = entry->value.kind;
            subKind = entry->value.burn.subKind;
        }
        switch (kind) {
        case TASK_UPLOAD:
            DispatchUploadTask(itemId, batch.code);
            break;
        case TASK_BURN_DVD:
            if (subKind == BURN_NONE || subKind == BURN_CONVERTING)
                DispatchTask(itemId, batch.code);
            else if (subKind == BURN_BURNING)
                DispatchBurnTask(itemId, batch.code);
            break;
        case TASK_CONVERT:
        case TASK_RIP_DVD:
            DispatchTask(itemId, batch.code);
            break;
        case TASK_ISO:
            DispatchIsoTask(itemId, batch.code);
            break;
        default:
            break;
        }
    }
}

// Only the last entry is compared, which is enough because DispatchTask appends its id just before
// it decides.
void CConvertService::TakeBackSendId(uint32_t itemId)
{
    if (!m_sendIds.empty() && m_sendIds.back() == itemId)
        m_sendIds.pop_back();
}

// The waiting state remembers whether the task was paused, so a later pause request can put it
// back to TS_PAUSED instead of TS_READY. The caller holds the task lock.
void CConvertService::MakeWait(ListFile_Process& task) const
{
    task.code = TC_NO_FREE_SLOT;
    task.state = task.state == TS_PAUSED ? TS_WAITING_PAUSED : TS_WAITING;
}

// Both limits must leave room. A paused conversion that keeps its worker uses up a process place
// but not an active one.
bool CConvertService::WithinLimits() const
{
    return CountRunningTasks() < m_maxProcesses && CountActiveTasks() < m_maxActive;
}

// The id goes into m_sendIds first and is taken back on each path that has nothing to send to a
// worker; what remains is what SendBatchCommands sends. The limit checks below take the task lock
// again while it is held here, so that lock must stay re-entrant.
int32_t CConvertService::DispatchTask(uint32_t itemId, int32_t code)
{
    if (m_sendIds.size() >= static_cast<size_t>(QueueOrder::kCapacity))
        return 0;
    m_sendIds.push_back(itemId);
    std::unique_lock lock(m_tasks.TaskLock());
    TaskEntry* entry = m_tasks.LookupTask(itemId);
    if (!entry) {
        TakeBackSendId(itemId);
        return 0;
    }
    ListFile_Process& task = entry->value;
    switch (code) {
    case REQ_START:
        if (IsStartedState(task.state)) {
            TakeBackSendId(itemId);
            return 0;
        }
        [[fallthrough]];
    // A retry skips the started check above: a paused task that waits arrives still in
    // TS_WAITING_PAUSED, and the check would turn it away.
    case REQ_START_WAITING: {
        // A DVD task that already has a worker is being resumed and must not be held back by the
        // busy flag it set itself.
        const bool noWorker = task.workerPid == -1;
        if ((task.kind == TASK_BURN_DVD && noWorker && m_dvdBusy) ||
            (task.kind == TASK_RIP_DVD && noWorker && AnotherRipHasWorker(itemId))) {
            MakeWait(task);
            TakeBackSendId(itemId);
            return 0;
        }
        if (!WithinLimits()) {
            MakeWait(task);
            TakeBackSendId(itemId);
            return 1;
        }
        // State and DVD flag change before the lock is released, so a second DVD task in the same
        // batch already finds the drive busy and waits.
        task.state = TS_LAUNCHED;
        if (task.kind == TASK_BURN_DVD) {
            task.burn.subKind = BURN_CONVERTING;
            m_dvdBusy = 1;
        }
        lock.unlock();
        StartWorker(itemId); // a task that has a worker keeps it
        return 1;
    }
    case REQ_PAUSE: {
        // Only a task with a worker to tell keeps its id in the send list. A waiting or just
        // launched task without one is simply put back to the state it had before it waited.
        bool stays = false;
        if (task.state == TS_WAITING) {
            task.state = TS_READY;
            task.code = TC_NONE;
        } else if (task.state == TS_WAITING_PAUSED) {
            task.state = TS_PAUSED;
            task.code = TC_PAUSED;
        } else if (task.state == TS_LAUNCHED) {
            stays = task.workerPid != -1;
            if (!stays) {
                task.state = TS_READY;
                task.code = TC_NONE;
            }
        } else if (task.state == TS_RUNNING) {
            stays = true;
        }
        if (!stays)
            TakeBackSendId(itemId);
        return 1;
    }
    case REQ_STOP:
    case REQ_QUIT:
        TakeBackSendId(itemId);
        // Without a worker the stop is complete here: a waiting or launched task becomes ready
        // again and other states stay as they are.
        if (task.workerPid == -1) {
            if (task.state == TS_WAITING || task.state == TS_LAUNCHED) {
                task.state = TS_READY;
                task.code = TC_NONE;
            }
            return 1;
        }
        task.state = TS_STOPPING;
        // Ending the worker is left to CarryOutStop, which runs once the service lock is free.
        m_pendingStops.push_back({itemId, task.workerPid});
        return 1;
    default:
        return 1;
    }
}

// The worker is ended before the task lock is taken, so others can use the table meanwhile. The
// task is then looked up afresh, as it may have been removed during the wait.
void CConvertService::CarryOutStop(const PendingStop& stop)
{
    ThreadLib::SleepOrStop(100);
    StopWorker(stop.pid);
    TaskTable::Guard guard(m_tasks.TaskLock());
    TaskEntry* entry = m_tasks.LookupTask(stop.itemId);
    if (!entry)
        return;
    ListFile_Process& task = entry->value;
    task.previewFrame = nullptr;
    task.workerPid = -1;
    if (task.code == TC_COMPLETED || task.code == TC_FAILED) {
        // It finished just before the stop: keep the result, and its output.
        task.state = task.code == TC_COMPLETED ? TS_COMPLETED : TS_FAILED;
        return;
    }
    task.code = TC_STOPPED;
    task.state = TS_STOPPED;
    if (task.kind == TASK_BURN_DVD) {
        task.burn.subKind = BURN_NONE;
        m_dvdBusy = 0;
    }
    // The worker deletes the files it created; this catches a worker that was ended
    // before it could, and never touches a file that stood at the path before the start.
    const bool stoodBefore = m_outputStoodBefore.erase(stop.itemId) != 0;
    // Output of a task with a split time or split size is not queued for deletion.
    if (task.splitTime == 0 && task.splitSize == 0 && !stoodBefore)
        m_stoppedOutputs.push_back({task.output, m_timeouts.deleteVisits});
}

int CConvertService::DeleteStoppedOutputs()
{
    // One visit per entry and pass; an entry that cannot be deleted waits for later
    // passes, so it never holds the request thread, and is given up after its visits.
    for (size_t i = 0; i < m_stoppedOutputs.size();) {
        ThreadLib::SleepOrStop(10);
        StoppedOutput& entry = m_stoppedOutputs[i];
        if (!PathFileExistsW(entry.path)) {
            // The index stays put, because the next entry has moved into this place.
            m_stoppedOutputs.erase(m_stoppedOutputs.begin() + static_cast<ptrdiff_t>(i));
            continue;
        }
        bool deleted = false;
        // The tries follow each other without a pause. With 3 visits allowed, a locked file gets
        // up to 3 x 51 = 153 tries over three passes before its entry is dropped.
        for (int attempt = 0; attempt < 51 && !deleted; ++attempt)
            deleted = DeleteFileW(entry.path) != FALSE;
        if (deleted || --entry.visitsLeft <= 0)
            m_stoppedOutputs.erase(m_stoppedOutputs.begin() + static_cast<ptrdiff_t>(i));
        else
            ++i;
    }
    return 0;
}

// Sends from a copy, so this method holds no task lock while a worker takes its time to
// acknowledge. An item that lost its worker since the dispatch is skipped.
void CConvertService::SendBatchCommands(int32_t code)
{
    for (uint32_t itemId : m_sendIds) {
        ListFile_Process copy;
        if (!m_tasks.CopyTask(itemId, copy) || copy.workerPid == -1)
            continue;
        // Only an acknowledged command is entered as in flight; the next pass waits for these
        // workers before it takes another batch.
        if (SendTaskToWorker(copy, code)) {
            std::lock_guard guard(m_inFlightLock);
            m_inFlightCode = code;
            m_inFlight.push_back({copy.workerPid, GetTickCount()});
        }
    }
}

int CConvertService::SendTaskToWorker(const ListFile_Process& task, int32_t code)
{
    switch (m_control.SendTask(task.workerPid, code, task, m_timeouts.taskAckMs)) {
    case SendResult::Sent:
        return 1;
    // A busy worker is left running, unlike one that gives no answer.
    case SendResult::Busy:
        return 0;
    case SendResult::NoAnswer:
    case SendResult::TaskTooLarge:
    case SendResult::NotOpen:
        // The worker cannot get this task: it is ended and its task fails.
        EndUnresponsiveWorker(task.workerPid);
        return 0;
    }
    return 0;
}
