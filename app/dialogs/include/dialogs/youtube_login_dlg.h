// CYoutubeLoginDlg: the modal sign-in dialog (template 454). It hosts the web-browser control
// (CYoutubeWebCtrl on the browser host), opens the service's authorisation page and ends
// with IDOK and the authorisation code when a success title comes, IDCANCEL on a denial or
// when the user closes it. Nothing of a sign-in is kept between dialogs.
//
// The control stand-in signs in through the user's own browser with a loopback redirect;
// the redirect address it used is kept with the code (m_strRedirect), since the token
// exchange must name the same one. A success title counts only after the control reported
// its own loopback redirect, so no page title alone can hand in a code.
//
// Each dialog makes a fresh PKCE verifier and puts its S256 challenge into the address; the
// verifier goes with the code to the exchange.
//
// Use (GUI thread): CYoutubeLoginDlg dlg(owner); if (dlg.DoModal() != IDCANCEL) code = dlg.m_strAuthCode;
#pragma once

#include "upload/upload_settings.h"
#include "upload/web_app.h"

#include <string>

#include "mfc/afxwin.h"

// Posted by the sign-in control to its dialog once it has the code.
inline constexpr UINT WM_SIGNIN_CODE_RECEIVED = WM_APP + 0x20;

class CYoutubeWebCtrl : public CWebApp {
public:
    int IsSilent() override { return 1; }
    void OnTitleChange(const wchar_t* title) override;
    void OnNavigateComplete2(IDispatch* dispatch, const wchar_t* address) override;
    void ParseSignInTitle(const CString& title);

    CString m_code;
    HWND m_notify = nullptr;
    int m_succeeded = 0;
    int m_denied = 0;
    CString m_redirect; // the control's loopback origin, once reported
};

class CYoutubeLoginDlg : public CDialog {
public:
    explicit CYoutubeLoginDlg(CWnd* parent = nullptr);
    ~CYoutubeLoginDlg() override;

    BOOL PreTranslateMessage(MSG* msg) override;

    // "https://<oauth host>/o/oauth2/auth?scope=https://<upload host>/auth/youtube
    // &redirect_uri=urn:ietf:wg:oauth:2.0:oob&response_type=code&client_id=<id>", then, with a
    // challenge, "&code_challenge=<challenge>&code_challenge_method=S256".
    static CString BuildAuthorizationUrl(const upload::UploadSettings& settings, const std::string& challenge = {});

    CYoutubeWebCtrl* Control() const { return m_control; }

    CString m_strAuthCode;
    CString m_strRedirect; // the redirect the code was issued for ("urn:..." without a listener)
    CString m_strCodeVerifier; // this sign-in's PKCE verifier: the code's exchange must send it

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnCodeReceived(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    // Shortens the window to end just below the host's lowest control.
    void FitToHost(HWND host);

    CYoutubeWebCtrl* m_control = nullptr;
    bool m_comStarted = false;
};
