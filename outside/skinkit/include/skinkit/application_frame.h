// The skinned application frame: the skin object that draws and runs the non-client area of one
// framed top-level window while a skin is loaded with xtpSkinApplyFrame (skinkit/skin_manager.h
// says which windows). It draws the borders, the caption (small icon, title, help, minimise,
// maximise or restore and close buttons with hover and pressed looks; a button the style leaves
// out is drawn disabled beside the one it has) and the menu band with the titles of the window's
// menu (normal, hot, open and disabled colours).
//
// Mouse: a caption drag moves the window (not when maximised), a double click on the caption
// maximises or restores, the buttons act on release over them (WM_SYSCOMMAND SC_MINIMIZE,
// SC_MAXIMIZE or SC_RESTORE, SC_CLOSE, SC_CONTEXTHELP), the icon opens the system menu (the
// choice is posted as WM_SYSCOMMAND) and a double click on it closes; a press on a menu title
// opens its popup through gui::TrackMenuBarPopup (the TrackPopupMenu loop as one step of the
// band's menu loop: WM_INITMENUPOPUP before, the posted WM_COMMAND after); a title without a
// popup posts its WM_COMMAND when the loop ends.
//
// The caption-item messages (skinkit/caption_items.h):
// - WM_NCCALCSIZE: the default calculation first; then, when the window's menu has an item, the
//   band is placed at the left border directly below the caption, as wide as the client area and
//   as high as the menu font needs; WM_CAPTION_LAYOUT is sent and the client top moves down by
//   the band's height as the window left it. Without a menu the band is empty and nothing is sent.
// - Painting: the frame is drawn into one window-sized buffer; the band part is filled with the
//   band colour, gets the titles, the menu font and a transparent background, and then
//   WM_CAPTION_PAINT with the buffer's CDC (window coordinates); the buffer then goes to the
//   screen.
// - WM_NCLBUTTONDOWN: scroll-bar presses are the default's, the minimise, maximise, close and
//   help buttons the frame's own; any other press inside a non-empty band is offered as
//   WM_CAPTION_CLICK first, and a non-zero answer ends it there.
// A menu set or removed after the last calculation is noticed at the next frame paint, which
// lays the frame out again. WM_NCACTIVATE repaints the frame, band included.
//
// The band works as a menu bar: a press on a title, Alt pressed and released alone, F10 or
// Alt+letter (WM_SYSCHAR becomes WM_SYSCOMMAND SC_KEYMENU, which the frame takes) start one menu
// loop (WM_ENTERMENULOOP, WM_INITMENU with the bar, WM_INITMENUPOPUP with the title's position,
// WM_EXITMENULOOP, then the posted WM_COMMAND). Without a popup open, Left/Right move, Down, Up,
// Enter or a title's letter open, Esc, Alt, F10 or a press off the titles leave; with one open,
// Left/Right at its top level (Right on an item without a submenu) and the pointer moving onto
// another title switch popups (disabled titles are passed over), Esc goes back to the titles,
// a press on the open title or outside ends. An unmatched letter beeps; Alt+Space opens the
// system menu.
//
// Leaves out: sizing by the borders, right-to-left mirroring of the titles, the system-menu icon
// as a stop of the keyboard loop.
#pragma once

#include "gui/winuser.h"

namespace skinkit
{
class MenuBandSession;
}

class CXTPSkinObjectApplicationFrame
{
public:
    explicit CXTPSkinObjectApplicationFrame(HWND hwnd);
    CXTPSkinObjectApplicationFrame(const CXTPSkinObjectApplicationFrame&) = delete;
    CXTPSkinObjectApplicationFrame& operator=(const CXTPSkinObjectApplicationFrame&) = delete;

    HWND GetHwnd() const { return m_hWnd; }
    // The band as the last frame calculation left it, in window coordinates; empty without one.
    RECT GetMenuBandRect() const { return m_rcMenuBand; }
    // A message the window left to the default procedure (on the window's thread); false leaves
    // it to the plain default.
    bool OnDefaultMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A keyboard message that reached the default procedure of this window or of one of its
    // children (`from`): Alt, F10 and Alt+letter for the band, WM_SYSCOMMAND SC_KEYMENU.
    bool OnMenuKeyMessage(HWND from, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // True when the client area was laid out for another menu state (a band came or went).
    bool NeedsLayout() const;
    // The last calculation reserved a band.
    bool HasBandLayout() const { return m_bandLaidOut; }
    // Draws the whole frame now.
    void RedrawFrame();

private:
    LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnNcHitTest(LPARAM lParam) const;
    void OnNcMouseMove(WPARAM hit, LPARAM lParam);
    void OnNcMouseLeave();
    bool OnNcLButtonDown(WPARAM hit, LPARAM lParam);
    bool OnNcLButtonDblClk(WPARAM hit, LPARAM lParam);
    void TrackCaptionButton(LRESULT which);
    void OpenMenuTitle(int index);
    void OnKeyMenu(wchar_t letter);
    skinkit::MenuBandSession MakeBandSession();
    void OpenSystemMenu();
    POINT ToWindow(LPARAM screen) const;
    void SetHot(LRESULT button, int title);

    HWND m_hWnd;
    RECT m_rcMenuBand{};
    bool m_bandLaidOut = false;
    LRESULT m_hotButton = HTNOWHERE;
    LRESULT m_pressedButton = HTNOWHERE;
    int m_hotTitle = -1;
    int m_openTitle = -1;
    bool m_trackingLeave = false;
    bool m_cues = false;          // mnemonics underlined while the band is used from the keys
    bool m_menuKeyArmed = false;  // Alt or F10 went down with nothing after it yet
};
