// CQKVButton: the skinned push button. Paints a row of a registered picture strip (normal,
// disabled, hover, pressed; each row as large as the button, `row gap` pixels apart) over
// an optional piece of the owner's background, its caption centred on top; shows a tooltip
// while the mouse rests on it, mirrors hover to a partner, and can open a popup menu instead
// of clicking. The disabled look keeps the window enabled but never clicks.
#pragma once

#include "controls/skinned_paint.h"

#include <memory>
#include <vector>

// One registered picture strip: where its normal row lies in the skin picture, and its id.
struct Btn_DC {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int id = 0;
};

class CQKVButton : public CButton {
public:
    CQKVButton();
    ~CQKVButton() override;

    BOOL SetSkinImage(CDC* picture, int left, int top, int right, int bottom, int setId = 1);
    void SelectImageSet(int setId);
    BOOL SetBackgroundImage(CDC* background, int x, int y, int width, int height);
    void EnableButton(BOOL enable);
    void SetStateRows(bool hasDisabled, bool hasHover, bool hasPressed);
    void SetRowGap(int pixels) { m_rowGap = pixels; }
    void SetTextColor(COLORREF colour) { m_textColour = colour; }
    // The caption's colour while the button shows its disabled look (the skin's by default).
    void SetDisabledTextColor(COLORREF colour) { m_disabledTextColour = colour; }
    COLORREF TextColour() const { return m_textColour; }
    COLORREF DisabledTextColour() const { return m_disabledTextColour; }
    int RowGap() const { return m_rowGap; }
    CQKVButton* Partner() const { return m_partner; }
    // Which state rows the strip has: disabled, hover, pressed.
    bool HasDisabledRow() const { return m_hasDisabledRow; }
    bool HasHoverRow() const { return m_hasHoverRow; }
    bool HasPressedRow() const { return m_hasPressedRow; }
    void SetTwoColourText(COLORREF otherSets, COLORREF set2);
    void SetTextFont(CFont* font);
    void SetTooltipText(const CString& text) { m_tooltipText = text; }
    void SetPartner(CQKVButton* partner) { m_partner = partner; }
    void SetShadow(bool shadow) { m_shadow = shadow; }
    void SetMenu(CMenu* menu, HWND owner);
    void SetMenuMode(bool on) { m_menuMode = on; }

    // State, for owners and tests.
    bool IsHovered() const { return m_hovered; }
    bool IsPressed() const { return m_pressed; }
    bool IsDisabledLook() const { return m_disabled; }
    int CurrentSet() const { return m_currentSet; }
    const std::vector<Btn_DC>& ImageSets() const { return m_sets; }
    // The row that the next paint shows: 0 normal, 1 disabled, 2 hover, 3 pressed.
    int CurrentRow() const;
    CToolTipCtrl* Tooltip() const { return m_tooltip.get(); }

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    virtual void DrawCaption(CDC* dc, const CString& text, const CRect& rect, bool disabled);
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnHoverMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLeaveMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg BOOL OnEraseBkgnd(CDC*) { return skinned::NoErase(); }
    DECLARE_MESSAGE_MAP()

private:
    void ShowTooltip();
    const Btn_DC* FindSet(int id) const;

    CQKVButton* m_partner = nullptr;
    CMenu* m_menu = nullptr;
    bool m_menuMode = false;
    HWND m_menuOwner = nullptr;
    COLORREF m_textColour = 0;
    COLORREF m_disabledTextColour = 0;
    COLORREF m_otherSetsColour = 0;
    COLORREF m_set2Colour = 0;
    int m_currentSet = 1;
    CString m_tooltipText;
    std::unique_ptr<CToolTipCtrl> m_tooltip;
    bool m_trackingArmed = true;
    bool m_menuOpen = false;
    bool m_pressed = false;
    bool m_hovered = false;
    bool m_disabled = false;
    bool m_hasDisabledRow = false;
    bool m_hasHoverRow = false;
    bool m_hasPressedRow = false;
    bool m_twoColour = false;
    skinned::PictureRef m_background;
    std::vector<Btn_DC> m_sets;
    CDC* m_skin = nullptr;
    CFont* m_fontOverride = nullptr;
    CFont m_ownFont;
    int m_rowGap = 0;
    bool m_shadow = false;
};
