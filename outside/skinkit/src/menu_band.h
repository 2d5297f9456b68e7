// The menu band of a skinned frame: the window's menu titles in one row below the caption.
#pragma once

#include "skinkit/skin_colors.h"

#include "gui/winuser.h"

#include <string>
#include <vector>

namespace skinkit
{

struct MenuTitle
{
    RECT rect{};       // window coordinates
    std::wstring text; // with its '&' mnemonic marker
    bool disabled = false;
    HMENU popup = nullptr; // null for a command title
    UINT id = 0;
    int position = 0; // in the menu (separators and owner-drawn items have none in the band)
};

// A top-level window whose menu has at least one item.
bool WantsMenuBand(HWND hwnd);
// The height the titles need in the menu font (never less than the system's menu height).
int MenuBandHeight();
// The titles laid out from the band's left edge; separators and owner-drawn items take no room.
std::vector<MenuTitle> LayoutMenuTitles(HMENU menu, const RECT& band);
// Index of the title under a point in window coordinates, or -1.
int TitleAt(const std::vector<MenuTitle>& titles, POINT at);
// Index of the first title whose mnemonic (&x) is `letter` (any case), or -1.
int TitleWithMnemonic(const std::vector<MenuTitle>& titles, wchar_t letter);
// Band filled with its colour, titles drawn in their states; the DC gets the menu font and a
// transparent background, and keeps them for whoever draws after. `cues` underlines the
// mnemonics (while the band is used from the keyboard).
void DrawMenuBand(HDC dc, const RECT& band, const std::vector<MenuTitle>& titles,
                  const XTPSkinFrameColors& colors, int hot, int open, bool cues);

} // namespace skinkit
