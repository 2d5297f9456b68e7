// COutputProfileDlg: the modal output profile chooser (template 129). Three dependent lists
// (category, brand, model) over the profile library, a picture of the chosen device, a
// summary of the chosen profile, the detailed settings, deleting user profiles and the
// item's split settings. OK writes the choice into the application's current profile; the
// caller then rewrites its item from there. After Delete (whatever the answer) and after
// OK with "Apply to all" it posts WM_PROFILE_SELECTED (main_messages.h; wParam and lParam 0)
// to the main window registered for posts.
//
// The caller constructs it for one use, sets the inputs below, hands it the main window's
// two picture DCs, runs DoModal and reads the results. GUI thread only.
#pragma once

#include "dialogs/split_rules.h"

#include "controls/controls.h"
#include "profiles/profile_param.h"

#include "mfc/afxwin.h"

#include <cstdint>

class COutputProfileDlg : public CDialog {
public:
    explicit COutputProfileDlg(CWnd* parent = nullptr);
    ~COutputProfileDlg() override;

    // Stores both DCs when both are given; FALSE (nothing stored) otherwise.
    BOOL SetBackgroundDC(CDC* background, CDC* image);
    // The item's split settings: bytes and microseconds as the task holds them.
    void SetSplitSettings(int32_t split, int32_t bySize, int32_t byTime, int64_t sizeBytes, int64_t timeMicroseconds);

    // Inputs (the item's keys; the dialog keeps them equal to the selection while it runs),
    // and whether the item is idle and whether its source forbids splitting.
    CString m_categoryKey;
    CString m_brandKey;
    CString m_modelKey;
    int32_t m_itemIdle = 1;
    int32_t m_splitLocked = 1;

    // Results: the description (as the application's after OK; "No Device" after Cancel
    // while no category was ever chosen) and whether Delete replaced the application's
    // current profile by the fallback (the caller applies it even after Cancel).
    CString m_description;
    int32_t m_currentProfileDeleted = 0;

    // Enables or disables Detailed Settings; the based-on-input flag becomes the opposite.
    void EnableDetailedSettings(BOOL enable);

    // State, for tests.
    const PROFILE_PARAM& WorkingParams() const { return m_params; }
    int32_t BasedOnInput() const { return m_basedOnInput; }
    int32_t AudioOnly() const { return m_audioOnly; }
    int32_t OggVideo() const { return m_oggVideo; }
    int32_t ParamsLoaded() const { return m_paramsLoaded; }
    int32_t SplitMode() const { return m_splitMode; }
    const CString& PicturePath() const { return m_picturePath; }
    const RECT& PictureRect() const { return m_pictureRect; }
    // x, y, width, height of the picture fitted into the picture rectangle.
    const float* PictureTarget() const { return m_pictureTarget; }
    const SplitControls& SplitState() const { return m_split; }
    const CString& ProfileCaption() const { return m_lastCaption; }

    CMyGroupBox m_profileBox;
    CMyGroupBox m_outerBox;
    CMyGroupBox m_splitBox;
    CQXComboBox m_categoryList;
    CQXComboBox m_brandList;
    CQXComboBox m_modelList;
    CQXKVStatic m_labels[7];  // 1008, 1010, 1033, 1011, 1055, 1012, 1035
    CQXKVStatic m_values[5];  // 1034 size, 1018 video bitrate, 1017 video codec, 1019 audio codec, 1036 format
    CQXKVStatic m_mbLabel;
    CQXKVStatic m_minutesLabel;
    CQKVButton m_detailButton;
    CQKVButton m_deleteButton;
    CQKVButton m_okButton;
    CQKVButton m_cancelButton;
    CQXCheckBox m_splitBy;
    CQXRadioButton m_sizeRadio;
    CQXRadioButton m_timeRadio;
    CTTComboBox m_sizeList;
    CTTComboBox m_timeList;
    CQXCheckBox m_applyToAll;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnCategoryChanged();
    afx_msg void OnBrandChanged();
    afx_msg void OnModelChanged();
    afx_msg void OnDetailedSettings();
    afx_msg void OnDelete();
    afx_msg void OnSplitByClicked();
    afx_msg void OnSizeClicked();
    afx_msg void OnTimeClicked();
    afx_msg void OnSizeTextChanged();
    afx_msg void OnTimeTextChanged();
    DECLARE_MESSAGE_MAP()

private:
    // The three lists (output_profile_lists.cpp).
    void FillCategories();
    void FillBrands();
    void FillModels();
    void LoadSelectedProfileParams();
    void ShowProfileParams();
    void UpdatePicture();
    void UpdateProfileTitle();
    void ShowDeleteFor(const CString& key, const wchar_t* userKey);
    void ApplyOriginalRule(const CString& key);
    // Loads the record of the three keys into the application's current profile (steps 3
    // to 6 of OK) and the split fields (step 9 of OK).
    void StoreProfileInApp(const CString& category, const CString& brand, const CString& model);
    void StoreSplitInApp();
    void BuildProfileDescription();
    void ApplyToAll();
    void FallBackAfterDeletingCurrent();
    int Ask(int type, const CString& text);

    // Skin, split controls and their states (output_profile_layout.cpp).
    void ApplySkinLayout();
    void LoadTexts();
    void InitSplitControls();
    void UpdateControlStates();
    void ShowSplitState();
    void ReadSplitTexts();
    void FilterSplitEdit(CTTComboBox& list, CString& accepted, int maxDigits);

    RECT m_pictureRect{};
    PROFILE_PARAM m_params;
    CString m_summary[5];
    CString m_frameRate;
    CString m_lastCaption;
    CStringArray m_categoryKeys, m_brandKeys, m_modelKeys;
    CStringArray m_categoryIcons, m_modelIds, m_brandIcons, m_modelIcons;
    int32_t m_selectedModel = -1;
    int32_t m_selectedCategory = -1;
    int32_t m_selectedBrand = -1;
    int32_t m_basedOnInput = 0;
    int32_t m_audioOnly = 0;
    CString m_picturePath;
    float m_pictureTarget[4] = {0, 0, 0, 0};
    CDC* m_background = nullptr;
    CDC* m_image = nullptr;
    CFont m_buttonFont;
    int32_t m_paramsLoaded = 0;
    int32_t m_oggVideo = 0;

    // Split state.
    int32_t m_splitMode = kSplitBySize;
    SplitSettingsIn m_splitIn;
    SplitControls m_split;
    CString m_sizeText;
    CString m_timeText;
    CString m_acceptedSize;
    CString m_acceptedTime;
    bool m_filtering = false;
};
