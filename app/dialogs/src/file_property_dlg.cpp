// The media file properties dialog.
#include "dialogs/file_property_dlg.h"

#include "dialogs/options_templates.h"

#include "app_access.h"

#include "app_object/program_objects.h"
#include "engine/media/ffmpeg_engine.h"
#include "engine/task_codes.h"
#include "skin/ini_values.h"

#include "gui/display_dc.h"
#include "gui/resources.h"
#include "mfc/app_frame.h"

#include <algorithm>

namespace {

constexpr const wchar_t* kSection = L"PropertiesDlg";
constexpr int kOkId = 1118;
constexpr int kSourceId = 1060;
constexpr int kDestinationId = 1062;
// Position i means the same property here and in kOutputIds: video codec, audio codec, frame size,
// sample rate, video bitrate, audio bitrate, frame rate, channels. Position 2, for example, is
// 1034 for the input and 1129 for the output. The order must also match the arrays from
// FormatMediaValues, which DoDataExchange walks with the same index.
constexpr int kInputIds[] = {1017, 1019, 1034, 1067, 1018, 1068, 1020, 1070};
constexpr int kOutputIds[] = {1128, 1132, 1129, 1133, 1130, 1134, 1131, 1135};

// The statics drawn in the dialog's text colour over its background.
bool IsTextStatic(int id)
{
    // The path fields 1060 and 1062 are left out, so OnCtlColor passes them to the default
    // handling. The last range takes in the colon statics.
    return id == 1009 || (id >= 1011 && id <= 1013) || (id >= 1016 && id <= 1020) || id == 1033 || id == 1034
        || id == 1052 || id == 1059 || id == 1061 || (id >= 1063 && id <= 1070) || (id >= 1119 && id <= 1135)
        || (id >= 1228 && id <= 1261);
}

struct Place {
    const wchar_t* section;
    const wchar_t* key;
    int id;
};

// Keys as the control file names them.
constexpr Place kPlaces[] = {
    {L"MAINFRAME", L"IDS_SOURCE_FILE ", 1059}, {L"MAINFRAME", L"IDC_STATIC_COLON20 ", 1260},
    {L"MAINFRAME", L"IDSV_SOURCE_FILE ", 1060}, {L"MAINFRAME", L"IDS_DESTINATION_FILE ", 1061},
    {L"MAINFRAME", L"IDC_STATIC_COLON21 ", 1261}, {L"MAINFRAME", L"IDSV_DESTINATION_FILE ", 1062},
    {L"MAINFRAME", L"IDS_TOTAL_TIME ", 1063}, {L"MAINFRAME", L"IDC_STATIC_COLON10 ", 1244},
    {L"MAINFRAME", L"IDSV_TOTAL_TIME ", 1064}, {L"MAINFRAME", L"IDS_CONVERT_TIME ", 1065},
    {L"MAINFRAME", L"IDC_STATIC_COLON19 ", 1259}, {L"MAINFRAME", L"IDSV_CONVERT_TIME ", 1066},
    {L"MAINFRAME", L"IDC_OK ", 1118}, {L"MAINFRAME", L"IDG_STATIC_FILEINFO ", 1226},
    {L"INPUT VIDEO", L"IDC_INPUT_VIDEO ", 1136}, {L"INPUT VIDEO", L"IDS_VIDEO_CODEC ", 1009},
    {L"INPUT VIDEO", L"IDC_STATIC_COLON1 ", 1228}, {L"INPUT VIDEO", L"IDSV_VIDEO_CODEC", 1017},
    {L"INPUT VIDEO", L"IDS_FRAME_SIZE ", 1033}, {L"INPUT VIDEO", L"IDC_STATIC_COLON2 ", 1230},
    {L"INPUT VIDEO", L"IDSV_FRAME_SIZE ", 1034}, {L"INPUT VIDEO", L"IDS_VIDEO_BITRATE", 1011},
    {L"INPUT VIDEO", L"IDC_STATIC_COLON3 ", 1232}, {L"INPUT VIDEO", L"IDSV_VIDEO_BITRATE", 1018},
    {L"INPUT VIDEO", L"IDS_FRAME_RATE ", 1013}, {L"INPUT VIDEO", L"IDC_STATIC_COLON4 ", 1234},
    {L"INPUT VIDEO", L"IDSV_FRAME_RATE ", 1020}, {L"INPUT VIDEO", L"IDS_AUDIO_CODEC ", 1012},
    {L"INPUT VIDEO", L"IDC_STATIC_COLON5 ", 1236}, {L"INPUT VIDEO", L"IDSV_AUDIO_CODEC ", 1019},
    {L"INPUT VIDEO", L"IDS_SAMPLE_RATE", 1052}, {L"INPUT VIDEO", L"IDC_STATIC_COLON6 ", 1238},
    {L"INPUT VIDEO", L"IDSV_SAMPLE_RATE", 1067}, {L"INPUT VIDEO", L"IDS_AUDIO_BITRATE ", 1016},
    {L"INPUT VIDEO", L"IDC_STATIC_COLON7 ", 1240}, {L"INPUT VIDEO", L"IDSV_AUDIO_BITRATE", 1068},
    {L"INPUT VIDEO", L"IDS_AUDIO_CHANNEL ", 1069}, {L"INPUT VIDEO", L"IDC_STATIC_COLON8 ", 1242},
    {L"INPUT VIDEO", L"IDSV_AUDIO_CHANNEL ", 1070},
    {L"OUTPUT VIDEO", L"IDC_OUTPUT_VIDEO ", 1119}, {L"OUTPUT VIDEO", L"IDC_OUTPUT_VIDEO_CODEC ", 1120},
    {L"OUTPUT VIDEO", L"IDC_STATIC_COLON11 ", 1246}, {L"OUTPUT VIDEO", L"IDSV_OUTPUT_VIDOE_CODEC ", 1128},
    {L"OUTPUT VIDEO", L"IDC_OUTPUT_FRAME_SIZE ", 1121}, {L"OUTPUT VIDEO", L"IDC_STATIC_COLON12 ", 1248},
    {L"OUTPUT VIDEO", L"IDSV_OUTPUT_FRAME_SIZE ", 1129}, {L"OUTPUT VIDEO", L"IDC_OUTPUT_VIDEO_BITRATE ", 1122},
    {L"OUTPUT VIDEO", L"IDC_STATIC_COLON13 ", 1250}, {L"OUTPUT VIDEO", L"IDSV_OUTPUT_VIDEO_BITRATE ", 1130},
    {L"OUTPUT VIDEO", L"IDC_OUTPUT_FRAME_RATE ", 1123}, {L"OUTPUT VIDEO", L"IDC_STATIC_COLON14 ", 1252},
    {L"OUTPUT VIDEO", L"IDSV_OUTPUT_FRAME_RATE ", 1131}, {L"OUTPUT VIDEO", L"IDC_OUTPUT_AUDIO_CODEC ", 1124},
    {L"OUTPUT VIDEO", L"IDC_STATIC_COLON15 ", 1254}, {L"OUTPUT VIDEO", L"IDSV_OUTPUT_AUDIO_CODEC ", 1132},
    {L"OUTPUT VIDEO", L"IDC_OUTPUT_SAMPLE_RATE ", 1125}, {L"OUTPUT VIDEO", L"IDC_STATIC_COLON16 ", 1256},
    {L"OUTPUT VIDEO", L"IDSV_OUTPUT_SAMPLE_RATE ", 1133}, {L"OUTPUT VIDEO", L"IDC_OUTPUT_AUDIO_BITRATE ", 1126},
    {L"OUTPUT VIDEO", L"IDC_STATIC_COLON17 ", 1257}, {L"OUTPUT VIDEO", L"IDSV_OUTPUT_AUDIO_BITRATE ", 1134},
    {L"OUTPUT VIDEO", L"IDC_OUTPUT_AUDIO_CHANNEL ", 1127}, {L"OUTPUT VIDEO", L"IDC_STATIC_COLON18 ", 1258},
    {L"OUTPUT VIDEO", L"IDSV_OUTPUT_AUDIO_CHANNEL ", 1135},
};

// Input and output captions share keys: 1009 and 1120 both read IDS_VideoCode, so one translation
// serves both, while the english default is kept per row.
struct Text {
    int id;
    const wchar_t* key;
    const wchar_t* english;
};

constexpr Text kTexts[] = {
    {1059, L"IDS_SrcFile", L"Source     File"}, {1061, L"IDS_DesFile", L"Destination File"},
    {1063, L"IDS_Duration", L"Duration:"},      {1065, L"IDS_ConvertTime", L"Convert Time"},
    {1009, L"IDS_VideoCode", L"Video Codec:"},  {1120, L"IDS_VideoCode", L"Video Codec:"},
    {1012, L"IDS_AudioCode", L"Audio Codec :"}, {1124, L"IDS_AudioCode", L"Audio Codec:"},
    {1033, L"IDS_FrameSize", L" Frame Size:"},  {1121, L"IDS_FrameSize", L" Frame Size:"},
    {1052, L"IDS_SAMPLE_RATE", L"Sample Rate:"}, {1125, L"IDS_SAMPLE_RATE", L"Sample Rate :"},
    {1011, L"IDS_VIDEO_BITRATE", L"Video Bitrate:"}, {1122, L"IDS_VIDEO_BITRATE", L"Video Bitrate:"},
    {1016, L"IDS_AUDIO_BITRATE", L"Audio Bitrate:"}, {1126, L"IDS_AUDIO_BITRATE", L"Audio Bitrate:"},
    {1013, L"IDS_FRAME_RATE", L"Frame Rate:"},  {1123, L"IDS_FRAME_RATE", L"Frame Rate:"},
    {1069, L"IDS_CHANNEL", L"Audio Channel:"},  {1127, L"IDS_CHANNEL", L"Audio Channel:"},
    {1118, L"IDC_OK", L"OK"},
};

// Measures where the control is now, turning screen coordinates into dialog coordinates. Callers
// must therefore wait until the layout has moved the control.
CRect ClientRectOf(CWnd* dialog, int id)
{
    CRect r;
    if (CWnd* control = dialog->GetDlgItem(id)) {
        control->GetWindowRect(&r);
        dialog->ScreenToClient(&r);
    }
    return r;
}

// The conversion service's engine, as the main window set it up.
void ProbeWithService(const CString& path, MEDIA_INFO& info)
{
    CConvertService& service = AppConvertService();
    // Without an engine the record is left as it was, and the caller formats it in that state.
    if (!service.Engine())
        return;
    service.PrepareEngineLog();
    service.Engine()->ProbeMedia(path, info);
}

} // namespace

