// English texts of the numbered labels of the filters' settings pages, and the drop-down
// width of a combo box fitted to its items.
#include "api/property_pages.h"

#include "gui/gdi.h"
#include "gui/input.h"

#include <algorithm>
#include <iterator>

namespace {

// Pairs a label's number with its text; the text points to a literal, so rows own nothing.
struct PageText {
    UINT id;
    const wchar_t* text;
};

// Rows are grouped by settings page, and gaps in the numbers are harmless because the lookup
// compares ids and does not index by them. Each id should appear once, as a later duplicate would
// never be reached.
constexpr PageText kTexts[] = {
    // audio decoder
    {33135, L"Output format"},
    {33136, L"AC-3 speakers"},
    {33137, L"Channel 1"},
    {33138, L"Channel 2"},
    {33139, L"Decode"},
    {33140, L"DTS speakers"},
    {33151, L"3 front"},
    {33152, L"2 front, 1 rear"},
    {33153, L"3 front, 1 rear"},
    {33154, L"2 front, 2 rear"},
    {33155, L"3 front, 2 rear"},
    {33156, L"Dynamic range control"},
    // video decoder
    {33167, L"Decoder"},
    {33168, L"Decoding threads"},
    {33169, L"Skip frames"},
    {33170, L"None"},
    {33171, L"Default"},
    {33172, L"Non-reference frames"},
    {33173, L"B-frames"},
    {33174, L"Non-key frames"},
    {33175, L"All frames"},
    {33176, L"Error recognition"},
    {33177, L"Careful"},
    {33178, L"Compliant"},
    {33179, L"Aggressive"},
    {33181, L"IDCT algorithm"},
    {33182, L"Auto"},
    {33183, L"Integer"},
    {33184, L"Simple"},
    {33185, L"Simple MMX"},
    {33186, L"Xvid"},
    {33187, L"Hardware decoding (DXVA)"},
    {33189, L"DXVA mode:"},
    {33194, L"Video card:"},
    {33211, L"Keep the stream's aspect ratio"},
    // MPEG splitter
    {14135, L"MPEG splitter"},
    {41100, L"DXVA compatibility check"},
    {41101, L"Off"},
    {41102, L"Light"},
    {41103, L"Normal"},
    {41104, L"Full"},
    {41106, L"No DXVA for standard definition"},
    {41120, L"Fast stream change"},
    {41121, L"Audio language order"},
    {41122, L"Subtitle language order"},
    {41123, L"VC-1 decoder output"},
    {41124, L"Forced subtitles only"},
    {41125, L"Choose tracks by priority"},
    {41126, L"TrueHD streams"},
    {41127, L"Both"},
    {41128, L"Other duration reckoning"},
    // audio renderer
    {33436, L"Use WASAPI (after a restart)"},
    {33437, L"Mute while fast-forwarding"},
    {33438, L"Sound device:"},
};

} // namespace

// Searches the table from the top and returns a copy of the text. An unlisted id gives an empty
// string, which callers must tell apart from a real label themselves.
CString LoadPageText(UINT id)
{
    for (const PageText& t : kTexts)
        if (t.id == id)
            return CString(t.text);
    return CString();
}

// Measures each item in the box's own font and sets the width of the dropped list to suit the
// longest. Call it after the items are filled in, since later additions are not measured; an empty
// box keeps its present width.
void FitComboDropWidth(CComboBox& box)
{
    const int count = box.GetCount();
    if (count <= 0)
        return;
    const HWND hwnd = box.GetSafeHwnd();
    HDC dc = ::GetDC(hwnd);
    // A fresh window DC does not carry the control's font, so without this selection the extents
    // would be measured in the wrong one. The previous object is kept to be put back before the DC
    // is released.
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    int widest = 0;
    for (int i = 0; i < count; ++i) {
        CString text;
        box.GetLBText(i, text);
        SIZE size {};
        GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ::ReleaseDC(hwnd, dc);

    // One average character width is added as a margin beside the longest text.
    int width = widest + metrics.tmAveCharWidth;
    // The list shows as many items as fit below the selection field in its dropped height.
    RECT dropped {};
    box.GetDroppedControlRect(&dropped);
    // The lower bound of 1 protects the division below from a zero or error result.
    const int itemHeight = std::max(1, static_cast<int>(::SendMessageW(hwnd, CB_GETITEMHEIGHT, 0, 0)));
    const int fieldHeight = static_cast<int>(::SendMessageW(hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    // With a dropped height of 200, a field height of 20 and items of 18, 180 / 18 = 10 items fit;
    // an eleventh brings a scroll bar, whose width is then added so it does not cover the text.
    const int shown = std::max(1, static_cast<int>(dropped.bottom - dropped.top - fieldHeight) / itemHeight);
    if (count > shown)
        width += GetSystemMetrics(SM_CXVSCROLL);
    // Allows for the border on the left and right sides.
    width += 2 * GetSystemMetrics(SM_CXEDGE);
    box.SetDroppedWidth(static_cast<UINT>(width));
}
