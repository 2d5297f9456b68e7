// The filters' settings windows: their controls, how they show the filter's values and how
// they write them back.
#include "api/filter_pages.h"

#include "api/name_tables.h"
#include "audio/dsound.h"
#include "gui/input.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// Shared by every label and group box made through Label and Group. Those controls are reached
// through their members, so the id need not be unique.
constexpr UINT kNoId = static_cast<UINT>(-1);

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

void Label(CStatic& label, CWnd* parent, const CString& text, const RECT& r)
{
    label.Create(text, kChild, r, parent, kNoId);
}

void Group(CButton& box, CWnd* parent, const CString& text, const RECT& r)
{
    box.Create(text, kChild | BS_GROUPBOX, r, parent, kNoId);
}

// The automatic style lets the box flip its own state on a click, so the pages need no click
// handler and simply read the state when applying. The caption stands to the left of the box, and
// extra adds styles such as WS_DISABLED.
void Check(CButton& box, CWnd* parent, const CString& text, const RECT& r, UINT id, DWORD extra = 0)
{
    box.Create(text, kChild | WS_TABSTOP | BS_AUTOCHECKBOX | BS_LEFTTEXT | extra, r, parent, id);
}

// WS_GROUP on the first button starts a new set. Automatic radio buttons clear the others of their
// set, which runs in creation order up to the next WS_GROUP control, so the buttons of one set
// have to be created one after another.
void Radio(CButton& button, CWnd* parent, const CString& text, const RECT& r, UINT id, bool first)
{
    button.Create(text, kChild | WS_TABSTOP | BS_AUTORADIOBUTTON | (first ? WS_GROUP : 0), r, parent, id);
}

// The height of the rectangle covers the opened list as well as the closed box, which is why
// callers pass bottoms far below the row, such as 31 to 125.
void DropList(CComboBox& box, CWnd* parent, const RECT& r, UINT id)
{
    box.Create(kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, r, parent, id);
}

// Stores the setting's value with the item, so that the order on screen can differ from the
// numbers the filter uses. ValueAt undoes the double cast, which keeps the sign of a negative
// value.
void Add(CComboBox& box, const CString& text, int value)
{
    const int index = box.AddString(text);
    box.SetItemData(index, static_cast<DWORD_PTR>(static_cast<intptr_t>(value)));
}

// The index has to be that of an existing item; callers test GetCurSel for a negative result
// first.
int ValueAt(const CComboBox& box, int index)
{
    return static_cast<int>(static_cast<intptr_t>(box.GetItemData(index)));
}

// If no item carries the value, the selection stays as it was, which on a newly filled list means
// nothing is selected.
void SelectValue(CComboBox& box, int value)
{
    for (int i = 0; i < box.GetCount(); ++i)
        if (ValueAt(box, i) == value) {
            box.SetCurSel(i);
            return;
        }
}

// The cursor belongs to the window class and not to one window, so other windows of the same class
// in this process take it too.
void UseHandCursor(CComboBox& box)
{
    SetClassLongPtrW(box.GetSafeHwnd(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_HAND)));
}

bool Checked(const CButton& button)
{
    return button.GetCheck() == BST_CHECKED;
}

// Values the video decoder's discard-mode and error-recognition items stand for.
constexpr int kDiscardModes[] = {-16, 0, 8, 16, 32, 48};
// An entry's position here is its position in the drop-down list, so both tables must keep the
// order in which OnActivate adds the texts: six for the discard modes and three for error
// recognition.
constexpr int kErrorRecognition[] = {0x10000, 0x20000, 0x40000};

// The fallback is a list position, not a value: a fallback of 1 on kDiscardModes selects the entry
// whose value is 0.
template <size_t N>
int IndexOf(const int (&values)[N], int value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (values[i] == value)
            return static_cast<int>(i);
    return fallback;
}

