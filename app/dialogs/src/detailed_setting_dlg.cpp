// The detailed settings dialog: start-up, the boxes, Reset, OK and its layout.
#include "dialogs/detailed_setting_dlg.h"

#include "dialogs/profile_dialog_templates.h"

#include "profile_dialog_common.h"
#include "profile_texts.h"

#include "app_object/quixa_app.h"

#include "gui/resources.h"

using namespace profile_texts;
using profile_common::ClientRectOf;

namespace {

// Runs the detailed settings of one profile, from filling the nine boxes to saving the result.
// Video choices go straight from a box into m_sel, while audio choices pass through AudioRules,
// whose list models ShowAudioBoxes copies back into the boxes. OnInitDialog keeps the original
// extension and codec names before they are put in capitals for display, and RecordToSave restores
// them. OnOK compares m_sel with the profile's defaults and then closes, updates a user-defined
// profile, or leads to the name dialog; a save that fails leaves this dialog open.
constexpr UINT kRepaintBoxesMessage = WM_USER + 129;

CString Upper(CString text)
{
    text.MakeUpper();
    return text;
}

// Entries are added in the order of item.choices, and that order must hold: the video handlers
// store the box position directly as an index into that list. A selection of -1 leaves the box
// without one.
void Fill(CQXComboBox& box, const PARAM_ITEM& item, const wchar_t* unit, int selection)
{
    box.ResetContent();
    for (int i = 0; i < item.choices.GetSize(); ++i)
        box.AddString(item.choices[i] + unit);
    box.SetCurSel(selection);
    box.Invalidate(TRUE);
}

void Select(CQXComboBox& box, int selection)
{
    box.SetCurSel(selection);
    box.Invalidate(TRUE);
}

} // namespace

BEGIN_MESSAGE_MAP(CDetailedSettingDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_BN_CLICKED(1038, OnReset)
    ON_BN_CLICKED(1155, OnSaveAs)
    ON_CONTROL(CBN_SELCHANGE, 1043, OnFormatChanged)
    ON_CONTROL(CBN_SELCHANGE, 1044, OnVideoCodecChanged)
    ON_CONTROL(CBN_SELCHANGE, 1046, OnVideoBitrateChanged)
    ON_CONTROL(CBN_SELCHANGE, 1048, OnSizeChanged)
    ON_CONTROL(CBN_SELCHANGE, 1049, OnFrameRateChanged)
    ON_CONTROL(CBN_SELCHANGE, 1047, OnAudioCodecChanged)
    ON_CONTROL(CBN_SELCHANGE, 1051, OnChannelChanged)
    ON_CONTROL(CBN_SELCHANGE, 1053, OnSampleRateChanged)
    ON_CONTROL(CBN_SELCHANGE, 1054, OnAudioBitrateChanged)
    ON_MESSAGE(kRepaintBoxesMessage, OnRepaintBoxes)
END_MESSAGE_MAP()

CDetailedSettingDlg::CDetailedSettingDlg(CWnd* parent) : CDialog(kDetailedSettingDialogId, parent)
{
    RegisterProfileDialogTemplates();
    // The rules call this from inside a rebuild, so the message appears before ShowAudioBoxes has
    // copied the new lists. It can also come during start-up or Reset, since both run
    // ApplyAudioDefaults. Capturing `this` is sound because m_rules is a member and ends with the
    // dialog.
    m_rules.SetEmptyReport([this](AudioRules::Empty which) {
        if (which == AudioRules::Empty::SampleRate)
            Ask(7, Text(kDetailSection, L"IDS_MSG_SAMPLERATE_MATCH",
                        L"Can't find suitable Sample rate, please select another Audio Bitrate!"));
        else
            Ask(7, Text(kDetailSection, L"IDS_MSG_AUDIOBITRATE_MATCH",
                        L"Can't find suitable Audio Bitrate, please select another Sample rate!"));
    });
}

CDetailedSettingDlg::~CDetailedSettingDlg() = default;

// Null for either context changes nothing and returns false. The dialog does not own the contexts;
// they must live as long as it paints.
bool CDetailedSettingDlg::SetBackgroundDC(CDC* background, CDC* image)
{
    if (!background || !image)
        return false;
    m_background = background;
    m_image = image;
    return true;
}

// Type 8 is used for the questions whose answer is compared with IDOK, type 7 for the notices
// whose answer is ignored.
int CDetailedSettingDlg::Ask(int type, const CString& text)
{
    return ShowMessage(this, m_background, m_image, type, text);
}

// The order has to match boxIds in DoDataExchange, which attaches the controls by this index. The
// index must be 0 to 8; it is not checked.
CQXComboBox* CDetailedSettingDlg::Boxes(int index)
{
    CQXComboBox* boxes[] = {&m_formatBox,     &m_videoCodecBox, &m_videoBitrateBox, &m_sizeBox,        &m_frameRateBox,
                            &m_audioCodecBox, &m_channelBox,    &m_sampleRateBox,   &m_audioBitrateBox};
    return boxes[index];
}

void CDetailedSettingDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1040, m_videoGroup);
    DDX_Control(dx, 1041, m_audioGroup);
    DDX_Control(dx, 1039, m_frameGroup);
    // The labels are not in the order of the boxes: label 2 belongs to the size and box 2 to the
    // video bitrate, label 6 to the sample rate and box 6 to the channels. Use the indexes of
    // LoadTexts for labels and those of Boxes for boxes.
    const int labelIds[] = {1042, 1009, 1014, 1011, 1013, 1012, 1052, 1050, 1016};
    for (int i = 0; i < 9; ++i)
        DDX_Control(dx, labelIds[i], m_labels[i]);
    const int boxIds[] = {1043, 1044, 1046, 1048, 1049, 1047, 1051, 1053, 1054};
    for (int i = 0; i < 9; ++i)
        DDX_Control(dx, boxIds[i], *Boxes(i));
    DDX_Control(dx, 1038, m_resetButton);
    DDX_Control(dx, 1155, m_saveAsButton);
    DDX_Control(dx, IDOK, m_okButton);
    DDX_Control(dx, IDCANCEL, m_cancelButton);
}

