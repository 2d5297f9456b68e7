// A finished task (sound and completion popup) and the rules under which the window closes.
#include "main_dialog/main_dialog.h"

#include "dialog_support.h"

#include "app_object/quixa_app.h"
#include "dialogs/conversion_notification.h"
#include "service/convert_service.h"

#include "gui/mmsystem.h"

#include <algorithm>

LRESULT CQuixaKVDlg::OnTaskCompleted(WPARAM itemId, LPARAM result)
{
    ListFile_Process task;
    // A task removed meanwhile shows nothing.
    if (!Tasks().CopyTask(static_cast<uint32_t>(itemId), task))
        return 1;
    if (result != 2)
        return 1;
    const main_queue::CompletionText text = main_queue::CompletionTextOf(task);
    const CString title = main_dialog::Text(L"QuixaKVDialog", text.titleKey, text.titleDefault) + L": ";
    const UserBaseSettings& settings = QuixaApp()->m_settings;
    if (settings.playSound)
        PlaySoundW(SoundFilePath(settings.soundPath), nullptr, SND_ASYNC | SND_FILENAME);
    if (!settings.showNotification)
        return 1;
    auto* popup = new CConversionNotification(CWnd::FromHandle(::GetDesktopWindow()));
    if (task.kind == TASK_UPLOAD)
        popup->HideFolderLink();
    popup->SetTaskKind(task.kind);
    popup->SetTitleLine(title);
    if (m_childBackgroundDC && m_controlsDC)
        popup->SetImages(m_childBackgroundDC, m_controlsDC);
    CString name = text.shownName;
    const RECT nameRect{0, 0, 190, 0};
    FitTextToWidth(this, name, nameRect);
    popup->SetNameLine(name);
    const HWND shown = CConversionNotification::Show(popup);
    if (!shown) {
        delete popup;
        return 1;
    }
    ForgetClosedPopups();
    m_completionPopups.push_back(shown);
    SetActiveWindow();
    return 1;
}

void CQuixaKVDlg::ForgetClosedPopups()
{
    // Closed popups have deleted themselves; their handles are never reused.
    m_completionPopups.erase(std::remove_if(m_completionPopups.begin(), m_completionPopups.end(),
                                            [](HWND popup) { return !::IsWindow(popup); }),
                             m_completionPopups.end());
}

void CQuixaKVDlg::DestroyCompletionPopups()
{
    for (HWND popup : m_completionPopups) {
        if (::IsWindow(popup))
            ::DestroyWindow(popup);
    }
    m_completionPopups.clear();
}

void CQuixaKVDlg::OnClose()
{
    SetActiveWindow();
    if (Service().IsBurnStepQueued()) {
        ShowMessageBox(main_dialog::Text(L"QuixaKVDialog", L"IDS_CLOSE_PROGRAME_BUT_BURNING", L"It is burning.Don't close it"), 7);
        return;
    }
    // The question comes before anything is stopped: a "no" leaves the window as it was. A
    // task whose worker has been started but has not reported yet is converting too (its
    // code still says nothing): closing would end it as surely as a running one.
    if (QuixaApp()->m_settings.promptConverting && (Service().AnyItemBusy() || !Service().AllItemsInactive())) {
        const wchar_t* key = Service().CountRunningItems() == 1 ? L"IDS_MSG_ON_CLOSEMSG" : L"IDS_MSG_ON_CLOSEMSG1";
        const CString text = main_dialog::Text(L"QuixaKVDialog", key,
                                       L"There is a conversion in progress. Do you want to stop the conversion and "
                                       L"exit the program?");
        if (ShowMessageBox(text, 8) != 1)
            return;
    }
    CarryOutClose();
    CDialog::OnClose();
}

void CQuixaKVDlg::CarryOutClose()
{
    if (m_closing)
        return;
    m_closing = true;
    DestroyCompletionPopups();
    if (m_performance.m_hWnd)
        m_performance.StopSampling();
    ::RemovePropW(m_hWnd, AppPropertyName());
    m_requestSender.Clear();
    ShutDownServices();
}
