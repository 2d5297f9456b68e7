// The program's log viewer behind the Conversion Log command.
#include "main_dialog/main_dialog.h"

#include "dialogs/show_log_dlg.h"

void CQuixaKVDlg::RunLogViewer(const CString& path)
{
    CShowLogDlg viewer;
    viewer.SetLogPath(path);
    viewer.SetBackgroundDC(m_childBackgroundDC, m_controlsDC);
    // The countdown closes the viewer itself when it runs out.
    viewer.m_windowChanged = [this](HWND window) { m_logViewerWindow = window; };
    viewer.DoModal();
    m_logViewerWindow = nullptr;
}
