// The "Create ISO" dialog: layout, the file-system radios, the source selection, the image
// browse and OK.
#include "dialogs/iso_setting_dlg.h"

#include "dialogs/disc_dialog_templates.h"

#include "small_window_support.h"

#include "mfc/file_dialog.h"

using namespace dialogs_detail;

namespace {

// Collects what an ISO image needs: the source files, the image path and the file-system type. One
// control table drives both placing and captions, while m_nImageType carries the choice made with
// the radios and the level box: 1 and 2 are ISO9660 levels 1 and 2, 3 is Joliet, 4 is UDF.
// OnInitDialog fills the controls from the members, and the handlers keep the members in step with
// the user. OK passes everything to disc_rules and closes the dialog only when no refusal comes
// back.
constexpr const wchar_t* kTexts = L"DVDISODlg";

// One row per control; ApplySkinLayout walks the rows twice, first for the rectangles and then for
// the captions.
struct Control {
    int id;
    const wchar_t* key;     // its rectangle in the control file
    // Null for the edits, the level box and the two browse buttons, which the caption pass must
    // skip; english is then null too.
    const wchar_t* text;    // its language key, or null
    const wchar_t* english;
};

constexpr Control kControls[] = {
    {1312, L"IDC_GROUP_SELECT", L"IDS_GROUP_SELECT", L"Please select file system type to use:"},
    {1313, L"IDC_STATIC_SRC_FILESELECT", L"IDS_STATIC_SRC_FILESELECT", L"Please select file system type to use:"},
    {1408, L"IDC_GROUP_CREATE_ISO_FILEINFO", L"IDS_GROUP_CREATE_ISO_FILEINFO", L"Please select file system type to use:"},
    {1410, L"IDC_STATIC_SRCFILENAME", L"IDS_SRCFILENAME", L"File Name:"},
    {kIsoSourceEditId, L"IDC_EDIT_SRC_FILENAME", nullptr, nullptr},
    {kIsoSelectFilesId, L"IDC_BTN_CREATEISO_SELECTFILES", nullptr, nullptr},
    {1409, L"IDC_GROUP_CREATE_ISO_FORMATINFO", L"IDS_GROUP_CREATE_ISO_FORMATINFO", L"Please select file system type to use:"},
    {1281, L"IDC_STATIC_DESCRIPTION", L"IDS_DESCRIPTION", L"Provide the name for the file system image."},
    {1195, L"IDC_STATIC_FILENAME", L"IDS_FILENAME", L"ISO Name:"},
    {kIsoImageEditId, L"IDC_EDIT_IMAGE_NAME", nullptr, nullptr},
    {kIsoBrowseImageId, L"IDC_BROWSE", nullptr, nullptr},
    {1307, L"IDC_STATIC_SELECT", L"IDS_SELECT", L"Please select file system type to use:"},
    {kIsoRadio9660Id, L"IDC_RADIO_ISO9660", L"IDS_RADIO_ISO9660", L"ISO9660"},
    {kIsoLevelBoxId, L"IDC_COMBO_ISO_LEVELS", nullptr, nullptr},
    {kIsoRadioJolietId, L"IDC_RADIO_JOLIET", L"IDS_RADIO_JOLIET", L"ISO9660 + Joliet UNICODE name extension"},
    {kIsoRadioUdfId, L"IDC_RADIO_UDF", L"IDS_RADIO_UDF", L"UDF"},
    {kIsoOkId, L"IDC_DVD_ISOBURN_BTN_NEXT", L"IDS_NEXT", L"NEXT"},
    {kIsoCancelId, L"IDC_DVD_ISOBURN_BTN_CANCEL", L"IDS_CANCEL", L"Cancel"},
};

// The static texts that OnCtlColor paints in the label colour. The group boxes are not among them,
// because they get their titles through SetTitle.
bool IsLabel(int id) { return id == 1195 || id == 1281 || id == 1307 || id == 1313 || id == 1410; }

} // namespace

BEGIN_MESSAGE_MAP(CDlgISOSetting, CDiscDialog)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(kIsoBrowseImageId, OnBtnBrowseImage)
    ON_BN_CLICKED(kIsoSelectFilesId, OnBtnSelectFiles)
    ON_BN_CLICKED(kIsoRadio9660Id, OnRadioIso9660)
    ON_BN_CLICKED(kIsoRadioJolietId, OnRadioJoliet)
    ON_BN_CLICKED(kIsoRadioUdfId, OnRadioUdf)
    ON_CONTROL(CBN_SELCHANGE, kIsoLevelBoxId, OnLevelChanged)
    ON_BN_CLICKED(kIsoOkId, OnBtnOk)
    ON_BN_CLICKED(kIsoCancelId, OnBtnCancel)
