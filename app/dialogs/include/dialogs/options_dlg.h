// COptionsDlg: the modal options dialog (template 194). Four skinned buttons above the page
// area switch between four child pages: General (CTabGeneral, 195), Conversion (CTabConvert,
// 196), Completion (CTabCompletion, 197) and Performance (CTabPerformance, 442). Each page
// reads its values from the application's UserBaseSettings when it is built; the dialog
// itself stores nothing but two things that act at once: Reset switches "Check GPU" off, and
// the Completion page's "clear history" empties the output-folder history. The owner reads
// the result after DoModal (Result(), and the Completion page's folder also after Cancel).
//
// The frame has no background of its own: it paints the owner's background picture and hands
// each page a copy of the part under the page area. GUI thread only.
#pragma once

#include "dialogs/option_rules.h"

#include "controls/controls.h"
#include "skinkit/tip_window.h"

#include "mfc/afxwin.h"

#include <functional>
#include <list>

inline constexpr UINT kOptionsDialogId = 194;

// The main window's output-folder operations the Completion page uses.
class OutputFolderOwner {
public:
    virtual ~OutputFolderOwner() = default;
    // The output folder the main window shows.
    virtual CString GetOutputDirectory() = 0;
    // Empties the history file and brings the main window's folder in line with the history.
    virtual bool ClearOutputFolderHistory() = 0;
    // Refills `history` from the file with `firstFolder` in front and the two markers last.
    virtual bool LoadOutputFolderHistory(std::list<CString>& history, const CString& firstFolder) = 0;
};

// What the owner copies into the settings after OK.
struct OptionsResult {
    int32_t checkUpdate = 0;
    int32_t promptConverting = 0;
    int32_t showStartedGuide = 0;
    int32_t confirmRemoveItems = 0;
    int32_t unsupportedFormatWarning = 0;
    int32_t showNotification = 0;
    int32_t playSound = 0;
    int32_t closeAfterAll = 0;
    CString defaultDirectory;
    int32_t optionTime = 0;
    int32_t aspectRatio = 0;
    int32_t cpuState = 0;
    int32_t qualityMode = 0;
    int32_t maxProcessNumber = 0;
    int32_t checkGpu = 0;
    CString soundPath;
};

// The drawing every page shares: the page background, the control pictures, the page font.
struct OptionsPageSkin {
    OptionsPageSkin();
    bool Set(CDC* background, CDC* controls);
    // Copies the page background over the page's window size.
    void Erase(CWnd* page, CDC* dc) const;
    CDC* background = nullptr;
    CDC* controls = nullptr;
    CFont font;
    COLORREF text = 0;
};

class CTabGeneral : public CDialog {
public:
    CTabGeneral();
    bool SetBackgroundDC(CDC* background, CDC* controls) { return m_skin.Set(background, controls); }
    void LoadTexts(const CString& language);
    void Reset();
    // The states the boxes show.
    int CheckUpdate() const { return m_autoUpdate.IsChecked() ? 1 : 0; }
    int PromptConverting() const { return m_convertingPrompt.IsChecked() ? 1 : 0; }
    int ShowStartedGuide() const { return m_startedGuide.IsChecked() ? 1 : 0; }
    int ConfirmRemove() const { return m_removeConfirm.IsChecked() ? 1 : 0; }
    int UnsupportedWarning() const { return m_unsupportedWarning.IsChecked() ? 1 : 0; }

    int m_checkUpdate;
    int m_promptConverting;
    int m_showStartedGuide;
    int m_confirmRemove;
    int m_unsupportedFormatWarning;
    CQXCheckBox m_autoUpdate;
    CQXCheckBox m_convertingPrompt;
    CQXCheckBox m_startedGuide;
    CQXCheckBox m_removeConfirm;
    CQXCheckBox m_unsupportedWarning;
    CMyGroupBox m_group;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // A page never ends: Enter and Escape belong to the frame.
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    OptionsPageSkin m_skin;
};

