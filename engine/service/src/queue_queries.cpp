// The small questions the main window asks about the queue to enable its commands.
// Each walks the selection or the whole queue order and stops at the first deciding task.
#include "service/convert_service.h"

namespace {

bool IsBurnStep(const ListFile_Process& task) { return task.kind == TASK_BURN_DVD && task.burn.subKind == BURN_BURNING; }

bool IsWorkerKind(const ListFile_Process& task)
{
    return task.kind != TASK_UPLOAD && task.kind != TASK_ISO && !IsBurnStep(task);
}

// A waiting task is not idle, because MakeWait gives it TC_NO_FREE_SLOT; a paused one is, since
// neither its state nor its code is excluded here.
bool IsIdle(const ListFile_Process& t) { return t.state != TS_LAUNCHED && t.code != TC_RUNNING && t.code != TC_NO_FREE_SLOT; }

bool IsRunningOrWaitingPaused(const ListFile_Process& t)
{
    return IsWorkerKind(t) && (t.code == TC_RUNNING || t.state == TS_WAITING_PAUSED);
}

// A task in plain TS_WAITING passes as inactive, while TS_WAITING_PAUSED does not. The kind is not
// looked at, so a running burning step counts too.
bool IsNotInactive(const ListFile_Process& t)
{
    return t.code == TC_RUNNING || t.state == TS_WAITING_PAUSED || t.code == TC_PAUSED || t.state == TS_LAUNCHED ||
           t.state == TS_STOPPING;
}

// The burning step is exempt only while it runs; paused or waiting for a slot, it is as busy as
// any other task.
bool IsBusy(const ListFile_Process& t)
{
    return t.code == TC_PAUSED || t.code == TC_NO_FREE_SLOT || (t.code == TC_RUNNING && !IsBurnStep(t));
}

} // namespace

// Rows are turned into ids and looked up under one hold of the task lock, so the answer fits a
// single moment of the queue. The test runs under that lock and should stay short. Rows without a
// task are skipped, and an empty selection gives false.
template <class Test>
bool CConvertService::AnyInSelection(const std::vector<int32_t>& selection, Test test) const
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    for (int32_t row : selection) {
        const TaskEntry* entry = m_tasks.LookupTask(m_tasks.IdAt(row));
        if (entry && test(entry->value))
            return true;
    }
    return false;
}

// Follows the queue order rather than the task map, so a task that is not in the order is not
// seen.
template <class Test>
bool CConvertService::AnyInQueue(Test test) const
{
    TaskTable::Guard guard(m_tasks.TaskLock());
    const QueueOrder& order = m_tasks.Order();
    for (int32_t i = 0; i < order.count; ++i) {
        const TaskEntry* entry = m_tasks.LookupTask(static_cast<uint32_t>(order.ids[i]));
        if (entry && test(entry->value))
            return true;
    }
    return false;
}

bool CConvertService::SelectionHasIdleItem(const std::vector<int32_t>& selection) const
{
    return AnyInSelection(selection, IsIdle);
}

bool CConvertService::SelectionHasRunningItem(const std::vector<int32_t>& selection) const
{
    return AnyInSelection(selection, IsRunningOrWaitingPaused);
}

// Being a negated search, this is true for an empty selection.
bool CConvertService::SelectionAllInactive(const std::vector<int32_t>& selection) const
{
    return !AnyInSelection(selection, IsNotInactive);
}

bool CConvertService::SelectionHasActiveItem(const std::vector<int32_t>& selection) const
{
    return AnyInSelection(selection, IsBusy);
}

bool CConvertService::SelectionHasCompleted(const std::vector<int32_t>& selection) const
{
    return AnyInSelection(selection, [](const ListFile_Process& t) { return t.code == TC_COMPLETED; });
}

bool CConvertService::SelectionHasConversion(const std::vector<int32_t>& selection) const
{
    return AnyInSelection(selection, [](const ListFile_Process& t) { return t.kind == TASK_CONVERT; });
}

bool CConvertService::AllItemsInactive() const { return !AnyInQueue(IsNotInactive); }

bool CConvertService::NoItemRunningOrPaused() const
{
    return !AnyInQueue([](const ListFile_Process& t) {
        return t.code == TC_RUNNING || t.state == TS_WAITING_PAUSED || t.code == TC_PAUSED;
    });
}

int32_t CConvertService::CountRunningItems() const
{
    int32_t count = 0;
    // The test returns false for each task on purpose: the walk then never stops early and serves
    // as a plain loop that counts.
    AnyInQueue([&](const ListFile_Process& t) {
        count += t.code == TC_RUNNING ? 1 : 0;
        return false;
    });
    return count;
}

bool CConvertService::AnyItemStartable() const
{
    // TS_LAUNCHED is ruled out first because DispatchTask changes the state but not the code on a
    // start: a failed task that was just started again still carries TC_FAILED and would otherwise
    // look startable.
    return AnyInQueue([](const ListFile_Process& t) {
        return t.state != TS_LAUNCHED &&
               (t.state == TS_READY || t.code == TC_FAILED || t.code == TC_PAUSED || t.code == TC_STOPPED);
    });
}

bool CConvertService::AnyItemRunning() const
{
    return AnyInQueue([](const ListFile_Process& t) { return IsWorkerKind(t) && t.code == TC_RUNNING; });
}

bool CConvertService::AnyItemBusy() const { return AnyInQueue(IsBusy); }

bool CConvertService::IsBurnStepQueued() const { return AnyInQueue(IsBurnStep); }
