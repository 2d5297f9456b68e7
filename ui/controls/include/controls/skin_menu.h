// The skinned popup menu: a borderless popup of class "SkinMenuCtrl" holding one owner-drawn
// button per item, painted from skin section "SKINMENU". It places itself at a point with one
// of four alignments, holds the mouse while the cursor is outside it so that the next press
// anywhere closes it, hands over to another open skinned menu the cursor moves onto, and
// gives the chosen command to its owner's command routing as a menu would. Items may carry
// a 32 x 32 picture of a shared image source, be bold, disabled or separators, and open a
// second CSkinMenu as a submenu.
// GUI thread only.
#pragma once

#include "controls/skinned_paint.h"

#include <vector>

class CSkinMenu;

// Flags of CSkinMenu::AppendItem and ModifyItem; callers that set none pass SKINMENU_NOFLAGS.
#define SKINMENU_SUBMENU 0x1
#define SKINMENU_BOLD 0x2
#define SKINMENU_SEPARATOR 0x4
#define SKINMENU_DISABLED 0x10
#define SKINMENU_NOFLAGS 0x10000000

namespace skinmenu {

constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 10;
// The height asked for when the menu is placed: 20 per item, 10 per separator, plus 11.
int PlacementHeight(int items, int separators);
// The height the layout gives the window: 20 per item, 10 per separator, plus 5.
int LayoutHeight(int items, int separators);
// Top-left of a menu w x h shown at (x, y): 0 below right, 1 above, 2 to the left, 3 both;
// other modes count as 0.
CPoint ShowOrigin(int x, int y, int mode, int width, int height);
// Top-left of a submenu w x h beside item `item` (screen) on a screen W x H.
CPoint SubmenuOrigin(const CRect& item, int width, int height, int screenWidth, int screenHeight);
// The index an Up or Down key gives before separators are skipped.
int KeyIndex(UINT key, int index, int count);
// Skips separators in the direction of `key`; `chosen` is false when the skip ran past an end.
struct Step {
    int index;
    bool chosen;
};
Step SkipSeparators(UINT key, int index, const std::vector<bool>& separators);

} // namespace skinmenu

class CSkinMenuButton : public CButton {
public:
    CSkinMenuButton() = default;
    void LoadSkinColors();
    // Places `submenu` beside this item and shows it; nothing without its window.
    void ShowSubmenu(CSkinMenu* submenu);
    void DrawItem(LPDRAWITEMSTRUCT dis) override;

    CSkinMenu* m_submenu = nullptr;
    bool m_separator = false;
    bool m_bold = false;
    bool m_hasSubmenu = false;
    bool m_selected = false;
    bool m_hover = false;
    COLORREF m_textColour = 0;
    COLORREF m_disabledTextColour = 0;
    COLORREF m_rightBackground = 0;
    COLORREF m_leftBackground = 0;
    COLORREF m_hoverBackground = 0;
    int m_pictureScale = 1;
    int m_ticks = 0;
    bool m_tracking = false;
    bool m_hasPicture = false;
    int m_pictureX = 0;
    int m_pictureY = 0;
    CDC* m_imageSource = nullptr;
    bool m_disabled = false;

    static constexpr UINT kSubmenuTimer = 0;

protected:
    void PreSubclassWindow() override;
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT);
    afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg void OnSetFocus(CWnd* previous);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CSkinMenu* Menu() const;
};

class CSkinMenuHeader : public CSkinMenuButton {};

// One item, in append order.
struct STRU_BUTTONINFO {
    CString text;
    int type = 0; // 1: a picture from the image source
    int pictureX = 0;
    int pictureY = 0;
    UINT id = 0;
    bool hasSubmenu = false;
    CSkinMenu* submenu = nullptr; // not owned
    bool separator = false;
    bool bold = false;
    bool disabled = false;
    CString secondText; // kept, shown nowhere
    CSkinMenuButton button;
};

class CSkinMenu : public CWnd {
public:
    CSkinMenu();
    ~CSkinMenu() override;

    void AppendItem(const CString& text, UINT id, int type, CSkinMenu* submenu, UINT flags,
                    const CString& secondText = CString(), int pictureX = 0, int pictureY = 0);
    BOOL CreateMenuWindow(CWnd* owner, int x, int y, int cx, int cy);
    void ModifyItem(UINT id, int type, const CString& text, UINT flags, int pictureX = 0, int pictureY = 0);
    void ShowAt(int x, int y, int mode);
    void LoadSkinColors();
    void SetImageSource(CDC* source) { m_imageSource = source; }
    int GetMenuHeight() const { return skinmenu::PlacementHeight(ItemCount(), m_separators); }
    void CloseMenu();
    void HideSubmenus();

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    int KeyboardIndex() const { return m_keyIndex; }
    bool IsCapturing() const { return m_capturing; }
    CSkinMenu* ParentMenu() const { return m_parentMenu; }
    const std::vector<STRU_BUTTONINFO*>& Items() const { return m_items; }
    STRU_BUTTONINFO* FindItem(UINT id) const;
    COLORREF BackgroundColour() const { return m_background; }
    COLORREF BorderColour() const { return m_border; }

    static constexpr wchar_t kClassName[] = L"SkinMenuCtrl";

protected:
    // Every key in an open menu sounds a short beep.
    virtual void KeyBeep();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnButtonDownMessage(WPARAM, LPARAM lParam);
    afx_msg void OnMouseLeave();
    DECLARE_MESSAGE_MAP()

private:
    friend class CSkinMenuButton;
    static void RegisterMenuClass();
    void LayoutItems();
    void MoveSelection(UINT key);
    void Activate(STRU_BUTTONINFO* item);
    bool IsOwnSubmenu(HWND hwnd) const;
    int ItemCount() const { return static_cast<int>(m_items.size()) - m_separators; }

    CSkinMenu* m_parentMenu = nullptr;
    int m_keyIndex = -1;
    bool m_capturing = false;
    COLORREF m_background = 0;
    COLORREF m_border = 0;
    CWnd* m_owner = nullptr;
    std::vector<STRU_BUTTONINFO*> m_items;
    int m_separators = 0;
    int m_pictureScale = 1;
    bool m_tracking = false;
    bool m_created = false;
    CDC* m_imageSource = nullptr;
};