using namespace dialogs_detail;

BEGIN_MESSAGE_MAP(CFilePropertyDlg, CDialog)
    ON_BN_CLICKED(kOkId, OnOkButton)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CFilePropertyDlg::CFilePropertyDlg(CWnd* parent) : CDialog(kFilePropertyDialogId, parent)
{
    // Registered in the constructor so that the template is known before the dialog window is
    // created from its id.
    RegisterOptionsDialogTemplates();
    // Stays at this text unless SetConvertTime is called for a completed task.
    m_convertTimeText = NotAvailable();
    m_textColour = ReadIniColor(L"FilePropertyDlg", L"Static", L"0,0,0", SkinFile());
    m_buttonTextColour = ReadIniColor(L"GLOABLE", L"BtnTextColor", L"255,255,255", SkinFile());
}

CString CFilePropertyDlg::NotAvailable() const
{
    return ReadIniString(L"QuixaKVDialog", L"IDS_NA", L"N/A", LanguageFile());
}

// Takes both contexts or neither. The pointers are kept without taking ownership, so the contexts
// must outlive the dialog, which copies from them whenever its background is erased.
bool CFilePropertyDlg::SetBackgroundDC(CDC* background, CDC* controls)
{
    if (!background || !controls)
        return false;
    m_background = background;
    m_controls = controls;
    return true;
}

