// The completion popup.
#include "dialogs/conversion_notification.h"

#include "dialogs/dialog_templates.h"

#include "app_access.h"

#include "app_object/quixa_app.h"
#include "engine/task_codes.h"
#include "skin/ini_values.h"

#include "gui/display_dc.h"
#include "gui/shellapi.h"
#include "mfc/app_frame.h"

#include <algorithm>
#include <vector>

namespace {

// Shows a small skinned popup at the bottom right of the screen when a task has ended, with an
// optional link to the output folder. Show creates the window; OnInitDialog lays it out, adds it
// to the list of live popups, slides it in and starts the timer. The timer posts WM_CLOSE, OnClose
// slides the window out and destroys it, OnDestroy takes it off the list and closes the gap, and
// PostNcDestroy deletes the object. The list is shared by the popups, so all of this belongs on
// the GUI thread.
constexpr int kTitleId = 1159;
constexpr int kNameId = 1195;
constexpr int kLinkId = 1158;
constexpr int kHiddenId = 1265;
constexpr UINT kIconId = 128;

CQuixaKVApp* App()
{
    return QuixaApp();
}

// The popups on screen, oldest first (GUI thread only).
std::vector<HWND>& LivePopups()
{
    static std::vector<HWND> popups;
    return popups;
}

} // namespace

using namespace dialogs_detail;

BEGIN_MESSAGE_MAP(CConversionNotification, CDialog)
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_CTLCOLOR()
    ON_WM_SETCURSOR()
    ON_STN_CLICKED(kLinkId, OnLinkClicked)
    ON_WM_NCPAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CConversionNotification::CConversionNotification(CWnd* parent) : CDialog(kNotificationDialogId, parent)
{
    RegisterAppDialogTemplates();
    // The negative height sets the height of the characters themselves, without the internal
    // leading that a positive value would include.
    m_linkFont.CreateFont(-11, 0, 0, 0, 100, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Verdana");
    m_textColour = ReadIniColor(L"Notification", L"TextColor", L"0,0,0", SkinFile());
    m_linkColour = ReadIniColor(L"Notification", L"LinkText", L"0,0,0", SkinFile());
}

CConversionNotification::~CConversionNotification() = default;

// Takes both pictures or neither: if one is null, the earlier pair stays and the result is 0.
int CConversionNotification::SetImages(CDC* background, CDC* image)
{
    if (!background || !image)
        return 0;
    m_background = background;
    m_image = image;
    return 1;
}

// The popup must come from new, because PostNcDestroy deletes it together with its window. Once it
// is showing, the caller should hold on to the returned handle rather than the pointer, which ends
// with the popup.
HWND CConversionNotification::Show(CConversionNotification* popup)
{
    if (!popup->Create(kNotificationDialogId, nullptr))
        return nullptr;
    HWND window = popup->m_hWnd;
    ::ShowWindow(window, SW_SHOW);
    return window;
}

BOOL CConversionNotification::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HICON icon = LoadIconResource(AfxGetInstanceHandle(), kIconId)) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    if (CWnd* link = GetDlgItem(kLinkId))
        link->SetFont(&m_linkFont);
    const SkinRect logo = SkinPosition("Logo", "Warn_logo");
    m_logo = RECT{logo.left, logo.top, logo.right, logo.bottom};
    if (CWnd* hidden = GetDlgItem(kHiddenId))
        hidden->ShowWindow(SW_HIDE);
    // m_linkVisibility is a ShowWindow value and must be set before Show; OnLinkClicked tests the
    // same field.
    if (CWnd* link = GetDlgItem(kLinkId))
        link->ShowWindow(m_linkVisibility);
    SetDlgItemText(kNameId, m_nameLine);
    SetWindowText(ReadIniString(L"QuixaKVDialog", L"IDS_QUIXAKV_DIALOG", L"Lumora Video Converter 5", LanguageFile()));
    // A tool window gets no taskbar button and does not appear in Alt+Tab.
    ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
    // The popup draws no frame or caption, and its control file lays it out as one skinned face:
    // without a non-client area the background covers the whole window and the layout fits it.
    ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, SWP_FRAMECHANGED);
    SetDlgItemText(kTitleId, m_titleLine);
    SetDlgItemText(kLinkId, ReadIniString(L"NotificationDlg", L"IDC_STATIC_CLICK_EXPLORE",
                                          L"Please click here to open folder.", LanguageFile()));

    const CString layout = ControlFile(L"ConversionNotification");
    const SkinRect window = ReadIniRect(L"MAINFRAME", L"DLG", layout);
    // The size set here is what StackLivePopups measures. The position is temporary, as stacking
    // replaces it.
    MoveWindow(window.left, window.top, window.Width(), window.Height());
    for (auto [id, key] : {std::pair{kTitleId, L"IDC_STATIC_LOG "}, std::pair{kNameId, L"IDC_STATIC_FILENAME "},
                           std::pair{kLinkId, L"IDC_STATIC_CLICK_EXPLORE "}}) {
        const SkinRect r = ReadIniRect(L"MAINFRAME", key, layout);
        if (CWnd* control = GetDlgItem(id))
            control->MoveWindow(r.left, r.top, r.Width(), r.Height());
    }

    // Bottom right of the work area, above the popups still showing and everything else,
    // without taking the activation.
    LivePopups().push_back(m_hWnd);
    // Stacking comes before the animation, so the popup slides in at its final place. Being last
    // in the list, it lands on top of the pile.
    StackLivePopups();
    ::AnimateWindow(m_hWnd, 500, AW_SLIDE | AW_VER_NEGATIVE);
    // Time on screen in seconds, 3 without an application object, so 3 gives a 3000 ms timer. Zero
    // or a negative setting gives 0, which Windows raises to its shortest timer, and the popup
    // closes almost at once. The timer starts only after the slide-in, so the animation does not
    // use up the time.
    const int seconds = App() ? App()->m_settings.optionTime : 3;
    SetTimer(kNotificationTimer, static_cast<UINT>(seconds > 0 ? seconds : 0) * 1000, nullptr);
    return TRUE;
}

