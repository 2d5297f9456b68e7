// The "Burning Disc" dialog: layout, the drive list, Browse, the radios and OK's checks.
#include "dialogs/dvd_burning_dlg.h"

#include "dialogs/disc_dialog_templates.h"

#include "engine/thread_lib.h"

#include "small_window_support.h"

#include "win/code_pages.h"

#include <cstring>

using namespace dialogs_detail;

namespace {

// Language-file section for the captions and for the two space refusals in OnBtnOk; refusals built
// by Info use kInfo instead.
constexpr const wchar_t* kTexts = L"DVDBurning";
constexpr const wchar_t* kInfo = L"DVDinfo";
// DoDataExchange binds entry i to m_labels[i], so this list, its count and the loop bound there
// have to change together.
constexpr int kLabelIds[6] = {1320, 1314, 1311, 1315, 1312, 1313};

// Ties a control to the section and key of its rectangle in the control file; ApplySkinLayout
// hands the rows to Place.
struct Placement {
    int id;
    const wchar_t* section;
    const wchar_t* key;
};

// Keys as the control file holds them, trailing blanks included.
constexpr Placement kPlacements[] = {
    {kBurnOkId, L"MAINFRAME", L"IDC_DVD_BURNSET_BTN_NEXT "},
    {kBurnCancelId, L"MAINFRAME", L"IDC_DVD_BURNSET_BTN_CLOSE "},
    {1344, L"DRIVEINFO", L"IDC_DVD_BURNSET_GROUP_DRIVE "},
    {1320, L"DRIVEINFO", L"IDC_STATIC_TITLE "},
    {1311, L"DRIVEINFO", L"IDC_STATIC_DRIVER "},
    {1315, L"DRIVEINFO", L"IDC_STATIC_FILE_PATH "},
    {kBurnTitleEditId, L"DRIVEINFO", L"IDC_EDIT_DVD_TITLES "},
    {kBurnDriveBoxId, L"DRIVEINFO", L"IDC_COMBO_DVD_DRIVER "},
    {kBurnPathEditId, L"DRIVEINFO", L"IDC_BURNDISC_FILEPATH "},
    {kBurnRefreshId, L"DRIVEINFO", L"IDC_BTN_DVDDRIVER_REFRESH "},
    {kBurnBrowseId, L"DRIVEINFO", L"IDC_BURNDISC_BROWSEFILE "},
    {1345, L"TELEVISON", L"IDC_DVD_BURNSET_GROUP_TELEVISION "},
    {1312, L"TELEVISON", L"IDC_STATIC_TEL_SYSTEM "},
    {1313, L"TELEVISON", L"IDC_STATIC_VIDEO_SCALE "},
    {1314, L"TELEVISON", L"IDC_STATIC_DISC_TYPE "},
    {kBurnNtscId, L"TELEVISON", L"IDC_RADIO_TEL_NTSC "},
    {kBurnPalId, L"TELEVISON", L"IDC_RADIO_TEL_PAL "},
    {kBurn43Id, L"TELEVISON", L"IDC_RADIO_VIDEOSCALE_4_3 "},
    {kBurn169Id, L"TELEVISON", L"IDC_RADIO_VIDEOSCALE_16_9 "},
    {kBurnDiscTypeBoxId, L"TELEVISON", L"IDC_COMBO_DVD_TYPE "},
};

// The key is looked up in the language file, and the english text is passed along as the default.
struct LabelText {
    int id;
    const wchar_t* key;
    const wchar_t* english;
};

constexpr LabelText kLabelTexts[] = {
    {1320, L"IDS_STATIC_TITLE", L"DVD Titles: "},
    {1311, L"IDS_STATIC_DRIVER", L"Drive: "},
    {1315, L"IDS_STATIC_FILE_PATH", L"FileS Path"},
    {1312, L"IDS_STATIC_TEL_SYSTEM", L"Television System"},
    {1313, L"IDS_STATIC_VIDEO_SCALE", L"Video Scale"},
    {1314, L"IDS_STATIC_DISC_TYPE", L"Disc Type"},
};

// Converts a burner name for display. The buffer has one element more than the conversion may
// fill, and that element is set to zero, so the text ends even when the name is too long.
CString Utf8ToWide(const char* text)
{
    wchar_t wide[261] = {};
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 260);
    wide[260] = 0;
    return CString(wide);
}

