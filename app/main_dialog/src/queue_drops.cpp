// Files and folders dropped on the list or the guide (WM_FILES_DROPPED, sent with the drop).
#include "main_dialog/main_dialog.h"

#include "app_object/quixa_app.h"

#include "gui/shellapi.h"

namespace {

// Every dropped path at its full length: the buffer is sized by asking for the length first.
std::vector<CString> DroppedPaths(HDROP drop)
{
    std::vector<CString> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::vector<wchar_t> buffer(length + 1, L'\0');
        DragQueryFileW(drop, i, buffer.data(), length + 1);
        paths.emplace_back(buffer.data());
    }
    return paths;
}

} // namespace

LRESULT CQuixaKVDlg::OnFilesDropped(WPARAM, LPARAM drop) { return AddDroppedFiles(reinterpret_cast<HDROP>(drop)); }

LRESULT CQuixaKVDlg::AddDroppedFiles(HDROP drop)
{
    List().MarkNewItems();
    main_queue::DropHooks hooks;
    hooks.isAccepted = [this](const CString& extension) { return IsAcceptedExtension(extension); };
    hooks.isDuplicate = [this](const CString& path) { return IsDuplicateSource(path) != FALSE; };
    hooks.addFile = [this](const CString& path) { return AddFileAsTask(path) != FALSE; };
    hooks.taskCount = [this] { return Tasks().TaskCount(); };
    hooks.limit = TaskLimit();
    const main_queue::DropOutcome outcome = main_queue::ScanDroppedPaths(DroppedPaths(drop), hooks);
    ShowListHideGuide();
    List().Relayout();
    if (outcome.limitReached)
        ShowLimitMessage();
    ReportAdded(outcome.someQueued, outcome.someUnsupported);
    ApplyProfileToNewCards();
    DragFinish(drop);
    return 0;
}