END_MESSAGE_MAP()

CDlgISOSetting::CDlgISOSetting(CWnd* parent) : CDiscDialog(kIsoSettingDialogId, parent) {}

CDlgISOSetting::~CDlgISOSetting() = default;

// Runs first from the base OnInitDialog, which attaches the members to their windows, and again
// from UpdateData in OnBtnOk, where the DDX_Text line is the one that matters.
void CDlgISOSetting::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    const int labelIds[4] = {1195, 1281, 1307, 1313};
    for (int i = 0; i < 4; ++i)
        DDX_Control(dx, labelIds[i], m_labels[i]);
    DDX_Control(dx, 1410, m_fileNameLabel);
    DDX_Control(dx, kIsoBrowseImageId, m_browseImageButton);
    DDX_Control(dx, kIsoSelectFilesId, m_selectFilesButton);
    DDX_Control(dx, kIsoOkId, m_okButton);
    DDX_Control(dx, kIsoCancelId, m_cancelButton);
    DDX_Control(dx, kIsoRadio9660Id, m_radio9660);
    DDX_Control(dx, kIsoRadioJolietId, m_radioJoliet);
    DDX_Control(dx, kIsoRadioUdfId, m_radioUdf);
    DDX_Control(dx, kIsoLevelBoxId, m_levelBox);
    DDX_Control(dx, kIsoSourceEditId, m_sourceEdit);
    DDX_Control(dx, kIsoImageEditId, m_imageEdit);
    // The order fixes the indexes of m_groups: 1408 is 0, 1409 is 1 and 1312 is 2. ApplySkinLayout
    // repeats this mapping when it sets the titles, so change both together.
    const int groupIds[3] = {1408, 1409, 1312};
    for (int i = 0; i < 3; ++i)
        DDX_Control(dx, groupIds[i], m_groups[i]);
    // Ties the image edit to m_strImagePath, so UpdateData(TRUE) brings in a path the user typed
    // as well as one set by the browse button.
    DDX_Text(dx, kIsoImageEditId, m_strImagePath);
}

BOOL CDlgISOSetting::OnInitDialog()
{
    // Has to come first: it runs DoDataExchange, and until then the control members have no window
    // to work on.
    CDialogEx::OnInitDialog();
    SetProgramIcon(this);
    m_vecExtensions = disc_rules::SupportedExtensions();
    SetWindowText(ReadIniString(kTexts, L"IDS_TITLE", L"Select", LanguageFile()));
    ApplySkinLayout();
    // The index in this list is the level minus one; SetEditable, OnRadioIso9660 and
    // OnLevelChanged all rely on that order.
    m_levelBox.AddString(L"Level 1");
    m_levelBox.AddString(L"Level 2");
    m_levelBox.SetCurSel(0);
    m_imageEdit.SetWindowText(m_strImagePath);
    // The edit shows only part of the source list. The remainder is kept in m_strHiddenRest and
    // handed back with the edit text in OnBtnOk, so that the check gets both parts.
    const disc_rules::SourceField field = disc_rules::ShowSources(m_vecSources);
    m_sourceEdit.SetWindowText(field.shown);
    m_strHiddenRest = field.hiddenRest;
    // Comes last because it selects a level, which needs the two strings in the box, and sets the
    // enabled state of controls that are by then placed and skinned.
    SetEditable(m_bEditable);
    return TRUE;
}

