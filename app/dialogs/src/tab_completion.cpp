// The Completion page of the options dialog: output folder, completion notice, sound and the
// close-after-all switch.
#include "dialogs/options_dlg.h"

#include "dialogs/quixa_file_dialog.h"

#include "options_page_helpers.h"

#include "app_access.h"

#include "skinkit/browse_dialog.h"

#include "gui/shellapi.h"

#include <vector>

namespace {

// Lets the user edit the completion options on members copied from the stored settings. The
// constructor takes the copies, OnInitDialog binds and fills the controls, and the handlers then
// keep members and controls in step, leaving decisions on values to option_rules. The output
// folders are different: History gives the application's own list, so a folder added by OnBrowse
// is in it at once, and FillFolderList then matches rows, selection and m_chosenFolder.
// OnInitDialog splits the sound path into folder and name, and GetSoundFile joins them again.
constexpr const wchar_t* kTexts = L"OptionDlg";
constexpr int kFolderList = 1024;
constexpr int kSeconds = 1084;
constexpr int kSpin = 1182;
constexpr int kSoundField = 1096;
constexpr int kSoundButton = 1266;
// Counted in characters: it sizes the buffer and is also given to the dialog as nMaxFile, so the
// two must stay equal.
constexpr DWORD kSoundBuffer = 5200;

CQuixaKVApp* App()
{
    return QuixaApp();
}

} // namespace

using namespace dialogs_detail;
using namespace options_detail;

// EN_CHANGE also arrives when code sets the text of the seconds field, which OnSpin relies on and
// OnSecondsChanged guards against.
BEGIN_MESSAGE_MAP(CTabCompletion, CDialog)
    ON_WM_ERASEBKGND()
    ON_CONTROL(CBN_SELCHANGE, kFolderList, OnFolderSelected)
    ON_BN_CLICKED(1025, OnBrowse)
    ON_BN_CLICKED(1023, OnOpen)
    ON_BN_CLICKED(1083, OnNotificationBox)
    ON_BN_CLICKED(1087, OnSoundBox)
    ON_BN_CLICKED(1089, OnCloseBox)
    ON_CONTROL(EN_CHANGE, kSeconds, OnSecondsChanged)
    ON_NOTIFY(UDN_DELTAPOS, kSpin, OnSpin)
    ON_BN_CLICKED(kSoundButton, OnSoundFile)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CTabCompletion::CTabCompletion() : CDialog(197)
{
    const UserBaseSettings& s = StoredSettings();
    m_showNotification = s.showNotification;
    m_optionTime = s.optionTime;
    // The text is derived from the number, and OnSecondsChanged later uses it as the last accepted
    // text to fall back on.
    m_secondsText.Format(L"%d", m_optionTime);
    m_playSound = s.playSound;
    m_closeAfterAll = s.shutDownAfterConversions;
    m_soundPath = s.soundPath;
}

void CTabCompletion::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kFolderList, m_folderList);
    DDX_Control(dx, kSoundField, m_soundField);
    DDX_Control(dx, 1083, m_notificationBox);
    DDX_Control(dx, 1087, m_soundBox);
    DDX_Control(dx, 1089, m_closeBox);
    DDX_Control(dx, kSeconds, m_secondsField);
    DDX_Control(dx, 1025, m_browseButton);
    DDX_Control(dx, 1023, m_openButton);
    DDX_Control(dx, kSoundButton, m_soundButton);
    DDX_Control(dx, kSpin, m_spin);
    DDX_Control(dx, 1079, m_group);
    DDX_Control(dx, 1022, m_folderLabel);
    DDX_Control(dx, 1086, m_secondsLabel);
    DDX_Control(dx, 1088, m_soundLabel);
    // Only these three values are exchanged. The sound and close boxes are read by their click
    // handlers, and their ticks are set with SetChecked.
    DDX_Check(dx, 1083, m_showNotification);
    DDX_Text(dx, kSeconds, m_secondsText);
    DDX_Text(dx, kSoundField, m_soundPath);
}

