// The About box.
#include "dialogs/about_dlg.h"

#include "dialogs/dialog_templates.h"

#include "app_access.h"

#include "app_object/quixa_app.h"
#include "settings/settings_paths.h"
#include "skin/ini_values.h"

#include "gui/resources.h"
#include "gui/shellapi.h"

namespace {

constexpr int kProductNameId = 1138;
constexpr int kVersionLabelId = 1137;
constexpr int kVersionValueId = 1116;
constexpr int kCopyrightId = 1262;
constexpr int kLinkId = 1117;
constexpr int kBannerMarkId = 1115;
constexpr int kLogoMarkId = 1263;
constexpr const wchar_t* kSection = L"QuixaKVAboutDialog";

} // namespace

using namespace dialogs_detail;

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_STN_CLICKED(kLinkId, OnLinkClicked)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(kAboutDialogId, parent)
{
    RegisterAppDialogTemplates();
    // The positive height asks for a character cell 11 units high, and the TRUE is the underline
    // flag. Layout passes this font's address to the link control, so it has to live as long as
    // that control.
    m_linkFont.CreateFont(11, 0, 0, 0, 100, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Verdana");
}

// The bitmap loaded by Layout is deleted here; the device contexts given to SetImages are left
// alone.
CAboutDlg::~CAboutDlg()
{
    if (m_bannerPicture)
        ::DeleteObject(m_bannerPicture);
}

// Returns 1 when both pictures are given. With a background but no image the result is 0, yet the
// background is kept and used; without a background nothing changes.
int CAboutDlg::SetImages(CDC* background, CDC* image)
{
    if (!background)
        return 0;
    m_background = background;
    if (!image)
        return 0;
    m_image = image;
    return 1;
}

CString CAboutDlg::AgreementPath()
{
    return ProgramFolderText() + L"\\Lumora Video Converter 5.0 EULA.rtf";
}

// The link is not bound here, since the template does not supply it: Layout creates and subclasses
// it.
void CAboutDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kProductNameId, m_productName);
    DDX_Control(dx, kVersionLabelId, m_versionLabel);
    DDX_Control(dx, kVersionValueId, m_versionValue);
    DDX_Control(dx, kCopyrightId, m_copyright);
    DDX_Control(dx, IDOK, m_ok);
}

BOOL CAboutDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, so the controls are attached before Layout moves and
    // colours them.
    CDialog::OnInitDialog();
    Layout();
    CString copyright;
    GetDlgItemText(kCopyrightId, copyright);
    m_versionText = L"5.0.0.799"; // whatever the language file says
    const CString language = LanguageFile();
    SetWindowText(ReadIniString(kSection, L"IDD_TITLE", L"About Lumora Video Converter 5", language));
    m_productName.SetText(ReadIniString(kSection, L"IDS_QUIXA_VIDEO_CONVERT", L"Lumora Video Converter 5", language));
    m_versionLabel.SetText(ReadIniString(kSection, L"IDS_VERSION", L"Version:", language));
    m_versionValue.SetText(m_versionText);
    m_copyright.SetText(copyright);
    m_link.SetText(ReadIniString(kSection, L"IDS_STATIC_LINKED", L"www.orv-systems.example", language));
    m_ok.SetWindowText(ReadIniString(kSection, L"IDOK", L"OK", language));
    return TRUE;
}

