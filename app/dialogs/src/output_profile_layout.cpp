// The chooser's layout, skin and texts, and its split controls.
#include "dialogs/output_profile_dlg.h"

#include "dialogs/profile_dialog_templates.h"

#include "profile_dialog_common.h"
#include "profile_texts.h"

#include "app_object/quixa_app.h"

#include "gui/resources.h"

using namespace profile_texts;
using profile_common::ClientRectOf;

namespace {

// Places and skins the dialog's controls from the skin's files, fills in their texts, and runs the
// controls that split the output by size or time. The positions are applied first, because the
// background portions and the picture area are taken from the controls' final rectangles. For
// splitting, m_split holds the state: handlers change it through shared rule functions and
// ShowSplitState then copies it to the controls. Typed text passes through a filter, with
// m_filtering keeping the program's own text changes out of it.
struct Placement {
    const wchar_t* key;
    int id;
};

// Keys as the control file holds them, trailing blanks included.
const Placement kPlacements[] = {
    {L"IDC_GROUP_PROFILE", 1314},
    {L"IDS_OUTPUT_FORMAT ", 1008},
    {L"IDCB_DEVICE_TYPE ", 1029},
    {L"IDS_BRAND_MODEL ", 1010},
    {L"IDCB_BRAND ", 1030},
    {L"IDCB_MODEL ", 1031},
    {L"IDS_GROUP_DEVICE_PROFILE ", 1028},
    {L"IDC_STATIC_PIC_SECOND ", 1153},
    {L"IDS_FRAME_SIZE ", 1033},
    {L"IDSV_FRAME_SIZE ", 1034},
    {L"IDS_VIDEO_BITRATE ", 1011},
    {L"IDSV_VIDEO_BITRATE", 1018},
    {L"IDC_TEXT_VIDEO_CODEC ", 1055},
    {L"IDSV_VIDEO_CODEC ", 1017},
    {L"IDS_AUDIO_CODEC ", 1012},
    {L"IDSV_AUDIO_CODEC ", 1019},
    {L"IDS_FILE_FORMAT ", 1035},
    {L"IDSV_FILE_FORMAT ", 1036},
    {L"IDB_DETAILED_SETTING ", 1007},
    {L"IDB_DELETE ", 1141},
    {L"IDOK ", IDOK},
    {L"IDCANCEL ", IDCANCEL},
    {L"IDC_GROUP_SPLIT", 1316},
    {L"IDC_CHECK_SPLIT", 1146},
    {L"IDC_RADIO_SIZE", 1172},
    {L"IDC_COMBO_SIZE", 1174},
    {L"IDC_STATIC_MB", 1179},
    {L"IDC_RADIO_TIME", 1173},
    {L"IDC_COMBO_TIME", 1175},
    {L"IDC_STATIC_MINUTES", 1180},
    {L"IDC_CHECK_APPLYTOALL", 1318},
};

// Reads a "red,green,blue" text from the skin file, so "255,255,255" becomes white. The fallback
// has the same form.
COLORREF Colour(LPCWSTR section, LPCWSTR key, LPCWSTR fallback)
{
    return ParseRgbText(ReadIniString(section, key, fallback, dialogs_detail::SkinFile())).ToColorRef();
}

// Splits one string resource at blanks into list entries: "10 20 30" gives three. The buffer takes
// 255 characters and a terminator. It starts zeroed, so a resource that does not load leaves the
// list empty.
void FillFromResource(CTTComboBox& list, UINT id)
{
    wchar_t buffer[256] = {};
    ::LoadStringW(AfxGetInstanceHandle(), id, buffer, 256);
    CString text(buffer);
    list.ResetContent();
    int start = 0;
    // Tokenize sets start to -1 once no token is left, and that ends the loop.
    for (CString part = text.Tokenize(L" ", start); start >= 0; part = text.Tokenize(L" ", start))
        list.AddString(part);
}

} // namespace

