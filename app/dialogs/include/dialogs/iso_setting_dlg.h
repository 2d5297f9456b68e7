// CDlgISOSetting: the modal "Create ISO" dialog (template 1413) of an image item: the video files
// to put into the image, the image file and its file system (1 ISO 9660 Level 1, 2 Level 2,
// 3 Joliet, 4 UDF). The selection keeps supported video files whose names the file system can
// hold, at most 100; OK parses the source field again and checks the list and the image name.
// With m_bEditable 0 it is a read-only view in which only Cancel works.
//
// Use (GUI thread):
//     CDlgISOSetting dlg(owner);
//     dlg.m_strImagePath = ...; dlg.m_nImageType = ...; dlg.m_vecSources = ...; dlg.m_bEditable = ...;
//     dlg.SetBackgroundDC(background, controls);
//     if (dlg.DoModal() == IDOK) { read m_nImageType, m_vecSources, m_strImagePath, m_nFileCount, m_nTotalSize }
#pragma once

#include "dialogs/disc_dialog_base.h"

#include <vector>

inline constexpr int kIsoSourceEditId = 1411;
inline constexpr int kIsoSelectFilesId = 1412;
inline constexpr int kIsoImageEditId = 1288;
inline constexpr int kIsoBrowseImageId = 1407;
inline constexpr int kIsoRadio9660Id = 1308;
inline constexpr int kIsoLevelBoxId = 1309;
inline constexpr int kIsoRadioJolietId = 1310;
inline constexpr int kIsoRadioUdfId = 1311;
inline constexpr int kIsoOkId = 1414;
inline constexpr int kIsoCancelId = 1292;

class CDlgISOSetting : public CDiscDialog {
public:
    explicit CDlgISOSetting(CWnd* parent = nullptr);
    ~CDlgISOSetting() override;

    void SetEditable(int flag);
    // The chosen image path of the save dialog; by default the platform's save dialog.
    using ImageChooser = std::function<bool(CString& path)>;
    void SetImageChooser(ImageChooser chooser) { m_chooseImage = std::move(chooser); }

    COLORREF m_crLabelText = RGB(0, 0, 0);
    std::vector<CString> m_vecSources;
    CRect m_labelRects[3]; // 1195, 1281, 1307 after the layout
    int m_nImageType = 4;
    CString m_strImagePath;
    int m_nFileCount = 0;
    int64_t m_nTotalSize = 0;
    CStatic m_labels[4]; // 1195, 1281, 1307, 1313
    CQKVButton m_browseImageButton, m_selectFilesButton, m_okButton, m_cancelButton;
    CQXRadioButton m_radio9660, m_radioJoliet, m_radioUdf;
    CString m_strHiddenRest;
    CTTComboBox m_levelBox;
    CQXEditCtrl m_sourceEdit, m_imageEdit;
    CMyGroupBox m_groups[3]; // 1408, 1409, 1312
    std::vector<CString> m_vecExtensions;
    int m_bEditable = 1;
    CStatic m_fileNameLabel; // 1410

    afx_msg void OnBtnBrowseImage();
    afx_msg void OnBtnSelectFiles();
    afx_msg void OnRadioIso9660();
    afx_msg void OnRadioJoliet();
    afx_msg void OnRadioUdf();
    afx_msg void OnLevelChanged();
    afx_msg void OnBtnOk();
    using CDiscDialog::OnBtnCancel;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    void CheckOnly(CQXRadioButton& radio);
    void EnableLevelBox(bool enable);
    bool ChooseImageWithDialog(CString& path);

    ImageChooser m_chooseImage;
};
