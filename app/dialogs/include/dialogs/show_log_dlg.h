// CShowLogDlg: the modal "Conversion Log" viewer (template 160) of one conversion log. The file
// is read on a thread-library thread ("LoadLogFile in ShowLogDialog") so that the dialog shows
// at once; the reader hands its text over by a posted message and never waits on the dialog.
// OK or Esc close at once: a reader still at work is told to stop and ends by itself (between
// two lines, or when a read it is blocked in returns), touching no window; its text is dropped.
//
// Use (GUI thread):
//     CShowLogDlg dlg;
//     dlg.SetLogPath(path);
//     dlg.SetBackgroundDC(background, controls);
//     dlg.DoModal(); // IDOK, or IDCANCEL after Esc
#pragma once

#include "controls/controls.h"

#include "mfc/afxwin.h"

#include <memory>

inline constexpr int kShowLogTextId = 1142;
// Posted by the reader to the dialog when its text is ready.
inline constexpr UINT WM_LOG_TEXT_READY = WM_APP + 0x160;

class CShowLogDlg : public CDialog {
public:
    CShowLogDlg();
    ~CShowLogDlg() override;

    void SetLogPath(const CString& path) { m_logPath = path; }
    // Stores both and answers true; with either null stores nothing and answers false.
    bool SetBackgroundDC(CDC* background, CDC* controls);

    // The reader now running (0 when none), and the last one started (for tests).
    uint32_t ReaderThread() const { return m_reader; }
    uint32_t LastReaderThread() const { return m_lastReader; }
    bool ShowsNotAvailable() const { return m_notAvailableShown; }

    CQXEditCtrl m_text;
    CQKVButton m_ok;

    // What the dialog and its reader share; it lives until both let go.
    struct Handoff;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg LRESULT OnTextReady(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    bool StartReader();
    void StopReader();

    CString m_logPath;
    CFont m_notAvailableFont;
    uint32_t m_reader = 0;
    uint32_t m_lastReader = 0;
    COLORREF m_borderColour = 0;
    CDC* m_background = nullptr;
    CDC* m_controls = nullptr;
    std::shared_ptr<Handoff> m_handoff;
    bool m_notAvailableShown = false;
};
