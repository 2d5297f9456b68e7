// The update check, the update dialog and its change-log fetch.
#include "orvid/update_check.h"

#include "orvid/download.h"
#include "orvid/herald_log.h"
#include "orvid/service_strings.h"
#include "orvid/update_repository.h"
#include "orvid/utilities.h"

#include "gui/controls.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/resources.h"
#include "gui/standard_controls.h"
#include "gui/styles.h"
#include "gui/window.h"

#include "net/wininet.h"
#include "win/text.h"

#include <cstdio>
#include <mutex>

namespace orvID {

namespace {

// Shows the update dialog for a product's stored record and turns the user's choice into a new
// status or reminder. RunUpdateCheck creates a session, which finds the record, tests whether it
// is due and runs the controller's modal dialog. The dialog posts itself a message to start the
// change-log fetch on a worker thread, and the worker posts the text back as a heap string. Worker
// and controller share only a Fetch block, whose lock decides whether the dialog may still be
// posted to.
constexpr wchar_t kSilentCheckEvent[] = L"Global\\hr2_silent_check_for_updates";

std::mutex& FolderLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a bare reference, so callers hold FolderLock for as long as they use it.
std::wstring& Folder()
{
    static std::wstring folder;
    return folder;
}

int ScreenDpi()
{
    // Read once per process; later changes of the screen's DPI are not noticed. 96 stands in when
    // no value can be had.
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        int value = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen)
            ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    return dpi;
}

// Lives on ShowDialog's stack, which outlasts the modal dialog. The controller is borrowed, while
// the banner belongs to the dialog and is deleted in WM_DESTROY.
struct DialogState {
    UpdateDisplayControllerImpl* controller = nullptr;
    HBITMAP banner = nullptr;
};

INT_PTR CALLBACK UpdateDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<DialogState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Posted, not called, so the fetch starts only after initialisation has returned.
        PostMessageW(dialog, kMsgLoadChangeLog, 0, 0);
        SetWindowTextW(dialog, ServiceString(kStrUpdateCaption).c_str());
        SetDlgItemTextW(dialog, kIdcNotice,
                        SubstituteName(ServiceString(kStrUpdateNotice), state->controller->GetProductName()).c_str());
        std::wstring banner = GetUIImagesFolder() + L"/update_banner.bmp";
        state->banner = static_cast<HBITMAP>(LoadImageW(nullptr, banner.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        // A missing or unreadable image gives null, and the dialog simply opens without a banner.
        if (state->banner)
            SendDlgItemMessageW(dialog, kIdcBanner, STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(state->banner));
        return TRUE;
    }
    case kMsgLoadChangeLog:
        if (state)
            state->controller->LoadChangeLog(dialog);
        return TRUE;
    case kMsgChangeLogText: {
        // Takes ownership of the worker's string, so it is freed on every path.
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (text)
            SetDlgItemTextW(dialog, kIdcChangeLog, text->c_str());
        return TRUE;
    }
    case WM_COMMAND:
        if (!state)
            return FALSE;
        switch (LOWORD(wParam)) {
        case kIdcDownload:
        case IDOK: state->controller->OnDownload(); break;
        case kIdcRemindLater: state->controller->OnRemindLater(); break;
        case kIdcIgnore: state->controller->OnIgnore(); break;
        // Cancelling counts as "remind later", as does WM_CLOSE, so only the ignore button
        // silences an update.
        case IDCANCEL: state->controller->OnRemindLater(); break;
        default: return FALSE;
        }
        state->controller->DialogClosing();
        EndDialog(dialog, IDOK);
        return TRUE;
    case WM_CLOSE:
        if (state) {
            state->controller->OnRemindLater();
            state->controller->DialogClosing();
        }
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_DESTROY: {
        // Must come before the queue is emptied: once the handle is cleared under the lock, the
        // worker can post nothing more, and the loop below catches the last string.
        if (state)
            state->controller->DialogClosing();
        // A text posted just before the close: freed here, never shown.
        MSG pending;
        while (PeekMessageW(&pending, dialog, kMsgChangeLogText, kMsgChangeLogText, PM_REMOVE))
            delete reinterpret_cast<std::wstring*>(pending.lParam);
        if (state && state->banner) {
            // The control lets go of the bitmap before it is deleted.
            SendDlgItemMessageW(dialog, kIdcBanner, STM_SETIMAGE, IMAGE_BITMAP, 0);
            DeleteObject(state->banner);
            state->banner = nullptr;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// Status 1 is due at once, 2 only when its reminder has come, and 3, the ignored state, only with
// includeAll. Status 0 is not due either way.
bool IsDue(const UpdateRecord& record, bool includeAll)
{
    if (includeAll)
        return record.status >= 1 && record.status <= 3;
    return record.status == 1 || (record.status == 2 && record.IsReminderDue());
}

void StoreUnderLock(UpdateRepository& repository, const UpdateRecord& record)
{
    UpdateRepository::FileLock lock = repository.LockFile();
    if (!lock.Held())
        return; // nothing is written without the lock
    // Loaded again under the lock, so changes written by others since the first lookup are kept.
    // Nothing is saved if the id is no longer listed.
    repository.Load();
    if (repository.ReplaceById(record))
        repository.Save();
}

// One check from lookup to stored choice. The named event is a member, so its lifetime is that of
// the session.
class UpdateCheckSession {
public:
    UpdateCheckSession(UpdateRepository& repository, std::wstring productName, bool reportNoUpdate, bool includeAll,
                       HWND owner)
        : m_repository(repository), m_productName(std::move(productName)), m_reportNoUpdate(reportNoUpdate),
          m_includeAll(includeAll), m_owner(owner)
    {
        NamedEvent::State state = m_event.Create(kSilentCheckEvent);
        if (IsHeraldLogEnabled()) {
            wchar_t line[160];
            std::swprintf(line, 160,
                          L"Silent check for updates: Event opened by client with state: %d (0=Created, 1=Existed, "
                          L"2=Failed).",
                          static_cast<int>(state));
            WriteHeraldLog(line);
        }
    }

    // True only when the user chose the download. A busy file, nothing due, a reminder and an
    // ignored update all give false.
    bool Run(const std::wstring& productId)
    {
        UpdateRecord record;
        bool found = m_repository.FindByProduct(productId, record);
        if (!found && m_repository.LockTimedOut())
            return false; // the file is busy: nothing is shown
        if (!found || !IsDue(record, m_includeAll)) {
            if (m_reportNoUpdate)
                MessageBoxW(m_owner, ServiceString(kStrNoUpdates).c_str(), m_productName.c_str(),
                            MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
            return false;
        }
        UpdateDisplayControllerImpl controller(record, m_productName);
        int choice = controller.ShowDialog(m_owner);
        if (choice == 0) {
            // Refused addresses open nothing; the choice is still stored.
            OpenWebAddress(record.downloadUrl, SW_SHOWNOACTIVATE);
            // A record already in the reminder state moves on to tomorrow; other states are not
            // rewritten here.
            if (record.status == 2) {
                record.SetReminderTomorrow();
                m_repository.ReplaceRecord(record);
            }
            return true;
        }
        // Choice 2 marks the record as ignored; what remains is treated as "remind later".
        if (choice == 2) {
            record.status = 3;
        } else {
            record.status = 2;
            record.SetReminderTomorrow();
        }
        StoreUnderLock(m_repository, record);
        return false;
    }

private:
    UpdateRepository& m_repository;
    std::wstring m_productName;
    bool m_reportNoUpdate, m_includeAll;
    HWND m_owner;
    NamedEvent m_event;
};

} // namespace

// Held by shared_ptr from both sides, so the worker can use it without touching the controller.
// `lock` guards `dialog`.
struct UpdateDisplayControllerImpl::Fetch {
    std::mutex lock;
    HWND dialog = nullptr; // null once the dialog is closing
    CancelRequest cancel;
};

void SetUIConfigFolder(const std::wstring& folder)
{
    std::lock_guard guard(FolderLock());
    Folder() = folder;
}

std::wstring GetUIConfigFolder()
{
    std::lock_guard guard(FolderLock());
    return Folder();
}

int ScalePercentForDpi(int dpi)
{
    double scale = dpi / 96.0;
    if (scale < 1.25)
        return 100;
    if (scale < 1.5)
        return 125;
    if (scale < 2)
        return 150;
    if (scale < 2.5)
        return 200;
    return 250;
}

std::wstring GetUIImagesFolder()
{
    return GetUIConfigFolder() + L"/images/" + std::to_wstring(ScalePercentForDpi(ScreenDpi()));
}

// A server's XML error document can arrive as a successful download, so its opening tags count as
// a failure as well. An empty body that was fetched stays empty.
std::wstring ChangeLogText(bool fetched, const std::string& body)
{
    if (!fetched || body.find("<Error><Code>") != std::string::npos)
        return ServiceString(kStrChangeLogUnavailable);
    return win::FromUtf8(body);
}

UpdateDisplayControllerImpl::UpdateDisplayControllerImpl(UpdateRecord record, std::wstring productName)
    : m_record(std::move(record)), m_productName(std::move(productName)), m_fetch(std::make_shared<Fetch>())
{
}

UpdateDisplayControllerImpl::~UpdateDisplayControllerImpl()
{
    DialogClosing();
    // Destroying a std::thread that is still joinable would end the process.
    if (m_worker.joinable())
        m_worker.join();
}

void UpdateDisplayControllerImpl::DialogClosing()
{
    {
        std::lock_guard guard(m_fetch->lock);
        m_fetch->dialog = nullptr;
    }
    // Cancelled outside the lock, so the worker is not held up when it needs the lock to finish.
    m_fetch->cancel.Cancel();
}

void UpdateDisplayControllerImpl::LoadChangeLog(HWND dialog)
{
    // A joinable worker means the fetch was already started, so a repeated message does nothing.
    if (m_worker.joinable())
        return;
    {
        std::lock_guard guard(m_fetch->lock);
        m_fetch->dialog = dialog;
    }
    std::shared_ptr<Fetch> fetch = m_fetch;
    std::wstring url = m_record.changeLogUrl;
    // Captures copies of the pointer and the address, so the thread reads no member of the
    // controller.
    m_worker = std::thread([fetch, url] {
        DWORD flags = 0;
        bool online = InternetGetConnectedState(&flags, 0) && !(flags & INTERNET_CONNECTION_OFFLINE);
        std::string body;
        bool fetched = false;
        if (online) {
            OpenInternetHandle(L"orvID Client");
            fetched = HttpGetToStream(&fetch->cancel, url, body);
            CloseInternetHandle();
        }
        std::wstring text = ChangeLogText(fetched, body);
        // Held across both the test and the post, so DialogClosing cannot clear the handle in
        // between.
        std::lock_guard guard(fetch->lock);
        if (fetch->dialog) {
            auto* copy = new std::wstring(text);
            if (!PostMessageW(fetch->dialog, kMsgChangeLogText, 0, reinterpret_cast<LPARAM>(copy)))
                delete copy;
        }
    });
}

int UpdateDisplayControllerImpl::ShowDialog(HWND owner)
{
    DialogState state;
    state.controller = this;
    DialogBoxIndirectParamW(nullptr, &UpdateDialogTemplate(), owner, UpdateDialogProc,
                            reinterpret_cast<LPARAM>(&state));
    // Cancelling before the join keeps the wait short when the user closes the dialog during a
    // download.
    DialogClosing();
    if (m_worker.joinable())
        m_worker.join();
    return m_choice;
}

const gui::DialogTemplate& UpdateDialogTemplate()
{
    static const gui::DialogTemplate t = [] {
        gui::DialogTemplate d;
        // WS_SYSMENU supplies the close button, which UpdateDialogProc answers as "remind later".
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
        d.cx = 309;
        d.cy = 240;
        d.title = L"";
        d.fontFace = L"MS Shell Dlg";
        d.pointSize = 8;
        d.items = {
            {WC_STATIC, kIdcBanner, L"", SS_BITMAP | SS_CENTERIMAGE, 0, 7, 7, 295, 41},
            {WC_STATIC, kIdcNotice, L"", SS_LEFT, 0, 7, 57, 295, 18},
            {WC_EDIT, kIdcChangeLog, L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
             WS_EX_CLIENTEDGE, 7, 80, 295, 129},
            {WC_BUTTON, kIdcIgnore, L"Ignorieren", BS_PUSHBUTTON | WS_TABSTOP, 0, 118, 219, 51, 14},
            {WC_BUTTON, kIdcRemindLater, L"Später erinnern", BS_PUSHBUTTON | WS_TABSTOP, 0, 178, 219, 66, 14},
            {WC_BUTTON, kIdcDownload, L"Download", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 252, 219, 50, 14},
        };
        return d;
    }();
    return t;
}

// The context and the second unnamed string are accepted but not used. The result is that of
// UpdateCheckSession::Run.
bool RunUpdateCheck(UpdateRepository& repository, AppContext*, const std::wstring& productId,
                    const std::wstring& productName, const std::wstring&, bool reportNoUpdate, bool includeAll,
                    HWND owner)
{
    // The agent step (ask the agent first, "/checksilent") is never turned on here.
    UpdateCheckSession session(repository, productName, reportNoUpdate, includeAll, owner);
    return session.Run(productId);
}

} // namespace orvID