// Works in two passes: the first call only measures, counting the terminator because the length is
// given as -1, and the second fills a buffer of that size.
CStringA ToAnsi(const CString& text)
{
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // If measuring fails, bytes is 0 and the vector still holds one zero character, so the
    // function returns an empty string instead of reading past the end.
    std::vector<char> buffer(static_cast<size_t>(std::max(bytes, 1)));
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, buffer.data(), bytes, nullptr, nullptr);
    return CStringA(buffer.data());
}

disc_rules::Refusal Info(const wchar_t* key, const wchar_t* english)
{
    disc_rules::Refusal r;
    r.section = kInfo;
    r.key = key;
    r.english = english;
    return r;
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgDVDBurning, CDiscDialog)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(kBurnRefreshId, OnBtnRefresh)
    ON_BN_CLICKED(kBurnOkId, OnBtnOk)
    ON_BN_CLICKED(kBurnCancelId, OnBtnCancel)
    ON_BN_CLICKED(kBurnNtscId, OnRadioNtsc)
    ON_BN_CLICKED(kBurnPalId, OnRadioPal)
    ON_BN_CLICKED(kBurn43Id, OnRadio43)
    ON_BN_CLICKED(kBurn169Id, OnRadio169)
    ON_BN_CLICKED(kBurnBrowseId, OnBtnBrowse)
END_MESSAGE_MAP()

CDlgDVDBurning::CDlgDVDBurning(CWnd* parent) : CDiscDialog(kDvdBurningDialogId, parent), m_burners(DeviceBurnerQueries())
{
    // Without an application object the disc type keeps its initial value. OnInitDialog turns it
    // into the preselected entry.
    if (CQuixaKVApp* app = QuixaApp())
        m_nDiscType = app->m_settings.discType;
}

CDlgDVDBurning::~CDlgDVDBurning() = default;

// Runs inside the base OnInitDialog and ties the members to their windows, so code that uses these
// controls has to come after that call.
void CDlgDVDBurning::DoDataExchange(CDataExchange* dx)
{
    CDialogEx::DoDataExchange(dx);
    for (int i = 0; i < 6; ++i)
        DDX_Control(dx, kLabelIds[i], m_labels[i]);
    DDX_Control(dx, kBurnNtscId, m_radioNtsc);
    DDX_Control(dx, kBurn43Id, m_radio43);
    DDX_Control(dx, kBurnPalId, m_radioPal);
    DDX_Control(dx, kBurn169Id, m_radio169);
    DDX_Control(dx, kBurnDriveBoxId, m_driveBox);
    DDX_Control(dx, kBurnDiscTypeBoxId, m_discTypeBox);
    DDX_Control(dx, kBurnRefreshId, m_refreshButton);
    DDX_Control(dx, kBurnOkId, m_okButton);
    DDX_Control(dx, kBurnCancelId, m_cancelButton);
    DDX_Control(dx, kBurnBrowseId, m_browseButton);
    DDX_Control(dx, 1344, m_driveGroup);
    DDX_Control(dx, 1345, m_televisionGroup);
    DDX_Control(dx, kBurnTitleEditId, m_titleEdit);
    DDX_Control(dx, kBurnPathEditId, m_pathEdit);
}

// The order matters: the base call binds the controls, ApplySkinLayout sets pictures, texts and
// default radio choices, and after that the title, sources, aspect and TV system held in the
// members replace those defaults. Whoever opens the dialog must set these members beforehand.
BOOL CDlgDVDBurning::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetProgramIcon(this);
    SetWindowText(ReadIniString(kTexts, L"IDS_TITLE", L"Burning Disc", LanguageFile()));
    ApplySkinLayout();
    // The order of the two entries is fixed, because the list index is itself the disc type: 0 for
    // DVD5 and 1 for DVD9.
    m_discTypeBox.AddString(L"DVD5(4500MB)");
    m_discTypeBox.AddString(L"DVD9(8500MB)");
    m_discTypeBox.SetCurSel(m_nDiscType == 1 ? 1 : 0); // the setting is read from a file
    m_titleEdit.SetWindowText(m_strTitle);
    m_strFilePath.Empty();
    for (const CString& source : m_vecSources)
        m_strFilePath += source;
    m_pathEdit.SetWindowText(m_strFilePath);
    // The exact comparison works because OnBtnOk stores the same literal, 1.7777. A computed 16.0
    // / 9 would not match and would select 4:3.
    CheckPair(m_dAspect == 1.7777 ? m_radio169 : m_radio43, m_dAspect == 1.7777 ? m_radio43 : m_radio169);
    // The comparison is case-sensitive: just the lowercase text pal selects PAL, and other values
    // fall back to NTSC.
    CheckPair(m_strTvSystem == L"pal" ? m_radioPal : m_radioNtsc, m_strTvSystem == L"pal" ? m_radioNtsc : m_radioPal);
    if (m_bEditable == 1)
        FillDriveList();
    SetEditable(m_bEditable);
    if (!m_strDrive.IsEmpty()) {
        // A remembered drive that is no longer listed leaves the selection as FillDriveList made
        // it.
        const int at = m_driveBox.FindStringExact(-1, m_strDrive);
        if (at >= 0)
            m_driveBox.SetCurSel(at);
    }
    return TRUE;
}

