// The program's log viewer behind the Conversion Log command; the countdown may close it while
// it runs (its window is remembered for that).
#include "main_dialog/main_dialog.h"

#include "dialogs/show_log_dlg.h"

namespace {

class RememberedLogViewer : public CShowLogDlg {
public:
    explicit RememberedLogViewer(HWND& remembered) : m_remembered(remembered) {}
    BOOL OnInitDialog() override
    {
        m_remembered = m_hWnd;
        return CShowLogDlg::OnInitDialog();
    }

private:
    HWND& m_remembered;
};

} // namespace

void CQuixaKVDlg::RunLogViewer(const CString& path)
{
    RememberedLogViewer viewer(m_logViewerWindow);
    viewer.SetLogPath(path);
    if (m_childBackgroundDC && m_controlsDC)
        viewer.SetBackgroundDC(m_childBackgroundDC, m_controlsDC);
    viewer.DoModal();
    m_logViewerWindow = nullptr;
}