// Works in the order place, skin, caption. Rectangles come from the control file, colours from the
// skin and texts from the language file, with the English text of the table as the default.
void CDlgISOSetting::ApplySkinLayout()
{
    const CString file = ControlFile(L"DVDIsoFileSelect");
    const CString language = LanguageFile();
    SizeDialogTo(this, ReadIniRect(L"MAINFRAME", L"IDD_DLG_DVD_CREATE_ISO", file));
    for (const Control& c : kControls) {
        const SkinRect r = Place(c.id, file, L"MAINFRAME", c.key);
        // Keeps three label rectangles for later use: 1195 goes to index 0, 1281 to 1 and 1307 to
        // 2. These are not the indexes of m_labels, where 1313 takes a fourth place.
        if (c.id == 1195 || c.id == 1281 || c.id == 1307)
            m_labelRects[c.id == 1195 ? 0 : c.id == 1281 ? 1 : 2] = CRect(r.left, r.top, r.right, r.bottom);
    }
    m_crLabelText = SkinColour(L"DVDISO", L"TEXTCOLOR", L"0,0,0");
    const COLORREF buttonText = SkinColour(L"GLOABLE", L"BtnTextColor", L"255,255,255");
    SkinButton(m_browseImageButton, "BTN_24X22", buttonText);
    SkinButton(m_selectFilesButton, "BTN_24X22", buttonText);
    SkinButton(m_okButton, "BTN_75X22", buttonText);
    SkinButton(m_cancelButton, "BTN_75X22", buttonText);
    for (CQXRadioButton* radio : {&m_radio9660, &m_radioJoliet, &m_radioUdf})
        SkinRadio(*radio, m_crLabelText);
    m_levelBox.SetSkinImage(m_pCtrlDC);
    m_levelBox.SetReadOnlyEdit(true);
    for (const Control& c : kControls) {
        if (!c.text)
            continue;
        const CString text = ReadIniString(kTexts, c.text, c.english, language);
        // Group boxes take their caption through SetTitle, the others through the plain window
        // text. The indexes follow groupIds in DoDataExchange, so 1409 reaches m_groups[1].
        if (c.id == 1312 || c.id == 1408 || c.id == 1409)
            m_groups[c.id == 1408 ? 0 : c.id == 1409 ? 1 : 2].SetTitle(text, TRUE);
        else
            SetDlgItemText(c.id, text);
    }
    // These two have no language key in the table, so their caption is the same in every language.
    m_browseImageButton.SetWindowText(L"...");
    m_selectFilesButton.SetWindowText(L"...");
}

// Gives the radios their one-of-three behaviour by setting each of them explicitly: the one passed
// in gets 1, the other two get 0, and all are redrawn. It leaves m_nImageType alone; the callers
// look after that.
void CDlgISOSetting::CheckOnly(CQXRadioButton& radio)
{
    for (CQXRadioButton* r : {&m_radio9660, &m_radioJoliet, &m_radioUdf}) {
        r->SetChecked(r == &radio ? 1 : 0);
        r->Invalidate();
    }
}

void CDlgISOSetting::EnableLevelBox(bool enable)
{
    EnableCombo(m_levelBox, enable);
}

// Brings the controls in line with the flag and, when editing is allowed, with m_nImageType. It
// does not store the flag: the handlers test m_bEditable themselves.
void CDlgISOSetting::SetEditable(int flag)
{
    if (flag) {
        EnableEdit(m_sourceEdit, true);
        EnableEdit(m_imageEdit, true);
        for (CQKVButton* button : {&m_browseImageButton, &m_selectFilesButton, &m_okButton})
            button->EnableButton(TRUE);
        // Types 1 and 2 share one radio and differ only in the level: type 2 selects index 1,
        // "Level 2". A type outside 1 to 4 leaves radios and level box as they are.
        if (m_nImageType == 1 || m_nImageType == 2) {
            CheckOnly(m_radio9660);
            EnableLevelBox(true);
            m_levelBox.SetCurSel(m_nImageType == 1 ? 0 : 1);
        } else if (m_nImageType == 3 || m_nImageType == 4) {
            CheckOnly(m_nImageType == 3 ? m_radioJoliet : m_radioUdf);
            EnableLevelBox(false);
        }
        return;
    }
    // The read-only view locks everything that could change the request. Cancel is not touched, so
    // the dialog can still be closed.
    for (CQXRadioButton* radio : {&m_radio9660, &m_radioJoliet, &m_radioUdf})
        radio->EnableWindow(FALSE);
    EnableLevelBox(false);
    EnableEdit(m_sourceEdit, false);
    EnableEdit(m_imageEdit, false);
    for (CQKVButton* button : {&m_browseImageButton, &m_selectFilesButton, &m_okButton})
        button->EnableButton(FALSE);
}

void CDlgISOSetting::OnRadioIso9660()
{
    CheckOnly(m_radio9660);
    EnableLevelBox(true);
    // Returning to ISO9660 takes up the level still selected in the box: index 1 gives type 2, and
    // anything else, including no selection, gives type 1.
    m_nImageType = m_levelBox.GetCurSel() == 1 ? 2 : 1;
}

void CDlgISOSetting::OnRadioJoliet()
{
    CheckOnly(m_radioJoliet);
    m_nImageType = 3;
    EnableLevelBox(false);
}

