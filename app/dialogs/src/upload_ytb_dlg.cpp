// The upload dialog.
#include "dialogs/upload_ytb_dlg.h"

#include "dialogs/my_message_box.h"
#include "dialogs/upload_templates.h"

#include "app_access.h"
#include "options_page_helpers.h"
#include "profile_dialog_common.h"
#include "small_window_support.h"

#include "engine/thread_lib.h"
#include "skin/ini_values.h"
#include "upload/upload_settings.h"

namespace {

// Collects the video file, title, description, category, keywords and sharing choices for an
// upload, and closes with IDOK only when they pass the upload rules. The caller hands over the
// skin's device contexts before opening the dialog; OnInitDialog then lays out the controls, loads
// their texts and fills them from the members. Choosing a file goes through TakeChosenFile, which
// checks its length. Accepting goes through OnAccept and ValidateInput, which copy the controls
// back into the members for the caller to read.
constexpr const wchar_t* kSection = L"UpLoadDialog";

// The names shown in the category list, in the same order as the ids in the category table.
// ValidateInput uses the list index to look up the id, so a name added, removed or moved here
// needs the same change there.
const struct {
    const wchar_t* key;
    const wchar_t* name;
} kCategoryNames[] = {
    {L"IDS_CATEGORY_ZERO", L"Choose Category"},       {L"IDS_CATEGORY_ONE", L"Autos & Vehicles"},
    {L"IDS_CATEGORY_TWO", L"Comedy"},                 {L"IDS_CATEGORY_Three", L"Education"},
    {L"IDS_CATEGORY_FOUR", L"Entertainment"},         {L"IDS_CATEGORY_FIVE", L"Film & Animation"},
    {L"IDS_CATEGORY_SIX", L"Gaming"},                 {L"IDS_CATEGORY_SEVEN", L"Howto & Style"},
    {L"IDS_CATEGORY_EIGHT", L"Music"},                {L"IDS_CATEGORY_NINE", L"News & Politics"},
    {L"IDS_CATEGORY_TEN", L"Nonprofits & Activism"},  {L"IDS_CATEGORY_ELEVEN", L"People & Blogs"},
    {L"IDS_CATEGORY_TWELVE", L"Pets & Animals"},      {L"IDS_CATEGORY_THIRTEEN", L"Science & Technology"},
    {L"IDS_CATEGORY_FOURTEEN", L"Sports"},            {L"IDS_CATEGORY_FIFTEEN", L"Travel & Events"},
};

CString FileNameOf(const CString& path)
{
    // ReverseFind gives -1 when there is no slash, so a bare file name starts at 0 and is returned
    // whole. For "C:\clips\a.mp4" the last slash is at 8 and the name starts at 9.
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return path.Mid(slash + 1);
}

} // namespace

using namespace dialogs_detail;
using namespace options_detail;

BEGIN_MESSAGE_MAP(CUpLoadYTB, CDialogEx)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_CONTROL(CBN_SELCHANGE, kUploadCategoryListId, OnCategoryChanged)
    ON_BN_CLICKED(kUploadCloseButtonId, OnClose)
    ON_BN_CLICKED(kUploadOkButtonId, OnAccept)
    ON_BN_CLICKED(kUploadBrowseButtonId, OnAddFile)
    ON_STN_CLICKED(kUploadTermsLinkId, OnTermsLink)
END_MESSAGE_MAP()

CUpLoadYTB::CUpLoadYTB(CWnd*) : CDialogEx(kUpLoadYTBDialogId, nullptr)
{
    // The base class has only been given the id so far; the template behind it must be registered
    // before the window is created.
    RegisterUploadTemplates();
    m_categories = upload_rules::ReadCategoryTable(LanguageFile());
}

CUpLoadYTB::~CUpLoadYTB() = default;

// Takes both contexts or neither: if one is null it returns 0 and the earlier pair stays in use.
// Only the pointers are kept, so the contexts must outlive the dialog, and they must be set before
// it opens because OnInitDialog skins the controls from them.
int CUpLoadYTB::SetBackgroundDC(CDC* background, CDC* controls)
{
    if (!background || !controls)
        return 0;
    m_background = background;
    m_controls = controls;
    m_skin.Set(background, controls);
    return 1;
}