std::list<CString>& CTabCompletion::History()
{
    // Returned as a reference, so changes made through it reach the application's list directly;
    // m_ownHistory serves when there is no application object.
    return App() ? App()->m_outputFolderHistory : m_ownHistory;
}

CString CTabCompletion::DefaultOutputFolder() const
{
    return App() ? App()->m_documentsFolder : CString();
}

BOOL CTabCompletion::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_folderList.LoadSkinColors();
    if (m_skin.controls)
        m_folderList.SetSkinImage(m_skin.controls);

    // A folder owner's current folder comes before the stored default. FillFolderList may still
    // replace it with an entry from the list.
    m_chosenFolder = m_folderOwner ? m_folderOwner->GetOutputDirectory() : StoredSettings().defaultDirectory;
    FillFolderList();

    EnableSeconds(m_showNotification != 0);
    EnableSound(m_playSound != 0);
    // Only the output folder controls are locked here; the notice and sound options stay usable.
    if (!m_editable)
        for (int id : {1022, kFolderList, 1025})
            if (CWnd* control = GetDlgItem(id))
                control->EnableWindow(FALSE);
    m_folderLabel.SetEnabledLook(m_editable != 0);

    // Filled in before the split below, which would otherwise have no path to work on.
    if (m_soundPath.IsEmpty())
        m_soundPath = option_rules::kDefaultSoundPath;
    const option_rules::SoundPathParts parts = option_rules::SplitSoundPath(m_soundPath);
    if (App())
        App()->m_soundFolder = parts.folder;
    // The tooltip keeps the full path while m_soundPath is cut to the name, so the UpdateData that
    // follows shows just the name in the field.
    m_soundTip = m_soundPath;
    m_soundPath = parts.name;
    m_startFolder = parts.folder;
    UpdateData(FALSE);

    if (m_tooltip.Create(this)) {
        m_tooltip.Activate(TRUE);
        m_tooltip.SetTipBkColor(m_skin.text);
        m_tooltip.AddTool(&m_soundField, m_soundTip.GetString());
    }
    // Created hidden; OnSecondsChanged shows it when a text is refused.
    m_secondsTip.Create(&m_secondsField);
    m_secondsTip.HideTipWindow();

    ApplySkinLayout();
    m_closeBox.SetChecked(m_closeAfterAll);
    m_soundBox.SetChecked(m_playSound);
    m_notificationBox.SetChecked(m_showNotification);
    return TRUE;
}