// Places the controls first and then gives them pictures, colours and texts. It ends by checking
// NTSC and 4:3, so both pairs have one choice before OnInitDialog applies the stored ones.
void CDlgDVDBurning::ApplySkinLayout()
{
    const CString file = ControlFile(L"DVDBurning");
    const CString language = LanguageFile();
    SizeDialogTo(this, ReadIniRect(L"MAINFRAME", L"IDD_DLG_DVD_BURNING ", file));
    for (const Placement& p : kPlacements)
        Place(p.id, file, p.section, p.key);

    const COLORREF buttonText = SkinColour(L"GLOABLE", L"BtnTextColor", L"255,255,255");
    const COLORREF radioText = SkinColour(L"DVDISO", L"TEXTCOLOR", L"0,0,0");
    // Labels and radios read the same key; they differ in the default alone, white for labels and
    // black for radios.
    m_labelColour = SkinColour(L"DVDISO", L"TEXTCOLOR", L"255,255,255");
    SkinButton(m_okButton, "BTN_75X22", buttonText);
    SkinButton(m_cancelButton, "BTN_75X22", buttonText);
    SkinButton(m_refreshButton, "BTN_BURING_BROWSE", buttonText);
    SkinButton(m_browseButton, "BTN_BURING_BROWSE", buttonText);
    for (CQXRadioButton* radio : {&m_radioNtsc, &m_radioPal, &m_radio43, &m_radio169})
        SkinRadio(*radio, radioText);
    m_driveBox.SetSkinImage(m_pCtrlDC);
    m_discTypeBox.SetSkinImage(m_pCtrlDC);
    m_driveBox.SetReadOnlyEdit(true);
    m_discTypeBox.SetReadOnlyEdit(true);

    m_okButton.SetWindowText(ReadIniString(kTexts, L"IDS_BTN_NEXT", L"OK", language));
    m_cancelButton.SetWindowText(ReadIniString(kTexts, L"IDS_BTN_CANCEL", L"Cancel", language));
    m_refreshButton.SetWindowText(ReadIniString(kTexts, L"IDS_BTN_REFRESH", L"Refresh", language));
    m_browseButton.SetWindowText(ReadIniString(kTexts, L"IDS_BTN_BROWSE", L"Browse", language));
    m_driveGroup.SetTitle(ReadIniString(kTexts, L"IDS_DVD_BURNSET_GROUP_DRIVE", L"Drive Info", language), TRUE);
    m_televisionGroup.SetTitle(ReadIniString(kTexts, L"IDS_DVD_BURNSET_GROUP_TELEVISION", L"Television", language), TRUE);
    for (const LabelText& label : kLabelTexts)
        SetDlgItemText(label.id, ReadIniString(kTexts, label.key, label.english, language));
    CheckPair(m_radioNtsc, m_radioPal);
    CheckPair(m_radio43, m_radio169);
}

// Cancel is left out on purpose of being able to close a dialog that is shown with flag 0. The
// Refresh, Browse and OK handlers test m_bEditable again themselves.
void CDlgDVDBurning::SetEditable(int flag)
{
    const bool on = flag != 0;
    for (CQXRadioButton* radio : {&m_radioNtsc, &m_radioPal, &m_radio43, &m_radio169})
        radio->EnableWindow(on);
    EnableCombo(m_driveBox, on);
    EnableCombo(m_discTypeBox, on);
    EnableEdit(m_titleEdit, on);
    EnableEdit(m_pathEdit, on);
    for (CQKVButton* button : {&m_refreshButton, &m_okButton, &m_browseButton})
        button->EnableButton(on);
}

