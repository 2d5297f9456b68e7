// The skinned message box.
#include "dialogs/my_message_box.h"

#include "dialogs/message_path.h"
#include "dialogs/small_window_templates.h"

#include "small_window_support.h"

#include "mfc/app_frame.h"

namespace {

// Shows one skinned box in several forms, selected by the type number. The message, type, link and
// drawing contexts are stored first; OnInitDialog then loads the texts, lays out the controls,
// lets ApplyType hide, move and caption the buttons, and shortens the message. The text reaches
// its edit only in OnPaint. Every button ends in Finish, which serves both modal and modeless use.
constexpr const wchar_t* kSection = L"MyMessageBox";
constexpr int kLinkShift = 50;
constexpr int kLinkBottomInset = 9;

} // namespace

using namespace dialogs_detail;

BEGIN_MESSAGE_MAP(MyMessageBox, CDialog)
    ON_BN_CLICKED(kMsgBoxCheckId, OnCheckClicked)
    ON_BN_CLICKED(IDOK, OnOkClicked)
    ON_BN_CLICKED(IDNO, OnNoClicked)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_STN_CLICKED(kMsgBoxLinkId, OnLinkClicked)
END_MESSAGE_MAP()

MyMessageBox::MyMessageBox(CWnd* parent) : CDialog(kMyMessageBoxDialogId, parent)
{
    // The dialog template must be known before the box is created from its id, whether modal or
    // through CreateModeless.
    RegisterSmallWindowTemplates();
    // A negative height asks for a character height of 11 units; the second of the three flags
    // underlines the link text.
    m_linkFont.CreateFont(-11, 0, 0, 0, 100, FALSE, TRUE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Verdana");
}

MyMessageBox::~MyMessageBox()
{
    // A modeless box is only hidden when it is answered, so its window may still exist. It is
    // destroyed here while the object is still complete, as handlers of this class no longer run
    // from the base destructor.
    if (m_hWnd)
        DestroyWindow();
}

// Only stores the values. The type takes effect in ApplyType, so set it before the window is
// created; a new text for an open box also needs InvalidateMessage.
void MyMessageBox::SetMessage(const CString& text, int type)
{
    m_message = text;
    m_type = type;
}

// Takes both contexts or neither. The pointers are kept, not copies, so both contexts must outlive
// the painting of the box.
bool MyMessageBox::SetBackgroundDC(CDC* background, CDC* controls)
{
    if (!background || !controls)
        return false;
    m_background = background;
    m_controls = controls;
    return true;
}

void MyMessageBox::SetLink(const CString& text, const CString& target)
{
    m_linkText = text;
    m_linkTarget = target;
}

BOOL MyMessageBox::CreateModeless(CWnd* owner)
{
    // Start from a value that differs from the IDOK, IDNO and IDCANCEL passed to Finish.
    m_nModalResult = -1;
    if (!Create(kMyMessageBoxDialogId, owner))
        return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
}

void MyMessageBox::InvalidateMessage()
{
    // The repaint leads to OnPaint, which moves a changed m_message into the edit. Before creation
    // there is nothing to repaint.
    if (m_hWnd)
        InvalidateRect(&m_messageRect);
}

void MyMessageBox::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kMsgBoxCheckId, m_check);
    DDX_Control(dx, kMsgBoxMessageId, m_messageEdit);
    DDX_Control(dx, IDCANCEL, m_cancelButton);
    DDX_Control(dx, IDOK, m_okButton);
}

BOOL MyMessageBox::OnInitDialog()
{
    CDialog::OnInitDialog();
    const CString language = LanguageFile();
    SetWindowText(ReadIniString(L"QuixaKVDialog", L"IDS_QUIXAKV_DIALOG", L"Lumora Video Converter 5", language));
    const SkinRect logo = SkinPosition("Logo", "Warn_logo");
    m_warnLogo = RECT{logo.left, logo.top, logo.right, logo.bottom};
    m_checkText = ReadIniString(kSection, L"IDS_CHECK_BOX", L"Don't ask me again", language);
    m_okText = ReadIniString(kSection, L"IDS_OK", L"OK", language);
    m_cancelText = ReadIniString(kSection, L"IDS_CANCEL", L"Cancel", language);
    m_yesText = ReadIniString(kSection, L"IDS_YES", L"Yes", language);
    m_noText = ReadIniString(kSection, L"IDS_NO", L"No", language);
    // Needs the captions loaded above, because Layout ends by putting them on the buttons.
    Layout();
    // Needs a window, since the widths are measured with its device context.
    ShortenMessage();
    return TRUE;
}

void MyMessageBox::PlaceButton(CQKVButton& button, const SkinRect& place)
{
    MoveToRect(&button, place);
    // The button paints the piece of the dialog background lying beneath it, so the piece must be
    // chosen anew whenever the button moves.
    if (m_background)
        button.SetBackgroundImage(m_background, place.left, place.top, place.Width(), place.Height());
}

