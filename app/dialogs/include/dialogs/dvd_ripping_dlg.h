// CDlgDvdRippingSetting: the modal "Ripping Disc" dialog (template 1353): the DVD drive to rip
// from and the folder to rip into. OK needs a drive holding "VIDEO_TS\VTS_01_1.VOB". No command
// of the program opens it yet; it is complete for the one that will.
//
// Use (GUI thread):
//     CDlgDvdRippingSetting dlg(owner);
//     dlg.SetBackgroundDC(background, controls);
//     if (dlg.DoModal() == IDOK) { read m_strSourceDrive, m_strOutputDir, m_nDiscSize }
#pragma once

#include "dialogs/disc_dialog_base.h"

inline constexpr int kRipSourceBoxId = 1341;
inline constexpr int kRipOutputEditId = 1406;
inline constexpr int kRipBrowseId = 1299;
inline constexpr int kRipOkId = 1342;
inline constexpr int kRipCloseId = 1350;

class CDlgDvdRippingSetting : public CDiscDialog {
public:
    explicit CDlgDvdRippingSetting(CWnd* parent = nullptr);
    ~CDlgDvdRippingSetting() override;

    // The chosen folder of the browse; by default the skin kit's browse-for-folder dialog.
    using FolderChooser = std::function<bool(const CString& title, CString& folder)>;
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void FillDriveList();

    CString m_strSourceDrive;
    CTTComboBox m_sourceBox;
    CMyGroupBox m_group;
    CQKVButton m_cancelButton, m_okButton;
    COLORREF m_crLabelText = RGB(255, 255, 255);
    CToolTipCtrl m_tooltip;
    CQKVButton m_browseButton;
    CQXEditCtrl m_outputEdit;
    CString m_strOutputDir;
    int64_t m_nDiscSize = 0;
    CStatic m_labels[2]; // 1347, 1348

    afx_msg void OnBtnOk();
    afx_msg void OnBtnBrowse();
    using CDiscDialog::OnBtnCancel;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override { OnBtnOk(); }
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    void ShowOutputDir();

    FolderChooser m_chooseFolder;
};