void CUpLoadYTB::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, kUploadPathEditId, m_pathEdit);
    DDX_Control(dx, kUploadTitleEditId, m_titleEdit);
    DDX_Control(dx, kUploadDescriptionEditId, m_descriptionEdit);
    DDX_Control(dx, kUploadKeywordsEditId, m_keywordsEdit);
    DDX_Control(dx, kUploadCategoryListId, m_categoryList);
    DDX_Control(dx, kUploadPrivateBoxId, m_privateBox);
    DDX_Control(dx, kUploadFacebookBoxId, m_facebookBox);
    DDX_Control(dx, kUploadTwitterBoxId, m_twitterBox);
    DDX_Control(dx, kUploadOkButtonId, m_okButton);
    DDX_Control(dx, kUploadCloseButtonId, m_closeButton);
    DDX_Control(dx, kUploadBrowseButtonId, m_browseButton);
    DDX_Control(dx, kUploadTitleLabelId, m_titleLabel);
    DDX_Control(dx, kUploadDescriptionLabelId, m_descriptionLabel);
    DDX_Control(dx, kUploadKeywordsLabelId, m_keywordsLabel);
    DDX_Control(dx, kUploadCategoryLabelId, m_categoryLabel);
    DDX_Control(dx, kUploadVideoLabelId, m_videoLabel);
    DDX_Control(dx, kUploadNoticeId, m_notice);
    DDX_Control(dx, kUploadTermsLinkId, m_termsLink);
    DDX_Control(dx, kUploadGroupId, m_group);
    // The path is the only text exchanged here. The other fields are filled in OnInitDialog and
    // read back in ValidateInput, so UpdateData alone does not refresh their members.
    DDX_Text(dx, kUploadPathEditId, m_strVideoPath);
}

BOOL CUpLoadYTB::OnInitDialog()
{
    // The base class runs the data exchange that binds the control members; everything below needs
    // them bound.
    CDialogEx::OnInitDialog();
    SetProgramIcon(this);
    SetWindowText(ReadIniString(kSection, L"IDS_DLG_TITLE", L"UpLoad", LanguageFile()));
    ApplySkinLayout();
    LoadTexts();
    FillCategories();
    m_titleEdit.SetWindowText(m_strTitle);
    m_descriptionEdit.SetWindowText(m_strDescription);
    m_keywordsEdit.SetWindowText(m_strKeywords);
    m_privateBox.SetCheck(m_bPrivate ? BST_CHECKED : BST_UNCHECKED);
    m_facebookBox.SetCheck(m_bShareFacebook ? BST_CHECKED : BST_UNCHECKED);
    m_twitterBox.SetCheck(m_bShareTwitter ? BST_CHECKED : BST_UNCHECKED);
    // When the dialog is not editable, all inputs and the OK and browse buttons are disabled.
    // Close is left out so that the dialog can still be dismissed, and the path box is read-only
    // in any case.
    const BOOL editable = m_bEditable ? TRUE : FALSE;
    for (CWnd* input : std::initializer_list<CWnd*>{&m_titleEdit, &m_descriptionEdit, &m_keywordsEdit, &m_categoryList,
                                                    &m_privateBox, &m_facebookBox, &m_twitterBox, &m_browseButton,
                                                    &m_okButton})
        input->EnableWindow(editable);
    // The skinned controls show what they take: read-only, only Close looks like a button.
    for (CQXEditCtrl* edit : {&m_titleEdit, &m_descriptionEdit, &m_keywordsEdit})
        edit->SetEnabledLook(editable != FALSE);
    m_categoryList.SetDisabledLook(!editable);
    m_browseButton.EnableButton(editable);
    m_okButton.EnableButton(editable);
    return TRUE;
}

