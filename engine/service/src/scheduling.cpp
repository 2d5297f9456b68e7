// The scheduler thread and the counts that bound how many tasks may run at once.
#include "service/convert_service.h"

#include <algorithm>

// Runs every 800 ms and ends by itself once the request thread has, since nobody would take its
// requests any more.
uint32_t CConvertService::SchedulerThread(void* argument)
{
    auto* service = static_cast<CConvertService*>(argument);
    while (!ThreadLib::SleepOrStop(800) && !service->m_requestThreadEnded)
        service->RunSchedulerPass();
    return 0;
}

// Starts nothing itself: it queues a REQ_START_WAITING request for at most one waiting item per
// pass, and the request thread checks the limits again before it starts the item.
void CConvertService::RunSchedulerPass()
{
    {
        std::lock_guard guard(m_serviceLock);
        uint32_t retryId = 0;
        bool wasWaiting = false;
        if (WithinLimits()) {
            const int32_t position = FindFirstWaitingTask();
            // The search has released the task lock by now, so the position is turned into an id
            // and the task's code tested again under this one.
            TaskTable::Guard taskGuard(m_tasks.TaskLock());
            const uint32_t itemId = position >= 0 ? m_tasks.IdAt(position) : 0;
            TaskEntry* entry = itemId ? m_tasks.LookupTask(itemId) : nullptr;
            const bool inBatch = m_haveCurrentBatch &&
                                 std::find(m_currentBatchIds.begin(), m_currentBatchIds.end(), itemId) !=
                                     m_currentBatchIds.end();
            if (entry && entry->value.code == TC_NO_FREE_SLOT && !inBatch) {
                // TS_LAUNCHED keeps the next pass from picking the same item again. A paused
                // waiting task keeps its state, which DispatchTask and a later pause rely on, so
                // there is nothing to undo for it if the push fails.
                wasWaiting = entry->value.state == TS_WAITING;
                if (wasWaiting)
                    entry->value.state = TS_LAUNCHED;
                retryId = itemId;
            }
        }
        if (retryId != 0) {
            auto list = std::make_unique<RequestList>();
            list->ids.push_back(retryId);
            list->code = REQ_START_WAITING;
            if (m_requests.Push(list) != 1 && wasWaiting) {
                // The queue is full: the task waits again, so that a later pass retries it.
                TaskTable::Guard taskGuard(m_tasks.TaskLock());
                if (TaskEntry* entry = m_tasks.LookupTask(retryId); entry && entry->value.state == TS_LAUNCHED)
                    entry->value.state = TS_WAITING;
            }
        }
    }
    {
        // Wakes WaitForInFlight early when the last awaited worker has reported.
        std::lock_guard guard(m_inFlightLock);
        if (m_inFlight.empty())
            m_holdOff.Release();
    }
    Post(WM_QUEUE_TICK, 0, 0);
}

namespace {

bool HasWorker(const ListFile_Process& task) { return task.workerPid != -1; }

// Covers converting and burning alike and asks for no worker, because the burning step runs
// without one.
bool InDvdPath(const ListFile_Process& task)
{
    return task.kind == TASK_BURN_DVD && (task.burn.subKind == BURN_CONVERTING || task.burn.subKind == BURN_BURNING);
}

} // namespace

// Conversions are counted along the queue order, the other kinds over the whole task map; the
// second walk leaves conversions out, so none counts twice. State hardly matters here: a paused
// conversion still counts through its worker.
int32_t CConvertService::CountRunningTasks() const
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    int32_t count = 0;
    const QueueOrder& order = m_tasks.Order();
    for (int32_t i = 0; i < order.count; ++i) {
        const TaskEntry* entry = m_tasks.LookupTask(static_cast<uint32_t>(order.ids[i]));
        if (entry && entry->value.kind == TASK_CONVERT && HasWorker(entry->value))
            ++count;
    }
    m_tasks.ForEachTask([&](const TaskEntry& entry) {
        const ListFile_Process& task = entry.value;
        if (InDvdPath(task))
            ++count;
        else if (task.kind == TASK_ISO && task.code == TC_RUNNING)
            ++count;
        else if (task.kind == TASK_RIP_DVD && HasWorker(task))
            ++count;
        else if (task.kind == TASK_UPLOAD && task.state == TS_RUNNING)
            ++count;
    });
    return count;
}

// Counts work in progress, so paused tasks drop out. With a paused conversion that has a worker, a
// running burn and a running upload, CountRunningTasks gives 3 and this gives 2. A conversion
// being stopped still counts until its worker is gone.
int32_t CConvertService::CountActiveTasks() const
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    int32_t count = 0;
    m_tasks.ForEachTask([&](const TaskEntry& entry) {
        const ListFile_Process& task = entry.value;
        const bool busy = task.state == TS_RUNNING || task.state == TS_LAUNCHED;
        if (task.kind == TASK_BURN_DVD && InDvdPath(task) && busy)
            ++count;
        else if (task.kind == TASK_CONVERT && HasWorker(task) && (busy || task.state == TS_STOPPING))
            ++count;
        else if (task.kind == TASK_RIP_DVD && HasWorker(task) && busy)
            ++count;
        else if (task.kind == TASK_UPLOAD && task.state == TS_RUNNING)
            ++count;
        else if (task.kind == TASK_ISO && task.code == TC_RUNNING)
            ++count;
    });
    return count;
}

uint32_t CConvertService::FindItemByWorkerPid(int32_t pid) const
{
    // Tasks without a worker hold -1, so searching for it would return an unrelated item. The
    // result 0 means that no item was found.
    if (pid == -1)
        return 0;
    TaskTable::Guard guard(m_tasks.TaskLock());
    uint32_t found = 0;
    m_tasks.ForEachTask([&](const TaskEntry& entry) {
        if (!found && entry.value.workerPid == pid)
            found = entry.key;
    });
    return found;
}

// The item itself is left out, so a paused rip is not blocked by its own worker.
bool CConvertService::AnotherRipHasWorker(uint32_t itemId) const
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    bool found = false;
    m_tasks.ForEachTask([&](const TaskEntry& entry) {
        if (entry.key != itemId && entry.value.kind == TASK_RIP_DVD && HasWorker(entry.value))
            found = true;
    });
    return found;
}

// Returns a position in the queue order, not an id, or -1. Tasks that could not start now are
// passed over so they do not hold up those behind them: with a waiting burn at 0, the DVD flag set
// and a waiting conversion at 1, the result is 1.
int32_t CConvertService::FindFirstWaitingTask() const
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    const QueueOrder& order = m_tasks.Order();
    const int32_t limit = std::min(order.count, m_maxItems);
    for (int32_t i = 0; i < limit; ++i) {
        const TaskEntry* entry = m_tasks.LookupTask(static_cast<uint32_t>(order.ids[i]));
        if (!entry)
            continue;
        const ListFile_Process& task = entry->value;
        if (task.state != TS_WAITING && task.state != TS_WAITING_PAUSED)
            continue;
        if (task.kind == TASK_UPLOAD && task.state == TS_WAITING && m_uploader && m_uploader->running)
            continue;
        // Only plain waiting is skipped: a paused DVD task may be the one that set the flag and
        // must be able to resume.
        if (task.kind == TASK_BURN_DVD && task.state == TS_WAITING && m_dvdBusy)
            continue;
        if (task.kind == TASK_RIP_DVD && !HasWorker(task) && AnotherRipHasWorker(entry->key))
            continue;
        return i;
    }
    return -1;
}