// One line of the codec list, with the bit that stands for it in the filter's active-codec mask.
struct CodecRow {
    const wchar_t* name;
    DWORD bit;
};
// Row order is display order, and OnApply takes the check mark at position i as that of row i.
// Rows may be reordered without changing the meaning of a stored mask, because each carries its
// own bit.
constexpr CodecRow kCodecRows[] = {
    {L"H.264/AVC (DXVA)", 0x800},  {L"VC1 (DXVA)", 0x1000},     {L"WMV3 (DXVA)", 0x80000},
    {L"MPEG2 (DXVA)", 0x100000},   {L"H.264/AVC (FFmpeg)", 0x1}, {L"VC1 (FFmpeg)", 0x2},
    {L"Xvid/MPEG-4", 0x4},         {L"DivX", 0x8},               {L"MS-MPEG4", 0x20},
    {L"FLV1/4", 0x400},            {L"VP3/5/6", 0x2000},         {L"VP8", 0x4000},
    {L"WMV1/2/3", 0x10},           {L"H.263", 0x40},             {L"SVQ1/3", 0x80},
    {L"AMV video", 0x200},         {L"Theora", 0x100},           {L"MJPEG", 0x8000},
    {L"Indeo 3/4/5", 0x10000},     {L"Real Video", 0x20000},
};

} // namespace

// ---- video decoder settings ----

bool CNuvoVideoDecSettingsWnd::OnActivate()
{
    // Controls are created first and filled from the filter last, so the window can also open
    // without a filter; its settings then stay blank.
    Group(m_grpDecoder, this, LoadPageText(33167), {5, 10, 350, 160});
    Label(m_txtThreads, this, LoadPageText(33168), {20, 35, 220, 50});
    DropList(m_cbThreads, this, {230, 31, 345, 125}, 10000);
    m_cbThreads.AddString(LoadPageText(33182));
    // The text added above takes position 0, so the number i sits at position i. This lets the
    // list position serve directly as the thread number, both when showing and when applying.
    for (int i = 1; i <= 16; ++i)
        m_cbThreads.AddString(CString(std::to_wstring(i).c_str()));
    Label(m_txtDiscard, this, LoadPageText(33169), {20, 60, 220, 75});
    DropList(m_cbDiscard, this, {230, 56, 345, 150}, 10002);
    // One text per entry of kDiscardModes, in the same order: 33170 goes with -16 and 33175 with
    // 48.
    for (UINT id = 33170; id <= 33175; ++id)
        m_cbDiscard.AddString(LoadPageText(id));
    Label(m_txtErrorRecognition, this, LoadPageText(33176), {20, 85, 220, 100});
    DropList(m_cbErrorRecognition, this, {230, 81, 345, 175}, 10002);
    for (UINT id = 33177; id <= 33179; ++id)
        m_cbErrorRecognition.AddString(LoadPageText(id));
    Label(m_txtIdct, this, LoadPageText(33181), {20, 110, 220, 125});
    DropList(m_cbIdct, this, {230, 106, 345, 200}, 10002);
    // Positions 0 to 4 are themselves the values exchanged with the filter, so inserting an item
    // would shift the meaning of those after it. The first item reuses the text that opens the
    // thread list.
    for (UINT id = 33182; id <= 33186; ++id)
        m_cbIdct.AddString(LoadPageText(id));
    Check(m_chkArMode, this, LoadPageText(33211), {20, 135, 345, 150}, 10004);

    Group(m_grpDxva, this, LoadPageText(33187), {5, 170, 350, 305});
    Label(m_txtDxvaCheck, this, LoadPageText(41100), {20, 195, 225, 210});
    DropList(m_cbDxvaCheck, this, {230, 191, 345, 285}, 10005);
    for (UINT id = 41101; id <= 41104; ++id)
        m_cbDxvaCheck.AddString(LoadPageText(id));
    Check(m_chkDxvaSd, this, LoadPageText(41106), {20, 220, 345, 235}, 10006);
    Label(m_txtDxvaMode, this, LoadPageText(33189), {20, 245, 120, 260});
    // This field and the card field below only display what the filter reports. They are disabled,
    // and OnApply does not read them.
    m_edtDxvaMode.Create(kChild | WS_DISABLED, {120, 245, 345, 265}, this, 0);
    m_edtCard.Create(kChild | WS_DISABLED | ES_MULTILINE | ES_AUTOVSCROLL, {120, 270, 345, 300}, this, 0);
    Label(m_txtCard, this, LoadPageText(33194), {20, 270, 120, 285});
    SetChildFonts();

    FitComboDropWidth(m_cbDxvaCheck);
    FitComboDropWidth(m_cbDiscard);
    if (m_filter) {
        m_cbThreads.SetCurSel(m_filter->GetThreadNumber());
        // A value missing from the table shows as position 1, and pressing apply then stores that
        // entry's value, here 0, in place of the unlisted one.
        m_cbDiscard.SetCurSel(IndexOf(kDiscardModes, m_filter->GetDiscardMode(), 1));
        m_cbErrorRecognition.SetCurSel(IndexOf(kErrorRecognition, m_filter->GetErrorRecognition(), 1));
        m_cbIdct.SetCurSel(m_filter->GetIDCTAlgo());
        m_chkArMode.SetCheck(m_filter->GetARMode() ? BST_CHECKED : BST_UNCHECKED);
        m_cbDxvaCheck.SetCurSel(m_filter->GetDXVACheckCompatibility());
        m_chkDxvaSd.SetCheck(m_filter->GetDXVA_SD() ? BST_CHECKED : BST_UNCHECKED);
        // Without a decoder GUID there is no mode to name, so the caption and its field are both
        // hidden.
        if (const GUID* mode = m_filter->GetDXVADecoderGuid()) {
            m_edtDxvaMode.SetWindowText(GetDxvaModeName(*mode));
        } else {
            m_txtDxvaMode.ShowWindow(SW_HIDE);
            m_edtDxvaMode.ShowWindow(SW_HIDE);
        }
        if (LPCWSTR card = m_filter->GetVideoCardDescription())
            m_edtCard.SetWindowText(card);
    }
    return true;
}

