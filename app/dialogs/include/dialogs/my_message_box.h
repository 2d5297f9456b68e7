// MyMessageBox: the program's skinned message box (template 199). The caller picks a type
// (MyMessageBoxType) that decides the buttons, the "Don't ask me again" check box and the
// icon; size, places, pictures, colours and texts come from the skin and the language file.
//
// Use, modal:
//     MyMessageBox box(owner);                 // owner may be null
//     box.SetBackgroundDC(background, controls); // the main window's two pictures
//     box.SetMessage(text, kMsgBoxNote);
//     const INT_PTR answer = box.DoModal();    // 1 OK/Yes, 2 Cancel (No in type 10), 7 No (type 9)
// Modeless (the owner keeps the box): CreateModeless(owner) shows it; the owner may call
// SetMessage again and InvalidateMessage; after a button the box hides and Result() holds the
// answer (-1 while none). Esc gives 2 and Enter 1 in every type. GUI thread only.
#pragma once

#include "controls/controls.h"

#include "mfc/afxwin.h"

// The types of the box (the number SetMessage takes).
enum MyMessageBoxType : int {
    kMsgBoxConfirmRemove = 1, // OK/Cancel, check box flips "Confirm remove items message"
    kMsgBoxWarnOnce = 2,      // OK at Cancel's place, check box flips "Unsupported format warning"
    kMsgBoxCountdown = 3,     // OK/Cancel, no check box
    kMsgBoxPlain = 4,         // the template as it is
    kMsgBoxNoIcon = 5,        // OK/Cancel, no icon, no check box
    kMsgBoxOkInPlace = 6,     // OK at its own place
    kMsgBoxNote = 7,          // OK at Cancel's place
    kMsgBoxConfirm = 8,       // OK/Cancel
    kMsgBoxYesNoCancel = 9,   // Yes 1, No 7, Cancel 2
    kMsgBoxYesNo = 10,        // Yes 1, No 2
    kMsgBoxLink = 11,         // as 7, with a link below the message
};

inline constexpr int kMsgBoxCheckId = 1145;
inline constexpr int kMsgBoxMessageId = 1190;
inline constexpr int kMsgBoxIconId = 1198;
inline constexpr int kMsgBoxLinkId = 1418;

class MyMessageBox : public CDialog {
public:
    explicit MyMessageBox(CWnd* parent = nullptr);
    ~MyMessageBox() override;

    void SetMessage(const CString& text, int type);
    // Stores both and answers true; with either null stores nothing and answers false.
    bool SetBackgroundDC(CDC* background, CDC* controls);
    void SetLink(const CString& text, const CString& target);

    // Modeless: creates and shows the box; FALSE when the window could not be made.
    BOOL CreateModeless(CWnd* owner);
    // Repaints the message after SetMessage on a shown box.
    void InvalidateMessage();
    // The answer of a modeless box after a button; -1 before.
    int Result() const { return m_nModalResult; }

    const CString& Message() const { return m_message; }
    int Type() const { return m_type; }
    const RECT& IconRect() const { return m_iconRect; }
    const RECT& WarnLogo() const { return m_warnLogo; }

    CQXCheckBox m_check;
    CQXSEdit m_messageEdit;
    CQKVButton m_cancelButton; // control 2
    CQKVButton m_okButton;     // control 1
    CQKVButton m_noButton;     // control 7

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnCheckClicked();
    afx_msg void OnOkClicked();
    afx_msg void OnNoClicked();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT type);
    afx_msg void OnLinkClicked();
    DECLARE_MESSAGE_MAP()

private:
    void Finish(int result);
    void Layout();
    void ApplyType(const CString& file);
    void PlaceButton(CQKVButton& button, const SkinRect& place);
    void CreateLink();
    void ShortenMessage();
    CFont* MessageFont();

    CString m_message;
    int m_type = -1;
    RECT m_iconRect{};
    CDC* m_background = nullptr;
    CDC* m_controls = nullptr;
    RECT m_messageRect{};
    CString m_okText = L"OK";
    CString m_cancelText = L"Cancel";
    CString m_yesText = L"Yes";
    CString m_noText = L"No";
    CString m_checkText = L"Don't ask me again";
    RECT m_warnLogo{};
    CStatic m_link;
    CFont m_linkFont;
    CFont m_textFont; // when the main window published none
    COLORREF m_textColour = 0;
    COLORREF m_buttonTextColour = RGB(255, 255, 255);
    CString m_linkTarget;
    CString m_linkText;
    SkinRect m_checkPlace;
};
