// CFilePropertyDlg: the modal "Details" dialog (template 145) of one queue item: its source
// and destination files, the source's duration, the time the conversion took, and the stream
// facts of a probe of the source ("Input Video") and, for a completed item only, of the
// destination ("Output Video"). It changes nothing; probing runs during OnInitDialog on the
// GUI thread, so the dialog shows the facts of the moment it opened.
#pragma once

#include "dialogs/option_rules.h"

#include "controls/controls.h"
#include "media_params/media_params.h"

#include "mfc/afxwin.h"

#include <functional>

inline constexpr UINT kFilePropertyDialogId = 145;

class CFilePropertyDlg : public CDialog {
public:
    // Fills the facts of one file; the default asks the conversion service's engine.
    using MediaProbe = std::function<void(const CString& path, MEDIA_INFO& info)>;

    explicit CFilePropertyDlg(CWnd* parent = nullptr);

    // Stores both and answers true; stores nothing when either is missing.
    bool SetBackgroundDC(CDC* background, CDC* controls);
    void SetSourceFile(const CString& path) { m_sourcePath = path; }
    void SetTaskCode(int code) { m_taskCode = code; }
    // The output path and whether the conversion was split (see option_rules::DestinationPath).
    void SetDestinationFile(const CString& path, bool split);
    // "hh:mm:ss"; after SetTaskCode. Only a completed item shows it.
    void SetConvertTime(const CString& text);
    void SetMediaProbe(MediaProbe probe) { m_probe = std::move(probe); }

    // What the dialog shows, for the owner and tests.
    const CString& SourceText() const { return m_sourceText; }
    const CString& DestinationText() const { return m_destinationText; }
    const CString& TotalTimeText() const { return m_totalTimeText; }
    const CString& ConvertTimeText() const { return m_convertTimeText; }
    const option_rules::MediaValueTexts& InputTexts() const { return m_input; }
    const option_rules::MediaValueTexts& OutputTexts() const { return m_output; }
    // The separators as drawn: one pixel high, client coordinates.
    struct Separators {
        CRect input;
        CRect output;
        CRect across;
    };
    const Separators& SeparatorLines() const { return m_lines; }

    CQXEditCtrl m_sourceField;
    CQXEditCtrl m_destinationField;
    CMyGroupBox m_fileGroup;
    CMyGroupBox m_inputGroup;
    CMyGroupBox m_outputGroup;
    CQKVButton m_ok;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    afx_msg void OnOkButton();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    void LoadTexts();
    void FillValues();
    CString NotAvailable() const;

    CString m_sourcePath;
    MEDIA_INFO m_sourceFacts;
    MEDIA_INFO m_destinationFacts;
    CString m_sourceText;
    CString m_destinationText;
    CString m_totalTimeText;
    CString m_convertTimeText;
    option_rules::MediaValueTexts m_input;
    option_rules::MediaValueTexts m_output;
    int m_taskCode = 0;
    Separators m_lines;
    CRect m_linePicture;
    CDC* m_background = nullptr;
    CDC* m_controls = nullptr;
    COLORREF m_textColour = 0;
    COLORREF m_buttonTextColour = 0;
    CFont m_textFont;
    MediaProbe m_probe;
};
