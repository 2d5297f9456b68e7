// The sign-in dialog and its browser control.
#include "dialogs/youtube_login_dlg.h"

#include "dialogs/upload_rules.h"
#include "dialogs/upload_templates.h"

#include "app_access.h"

#include "com/apartment.h"
#include "skin/ini_values.h"
#include "upload/pkce.h"
#include "upload/upload_texts.h"

#include <algorithm>

using namespace dialogs_detail;

// Runs the sign-in in a browser control and hands the resulting code, redirect address and code
// verifier to the caller. The control remembers a loopback redirect when navigation completes and
// reads the outcome from the page title; the first outcome it accepts is final. It then posts a
// message to the dialog, which copies the results and closes with IDOK, or closes as cancelled on
// a denial. The redirect must be seen before the success title, or that title is ignored.
void CYoutubeWebCtrl::OnTitleChange(const wchar_t* title)
{
    if (!title || m_succeeded || m_denied)
        return;
    ParseSignInTitle(CString(title).Left(259));
}

void CYoutubeWebCtrl::OnNavigateComplete2(IDispatch*, const wchar_t* address)
{
    const CString text = address ? address : L"";
    // The 17 characters are scheme, loopback address and the colon before a port (7 + 9 + 1).
    // Other addresses leave a redirect already found in place.
    if (text.Left(17) == L"http://127.0.0.1:")
        m_redirect = text;
}

void CYoutubeWebCtrl::ParseSignInTitle(const CString& title)
{
    const upload_rules::SignInTitle result = upload_rules::ParseSignInTitle(title);
    if (result.kind == upload_rules::TitleKind::Success && !m_redirect.IsEmpty()) {
        m_code = result.code;
        m_succeeded = 1;
        // The messages are posted, not sent, so the dialog closes after this browser event has
        // returned and not in the middle of it.
        if (m_notify)
            ::PostMessageW(m_notify, WM_SIGNIN_CODE_RECEIVED, 0, 0);
    } else if (result.kind == upload_rules::TitleKind::Denied) {
        m_denied = 1;
        if (m_notify)
            ::PostMessageW(m_notify, WM_CLOSE, 0, 0);
    }
}

BEGIN_MESSAGE_MAP(CYoutubeLoginDlg, CDialog)
    ON_MESSAGE(WM_SIGNIN_CODE_RECEIVED, OnCodeReceived)
END_MESSAGE_MAP()

CYoutubeLoginDlg::CYoutubeLoginDlg(CWnd*) : CDialog(kYoutubeLoginDialogId, nullptr)
{
    RegisterUploadTemplates();
}

CYoutubeLoginDlg::~CYoutubeLoginDlg()
{
    // The control goes first, since its COM objects need the apartment that CoUninitialize ends.
    // That call is made only if CoInitializeEx succeeded, to keep the two balanced.
    delete m_control;
    if (m_comStarted)
        CoUninitialize();
}

CString CYoutubeLoginDlg::BuildAuthorizationUrl(const upload::UploadSettings& settings, const std::string& challenge)
{
    std::string address = "https://" + settings.oauthHost + "/o/oauth2/auth?scope=https://" + settings.uploadHost +
                          "/auth/youtube&redirect_uri=" + upload::kOutOfBandRedirect +
                          "&response_type=code&client_id=" + settings.clientId;
    // An empty challenge leaves out both parameters, giving a plain request without PKCE.
    if (!challenge.empty())
        address += "&code_challenge=" + challenge + "&code_challenge_method=S256";
    return CString(CStringA(address.c_str()));
}

BOOL CYoutubeLoginDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(ReadIniString(L"UpLoadDialog", L"IDS_YOUTUBE_LOGIN_TITLE", L"Video Sharing - Sign In", LanguageFile()));
    // COM has to be running on this thread before the browser control is created.
    m_comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    RegisterBrowserClassEntries();
    m_control = new CYoutubeWebCtrl();
    m_control->RegisterWindowClass(AfxGetInstanceHandle());
    HWND host = m_control->Create(m_hWnd);
    // Set before Navigate, so that an outcome reported by the page finds a window to go to.
    m_control->m_notify = m_hWnd;
    if (host) {
        CRect client;
        GetClientRect(&client);
        ::MoveWindow(host, 0, 0, client.Width(), client.Height(), TRUE);
        ::ShowWindow(host, SW_SHOW);
        FitToHost(host);
    }
    // The verifier stays in the dialog for the caller, and only the challenge derived from it goes
    // into the address. If no verifier could be made, the challenge is empty too.
    const std::string verifier = upload::MakeCodeVerifier();
    m_strCodeVerifier = CString(verifier.c_str());
    const CString address = BuildAuthorizationUrl(upload::UploadSettings::Load(upload::UploadSettings::DefaultFile()),
                                                  verifier.empty() ? std::string() : upload::CodeChallengeOf(verifier));
    m_control->Navigate(address);
    // FALSE keeps the dialog manager from setting the focus to a default control.
    return FALSE;
}

void CYoutubeLoginDlg::FitToHost(HWND host)
{
    // The host lays its text and buttons out from the top (the page itself opens in the
    // user's browser): the window ends below them instead of leaving half of it empty.
    struct Lowest {
        // Travels through the LPARAM, because a lambda used as a Windows callback cannot capture.
        // The bottom is in the host's client coordinates.
        HWND host;
        LONG bottom;
    } lowest{host, 0};
    ::EnumChildWindows(
        host,
        [](HWND child, LPARAM data) -> BOOL {
            auto* l = reinterpret_cast<Lowest*>(data);
            // Controls only (the panels holding them fill the host), by their own style: the
            // window itself is not shown yet.
            if (::GetWindow(child, GW_CHILD) || !(::GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE))
                return TRUE;
            RECT r{};
            ::GetWindowRect(child, &r);
            ::MapWindowPoints(nullptr, l->host, reinterpret_cast<POINT*>(&r), 2);
            l->bottom = std::max(l->bottom, r.bottom);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&lowest));
    CRect client;
    GetClientRect(&client);
    constexpr LONG kMargin = 20;
    // The window is only ever made smaller: it stays as it is if no control was found or there is
    // no space to gain.
    if (lowest.bottom <= 0 || lowest.bottom + kMargin >= client.Height())
        return;
    CRect frame;
    GetWindowRect(&frame);
    // The frame's own height is kept: with a frame of 330, a client area of 300 and the lowest
    // control at 180, the window becomes 330 - 300 + 180 + 20 = 230 high.
    const int height = frame.Height() - client.Height() + lowest.bottom + kMargin;
    SetWindowPos(nullptr, 0, 0, frame.Width(), height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(&client);
    ::MoveWindow(host, 0, 0, client.Width(), client.Height(), TRUE);
    CenterWindow();
}

LRESULT CYoutubeLoginDlg::OnCodeReceived(WPARAM, LPARAM)
{
    if (m_control) {
        // Copied now because the control is deleted together with the dialog, while the caller
        // reads these members after it closes.
        m_strAuthCode = m_control->m_code;
        m_strRedirect = m_control->m_redirect.IsEmpty() ? CString(upload::kOutOfBandRedirect) : m_control->m_redirect;
    }
    OnOK();
    return 0;
}

BOOL CYoutubeLoginDlg::PreTranslateMessage(MSG* msg)
{
    // The browser gets key presses first; otherwise the dialog would take keys such as Enter, Tab
    // and Escape for itself.
    if (msg->message == WM_KEYDOWN && m_control && m_control->TranslateAccelerator(msg))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
