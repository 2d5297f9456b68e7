// CQXCheckBox and CQXRadioButton: a glyph cut from a four-frame strip (checked, checked and
// disabled, unchecked, unchecked and disabled) beside the caption, over a copy of the owner's
// background; both keep their own checked state. The twins differ only in the details that
// GlyphButton's `Twin` describes. Clicking a checked radio button unchecks it: keeping a group
// exclusive is the owner's work.
#pragma once

#include "controls/skinned_paint.h"

class GlyphButton : public CButton {
public:
    int SetChecked(int flag);
    BOOL IsChecked() const { return m_checked; }
    BOOL SetGlyphImage(CDC* picture, int left, int top, int right, int bottom);
    BOOL SetBackgroundImage(CDC* background, int x, int y, int width, int height);
    void SetTextFont(CFont* font) { m_font = font ? font : &m_ownFont; }
    // Frame the next paint shows: 0 checked, 1 checked disabled, 2 unchecked, 3 unchecked disabled.
    int FrameIndex(bool disabled) const { return m_checked ? (disabled ? 1 : 0) : (disabled ? 3 : 2); }

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    struct Twin {
        bool radio;
    };
    explicit GlyphButton(Twin twin);
    void PreSubclassWindow() override;
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnEnable(BOOL enable);
    afx_msg BOOL OnEraseBkgnd(CDC*) { return skinned::NoErase(); }
    afx_msg LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGetCheck(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCancelMode(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    void Repaint();
    void OnClicked();

    Twin m_twin;
    bool m_disabled = false;
    CFont* m_font;
    CFont m_ownFont;
    bool m_trackingArmed = true;
    bool m_checked = false;
    skinned::PictureRef m_background;
    CDC* m_glyphs = nullptr;
    CRect m_strip;
    COLORREF m_disabledTextColour;
    COLORREF m_textColour;
};

class CQXCheckBox : public GlyphButton {
public:
    CQXCheckBox() : GlyphButton(Twin{false}) {}
    void SetTextColors(COLORREF text, COLORREF disabledText)
    {
        m_textColour = text;
        m_disabledTextColour = disabledText;
    }
};

class CQXRadioButton : public GlyphButton {
public:
    CQXRadioButton() : GlyphButton(Twin{true}) {}
    // The disabled colour stays as read from the skin.
    void SetTextColor(COLORREF text) { m_textColour = text; }
};
