// The General and Conversion pages of the options dialog, and what all pages share.
#include "dialogs/options_dlg.h"

#include "options_page_helpers.h"

#include "app_access.h"

namespace {

// Supplies the layout and skin helpers of the option pages, followed by the General and Conversion
// pages. A page copies the stored settings into members when constructed, sizes and skins its
// controls in OnInitDialog, and gets its texts when the frame calls LoadTexts. General exchanges
// its check boxes through UpdateData, while Conversion keeps its radio choices in two numbers and
// paints them with ShowValues. Neither page writes to the settings; the frame reads the members
// when it builds its result.
constexpr const wchar_t* kTexts = L"OptionDlg";

// The key serves twice: in the page's control file it names the box's rectangle, in the language
// file its text. The English text stands in when the language file has no such entry.
struct Check {
    int id;
    const wchar_t* key;
    const wchar_t* english;
};

// The order must match the boxes array in CTabGeneral::OnInitDialog, which pairs the two by index.
// The ids are those of template 195.
constexpr Check kGeneralChecks[] = {
    {1077, L"IDC_CHECK_AUTO_UPDATE", L"Automatically check for updates."},
    {1078, L"IDC_CHECK_CONVERTING_PROMPT", L"On exit, prompt if still converting."},
    {1147, L"IDC_CHECK_SHOW_STARTED_GUIDE", L"Show <Getting Started Guide> on startup."},
    {1144, L"IDC_CHECK_REMOVE_CONFIRM", L"Prompt when removing video files."},
    {1168, L"IDC_UNSUPPORTED_WARNING", L"Prompt when adding unsupported files."},
};

} // namespace

using namespace dialogs_detail;

namespace options_detail {

// Coordinates are relative to the parent's client area. The rectangle is returned even if the
// parent has no such control, so callers can go on to use it for cutting backgrounds.
SkinRect Place(CWnd* parent, int id, const CString& file, LPCWSTR key)
{
    const SkinRect r = ReadIniRect(L"MAINFRAME", key, file);
    if (CWnd* control = parent->GetDlgItem(id))
        control->MoveWindow(r.left, r.top, r.Width(), r.Height());
    return r;
}

void SizePage(CWnd* page, const CString& file)
{
    const SkinRect r = ReadIniRect(L"MAINFRAME", L"IDS_DLG", file);
    CRect window;
    page->GetWindowRect(&window);
    // GetWindowRect answers in screen coordinates but a child is moved in its parent's. With the
    // parent's client area at 100,80, a page at 10,30 reads as 110,110 and is turned back to
    // 10,30; without this it would jump by the parent's offset.
    if (CWnd* parent = page->GetParent())
        parent->ScreenToClient(&window);
    page->MoveWindow(window.left, window.top, r.Width(), r.Height());
}

void SkinGlyph(GlyphButton& button, const OptionsPageSkin& skin, const SkinRect& rect, const char* position)
{
    const SkinRect strip = SkinPosition("Button", position);
    button.SetGlyphImage(skin.controls, strip.left, strip.top, strip.right, strip.bottom);
    // rect is the control's place on the page, and the page background starts at the page's
    // corner, so the same numbers find the piece behind the control.
    if (skin.background)
        button.SetBackgroundImage(skin.background, rect.left, rect.top, rect.Width(), rect.Height());
    button.SetTextFont(const_cast<CFont*>(&skin.font));
}

void SkinStatic(CQXKVStatic& label, const OptionsPageSkin& skin, const SkinRect& rect, CFont* font)
{
    if (skin.background)
        label.SetBackgroundImage(skin.background, rect.left, rect.top, rect.Width(), rect.Height());
    label.SetTextFont(font);
    // The colour falls back to black when the skin file has no entry for it, in which case the
    // label keeps its own colours.
    if (skin.text != RGB(0, 0, 0))
        label.SetTextColors(skin.text, 0);
}

void SkinButton(CQKVButton& button, CDC* background, CDC* controls, const SkinRect& rect, const char* position,
                COLORREF text)
{
    const SkinRect face = SkinPosition("Button", position);
    button.SetStateRows(false, true, true);
    if (background)
        button.SetBackgroundImage(background, rect.left, rect.top, rect.Width(), rect.Height());
    // Only image set 1 is filled here, unlike the tab buttons of the frame, which use set 2 as
    // well.
    button.SetSkinImage(controls, face.left, face.top, face.right, face.bottom, 1);
    button.SetTextColor(text);
}

// Looks at key-down messages only; the matching key-up and character messages are not covered.
bool IsEnterOrEscape(const MSG* msg)
{
    return msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
}

} // namespace options_detail