BOOL CDetailedSettingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HICON icon = ::LoadIconResource(AfxGetInstanceHandle(), 128)) {
        SetIcon(icon, TRUE);
        SetIcon(icon, FALSE);
    }
    ApplySkinLayout();
    m_videoGroup.SetTitle(Text(kDetailSection, L"IDG_VIDEO_PARAMETERS", L"Video Parameters"), TRUE);
    m_audioGroup.SetTitle(Text(kDetailSection, L"IDG_AUDIO_PARAMETERS", L"Audio Parameters"), TRUE);
    if (!m_userDefined)
        m_saveAsButton.ShowWindow(SW_HIDE);
    // Without video parameters the four video boxes are disabled, and FillParameterBoxes leaves
    // them empty. With m_oggVideo set, codec and frame rate remain in use.
    if (m_noVideoBitrate && !m_oggVideo) {
        for (CQXComboBox* box : {&m_videoCodecBox, &m_sizeBox, &m_videoBitrateBox, &m_frameRateBox}) {
            box->SetDisabledLook(true);
            box->EnableWindow(FALSE);
        }
    }
    SetWindowText(Text(kDetailSection, L"IDD_TITLE", L"Detailed Settings"));
    // Both copies must be taken before FillParameterBoxes, which puts the extension and the video
    // codec names of m_profile in capitals.
    m_libraryExtension = m_profile.FileExt;
    m_libraryVideoCodecs.Copy(m_profile.VideoCodec.choices);
    // FillParameterBoxes already reads m_sel, so the selections are loaded here although
    // ApplyProfileDefaults loads them again.
    LoadSelectionsFromProfile(m_profile, m_sel);
    FillParameterBoxes();
    LoadTexts();
    // Needed at start-up as well as for Reset: up to here just the audio codec list exists, and
    // this call builds the channel, sample rate and bitrate lists.
    ApplyProfileDefaults();
    // TRUE lets Windows give the focus to the first control that can take it.
    return TRUE;
}