void CTabCompletion::ApplySkinLayout()
{
    const CString file = ControlFile(L"TabCompletion");
    SizePage(this, file);
    Place(this, 1079, file, L"IDG_OPTION_CONVERSION_FINISH  ");
    Place(this, kFolderList, file, L"IDCB_OUTPUT_DIR ");
    const COLORREF buttonText = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", SkinFile());
    SkinButton(m_browseButton, m_skin.background, m_skin.controls, Place(this, 1025, file, L"IDB_SELECT_DIR "),
               "BTN_24X22", buttonText);
    SkinButton(m_openButton, m_skin.background, m_skin.controls, Place(this, 1023, file, L"IDB_OPEN "), "BTN_51X22",
               buttonText);
    SkinButton(m_soundButton, m_skin.background, m_skin.controls, Place(this, kSoundButton, file, L"IDC_SOUND_SELECT "),
               "BTN_24X22", buttonText);
    for (CQKVButton* button : {&m_browseButton, &m_openButton, &m_soundButton})
        button->SetTextFont(&m_skin.font);

    const struct {
        CQXCheckBox* box;
        int id;
        const wchar_t* key;
    } boxes[] = {{&m_notificationBox, 1083, L"IDC_CHECK_SHOW_NOTIFICATION "},
                 {&m_soundBox, 1087, L"IDC_CHECK_PLAY_SOUND "},
                 {&m_closeBox, 1089, L"IDC_CHECK_CLOSE_QXKV "}};
    for (const auto& b : boxes) {
        SkinGlyph(*b.box, m_skin, Place(this, b.id, file, b.key), "Check_Button");
        b.box->SetTextColors(m_skin.text, ReadIniColor(L"GLOABLE", L"DisTextColor", L"0,0,0", SkinFile()));
    }
    Place(this, kSeconds, file, L"IDC_EDIT_SEC ");
    Place(this, kSoundField, file, L"IDC_EDIT_SOUND ");
    for (CQXEditCtrl* field : {&m_secondsField, &m_soundField}) {
        field->LoadSkinColors();
        field->SetFont(&m_skin.font);
    }
    const SkinRect spin = Place(this, kSpin, file, L"IDC_SPIN_TIME ");
    const SkinRect arrows = SkinPosition("Button", "Spin_Button");
    m_spin.SetArrowImage(m_skin.controls, arrows.left, arrows.top, arrows.right, arrows.bottom);
    if (m_skin.background)
        m_spin.SetBackgroundImage(m_skin.background, spin.left, spin.top, spin.Width(), spin.Height());
    SkinStatic(m_folderLabel, m_skin, Place(this, 1022, file, L"IDS_OUTPUT_DIR "), &m_skin.font);
    SkinStatic(m_secondsLabel, m_skin, Place(this, 1086, file, L"IDS_SHOW_NOTIFICAION_FOLLOW "), &m_skin.font);
    SkinStatic(m_soundLabel, m_skin, Place(this, 1088, file, L"IDS_PLAY_SOUND_FOLLOW "), &m_skin.font);
    for (CQXKVStatic* label : {&m_folderLabel, &m_secondsLabel, &m_soundLabel})
        label->SetTextColors(m_skin.text, ReadIniColor(L"GLOABLE", L"DisTextColor", L"0,0,0", SkinFile()));
}

// Entries of the folder list are not touched here: FillFolderList translates its markers itself,
// reading LanguageFile().
void CTabCompletion::LoadTexts(const CString& language)
{
    // The group text goes in twice: as the window text of control 1079 and as the title of
    // m_group, which is bound to the same control.
    SetDlgItemText(1079, ReadIniString(kTexts, L"IDG_OPTION_CONVERSION_FINISH", L"Conversion Completion Settings", language));
    m_group.SetTitle(ReadIniString(kTexts, L"IDG_OPTION_CONVERSION_FINISH", L"Conversion Completion Setting", language),
                     TRUE);
    m_folderLabel.SetText(ReadIniString(kTexts, L"IDS_OUTPUT_DIR", L"Output Directory:", language));
    m_openButton.SetWindowText(ReadIniString(kTexts, L"IDB_OPEN", L"Open", language));
    SetDlgItemText(1083, ReadIniString(kTexts, L"IDC_CHECK_SHOW_NOTIFICATION", L"Show notification for", language));
    m_secondsLabel.SetText(
        ReadIniString(kTexts, L"IDS_SHOW_NOTIFICAION_FOLLOW", L"seconds when a converson is done.", language));
    SetDlgItemText(1087, ReadIniString(kTexts, L"IDC_CHECK_PLAY_SOUND", L"Play sound", language));
    m_soundLabel.SetText(ReadIniString(kTexts, L"IDS_PLAY_SOUND_FOLLOW", L"when a conversion is done.", language));
    SetDlgItemText(1089, ReadIniString(kTexts, L"IDC_CHECK_CLOSE_QXKV",
                                       L"Close Lumora Video Converter Pro 3 Program after completing all conversions.",
                                       language));
}

