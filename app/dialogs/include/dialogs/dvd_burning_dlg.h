// CDlgDVDBurning: the modal "Burning Disc" dialog (template 1323) of a burn item: source video,
// disc title, burner, television system, aspect and disc type. OK checks, in order, the
// sources, the title, the burner and its blank disc, a work drive with room for the
// intermediate files and the estimated size, then picks the work folder. With m_bEditable 0 it
// is a read-only view in which only Cancel works.
//
// Use (GUI thread; as the item editor does):
//     CDlgDVDBurning dlg(owner);
//     dlg.m_pDriveNames = names; dlg.m_vecSources = ...; dlg.m_strTitle = ...; ...
//     dlg.SetBackgroundDC(background, controls);
//     if (dlg.DoModal() == IDOK) { read m_strVideoTsFolder, m_strTitle, m_strTvSystem, ... }
#pragma once

#include "dialogs/disc_dialog_base.h"

#include <vector>

inline constexpr int kBurnTitleEditId = 1324;
inline constexpr int kBurnDriveBoxId = 1325;
inline constexpr int kBurnPathEditId = 1308;
inline constexpr int kBurnRefreshId = 1328;
inline constexpr int kBurnBrowseId = 1309;
inline constexpr int kBurnOkId = 1354;
inline constexpr int kBurnCancelId = 1346;
inline constexpr int kBurnNtscId = 1326;
inline constexpr int kBurnPalId = 1327;
inline constexpr int kBurn43Id = 1330;
inline constexpr int kBurn169Id = 1331;
inline constexpr int kBurnDiscTypeBoxId = 1334;

// What the burning dialog asks of the burners (by default the optical-disc SDK's device).
struct BurnerQueries {
    // Writes the burners' root names ("X:") into consecutive entries of 26 x 260 bytes.
    std::function<void(char (*names)[260])> enumerate;
    // The inserted disc's type code of the burner named in the ANSI code page; the code stays
    // as the device last read it (0 before any) when the drive cannot be opened.
    std::function<int(const CStringA& device)> discType;
    // True only when the query succeeded and the disc is blank.
    std::function<bool(const CStringA& device)> isBlank;
};
BurnerQueries DeviceBurnerQueries();

class CDlgDVDBurning : public CDiscDialog {
public:
    explicit CDlgDVDBurning(CWnd* parent = nullptr);
    ~CDlgDVDBurning() override;

    void SetBurnerQueries(BurnerQueries queries) { m_burners = std::move(queries); }
    void SetEditable(int flag);
    void FillDriveList();

    char (*m_pDriveNames)[260] = nullptr; // the owner's 26 x 260 bytes
    int m_bEditable = 1;
    CString m_strVideoTsFolder;
    CString m_strDrive;
    CString m_strTitle;
    int m_nDriveIndex = 0;
    double m_dAspect = 1.3333;
    CString m_strTvSystem;
    CString m_strFilePath;
    int64_t m_nTotalSize = 0;
    int m_nDuration = 0;
    CStatic m_labels[6]; // 1320, 1314, 1311, 1315, 1312, 1313
    std::vector<CString> m_vecSources;
    CQXRadioButton m_radioNtsc, m_radio43, m_radioPal, m_radio169;
    CTTComboBox m_driveBox, m_discTypeBox;
    CQKVButton m_refreshButton, m_okButton, m_cancelButton, m_browseButton;
    CMyGroupBox m_driveGroup, m_televisionGroup;
    CQXEditCtrl m_titleEdit, m_pathEdit;
    int m_nDiscType = 0;

    afx_msg void OnBtnRefresh();
    afx_msg void OnBtnOk();
    afx_msg void OnBtnBrowse();
    afx_msg void OnRadioNtsc();
    afx_msg void OnRadioPal();
    afx_msg void OnRadio43();
    afx_msg void OnRadio169();
    using CDiscDialog::OnBtnCancel;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Enter runs OK's checks; nothing in the read-only view.
    void OnOK() override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    void CheckPair(CQXRadioButton& on, CQXRadioButton& off);
    CString DriveBoxText() const;

    BurnerQueries m_burners;
    COLORREF m_labelColour = RGB(255, 255, 255);
};
