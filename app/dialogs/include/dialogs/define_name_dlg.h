// CInPutDefineNameDlg: the modal "Save As" dialog (template 159) in which the user names a new
// user-defined output profile. OK checks the name and saves the working parameters into the
// user part of the profile library; the dialog stays open on a refused or failed save.
//
// Use (GUI thread):
//     CInPutDefineNameDlg dlg(owner);
//     dlg.SetDefaultNameFromModel(param.LangID);  // or SetDefaultNameFromBrand
//     dlg.SetBackgroundDC(background, controls);
//     dlg.SetProfileParams(vCodec, vBitrate, size, vFrameRate, aCodec, aChannels, aSampleRate, aBitrate);
//     dlg.m_workingParams = param;
//     if (dlg.DoModal() == IDOK) { keys: GetDeviceType(), GetBrand(), GetModel(); param = dlg.m_workingParams; }
#pragma once

#include "controls/controls.h"
#include "profiles/profile_param.h"

#include "mfc/afxwin.h"

inline constexpr int kDefineNameLabelId = 1139;
inline constexpr int kDefineNameEditId = 1140;
// Bytes a name may take in the ANSI code page (UTF-8 here), terminating zero included.
inline constexpr int kDefineNameMaxBytes = 30;

class CInPutDefineNameDlg : public CDialog {
public:
    explicit CInPutDefineNameDlg(CWnd* parent = nullptr);
    ~CInPutDefineNameDlg() override;

    // Stores both and answers TRUE; with either null changes nothing and answers FALSE.
    BOOL SetBackgroundDC(CDC* background, CDC* controls);
    void SetProfileParams(int32_t videoCodec, int32_t videoBitrate, int32_t size, int32_t videoFrameRate,
                          int32_t audioCodec, int32_t audioChannels, int32_t audioSampleRate, int32_t audioBitrate);
    // The name := the key's text of section "Model", without its " - ..." end.
    void SetDefaultNameFromModel(const CString& key);
    // The name := the key's text of section "Brand".
    void SetDefaultNameFromBrand(const CString& key);

    CString GetDeviceType() const { return m_deviceType; }
    CString GetBrand() const { return m_brand; }
    CString GetModel() const { return m_model; }
    const CString& Name() const { return m_name; }

    PROFILE_PARAM m_workingParams;
    CQKVButton m_okButton;
    CQKVButton m_cancelButton;
    CStatic m_label;
    CQXEditCtrl m_nameEdit;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnNameUpdate();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    void LoadTexts();
    void ApplySelectionsToProfile();
    void Refuse(LPCWSTR key, LPCWSTR defaultText);
    void CaretToEnd();

    CString m_name;
    CString m_deviceType;
    CString m_brand;
    CString m_model;
    int32_t m_videoCodec = -1;
    int32_t m_videoBitrate = -1;
    int32_t m_size = -1;
    int32_t m_videoFrameRate = -1;
    int32_t m_audioCodec = -1;
    int32_t m_audioChannels = -1;
    int32_t m_audioSampleRate = -1;
    int32_t m_audioBitrate = -1;
    CDC* m_background = nullptr;
    CDC* m_controls = nullptr;
    COLORREF m_labelColour = RGB(255, 255, 255);
    CFont m_textFont; // when the main window published none
};
