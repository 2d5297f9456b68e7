// CDetailedSettingDlg: the modal detailed video and audio settings (template 130). It edits
// its own copy of a profile record: which entry of each of the eight lists a conversion
// uses. The four audio boxes follow the rules of detail_rules.h. On OK with changes it
// overwrites the user profile being edited, or saves the settings as a new user profile
// through the name dialog; the owner takes the copy back after IDOK.
//
// The owner constructs it, hands it the DCs, the flags and the record, runs DoModal and, when
// the application's new-profile flag became 1, reads the new profile's keys. GUI thread only.
#pragma once

#include "dialogs/detail_rules.h"

#include "controls/controls.h"
#include "profiles/profile_param.h"

#include "mfc/afxwin.h"

class CDetailedSettingDlg : public CDialog {
public:
    explicit CDetailedSettingDlg(CWnd* parent = nullptr);
    ~CDetailedSettingDlg() override;

    // Stores both DCs and answers true when both are given; false (nothing stored) otherwise.
    bool SetBackgroundDC(CDC* background, CDC* image);
    void SetUserDefinedProfile() { m_userDefined = 1; }
    void SetNoVideoBitrate(int flag) { m_noVideoBitrate = flag; }
    bool SetOggVideo(int flag)
    {
        m_oggVideo = flag;
        return true;
    }
    CString GetDeviceType() const { return m_newDeviceType; }
    CString GetBrand() const { return m_newBrand; }
    CString GetModel() const { return m_newModel; }

    // The record edited: the owner assigns it before DoModal and takes it back after IDOK.
    // Its extension and video codec entries come back in upper case, as the boxes show them.
    PROFILE_PARAM m_profile;

    // State, for tests.
    const DetailSelections& Selections() const { return m_sel; }
    const AudioRuleFlags& Flags() const { return m_flags; }
    int32_t Changed() const { return m_changed; }
    const AudioRules& Rules() const { return m_rules; }

    CMyGroupBox m_videoGroup;
    CMyGroupBox m_audioGroup;
    CMyGroupBox m_frameGroup;
    // 1042, 1009, 1014, 1011, 1013, 1012, 1052, 1050, 1016
    CQXKVStatic m_labels[9];
    // 1043 format, 1044 video codec, 1046 video bit rate, 1048 size, 1049 frame rate,
    // 1047 audio codec, 1051 channels, 1053 sample rate, 1054 audio bit rate
    CQXComboBox m_formatBox, m_videoCodecBox, m_videoBitrateBox, m_sizeBox, m_frameRateBox;
    CQXComboBox m_audioCodecBox, m_channelBox, m_sampleRateBox, m_audioBitrateBox;
    CQKVButton m_resetButton;
    CQKVButton m_saveAsButton;
    CQKVButton m_okButton;
    CQKVButton m_cancelButton;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnReset();
    afx_msg void OnSaveAs();
    afx_msg void OnFormatChanged();
    afx_msg void OnVideoCodecChanged();
    afx_msg void OnVideoBitrateChanged();
    afx_msg void OnSizeChanged();
    afx_msg void OnFrameRateChanged();
    afx_msg void OnAudioCodecChanged();
    afx_msg void OnChannelChanged();
    afx_msg void OnSampleRateChanged();
    afx_msg void OnAudioBitrateChanged();
    afx_msg LRESULT OnRepaintBoxes(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    void LoadTexts();
    void FillParameterBoxes();
    void ApplyProfileDefaults();
    // Copies the rules' four audio boxes onto the combo boxes.
    void ShowAudioBoxes();
    // The user's choice in an audio box, handed to the rules, then the boxes shown again.
    void AudioChoice(CQXComboBox& box, ComboModel& model, void (AudioRules::*handler)());
    // The record as the library spells it, with the copy's current choices: what is saved.
    PROFILE_PARAM RecordToSave() const;
    // Runs the name dialog; true when it saved a new profile (the copy then comes from it).
    bool SaveThroughNameDialog(bool nameFromModel);
    int Ask(int type, const CString& text);
    CQXComboBox* Boxes(int index);

    DetailSelections m_sel;
    int32_t m_userDefined = 0;
    int32_t m_noVideoBitrate = 0;
    int32_t m_changed = 0;
    CString m_newDeviceType;
    CString m_newBrand;
    CString m_newModel;
    AudioRuleFlags m_flags;
    CDC* m_background = nullptr;
    CDC* m_image = nullptr;
    int32_t m_oggVideo = 0;
    // The extension and video codecs as handed in, before the boxes upper-cased them.
    CString m_libraryExtension;
    CStringArray m_libraryVideoCodecs;
    AudioRules m_rules{m_profile, m_sel, m_flags};
};
