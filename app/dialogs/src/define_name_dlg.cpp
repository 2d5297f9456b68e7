// The "Save As" dialog of a new user-defined profile.
#include "dialogs/define_name_dlg.h"

#include "dialogs/my_message_box.h"
#include "dialogs/small_window_templates.h"

#include "small_window_support.h"

#include "win/code_pages.h"

namespace {

// Asks for the name of a new user-defined profile, checks it and saves the profile under that
// name. The caller sets the drawing contexts, the list selections and a default name before the
// dialog opens; OnInitDialog then skins and fills the window. m_name is the shared state: the
// default setters write it, data exchange moves it to and from the edit box, and OnNameUpdate puts
// the old text back when an edit gets too long. OnOK writes the selections into m_workingParams
// and saves them; a refused name or failed save leaves the dialog open.
constexpr const wchar_t* kSection = L"InPutDefineNameDlg";
constexpr const wchar_t* kUserDefineKey = L"IDS_USER_DEFINE";

// Bytes of the text in the ANSI code page, terminating zero included.
int AnsiBytes(const CString& text)
{
    // With no output buffer the call converts nothing and returns the size needed. Two characters
    // that take two bytes each give 5, so the limit counts bytes and not characters.
    return ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
}

} // namespace

using namespace dialogs_detail;

BEGIN_MESSAGE_MAP(CInPutDefineNameDlg, CDialog)
    ON_CONTROL(EN_UPDATE, kDefineNameEditId, OnNameUpdate)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CInPutDefineNameDlg::CInPutDefineNameDlg(CWnd*) : CDialog(kDefineNameDialogId, nullptr)
{
    RegisterSmallWindowTemplates();
}

CInPutDefineNameDlg::~CInPutDefineNameDlg() = default;

// Both contexts are stored or neither: a null one leaves the earlier pair in place. Just the
// pointers are kept, so the contexts must stay alive for as long as the dialog paints with them.
BOOL CInPutDefineNameDlg::SetBackgroundDC(CDC* background, CDC* controls)
{
    if (!background || !controls)
        return FALSE;
    m_background = background;
    m_controls = controls;
    return TRUE;
}

// The values are indexes into the profile's choice lists. They wait here until OnOK hands them to
// ApplySelectionsToProfile.
void CInPutDefineNameDlg::SetProfileParams(int32_t videoCodec, int32_t videoBitrate, int32_t size,
                                           int32_t videoFrameRate, int32_t audioCodec, int32_t audioChannels,
                                           int32_t audioSampleRate, int32_t audioBitrate)
{
    m_videoCodec = videoCodec;
    m_videoBitrate = videoBitrate;
    m_size = size;
    m_videoFrameRate = videoFrameRate;
    m_audioCodec = audioCodec;
    m_audioChannels = audioChannels;
    m_audioSampleRate = audioSampleRate;
    m_audioBitrate = audioBitrate;
}

void CInPutDefineNameDlg::SetDefaultNameFromModel(const CString& key)
{
    m_name = ReadIniString(L"Model", key, key, LanguageFile());
    // Cuts at the last dash: in "Player - MP4" it stands at 7, so Left(6) leaves "Player". A text
    // without a dash stays whole.
    const int dash = m_name.ReverseFind(L'-');
    if (dash >= 0)
        m_name = m_name.Left(std::max(0, dash - 1)); // drops the blank of " - " too
}

void CInPutDefineNameDlg::SetDefaultNameFromBrand(const CString& key)
{
    m_name = ReadIniString(L"Brand", key, key, LanguageFile());
}

void CInPutDefineNameDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_okButton);
    DDX_Control(dx, IDCANCEL, m_cancelButton);
    DDX_Control(dx, kDefineNameLabelId, m_label);
    DDX_Control(dx, kDefineNameEditId, m_nameEdit);
    DDX_Text(dx, kDefineNameEditId, m_name);
}

BOOL CInPutDefineNameDlg::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the control members and puts m_name into
    // the edit box. The skinning and texts below need those windows.
    CDialog::OnInitDialog();
    SetProgramIcon(this);
    ApplySkinLayout();
    SetWindowText(ReadIniString(kSection, L"IDD_TITLE", L"Save As", LanguageFile()));
    LoadTexts();
    GotoDlgCtrl(&m_nameEdit);
    CaretToEnd();
    UpdateData(TRUE);
    return FALSE; // the focus is set
}

void CInPutDefineNameDlg::ApplySkinLayout()
{
    const CString skin = SkinFile();
    m_labelColour = ReadIniColor(kSection, L"Static", L"255,255,255", skin);
    const COLORREF buttonText = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", skin);
    const CString file = ControlFile(L"InputDefineNameDlg");
    SizeDialogTo(this, ReadIniRect(L"MAINFRAME", L"IDS_DLG", file));
    MoveToRect(&m_label, ReadIniRect(L"MAINFRAME", L"IDC_USER_DEFINE_SAVEAS ", file));
    MoveToRect(&m_nameEdit, ReadIniRect(L"MAINFRAME", L"IDC_USER_DEFINE_NAME ", file));
    const SkinRect ok = ReadIniRect(L"MAINFRAME", L"IDOK ", file);
    const SkinRect cancel = ReadIniRect(L"MAINFRAME", L"IDCANCEL ", file);
    MoveToRect(&m_okButton, ok);
    MoveToRect(&m_cancelButton, cancel);
    SkinDialogButton(m_okButton, m_controls, m_background, ok, buttonText);
    SkinDialogButton(m_cancelButton, m_controls, m_background, cancel, buttonText);
}