void CDetailedSettingDlg::LoadTexts()
{
    struct Line {
        int label;
        const wchar_t* key;
        const wchar_t* english;
    };
    // The first number is an index into m_labels, in the order of labelIds, and not a control id.
    // The English text is passed along as the default.
    const Line lines[] = {
        {0, L"IDS_FORMAT", L"Format:"},           {2, L"IDS_DEFINITION", L"Size:"},
        {1, L"IDS_VIDEO_CODEC", L" Codec:"},      {3, L"IDS_VIDEO_BITRATE", L"Video Bitrate:"},
        {4, L"IDS_FRAME_RATE", L"Frame Rate:"},   {5, L"IDS_AUDIO_CODEC", L"Codec:"},
        {6, L"IDS_SAMPLE_RATE", L"Sample Rate:"}, {7, L"IDS_CHANNEL", L"Channel:"},
        {8, L"IDS_AUDIO_BITRATE", L"Bitrate:"},
    };
    for (const Line& line : lines) {
        m_labels[line.label].SetText(Text(kDetailSection, line.key, line.english));
        m_labels[line.label].Refresh();
    }
    m_videoGroup.SetWindowText(Text(kDetailSection, L"IDG_VIDEO_PARAMETERS", L"Video Parameters"));
    m_audioGroup.SetWindowText(Text(kDetailSection, L"IDG_AUDIO_PARAMETERS", L"Audio Parameters"));
    m_resetButton.SetWindowText(Text(kDetailSection, L"IDB_RESET", L"Reset"));
    m_okButton.SetWindowText(Text(kDetailSection, L"IDOK ", L"OK"));
    m_cancelButton.SetWindowText(Text(kDetailSection, L"IDCANCEL ", L"Cancel"));
    m_saveAsButton.SetWindowText(Text(kDetailSection, L"IDC_SAVE_AS ", L"Save As"));
}

void CDetailedSettingDlg::FillParameterBoxes()
{
    // Changes the profile itself and not just the shown text, so saving has to go through
    // RecordToSave. An extension "mp4" gives the single entry "File-MP4".
    m_profile.FileExt.MakeUpper();
    m_formatBox.ResetContent();
    m_formatBox.AddString(L"File-" + m_profile.FileExt);
    Select(m_formatBox, m_sel.format);
    const auto upperCodecs = [this] {
        for (int i = 0; i < m_profile.VideoCodec.choices.GetSize(); ++i)
            m_profile.VideoCodec.choices[i].MakeUpper();
    };
    if (!m_noVideoBitrate) {
        upperCodecs();
        Fill(m_videoCodecBox, m_profile.VideoCodec, L"", m_sel.videoCodec);
        Fill(m_videoBitrateBox, m_profile.VideoBitrate, L" kbps", m_sel.videoBitrate);
        Fill(m_sizeBox, m_profile.Size, L"", m_sel.size);
        Fill(m_frameRateBox, m_profile.VideoFramRate, L" fps", m_sel.frameRate);
    } else if (m_oggVideo) {
        upperCodecs();
        Fill(m_videoCodecBox, m_profile.VideoCodec, L"", m_sel.videoCodec);
        Fill(m_frameRateBox, m_profile.VideoFramRate, L" fps", m_sel.frameRate);
        m_videoBitrateBox.SetDisabledLook(true);
        m_sizeBox.SetDisabledLook(true);
    }
    m_rules.RebuildAudioCodecList();
    ShowAudioBoxes();
}

// Puts the boxes back to the profile's defaultIndex values. The video boxes just get a new
// selection, because their entries do not change after filling; the audio lists depend on the
// choices and are rebuilt. m_sel must be loaded before ApplyAudioDefaults, which works from it.
void CDetailedSettingDlg::ApplyProfileDefaults()
{
    LoadSelectionsFromProfile(m_profile, m_sel);
    Select(m_formatBox, m_sel.format);
    if (!m_noVideoBitrate) {
        Select(m_videoCodecBox, m_sel.videoCodec);
        Select(m_videoBitrateBox, m_sel.videoBitrate);
        Select(m_sizeBox, m_sel.size);
        Select(m_frameRateBox, m_sel.frameRate);
    } else if (m_oggVideo) {
        Select(m_videoCodecBox, m_sel.videoCodec);
        Select(m_frameRateBox, m_sel.frameRate);
        m_videoBitrateBox.SetDisabledLook(true);
        m_sizeBox.SetDisabledLook(true);
    }
    m_rules.ApplyAudioDefaults();
    ShowAudioBoxes();
}