void CConversionNotification::OnTimer(UINT_PTR id)
{
    if (id == kNotificationTimer)
        PostMessage(WM_CLOSE);
}

// The slide-out needs a living window, so it comes before DestroyWindow. This is a modeless
// dialog, which is ended by destroying it and not by EndDialog.
void CConversionNotification::OnClose()
{
    ::AnimateWindow(m_hWnd, 500, AW_HIDE | AW_SLIDE | AW_VER_POSITIVE);
    KillTimer(kNotificationTimer);
    // The object is deleted inside this call by way of PostNcDestroy, so no member may be used
    // after it.
    DestroyWindow();
}

void CConversionNotification::OnDestroy()
{
    std::vector<HWND>& popups = LivePopups();
    // The handle has to leave the list before the restacking, or the closing popup would still
    // take up a place. A handle that was never added is simply not found.
    popups.erase(std::remove(popups.begin(), popups.end(), m_hWnd), popups.end());
    StackLivePopups(); // the ones above move down into the gap
    CDialog::OnDestroy();
}

// Places the popups upwards from the bottom of the work area, oldest lowest. With a work area
// bottom of 1040 and popups 120 high, the tops are 920, 800, 680 and so on.
void CConversionNotification::StackLivePopups()
{
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int bottom = work.bottom;
    for (HWND popup : LivePopups()) {
        RECT own{};
        ::GetWindowRect(popup, &own);
        const int width = own.right - own.left;
        const int height = own.bottom - own.top;
        // A stack taller than the work area piles up at its top rather than leaving it.
        const int top = std::max<int>(work.top, bottom - height);
        ::SetWindowPos(popup, HWND_TOPMOST, work.right - width, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        // The top of this popup is the bottom edge for the next newer one.
        bottom = top;
    }
}

// Called after the window is gone, as the last step of its life, which makes it the place to free
// an object that nobody else owns.
void CConversionNotification::PostNcDestroy()
{
    delete this;
}

// Colours the three texts and returns a hollow brush for them, so the skin drawn by OnEraseBkgnd
// shows through. Other controls get the default treatment.
HBRUSH CConversionNotification::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (type == CTLCOLOR_STATIC && id == kLinkId) {
        dc->SetTextColor(m_linkColour);
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    }
    if (type == CTLCOLOR_STATIC && (id == kTitleId || id == kNameId)) {
        dc->SetBkMode(TRANSPARENT);
        CFont* font = App() && App()->m_mainTextFont ? App()->m_mainTextFont : nullptr;
        if (!font) {
            // Made on first need and then kept, as this runs at every repaint. The height is 14 at
            // 96 dpi and 15 above that, for example at 120.
            if (!m_textFont.m_hObject) {
                const bool high = App() && App()->m_dpiX > 96;
                m_textFont.CreateFont(high ? 15 : 14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_SWISS, L"Arial");
            }
            font = &m_textFont;
        }
        // The title and name lines get their font here, while the link got its own through SetFont
        // in OnInitDialog.
        dc->SelectObject(font);
        dc->SetTextColor(m_textColour);
        return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    }
    return CDialog::OnCtlColor(dc, control, type);
}

