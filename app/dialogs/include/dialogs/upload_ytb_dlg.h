// CUpLoadYTB: the upload dialog (template 461). It collects the file, title, description,
// category, keywords, privacy and share choices of one upload, checks them and hands them back
// to the caller after IDOK; it sends nothing itself. Drawn in the skin over the main window's
// background; editable flag 0 shows an item's values read-only (only Close then).
//
// Use (GUI thread):
//     CUpLoadYTB dlg(owner);
//     dlg.m_nCategoryIndex = lastIndex; dlg.SetBackgroundDC(background, controls);
//     dlg.SetFileFilter(filters); dlg.SetDurationProbe(probe);
//     if (dlg.DoModal() == IDOK) { dlg.m_strVideoPath, dlg.m_strTitle, ... }
#pragma once

#include "controls/controls.h"
#include "dialogs/upload_rules.h"
#include "dialogs/options_dlg.h"

#include "mfc/afxwin.h"

#include <functional>
#include <vector>

class CUpLoadYTB : public CDialogEx {
public:
    explicit CUpLoadYTB(CWnd* parent = nullptr);
    ~CUpLoadYTB() override;

    // Stores both only when both are given: 1, else 0.
    int SetBackgroundDC(CDC* background, CDC* controls);
    // The chooser's filters after "All Files (*.*)": those of the add-files chooser.
    void SetFileFilter(const CString& filter) { m_fileFilter = filter; }
    // The probe of a chosen file: its duration text "hh:mm:ss" (empty when it cannot say).
    void SetDurationProbe(std::function<CString(const CString&)> probe) { m_probe = std::move(probe); }

    // Takes a chosen file as "Add File" does: probes it; up to 15 minutes it becomes the video
    // and its name the title (true); longer, the dialog says so and keeps what it had (false).
    bool TakeChosenFile(const CString& path);
    // Reads the form and checks it; the first broken rule is shown. True when it passes.
    bool ValidateInput();

    // Values set before DoModal and read after IDOK.
    CString m_strVideoPath;
    CString m_strAccountName;    // preset
    CString m_strAccountNameOut; // result
    CString m_strCode;           // the sign-in code, carried along
    CString m_strTitle;
    CString m_strDescription;
    CString m_strCategoryId;
    int m_nCategoryIndex = -1;
    CString m_strKeywords;
    int m_bPrivate = 0;
    int m_bShareFacebook = 0;
    int m_bShareTwitter = 0;
    int m_bEditable = 1;
    std::vector<upload_rules::Category> m_categories;

    CQXEditCtrl m_pathEdit, m_titleEdit, m_descriptionEdit, m_keywordsEdit;
    CQXComboBox m_categoryList;
    CQXCheckBox m_privateBox, m_facebookBox, m_twitterBox;
    CQKVButton m_okButton, m_closeButton, m_browseButton;
    CQXKVStatic m_titleLabel, m_descriptionLabel, m_keywordsLabel, m_categoryLabel, m_videoLabel, m_notice, m_termsLink;
    CMyGroupBox m_group;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnCategoryChanged();
    afx_msg void OnAddFile();
    afx_msg void OnAccept();
    afx_msg void OnClose();
    afx_msg void OnTermsLink();
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    void LoadTexts();
    void FillCategories();
    void Warn(LPCWSTR section, LPCWSTR key, LPCWSTR text);

    CDC* m_background = nullptr;
    CDC* m_controls = nullptr;
    OptionsPageSkin m_skin;
    CString m_fileFilter;
    std::function<CString(const CString&)> m_probe;
};
