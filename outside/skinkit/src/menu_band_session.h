// One menu loop of a skinned frame's menu band, as a menu bar runs it: entered by a press on a
// title or from the keyboard (Alt alone, F10, Alt+letter), it moves between titles with
// Left/Right and the pointer, opens their popups through gui::TrackMenuBarPopup and ends with a
// choice or a cancel. WM_ENTERMENULOOP, WM_INITMENU, WM_MENUSELECT (the titles, then 0xFFFF) and
// WM_EXITMENULOOP go to the window once around the whole loop; a chosen command is posted after.
#pragma once

#include "menu_band.h"

#include <functional>
#include <vector>

namespace skinkit
{

class MenuBandSession
{
public:
    // How the band should look: the title shown selected (no popup) and the one whose popup is
    // open, -1 for none; `cues` draws the mnemonic underlines (keyboard use).
    using ShowFn = std::function<void(int selected, int open, bool cues)>;

    MenuBandSession(HWND hwnd, RECT band, ShowFn show);

    // A press on title `index`: its popup opens with nothing highlighted.
    void RunFromPress(int index);
    // SC_KEYMENU: `letter` 0 selects the first title, otherwise the title with that mnemonic
    // opens (an unmatched letter beeps and nothing starts).
    void RunFromKey(wchar_t letter);

private:
    struct Step
    {
        int title = -1;
        bool open = false;        // its popup is (to be) open
        bool selectFirst = false; // the popup starts with its first item highlighted
        bool done = false;
    };

    void Run(Step start);
    void RunPopup(Step& s);
    void RunSelected(Step& s);
    void OnSelectedKey(Step& s, const MSG& msg);
    void OnSelectedMouse(Step& s, const MSG& msg);
    void Select(Step& s, int title);
    void SwitchTo(Step& s, int title, bool selectFirst);
    void Announce(int title);
    int Neighbour(int from, int step) const;
    int TitleUnder(POINT screen) const;
    RECT OnScreen(const RECT& inWindow) const;

    HWND m_hWnd;
    RECT m_band;
    ShowFn m_show;
    std::vector<MenuTitle> m_titles;
    int m_announced = -1; // the title the last WM_MENUSELECT named
    bool m_cues = false;
    UINT m_command = 0;
};

} // namespace skinkit
