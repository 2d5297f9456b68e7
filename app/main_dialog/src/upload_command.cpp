// The main window's upload road: the upload button (sign-in, upload dialog, a new upload
// item), the editor of an upload card, and the notice of a share that could not be made.
// The conversion service runs upload items with the upload engine the dialog registers.
#include "main_dialog/main_dialog.h"
#include "main_dialog/card_list_view.h"
#include "main_dialog/upload_item.h"

#include "dialog_support.h"

#include "app_object/quixa_app.h"
#include "dialogs/upload_ytb_dlg.h"
#include "dialogs/youtube_login_dlg.h"
#include "service/convert_service.h"
#include "upload/youtube_uploader.h"

#include <algorithm>

namespace main_upload {

// Leaves codeVerifier alone, because the dialog values do not carry it: OnUpload stores it
// separately, and an edit keeps the one already in the task. The redirect is a parameter for the
// same reason.
void FillUploadPart(UPLOAD_PARAM& upload, const UploadDialogValues& values, const CString& redirect)
{
    upload.videoPath = values.videoPath;
    upload.accountName = values.accountName;
    upload.authCode = values.code;
    upload.signInText = redirect; // the redirect the code was issued for: the token exchange names it
    upload.title = values.title;
    upload.description = values.description;
    upload.categoryId = values.categoryId;
    upload.categoryIndex = values.categoryIndex;
    upload.keywords = values.keywords;
    upload.isPrivate = values.isPrivate;
    upload.shareFacebook = values.shareFacebook;
    upload.shareTwitter = values.shareTwitter;
}

// The way back from a stored task to the dialog. Redirect and verifier are left out, and the
// caller has to set editable itself.
UploadDialogValues ValuesOf(const UPLOAD_PARAM& upload)
{
    UploadDialogValues values;
    values.videoPath = upload.videoPath;
    values.accountName = upload.accountName;
    values.code = upload.authCode;
    values.title = upload.title;
    values.description = upload.description;
    values.categoryId = upload.categoryId;
    values.categoryIndex = upload.categoryIndex;
    values.keywords = upload.keywords;
    values.isPrivate = upload.isPrivate;
    values.shareFacebook = upload.shareFacebook;
    values.shareTwitter = upload.shareTwitter;
    return values;
}

} // namespace main_upload

// Defined where the uploader's full type is included, so that its destructor runs; deleting
// through a merely declared type would not guarantee that.
void CQuixaKVDlg::UploaderDeleter::operator()(CYoutubeUploader* uploader) const { delete uploader; }

// Builds the engine on the first call and hands back the same one afterwards. m_uploader owns it;
// the service gets a plain pointer, which DestroyUploader must withdraw before the engine is
// deleted.
CYoutubeUploader& CQuixaKVDlg::EnsureUploader()
{
    if (!m_uploader) {
        m_uploader.reset(
            new CYoutubeUploader(Tasks(), this, upload::UploadSettings::Load(upload::UploadSettings::DefaultFile())));
        Service().RegisterUploadJob(m_uploader.get());
    }
    return *m_uploader;
}

// Can be called repeatedly: ShutDownServices and the destructor both do so, and the second call
// finds m_uploader empty and returns. The pointer is withdrawn from the service first, so the
// service is not left holding a deleted engine.
void CQuixaKVDlg::DestroyUploader()
{
    if (!m_uploader)
        return;
    // The service's request thread has ended: nothing else reaches the engine now.
    Service().RegisterUploadJob(nullptr);
    m_uploader.reset();
}

// A set m_signInRunner answers in place of the dialog. The three texts are copied whatever the
// answer was, so callers must look at the answer before using them.
INT_PTR CQuixaKVDlg::RunSignInDialog(CString& code, CString& redirect, CString& verifier)
{
    if (m_signInRunner)
        return m_signInRunner(code, redirect, verifier);
    CYoutubeLoginDlg dialog(this);
    const INT_PTR answer = dialog.DoModal();
    code = dialog.m_strAuthCode;
    redirect = dialog.m_strRedirect;
    verifier = dialog.m_strCodeVerifier;
    return answer;
}