// Appends to the box without emptying it, which is why OnBtnRefresh resets the content first.
void CDlgDVDBurning::FillDriveList()
{
    if (!m_pDriveNames)
        return;
    // The table is 26 rows of 260 bytes, 6760 in total. Clearing it drops the names of an earlier
    // enumeration, so a burner that has gone does not reappear, and rows left unfilled read as
    // empty and are skipped below.
    std::memset(m_pDriveNames, 0, 26 * 260);
    if (m_burners.enumerate)
        m_burners.enumerate(m_pDriveNames);
    for (int i = 0; i < 26; ++i) {
        // Forces an end into the row, so a name that fills its 260 bytes is cut instead of running
        // on into the next row.
        m_pDriveNames[i][259] = 0;
        const CString name = Utf8ToWide(m_pDriveNames[i]);
        if (!name.IsEmpty())
            m_driveBox.AddString(name);
    }
    // With an empty list there is nothing to select and the index stays negative, which OnBtnOk
    // turns into its message about a missing device.
    m_driveBox.SetCurSel(0);
}

void CDlgDVDBurning::OnBtnRefresh()
{
    if (!m_bEditable)
        return;
    m_driveBox.ResetContent();
    FillDriveList();
}

// Keeps a pair exclusive by setting both sides explicitly. Clicking PAL, for instance, checks PAL
// and clears NTSC while the two aspect radios stay as they are.
void CDlgDVDBurning::CheckPair(CQXRadioButton& on, CQXRadioButton& off)
{
    on.SetChecked(1);
    off.SetChecked(0);
    on.Invalidate();
    off.Invalidate();
}

void CDlgDVDBurning::OnRadioNtsc() { CheckPair(m_radioNtsc, m_radioPal); }
void CDlgDVDBurning::OnRadioPal() { CheckPair(m_radioPal, m_radioNtsc); }
void CDlgDVDBurning::OnRadio43() { CheckPair(m_radio43, m_radio169); }
void CDlgDVDBurning::OnRadio169() { CheckPair(m_radio169, m_radio43); }

// Replaces the whole source list with the first chosen file; further chosen files are ignored. An
// empty choice returns before anything is cleared, so cancelling keeps the earlier selection.
void CDlgDVDBurning::OnBtnBrowse()
{
    if (!m_bEditable)
        return;
    const std::vector<CString> chosen =
        ChooseVideoFiles(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NODEREFERENCELINKS);
    if (chosen.empty())
        return;
    m_vecSources.clear();
    m_strFilePath.Empty();
    m_nTotalSize = 0;
    m_nDuration = 0;
    int64_t size = 0;
    if (!Files().sizeOf(chosen[0], size))
        return;
    m_nTotalSize = size;
    m_vecSources.push_back(chosen[0]);
    m_strFilePath = chosen[0];
    MEDIA_INFO info;
    Probe(m_strFilePath, info);
    // The probe gives the duration as text, which is turned into seconds here.
    m_nDuration = ParseHmsToSeconds(info.strDuration);
    m_pathEdit.SetWindowText(m_strFilePath);
}

CString CDlgDVDBurning::DriveBoxText() const
{
    CString text;
    m_driveBox.GetWindowText(text);
    return text;
}

// The framework calls this for the default OK command, such as the Enter key. Routing it to
// OnBtnOk keeps the dialog from closing without the checks.
void CDlgDVDBurning::OnOK()
{
    if (m_bEditable)
        OnBtnOk();
}

