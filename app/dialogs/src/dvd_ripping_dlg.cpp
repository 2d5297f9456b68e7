// The "Ripping Disc" dialog: layout, the DVD drive list, the output folder and OK.
#include "dialogs/dvd_ripping_dlg.h"

#include "dialogs/disc_dialog_templates.h"

#include "skinkit/browse_dialog.h"

#include "small_window_support.h"

using namespace dialogs_detail;

namespace {

constexpr const wchar_t* kTexts = L"DVDRIPPINGSETTING";

// Has no section field, unlike the table of the burning dialog, because ApplySkinLayout looks up
// all these keys in MAINFRAME.
struct Placement {
    int id;
    const wchar_t* key;
};

// The trailing blank is part of each key and must be kept. The browse button takes its rectangle
// from the key IDC_BTN_REFRESHDRIVE.
constexpr Placement kPlacements[] = {
    {1351, L"IDC_DVD_RIPSET_GROUP_STATIC "},
    {1347, L"IDC_LABEL_DVD_RIPSET_SRCDISC "},
    {kRipSourceBoxId, L"IDC_RIP_COMBO_SRC_DISC "},
    {1348, L"IDC_LABEL_DVD_RIPSET_DESDISC "},
    {kRipOutputEditId, L"IDC_EDIT_RIP_FILEPATHNAME "},
    {kRipBrowseId, L"IDC_BTN_REFRESHDRIVE "},
    {kRipOkId, L"IDC_DVD_RIPSET_START_RIPPING "},
    {kRipCloseId, L"IDC_DVD_RIPSET_BTN_CLOSE "},
};

// The folder goes both ways: it is the starting path on entry and is overwritten only when the
// user confirms, so a false result leaves it unchanged.
bool BrowseWithKit(CWnd* owner, const CString& title, CString& folder)
{
    CXTPBrowseDialog browse(owner);
    browse.SetTitle(title);
    browse.SetSelPath(folder);
    if (browse.DoModal() != IDOK)
        return false;
    folder = browse.GetSelPath();
    return true;
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgDvdRippingSetting, CDiscDialog)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(kRipOkId, OnBtnOk)
    ON_BN_CLICKED(kRipCloseId, OnBtnCancel)
    ON_BN_CLICKED(kRipBrowseId, OnBtnBrowse)
END_MESSAGE_MAP()

CDlgDvdRippingSetting::CDlgDvdRippingSetting(CWnd* parent) : CDiscDialog(kDvdRippingDialogId, parent) {}

CDlgDvdRippingSetting::~CDlgDvdRippingSetting() = default;

void CDlgDvdRippingSetting::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    DDX_Control(dx, kRipSourceBoxId, m_sourceBox);
    DDX_Control(dx, 1351, m_group);
    DDX_Control(dx, kRipCloseId, m_cancelButton);
    DDX_Control(dx, kRipOkId, m_okButton);
    DDX_Control(dx, kRipBrowseId, m_browseButton);
    DDX_Control(dx, kRipOutputEditId, m_outputEdit);
    DDX_Control(dx, 1347, m_labels[0]);
    DDX_Control(dx, 1348, m_labels[1]);
    // This transfer also runs in the other direction: the base OnOK reads the box back into
    // m_strOutputDir. The box must therefore show the current folder before OK, which
    // ShowOutputDir takes care of.
    DDX_Text(dx, kRipOutputEditId, m_strOutputDir);
}

// The base call binds the controls, so layout, drive list and folder come after it. The folder is
// settled before ShowOutputDir, which replaces the text that the base call had put in the box.
BOOL CDlgDvdRippingSetting::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetProgramIcon(this);
    SetWindowText(ReadIniString(kTexts, L"IDS_DLG_TITLE", L"Ripping Disc", LanguageFile()));
    ApplySkinLayout();
    FillDriveList();
    CQuixaKVApp* app = QuixaApp();
    // The first time, the default directory from the settings is used and becomes the remembered
    // folder; later dialogs start from the remembered one. Without an application object the
    // member keeps the value it had.
    if (app && app->m_lastRipFolder.IsEmpty()) {
        m_strOutputDir = app->m_settings.defaultDirectory;
        app->m_lastRipFolder = m_strOutputDir;
    } else if (app) {
        m_strOutputDir = app->m_lastRipFolder;
    }
    m_outputEdit.SetEnabledLook(false);
    // The tip has to exist and know the output box before ShowOutputDir, which updates the tip
    // text for that same box.
    m_tooltip.Create(this);
    m_tooltip.AddTool(&m_outputEdit, m_strOutputDir);
    m_tooltip.Activate(TRUE);
    ShowOutputDir();
    const CString language = LanguageFile();
    SetDlgItemText(1347, ReadIniString(kTexts, L"IDS_STATIC_SCRDISC", L"Source Disc : ", language));
    SetDlgItemText(1348, ReadIniString(kTexts, L"IDS_STATIC_DESDISC", L"Output Directory : ", language));
    return TRUE;
}