void CInPutDefineNameDlg::LoadTexts()
{
    const CString language = LanguageFile();
    m_label.SetWindowText(ReadIniString(kSection, L"IDS_USER_DEFINE_SAVEAS",
                                        L"Please enter the name of new User Defined Profile:", language));
    m_cancelButton.SetWindowText(ReadIniString(kSection, L"IDCANCEL", L"Cancel", language));
    m_okButton.SetWindowText(ReadIniString(kSection, L"IDOK", L"OK", language));
    Invalidate();
}

void CInPutDefineNameDlg::CaretToEnd()
{
    // An empty selection at the text length sets the caret behind the last character, and
    // EM_SCROLLCARET brings it into view when the name is wider than the box.
    const int end = m_nameEdit.GetWindowTextLength();
    m_nameEdit.SetSel(end, end);
    m_nameEdit.SendMessage(EM_SCROLLCARET);
}

void CInPutDefineNameDlg::OnNameUpdate()
{
    // UpdateData overwrites m_name with the new text, so the text from before the edit has to be
    // kept first.
    const CString previous = m_name;
    UpdateData(TRUE);
    if (AnsiBytes(m_name) > kDefineNameMaxBytes) {
        // m_name is restored before the edit box because SetWindowText can raise EN_UPDATE again,
        // and that nested call takes m_name as its own previous text.
        m_name = previous;
        m_nameEdit.SetWindowText(m_name);
        CaretToEnd();
    }
}

// Shows the message and then returns the focus to the name, so the user can correct it at once. It
// does not end the dialog; the callers return right after it.
void CInPutDefineNameDlg::Refuse(LPCWSTR key, LPCWSTR defaultText)
{
    MyMessageBox box(this);
    box.SetBackgroundDC(m_background, m_controls);
    box.SetMessage(ReadIniString(kSection, key, defaultText, LanguageFile()), kMsgBoxNote);
    box.DoModal();
    GotoDlgCtrl(&m_nameEdit);
    CaretToEnd();
}

void CInPutDefineNameDlg::ApplySelectionsToProfile()
{
    const std::pair<PARAM_ITEM*, int32_t> items[] = {
        {&m_workingParams.VideoCodec, m_videoCodec},         {&m_workingParams.VideoBitrate, m_videoBitrate},
        {&m_workingParams.Size, m_size},                     {&m_workingParams.VideoFramRate, m_videoFrameRate},
        {&m_workingParams.AudioCodec, m_audioCodec},         {&m_workingParams.AudioChannels, m_audioChannels},
        {&m_workingParams.AudioSampleRate, m_audioSampleRate}, {&m_workingParams.AudioBitrate, m_audioBitrate},
    };
    for (const auto& [item, selection] : items) {
        // Both indexes get the selection, because the detailed settings read defaultIndex when
        // they load a profile.
        item->selectedIndex = selection;
        item->defaultIndex = selection;
    }
}

void CInPutDefineNameDlg::OnOK()
{
    UpdateData(TRUE);
    // A name made of blanks alone becomes empty here and is refused below. Leading blanks stay.
    m_name.TrimRight(L' ');
    m_workingParams.LangID = m_name;
    if (m_name.IsEmpty()) {
        Refuse(L"IDS_USER_DEFINE_SAVEAS",
               L"The User Defined profile name can't be blank, please enter a prfoile name again!");
        return;
    }
    ApplySelectionsToProfile();
    CQuixaKVApp* app = QuixaApp();
    // 1 means saved and 2 means the name is taken; other results count as a failure, as does a
    // null application object through the 0.
    const int result = app ? app->m_profiles.SaveUserProfile(m_workingParams, true) : 0;
    if (result == 2) {
        Refuse(L"IDS_MSG_THE_SAMENAME", L"This name has already existed, please use another name.");
        return;
    }
    if (result != 1) {
        // A failed save is no success: the chooser would look for a profile that is not there.
        Refuse(L"IDS_MSG_SAVE_FAIL", L"The profile could not be saved.");
        return;
    }
    m_deviceType = kUserDefineKey;
    m_brand = kUserDefineKey;
    m_model = m_name;
    // Ends the dialog directly: CDialog::OnOK would run UpdateData again and load the untrimmed
    // text back into m_name.
    EndDialog(IDOK);
}

BOOL CInPutDefineNameDlg::OnEraseBkgnd(CDC* dc)
{
    FillFromBackground(this, dc, m_background, 0, 0);
    return TRUE;
}

HBRUSH CInPutDefineNameDlg::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    // The label draws its text transparently and gets a hollow brush, so the picture painted by
    // OnEraseBkgnd stays visible behind it.
    if (control && control->GetDlgCtrlID() == kDefineNameLabelId) {
        dc->SelectObject(MainTextFont(m_textFont));
        dc->SetTextColor(m_labelColour);
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    }
    return CDialog::OnCtlColor(dc, control, type);
}