// Makes the four audio boxes equal to their models in entries, order and selection. AudioChoice
// depends on this, because it uses a box position as a model position.
void CDetailedSettingDlg::ShowAudioBoxes()
{
    const std::pair<CQXComboBox*, const ComboModel*> pairs[] = {{&m_audioCodecBox, &m_rules.codecBox},
                                                                {&m_channelBox, &m_rules.channelBox},
                                                                {&m_sampleRateBox, &m_rules.sampleRateBox},
                                                                {&m_audioBitrateBox, &m_rules.bitrateBox}};
    for (const auto& [box, model] : pairs) {
        // Texts are read only when the counts agree, so GetLBText stays within the box. A box that
        // already matches keeps its entries and just gets the selection and a repaint.
        bool same = box->GetCount() == model->Count();
        for (int i = 0; same && i < model->Count(); ++i) {
            CString text;
            box->GetLBText(i, text);
            same = text == model->Text(i);
        }
        if (!same) {
            box->ResetContent();
            for (const CString& text : model->Entries())
                box->AddString(text);
        }
        box->SetCurSel(model->Selection());
        box->Invalidate(TRUE);
    }
}

// The model must take over the box's position before the handler runs, since the handler reads its
// choice from the model. All four boxes are refreshed afterwards because one choice can change the
// lists and selections of the others.
void CDetailedSettingDlg::AudioChoice(CQXComboBox& box, ComboModel& model, void (AudioRules::*handler)())
{
    box.Invalidate(TRUE);
    model.Select(box.GetCurSel());
    (m_rules.*handler)();
    ShowAudioBoxes();
}

// The format is kept in m_sel but takes no part in SelectionsChanged, so it alone never leads to a
// save.
void CDetailedSettingDlg::OnFormatChanged()
{
    m_formatBox.Invalidate(TRUE);
    m_sel.format = m_formatBox.GetCurSel();
}

void CDetailedSettingDlg::OnVideoCodecChanged()
{
    m_videoCodecBox.Invalidate(TRUE);
    m_sel.videoCodec = m_videoCodecBox.GetCurSel();
}

void CDetailedSettingDlg::OnVideoBitrateChanged()
{
    m_videoBitrateBox.Invalidate(TRUE);
    m_sel.videoBitrate = m_videoBitrateBox.GetCurSel();
}

void CDetailedSettingDlg::OnSizeChanged()
{
    m_sizeBox.Invalidate(TRUE);
    m_sel.size = m_sizeBox.GetCurSel();
}

void CDetailedSettingDlg::OnFrameRateChanged()
{
    m_frameRateBox.Invalidate(TRUE);
    m_sel.frameRate = m_frameRateBox.GetCurSel();
}

void CDetailedSettingDlg::OnAudioCodecChanged()
{
    AudioChoice(m_audioCodecBox, m_rules.codecBox, &AudioRules::OnAudioCodecChanged);
}

void CDetailedSettingDlg::OnChannelChanged()
{
    AudioChoice(m_channelBox, m_rules.channelBox, &AudioRules::OnChannelChanged);
}

void CDetailedSettingDlg::OnSampleRateChanged()
{
    AudioChoice(m_sampleRateBox, m_rules.sampleRateBox, &AudioRules::OnSampleRateChanged);
}

void CDetailedSettingDlg::OnAudioBitrateChanged()
{
    AudioChoice(m_audioBitrateBox, m_rules.bitrateBox, &AudioRules::OnAudioBitrateChanged);
}

LRESULT CDetailedSettingDlg::OnRepaintBoxes(WPARAM, LPARAM)
{
    for (int i = 0; i < 9; ++i)
        Boxes(i)->Invalidate(TRUE);
    return 1;
}

// Choices made since the last write to the profile are dropped, because m_profile keeps its
// defaults until WriteSelectionsToProfile runs.
void CDetailedSettingDlg::OnReset()
{
    m_changed = 0;
    ApplyProfileDefaults();
}

// ---- OK ----

PROFILE_PARAM CDetailedSettingDlg::RecordToSave() const
{
    // Works on a copy, so the dialog goes on showing the capital names while the saved record gets
    // the original spelling.
    PROFILE_PARAM record = m_profile;
    record.FileExt = m_libraryExtension;
    // The names are matched by position, so they are restored only if both lists have the same
    // length; otherwise the capital names stay.
    if (m_libraryVideoCodecs.GetSize() == record.VideoCodec.choices.GetSize())
        record.VideoCodec.choices.Copy(m_libraryVideoCodecs);
    return record;
}