using namespace options_detail;

// ---- shared page drawing ----

OptionsPageSkin::OptionsPageSkin()
{
    // A positive height asks GDI for a cell height of 14 units, which includes the internal
    // leading; a negative one would mean the character height.
    font.CreateFont(14, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
    // Read once at construction, so a page keeps this colour for its whole life.
    text = ReadIniColor(L"TabCompletion", L"Static", L"0,0,0", SkinFile());
}

// Accepts both DCs or neither, so background and controls are never set one without the other
// through this call. The pointers are borrowed from the frame.
bool OptionsPageSkin::Set(CDC* pageBackground, CDC* controlPictures)
{
    if (!pageBackground || !controlPictures)
        return false;
    background = pageBackground;
    controls = controlPictures;
    return true;
}

// Copies from 0,0 because the frame has already cut its background to the page area. Without a
// background nothing is painted.
void OptionsPageSkin::Erase(CWnd* page, CDC* dc) const
{
    CRect window;
    page->GetWindowRect(&window);
    if (background)
        dc->BitBlt(0, 0, window.Width(), window.Height(), background, 0, 0, SRCCOPY);
}

// ---- General ----

BEGIN_MESSAGE_MAP(CTabGeneral, CDialog)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CTabGeneral::CTabGeneral() : CDialog(195)
{
    // The values are taken when the page object is built, not when its window opens. The page
    // edits this copy and leaves the settings object alone.
    const UserBaseSettings& s = StoredSettings();
    m_checkUpdate = s.checkUpdate;
    m_promptConverting = s.promptConverting;
    m_showStartedGuide = s.showStartedGuide;
    m_confirmRemove = s.confirmRemoveItems;
    m_unsupportedFormatWarning = s.unsupportedFormatWarning;
}

void CTabGeneral::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1077, m_autoUpdate);
    DDX_Control(dx, 1078, m_convertingPrompt);
    DDX_Control(dx, 1147, m_startedGuide);
    DDX_Control(dx, 1144, m_removeConfirm);
    DDX_Control(dx, 1168, m_unsupportedWarning);
    DDX_Control(dx, 1076, m_group);
    // DDX_Check works in both directions: UpdateData(FALSE) sets the ticks from the members and
    // UpdateData(TRUE) reads them back. The DDX_Control lines attach the controls on the first
    // pass and must name ids that exist in the template.
    DDX_Check(dx, 1077, m_checkUpdate);
    DDX_Check(dx, 1078, m_promptConverting);
    DDX_Check(dx, 1147, m_showStartedGuide);
    DDX_Check(dx, 1144, m_confirmRemove);
    DDX_Check(dx, 1168, m_unsupportedFormatWarning);
}

BOOL CTabGeneral::OnInitDialog()
{
    // Must run first: it triggers DoDataExchange, which attaches the control members used below.
    CDialog::OnInitDialog();
    const CString file = ControlFile(L"TabGernal");
    // The frame later reads this size back when it moves the page to the marker.
    SizePage(this, file);
    Place(this, 1076, file, L"IDG_OPTIONS_APP_BEHAVIOR ");
    // Same order as kGeneralChecks. Swapping two entries in one list alone would move one box and
    // skin another.
    CQXCheckBox* boxes[] = {&m_autoUpdate, &m_convertingPrompt, &m_startedGuide, &m_removeConfirm, &m_unsupportedWarning};
    for (size_t i = 0; i < std::size(kGeneralChecks); ++i) {
        const SkinRect r = Place(this, kGeneralChecks[i].id, file, kGeneralChecks[i].key);
        SkinGlyph(*boxes[i], m_skin, r, "Check_Button");
        boxes[i]->SetTextColors(m_skin.text, m_skin.text);
    }
    return TRUE;
}

