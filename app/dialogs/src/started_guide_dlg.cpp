// The getting-started panel of the main window.
#include "dialogs/started_guide_dlg.h"

#include "dialogs/small_window_templates.h"

#include "small_window_support.h"

#include "gui/shellapi.h"

namespace {

// Shows a few hints with a picture and a "don't show" box, and passes files dropped on it to its
// parent window. OnInitDialog reads the setting and the skin positions, then Layout places the
// controls and LoadTexts fills them. Painting takes its pixels from two device contexts that are
// handed in and must stay alive, offset by the panel's place in the window background. After a
// drop the panel hides itself and shows the file list.
constexpr const wchar_t* kSection = L"StartedGuideDlg";
constexpr int kFileListId = 1199;
// The main window's messages of a drop on the list (its message list names them).
constexpr UINT kFilesDroppedMessage = WM_USER + 128;
constexpr UINT kListActionMessage = WM_USER + 120;
constexpr WPARAM kDropSource = 6;
constexpr WPARAM kSelectionChanged = 7;

constexpr int kHintIds[] = {1149, 1150, 1151, 1162, 1163, 1164, 1416, 1417};

RECT ToRect(const SkinRect& r)
{
    return RECT{r.left, r.top, r.right, r.bottom};
}

} // namespace

using namespace dialogs_detail;