void CDetailedSettingDlg::OnOK()
{
    m_changed = SelectionsChanged(m_profile, m_sel) ? 1 : 0;
    if (!m_changed) {
        // Runs even without a change: it sets selectedIndex to the default as well and can still
        // replace 256 kbps by 128 for mono.
        WriteSelectionsToProfile(m_sel, m_profile, m_rules.channelBox, m_rules.bitrateBox);
        CDialog::OnOK();
        return;
    }
    // Changes to a profile that is not user-defined go into a new one under its own name.
    // Declining the question or not completing the save returns to the open dialog with the
    // choices intact.
    if (!m_userDefined) {
        if (Ask(8, Text(kDetailSection, L"IDS_MSG_PARAM_CHANGE",
                        L"There has been a change to the Profile settings. Do you want to save the new settings as a "
                        L"User Defined Profile? ")) != IDOK)
            return;
        if (SaveThroughNameDialog(true))
            CDialog::OnOK();
        return;
    }
    const CString name = DisplayText(L"Model", m_profile.LangID);
    const CString question =
        Text(kDetailSection, L"IDS_MSG_PARAM_CHANGE_USER",
             L"Setting has been changed! Do you want to save the changes in Profile <") + name + L">?";
    if (Ask(8, question) != IDOK)
        return;
    // Both copies are taken before WriteSelectionsToProfile, which changes the profile and can
    // also change m_sel.
    const PROFILE_PARAM before = m_profile;
    const DetailSelections selections = m_sel;
    WriteSelectionsToProfile(m_sel, m_profile, m_rules.channelBox, m_rules.bitrateBox);
    m_profile.LangID = name;
    PROFILE_PARAM record = RecordToSave();
    if (QuixaApp()->m_profiles.SaveUserProfile(record, false) == 0) {
        // Nothing was stored: say so and let the user try again or cancel.
        m_profile = before;
        m_sel = selections;
        Ask(7, Text(kDetailSection, L"IDS_MSG_SAVE_FAIL", L"The profile could not be saved."));
        return;
    }
    m_changed = 0;
    CDialog::OnOK();
}

// Needs no changed setting: the current choices can be saved under a new name at any time, and the
// dialog closes only if that succeeds.
void CDetailedSettingDlg::OnSaveAs()
{
    if (SaveThroughNameDialog(false))
        CDialog::OnOK();
}

// ---- layout ----

