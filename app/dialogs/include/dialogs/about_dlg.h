// CAboutDlg: the modal About box (template 100): banner (bitmap 449), logo, product name,
// version, copyright, a link that opens the end-user agreement and an OK button, all over the
// owner's background picture.
#pragma once

#include "controls/controls.h"

#include "mfc/afxwin.h"

inline constexpr UINT kAboutDialogId = 100;
inline constexpr UINT kAboutBannerBitmapId = 449;

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
    ~CAboutDlg() override;

    // Stores each surface that is given; 1 when both were stored.
    int SetImages(CDC* background, CDC* image);
    // The agreement document the link opens.
    static CString AgreementPath();
    // The separator as drawn: left, top and the width actually copied from the line picture.
    struct Separator {
        int left = 0;
        int top = 0;
        int right = 0;
    };
    const Separator& SeparatorLine() const { return m_separator; }
    const CString& VersionText() const { return m_versionText; }

    CQXKVStatic m_productName;
    CQXKVStatic m_versionLabel;
    CQXKVStatic m_versionValue;
    CQXKVStatic m_copyright;
    CQXKVStatic m_link;
    CQKVButton m_ok;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnLinkClicked();
    DECLARE_MESSAGE_MAP()

private:
    void Layout();

    CString m_versionText = L"5.0.0.799";
    RECT m_banner{};
    CDC* m_background = nullptr;
    CDC* m_image = nullptr;
    Separator m_separator;
    RECT m_logoTarget{};
    RECT m_logoSource{};
    CFont m_linkFont;
    COLORREF m_linkColour = 0;
    HBITMAP m_bannerPicture = nullptr;
};