// Checks in stages and stops at the first refusal with the dialog still open: sources, title,
// drive, disc, then working space and size. The folder, drive, TV system and aspect are stored
// after the last check, but the title, duration and disc type members already change on the way,
// so they can be new even if the user then cancels.
void CDlgDVDBurning::OnBtnOk()
{
    if (!m_bEditable)
        return;
    CString field;
    m_pathEdit.GetWindowText(field);
    if (const disc_rules::Refusal r = disc_rules::CheckBurnSources(m_vecSources, field, Files())) {
        Refuse(r);
        return;
    }
    m_titleEdit.GetWindowText(m_strTitle);
    if (m_strTitle.IsEmpty())
        return Refuse(Info(L"IDS_BURN_DISC_NO_TITLES", L"Please set the disc title"));
    if (m_vecSources.empty())
        return Refuse(Info(L"IDS_BURN_DISC_NO_SOURCE_FILES", L"Please select you want to burn video files"));
    const int selected = m_driveBox.GetCurSel();
    if (selected < 0)
        return Refuse(Info(L"IDS_BURN_DISC_NO_BURN_DEVICE", L"There is no dvd burning device"));
    {
        CString entry;
        m_driveBox.GetLBText(selected, entry);
        const CStringA device = ToAnsi(entry);
        const int discType = m_burners.discType ? m_burners.discType(device) : 0;
        // This first judgement assumes a blank disc and so asks about the type alone. The blank
        // query opens the device again and is skipped when the type is already unusable. Without
        // an isBlank callback the disc counts as not blank.
        const bool writable = disc_rules::JudgeDisc(discType, true) == disc_rules::DiscVerdict::Usable;
        const bool blank = writable && m_burners.isBlank && m_burners.isBlank(device);
        // The second judgement uses the real blank answer and picks the message, so a missing disc
        // and a used one are reported differently.
        switch (disc_rules::JudgeDisc(discType, blank)) {
        case disc_rules::DiscVerdict::NoDisc:
            return Refuse(Info(L"IDS_BURN_DISC_NO_DISC", L"There is no disc in the drive"));
        case disc_rules::DiscVerdict::NotBlank:
            return Refuse(Info(L"IDS_BURN_DISC_NO_BLANKDISC", L"Please insert a blank disc"));
        case disc_rules::DiscVerdict::Usable:
            break;
        }
    }
    if (m_driveBox.GetCount() == 0)
        return Refuse(Info(L"IDS_NO_BURNDRIVE", L"Not Find Burn Drive"));

    MEDIA_INFO info;
    Probe(m_vecSources[0], info);
    // The sources may have been set by the caller and not through Browse, so the duration is
    // worked out again from the first source before space and size are judged.
    m_nDuration = ParseHmsToSeconds(info.strDuration);
    const CString workDrive = disc_rules::FindWorkDrive(Drives(), disc_rules::WorkSpaceNeeded(m_nDuration));
    m_nDiscType = m_discTypeBox.GetCurSel();
    const CString driveText = DriveBoxText();
    const bool fits = disc_rules::FitsDisc(driveText, m_nDuration, m_nDiscType);
    // When both checks fail, the working-space message is the one shown, because it is tested
    // first.
    if (workDrive.IsEmpty())
        return Refuse({kTexts, L"IDS_MESSAGE_WARNING1", L"Temporary working space is not enough.", {}});
    if (!fits)
        return Refuse({kTexts, L"IDS_MESSAGE_WARNING2", L"File is too big.", {}});
    // Saved only once the selection passed: a refused disc type is not the next dialog's default.
    if (CQuixaKVApp* app = QuixaApp())
        app->m_settings.discType = m_nDiscType;

    m_strVideoTsFolder = workDrive + L"\\KvTemp\\VIDEO_TS\\";
    m_nDriveIndex = selected;
    m_strDrive = driveText;
    if (CQuixaKVApp* app = QuixaApp())
        app->m_lastBurnFolder = m_strDrive;
    // CheckPair keeps one radio of a pair checked, so testing a single one is enough: not NTSC
    // means PAL, and below not 4:3 means 16:9.
    m_strTvSystem = m_radioNtsc.IsChecked() ? L"ntsc" : L"pal";
    m_dAspect = m_radio43.IsChecked() ? 1.3333 : 1.7777;
    // The base version is called directly, because this class's own OnOK would lead back into
    // OnBtnOk.
    CDialogEx::OnOK();
}

// The tested ids are the six in kLabelIds, 1311 to 1315 and 1320. A new label needs its id here as
// well to get the skin's colour.
HBRUSH CDlgDVDBurning::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    const int id = control ? control->GetDlgCtrlID() : 0;
    if ((id >= 1311 && id <= 1315) || id == 1320)
        return PaintLabel(dc, m_labelColour);
    return CDialogEx::OnCtlColor(dc, control, type);
}