void CDlgDvdRippingSetting::ApplySkinLayout()
{
    const CString file = ControlFile(L"DvdRippingSetting");
    const CString language = LanguageFile();
    SizeDialogTo(this, ReadIniRect(L"MAINFRAME", L"IDD_DLG_DVD_RIPPING_SETTING", file));
    for (const Placement& p : kPlacements)
        Place(p.id, file, L"MAINFRAME", p.key);
    m_group.SetTitle(ReadIniString(kTexts, L"IDS_GROUP_TEXT", L"Setting", language), TRUE);
    const COLORREF buttonText = SkinColour(L"GLOABLE", L"BtnTextColor", L"255,255,255");
    m_crLabelText = SkinColour(L"DVDISO", L"TEXTCOLOR", L"255,255,255");
    for (CQKVButton* button : {&m_browseButton, &m_okButton, &m_cancelButton})
        SkinButton(*button, "BTN_BURING_BROWSE", buttonText);
    m_browseButton.SetWindowText(ReadIniString(kTexts, L"IDS_BROWSE_FILE", L"Browse", language));
    m_okButton.SetWindowText(ReadIniString(kTexts, L"IDS_BTN_STARTRIPPING", L"OK", language));
    m_cancelButton.SetWindowText(ReadIniString(kTexts, L"IDS_BTN_CANCEL", L"Close", language));
    m_sourceBox.SetSkinImage(m_pCtrlDC);
    m_sourceBox.SetReadOnlyEdit(true);
}

// Empties the box first, so calling it again does not double the entries. With no optical drive
// the box stays without a selection.
void CDlgDvdRippingSetting::FillDriveList()
{
    m_sourceBox.ResetContent();
    for (const CString& drive : disc_rules::OpticalDrives(Drives()))
        m_sourceBox.AddString(drive);
    m_sourceBox.SetCurSel(0);
}

// Keeps the box and its tip in step; call it after a change to m_strOutputDir.
void CDlgDvdRippingSetting::ShowOutputDir()
{
    m_outputEdit.SetWindowText(m_strOutputDir);
    m_tooltip.UpdateTipText(m_strOutputDir, &m_outputEdit);
}

void CDlgDvdRippingSetting::OnBtnBrowse()
{
    const CString title = ReadIniString(L"OptionDlg", L"IDB_SELECT_DIR", L"Select Your Directory", LanguageFile());
    CString folder = m_strOutputDir;
    // A chooser set in m_chooseFolder replaces the kit's dialog. Both work on a local copy, so
    // cancelling leaves the current folder alone.
    if (!(m_chooseFolder ? m_chooseFolder(title, folder) : BrowseWithKit(this, title, folder)))
        return;
    m_strOutputDir = folder;
    ShowOutputDir();
    // Remembered at once and not on OK, so the next dialog starts here even if this one is
    // cancelled.
    if (CQuixaKVApp* app = QuixaApp())
        app->m_lastRipFolder = m_strOutputDir;
}

// With nothing selected the drive text stays empty and is still passed to CheckRipSource, which
// decides on it. The source drive is stored after the check has passed, and a refusal keeps the
// dialog open.
void CDlgDvdRippingSetting::OnBtnOk()
{
    CString drive;
    if (m_sourceBox.GetCount() > 0 && m_sourceBox.GetCurSel() >= 0)
        m_sourceBox.GetLBText(m_sourceBox.GetCurSel(), drive);
    if (const disc_rules::Refusal r = disc_rules::CheckRipSource(drive, Drives(), Files(), m_nDiscSize)) {
        Refuse(r);
        return;
    }
    m_strSourceDrive = drive;
    CDialogEx::OnOK();
}

BOOL CDlgDvdRippingSetting::PreTranslateMessage(MSG* msg)
{
    // The tip learns of mouse movement through the messages relayed here. The handle test covers
    // messages that arrive before OnInitDialog has created the tip.
    if (m_tooltip.GetSafeHwnd())
        m_tooltip.RelayEvent(msg);
    return CDialogEx::PreTranslateMessage(msg);
}

// Colours just the two captions, 1347 and 1348; other controls get the default handling.
HBRUSH CDlgDvdRippingSetting::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (id == 1347 || id == 1348)
        return PaintLabel(dc, m_crLabelText);
    return CDialogEx::OnCtlColor(dc, control, type);
}