// Existence is tested at the moment of this call and passed on with the split flag, so a file
// created later does not change the result. GetFileAttributesW succeeds for folders too, so a
// folder also counts as existing.
void CFilePropertyDlg::SetDestinationFile(const CString& path, bool split)
{
    m_destinationText = option_rules::DestinationPath(path, split, GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES);
}

// The task code must be set before this call. In any state but TC_COMPLETED the given text is
// ignored and the field shows the not-available text.
void CFilePropertyDlg::SetConvertTime(const CString& text)
{
    if (m_taskCode != TC_COMPLETED) {
        m_convertTimeText = NotAvailable();
        return;
    }
    const CString language = LanguageFile();
    m_convertTimeText = option_rules::FormatDurationText(
        text, NotAvailable(),
        {ReadIniString(kSection, L"IDS_HOUR", L"h", language), ReadIniString(kSection, L"IDS_MINUTE", L"m", language),
         ReadIniString(kSection, L"IDS_SECOND", L"s", language)});
}

// Runs first within the base OnInitDialog, before the values are gathered, and again from
// UpdateData at the end of FillValues, which puts them on screen. The controls are bound on the
// first run.
void CFilePropertyDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, kSourceId, m_sourceText);
    DDX_Text(dx, kDestinationId, m_destinationText);
    DDX_Text(dx, 1064, m_totalTimeText);
    DDX_Text(dx, 1066, m_convertTimeText);
    // Both id tables must hold at least kMediaValueCount entries, since one index walks them
    // together with the two value arrays.
    for (int i = 0; i < option_rules::kMediaValueCount; ++i) {
        DDX_Text(dx, kInputIds[i], m_input[i]);
        DDX_Text(dx, kOutputIds[i], m_output[i]);
    }
    DDX_Control(dx, kSourceId, m_sourceField);
    DDX_Control(dx, kDestinationId, m_destinationField);
    DDX_Control(dx, 1226, m_fileGroup);
    DDX_Control(dx, 1136, m_inputGroup);
    DDX_Control(dx, 1119, m_outputGroup);
    DDX_Control(dx, kOkId, m_ok);
}