bool CNuvoVideoDecSettingsWnd::OnApply()
{
    // Mirrors OnActivate: positions go back either as they are or through the value tables. A list
    // without a selection reports a negative position, and its setting is then left alone.
    if (!m_filter)
        return false;
    // Each of the three lists that share id 10002 is read through its own control.
    if (m_cbThreads.GetCurSel() >= 0)
        m_filter->SetThreadNumber(m_cbThreads.GetCurSel());
    const int discard = m_cbDiscard.GetCurSel();
    // The upper bound protects the table lookup if the list ever has more items than the table.
    // Position 3, for example, stores 16.
    if (discard >= 0 && discard < static_cast<int>(std::size(kDiscardModes)))
        m_filter->SetDiscardMode(kDiscardModes[discard]);
    const int errors = m_cbErrorRecognition.GetCurSel();
    if (errors >= 0 && errors < static_cast<int>(std::size(kErrorRecognition)))
        m_filter->SetErrorRecognition(kErrorRecognition[errors]);
    if (m_cbIdct.GetCurSel() >= 0)
        m_filter->SetIDCTAlgo(m_cbIdct.GetCurSel());
    m_filter->SetARMode(Checked(m_chkArMode) ? 1 : 0);
    if (m_cbDxvaCheck.GetCurSel() >= 0)
        m_filter->SetDXVACheckCompatibility(m_cbDxvaCheck.GetCurSel());
    m_filter->SetDXVA_SD(Checked(m_chkDxvaSd) ? 1 : 0);
    // Called once, after the last setter, so that the filter takes the changes as one set.
    m_filter->Apply();
    return true;
}

// ---- video decoder codecs ----

bool CNuvoVideoDecCodecWnd::OnActivate()
{
    Group(m_grpCodecs, this, CString(L"Selected codecs"), {10, 10, 330, 280});
    // The list paints its own check boxes, which requires owner-drawn items that still keep their
    // strings. LBS_SORT must stay out, since sorting would break the match between list positions
    // and kCodecRows.
    m_lstCodecs.Create(kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY,
                       {20, 30, 320, 270}, this, 0);
    // Without a filter the mask is empty and every row starts unchecked.
    const DWORD mask = m_filter ? m_filter->GetActiveCodecs() : 0;
    for (const CodecRow& row : kCodecRows) {
        const int index = m_lstCodecs.AddString(row.name);
        m_lstCodecs.SetCheck(index, (mask & row.bit) ? BST_CHECKED : BST_UNCHECKED);
    }
    SetChildFonts();
    return true;
}

bool CNuvoVideoDecCodecWnd::OnApply()
{
    if (!m_filter)
        return false;
    // Rebuilt from nothing, so the result holds just the bits of checked rows. With only H.264/AVC
    // (FFmpeg) and VP8 checked it is 0x1 | 0x4000 = 0x4001.
    DWORD mask = 0;
    for (size_t i = 0; i < std::size(kCodecRows); ++i)
        if (m_lstCodecs.GetCheck(static_cast<int>(i)) == BST_CHECKED)
            mask |= kCodecRows[i].bit;
    m_filter->SetActiveCodecs(mask);
    m_filter->Apply();
    return true;
}