void MyMessageBox::Layout()
{
    const CString file = ControlFile(L"MyMessageBox");
    SizeDialogTo(this, ReadIniRect(L"MAINFRAME", L"DLG ", file));
    const SkinRect warn = ReadIniRect(L"MAINFRAME", L"IDC_WARN", file);
    if (CWnd* icon = GetDlgItem(kMsgBoxIconId)) {
        MoveToRect(icon, warn);
        // The template's icon control only lends its rectangle: OnPaint draws the warning logo
        // there itself.
        icon->ShowWindow(SW_HIDE);
    }
    m_iconRect = RECT{warn.left, warn.top, warn.right, warn.bottom};
    const SkinRect message = ReadIniRect(L"MAINFRAME", L"IDC_MESSAGE", file);
    MoveToRect(&m_messageEdit, message);
    m_messageRect = RECT{message.left, message.top, message.right, message.bottom};
    m_checkPlace = ReadIniRect(L"MAINFRAME", L"IDC_CHECK_NOTSHOW ", file);
    MoveToRect(&m_check, m_checkPlace);
    const SkinRect ok = ReadIniRect(L"MAINFRAME", L"IDOK", file);
    const SkinRect cancel = ReadIniRect(L"MAINFRAME", L"IDCANCEL ", file);
    MoveToRect(&m_okButton, ok);
    MoveToRect(&m_cancelButton, cancel);
    // "No" is made in code, and only once, so a further Layout keeps the existing button.
    if (!m_noButton.m_hWnd) {
        // Not a tab stop: out of sight in the types without "No", it must not take the focus.
        const SkinRect no = ReadIniRect(L"MAINFRAME", L"IDNO ", file);
        HWND button = ::CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, no.left, no.top,
                                        no.Width(), no.Height(), m_hWnd,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDNO)), nullptr, nullptr);
        if (button)
            m_noButton.SubclassWindow(button);
    }

    const CString skin = SkinFile();
    m_textColour = ReadIniColor(L"Notification", L"TextColor", L"0,0,0", skin);
    m_buttonTextColour = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", skin);

    // Without a background context the check box is still placed and captioned, only without the
    // image.
    if (m_background)
        m_check.SetBackgroundImage(m_background, m_checkPlace.left, m_checkPlace.top, m_checkPlace.Width(),
                                   m_checkPlace.Height());
    if (m_controls) {
        const SkinRect glyphs = SkinPosition("Button", "Check_Button");
        m_check.SetGlyphImage(m_controls, glyphs.left, glyphs.top, glyphs.right, glyphs.bottom);
    }
    m_check.SetTextColors(m_textColour, m_textColour);
    m_check.SetWindowText(m_checkText);
    m_check.Invalidate();

    SkinDialogButton(m_okButton, m_controls, m_background, ok, m_buttonTextColour);
    SkinDialogButton(m_noButton, m_controls, m_background, ok, m_buttonTextColour);
    SkinDialogButton(m_cancelButton, m_controls, m_background, cancel, m_buttonTextColour);
    // Must be last: it moves and captions buttons that were given their normal place and skin
    // above.
    ApplyType(file);
}

void MyMessageBox::ApplyType(const CString& file)
{
    const SkinRect cancelPlace = ReadIniRect(L"MAINFRAME", L"IDCANCEL ", file);
    // With a single button, OK takes over the place of Cancel, and its background piece changes
    // along with it.
    auto okOnlyAtCancel = [&] {
        m_cancelButton.ShowWindow(SW_HIDE);
        PlaceButton(m_okButton, cancelPlace);
        m_okButton.SetWindowText(m_okText);
    };
    auto okAndCancel = [&] {
        m_okButton.SetWindowText(m_okText);
        m_cancelButton.SetWindowText(m_cancelText);
    };
    switch (m_type) {
    // This type and kMsgBoxWarnOnce keep the check box visible; they are the two for which
    // OnCheckClicked has a setting.
    case kMsgBoxConfirmRemove: okAndCancel(); break;
    case kMsgBoxCountdown:
    case kMsgBoxConfirm:
        okAndCancel();
        m_check.ShowWindow(SW_HIDE);
        break;
    case kMsgBoxNoIcon:
        if (CWnd* icon = GetDlgItem(kMsgBoxIconId))
            icon->ShowWindow(SW_HIDE);
        m_check.ShowWindow(SW_HIDE);
        okAndCancel();
        break;
    case kMsgBoxOkInPlace:
        m_check.ShowWindow(SW_HIDE);
        m_cancelButton.ShowWindow(SW_HIDE);
        m_okButton.SetWindowText(m_okText);
        break;
    case kMsgBoxNote:
        m_check.ShowWindow(SW_HIDE);
        okOnlyAtCancel();
        break;
    case kMsgBoxWarnOnce: okOnlyAtCancel(); break;
    case kMsgBoxYesNoCancel:
        m_check.ShowWindow(SW_HIDE);
        // The three-button form has its own places, and the OK button serves as "Yes", so that
        // answer still arrives as IDOK.
        PlaceButton(m_okButton, ReadIniRect(L"MAINFRAME", L"IDC_LEFT", file));
        PlaceButton(m_noButton, ReadIniRect(L"MAINFRAME", L"IDC_MID", file));
        PlaceButton(m_cancelButton, ReadIniRect(L"MAINFRAME", L"IDC_RIGHT", file));
        m_okButton.SetWindowText(m_yesText);
        m_noButton.ShowWindow(SW_SHOW);
        m_noButton.SetWindowText(m_noText);
        m_cancelButton.SetWindowText(m_cancelText);
        break;
    case kMsgBoxYesNo:
        m_check.ShowWindow(SW_HIDE);
        m_okButton.SetWindowText(m_yesText);
        // Here "No" is the relabelled Cancel button: the answer is IDCANCEL, not the IDNO of the
        // three-button form.
        m_cancelButton.SetWindowText(m_noText);
        break;
    case kMsgBoxLink:
        m_check.ShowWindow(SW_HIDE);
        okOnlyAtCancel();
        CreateLink();
        break;
    default: break; // type 4 and unknown numbers keep the template
    }
}

