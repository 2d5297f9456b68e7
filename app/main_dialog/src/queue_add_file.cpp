// One file into the queue (AddFileAsTask), the checks around it, and the two add jobs that run
// it for the chosen files or a folder's files on their own thread.
//
// AddFileAsTask runs on the GUI thread (drops) and on the add job's thread. It probes outside
// the task lock, adds the task under it, and hands the card to the GUI thread, the only one
// that touches the list: the card waits in m_pendingCards until the GUI thread takes it (on
// WM_QUEUE_CARDS_READY, or at once when it runs there itself).
#include "main_dialog/main_dialog.h"

#include "main_dialog/queue_probe.h"

#include "dialog_support.h"

#include "app_object/quixa_app.h"
#include "service/convert_service.h"


// Turns source paths into task records and list cards, behind the extension, duplicate and limit
// tests that both batch loops make before an add. Each loop first waits for the progress dialog,
// then leaves its outcome in the m_add flags, which the GUI thread reads once the job has been
// joined. A new id is drawn and its task inserted under one hold of the task lock, so no other add
// can come between the two.
uint32_t CQuixaKVDlg::NextItemId()
{
    TaskTable::Guard guard(Tasks().TaskLock());
    return main_queue::NextItemId(m_lastItemId, Tasks().Order().count);
}

int32_t CQuixaKVDlg::TaskLimit() const { return main_queue::TaskLimit(QuixaApp()->m_settings.addedMaxFiles); }

bool CQuixaKVDlg::IsAcceptedExtension(const CString& extension) const
{
    return main_queue::IsAcceptedExtension(m_acceptedExtensions, extension);
}

// Only conversion tasks count as duplicates, so an upload task with the same input does not block
// the add. The visit goes through the whole table; once found is true, the short circuit skips the
// remaining comparisons.
BOOL CQuixaKVDlg::IsDuplicateSource(const CString& path)
{
    TaskTable::Guard guard(Tasks().TaskLock());
    bool found = false;
    Tasks().ForEachTask([&](const TaskEntry& entry) {
        found = found || (entry.value.kind == TASK_CONVERT && entry.value.input == path);
    });
    return found ? TRUE : FALSE;
}

BOOL CQuixaKVDlg::AddFileAsTask(const CString& path)
{
    main_queue::ProbedFile probed;
    if (!main_queue::ProbeFileIntoTask(Service(), path, probed))
        return FALSE;
    const CQuixaKVApp& app = *QuixaApp();
    ListFile_Process& task = probed.task;
    task.previewRect = {m_previewRect.left, m_previewRect.top, m_previewRect.right, m_previewRect.bottom};
    // The size follows from the rectangle's edges: left 10 and right 330 give a width of 320.
    task.previewWidth = m_previewRect.right - m_previewRect.left;
    task.previewHeight = m_previewRect.bottom - m_previewRect.top;
    task.previewValue = 0;
    task.deviceType = app.m_settings.deviceType;
    task.brand = app.m_settings.brand;
    task.model = app.m_settings.model;
    uint32_t id = 0;
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        // The callers test the limit too, but without holding the lock across the probe, so the
        // count may have grown since. This test decides: with a limit of 5 and 5 tasks present the
        // probed file is dropped, and neither task nor card is left behind.
        if (Tasks().TaskCount() >= TaskLimit())
            return FALSE;
        id = main_queue::NextItemId(m_lastItemId, Tasks().Order().count);
        if (!Tasks().AddTask(id, task))
            return FALSE;
    }
    ApplyProfileToTasks(static_cast<int>(id));

    main_queue::CardProfile profile;
    const PROFILE_PARAM& current = app.m_currentProfile;
    // An index of -1 or one past the last choice leaves sizeChoice at its default instead of
    // reading outside the array.
    if (current.Size.selectedIndex >= 0 && current.Size.selectedIndex < current.Size.choices.GetSize())
        profile.sizeChoice = current.Size.choices[current.Size.selectedIndex];
    profile.brand = app.m_settings.brand;
    profile.model = app.m_settings.model;
    profile.deviceType = app.m_settings.deviceType;
    profile.extension = current.FileExt;
    profile.hd = app.m_settings.hdOriginalFlag;
    main_queue::NewCard card = main_queue::MakeNewCard(id, path, probed, profile);
    {
        std::lock_guard guard(m_pendingCardsLock);
        m_pendingCards.push_back(std::move(card));
    }
    if (GetCurrentThreadId() == m_guiThreadId)
        TakePendingCards();
    else
        Post(WM_QUEUE_CARDS_READY, 0, 0);
    return TRUE;
}