// ---- MPEG splitter ----

bool CMpegSplitterSettingsWnd::OnActivate()
{
    Group(m_grpSettings, this, LoadPageText(14135), {10, 10, 320, 320});
    Check(m_chkFastStreamChange, this, LoadPageText(41120), {25, 35, 305, 50}, 10000);
    Check(m_chkForcedSub, this, LoadPageText(41124), {25, 60, 305, 75}, 10001);
    Check(m_chkTrackPriority, this, LoadPageText(41125), {25, 85, 305, 100}, 10002);
    Check(m_chkAlternativeDuration, this, LoadPageText(41128), {25, 110, 305, 125}, 10009);
    Label(m_txtAudioOrder, this, LoadPageText(41121), {25, 135, 200, 150});
    // The two language orders are shown but cannot be edited here, and OnApply does not write them
    // back.
    m_edtAudioOrder.CreateEx(WS_EX_CLIENTEDGE, WC_EDIT, nullptr, kChild | WS_DISABLED, {25, 150, 305, 170}, this, 10003);
    Label(m_txtSubtitlesOrder, this, LoadPageText(41122), {25, 175, 200, 190});
    m_edtSubtitlesOrder.CreateEx(WS_EX_CLIENTEDGE, WC_EDIT, nullptr, kChild | WS_DISABLED, {25, 190, 305, 210}, this,
                                 10004);
    Label(m_txtVc1Output, this, LoadPageText(41123), {25, 215, 200, 230});
    DropList(m_cbVc1Output, this, {25, 230, 305, 250}, 10005);
    for (const wchar_t* item : {L"Default", L"Cyberlink VC-1 Decoder", L"ArcSoft VC-1 Decoder"})
        m_cbVc1Output.AddString(item);
    UseHandCursor(m_cbVc1Output);
    Group(m_grpTrueHd, this, LoadPageText(41126), {25, 260, 305, 310});
    // Opens the set that the next two buttons join, making the three choices exclude one another.
    Radio(m_rdTrueHd, this, CString(L"TrueHD"), {40, 280, 120, 300}, 10006, true);
    Radio(m_rdAc3Core, this, CString(L"AC-3 core"), {125, 280, 205, 300}, 10007, false);
    Radio(m_rdBoth, this, LoadPageText(41127), {210, 280, 290, 300}, 10008, false);
    SetChildFonts();

    if (m_filter) {
        m_chkFastStreamChange.SetCheck(m_filter->GetFastStreamChange() ? BST_CHECKED : BST_UNCHECKED);
        m_chkForcedSub.SetCheck(m_filter->GetForcedSub() ? BST_CHECKED : BST_UNCHECKED);
        m_chkTrackPriority.SetCheck(m_filter->GetTrackPriority() ? BST_CHECKED : BST_UNCHECKED);
        m_chkAlternativeDuration.SetCheck(m_filter->GetAlternativeDuration() ? BST_CHECKED : BST_UNCHECKED);
        if (const WCHAR* order = m_filter->GetAudioLanguageOrder())
            m_edtAudioOrder.SetWindowText(order);
        if (const WCHAR* order = m_filter->GetSubtitlesLanguageOrder())
            m_edtSubtitlesOrder.SetWindowText(order);
        // The filter counts outputs from 1 and the list from 0, so 1 selects the first item. A
        // value of 0 becomes -1, which clears the selection, and OnApply's added 1 turns that back
        // into 0.
        m_cbVc1Output.SetCurSel(m_filter->GetVC1DecoderOutput() - 1);
        const int core = m_filter->GetAC3CoreOnly();
        m_rdTrueHd.SetCheck(core == 0 ? BST_CHECKED : BST_UNCHECKED);
        m_rdAc3Core.SetCheck(core == 1 ? BST_CHECKED : BST_UNCHECKED);
        // Any value other than 0 and 1 lands on this button, and OnApply stores it as 2.
        m_rdBoth.SetCheck(core != 0 && core != 1 ? BST_CHECKED : BST_UNCHECKED);
    }
    return true;
}

