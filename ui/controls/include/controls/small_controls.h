// Small skinned controls: CBitSpinControl (an up-down control painted from an arrow strip),
// CQXKVStatic (an owner-drawn label), CAddFileProgress (the flat bar of the "Loading"
// dialog), CMyGroupBox (a frame with its title set into the top line) and CVolumeProgress (a
// vertical volume slider on a progress control, 0..255, reporting like a scroll bar).
#pragma once

#include "controls/skinned_paint.h"

// ---- spin ----

class CBitSpinControl : public CSpinButtonCtrl {
public:
    BOOL SetBackgroundImage(CDC* background, int x, int y, int width, int height);
    // Columns: up arrow at `left`, down arrow half the width further; rows every half control
    // height: normal, inactive, pressed.
    BOOL SetArrowImage(CDC* picture, int left, int top, int right, int bottom);
    void SetEnabledLook(bool flag) { m_inactive = !flag; }
    // -1 up, +1 down: shown by the next paint only.
    void SetPressedArrow(int direction) { m_pressedArrow = direction; }
    bool IsInactiveLook() const { return m_inactive; }

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return skinned::NoErase(); }
    DECLARE_MESSAGE_MAP()

private:
    bool m_inactive = true;
    int m_pressedArrow = 0;
    CDC* m_arrows = nullptr;
    skinned::PictureRef m_background;
    CRect m_strip;
};

// ---- static text ----

class CQXKVStatic : public CStatic {
public:
    CQXKVStatic();
    void SetText(const CString& text);
    const CString& GetText() const { return m_text; }
    BOOL SetBackgroundImage(CDC* background, int x, int y, int width, int height);
    // 0 leaves that colour as it is, so pure black cannot be set through this call.
    void SetTextColors(COLORREF text, COLORREF disabledText);
    COLORREF TextColour() const { return m_textColour; }
    COLORREF DisabledTextColour() const { return m_disabledTextColour; }
    void SetEnabledLook(bool flag) { m_disabled = !flag; }
    void SetEllipsis() { m_ellipsis = true; }
    void SetTextFont(CFont* font)
    {
        if (font)
            m_fontOverride = font;
    }
    void Refresh();

    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    virtual void DrawLabel(CDC* dc, const CString& text, CRect rect, bool disabled);

protected:
    void PreSubclassWindow() override;

private:
    bool m_disabled = false;
    bool m_ellipsis = false;
    skinned::PictureRef m_background;
    CFont m_ownFont;
    COLORREF m_textColour = 0;
    COLORREF m_disabledTextColour = 0;
    CString m_text;
    CFont* m_fontOverride = nullptr;
};

// ---- add-files progress ----

class CAddFileProgress : public CProgressCtrl {
public:
    COLORREF BackgroundColour() const { return m_background; }
    COLORREF BarColour() const { return m_bar; }
    // The bar's width for a w-pixel control: w * position / upper bound, none for upper <= 0.
    static int BarWidth(int width, int position, int upper);

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return skinned::NoErase(); }
    DECLARE_MESSAGE_MAP()

private:
    int m_upper = 100;
    int m_lower = 0;
    COLORREF m_background = 0;
    COLORREF m_bar = 0;
};

// ---- group box ----

class CMyGroupBox : public CButton {
public:
    CMyGroupBox();
    void SetTitle(const CString& title, BOOL redraw);
    // The title's span [start, end) in the top line of a box `width` wide for a padded title
    // `titleWidth` wide, by the alignment.
    static void TitleSpan(int left, int right, int titleWidth, int alignment, int margin, int* start, int* end);
    int Alignment() const { return m_alignment; }
    int RepaintRequests() const { return m_parentInvalidations; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_border;
    int m_noTitle = 0;
    int m_borderWidth = 1;
    COLORREF m_textColour;
    CFont m_titleFont;
    CString m_title;
    int m_alignment = BS_LEFT;
    int m_margin = 8;
    int m_offset = 0;
    // The stock box asks for colours when it draws itself; one parent repaint answers a run.
    bool m_parentRepaintPending = false;
    int m_parentInvalidations = 0;
};

// ---- volume slider ----

class CVolumeProgress : public CProgressCtrl {
public:
    CDC* m_pBackground = nullptr;
    CDC* m_pImage = nullptr;
    int m_backgroundX = 0;
    int m_backgroundY = 0;
    CRect m_progress;
    CRect m_knob;
    CRect m_channel;

    // Sets the position from a client point; true when it changed.
    bool SetValueFromPoint(CPoint point);
    static int KnobTop(int bottom, int height, int position);

protected:
    void PreSubclassWindow() override;
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return skinned::NoErase(); }
    DECLARE_MESSAGE_MAP()

private:
    void Notify(int code);
    int m_pressed = 0;
    int m_moved = 0;
    double m_value = 0;
};
