// The format button's burn and image steps: the disc dialogs' answers into the task and card.
#include "main_dialog/item_format_disc.h"

#include "engine/task_codes.h"

#include <memory>

namespace {

// The card of the item now (the queue may have changed while the dialog ran), or -1.
int RowOf(const TaskTable& tasks, uint32_t itemId)
{
    TaskTable::Guard guard(tasks.TaskLock());
    const QueueOrder& order = tasks.Order();
    for (int p = 0; p < order.count; ++p)
        if (static_cast<uint32_t>(order.ids[p]) == itemId)
            return p;
    return -1;
}

// Looks at the code alone and decides whether a disc dialog opens editable. Busy adds the worker
// states and decides whether an answer may be stored.
bool ShownBusy(const ListFile_Process& task) { return task.code == TC_RUNNING || task.code == TC_PAUSED; }

// A task that a worker or a job has now: its disc settings must not change under it.
bool Busy(const ListFile_Process& task)
{
    return ShownBusy(task) || task.state == TS_RUNNING || task.state == TS_PAUSED || task.state == TS_LAUNCHED ||
           task.state == TS_STOPPING || task.state == TS_WAITING_PAUSED;
}

// Runs `write` on the item's task under the task lock unless it went or got busy.
template <class Write> bool WriteBack(TaskTable& tasks, uint32_t itemId, Write&& write)
{
    // The lock is held while the callback runs, because the entry pointer is used directly.
    // Callbacks should only assign fields and never open a dialog.
    TaskTable::Guard guard(tasks.TaskLock());
    TaskEntry* entry = tasks.LookupTask(itemId);
    if (!entry || Busy(entry->value))
        return false;
    write(entry->value);
    return true;
}

// A zeroed picture of the file, or none (the note shown).
std::unique_ptr<uint8_t[]> Thumbnail(DiscEditorHost& host, const CString& path, int32_t mode)
{
    // make_unique zeroes the array, so bytes the thumbnail maker leaves alone read as 0.
    auto buffer = std::make_unique<uint8_t[]>(kPreviewFrameBytes);
    if (host.MakeThumbnail(buffer.get(), path, mode))
        return buffer;
    host.ShowUnsupported();
    return nullptr;
}

} // namespace

// Works in stages: copy the task, run the dialog, store the settings, make the thumbnail, store
// the sources, refresh the card. Each store checks the task again, since it can go or start
// between stages.
void EditBurnItem(TaskTable& tasks, FileListView& list, DiscEditorHost& host, uint32_t itemId)
{
    ListFile_Process task;
    if (!tasks.CopyTask(itemId, task))
        return;
    BurnEditorRequest request;
    request.sources = task.sources;
    request.title = task.burn.discTitle;
    request.drive = task.burn.drive;
    request.driveIndex = task.burn.driveIndex;
    request.aspect = task.ratio;
    // The task keeps ntsc-dvd or pal-dvd while the dialog uses ntsc or pal. Any text other than
    // ntsc-dvd opens as pal; the store below maps back.
    request.tvSystem = task.optionText == L"ntsc-dvd" ? L"ntsc" : L"pal";
    request.editable = ShownBusy(task) ? 0 : 1;
    const BurnEditorResult result = host.RunBurnDialog(request);
    if (result.answer != IDOK)
        return;
    const bool stored = WriteBack(tasks, itemId, [&](ListFile_Process& t) {
        t.burn.discTitle = result.title;
        t.burn.mpegPath = result.videoTsFolder + L"VTS_01_1.vob";
        t.optionText = result.tvSystem == L"ntsc" ? L"ntsc-dvd" : L"pal-dvd";
        t.burn.driveIndex = result.driveIndex;
        t.ratio = result.aspect;
        t.burn.drive = result.drive;
    });
    if (!stored)
        return;
    // Made outside the lock, between the two stores. If it fails, the settings stored above stay
    // and the old sources and input are kept.
    std::unique_ptr<uint8_t[]> picture = Thumbnail(host, result.filePath, 2);
    if (picture && !result.sources.empty())
        WriteBack(tasks, itemId, [&](ListFile_Process& t) {
            t.sources = result.sources;
            t.sourceAsAdded = result.sources.front();
            // A total of 0 keeps the size the task already had.
            if (result.totalSize != 0)
                t.burn.totalSize = result.totalSize;
            t.input = result.filePath;
        });
    // The row is looked up only now, because the queue may have been reordered while the dialog
    // was open.
    const int row = RowOf(tasks, itemId);
    if (row < 0 || !tasks.CopyTask(itemId, task))
        return;
    if (picture && !result.sources.empty())
        list.SetItemThumbnail(row, picture);
    // Drawn from a fresh copy of the task, so the card shows what was really stored even if the
    // second store was refused.
    list.SetDiscItemInfo(row, task.input, task.burn.discTitle, static_cast<int>(task.sources.size()), task.burn.totalSize);
}

// Follows the same stages as EditBurnItem, but only the image type is stored before the thumbnail;
// path, sources and totals depend on the picture.
void EditImageItem(TaskTable& tasks, FileListView& list, DiscEditorHost& host, uint32_t itemId)
{
    ListFile_Process task;
    if (!tasks.CopyTask(itemId, task))
        return;
    ImageEditorRequest request;
    request.imagePath = task.iso.imagePath;
    request.imageType = task.iso.imageType;
    request.sources = task.sources;
    request.editable = ShownBusy(task) ? 0 : 1;
    const ImageEditorResult result = host.RunImageDialog(request);
    if (result.answer != IDOK)
        return;
    if (!WriteBack(tasks, itemId, [&](ListFile_Process& t) { t.iso.imageType = result.imageType; }))
        return;
    std::unique_ptr<uint8_t[]> picture;
    // The first source supplies the picture. With no sources the note is shown and the picture
    // stays null, so the task keeps its former sources and path.
    if (!result.sources.empty())
        picture = Thumbnail(host, result.sources.front(), 3);
    else
        host.ShowUnsupported();
    if (picture)
        WriteBack(tasks, itemId, [&](ListFile_Process& t) {
            // Count and size are replaced as a pair; if either is 0, both old values stay.
            if (result.fileCount != 0 && result.totalSize != 0) {
                t.iso.fileCount = result.fileCount;
                t.iso.totalSize = result.totalSize;
            }
            t.sources = result.sources;
            // A picture exists only when the sources were not empty, so front() is valid here.
            t.sourceAsAdded = result.sources.front();
            t.iso.imagePath = result.imagePath;
        });
    const int row = RowOf(tasks, itemId);
    if (row < 0 || !tasks.CopyTask(itemId, task))
        return;
    if (picture)
        list.SetItemThumbnail(row, picture);
    list.SetIsoItemInfo(row, task.iso.imagePath, task.iso.imageType, task.iso.fileCount, task.iso.totalSize);
}