bool CMpegSplitterSettingsWnd::OnApply()
{
    if (!m_filter)
        return false;
    m_filter->SetFastStreamChange(Checked(m_chkFastStreamChange));
    m_filter->SetForcedSub(Checked(m_chkForcedSub));
    m_filter->SetTrackPriority(Checked(m_chkTrackPriority));
    m_filter->SetAlternativeDuration(Checked(m_chkAlternativeDuration));
    m_filter->SetVC1DecoderOutput(m_cbVc1Output.GetCurSel() + 1);
    m_filter->SetAC3CoreOnly(Checked(m_rdTrueHd) ? 0 : (Checked(m_rdAc3Core) ? 1 : 2));
    m_filter->Apply();
    return true;
}

// ---- audio renderer ----

bool CNuvoAudioRendererSettingsWnd::OnActivate()
{
    Group(m_grpSettings, this, CString(), {10, 10, 350, 310});
    Check(m_chkWasapi, this, LoadPageText(33436), {25, 35, 325, 50}, 10000);
    Check(m_chkMuteFastForward, this, LoadPageText(33437), {25, 60, 325, 75}, 10001);
    Label(m_txtDevice, this, LoadPageText(33438), {25, 90, 100, 105});
    DropList(m_cbDevice, this, {110, 86, 325, 180}, 10002);
    UseHandCursor(m_cbDevice);
    // The callback runs during this call, so passing the address of the member is enough to reach
    // the list. Returning TRUE keeps the enumeration going. Only the description is kept, and that
    // text is what identifies the device from here on.
    DirectSoundEnumerateW(
        [](GUID*, LPCWSTR description, LPCWSTR, LPVOID list) -> BOOL {
            static_cast<CComboBox*>(list)->AddString(description ? description : L"");
            return TRUE;
        },
        &m_cbDevice);
    SetChildFonts();

    if (m_filter) {
        m_chkWasapi.SetCheck(m_filter->GetWasapiMode() ? BST_CHECKED : BST_UNCHECKED);
        m_chkMuteFastForward.SetCheck(m_filter->GetMuteFastForward() ? BST_CHECKED : BST_UNCHECKED);
        m_cbDevice.SetCurSel(0);
        const LPCWSTR device = m_filter->GetSoundDevice();
        // Looks for the first item that begins with the stored description, ignoring case.
        m_cbDevice.SetCurSel(m_cbDevice.FindString(-1, device ? device : L""));
    }
    return true;
}

bool CNuvoAudioRendererSettingsWnd::OnApply()
{
    if (!m_filter)
        return false;
    m_filter->SetWasapiMode(Checked(m_chkWasapi));
    m_filter->SetMuteFastForward(Checked(m_chkMuteFastForward));
    const int index = m_cbDevice.GetCurSel();
    // Without a selection the filter keeps the device it has.
    if (index >= 0) {
        CString device;
        m_cbDevice.GetLBText(index, device);
        // The pointer belongs to the local string and is valid only until this block ends.
        m_filter->SetSoundDevice(device.GetString());
    }
    m_filter->Apply();
    return true;
}

// ---- audio decoder ----

