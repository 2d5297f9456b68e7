// CConversionNotification: the modeless popup (template 163) that slides up in the bottom-right
// corner of the work area when an item has finished, offers a link to the folder of the result
// and closes itself after "Option Time" seconds. It is owned by the desktop and deletes itself
// after its last message (WM_NCDESTROY), so holders keep its HWND, never its pointer: a closed
// popup's handle simply stops being a window. Popups showing at once stack upwards and move
// down as the lower ones close. GUI thread only.
#pragma once

#include "mfc/afxwin.h"

inline constexpr UINT kNotificationDialogId = 163;
inline constexpr UINT_PTR kNotificationTimer = 161;

class CConversionNotification : public CDialog {
public:
    explicit CConversionNotification(CWnd* parent = nullptr);
    ~CConversionNotification() override;

    void SetTaskKind(int kind) { m_taskKind = kind; }
    int HideFolderLink()
    {
        m_linkVisibility = SW_HIDE;
        return 1;
    }
    void SetTitleLine(const CString& text) { m_titleLine = text; }
    void SetNameLine(const CString& text) { m_nameLine = text; }
    // Stores both and answers 1 only when both are given; otherwise stores nothing.
    int SetImages(CDC* background, CDC* image);

    // Creates the popup without an owner (the desktop's) and shows it; the object then owns itself.
    // Returns the popup's window, or null (the object is then the caller's to delete).
    static HWND Show(CConversionNotification* popup);
    // The folder the link opens for this popup's task kind.
    CString LinkFolder() const;
    // Places the popups on screen one above the other from the work area's bottom-right corner,
    // the oldest lowest.
    static void StackLivePopups();

protected:
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnLinkClicked();
    afx_msg void OnNcPaint() {}
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()

private:
    CFont m_linkFont;
    CFont m_textFont;
    int m_taskKind = 0;
    COLORREF m_textColour = 0;
    COLORREF m_linkColour = 0;
    CDC* m_background = nullptr;
    CDC* m_image = nullptr;
    RECT m_logo{};
    int m_linkVisibility = SW_SHOW;
    CString m_nameLine;
    CString m_titleLine;
};
