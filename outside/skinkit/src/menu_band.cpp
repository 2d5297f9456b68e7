/*
 * Lays a window's menu titles out in a row, finds one by point or letter, and draws them.
 * LayoutMenuTitles reads the live menu into a vector that the other functions work on, so a
 * changed menu or band needs a new layout. Indexes count places in that vector, not menu
 * positions; the two differ once an item is skipped. Height, widths and drawing share one font so
 * that the text fits its rectangles.
 */
#include "menu_band.h"

#include <algorithm>
#include <cwctype>

namespace skinkit
{

namespace
{

constexpr int kTitlePadding = 7;
constexpr int kBandInset = 2;

HFONT MenuFont()
{
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

} // namespace

bool WantsMenuBand(HWND hwnd)
{
    // This test must come first: for a child window the menu handle slot holds its control id, not
    // a menu.
    if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)
        return false;
    HMENU menu = GetMenu(hwnd);
    return menu && IsMenu(menu) && GetMenuItemCount(menu) > 0;
}

int MenuBandHeight()
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    // With a system menu height of 20, a font 13 high gives 20 and one 18 high gives 22.
    return std::max<int>(GetSystemMetrics(SM_CYMENU), static_cast<int>(tm.tmHeight) + 4);
}

std::vector<MenuTitle> LayoutMenuTitles(HMENU menu, const RECT& band)
{
    std::vector<MenuTitle> titles;
    int count = menu ? GetMenuItemCount(menu) : 0;
    // GetMenuItemCount answers -1 for a bad handle, which ends here as well.
    if (count <= 0 || IsRectEmpty(&band))
        return titles;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, MenuFont());
    int x = band.left + kBandInset;
    for (int i = 0; i < count; ++i)
    {
        // The item's own type and state (GetMenuState packs a popup's item count into the flags).
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_ID;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) ||
            (info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))
            continue;
        MenuTitle t;
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
        t.text = text;
        t.disabled = (info.fState & MFS_DISABLED) != 0;
        t.popup = info.hSubMenu;
        t.id = t.popup ? 0 : info.wID;
        t.position = i;
        RECT measure{0, 0, 0, 0};
        // DT_CALCRECT draws nothing and only sizes `measure`. Prefix handling stays on, as in
        // DrawMenuBand, so the '&' marker adds no width.
        DrawTextW(dc, t.text.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT);
        int width = measure.right + 2 * kTitlePadding;
        // Titles touch without a gap: with band.left at 4 and text 30 wide, the first spans 6 to
        // 50 and the next starts at 50.
        t.rect = RECT{x, band.top + 1, x + width, band.bottom - 1};
        x += width;
        titles.push_back(std::move(t));
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return titles;
}

int TitleAt(const std::vector<MenuTitle>& titles, POINT at)
{
    // PtInRect leaves out the right and bottom edges, so a point where two titles meet belongs to
    // the right one alone.
    for (size_t i = 0; i < titles.size(); ++i)
        if (PtInRect(&titles[i].rect, at))
            return static_cast<int>(i);
    return -1;
}

int TitleWithMnemonic(const std::vector<MenuTitle>& titles, wchar_t letter)
{
    wint_t wanted = std::towlower(static_cast<wint_t>(letter));
    for (size_t i = 0; i < titles.size(); ++i)
    {
        const std::wstring& text = titles[i].text;
        // Stopping one short of the end ignores a trailing '&'. In "A&&B&C" the pair is skipped
        // and the mnemonic is C; a title without a marker never matches.
        for (size_t k = 0; k + 1 < text.size(); ++k)
        {
            if (text[k] != L'&')
                continue;
            if (text[k + 1] == L'&') // a plain ampersand
            {
                ++k;
                continue;
            }
            if (std::towlower(static_cast<wint_t>(text[k + 1])) == wanted)
                return static_cast<int>(i);
            break; // only the first single '&' marks a letter
        }
    }
    return -1;
}

void DrawMenuBand(HDC dc, const RECT& band, const std::vector<MenuTitle>& titles,
                  const XTPSkinFrameColors& colors, int hot, int open, bool cues)
{
    HBRUSH fill = CreateSolidBrush(colors.menuBand);
    FillRect(dc, &band, fill);
    DeleteObject(fill);
    SelectObject(dc, MenuFont());
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < titles.size(); ++i)
    {
        const MenuTitle& t = titles[i];
        COLORREF text = colors.menuText;
        // Disabled is tested first, so such a title gets no face even when it is hot.
        if (t.disabled)
        {
            text = colors.menuTextDisabled;
        }
        else if (static_cast<int>(i) == open || static_cast<int>(i) == hot)
        {
            // Open wins when a title is both open and hot. Passing -1 for either index matches no
            // title.
            bool isOpen = static_cast<int>(i) == open;
            HBRUSH face = CreateSolidBrush(isOpen ? colors.menuFaceHighlight : colors.menuFaceHot);
            FillRect(dc, &t.rect, face);
            DeleteObject(face);
            text = isOpen ? colors.menuTextHighlight : colors.menuTextHot;
        }
        SetTextColor(dc, text);
        RECT r = t.rect;
        DrawTextW(dc, t.text.c_str(), -1, &r,
                  DT_SINGLELINE | DT_VCENTER | DT_CENTER | (cues ? 0 : DT_HIDEPREFIX));
    }
}

} // namespace skinkit