void CTabCompletion::FillFolderList()
{
    const std::list<CString>& history = History();
    m_folderList.ResetContent();
    const CString language = LanguageFile();
    const size_t count = history.size();
    size_t index = 0;
    for (const CString& entry : history) {
        // The last two history entries are commands, not folders, and show a translated text. With
        // 5 entries, indexes 3 and 4 are the markers.
        const bool marker = index + 2 >= count;
        // Rows must stand in the order of the history, because OnFolderSelected uses the row
        // number as the position in it.
        m_folderList.AddString(marker ? ReadIniString(L"QuixaKVDialog", entry, entry, language) : entry);
        ++index;
    }
    const int selected = option_rules::FolderListIndex(history, m_chosenFolder);
    m_folderList.SetCurSel(selected);
    // std::next needs a position inside the history, so an empty one is tested first. If the
    // selected entry is not the chosen folder, the entry takes its place.
    if (!history.empty() && *std::next(history.begin(), selected) != m_chosenFolder)
        m_chosenFolder = *std::next(history.begin(), selected);
}

void CTabCompletion::OnFolderSelected()
{
    const std::list<CString>& history = History();
    const int selected = m_folderList.GetCurSel();
    if (selected < 0 || selected >= static_cast<int>(history.size()))
        return;
    // Copied rather than referenced, because the branches below can change the list. The raw entry
    // is compared, not the translated row text.
    const CString entry = *std::next(history.begin(), selected);
    if (entry == option_rules::kBrowseMarker) {
        OnBrowse();
    } else if (entry == option_rules::kClearMarker) {
        if (m_folderOwner)
            m_folderOwner->ClearOutputFolderHistory();
        const CString defaultFolder = DefaultOutputFolder();
        // history refers to the live list, so this looks at the entries as the clearing left them.
        const bool holdsDefault = std::find(history.begin(), history.end(), defaultFolder) != history.end();
        if (holdsDefault) {
            m_chosenFolder = defaultFolder;
            if (m_folderOwner)
                m_folderOwner->LoadOutputFolderHistory(History(), defaultFolder);
            FillFolderList();
        }
    } else {
        m_chosenFolder = entry;
    }
}

void CTabCompletion::OnBrowse()
{
    if (!UpdateData(TRUE))
        return;
    CString current;
    m_folderList.GetWindowText(current);
    m_chosenFolder = current;
    CXTPBrowseDialog browse(this);
    browse.SetTitle(ReadIniString(kTexts, L"IDB_SELECT_DIR", L"Select Your Directory", LanguageFile()));
    if (!m_chosenFolder.IsEmpty())
        browse.SetSelPath(m_chosenFolder);
    if (browse.DoModal() == IDOK) {
        m_chosenFolder = browse.GetSelPath();
        std::list<CString>& history = History();
        // A new folder goes to the front, which keeps the two markers at the end where
        // FillFolderList expects them; a folder already present is not added twice.
        if (std::find(history.begin(), history.end(), m_chosenFolder) == history.end())
            history.push_front(m_chosenFolder);
    }
    FillFolderList();
}

