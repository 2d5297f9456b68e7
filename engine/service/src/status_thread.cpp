// The status thread: polls each worker's channel in turn, applies its reports to the task,
// announces completion and the end of each worker, and fails the task of a worker that
// ended without a final report.
#include "service/convert_service.h"

#include "progress_map.h"

#include "win/wait.h"

#include <algorithm>

namespace {

bool IsFinal(int32_t state) { return state == TS_STOPPED || state == TS_COMPLETED || state == TS_FAILED; }

// The states a worker signals; anything else in a channel is not a report.
bool IsReportedState(int32_t state) { return state == TS_RUNNING || state == TS_PAUSED || IsFinal(state); }

} // namespace

uint32_t CConvertService::WorkerStatusThread(void* argument)
{
    auto* service = static_cast<CConvertService*>(argument);
    size_t position = 0;
    while (!ThreadLib::SleepOrStop(100) && !service->m_requestThreadEnded)
        service->RunStatusStep(position);
    return 0;
}

bool CConvertService::WorkerProcessEnded(ProgressMap& channel) const
{
    return channel.process && WaitForSingleObject(channel.process.Get(), 0) == WAIT_OBJECT_0;
}

void CConvertService::RunStatusStep(size_t& position)
{
    CloseEndedRetiringChannels();
    std::shared_ptr<ProgressMap> map;
    {
        std::lock_guard guard(m_channelsLock);
        if (m_channels.empty())
            return;
        if (position >= m_channels.size())
            position = 0;
        map = m_channels[position++];
    }
    WorkerReport report;
    if (!map->channel.WaitReport(100, report)) {
        if (!map->forcedFailure && !WorkerProcessEnded(*map))
            return;
        // The worker is gone (or given up on): a report written just before its end still
        // counts; otherwise its task fails.
        if (!map->channel.WaitReport(0, report))
            report = WorkerReport{map->pid, TS_FAILED, TC_FAILED, 0, 0};
    }
    report.pid = map->pid; // the channel's own worker, whatever the view says
    if (!IsReportedState(report.state))
        return;
    ApplyReport(*map, report);
}

void CConvertService::ApplyReport(ProgressMap& channel, const WorkerReport& report)
{
    m_lastReport = report;
    RemoveInFlight(report.pid);
    if (report.state == TS_STOPPED) {
        RetireChannel(report.pid);
        ThreadLib::SleepOrStop(1000);
        Post(WM_WORKER_ENDED, 0, 4);
        return;
    }
    const uint32_t itemId = FindItemByWorkerPid(report.pid);
    bool found = false;
    int32_t kind = TASK_CONVERT;
    int32_t subKind = BURN_NONE;
    {
        TaskTable::Guard guard(m_tasks.TaskLock());
        if (TaskEntry* entry = itemId ? m_tasks.LookupTask(itemId) : nullptr) {
            ListFile_Process& task = entry->value;
            found = true;
            kind = task.kind;
            subKind = task.burn.subKind;
            task.previewFrame = channel.channel.Preview();
            const bool keepsState =
                ((task.state == TS_WAITING_PAUSED || task.state == TS_LAUNCHED) && report.state == TS_PAUSED) ||
                task.state == TS_STOPPING;
            if (!keepsState) {
                task.state = report.state;
                task.code = report.code;
                task.failure = report.state == TS_FAILED ? report.reason : CF_NONE;
                if (report.state == TS_RUNNING) {
                    task.done = report.done;
                    task.total = report.total;
                }
                if (report.state == TS_COMPLETED) {
                    // A finished conversion shows all of its work done, whatever the last
                    // running report managed to say.
                    if (report.total > 0)
                        task.total = report.total;
                    task.done = task.total;
                }
                if (report.state == TS_COMPLETED || report.state == TS_FAILED) {
                    task.previewFrame = nullptr;
                    task.workerPid = -1;
                }
            }
        }
    }
    channel.channel.Acknowledge();
    if (!IsFinal(report.state))
        return;
    RetireChannel(report.pid);
    if (found && kind == TASK_BURN_DVD) {
        if (report.state == TS_COMPLETED && subKind == BURN_CONVERTING)
            StartBurnStep(itemId);
        else if (report.state == TS_FAILED)
            m_dvdBusy = 0;
    } else if (found && report.state == TS_COMPLETED) {
        ThreadLib::SleepOrStop(500);
        Post(WM_TASK_COMPLETED, itemId, 2);
    }
    ThreadLib::SleepOrStop(1000);
    Post(WM_WORKER_ENDED, 0, 4);
}

void CConvertService::RetireChannel(int32_t pid)
{
    // The list may be drawing the picture inside this channel: the pointer goes first.
    if (const uint32_t itemId = FindItemByWorkerPid(pid)) {
        TaskTable::Guard guard(m_tasks.TaskLock());
        if (TaskEntry* entry = m_tasks.LookupTask(itemId))
            entry->value.previewFrame = nullptr;
    }
    std::lock_guard guard(m_channelsLock);
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        if ((*it)->pid == pid) {
            m_retiring.push_back(std::move(*it));
            it = m_channels.erase(it);
        } else {
            ++it;
        }
    }
}

void CConvertService::CloseEndedRetiringChannels()
{
    std::lock_guard guard(m_channelsLock);
    std::erase_if(m_retiring, [&](const auto& map) { return !map->process || WorkerProcessEnded(*map); });
}

void CConvertService::RemoveInFlight(int32_t pid)
{
    std::lock_guard guard(m_inFlightLock);
    std::erase_if(m_inFlight, [&](const InFlight& entry) { return entry.pid == pid; });
}