void CTabGeneral::LoadTexts(const CString& language)
{
    m_group.SetTitle(ReadIniString(kTexts, L"IDS_OPTIONS_APP_BEHAVIOR", L"Application Behavior", language), TRUE);
    for (const Check& check : kGeneralChecks)
        SetDlgItemText(check.id, ReadIniString(kTexts, check.key, check.english, language));
}

// Touches the members only. The ticks on screen change when the frame calls UpdateData(FALSE)
// afterwards.
void CTabGeneral::Reset()
{
    m_checkUpdate = option_rules::kResetValues.checkUpdate;
    m_promptConverting = option_rules::kResetValues.promptConverting;
    m_showStartedGuide = option_rules::kResetValues.showStartedGuide;
    m_confirmRemove = option_rules::kResetValues.confirmRemoveItems;
    m_unsupportedFormatWarning = option_rules::kResetValues.unsupportedFormatWarning;
}

BOOL CTabGeneral::PreTranslateMessage(MSG* msg)
{
    // Returning TRUE swallows the key. Otherwise the dialog handling would turn Enter into IDOK
    // and Escape into IDCANCEL for the page itself, ending the child dialog while the frame stays
    // open.
    if (IsEnterOrEscape(msg))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CTabGeneral::OnEraseBkgnd(CDC* dc)
{
    m_skin.Erase(this, dc);
    return TRUE;
}

// ---- Conversion ----

BEGIN_MESSAGE_MAP(CTabConvert, CDialog)
    ON_WM_ERASEBKGND()
    ON_COMMAND_RANGE(1092, 1094, OnAspect)
    ON_COMMAND_RANGE(1218, 1220, OnCpu)
END_MESSAGE_MAP()

CTabConvert::CTabConvert() : CDialog(196)
{
    // Both numbers index the choices that ShowValues lists: aspect 0 to 2, CPU 0 or 1.
    m_aspectRatio = StoredSettings().aspectRatio;
    m_cpuState = StoredSettings().cpuState;
    m_disabledText = ReadIniColor(L"GLOABLE", L"DisTextColor", L"0,0,0", SkinFile());
}

// Attaches controls but transfers no values, so UpdateData does not change m_aspectRatio or
// m_cpuState. Those change in the click handlers and Reset.
void CTabConvert::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 1092, m_aspectKeep);
    DDX_Control(dx, 1093, m_aspectPad);
    DDX_Control(dx, 1094, m_aspectClip);
    DDX_Control(dx, 1218, m_cpuNormal);
    DDX_Control(dx, 1220, m_cpuIdle);
    DDX_Control(dx, 1091, m_aspectNote);
    DDX_Control(dx, 1221, m_cpuNote);
    DDX_Control(dx, 1217, m_cpuGroup);
    DDX_Control(dx, 1090, m_aspectGroup);
}

// Makes the radio buttons agree with the two numbers. An aspect ratio of 1 checks the second
// button and clears the other two; a number outside the list leaves its whole group unchecked.
void CTabConvert::ShowValues()
{
    m_aspectKeep.SetChecked(m_aspectRatio == 0);
    m_aspectPad.SetChecked(m_aspectRatio == 1);
    m_aspectClip.SetChecked(m_aspectRatio == 2);
    m_cpuNormal.SetChecked(m_cpuState == 0);
    m_cpuIdle.SetChecked(m_cpuState == 1);
}