BOOL CConversionNotification::OnSetCursor(CWnd* window, UINT, UINT)
{
    if (window && window->GetDlgCtrlID() == kLinkId) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        // TRUE ends the handling, so the default does not put the arrow back.
        return TRUE;
    }
    return static_cast<BOOL>(Default());
}

// Picks the folder by the kind of task that ended: TASK_ISO gives m_lastIsoFolder, for example,
// and a kind without its own case gives the default output directory. Without an application
// object the result is empty.
CString CConversionNotification::LinkFolder() const
{
    CQuixaKVApp* app = App();
    if (!app)
        return CString();
    switch (m_taskKind) {
    case TASK_BURN_DVD: return app->m_lastBurnFolder;
    case TASK_ISO: return app->m_lastIsoFolder;
    case TASK_RIP_DVD: return app->m_lastRipFolder;
    default: return app->m_settings.defaultDirectory;
    }
}

void CConversionNotification::OnLinkClicked()
{
    // A popup whose link is hidden has no folder to offer, so a click does nothing.
    if (m_linkVisibility == SW_HIDE)
        return;
    ::ShellExecuteW(nullptr, L"open", LinkFolder(), nullptr, nullptr, SW_SHOW);
}

// Composes background and logo in an off-screen bitmap and copies the result in one go, which
// avoids flicker. The window size can serve as the drawing size because OnInitDialog removed the
// caption and frame.
BOOL CConversionNotification::OnEraseBkgnd(CDC* dc)
{
    const CString layout = ControlFile(L"ConversionNotification");
    const SkinRect icon = ReadIniRect(L"MAINFRAME", L"IDC_STATIC_COVERSIONNOTIFICATION_ICON ", layout);
    CRect window;
    GetWindowRect(&window);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(dc, window.Width(), window.Height());
    CBitmap* old = memory.SelectObject(&bitmap);
    if (m_background)
        memory.BitBlt(0, 0, window.Width(), window.Height(), m_background, 0, 0, SRCCOPY);
    if (m_image) {
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Source and target share the logo's own size, so it is not scaled; the layout's icon
        // rectangle supplies just the top left corner.
        const int w = m_logo.right - m_logo.left;
        const int h = m_logo.bottom - m_logo.top;
        ::AlphaBlend(memory.m_hDC, icon.left, icon.top, w, h, m_image->m_hDC, m_logo.left, m_logo.top, w, h, blend);
    }
    dc->BitBlt(0, 0, window.Width(), window.Height(), &memory, 0, 0, SRCCOPY);
    // The bitmap has to be out of the memory context before both are destroyed at the end of the
    // method, since a selected bitmap cannot be deleted.
    memory.SelectObject(old);
    return TRUE;
}