bool CMpaDecSettingsWnd::OnActivate()
{
    // Rows are placed relative to the font height, each from the one before. With h = 13 the AC3
    // row starts at 58, its buttons at 83, the DTS row at 143 and its buttons at 168.
    const int h = m_fontheight;
    Label(m_txtSampleFormat, this, LoadPageText(33135), {10, 10, 130, h + 10});
    DropList(m_cbSampleFormat, this, {20, h + 15, 120, h + 215}, 10004);
    Add(m_cbSampleFormat, L"PCM 16 Bit", 0);
    Add(m_cbSampleFormat, L"PCM 24 Bit", 1);
    Add(m_cbSampleFormat, L"PCM 32 Bit", 2);
    Add(m_cbSampleFormat, L"IEEE Float", 3);

    const int ac3Row = h + 45;
    CString ac3Label = LoadPageText(33136);
    const int mode = m_filter ? m_filter->GetAc3StreamMode() : 0;
    const wchar_t* suffixes[] = {L" (AC3)", L" (Dolby Digital Plus)", L" (Dolby True HD)", L" (MLP)"};
    // Modes 1 to 4 name the kind of stream after the caption; any other mode, or no filter, leaves
    // the caption plain.
    if (mode >= 1 && mode <= 4)
        ac3Label += suffixes[mode - 1];
    Label(m_txtAc3, this, ac3Label, {10, ac3Row, 155, ac3Row + h});
    DropList(m_cbAc3, this, {160, ac3Row - 4, 260, ac3Row + 196}, 10005);
    // The values do not follow the display order: Mono is 1 but comes before Dual Mono, which is
    // 0. They must therefore be read through the item data and not the list position.
    Add(m_cbAc3, L"Mono", 1);
    Add(m_cbAc3, L"Dual Mono", 0);
    Add(m_cbAc3, L"Stereo", 2);
    Add(m_cbAc3, L"Dolby Stereo", 10);
    // The same five texts serve both lists with different values: 3 to 7 here, 5 to 9 in the DTS
    // list.
    for (int i = 0; i < 5; ++i)
        Add(m_cbAc3, LoadPageText(33151 + i), 3 + i);
    Add(m_cbAc3, LoadPageText(33137), 8);
    Add(m_cbAc3, LoadPageText(33138), 9);
    Check(m_chkAc3Lfe, this, CString(L"LFE"), {265, ac3Row, 310, ac3Row + h + 2}, 10009);
    const int ac3Radios = ac3Row + h + 12;
    // Cut to 49 characters at most, and used for the decode button of both formats.
    const CString decode = LoadPageText(33139).Left(49);
    Radio(m_rdAc3Decode, this, decode, {20, ac3Radios, 150, ac3Radios + 20}, 10000, true);
    Radio(m_rdAc3Spdif, this, CString(L"SPDIF"), {160, ac3Radios, 260, ac3Radios + 20}, 10001, false);
    Check(m_chkAc3Drc, this, LoadPageText(33156), {20, ac3Radios + 25, 260, ac3Radios + 45}, 10007);

    const int dtsRow = ac3Radios + 60;
    Label(m_txtDts, this, LoadPageText(33140), {10, dtsRow, 155, dtsRow + h});
    DropList(m_cbDts, this, {160, dtsRow - 4, 260, dtsRow + 196}, 10006);
    Add(m_cbDts, L"Mono", 0);
    Add(m_cbDts, L"Dual Mono", 1);
    Add(m_cbDts, L"Stereo", 2);
    for (int i = 0; i < 5; ++i)
        Add(m_cbDts, LoadPageText(33151 + i), 5 + i);
    Check(m_chkDtsLfe, this, CString(L"LFE"), {265, dtsRow, 310, dtsRow + h + 2}, 10010);
    const int dtsRadios = dtsRow + h + 12;
    // Starts a second set, so choosing a DTS output does not clear the AC3 choice.
    Radio(m_rdDtsDecode, this, decode, {20, dtsRadios, 150, dtsRadios + 20}, 10002, true);
    Radio(m_rdDtsSpdif, this, CString(L"SPDIF"), {160, dtsRadios, 260, dtsRadios + 20}, 10003, false);
    // Disabled, so the state loaded from the filter is the one OnApply writes back.
    Check(m_chkDtsDrc, this, LoadPageText(33156), {20, dtsRadios + 25, 260, dtsRadios + 45}, 10008, WS_DISABLED);
    SetChildFonts();

    if (m_filter) {
        SelectValue(m_cbSampleFormat, m_filter->GetSampleFormat());
        // One number holds three settings: the sign selects SPDIF, 0x10 is the LFE flag and the
        // low four bits are the speaker layout. For example, -18 has the absolute value 0x12,
        // which shows Stereo (2) with LFE and SPDIF checked.
        const int ac3 = m_filter->GetSpeakerConfig(0);
        SelectValue(m_cbAc3, std::abs(ac3) & 15);
        m_chkAc3Lfe.SetCheck((std::abs(ac3) & 0x10) ? BST_CHECKED : BST_UNCHECKED);
        m_rdAc3Decode.SetCheck(ac3 >= 0 ? BST_CHECKED : BST_UNCHECKED);
        m_rdAc3Spdif.SetCheck(ac3 < 0 ? BST_CHECKED : BST_UNCHECKED);
        m_chkAc3Drc.SetCheck(m_filter->GetDynamicRangeControl(0) ? BST_CHECKED : BST_UNCHECKED);
        // Packed like the AC3 number but with a wider layout field and LFE at 0x80: 135 is 0x80 +
        // 7, which shows the layout with value 7, LFE and decoding.
        const int dts = m_filter->GetSpeakerConfig(1);
        SelectValue(m_cbDts, std::abs(dts) & 63);
        m_chkDtsLfe.SetCheck((std::abs(dts) & 0x80) ? BST_CHECKED : BST_UNCHECKED);
        m_rdDtsDecode.SetCheck(dts >= 0 ? BST_CHECKED : BST_UNCHECKED);
        m_rdDtsSpdif.SetCheck(dts < 0 ? BST_CHECKED : BST_UNCHECKED);
        m_chkDtsDrc.SetCheck(m_filter->GetDynamicRangeControl(1) ? BST_CHECKED : BST_UNCHECKED);
    }
    return true;
}