// Works in three steps: collect the idle uploads without a sign-in code under the lock, ask the
// user without the lock, then store each answer under the lock again. An id whose sign-in fails is
// taken out of ids; the ids that needed no sign-in stay.
void CQuixaKVDlg::SignInAgainForSpentUploads(std::vector<uint32_t>& ids)
{
    // A list of its own, because the second loop erases from ids.
    std::vector<uint32_t> spent;
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        for (uint32_t id : ids) {
            const TaskEntry* entry = Tasks().LookupTask(id);
            if (entry && entry->value.kind == TASK_UPLOAD && entry->value.upload.authCode.IsEmpty() &&
                IsTaskIdle(entry->value))
                spent.push_back(id);
        }
    }
    // The dialog waits for the user, so the task lock must not be held here: other threads that
    // need the table would wait just as long.
    for (uint32_t id : spent) {
        CString code, redirect, verifier;
        // A dialog closed without cancelling can still bring no code, and that counts as not
        // signed in.
        const bool signedIn = RunSignInDialog(code, redirect, verifier) != IDCANCEL && !code.IsEmpty();
        bool taken = false;
        if (signedIn) {
            TaskTable::Guard guard(Tasks().TaskLock());
            // Looked up afresh, since the item may have been removed or started while the dialog
            // was open and the earlier pointer may no longer hold.
            TaskEntry* entry = Tasks().LookupTask(id);
            if (entry && IsTaskIdle(entry->value)) {
                // Code, redirect and verifier belong to one sign-in and are replaced together; a
                // code paired with another sign-in's verifier would be refused in the token
                // exchange.
                entry->value.upload.authCode = code;
                entry->value.upload.signInText = redirect;
                entry->value.upload.codeVerifier = verifier;
                taken = true;
            }
        }
        // With ids 3, 5, 8 and the sign-in for 5 cancelled, 3 and 8 remain.
        if (!taken)
            ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    }
}

// Copies the values into the dialog and back again after OK. The code and the editable flag only
// go in, and the account name comes back through a separate output field.
INT_PTR CQuixaKVDlg::RunUploadDialog(UploadDialogValues& values)
{
    if (m_uploadRunner)
        return m_uploadRunner(values);
    CUpLoadYTB dialog(this);
    dialog.m_strVideoPath = values.videoPath;
    dialog.m_strAccountName = values.accountName;
    dialog.m_strCode = values.code;
    dialog.m_strTitle = values.title;
    dialog.m_strDescription = values.description;
    dialog.m_strCategoryId = values.categoryId;
    dialog.m_nCategoryIndex = values.categoryIndex;
    dialog.m_strKeywords = values.keywords;
    dialog.m_bPrivate = values.isPrivate;
    dialog.m_bShareFacebook = values.shareFacebook;
    dialog.m_bShareTwitter = values.shareTwitter;
    dialog.m_bEditable = values.editable;
    dialog.SetBackgroundDC(m_childBackgroundDC, m_controlsDC);
    dialog.SetFileFilter(AddFilesFilter());
    // Probes the chosen file and passes on only its duration. The lambda holds this, which
    // outlives the dialog, a local of this method.
    dialog.SetDurationProbe([this](const CString& path) {
        main_queue::ProbedFile probed;
        main_queue::ProbeFileIntoTask(Service(), path, probed);
        return probed.info.strDuration;
    });
    const INT_PTR answer = dialog.DoModal();
    // Taken back on every answer, unlike the fields below, which change only on OK.
    values.categoryIndex = dialog.m_nCategoryIndex;
    if (answer == IDOK) {
        values.videoPath = dialog.m_strVideoPath;
        values.accountName = dialog.m_strAccountNameOut;
        values.title = dialog.m_strTitle;
        values.description = dialog.m_strDescription;
        values.categoryId = dialog.m_strCategoryId;
        values.keywords = dialog.m_strKeywords;
        values.isPrivate = dialog.m_bPrivate;
        values.shareFacebook = dialog.m_bShareFacebook;
        values.shareTwitter = dialog.m_bShareTwitter;
    }
    return answer;
}