// Colours come from the skin file and rectangles from the dialog's own control file. The device
// contexts must already be set, since the buttons, check boxes and category list get their
// pictures from them.
void CUpLoadYTB::ApplySkinLayout()
{
    const CString skin = SkinFile();
    const COLORREF disabledText = ReadIniColor(L"UpLoadYTBDlg", L"DiableStatic", L"255,255,255", skin);
    const COLORREF text = ReadIniColor(L"UpLoadYTBDlg", L"Static", L"255,255,255", skin);
    const COLORREF buttonText = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", skin);
    // Set before the labels and check boxes are skinned, because they are handed m_skin.
    m_skin.text = text;
    const CString file = ControlFile(L"UpLoadYTB");
    SizeDialogTo(this, ReadIniRect(L"MAINFRAME", L"IDD_DLG_UPLYTB", file));
    // Moves a control and also returns its rectangle, so that the skinning helpers work with the
    // same position the window was given.
    auto place = [&](CWnd& control, LPCWSTR section, LPCWSTR key) {
        const SkinRect r = ReadIniRect(section, key, file);
        MoveToRect(&control, r);
        return r;
    };
    const struct {
        CQXKVStatic* label;
        LPCWSTR key;
    } labels[] = {{&m_titleLabel, L"IDC_STATIC_TITLE"},       {&m_descriptionLabel, L"IDC_STATIC_DESCRIPTION"},
                  {&m_categoryLabel, L"IDC_STATIC_CATEGORY"}, {&m_keywordsLabel, L"IDC_STATIC_KEYWORDS"},
                  {&m_videoLabel, L"IDC_STATIC_VIDEO"},       {&m_notice, L"IDC_STATIC_WARNING"},
                  {&m_termsLink, L"IDC_STATIC_TERMSLINK"}};
    for (const auto& l : labels) {
        SkinStatic(*l.label, m_skin, place(*l.label, L"STATIC", l.key), &m_skin.font);
        l.label->SetTextColors(text, disabledText);
    }
    // The loop above gave these two the common label colours, so their own colours have to be set
    // after it. Both states get the same colour and they look alike whether enabled or not.
    m_notice.SetTextColors(RGB(176, 175, 175), RGB(176, 175, 175));
    m_termsLink.SetTextColors(RGB(84, 150, 216), RGB(84, 150, 216));
    const struct {
        CQXEditCtrl* edit;
        LPCWSTR key;
    } edits[] = {{&m_titleEdit, L"IDC_YTB_TITLE"},
                 {&m_descriptionEdit, L"IDC_YTB_DESCP"},
                 {&m_keywordsEdit, L"IDC_YTB_KEYWORDS"},
                 {&m_pathEdit, L"IDC_YTB_FILENAME"}};
    for (const auto& e : edits) {
        place(*e.edit, L"EDIT", e.key);
        e.edit->LoadSkinColors();
        e.edit->SetFont(&m_skin.font);
    }
    place(m_categoryList, L"COMBO BOX", L"IDC_YTB_CB_CATEG");
    m_categoryList.SetSkinImage(m_controls);
    m_categoryList.ShowSelectionText();
    const struct {
        CQXCheckBox* box;
        LPCWSTR key;
    } boxes[] = {{&m_privateBox, L"IDC_YTB_CK_PRIVATE"},
                 {&m_facebookBox, L"IDC_YTB_CK_SHAREFACEBOOK"},
                 {&m_twitterBox, L"IDC_YTB_CK_SHARETWITTER"}};
    for (const auto& b : boxes) {
        SkinGlyph(*b.box, m_skin, place(*b.box, L"BUTTON", b.key), "Check_Button");
        b.box->SetTextColors(text, disabledText);
    }
    const struct {
        CQKVButton* button;
        LPCWSTR key;
        const char* face;
    } buttons[] = {{&m_okButton, L"IDOK", "BTN_75X22"},
                   {&m_closeButton, L"IDCANCEL", "BTN_75X22"},
                   {&m_browseButton, L"IDC_BTN_BROWSE", "BTN_UPLOAD_BROWSE"}};
    for (const auto& b : buttons) {
        SkinButton(*b.button, m_background, m_controls, place(*b.button, L"BUTTON", b.key), b.face, buttonText);
        b.button->SetTextFont(&m_skin.font);
    }
    place(m_group, L"MAINFRAME", L"IDC_GROUP_UPLOAD1");
}

