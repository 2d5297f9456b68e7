// CDlgAddFilesProgr: the modal "Loading" dialog (template 443) that the main window runs while
// its add thread puts files into the queue. The add thread calls SetTotal and ShowProgress,
// which only hand copied texts to the GUI thread, reads the atomic cancel flag after each file
// and ends the dialog by posting WM_CLOSE. Cancel, and the window's own close (Alt+F4, the
// caption button), only ask the add thread to stop; Esc, Enter and Break do nothing.
#pragma once

#include "controls/controls.h"

#include "mfc/afxwin.h"

#include <atomic>
#include <mutex>
#include <vector>

inline constexpr UINT kAddFilesDialogId = 443;

class CDlgAddFilesProgr : public CDialogEx {
public:
    explicit CDlgAddFilesProgr(CWnd* parent = nullptr);

    void SetImages(CDC* background, CDC* buttonImage);
    // Set once the dialog has initialised (the add thread waits for it).
    void SetReadyEvent(HANDLE readyEvent) { m_readyEvent = readyEvent; }
    // Any thread.
    void SetTotal(int total);
    void ShowProgress(int index, const CString& name, int keepPosition);
    bool IsCancelled() const { return m_cancel.load() != 0; }

    // For the owner and tests (GUI thread).
    int Total() const { return m_total; }
    CString CountLine() const { return m_countLine.GetText(); }
    CString FileLine() const { return m_fileLine.GetText(); }

    CAddFileProgress m_progress;
    CQXKVStatic m_fileLine;
    CQXKVStatic m_countLine;
    CQKVButton m_cancelButton;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnCancelButton();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    struct Update {
        bool total = false;
        int value = 0; // the total, or the file's index
        CString name;
        int keepPosition = 0;
    };
    void Queue(Update update);
    void ApplyUpdates();
    void Layout();

    int m_total = 0;
    HANDLE m_readyEvent = nullptr;
    std::atomic<int32_t> m_cancel{0};
    CDC* m_background = nullptr;
    CDC* m_buttonImage = nullptr;
    CString m_countLabel;
    CString m_fileLabel;
    std::mutex m_updatesLock;
    std::vector<Update> m_updates;
};