bool CMpaDecSettingsWnd::OnApply()
{
    if (!m_filter)
        return false;
    const int format = m_cbSampleFormat.GetCurSel();
    int ac3 = m_cbAc3.GetCurSel() >= 0 ? ValueAt(m_cbAc3, m_cbAc3.GetCurSel()) : 0;
    if (Checked(m_chkAc3Lfe))
        ac3 += 0x10;
    // The sign has to be applied after the LFE flag is added: Stereo with LFE gives 2 + 16 = 18
    // and then -18, whereas negating first would give 14.
    if (Checked(m_rdAc3Spdif))
        ac3 = -ac3;
    int dts = m_cbDts.GetCurSel() >= 0 ? ValueAt(m_cbDts, m_cbDts.GetCurSel()) : 0;
    if (Checked(m_chkDtsLfe))
        dts += 0x80;
    if (Checked(m_rdDtsSpdif))
        dts = -dts;
    if (format >= 0)
        m_filter->SetSampleFormat(ValueAt(m_cbSampleFormat, format));
    m_filter->SetSpeakerConfig(0, ac3);
    m_filter->SetDynamicRangeControl(0, Checked(m_chkAc3Drc));
    m_filter->SetSpeakerConfig(1, dts);
    m_filter->SetDynamicRangeControl(1, Checked(m_chkDtsDrc));
    m_filter->SaveSettings();
    return true;
}

// ---- page creation ----

HRESULT CreateInternalPropertyPage(REFCLSID pageId, IPropertyPage** page)
{
    // The output is cleared before the id is examined, so an unknown id returns E_INVALIDARG with
    // a null page.
    if (!page)
        return E_POINTER;
    *page = nullptr;
    HRESULT hr = S_OK;
    CInternalPropertyPage* made = nullptr;
    // Each id selects the window class that the page template hosts. A constructor cannot return a
    // result, so it gets the address of hr to report failure.
    if (pageId == CLSID_NuvoVideoDecSettingsPage)
        made = new CInternalPropertyPageTempl<CNuvoVideoDecSettingsWnd>(nullptr, &hr);
    else if (pageId == CLSID_NuvoVideoDecCodecPage)
        made = new CInternalPropertyPageTempl<CNuvoVideoDecCodecWnd>(nullptr, &hr);
    else if (pageId == CLSID_MpegSplitterSettingsPage)
        made = new CInternalPropertyPageTempl<CMpegSplitterSettingsWnd>(nullptr, &hr);
    else if (pageId == CLSID_NuvoAudioRendererSettingsPage)
        made = new CInternalPropertyPageTempl<CNuvoAudioRendererSettingsWnd>(nullptr, &hr);
    else if (pageId == CLSID_MpaDecSettingsPage)
        made = new CInternalPropertyPageTempl<CMpaDecSettingsWnd>(nullptr, &hr);
    else
        return E_INVALIDARG;
    // This reference passes to the caller on success. On failure the release below gives it up,
    // and the output stays null.
    made->NonDelegatingAddRef();
    if (FAILED(hr)) {
        made->NonDelegatingRelease();
        return hr;
    }
    *page = made;
    return S_OK;
}

HRESULT ListFilterPages(CAUUID* pages, std::initializer_list<CLSID> ids)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = static_cast<ULONG>(ids.size());
    // The array comes from the COM task allocator because the receiver of a CAUUID frees it with
    // CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * ids.size()));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    std::copy(ids.begin(), ids.end(), pages->pElems);
    return S_OK;
}

// Creates a page only if the filter lists it in ids. An id that CreateInternalPropertyPage knows
// but the list lacks still gives E_FAIL.
HRESULT CreateFilterPage(const GUID& page, IPropertyPage** out, std::initializer_list<CLSID> ids)
{
    if (!out)
        return E_POINTER;
    // The caller must pass in a null pointer; an occupied one is refused, so an interface already
    // held there is not overwritten.
    if (*out)
        return E_INVALIDARG;
    return std::find(ids.begin(), ids.end(), page) != ids.end() ? CreateInternalPropertyPage(page, out) : E_FAIL;
}