void MyMessageBox::CreateLink()
{
    if (m_link.m_hWnd)
        return;
    // Uses the place of the check box, hidden in this type, moved 50 to the right and made 9 lower
    // in height. Layout must therefore have read m_checkPlace already.
    const RECT place{m_checkPlace.left + kLinkShift, m_checkPlace.top, m_checkPlace.right + kLinkShift,
                     m_checkPlace.bottom - kLinkBottomInset};
    // SS_NOTIFY is required: without it a static control sends no click, and OnLinkClicked would
    // not run.
    if (m_link.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, place, this, kMsgBoxLinkId)) {
        m_link.SetFont(&m_linkFont);
        m_link.SetWindowText(m_linkText);
    }
}

void MyMessageBox::ShortenMessage()
{
    CClientDC dc(this);
    // Overwrites m_message itself, so OnPaint compares and shows the shortened form.
    m_message = ShortenMessagePath(m_message, [&dc](const CString& text) { return dc.GetTextExtent(text).cx; });
}

void MyMessageBox::OnCheckClicked()
{
    CQuixaKVApp* app = QuixaApp();
    if (!app)
        return;
    // Only two types have a setting behind the check box; for the others the pointer stays null
    // and the click changes nothing.
    int32_t* setting = m_type == kMsgBoxConfirmRemove ? &app->m_settings.confirmRemoveItems
        : m_type == kMsgBoxWarnOnce                  ? &app->m_settings.unsupportedFormatWarning
                                                     : nullptr;
    if (setting)
        *setting = *setting ? 0 : 1;
}

void MyMessageBox::Finish(int result)
{
    EndDialog(result);
    if (!m_modal && m_hWnd)
        ShowWindow(SW_HIDE); // a modeless box stays with its owner, out of sight
}

void MyMessageBox::OnOkClicked()
{
    Finish(IDOK);
}

void MyMessageBox::OnNoClicked()
{
    Finish(IDNO);
}

// Covers the Cancel button as well as Escape, both of which the dialog base class routes here.
void MyMessageBox::OnCancel()
{
    Finish(IDCANCEL);
}

BOOL MyMessageBox::OnEraseBkgnd(CDC* dc)
{
    FillFromBackground(this, dc, m_background, 0, 0);
    // TRUE tells Windows that the background is done, so it does not erase over the skin.
    return TRUE;
}

void MyMessageBox::OnPaint()
{
    CPaintDC paint(this);
    if (m_type != kMsgBoxNoIcon)
        BlendLogo(this, &paint, m_background, m_iconRect.left, m_iconRect.top, m_controls, m_warnLogo,
                  m_iconRect.left, m_iconRect.top);
    CString shown;
    m_messageEdit.GetWindowText(shown);
    // Setting the text makes the edit repaint, so it is done only when the text differs; doing it
    // on each paint would cause needless redrawing.
    if (shown != m_message)
        m_messageEdit.SetWindowText(m_message);
}

HBRUSH MyMessageBox::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (id == kMsgBoxMessageId || id == kMsgBoxLinkId) {
        if (id == kMsgBoxMessageId)
            dc->SelectObject(MainTextFont(m_textFont));
        // Transparent text and an empty brush let the dialog's skinned background show through.
        // Only the message gets the main text font, so the link keeps its underlined one.
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(m_textColour);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return CDialog::OnCtlColor(dc, control, type);
}

void MyMessageBox::OnLinkClicked()
{
    OpenWebAddress(m_linkTarget);
}
