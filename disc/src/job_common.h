// Private: what the disc jobs share: where a path lies, and how a job ends its task.
#pragma once

#include "engine/posted_messages.h"
#include "engine/task_table.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

// True when `inner` lies below `outer` (or is it, with orEqual); both are made absolute and
// canonical as far as they exist, so links are followed before the comparison.
inline bool PathIsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer, bool orEqual)
{
    std::error_code error;
    const std::filesystem::path a = std::filesystem::weakly_canonical(inner, error);
    const std::filesystem::path b = std::filesystem::weakly_canonical(outer, error);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty())
            continue;
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    while (ai != a.end() && ai->empty())
        ++ai;
    return orEqual || ai != a.end();
}

// Writes the outcome (0 failed, 1 stopped, 2 completed at 100 of 100) and the job's own
// fields (`also`) into the item's task under the task lock; a completed task is then
// reported to the main window.
template <class Also>
void FinishJobTask(TaskTable& tasks, MainWindowSink* sink, uint32_t itemId, int32_t outcome, Also also)
{
    {
        TaskTable::Guard guard(tasks.TaskLock());
        TaskEntry* entry = tasks.LookupTask(itemId);
        if (!entry)
            return;
        ListFile_Process& task = entry->value;
        also(task);
        if (outcome == 2) {
            task.done = 100;
            task.total = 100;
        }
        task.code = outcome == 2 ? TC_COMPLETED : outcome == 1 ? TC_STOPPED : TC_FAILED;
        task.state = outcome == 2 ? TS_COMPLETED : outcome == 1 ? TS_STOPPED : TS_FAILED;
    }
    if (outcome == 2 && sink)
        sink->Post(WM_TASK_COMPLETED, itemId, 2);
}