class CTabConvert : public CDialog {
public:
    CTabConvert();
    bool SetBackgroundDC(CDC* background, CDC* controls) { return m_skin.Set(background, controls); }
    void SetEditable(bool editable) { m_editable = editable ? 1 : 0; }
    void LoadTexts(const CString& language);
    void Reset();
    void ShowValues();

    int m_aspectRatio;
    int m_cpuState;
    int m_editable = 1;
    CQXRadioButton m_aspectKeep;
    CQXRadioButton m_aspectPad;
    CQXRadioButton m_aspectClip;
    CQXRadioButton m_cpuNormal;
    CQXRadioButton m_cpuIdle;
    CQXKVStatic m_aspectNote;
    CQXKVStatic m_cpuNote;
    CMyGroupBox m_cpuGroup;
    CMyGroupBox m_aspectGroup;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnAspect(UINT id);
    afx_msg void OnCpu(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    OptionsPageSkin m_skin;
    COLORREF m_disabledText = 0;
};

class CTabCompletion : public CDialog {
public:
    CTabCompletion();
    bool SetBackgroundDC(CDC* background, CDC* controls) { return m_skin.Set(background, controls); }
    void SetEditable(bool editable) { m_editable = editable ? 1 : 0; }
    void SetFolderOwner(OutputFolderOwner* owner) { m_folderOwner = owner; }
    void LoadTexts(const CString& language);
    void Reset();
    // The chosen output folder, and the sound path with the page-start folder for a bare name.
    CString GetOutputFolder() const { return m_chosenFolder; }
    CString GetSoundFile();
    int ShowNotification() const { return m_notificationBox.IsChecked() ? 1 : 0; }
    int PlaySound() const { return m_soundBox.IsChecked() ? 1 : 0; }
    int CloseAfterAll() const { return m_closeBox.IsChecked() ? 1 : 0; }
    int OptionTime() const { return m_optionTime; }
    const CString& SecondsText() const { return m_secondsText; }
    // The full sound path the sound field's tooltip shows.
    const CString& SoundTip() const { return m_soundTip; }
    // Closes the folder list's drop-down (the frame's move and clicks).
    void CloseFolderList();
    // Moves the seconds tip when it shows (the frame moved).
    void FollowFrame(CPoint clientOrigin);
    bool SecondsTipVisible() const;

    CTTComboBox m_folderList;
    int m_showNotification;
    CString m_secondsText;
    int m_playSound;
    int m_closeAfterAll;
    CString m_soundPath;
    CQXEditCtrl m_soundField;
    int m_optionTime;
    CString m_chosenFolder;
    int m_editable = 1;
    CXTPTipWindow m_secondsTip;
    CQXCheckBox m_notificationBox;
    CQXCheckBox m_soundBox;
    CQXCheckBox m_closeBox;
    CQXEditCtrl m_secondsField;
    CQKVButton m_browseButton;
    CQKVButton m_openButton;
    CQKVButton m_soundButton;
    CBitSpinControl m_spin;
    CMyGroupBox m_group;
    CQXKVStatic m_folderLabel;
    CQXKVStatic m_secondsLabel;
    CQXKVStatic m_soundLabel;
    CToolTipCtrl m_tooltip;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnFolderSelected();
    afx_msg void OnBrowse();
    afx_msg void OnOpen();
    afx_msg void OnNotificationBox();
    afx_msg void OnSoundBox();
    afx_msg void OnCloseBox();
    afx_msg void OnSecondsChanged();
    afx_msg void OnSpin(NMHDR* header, LRESULT* result);
    afx_msg void OnSoundFile();
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void FillFolderList();
    void ApplySkinLayout();
    void EnableSeconds(bool on);
    void EnableSound(bool on);
    std::list<CString>& History();
    CString DefaultOutputFolder() const;