void CDlgISOSetting::OnRadioUdf()
{
    CheckOnly(m_radioUdf);
    m_nImageType = 4;
    EnableLevelBox(false);
}

// The box is enabled only while ISO9660 is chosen, so a level change can write type 1 or 2 without
// looking at the radios.
void CDlgISOSetting::OnLevelChanged() { m_nImageType = m_levelBox.GetCurSel() == 1 ? 2 : 1; }

void CDlgISOSetting::OnBtnSelectFiles()
{
    if (!m_bEditable)
        return;
    m_strHiddenRest.Empty();
    const std::vector<CString> chosen =
        ChooseVideoFiles(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
                         OFN_ALLOWMULTISELECT | OFN_NODEREFERENCELINKS);
    if (chosen.empty())
        return;
    m_vecSources.clear();
    m_nFileCount = 0;
    m_nTotalSize = 0;
    // The choice is judged against the current image type, so the same files may fare differently
    // after another radio is picked.
    const disc_rules::Selection selection = disc_rules::SelectSources(chosen, m_nImageType, Files());
    if (selection.ended)
        return;
    // Only the files that passed are kept, and the count follows them rather than the number
    // chosen.
    m_vecSources = selection.kept;
    m_nFileCount = static_cast<int>(selection.kept.size());
    m_sourceEdit.SetWindowText(selection.field.shown);
    m_strHiddenRest = selection.field.hiddenRest;
    // A selection can be partly accepted: the kept files are already in place when the message
    // about the others appears. The refusal converts to false when there is nothing to report.
    if (const disc_rules::Refusal r = disc_rules::SelectionMessage(selection, m_nImageType))
        ShowMessage(r.Text(LanguageFile()), selection.unsupported ? 2 : 7);
}

bool CDlgISOSetting::ChooseImageWithDialog(CString& path)
{
    // FALSE makes this a save dialog; "iso" is appended when the user types a name without an
    // extension. Windows itself asks before an existing file is chosen.
    CFileDialog dialog(FALSE, L"iso", L"", OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_CREATEPROMPT,
                       L"ISO image (*.iso)|*.iso||", this);
    if (dialog.DoModal() != IDOK)
        return false;
    path = dialog.GetPathName();
    return true;
}

void CDlgISOSetting::OnBtnBrowseImage()
{
    if (!m_bEditable)
        return;
    CString path;
    // A callback in m_chooseImage replaces the file dialog when one is set. Either way, false
    // means cancelled, and the edit and the remembered folder stay unchanged.
    if (!(m_chooseImage ? m_chooseImage(path) : ChooseImageWithDialog(path)))
        return;
    m_imageEdit.SetWindowText(path);
    // The later of the two separators ends the folder, and cut + 1 keeps it: "D:\out\a.iso" has
    // its last one at 6, so "D:\out\" is stored. Without a separator cut is -1 and the folder
    // becomes empty.
    const int cut = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    if (CQuixaKVApp* app = QuixaApp())
        app->m_lastIsoFolder = path.Left(cut + 1);
}

// Enter arrives here even when the OK button is disabled, so the read-only case has to be stopped
// here too.
void CDlgISOSetting::OnOK()
{
    if (m_bEditable)
        OnBtnOk();
}

void CDlgISOSetting::OnBtnOk()
{
    if (!m_bEditable)
        return;
    // Fetches the image path from its edit; the source text is read from its window directly
    // below, as no DDX_Text line covers it.
    UpdateData(TRUE);
    disc_rules::ImageRequest request;
    m_sourceEdit.GetWindowText(request.sourceText);
    request.hiddenRest = m_strHiddenRest;
    request.imagePath = m_strImagePath;
    request.imageType = m_nImageType;
    disc_rules::ImageResult result = disc_rules::CheckImageRequest(request, Files());
    // Copied before the refusal is looked at, so the members describe the last check even when the
    // dialog stays open.
    m_vecSources = result.sources;
    m_nTotalSize = result.totalSize;
    m_nFileCount = result.fileCount;
    if (result.refusal) {
        Refuse(result.refusal);
        return;
    }
    // Calls the base version on purpose: this class's own OnOK leads back to OnBtnOk and would
    // never end.
    CDialogEx::OnOK();
}

HBRUSH CDlgISOSetting::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    if (control && IsLabel(control->GetDlgCtrlID()))
        return PaintLabel(dc, m_crLabelText);
    return CDialogEx::OnCtlColor(dc, control, type);
}