void CUpLoadYTB::LoadTexts()
{
    const CString language = LanguageFile();
    auto text = [&](LPCWSTR key, LPCWSTR fallback) { return ReadIniString(kSection, key, fallback, language); };
    m_videoLabel.SetText(text(L"IDS_VIDEO", L"Upload Video"));
    m_titleLabel.SetText(text(L"IDS_TITLE", L"Title"));
    m_descriptionLabel.SetText(text(L"IDS_DESCRIPTION", L"Description"));
    m_categoryLabel.SetText(text(L"IDS_Category", L"Category"));
    m_keywordsLabel.SetText(text(L"IDS_KEYWORDS", L"Keywords"));
    m_notice.SetText(text(L"IDS_YOUTUBE_TERMS_WARNING",
                          L"By clicking \"Upload,\" you certify that you own all rights to the content or that you are "
                          L"authorized by the owner to make the content publicly available on the video-sharing site, and that it "
                          L"otherwise complies with the site's Terms of Service located at"));
    const upload::UploadSettings settings = upload::UploadSettings::Load(upload::UploadSettings::DefaultFile());
    // A text in the language file wins over the address from the settings. OnTermsLink looks it up
    // the same way, so the label shows the address that a click opens; change both together.
    m_termsLink.SetText(text(L"IDS_YOUTUBE_TERMS_OF_SERVICE", settings.termsAddress.c_str()));
    m_privateBox.SetWindowText(text(L"IDS_PRIVATE", L"Private"));
    m_facebookBox.SetWindowText(text(L"IDS_SHARE_FACEBOOK", L"Share to social network"));
    m_twitterBox.SetWindowText(text(L"IDS_SHARE_TWITTER", L"Share to microblog"));
    m_group.SetTitle(L"         " + text(L"IDS_GROUP_TEXT", L"Upload video information"), TRUE);
    m_okButton.SetWindowText(text(L"IDS_BTN_OK", L"OK"));
    m_closeButton.SetWindowText(text(L"IDS_BTN_CANCEL", L"Close"));
    m_browseButton.SetWindowText(text(L"IDS_BROWSE_FILE", L"Add File"));
}

// The list shows the names from kCategoryNames; the names inside m_categories are not used for it.
// Emptying the list first keeps a second call from doubling the entries.
void CUpLoadYTB::FillCategories()
{
    const CString language = LanguageFile();
    m_categoryList.ResetContent();
    for (const auto& entry : kCategoryNames)
        m_categoryList.AddString(ReadIniString(kSection, entry.key, entry.name, language));
    const int count = static_cast<int>(std::size(kCategoryNames));
    // An index outside the list falls back to the placeholder: with 16 names, 0 to 15 are kept
    // while -1 and 16 become 0, which the upload rules refuse until the user picks a category.
    m_categoryList.SetCurSel(m_nCategoryIndex >= 0 && m_nCategoryIndex < count ? m_nCategoryIndex : 0);
}

// Shows a modal note in the dialog's skin and returns once it is closed. The given text is used
// when the language file has none under the key.
void CUpLoadYTB::Warn(LPCWSTR section, LPCWSTR key, LPCWSTR text)
{
    MyMessageBox box(this);
    box.SetBackgroundDC(m_background, m_controls);
    box.SetMessage(ReadIniString(section, key, text, LanguageFile()), kMsgBoxNote);
    box.DoModal();
}

// Accepts a file unless it runs longer than the limit; one of exactly the limit passes. A refusal
// returns false and leaves the current path and title alone. An accepted file replaces the title
// with its name, extension included, even if the user had typed one.
bool CUpLoadYTB::TakeChosenFile(const CString& path)
{
    const CString duration = m_probe ? m_probe(path) : CString();
    if (ParseHmsToSeconds(duration) > upload_rules::kMaxUploadSeconds) {
        Warn(kSection, L"IDS_MESSAGE_FILE", L"The file is more than 15 minutes!");
        return false;
    }
    m_strVideoPath = path;
    m_strTitle = FileNameOf(path);
    // Without a window only the members are set, and OnInitDialog shows them when the dialog
    // opens.
    if (m_hWnd) {
        m_pathEdit.SetWindowText(m_strVideoPath);
        m_titleEdit.SetWindowText(m_strTitle);
    }
    return true;
}

void CUpLoadYTB::OnAddFile()
{
    if (!UpdateData(TRUE))
        return;
    // The filter is a chain of description and pattern pairs separated by bars. The all-files pair
    // comes first, so m_fileFilter must hold further pairs in the same form.
    const CString filter =
        ReadIniString(L"ListCtrl", L"IDS_ALL_FILES", L"All Files (*.*)", LanguageFile()) + L"|*.*|" + m_fileFilter;
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                       filter, this);
    // Takes the place of the dialog's own name buffer to make room for long paths. It starts
    // zeroed so that no name is preset, and must live until GetPathName has read the result.
    std::vector<wchar_t> name(5200, L'\0');
    dialog.m_ofn.lpstrFile = name.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(name.size());
    const CString title = ReadIniString(L"ADDDIALOG", L"ADDTITLE", L"Add Video Files", LanguageFile());
    // Only a pointer is stored, so the title string must stay alive until DoModal returns.
    dialog.m_ofn.lpstrTitle = title;
    if (dialog.DoModal() == IDOK)
        TakeChosenFile(dialog.GetPathName());
}

