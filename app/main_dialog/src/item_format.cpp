// The item format editors over the task table and the list view.
#include "main_dialog/item_format.h"
#include "main_dialog/item_format_disc.h"

#include "skin/ini_values.h"

#include <algorithm>

namespace {

// Changes the output format of queued items and refreshes their cards. EditItemFormat turns a list
// position into a task id, sends upload, burn and image tasks to their own editors, and runs the
// profile chooser for conversions and rips; ApplyProfileToIdleItems gives the current profile to
// conversion and rip items that have no worker. Both finish in RefreshProfileCard. The work goes
// by task id rather than by row, because rows can move while a modal dialog is open, and the task
// lock is taken here only for short reads of the queue order.
CString FileNameOf(const CString& path)
{
    // Without a separator both searches give -1, so Mid(0) returns the whole text. For
    // C:\out\a.mp4 the cut is 6 and the result is a.mp4.
    const int cut = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return path.Mid(cut + 1);
}

// Scans the queue order under the task lock; the index in that order doubles as the list row.
// Returns -1 when the id is no longer queued.
int PositionOf(const TaskTable& tasks, uint32_t itemId)
{
    TaskTable::Guard guard(tasks.TaskLock());
    const QueueOrder& order = tasks.Order();
    for (int p = 0; p < order.count; ++p)
        if (static_cast<uint32_t>(order.ids[p]) == itemId)
            return p;
    return -1;
}

// A task that has or is getting a worker: its output path must not change under it.
bool HasWorker(const ListFile_Process& task)
{
    switch (task.state) {
    case TS_RUNNING:
    case TS_WAITING_PAUSED:
    case TS_PAUSED:
    case TS_LAUNCHED:
    case TS_STOPPING:
        return true;
    default:
        return false;
    }
}

// The card of a conversion or rip item after its task took the current profile.
void RefreshProfileCard(TaskTable& tasks, FileListView& list, ItemFormatHost& host, uint32_t itemId,
                        const CString& description)
{
    ListFile_Process task;
    const int row = PositionOf(tasks, itemId);
    if (row < 0 || !tasks.CopyTask(itemId, task))
        return;
    list.SetItemOutputType(row, task.format, task.matchSource, OutputHasVideo(task.deviceType));
    const CurrentProfileFacts facts = host.CurrentProfile();
    // Conversion cards show size, codec word and device picture; a rip card takes only the
    // output's file name and the description.
    if (task.kind == TASK_CONVERT) {
        const OutputSize size = ProfileOutputSize(facts.sizeChoice, facts.brand, facts.model, facts.naText);
        list.SetItemProfile(row, size.width, size.height, description, facts.formatWord, facts.buttonImage);
    } else {
        list.SetItemTexts(row, FileNameOf(task.output), description);
    }
}

} // namespace

OutputSize ProfileOutputSize(const CString& sizeChoice, const CString& brand, const CString& model,
                             const CString& naText)
{
    // The last x splits the text: 1280x720 gives x = 4, then 1280 from the left and 720 from the
    // right.
    const int x = sizeChoice.ReverseFind(L'x');
    if (sizeChoice == L"Input Video Frame Size" || x < 0 || (brand.Find(L"HD") >= 0 && model.Find(L"BASED") >= 0)) {
        // Two marker pairs instead of a size: -2 when the choice is the "not available" text, -1
        // when there is no fixed size to show.
        if (sizeChoice == naText)
            return {-2, -2};
        return {-1, -1};
    }
    return {ParseLeadingInt(sizeChoice.Left(x)), ParseLeadingInt(sizeChoice.Mid(x + 1))};
}

int32_t OutputHasVideo(const CString& categoryKey)
{
    CString lower = categoryKey;
    lower.MakeLower();
    // A category key containing "audio" in any letter case gives 0; everything else counts as
    // video.
    return lower.Find(L"audio") >= 0 ? 0 : 1;
}

// Tests the task's code, while HasWorker tests its state; callers that must not disturb a task
// check both.
bool IsBusyCode(int32_t code) { return code == TC_RUNNING || code == TC_PAUSED || code == TC_NO_FREE_SLOT; }

void EditItemFormat(TaskTable& tasks, FileListView& list, ItemFormatHost& host, int position)
{
    if (position < 0 || position >= list.GetItemCount())
        return;
    uint32_t itemId = 0;
    {
        // The lock covers only the lookup and is released before any dialog opens, so workers are
        // not blocked while the user decides.
        TaskTable::Guard guard(tasks.TaskLock());
        itemId = tasks.IdAt(position);
    }
    ListFile_Process task;
    if (!itemId || !tasks.CopyTask(itemId, task))
        return;
    if (task.kind == TASK_UPLOAD) { // -- upload (i29)
        host.EditUploadItem(itemId, position);
        return;
    }
    // A null disc host skips both disc branches, and the kind test below then ends the call.
    if (DiscEditorHost* disc = host.DiscEditors(); disc && task.kind == TASK_BURN_DVD)
        return EditBurnItem(tasks, list, *disc, itemId);
    if (DiscEditorHost* disc = host.DiscEditors(); disc && task.kind == TASK_ISO)
        return EditImageItem(tasks, list, *disc, itemId);
    // The upload, burn and image editors belong to those kinds' dialogs.
    if (task.kind != TASK_CONVERT && task.kind != TASK_RIP_DVD)
        return;
    host.SetOriginalSetting(task.fillMode);
    ProfileChooserRequest request;
    request.category = task.deviceType;
    request.brand = task.brand;
    request.model = task.model;
    request.split = task.split;
    request.splitBySize = task.splitBySize;
    request.splitByTime = task.splitExtra;
    request.splitSize = task.splitSize;
    request.splitTime = task.splitTime;
    request.itemIdle = IsBusyCode(task.code) ? 0 : 1;
    request.splitLocked = task.sourceIsVc1;
    const ProfileChooserResult result = host.RunProfileChooser(request);
    // Cancel normally leaves the item alone. If the current profile was deleted in the chooser,
    // the item goes on to take whatever profile is current now.
    if (result.answer != IDOK && !(result.answer == IDCANCEL && result.deletedCurrentProfile))
        return;
    // The chooser ran modally: the item may have gone or started meanwhile.
    ListFile_Process now;
    if (!tasks.CopyTask(itemId, now) || IsBusyCode(now.code) || HasWorker(now))
        return;
    // Apply first: the refresh copies the task again and has to see the new format and output.
    host.ApplyCurrentProfile(itemId);
    RefreshProfileCard(tasks, list, host, itemId, result.description);
}

void ApplyProfileToIdleItems(TaskTable& tasks, FileListView& list, ItemFormatHost& host)
{
    // The ids are copied so that the lock is free during the loop. Items removed meanwhile fail
    // CopyTask and are skipped.
    std::vector<uint32_t> ids;
    {
        TaskTable::Guard guard(tasks.TaskLock());
        const QueueOrder& order = tasks.Order();
        ids.assign(order.ids, order.ids + order.count);
    }
    const CString description = host.CurrentProfile().description;
    for (uint32_t id : ids) {
        ListFile_Process task;
        if (!tasks.CopyTask(id, task) || HasWorker(task) || (task.kind != TASK_CONVERT && task.kind != TASK_RIP_DVD))
            continue;
        host.ApplyCurrentProfile(id);
        // A second copy, because applying the profile changed the task. A busy code found here
        // skips only the card update.
        if (!tasks.CopyTask(id, task) || IsBusyCode(task.code))
            continue;
        RefreshProfileCard(tasks, list, host, id, description);
    }
}