LRESULT CQuixaKVDlg::OnCardsReady(WPARAM, LPARAM)
{
    TakePendingCards();
    return 0;
}

// The swap empties the shared vector in one short hold of the lock, and the list work follows
// without it. One call may take several cards: if three were posted, the first message takes all
// three and the other two return here before any layout.
void CQuixaKVDlg::TakePendingCards()
{
    std::vector<main_queue::NewCard> cards;
    {
        std::lock_guard guard(m_pendingCardsLock);
        cards.swap(m_pendingCards);
    }
    if (cards.empty())
        return;
    for (main_queue::NewCard& card : cards)
        List().AddCard(std::move(card));
    List().Relayout();
}

// The event alone is not enough. When the dialog fails to open, RunAddJob sets m_addAbandoned and
// then the event, so the job wakes up early and still gets false.
bool CQuixaKVDlg::WaitForAddDialog()
{
    // Bounded: a dialog that never shows ends the job instead of keeping it waiting.
    return WaitForSingleObject(m_addFilesEvent, 60000) == WAIT_OBJECT_0 && !m_addAbandoned;
}

void CQuixaKVDlg::EndAddDialog()
{
    // Posted, so the job thread does not wait for the GUI thread, which joins this job after the
    // dialog closes. An abandoned dialog has no window to close.
    if (::IsWindow(m_addProgress.m_hWnd))
        m_addProgress.PostMessage(WM_CLOSE);
}

void CQuixaKVDlg::AddSelectedFiles(const std::vector<CString>& paths)
{
    if (!WaitForAddDialog()) {
        EndAddDialog();
        return;
    }
    m_addProgress.SetTotal(static_cast<int>(paths.size()));
    bool cancelled = false;
    for (size_t index = 0; index < paths.size() && !cancelled; ++index) {
        const CString& path = paths[index];
        m_addProgress.ShowProgress(static_cast<int>(index), path, 1);
        // The tests run from cheap to costly, with the probe in AddFileAsTask last. A refused or
        // duplicate file only sets a flag and the loop goes on; a full queue ends it.
        if (!IsAcceptedExtension(main_queue::ExtensionOfName(path))) {
            m_addAllSupported = 0;
        } else if (IsDuplicateSource(path)) {
            m_addSomeQueued = 1;
        } else if (Tasks().TaskCount() >= TaskLimit()) {
            m_addLimitReached = 1;
            break;
        } else if (!AddFileAsTask(path)) {
            m_addAllSupported = 0;
        }
        m_addProgress.ShowProgress(static_cast<int>(index), path, 0); // the bar at index + 1
        // Cancel is looked at after each file, so the current file is finished and the files
        // already added stay queued.
        cancelled = m_addProgress.IsCancelled();
    }
    EndAddDialog();
}

void CQuixaKVDlg::AddFolderFiles(const CString& folder)
{
    std::vector<main_queue::FolderEntry> entries;
    main_queue::ListFolder(folder, entries);
    std::vector<CString> names;
    for (const main_queue::FolderEntry& entry : entries) {
        // Directory entries are dropped. The names are kept bare because the extension test needs
        // no more, and JoinPath adds the folder for those that pass.
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(entry.name);
    }
    if (!WaitForAddDialog()) {
        EndAddDialog();
        return;
    }
    m_addProgress.SetTotal(static_cast<int>(names.size()));
    int processed = 0;
    for (const CString& name : names) {
        if (!IsAcceptedExtension(main_queue::ExtensionOfName(name)))
            continue;
        if (Tasks().TaskCount() >= TaskLimit()) {
            m_addLimitReached = 1;
            break;
        }
        // Cleared before the duplicate test, so a folder whose videos are all queued already is
        // not reported as having none.
        m_addNoneAccepted = 0;
        const CString path = main_dialog::JoinPath(folder, name);
        if (IsDuplicateSource(path)) {
            m_addSomeQueued = 1;
            continue;
        }
        if (!AddFileAsTask(path))
            m_addSomeFailed = 1;
        m_addProgress.ShowProgress(processed++, path, 0);
        if (m_addProgress.IsCancelled())
            break;
    }
    EndAddDialog();
}