void CTabCompletion::OnOpen()
{
    CString folder;
    m_folderList.GetWindowText(folder);
    // Only an existing folder goes to the shell.
    const DWORD attributes = GetFileAttributesW(folder);
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it needs its own
    // test.
    if (folder.IsEmpty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    ::ShellExecuteW(nullptr, L"explore", folder, nullptr, nullptr, SW_SHOWNORMAL);
}

// The spin control's greyed look is separate from its enabled state, so both are set and the
// control is redrawn.
void CTabCompletion::EnableSeconds(bool on)
{
    m_secondsField.EnableWindow(on);
    m_spin.EnableWindow(on);
    m_spin.SetEnabledLook(on);
    m_spin.Invalidate(TRUE);
}

void CTabCompletion::EnableSound(bool on)
{
    m_soundField.EnableWindow(on);
    m_soundButton.EnableWindow(on);
}

void CTabCompletion::OnNotificationBox()
{
    m_showNotification = m_notificationBox.IsChecked() ? 1 : 0;
    EnableSeconds(m_showNotification != 0);
}

void CTabCompletion::OnSoundBox()
{
    m_playSound = m_soundBox.IsChecked() ? 1 : 0;
    EnableSound(m_playSound != 0);
}

void CTabCompletion::OnCloseBox()
{
    m_closeAfterAll = m_closeBox.IsChecked() ? 1 : 0;
}

void CTabCompletion::OnSecondsChanged()
{
    // Putting a text back changes the field again; that text was accepted before. Only the
    // seconds are exchanged here: the other fields may not have been filled yet.
    if (m_inSecondsChange)
        return;
    // No path may leave between here and the last line, or later changes would be ignored.
    m_inSecondsChange = true;
    m_secondsField.LimitText(2);
    // Taken before the read below overwrites m_secondsText, so that ApplySecondsText can compare
    // the new text with the old.
    const CString previous = m_secondsText;
    GetDlgItemText(kSeconds, m_secondsText);
    const option_rules::SecondsOutcome outcome = option_rules::ApplySecondsText(m_secondsText, previous, m_optionTime);
    m_optionTime = outcome.optionTime;
    if (!outcome.accepted) {
        m_secondsText = outcome.text;
        SetDlgItemText(kSeconds, m_secondsText);
        m_secondsTip.SetTipColors(RGB(255, 255, 255), RGB(0, 0, 0));
        m_secondsTip.SetMargins(CSize(2, 2));
        m_secondsTip.SetTipText(nullptr, ReadIniString(kTexts, L"IDS_CONTENT_QUIXA",
                                                       L"please input a number between 0 and 60.", LanguageFile()));
        CRect field;
        m_secondsField.GetWindowRect(&field);
        m_secondsTip.ShowTipWindow(CPoint(field.left - 5, field.bottom + 5), 5000);
    }
    // Setting a text puts the caret at the start; this moves it behind the last character for
    // further typing.
    const int length = m_secondsText.GetLength();
    m_secondsField.SetSel(length, length);
    m_secondsField.SendMessage(EM_SCROLLCARET);
    ReleaseCapture();
    // Three characters are allowed until the next change, so a third one typed reaches this
    // handler and is judged instead of being dropped by the field.
    m_secondsField.LimitText(3);
    m_inSecondsChange = false;
}

void CTabCompletion::OnSpin(NMHDR* header, LRESULT* result)
{
    const auto* step = reinterpret_cast<NMUPDOWN*>(header);
    m_optionTime = option_rules::SpinSeconds(step->iDelta, m_optionTime);
    m_spin.SetPressedArrow(step->iDelta < 0 ? -1 : 1);
    CString text;
    text.Format(L"%d", m_optionTime);
    // Raises EN_CHANGE, so OnSecondsChanged brings m_secondsText into line with the new number.
    m_secondsField.SetWindowText(text);
    *result = 0;
}

CString CTabCompletion::GetSoundFile()
{
    // Not a plain getter: m_soundPath holds the joined path afterwards, while the field keeps its
    // text.
    m_soundPath = option_rules::JoinSoundPath(m_startFolder, m_soundPath);
    return m_soundPath;
}

void CTabCompletion::OnSoundFile()
{
    CQuixaFileDialog dialog(L"Windows Audio Format (*.wav)|*.wav|");
    // Zeroed, since the dialog takes a buffer that does not start with a zero as a file name to
    // begin with.
    std::vector<wchar_t> names(kSoundBuffer, L'\0');
    dialog.m_ofn.lpstrFile = names.data();
    dialog.m_ofn.nMaxFile = kSoundBuffer;
    const CString programFolder = App() ? App()->m_paths.programFolder : CString();
    // folder must live until DoModal returns, because the dialog structure only points at its
    // characters.
    const CString folder = option_rules::SoundDialogFolder(GetSoundFile(), programFolder);
    if (!folder.IsEmpty())
        dialog.m_ofn.lpstrInitialDir = folder.GetString();
    if (dialog.DoModal() != IDOK)
        return;
    for (POSITION pos = dialog.GetStartPosition(); pos;) {
        m_soundPath = dialog.GetNextPathName(pos);
        SetDlgItemText(kSoundField, m_soundPath);
    }
}

void CTabCompletion::Reset()
{
    const option_rules::ResetValues& r = option_rules::kResetValues;
    m_showNotification = r.showNotification;
    m_playSound = r.playSound;
    m_closeAfterAll = r.closeAfterAll;
    m_optionTime = r.optionTime;
    m_secondsText = r.secondsText;
    m_soundPath = r.soundPath;
    m_notificationBox.SetChecked(m_showNotification);
    m_soundBox.SetChecked(m_playSound);
    m_closeBox.SetChecked(m_closeAfterAll);
    CString folder;
    // The folder changes only when ResetOutputFolder reports one; the list is then refilled to
    // select it.
    if (option_rules::ResetOutputFolder(History(), &folder)) {
        m_chosenFolder = folder;
        FillFolderList();
    }
    EnableSeconds(true);
    EnableSound(true);
}

void CTabCompletion::CloseFolderList()
{
    // The handle test covers a call made before the list window exists.
    if (m_folderList.GetSafeHwnd())
        m_folderList.ShowDropDown(FALSE);
}

bool CTabCompletion::SecondsTipVisible() const
{
    return m_secondsTip.GetSafeHwnd() && ::IsWindowVisible(m_secondsTip.m_hWnd);
}

void CTabCompletion::FollowFrame(CPoint clientOrigin)
{
    if (!SecondsTipVisible())
        return;
    // The tip is moved by hand and keeps its size: an origin of (100, 200) puts it at (322, 347).
    CRect tip;
    m_secondsTip.GetWindowRect(&tip);
    m_secondsTip.MoveWindow(clientOrigin.x + 222, clientOrigin.y + 147, tip.Width(), tip.Height());
}

BOOL CTabCompletion::PreTranslateMessage(MSG* msg)
{
    // Comes first, as the returns below would keep messages from the tooltip.
    if (m_tooltip.GetSafeHwnd())
        m_tooltip.RelayEvent(msg);
    // Enter and Escape would otherwise reach the standard dialog handling, which treats them as OK
    // and Cancel.
    if (msg->message == WM_KEYDOWN
        && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_DOWN))
        return TRUE;
    // Takes single notches only, without Ctrl, Shift or a mouse button held: a delta of 120 or
    // -120 passes, 240 does not. The last test rules out a match of two null handles when nothing
    // has the focus.
    if (msg->message == WM_MOUSEWHEEL && GET_KEYSTATE_WPARAM(msg->wParam) == 0
        && std::abs(static_cast<int>(GET_WHEEL_DELTA_WPARAM(msg->wParam))) == WHEEL_DELTA
        && ::GetFocus() == m_folderList.InnerEdit().GetSafeHwnd() && m_folderList.InnerEdit().GetSafeHwnd()) {
        const int count = m_folderList.GetCount();
        const int next = option_rules::WheelFolderIndex(m_folderList.GetCurSel(),
                                                        GET_WHEEL_DELTA_WPARAM(msg->wParam), count);
        if (next != m_folderList.GetCurSel())
            m_folderList.SetCurSel(next);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CTabCompletion::OnMouseMove(UINT, CPoint)
{
    // The page gets mouse moves only outside its child controls, so a list still marked as hovered
    // has been left and is told so.
    if (m_folderList.IsHovered()) {
        m_folderList.SendMessage(WM_MOUSELEAVE);
        m_folderList.Invalidate(FALSE);
    }
}

void CTabCompletion::OnLButtonDown(UINT, CPoint)
{
    CloseFolderList();
}

BOOL CTabCompletion::OnEraseBkgnd(CDC* dc)
{
    m_skin.Erase(this, dc);
    return TRUE;
}