// The base call binds the controls before anything touches them, and layout precedes the texts and
// values. Source path, task code, destination and the two contexts have to be set before the
// dialog opens, because they are used here.
BOOL CFilePropertyDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HICON icon = LoadIconResource(AfxGetInstanceHandle(), 128)) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    // Remembers where the line lies within the controls picture, for OnEraseBkgnd to copy from.
    const SkinRect line = SkinPosition("Line", "SubDlg_line");
    m_linePicture = CRect(line.left, line.top, line.right, line.bottom);
    ApplySkinLayout();
    SetWindowText(ReadIniString(kSection, L"IDD_TITLE", L"Details", LanguageFile()));
    LoadTexts();
    FillValues();
    return TRUE;
}

// Moves the controls to the skin's rectangles and then derives the divider lines from where they
// ended up. The lines are computed once, so moving a control later would leave them behind.
void CFilePropertyDlg::ApplySkinLayout()
{
    const CString file = ControlFile(L"FilePropertyDlg");
    const SkinRect dialog = ReadIniRect(L"MAINFRAME", L"IDD_FILE_PROPERTY ", file);
    CRect window;
    GetWindowRect(&window);
    // The window keeps its top left corner and takes just its size from the skin.
    MoveWindow(window.left, window.top, dialog.Width(), dialog.Height());
    for (const Place& place : kPlaces) {
        const SkinRect r = ReadIniRect(place.section, place.key, file);
        // Rows whose control does not exist are skipped, so the table may name more ids than the
        // template has.
        if (CWnd* control = GetDlgItem(place.id)) {
            control->MoveWindow(r.left, r.top, r.Width(), r.Height());
            control->Invalidate(TRUE);
        }
    }
    m_sourceField.LoadSkinColors();
    m_destinationField.LoadSkinColors();

    // Read a second time because the button needs its own rectangle to take the matching piece of
    // the dialog background.
    const SkinRect ok = ReadIniRect(L"MAINFRAME", L"IDC_OK ", file);
    m_ok.SetStateRows(false, true, true);
    if (m_background)
        m_ok.SetBackgroundImage(m_background, ok.left, ok.top, ok.Width(), ok.Height());
    m_ok.SetSkinImage(m_controls, 585, 412, 660, 478, 1);
    m_ok.SetTextColor(m_buttonTextColour);

    // Makes a line one pixel high, halfway between the bottom of a label and the top of a value.
    // With a bottom of 100 and a top of 110 it covers 105 to 106. It starts 5 pixels left of the
    // label and stops rightInset pixels before the value's right edge.
    auto lineBetween = [&](int labelId, int valueId, int rightInset) {
        const CRect a = ClientRectOf(this, labelId);
        const CRect b = ClientRectOf(this, valueId);
        const int top = a.bottom + (b.top - a.bottom) / 2;
        return CRect(a.left - 5, top, b.right - rightInset, top + 1);
    };
    // The pairs are the frame rate label and the audio codec value of each column, so the line
    // falls between the video rows and the audio rows. This has to follow the placement loop.
    m_lines.input = lineBetween(1013, 1019, 5);
    m_lines.output = lineBetween(1123, 1132, 8);
    // Lies 4 pixels below the total time caption and runs from the left edge of the input group to
    // the right edge of the output group. A caption ending at 60 gives a line from 64 to 65.
    const int acrossTop = ClientRectOf(this, 1063).bottom + 4;
    m_lines.across = CRect(ClientRectOf(this, 1136).left, acrossTop, ClientRectOf(this, 1119).right, acrossTop + 1);
}