void COutputProfileDlg::ApplySkinLayout()
{
    const CString file = dialogs_detail::ControlFile(L"OutputProfileDlg");
    const COLORREF label = Colour(L"QXKVDLG", L"Output", L"255,255,255");
    const COLORREF buttonText = Colour(L"GLOABLE", L"BtnTextColor", L"255,255,255");

    const SkinRect dialog = ReadIniRect(L"MAINFRAME", L"IDD_OUTPUT_PROFILE", file);
    CRect window;
    GetWindowRect(&window);
    // SWP_NOMOVE makes the two zeros irrelevant: just the size comes from the skin, the position
    // stays.
    SetWindowPos(nullptr, 0, 0, dialog.Width(), dialog.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A control absent from the template is skipped. This loop must precede the skinning below,
    // which asks each control for its rectangle.
    for (const Placement& p : kPlacements) {
        const SkinRect r = ReadIniRect(L"MAINFRAME", p.key, file);
        if (CWnd* control = GetDlgItem(p.id))
            control->MoveWindow(r.left, r.top, r.Width(), r.Height());
    }
    m_outerBox.ShowWindow(SW_SHOW);

    m_splitBox.SetTitle(Text(kChooserSection, L"IDS_SPLIT", L"Split"), TRUE);
    m_mbLabel.SetText(Text(kChooserSection, L"IDS_SPLIT_MB", L"MB"));
    m_minutesLabel.SetText(Text(kChooserSection, L"IDS_SPLIT_MINUTES", L"Minutes"));
    m_splitBy.SetWindowText(Text(kChooserSection, L"IDS_SPLIT_BY", L"Split by"));
    m_applyToAll.SetWindowText(Text(kChooserSection, L"IDS_BTN_APPLYTOALL", L"Apply to all"));
    m_sizeRadio.SetWindowText(Text(kChooserSection, L"IDS_SPLIT_SIZE", L"Size"));
    m_timeRadio.SetWindowText(Text(kChooserSection, L"IDS_SPLIT_TIME", L"Time"));

    std::vector<CQXKVStatic*> texts;
    for (CQXKVStatic& l : m_labels)
        texts.push_back(&l);
    for (CQXKVStatic& v : m_values)
        texts.push_back(&v);
    texts.push_back(&m_mbLabel);
    texts.push_back(&m_minutesLabel);
    for (CQXKVStatic* text : texts) {
        // The control's rectangle in the dialog's client coordinates doubles as the source area in
        // the background, so the control shows the part of the background it covers.
        const CRect r = ClientRectOf(*this, *text);
        if (m_background)
            text->SetBackgroundImage(m_background, r.left, r.top, r.Width(), r.Height());
        // A colour of 0, which is also what "0,0,0" gives, leaves the controls' own colours alone.
        // The two unit captions, which ShowSplitState switches between normal and grey, get the
        // label colour as second value too; the others get 0.
        if (label != 0)
            text->SetTextColors(label, (text == &m_mbLabel || text == &m_minutesLabel) ? label : 0);
        text->Refresh();
    }

    const SkinRect detail = dialogs_detail::SkinPosition("Button", "BTN_OUTPUT_DETAIL");
    const SkinRect small = dialogs_detail::SkinPosition("Button", "BTN_75X22");
    using profile_common::SkinPushButton;
    // Detailed Settings and Delete share one skin position and the dialog's own font, which the
    // constructor has already created. OK and Cancel share the small position and pass no font.
    SkinPushButton(*this, m_detailButton, m_image, m_background, detail, true, buttonText, &m_buttonFont);
    SkinPushButton(*this, m_deleteButton, m_image, m_background, detail, true, buttonText, &m_buttonFont);
    SkinPushButton(*this, m_okButton, m_image, m_background, small, true, buttonText);
    SkinPushButton(*this, m_cancelButton, m_image, m_background, small, true, buttonText);

    const SkinRect check = dialogs_detail::SkinPosition("Button", "Check_Button");
    const SkinRect radio = dialogs_detail::SkinPosition("Button", "Radio_Button");
    for (GlyphButton* glyph : std::initializer_list<GlyphButton*>{&m_splitBy, &m_applyToAll, &m_sizeRadio, &m_timeRadio}) {
        const CRect r = ClientRectOf(*this, *glyph);
        if (m_background)
            glyph->SetBackgroundImage(m_background, r.left, r.top, r.Width(), r.Height());
        // Radio buttons and check boxes take their glyphs from different strips of the skin image.
        const SkinRect& strip = (glyph == &m_sizeRadio || glyph == &m_timeRadio) ? radio : check;
        if (m_image)
            glyph->SetGlyphImage(m_image, strip.left, strip.top, strip.right, strip.bottom);
    }

    // FillList sets icons on these three lists, so they need item icons switched on. The two split
    // lists hold plain text and get just the skin.
    for (CQXComboBox* list : {&m_categoryList, &m_brandList, &m_modelList}) {
        list->EnableItemIcons();
        list->ShowSelectionText();
        list->SetSkinImage(m_image);
    }
    m_sizeList.SetSkinImage(m_image);
    m_timeList.SetSkinImage(m_image);

    // The placeholder serves only to give the picture's area. It is hidden because OnPaint draws
    // the image on the dialog itself.
    if (CWnd* placeholder = GetDlgItem(1153)) {
        const CRect r = ClientRectOf(*this, *placeholder);
        m_pictureRect = RECT{r.left, r.top, r.right, r.bottom};
        placeholder->ShowWindow(SW_HIDE);
    }
}

void COutputProfileDlg::LoadTexts()
{
    struct Line {
        CQXKVStatic* label;
        const wchar_t* key;
        const wchar_t* english;
    };
    // The index in m_labels follows the id order in DoDataExchange. The English text is handed
    // over as the fallback for its key.
    const Line lines[] = {
        {&m_labels[0], L"IDS_OUTPUT_FORMAT", L"Output Type:"},  {&m_labels[1], L"IDS_BRAND_MODEL", L"Output Format:"},
        {&m_labels[2], L"IDS_FRAME_SIZE", L"Video Frame Size:"}, {&m_labels[3], L"IDS_VIDEO_BITRATE", L"Video Bitrate:"},
        {&m_labels[4], L"IDS_VIDEO_CODEC", L"Video Codec:"},     {&m_labels[5], L"IDS_AUDIO_CODEC", L" Audio Codec:"},
        {&m_labels[6], L"IDS_FILE_FORMAT", L"File Format:"},
    };
    for (const Line& line : lines)
        line.label->SetText(Text(kChooserSection, line.key, line.english));
    m_detailButton.SetWindowText(Text(kChooserSection, L"IDB_DETAILED_SETTING", L"Detailed Settings"));
    m_deleteButton.SetWindowText(Text(kChooserSection, L"IDB_DELETE", L"Delete"));
    m_applyToAll.SetWindowText(Text(kChooserSection, L"IDS_BTN_APPLYTOALL", L"Apply to all"));
    m_okButton.SetWindowText(Text(kChooserSection, L"IDS_OK ", L"OK"));
    m_cancelButton.SetWindowText(Text(kChooserSection, L"IDS_CANCEL", L"Cancel"));
}

// ---- split controls ----

void COutputProfileDlg::ShowSplitState()
{
    // Copies in one direction, from m_split to the controls. Call it after each change of m_split,
    // or the screen keeps showing the old state.
    const SplitControls& c = m_split;
    m_splitBy.SetChecked(c.splitByChecked ? 1 : 0);
    m_splitBy.EnableWindow(c.splitByEnabled);
    m_sizeRadio.SetChecked(c.sizeChecked ? 1 : 0);
    m_timeRadio.SetChecked(c.timeChecked ? 1 : 0);
    m_sizeRadio.EnableWindow(c.radiosEnabled);
    m_timeRadio.EnableWindow(c.radiosEnabled);
    // The lists get a disabled look instead of being disabled as windows. The flags say "normal",
    // hence the negation, and the invalidation below makes the new look visible.
    m_sizeList.SetDisabledLook(!c.sizeListNormal);
    m_timeList.SetDisabledLook(!c.timeListNormal);
    m_sizeList.Invalidate(TRUE);
    m_timeList.Invalidate(TRUE);
    m_mbLabel.SetEnabledLook(!c.mbGrey);
    m_minutesLabel.SetEnabledLook(!c.minutesGrey);
    m_mbLabel.Refresh();
    m_minutesLabel.Refresh();
}

void COutputProfileDlg::ReadSplitTexts()
{
    m_sizeList.GetWindowText(m_sizeText);
    m_timeList.GetWindowText(m_timeText);
}

// The free function of the same name turns m_splitIn into control states and starting texts. Its
// call needs the leading :: because inside the class the plain name means this method. The lists
// are filled first, since ResetContent also clears the edit field.
void COutputProfileDlg::InitSplitControls()
{
    FillFromResource(m_sizeList, kSplitSizeChoicesId);
    FillFromResource(m_timeList, kSplitTimeChoicesId);
    ::InitSplitControls(m_splitIn, m_split, m_sizeText, m_timeText);
    // Setting the text may raise the edit change handlers; the flag makes them return at once.
    m_filtering = true;
    m_sizeList.SetWindowText(m_sizeText);
    m_timeList.SetWindowText(m_timeText);
    m_filtering = false;
    // Gives the filter a last accepted text to work from at the first keystroke.
    m_acceptedSize = m_sizeText;
    m_acceptedTime = m_timeText;
    ShowSplitState();
}

// Applies the busy or idle state. Call it after InitSplitControls and after the model list is
// filled, since it reads both results.
void COutputProfileDlg::UpdateControlStates()
{
    UpdateSplitControlStates(m_split, m_splitLocked != 0, m_itemIdle != 0);
    ShowSplitState();
    const bool idle = m_itemIdle != 0;
    m_okButton.EnableButton(idle);
    m_deleteButton.EnableButton(idle);
    // Only switches the button off. When idle, whether it may be used depends on the profile,
    // which ApplyOriginalRule and ShowProfileParams decide.
    if (!idle)
        m_detailButton.EnableButton(FALSE);
    for (CQXComboBox* list : {&m_categoryList, &m_brandList, &m_modelList}) {
        list->SetDisabledLook(!idle);
        list->Invalidate(TRUE);
    }
    // Needs both an idle item and at least one listed profile.
    m_applyToAll.EnableWindow(idle && m_modelKeys.GetSize() > 0);
}

void COutputProfileDlg::OnSplitByClicked()
{
    // The control has already changed, so its new state is taken over first; the rule function
    // then adjusts the rest, and the result is shown.
    m_split.splitByChecked = m_splitBy.IsChecked() != 0;
    ::OnSplitByClicked(m_split, m_splitMode);
    ShowSplitState();
    if (!m_split.splitByChecked)
        m_okButton.SetFocus();
}

// The rule function works on m_split and the mode; the radio buttons get their marks from
// ShowSplitState.
void COutputProfileDlg::OnSizeClicked()
{
    OnSplitModeClicked(m_split, m_splitMode, kSplitBySize);
    ShowSplitState();
}

void COutputProfileDlg::OnTimeClicked()
{
    OnSplitModeClicked(m_split, m_splitMode, kSplitByTime);
    ShowSplitState();
}

// Runs at each edit change. The filter sees the typed text and the last accepted one and returns
// what may stay. If that differs, the field is rewritten under m_filtering, as the rewrite could
// otherwise call this method again. The kept text then becomes the accepted one for the next
// change.
void COutputProfileDlg::FilterSplitEdit(CTTComboBox& list, CString& accepted, int maxDigits)
{
    if (m_filtering)
        return;
    CString typed;
    list.GetWindowText(typed);
    bool caretToEnd = false;
    const CString kept = FilterSplitText(typed, accepted, maxDigits, &caretToEnd);
    if (kept != typed) {
        m_filtering = true;
        list.SetWindowText(kept);
        m_filtering = false;
        // Rewriting moves the caret to the start. Equal start and end select nothing and just
        // place it: for "700" both are 3, after the last digit.
        if (caretToEnd)
            list.SetEditSel(kept.GetLength(), kept.GetLength());
    }
    accepted = kept;
    ReadSplitTexts();
}

// Each list has its own accepted text and digit limit, so a rejected size never falls back to a
// time.
void COutputProfileDlg::OnSizeTextChanged()
{
    FilterSplitEdit(m_sizeList, m_acceptedSize, kSplitSizeMaxDigits);
}

void COutputProfileDlg::OnTimeTextChanged()
{
    FilterSplitEdit(m_timeList, m_acceptedTime, kSplitTimeMaxDigits);
}