BEGIN_MESSAGE_MAP(CStartedGuideDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(kGuideCheckId, OnCheckClicked)
    ON_MESSAGE(WM_DROPFILES, OnDropFiles)
END_MESSAGE_MAP()

CStartedGuideDlg::CStartedGuideDlg() : CDialog(kStartedGuideDialogId, nullptr)
{
    // The templates must be registered before the window is created from kStartedGuideDialogId;
    // constructing the base does not create it yet.
    RegisterSmallWindowTemplates();
    m_textFont.CreateFont(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

CStartedGuideDlg::~CStartedGuideDlg()
{
    // Destroys the window while the font and the child control object still exist; they go once
    // this body ends.
    if (m_hWnd)
        DestroyWindow();
}

void CStartedGuideDlg::SetBackgroundDC(CDC* background)
{
    // Null keeps the earlier context. Only the pointer is stored, and the check box gets it in
    // Layout, so a context set later needs Layout again.
    if (background)
        m_background = background;
}

void CStartedGuideDlg::SetControlsDC(CDC* controls)
{
    if (controls)
        m_controls = controls;
}

void CStartedGuideDlg::SetDontShow(int32_t dontShow)
{
    m_dontShow = dontShow ? 1 : 0;
    if (m_check.m_hWnd)
        m_check.SetChecked(m_dontShow);
}

void CStartedGuideDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kGuideCheckId, m_check);
}

BOOL CStartedGuideDlg::OnInitDialog()
{
    // The base call binds m_check through DoDataExchange, so SetDontShow can tick it. The skin
    // positions are read before Layout, which uses them.
    CDialog::OnInitDialog();
    CQuixaKVApp* app = QuixaApp();
    SetDontShow(app && app->m_settings.showStartedGuide == 0 ? 1 : 0);
    m_areaOrigin = ToRect(SkinPosition("Ctrl_Bg", "Mid_Area_Bg"));
    m_checkPicture = ToRect(SkinPosition("Button", "Check_Button"));
    m_logo = ToRect(SkinPosition("Logo", "StartedGuide_logo"));
    Layout();
    LoadTexts();
    return TRUE;
}

void CStartedGuideDlg::Layout()
{
    const CString file = ControlFile(L"StartedGuideDlg");
    const SkinRect picture = ReadIniRect(L"MAINFRAME", L"IDC_PICTURE_GETTING_STARTED ", file);
    // The picture control only marks a place: it is hidden, and OnPaint draws the logo at
    // m_pictureRect.
    if (CWnd* place = GetDlgItem(kGuidePictureId)) {
        MoveToRect(place, picture);
        place->ShowWindow(SW_HIDE);
    }
    m_pictureRect = ToRect(picture);
    const std::pair<const wchar_t*, int> places[] = {
        {L"IDC_STATIC1 ", 1162}, {L"IDC_GUIDE1 ", 1150}, {L"IDC_STATIC2 ", 1163}, {L"IDC_GUIDE2 ", 1151},
        {L"IDC_STATIC3 ", 1164}, {L"IDC_GUIDE3 ", 1149}, {L"IDC_STATIC4 ", 1417}, {L"IDC_GUIDE4 ", 1416}};
    for (const auto& [key, id] : places)
        MoveToRect(GetDlgItem(id), ReadIniRect(L"MAINFRAME", key, file));
    const SkinRect check = ReadIniRect(L"MAINFRAME", L"IDC_CHECK_DONT_SHOW", file);
    MoveToRect(&m_check, check);
    m_check.Invalidate();
    Invalidate();
    // The check box's background lies where the panel lies in the window background.
    m_checkRect = RECT{check.left + m_areaOrigin.left, check.top + m_areaOrigin.top, check.right + m_areaOrigin.left,
                       check.bottom + m_areaOrigin.top};
    m_textColour = ReadIniColor(L"GLOABLE", L"TextColor", L"0,0,0", SkinFile());
    if (m_background)
        m_check.SetBackgroundImage(m_background, m_checkRect.left, m_checkRect.top, check.Width(), check.Height());
    // The glyph is given by its right and bottom edges, the background above by width and height.
    if (m_controls)
        m_check.SetGlyphImage(m_controls, m_checkPicture.left, m_checkPicture.top, m_checkPicture.right,
                              m_checkPicture.bottom);
    m_check.SetTextColors(m_textColour, m_textColour);
}

void CStartedGuideDlg::LoadTexts()
{
    if (!m_hWnd)
        return;
    const CString language = LanguageFile();
    SetDlgItemText(1150, ReadIniString(kSection, L"IDS_ONE",
                                       L"Click the \"Add\" button above and locate your video file.", language));
    SetDlgItemText(1151, ReadIniString(kSection, L"IDS_TWO",
                                       L"Click the \"Upload\" button and select the video file you want to upload.",
                                       language));
    // IDS_FOUR fills the third hint, the one Layout places by IDC_GUIDE3; the fourth pair, 1416
    // and 1417, is hidden below.
    SetDlgItemText(1149,
                   ReadIniString(kSection, L"IDS_FOUR", L"Click the \"Start\" button and start all tasks.", language));
    m_check.SetWindowText(ReadIniString(kSection, L"IDS_CHECK_DONT_SHOW", L"Don't show this at startup", language));
    for (int id : {1416, 1417})
        if (CWnd* hidden = GetDlgItem(id))
            hidden->ShowWindow(SW_HIDE);
}

BOOL CStartedGuideDlg::OnEraseBkgnd(CDC* dc)
{
    FillFromBackground(this, dc, m_background, m_areaOrigin.left, m_areaOrigin.top);
    return TRUE;
}

void CStartedGuideDlg::OnPaint()
{
    // CPaintDC also marks the area as painted; without it Windows would keep sending WM_PAINT.
    CPaintDC paint(this);
    BlendLogo(this, &paint, m_background, m_areaOrigin.left + m_pictureRect.left,
              m_areaOrigin.top + m_pictureRect.top, m_controls, m_logo, m_pictureRect.left, m_pictureRect.top);
}

HBRUSH CStartedGuideDlg::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (std::find(std::begin(kHintIds), std::end(kHintIds), id) != std::end(kHintIds)) {
        // Transparent text and an empty brush let the background drawn by OnEraseBkgnd show
        // through. The brush is a stock object, so nobody has to delete it.
        dc->SelectObject(&m_textFont);
        dc->SetTextColor(m_textColour);
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return CDialog::OnCtlColor(dc, control, type);
}

void CStartedGuideDlg::OnCheckClicked()
{
    m_dontShow = m_check.IsChecked() ? 1 : 0;
    // The setting is flipped rather than copied from the box, so both must start out opposite, as
    // OnInitDialog makes them: setting 1 and an empty box become 0 and a tick.
    if (CQuixaKVApp* app = QuixaApp())
        app->m_settings.showStartedGuide = app->m_settings.showStartedGuide ? 0 : 1;
}

LRESULT CStartedGuideDlg::OnDropFiles(WPARAM drop, LPARAM)
{
    CWnd* main = GetParent();
    // Without a parent nobody takes the drop handle, so it is released here; otherwise it goes to
    // the parent with the message and is not released here.
    if (!main) {
        ::DragFinish(reinterpret_cast<HDROP>(drop));
        return 0;
    }
    main->SendMessage(kFilesDroppedMessage, kDropSource, static_cast<LPARAM>(drop));
    // Posted, not sent, so it is handled later from the message queue, with the dropped files
    // already handed over.
    main->PostMessage(kListActionMessage, kSelectionChanged, 0);
    if (m_onDropHandedOver)
        m_onDropHandedOver();
    if (CWnd* list = main->GetDlgItem(kFileListId))
        list->ShowWindow(SW_SHOW);
    ShowWindow(SW_HIDE);
    return 0;
}