// The task is created only after both dialogs have been accepted and the file has been probed, so
// backing out of either dialog leaves nothing to undo. The table gets the task first and the list
// its card second.
void CQuixaKVDlg::OnUpload()
{
    // With a limit of 10, nine tasks still let one in and ten refuse it, before the user is asked
    // to sign in for nothing.
    if (Tasks().TaskCount() >= TaskLimit()) {
        CString text;
        text.Format(main_dialog::Text(L"ListCtrl", L"IDS_ADDFILESMAXCOUNT", L"Files count is larger than") + L" %d!",
                    TaskLimit());
        ShowMessageBox(text, 7);
        return;
    }
    CString code, redirect, verifier;
    if (RunSignInDialog(code, redirect, verifier) == IDCANCEL)
        return;
    CQuixaKVApp* app = QuixaApp();
    UploadDialogValues values;
    values.accountName = app ? app->m_settings.defaultUserName : CString();
    values.code = code;
    // The "Category" setting presets the dialog and keeps the category chosen (saved with
    // the other options), so the next upload, in this run or the next, starts from it.
    values.categoryIndex = app ? app->m_settings.category : -1;
    if (RunUploadDialog(values) != IDOK)
        return;
    // Stored before the file is probed, so the choice is kept even if the file turns out to be
    // unsupported.
    if (app)
        app->m_settings.category = values.categoryIndex;

    main_queue::ProbedFile probed;
    if (!main_queue::ProbeFileIntoTask(Service(), values.videoPath, probed)) {
        ShowMessageBox(main_dialog::Text(L"ListCtrl", L"IDS_UNSUPPORT",
                                         L"Some or all of the files are not supported and ignored!"),
                       2);
    } else {
        ListFile_Process& task = probed.task;
        task.kind = TASK_UPLOAD;
        task.state = TS_READY;
        task.code = TC_NONE;
        task.workerPid = -1;
        task.input = values.videoPath;
        task.sourceAsAdded = values.videoPath;
        task.output.Empty();
        task.previewRect = {m_previewRect.left, m_previewRect.top, m_previewRect.right, m_previewRect.bottom};
        main_upload::FillUploadPart(task.upload, values, redirect);
        task.upload.codeVerifier = verifier;
        // The engine has to be registered before the task enters the table, so that the service
        // does not meet an upload item it has no engine for.
        EnsureUploader();
        uint32_t id = 0;
        {
            TaskTable::Guard guard(Tasks().TaskLock());
            // The id is chosen and used under one lock, so the count it is based on cannot change
            // in between.
            id = main_queue::NextItemId(m_lastItemId, Tasks().Order().count);
            if (!Tasks().AddTask(id, task))
                id = 0;
        }
        // Zero marks a refused task; it gets no card, or the list would show an item the table
        // does not know.
        if (id) {
            main_queue::CardProfile profile;
            main_queue::NewCard card = main_queue::MakeNewCard(id, values.videoPath, probed, profile);
            card.taskKind = TASK_UPLOAD;
            List().AddCard(std::move(card));
        }
    }
    ShowListHideGuide();
    List().Relayout();
}

// Edits through a copy, so no lock is held while the dialog is open. A running or paused item can
// be looked at, but even OK then changes nothing.
void CQuixaKVDlg::EditUploadItem(uint32_t itemId, int position)
{
    ListFile_Process task;
    if (!Tasks().CopyTask(itemId, task))
        return;
    UploadDialogValues values = main_upload::ValuesOf(task.upload);
    values.editable = (task.code == TC_RUNNING || task.code == TC_PAUSED) ? 0 : 1;
    // Happens before the dialog opens, so the item's account becomes the default for the next
    // upload even if the edit is cancelled.
    if (QuixaApp() && !values.accountName.IsEmpty())
        QuixaApp()->m_settings.defaultUserName = values.accountName;
    if (RunUploadDialog(values) != IDOK || !values.editable)
        return;
    main_queue::ProbedFile probed;
    // Probed before the lock is taken, which keeps file access out of the locked part.
    const bool pictured = main_queue::ProbeFileIntoTask(Service(), values.videoPath, probed);
    {
        TaskTable::Guard guard(Tasks().TaskLock());
        TaskEntry* entry = Tasks().LookupTask(itemId);
        if (!entry || entry->value.code == TC_RUNNING || entry->value.code == TC_PAUSED)
            return; // it went or started while the dialog was open
        // The stored redirect is handed back in, because the values hold none. With the verifier
        // untouched, the code still matches the sign-in it came from.
        main_upload::FillUploadPart(entry->value.upload, values, entry->value.upload.signInText);
        entry->value.sourceAsAdded = values.videoPath;
        entry->value.input = values.videoPath;
    }
    if (pictured)
        List().SetItemThumbnail(position, probed.picture); // the list takes it, else it is freed here
    else
        ShowMessageBox(main_dialog::Text(L"ListCtrl", L"IDS_UNSUPPORT",
                                         L"Some or all of the files are not supported and ignored!"),
                       2);
    List().SetUploadItemInfo(position, values.videoPath, static_cast<int64_t>(probed.info.dFileSize));
}

LRESULT CQuixaKVDlg::OnUploadShareFailed(WPARAM, LPARAM)
{
    ShowMessageBox(main_dialog::Text(L"UpLoadDialog", L"IDS_MESSAGE_SHARE_FAILED", L"Failed to share video to the social network!"),
                   7);
    return 0;
}

// ---- the card list's upload cards

void CardListView::SetUploadItemInfo(int row, const CString& path, int64_t size)
{
    m_list.SetUploadItemInfo(row, path, size);
}