void CAboutDlg::Layout()
{
    const CString file = ControlFile(L"AboutDlg");
    const SkinRect logo = SkinPosition("Logo", "AboutIcon");
    // Source area of the logo inside the skin image; m_logoTarget, set further down, is where
    // OnPaint puts it.
    m_logoSource = RECT{logo.left, logo.top, logo.right, logo.bottom};

    const SkinRect dialog = ReadIniRect(L"MAINFRAME", L"IDC_DLG_ABOUT", file);
    MoveWindow(dialog.left, dialog.top, dialog.Width(), dialog.Height());
    CenterWindow();

    const SkinRect banner = ReadIniRect(L"MAINFRAME", L"IDC_ABOUTHIDE ", file);
    m_banner = RECT{banner.left, banner.top, banner.right, banner.bottom};
    // The template's banner control is hidden because OnPaint draws the picture itself at
    // m_banner.
    if (CWnd* mark = GetDlgItem(kBannerMarkId)) {
        mark->MoveWindow(banner.left, banner.top, banner.Width(), banner.Height());
        mark->ShowWindow(SW_HIDE);
    }
    struct Place {
        CWnd* control;
        const wchar_t* key;
        SkinRect rect;
    };
    Place places[] = {{&m_productName, L"IDC_QUIXA_VIDEO_CONVERT ", {}}, {&m_versionLabel, L"IDC_VERSION ", {}},
                      {&m_copyright, L"IDC_STATIC_COPYRIGHT ", {}}, {&m_ok, L"IDOK", {}},
                      {&m_versionValue, L"IDC_STATIC_VERSION", {}}};
    for (Place& p : places) {
        p.rect = ReadIniRect(L"MAINFRAME", p.key, file);
        p.control->MoveWindow(p.rect.left, p.rect.top, p.rect.Width(), p.rect.Height());
    }
    const SkinRect& copyrightRect = places[2].rect;
    const SkinRect& okRect = places[3].rect;

    const SkinRect logoTarget = ReadIniRect(L"MAINFRAME", L"IDC_STATIC_ABOUT_ICON", file);
    m_logoTarget = RECT{logoTarget.left, logoTarget.top, logoTarget.right, logoTarget.bottom};
    if (CWnd* mark = GetDlgItem(kLogoMarkId))
        mark->ShowWindow(SW_HIDE);

    const SkinRect link = ReadIniRect(L"MAINFRAME", L"IDC_ORVNET_LINKED", file);
    // The handle test keeps a second call from creating another link. SS_NOTIFY makes the static
    // send STN_CLICKED, which the message map routes to OnLinkClicked by kLinkId.
    if (!m_link.m_hWnd) {
        HWND linkWindow = ::CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, link.left, link.top,
                                            link.Width(), link.Height(), m_hWnd,
                                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLinkId)), nullptr, nullptr);
        m_link.SubclassWindow(linkWindow);
    }

    const COLORREF text = ReadIniColor(L"TabCompletion", L"Static", L"0,0,0", SkinFile());
    const COLORREF okText = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", SkinFile());
    m_linkColour = ReadIniColor(L"Notification", L"LinkText", L"0,0,0", SkinFile());
    for (CQXKVStatic* line : {&m_productName, &m_versionLabel, &m_versionValue, &m_copyright, &m_link}) {
        line->Refresh();
        CRect r;
        line->GetWindowRect(&r);
        // The background picture is laid out in client coordinates, so the screen rectangle is
        // converted first; each line then gets exactly the piece that lies beneath it.
        ScreenToClient(&r);
        if (m_background)
            line->SetBackgroundImage(m_background, r.left, r.top, r.Width(), r.Height());
        if (line == &m_link) {
            line->SetTextFont(&m_linkFont);
            line->SetTextColors(m_linkColour, m_linkColour);
        } else {
            line->SetTextColors(text, text);
        }
    }

    m_ok.SetStateRows(true, true, true);
    if (m_background)
        m_ok.SetBackgroundImage(m_background, okRect.left, okRect.top, okRect.Width(), okRect.Height());
    if (m_image)
        m_ok.SetSkinImage(m_image, 585, 412, 660, 478, 1);
    m_ok.SetTextColor(okText);

    m_separator = Separator{copyrightRect.left, copyrightRect.bottom + 15, okRect.right};
    if (!m_bannerPicture)
        m_bannerPicture = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(kAboutBannerBitmapId));
}

BOOL CAboutDlg::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    if (m_background)
        dc->BitBlt(0, 0, client.Width(), client.Height(), m_background, 0, 0, SRCCOPY);
    if (m_image) {
        // The separator is as wide as asked, but never wider than the line picture.
        const SkinRect line = SkinPosition("Line", "About_line");
        const int width = std::min(m_separator.right - m_separator.left, line.Width());
        if (width > 0 && line.Height() > 0)
            dc->BitBlt(m_separator.left, m_separator.top, width, line.Height(), m_image, line.left, line.top, SRCCOPY);
    }
    // TRUE tells Windows the background is done, so it is not erased again.
    return TRUE;
}

void CAboutDlg::OnPaint()
{
    CPaintDC paint(this);
    if (m_bannerPicture) {
        CDC memory;
        memory.CreateCompatibleDC(&paint);
        // The previous bitmap is kept and selected back after the copy, because a bitmap should
        // not stay selected in a memory context that is about to go.
        HGDIOBJ old = ::SelectObject(memory.m_hDC, m_bannerPicture);
        paint.BitBlt(m_banner.left - 1, m_banner.top, m_banner.right - m_banner.left, m_banner.bottom - m_banner.top,
                     &memory, 0, 0, SRCCOPY);
        ::SelectObject(memory.m_hDC, old);
    }
    if (m_image) {
        // A constant alpha of 255 leaves transparency to the picture's own alpha channel. The logo
        // is scaled if the source and target rectangles differ in size.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::AlphaBlend(paint.m_hDC, m_logoTarget.left, m_logoTarget.top, m_logoTarget.right - m_logoTarget.left,
                     m_logoTarget.bottom - m_logoTarget.top, m_image->m_hDC, m_logoSource.left, m_logoSource.top,
                     m_logoSource.right - m_logoSource.left, m_logoSource.bottom - m_logoSource.top, blend);
    }
}

// Opens the file named by AgreementPath with the program registered for its type, whatever text
// the link shows.
void CAboutDlg::OnLinkClicked()
{
    ::ShellExecuteW(nullptr, L"open", AgreementPath(), nullptr, nullptr, SW_SHOWNORMAL);
}