    OptionsPageSkin m_skin;
    OutputFolderOwner* m_folderOwner = nullptr;
    std::list<CString> m_ownHistory;
    CString m_soundTip;
    CString m_startFolder;
    bool m_inSecondsChange = false;
};

class CTabPerformance : public CDialogEx {
public:
    CTabPerformance();
    bool SetBackgroundDC(CDC* background, CDC* controls) { return m_skin.Set(background, controls); }
    void SetEditable(bool editable) { m_editable = editable ? 1 : 0; }
    // The adapter name of the engine's GPU query; an empty name changes nothing.
    void SetGpuName(const CString& name);
    const CString& GpuName() const { return m_gpuName; }
    void LoadTexts(const CString& language);
    void Reset();
    void ShowQuality();
    int TaskCountIndex() const { return m_taskCount; }
    int GpuChecked() const { return m_gpuBox.IsChecked() ? 1 : 0; }
    int QualityMode() const { return m_qualityMode; }
    // The address the learn-more link opens ("" when it is not a web address).
    CString LearnMoreAddress() const;

    int m_editable = 1;
    int m_taskCount;
    int m_checkGpu;
    CString m_gpuName;
    CQXComboBox m_taskList;
    CQXKVStatic m_tasksNote;
    CQXKVStatic m_maxTasksLabel;
    CQXCheckBox m_gpuBox;
    CQXKVStatic m_gpuLabel;
    CQXKVStatic m_learnMore;
    CMyGroupBox m_tasksGroup;
    CMyGroupBox m_gpuGroup;
    CMyGroupBox m_qualityGroup;
    CQXKVStatic m_qualityNote;
    CQXRadioButton m_fast;
    CQXRadioButton m_medium;
    CQXRadioButton m_slow;
    CRect m_logoTarget;
    CRect m_linkRect;
    CRect m_logoSource;
    int m_qualityMode;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTaskCount();
    afx_msg void OnQuality(UINT id);
    afx_msg void OnLearnMore();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    void ApplySkinLayout();
    OptionsPageSkin m_skin;
    CFont m_linkFont;
    COLORREF m_disabledText = 0;
};

// The options frame.
class COptionsDlg : public CDialog {
public:
    enum OptionsPage { kGeneral = 0, kConversion = 1, kCompletion = 2, kPerformance = 3 };

    explicit COptionsDlg(CWnd* parent = nullptr);
    ~COptionsDlg() override;

    // Stores both and answers true; stores nothing when either is missing.
    bool SetBackgroundDC(CDC* background, CDC* controls);
    // False while a conversion runs or is paused: the pages lock their controls.
    void SetEditable(bool editable);
    void SetFolderOwner(OutputFolderOwner* owner) { m_tabCompletion.SetFolderOwner(owner); }
    void SetPage(int page) { m_page = page; }
    int Page() const { return m_page; }

    // The values the owner copies after OK (read from the pages as the user left them).
    OptionsResult Result() const;
    // Shows a page (0..3; any other value the Performance page).
    void ShowPage(int page);
    // How often OK refused the seconds (each refusal shows one message).
    int SecondsRefusals() const { return m_refusals; }

    CTabGeneral m_tabGeneral;
    CTabConvert m_tabConvert;
    CTabCompletion m_tabCompletion;
    CTabPerformance m_tabPerformance;
    CString m_generalCaption;
    CString m_convertCaption;
    CString m_completionCaption;
    CString m_performanceCaption;
    int m_editable = 1;
    CRect m_pageRect;
    int m_page = kGeneral;
    CQKVButton m_generalTab;
    CQKVButton m_convertTab;
    CQKVButton m_completionTab;
    CQKVButton m_performanceTab;
    CQKVButton m_reset;
    CQKVButton m_ok;
    CQKVButton m_cancel;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTab(UINT id);
    afx_msg void OnReset();
    afx_msg void OnMove(int x, int y);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

    // The one message the frame shows: seconds out of range.
    virtual void ShowSecondsMessage(const CString& text);

private:
    void ApplySkinLayout();
    void LoadTabCaptions();
    void LoadTexts();

    CDC* m_background = nullptr;
    CDC* m_controls = nullptr;
    CDC m_pageBackground;
    CBitmap m_pageBitmap;
    CBitmap* m_oldPageBitmap = nullptr;
    int m_refusals = 0;
};
