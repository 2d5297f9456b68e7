// Window-half handlers not yet built: each answers as the framework would.
#include "main_dialog/main_dialog.h"

BOOL CQuixaKVDlg::OnInitDialog() { return CDialog::OnInitDialog(); }
BOOL CQuixaKVDlg::PreTranslateMessage(MSG* msg) { return CDialog::PreTranslateMessage(msg); }
void CQuixaKVDlg::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }
BOOL CQuixaKVDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) { return CDialog::OnNotify(wParam, lParam, result); }
// An empty pointer: no list view is built here.
std::unique_ptr<FileListView> CQuixaKVDlg::CreateFileList() { return nullptr; }
// Shows nothing and answers 2, the value of IDCANCEL, so code that asks a question is told the
// user declined.
int CQuixaKVDlg::ShowMessageBox(const CString&, int) { return 2; }
// Default passes on the message being handled with its original parameters, so the arguments are
// not needed; the casts only quiet the unused-parameter warnings.
void CQuixaKVDlg::OnSysCommand(UINT id, LPARAM lParam) { Default(); (void)id; (void)lParam; }
void CQuixaKVDlg::OnPaint() { Default(); }
// Windows lets icon and cursor handles stand in for each other, which makes the cast valid.
HCURSOR CQuixaKVDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_icon); }
// TRUE tells Windows the background is done, so the default erase does not run.
BOOL CQuixaKVDlg::OnEraseBkgnd(CDC*) { return TRUE; }
HBRUSH CQuixaKVDlg::OnCtlColor(CDC* dc, CWnd* window, UINT type) { return CDialog::OnCtlColor(dc, window, type); }
void CQuixaKVDlg::OnTimer(UINT_PTR) { Default(); }
void CQuixaKVDlg::OnMouseMove(UINT, CPoint) { Default(); }
void CQuixaKVDlg::OnLButtonUp(UINT, CPoint) { Default(); }
void CQuixaKVDlg::OnLButtonDown(UINT, CPoint) { Default(); }
LRESULT CQuixaKVDlg::OnShowHelp(WPARAM, LPARAM) { return 0; }
LRESULT CQuixaKVDlg::OnComboCloseUp(WPARAM, LPARAM) { return 0; }
LRESULT CQuixaKVDlg::OnCaptionLayout(WPARAM, LPARAM) { return 0; }
LRESULT CQuixaKVDlg::OnCaptionPaint(WPARAM, LPARAM) { return 0; }
LRESULT CQuixaKVDlg::OnCaptionClick(WPARAM, LPARAM) { return 0; }
void CQuixaKVDlg::OnExit() {}
void CQuixaKVDlg::OnHelpTopics() {}
void CQuixaKVDlg::OnManageAccount() {}
void CQuixaKVDlg::OnCheckUpdates() {}
void CQuixaKVDlg::OnCheckMessages() {}
void CQuixaKVDlg::OnProductSupport() {}
void CQuixaKVDlg::OnCustomerSupport() {}
void CQuixaKVDlg::OnOrvProducts() {}
void CQuixaKVDlg::OnOptions() {}
void CQuixaKVDlg::OnConversionLog() {}
void CQuixaKVDlg::OnAbout() {}
void CQuixaKVDlg::OnSelectAll() {}
void CQuixaKVDlg::OnMoveUp() {}
void CQuixaKVDlg::OnMoveDown() {}
void CQuixaKVDlg::OnListItemChanged(NMHDR*, LRESULT* result) { *result = 0; }
// A nonzero result makes the list control give up the rubber-band selection; m_marquee records
// that one was attempted.
void CQuixaKVDlg::OnMarqueeBegin(NMHDR*, LRESULT* result) { *result = 1; m_marquee = 1; }
