// The getting-started guide's part in the layout and the texts: it stands where the list is
// while the queue is empty and "Show Started Guide" is set; a drop on it goes to the list's
// drop handling, after which the list takes its place.
#include "main_dialog/main_dialog.h"

#include "app_object/quixa_app.h"

void CQuixaKVDlg::LayoutGuide()
{
    if (!m_hWnd)
        return;
    if (!m_startedGuide.m_hWnd) {
        m_startedGuide.SetBackgroundDC(m_backgroundDC);
        m_startedGuide.SetControlsDC(m_controlsDC);
        m_startedGuide.m_onDropHandedOver = [this] { m_guideShown = 0; };
        if (!m_startedGuide.Create(kStartedGuideDialogId, this))
            return;
        CQuixaKVApp* app = QuixaApp();
        m_guideShown = app && app->m_settings.showStartedGuide != 0 && Tasks().TaskCount() == 0 ? 1 : 0;
    }
    m_startedGuide.MoveWindow(m_listRect.left, m_listRect.top, m_listRect.right - m_listRect.left,
                              m_listRect.bottom - m_listRect.top);
    m_startedGuide.ShowWindow(m_guideShown ? SW_SHOW : SW_HIDE);
    if (HWND list = List().Window(); list && m_guideShown)
        ::ShowWindow(list, SW_HIDE);
}

void CQuixaKVDlg::OnGuideTextsChanged()
{
    m_startedGuide.LoadTexts();
}

void CQuixaKVDlg::OnGuideSettingChanged()
{
    m_startedGuide.SetDontShow(m_guideDoNotShow);
}
