// The progress a row shows: elapsed time from the run clock, the remaining time estimated from
// the done share, and the percent, by the task's code.
#include "main_dialog/queue_rules.h"

#include <algorithm>

namespace main_queue {
namespace {

// Seconds since the run clock started; the tick count wraps at 2^32 ms, so the difference is
// taken in its own width.
int32_t SecondsSince(uint64_t startTick, DWORD nowTick)
{
    const DWORD since = nowTick - static_cast<DWORD>(startTick);
    return static_cast<int32_t>(since / 1000);
}

void AdvanceRunning(ListFile_Process& task, DWORD nowTick, int32_t& estimate, RowProgress& row)
{
    if (task.done > 0) {
        const int64_t total = task.elapsed * task.total / task.done;
        estimate = static_cast<int32_t>(total);
        const bool finishing = (task.kind == TASK_CONVERT || task.kind == TASK_UPLOAD) && task.done >= task.total;
        const int64_t reached = finishing ? task.total - 1 : task.done;
        int64_t left = total - task.elapsed;
        if (task.total < reached || left <= 1)
            left = std::max<int64_t>(task.remaining - 3, 0);
        task.remaining = static_cast<int32_t>(left);
    }
    row.elapsed = task.elapsed;
    task.elapsed = SecondsSince(task.startTick, nowTick) + task.elapsedBeforePause;
    int32_t percent = 0;
    if (task.total != 0)
        percent = static_cast<int32_t>(static_cast<double>(task.done) / static_cast<double>(task.total) * 100.0);
    row.percent = std::clamp(percent, 0, 99);
    row.remaining = task.remaining;
}

} // namespace

RowProgress AdvanceProgress(ListFile_Process& task, DWORD nowTick, int32_t& estimate)
{
    RowProgress row;
    row.code = task.code;
    row.subKind = task.burn.subKind;
    switch (task.code) {
    case TC_RUNNING:
        AdvanceRunning(task, nowTick, estimate, row);
        break;
    case TC_COMPLETED:
        task.remaining = 0;
        row.elapsed = task.elapsed;
        row.percent = 100;
        break;
    case TC_PAUSED:
        row.elapsed = task.elapsed;
        row.remaining = task.remaining;
        row.percent = task.total != 0 ? static_cast<int32_t>(task.done * 100 / task.total) : 0;
        break;
    default:
        if (task.done == 0) {
            task.startTick = nowTick;
            task.elapsed = 0;
        }
        break;
    }
    return row;
}

} // namespace main_queue