void CDetailedSettingDlg::ApplySkinLayout()
{
    const CString file = dialogs_detail::ControlFile(L"DetailedSettingDlg");
    const SkinRect dialog = ReadIniRect(L"MAINFRAME", L"IDD_DETAILED_SETTING", file);
    // Changes the size alone; SWP_NOMOVE makes the zero position irrelevant.
    SetWindowPos(nullptr, 0, 0, dialog.Width(), dialog.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    struct Placement {
        const wchar_t* section;
        const wchar_t* key;
        int id;
    };
    // Ties each layout key to a control id. The ids must agree with those in DoDataExchange and
    // the message map.
    const Placement placements[] = {
        {L"MAINFRAME", L"IDG_DETAILED_SETTING ", 1039},
        {L"MAINFRAME", L"IDS_FORMAT ", 1042},
        {L"MAINFRAME", L"IDCB_FORMAT ", 1043},
        {L"MAINFRAME", L"IDB_RESET ", 1038},
        {L"MAINFRAME", L"IDC_SAVE_AS ", 1155},
        {L"MAINFRAME", L"IDOK ", IDOK},
        {L"MAINFRAME", L"IDCANCEL ", IDCANCEL},
        {L"VIDEO PARAMETERS", L"IDG_VIDEO_PARAMETERS ", 1040},
        {L"VIDEO PARAMETERS", L"IDS_VIDEO_CODEC ", 1009},
        {L"VIDEO PARAMETERS", L"IDCB_VIDEO_CODEC ", 1044},
        {L"VIDEO PARAMETERS", L"IDS_DEFINITION ", 1014},
        {L"VIDEO PARAMETERS", L"IDCB_DEFINITION ", 1048},
        {L"VIDEO PARAMETERS", L"IDS_VIDEO_BITRATE ", 1011},
        {L"VIDEO PARAMETERS", L"IDCB_BITRATE ", 1046},
        {L"VIDEO PARAMETERS", L"IDS_FRAME_RATE ", 1013},
        {L"VIDEO PARAMETERS", L"IDCB_FRAMERATE ", 1049},
        {L"AUDIO PARAMETERS", L"IDG_AUDIO_PARAMETERS ", 1041},
        {L"AUDIO PARAMETERS", L"IDS_AUDIO_CODEC ", 1012},
        {L"AUDIO PARAMETERS", L"IDCB_AUDIO_CODEC ", 1047},
        {L"AUDIO PARAMETERS", L"IDS_SAMPLE_RATE ", 1052},
        {L"AUDIO PARAMETERS", L"IDCB_SAMPLE_RATE ", 1053},
        {L"AUDIO PARAMETERS", L"IDS_CHANNEL ", 1050},
        {L"AUDIO PARAMETERS", L"IDCB_CHANNEL ", 1051},
        {L"AUDIO PARAMETERS", L"IDS_AUDIO_BITRATE ", 1016},
        {L"AUDIO PARAMETERS", L"IDCB_AUDIO_BITRATE ", 1054},
    };
    for (const Placement& p : placements) {
        const SkinRect r = ReadIniRect(p.section, p.key, file);
        // An id without a control is passed over, so the remaining ones are still placed.
        if (CWnd* control = GetDlgItem(p.id)) {
            control->MoveWindow(r.left, r.top, r.Width(), r.Height());
            control->Invalidate(TRUE);
        }
    }
    m_frameGroup.ShowWindow(SW_SHOW);

    const CString skin = dialogs_detail::SkinFile();
    const COLORREF label = ReadIniColor(L"DetailedSetting", L"Static", L"0,0,0", skin);
    const COLORREF buttonText = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", skin);
    // Has to follow the placement loop: each label takes the part of the background that lies at
    // its own position, so it needs its final rectangle.
    for (CQXKVStatic& text : m_labels) {
        const CRect r = ClientRectOf(*this, text);
        if (m_background)
            text.SetBackgroundImage(m_background, r.left, r.top, r.Width(), r.Height());
        // Black, which is also the default "0,0,0", reads as 0 and means that the label's own
        // colours stay.
        if (label != 0)
            text.SetTextColors(label, 0);
        text.Refresh();
    }
    // Two button pictures serve four buttons: Reset and Save As share one, OK and Cancel the
    // other.
    const SkinRect reset = dialogs_detail::SkinPosition("Button", "BTN_DETAIL_RESET");
    const SkinRect small = dialogs_detail::SkinPosition("Button", "BTN_75X22");
    using profile_common::SkinPushButton;
    SkinPushButton(*this, m_resetButton, m_image, m_background, reset, false, buttonText);
    SkinPushButton(*this, m_saveAsButton, m_image, m_background, reset, false, buttonText);
    SkinPushButton(*this, m_okButton, m_image, m_background, small, false, buttonText);
    SkinPushButton(*this, m_cancelButton, m_image, m_background, small, false, buttonText);
    for (int i = 0; i < 9; ++i) {
        Boxes(i)->ShowSelectionText();
        if (m_image)
            Boxes(i)->SetSkinImage(m_image);
    }
}

BOOL CDetailedSettingDlg::OnEraseBkgnd(CDC* dc)
{
    return profile_common::EraseWithBackground(*this, dc, m_background);
}

void CDetailedSettingDlg::OnMouseMove(UINT flags, CPoint point)
{
    // The hover check gets screen coordinates, so a copy is converted and the base class still
    // receives the client point. The dialog sees mouse moves when the pointer is over its own
    // area, which is when a box may have to lose its highlight.
    CPoint screen = point;
    ClientToScreen(&screen);
    profile_common::ClearHoverOutside({&m_formatBox, &m_videoCodecBox, &m_videoBitrateBox, &m_sizeBox, &m_frameRateBox,
                                       &m_audioCodecBox, &m_channelBox, &m_sampleRateBox, &m_audioBitrateBox},
                                      screen);
    CDialog::OnMouseMove(flags, point);
}