BOOL CTabConvert::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Locks the aspect ratio note and its three radio buttons. The CPU choice stays open to change
    // even then.
    if (!m_editable)
        for (int id : {1091, 1092, 1093, 1094})
            if (CWnd* control = GetDlgItem(id))
                control->EnableWindow(FALSE);
    ShowValues();
    const CString file = ControlFile(L"TabConvert");
    SizePage(this, file);
    Place(this, 1090, file, L"IDS_ASPECT_RATIO ");
    Place(this, 1217, file, L"IDC_CPU");
    SkinStatic(m_aspectNote, m_skin, Place(this, 1091, file, L"IDS_ASPECT_RATIO_TITLE"), &m_skin.font);
    SkinStatic(m_cpuNote, m_skin, Place(this, 1221, file, L"IDC_CPU_TRANSLATION"), &m_skin.font);
    // The note is drawn by its own class, so its greyed look is set here in addition to disabling
    // the window.
    m_aspectNote.SetEnabledLook(m_editable != 0);
    const struct {
        CQXRadioButton* radio;
        int id;
        const wchar_t* key;
    } radios[] = {{&m_aspectKeep, 1092, L"IDC_RADIO_ASPECT_RATIO_ONE "},
                  {&m_aspectPad, 1093, L"IDC_RADIO_ASPECT_RATIO_SECOND "},
                  {&m_aspectClip, 1094, L"IDC_RADIO_ASPECT_RATIO_THIRD "},
                  {&m_cpuNormal, 1218, L"IDC_NORMAL_RADIO"},
                  {&m_cpuIdle, 1220, L"IDC_IDLE_RADIO"}};
    // One loop serves both radio groups, as placing and skinning do not depend on the group.
    for (const auto& r : radios) {
        SkinGlyph(*r.radio, m_skin, Place(this, r.id, file, r.key), "Radio_Button");
        r.radio->SetTextColor(m_skin.text);
    }
    return TRUE;
}

void CTabConvert::LoadTexts(const CString& language)
{
    SetDlgItemText(1090, ReadIniString(kTexts, L"IDS_ASPECT_RATIO", L"Video Aspect Ratio", language));
    m_aspectGroup.SetTitle(ReadIniString(kTexts, L"IDS_ASPECT_RATIO", L"Video Aspect Rate", language), TRUE);
    m_aspectNote.SetText(ReadIniString(kTexts, L"IDS_ASPECT_RATIO_TITLE",
                                       L"When input video aspect ratio does not match the output video aspect ratio:",
                                       language));
    SetDlgItemText(1092, ReadIniString(kTexts, L"IDC_RADIO_ASPECT_RATIO_ONE", L"Keep input video aspect ratio.", language));
    SetDlgItemText(1093, ReadIniString(kTexts, L"IDC_RADIO_ASPECT_RATIO_SECOND",
                                       L"Pad extra spaces around input video to fit output video aspect ratio.", language));
    SetDlgItemText(1094, ReadIniString(kTexts, L"IDC_RADIO_ASPECT_RATIO_THIRD",
                                       L"Automatically clip the edges of the input video to fit output video aspect ratio.",
                                       language));
    m_cpuGroup.SetTitle(ReadIniString(kTexts, L"IDC_CPU", L"CPU", language), TRUE);
    m_cpuNote.SetText(ReadIniString(kTexts, L"IDC_CPU_TRANSLATION",
                                    L"Video conversion is a computing resource consuming task.You can select the best "
                                    L"timing for conversion below.",
                                    language));
    SetDlgItemText(1218, ReadIniString(kTexts, L"IDC_NORMAL_RADIO", L"Converting when CPU is normal.", language));
    SetDlgItemText(1220, ReadIniString(kTexts, L"IDC_IDLE_RADIO", L"Converting when CPU is idle.", language));
}

// Unlike the General page it updates its controls at once, because UpdateData would not carry the
// radio values.
void CTabConvert::Reset()
{
    m_aspectRatio = option_rules::kResetValues.aspectRatio;
    m_cpuState = option_rules::kResetValues.cpuState;
    ShowValues();
}

void CTabConvert::OnAspect(UINT id)
{
    UpdateData(TRUE);
    // The ids are consecutive, so the offset is the value: 1092 gives 0, 1093 gives 1 and 1094
    // gives 2. A new choice needs the next id, a wider message range and a line in ShowValues.
    m_aspectRatio = static_cast<int>(id) - 1092;
    ShowValues();
    UpdateData(FALSE);
}

void CTabConvert::OnCpu(UINT id)
{
    // The message range spans 1218 to 1220, but the page has no button 1219, so that id is turned
    // away and the other two map to 0 and 1.
    if (id != 1218 && id != 1220)
        return;
    UpdateData(TRUE);
    m_cpuState = id == 1218 ? 0 : 1;
    ShowValues();
    UpdateData(FALSE);
}

BOOL CTabConvert::PreTranslateMessage(MSG* msg)
{
    // Enter and Escape stop here for the same reason as on the General page.
    if (IsEnterOrEscape(msg))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CTabConvert::OnEraseBkgnd(CDC* dc)
{
    m_skin.Erase(this, dc);
    return TRUE;
}