void CFilePropertyDlg::LoadTexts()
{
    const CString language = LanguageFile();
    for (const Text& text : kTexts)
        SetDlgItemText(text.id, ReadIniString(kSection, text.key, text.english, language));
    m_inputGroup.SetTitle(ReadIniString(kSection, L"IDS_INPUT_VIDEO", L"Input Video", language), TRUE);
    m_outputGroup.SetTitle(ReadIniString(kSection, L"IDS_OUTPUT_VIDEO", L"Output Video", language), TRUE);
    // The statics draw with a transparent background, so the dialog behind them must be erased as
    // well; otherwise new text would land on top of the old.
    RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// Probes the files, turns the facts into display strings and sends them to the controls. The
// source is probed whatever the task's state, while the output column depends on the task being
// completed.
void CFilePropertyDlg::FillValues()
{
    // A probe that was set beforehand is kept; the conversion service is just the default.
    if (!m_probe)
        m_probe = ProbeWithService;
    const CString na = NotAvailable();
    const CString language = LanguageFile();
    const option_rules::DurationUnits units{ReadIniString(kSection, L"IDS_HOUR", L"h", language),
                                            ReadIniString(kSection, L"IDS_MINUTE", L"m", language),
                                            ReadIniString(kSection, L"IDS_SECOND", L"s", language)};
    m_probe(m_sourcePath, m_sourceFacts);
    m_sourceText = m_sourcePath;
    m_totalTimeText = option_rules::FormatDurationText(m_sourceFacts.strDuration, na, units);
    m_input = option_rules::FormatMediaValues(m_sourceFacts, na);
    if (m_taskCode == TC_COMPLETED) {
        // The displayed destination text is also the path that gets probed, so SetDestinationFile
        // must have been called before the dialog opens.
        m_probe(m_destinationText, m_destinationFacts);
        m_output = option_rules::FormatMediaValues(m_destinationFacts, na);
    } else {
        // An unfinished task has no result to show, so the path given earlier is replaced as well,
        // along with the whole output column.
        m_destinationText = na;
        m_output = option_rules::UnavailableValues(na);
    }
    // Copies the strings to the fields, which until now show what the base OnInitDialog gave them.
    UpdateData(FALSE);
}

void CFilePropertyDlg::OnOkButton()
{
    // Ends the dialog directly and not through the base OnOK, so the fields are not read back into
    // the members.
    EndDialog(IDOK);
}

// Composes background and lines in a memory bitmap and copies the result in one step, so the
// half-drawn state never shows. Returning TRUE tells Windows that the background is done.
BOOL CFilePropertyDlg::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(dc, client.Width(), client.Height());
    CBitmap* old = memory.SelectObject(&bitmap);
    if (m_background)
        memory.BitBlt(0, 0, client.Width(), client.Height(), m_background, 0, 0, SRCCOPY);
    if (m_controls) {
        // The two column lines are copied unscaled from the top left of the line picture, whereas
        // the line across is stretched from the whole picture to its width.
        for (const CRect& line : {m_lines.input, m_lines.output})
            memory.BitBlt(line.left, line.top, line.Width(), line.Height(), m_controls, m_linePicture.left,
                          m_linePicture.top, SRCCOPY);
        const CRect& across = m_lines.across;
        memory.StretchBlt(across.left, across.top, across.Width(), across.Height(), m_controls, m_linePicture.left,
                          m_linePicture.top, m_linePicture.Width(), m_linePicture.Height(), SRCCOPY);
    }
    dc->BitBlt(0, 0, client.Width(), client.Height(), &memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the context before both are destroyed, because GDI does not delete a
    // bitmap that is still selected.
    memory.SelectObject(old);
    return TRUE;
}

// Gives the dialog's captions and values their font and colour over the background picture. Other
// control types and ids go to the base class.
HBRUSH CFilePropertyDlg::OnCtlColor(CDC* dc, CWnd* control, UINT type)
{
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (type != CTLCOLOR_STATIC || !IsTextStatic(id))
        return CDialog::OnCtlColor(dc, control, type);
    CQuixaKVApp* app = QuixaApp();
    CFont* font = app && app->m_mainTextFont ? app->m_mainTextFont : nullptr;
    if (!font) {
        // Created once, on first need, when the application has no main text font. It is a member
        // because the control still draws with it after this method returns. At 120 dpi the height
        // is 15; at 96 dpi, or without an application object, it is 14.
        if (!m_textFont.m_hObject)
            m_textFont.CreateFont(app && app->m_dpiX > 96 ? 15 : 14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                  ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_SWISS, L"Arial");
        font = &m_textFont;
    }
    dc->SelectObject(font);
    dc->SetTextColor(m_textColour);
    dc->SetBkMode(TRANSPARENT);
    // A null brush paints nothing, so together with the transparent text mode the picture from
    // OnEraseBkgnd stays visible behind the text.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}
