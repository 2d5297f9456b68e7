// CStartedGuideDlg: the getting-started panel (template 147), a child of the main window that
// stands where the file list is while the queue is empty and the user has not switched it off:
// three numbered hints, a logo, the check box "Don't show this at startup", and files dropped
// on it handed to the main window exactly as a drop on the list.
//
// Use (GUI thread): the main window keeps it as a member, `Create(kStartedGuideDialogId, this)`,
// hands it its pictures (SetBackgroundDC, SetControlsDC) and shows or hides it. On a drop the
// guide sends the parent WM_FILES_DROPPED (wParam 6, lParam the HDROP, which the receiver
// finishes), posts WM_LIST_ACTION (7, 0), runs m_onDropHandedOver (the main window clears its
// guide-shown flag there), shows the parent's file list (control 1199) and hides itself.
#pragma once

#include "dialogs/small_window_templates.h"

#include "controls/controls.h"

#include "mfc/afxwin.h"

#include <functional>

inline constexpr int kGuideCheckId = 1072;
inline constexpr int kGuidePictureId = 1074;

class CStartedGuideDlg : public CDialog {
public:
    CStartedGuideDlg();
    ~CStartedGuideDlg() override;

    // Each ignores a null context.
    void SetBackgroundDC(CDC* background);
    void SetControlsDC(CDC* controls);
    // The hint and check-box texts of the language file.
    void LoadTexts();
    // The check box's state (1: "Don't show this at startup"); it opens as the application's
    // "Show Started Guide" says, and the main window sets it when the options change it.
    void SetDontShow(int32_t dontShow);

    const RECT& PictureRect() const { return m_pictureRect; }
    const RECT& AreaOrigin() const { return m_areaOrigin; }
    int DontShow() const { return m_dontShow; }

    CQXCheckBox m_check;
    std::function<void()> m_onDropHandedOver;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}     // Enter and Esc must not end a child panel
    void OnCancel() override {}
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    afx_msg void OnCheckClicked();
    afx_msg LRESULT OnDropFiles(WPARAM drop, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Layout();

    RECT m_pictureRect{};
    int32_t m_dontShow = 0;
    COLORREF m_textColour = 0;
    CDC* m_controls = nullptr;
    CDC* m_background = nullptr;
    RECT m_areaOrigin{};
    RECT m_checkPicture{};
    RECT m_checkRect{};
    RECT m_logo{};
    CFont m_textFont;
};
