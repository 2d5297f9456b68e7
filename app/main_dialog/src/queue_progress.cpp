// The progress a row shows: elapsed time from the run clock, the remaining time estimated from
// the done share, and the percent, by the task's code.
#include "main_dialog/queue_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace main_queue {
namespace {

// Milliseconds since the run clock started; the tick count wraps at 2^32 ms, so the
// difference is taken in its own width.
int64_t MillisecondsSince(uint64_t startTick, DWORD nowTick)
{
    return static_cast<DWORD>(nowTick - static_cast<DWORD>(startTick));
}

void AdvanceRunning(ListFile_Process& task, DWORD nowTick, int32_t& estimate, RowProgress& row)
{
    // The estimate works from the clock in milliseconds: from whole seconds a conversion
    // faster than its clip came out at 0 s left at 70 %. The row shows the clock as it is now
    // (a stale second made a resumed card's time stand still for two ticks).
    const int64_t elapsedMs = MillisecondsSince(task.startTick, nowTick) + int64_t{task.elapsedBeforePause} * 1000;
    task.elapsed = static_cast<int32_t>(elapsedMs / 1000);
    if (task.done > 0) {
        const double perDone = static_cast<double>(elapsedMs) / static_cast<double>(task.done);
        estimate = static_cast<int32_t>(perDone * static_cast<double>(task.total) / 1000.0);
        int64_t left = 0;
        if (task.done < task.total)
            left = static_cast<int64_t>(std::ceil(perDone * static_cast<double>(task.total - task.done) / 1000.0));
        else
            left = int64_t{task.remaining} - 3; // finishing: count down
        // Running means not done: never "0h 0m 0s".
        task.remaining = static_cast<int32_t>(std::clamp<int64_t>(left, 1, INT32_MAX));
    }
    row.elapsed = task.elapsed;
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