// Copies the controls into the members and checks them. The category and check boxes are stored
// even if the form is refused; the title, description, keywords and outgoing account name change
// only when it passes.
bool CUpLoadYTB::ValidateInput()
{
    upload_rules::UploadForm form;
    m_titleEdit.GetWindowText(form.title);
    m_descriptionEdit.GetWindowText(form.description);
    m_keywordsEdit.GetWindowText(form.keywords);
    // GetCurSel is negative when nothing is selected; that counts as the placeholder.
    form.categoryIndex = m_categoryList.GetCurSel() < 0 ? 0 : m_categoryList.GetCurSel();
    m_nCategoryIndex = form.categoryIndex;
    // The table may come from the language file and be shorter than the list of names, so an index
    // past its end gives an empty id instead of reading out of range.
    m_strCategoryId = form.categoryIndex < static_cast<int>(m_categories.size())
                          ? m_categories[static_cast<size_t>(form.categoryIndex)].id
                          : CString();
    // Removes the space that ParseCategoryTable leaves on the first id, and any others written
    // around an id in the language file.
    m_strCategoryId.Trim();
    m_bPrivate = m_privateBox.GetCheck() == BST_CHECKED;
    m_bShareFacebook = m_facebookBox.GetCheck() == BST_CHECKED;
    m_bShareTwitter = m_twitterBox.GetCheck() == BST_CHECKED;
    if (const auto refusal = upload_rules::ValidateUploadForm(form)) {
        Warn(kSection, refusal->key, refusal->text);
        return false;
    }
    m_strTitle = form.title;
    m_strDescription = form.description;
    m_strKeywords = form.keywords;
    m_strAccountNameOut = m_strAccountName;
    return true;
}

// The file is checked before the form, so a missing file is reported first. The dialog stays open
// after either warning, with the user's entries still in the controls.
void CUpLoadYTB::OnAccept()
{
    UpdateData(TRUE);
    if (m_strVideoPath.IsEmpty()) {
        Warn(L"DVDinfo", L"IDS_ADD_FILE", L"Please add a file!");
        return;
    }
    if (ValidateInput())
        EndDialog(IDOK);
}

// The base class is not called, because it would close the dialog without the checks. In a
// read-only dialog Enter therefore does nothing.
void CUpLoadYTB::OnOK()
{
    // Enter in a field is the OK button.
    if (m_bEditable)
        OnAccept();
}

// Nothing is rolled back on closing: a chosen file or a refused attempt may already have changed
// members, so the caller must go by the IDCANCEL result before using them.
void CUpLoadYTB::OnClose() { EndDialog(IDCANCEL); }

void CUpLoadYTB::OnTermsLink()
{
    const upload::UploadSettings settings = upload::UploadSettings::Load(upload::UploadSettings::DefaultFile());
    OpenWebAddress(ReadIniString(kSection, L"IDS_YOUTUBE_TERMS_OF_SERVICE", settings.termsAddress.c_str(),
                                 LanguageFile()));
}

void CUpLoadYTB::OnCategoryChanged() { Invalidate(); }

void CUpLoadYTB::OnMouseMove(UINT flags, CPoint point)
{
    // The hover check compares against screen coordinates, while the message brings client ones;
    // the base class still gets the original point.
    CPoint screen = point;
    ClientToScreen(&screen);
    profile_common::ClearHoverOutside({&m_categoryList}, screen);
    CDialogEx::OnMouseMove(flags, point);
}

BOOL CUpLoadYTB::OnEraseBkgnd(CDC* dc)
{
    // The background goes first because the logo is blended over it. The logo is left out if the
    // skin gives it no width or a context is missing.
    FillFromBackground(this, dc, m_background, 0, 0);
    const SkinRect logo = SkinPosition("Logo", "UpLoadYTB_logo");
    if (m_background && m_controls && logo.Width() > 0) {
        const RECT picture{logo.left, logo.top, logo.right, logo.bottom};
        BlendLogo(this, dc, m_background, 47, 18, m_controls, picture, 47, 18);
    }
    // Tells Windows the background is done, so it does not paint its own brush over it.
    return TRUE;
}
