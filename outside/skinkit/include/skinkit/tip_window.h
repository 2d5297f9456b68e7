// The kit's balloon tip: a popup with an optional bold title and a text (several lines
// allowed), drawn in two colours as a rounded body with a border and a tail whose point
// sits on a screen point; it hides itself after a time and when clicked.
// Keeps: the tip never takes the focus or activates; it is created hidden and stays hidden
// until shown; showing again (also while visible) moves it and restarts its time; the owner
// may move it with MoveWindow/SetWindowPos and query it like any window.
// Leaves out: a drop shadow, a delay before showing, text alignment and line spacing.
// Threads: used on the thread that owns the parent window.
#pragma once

#include "mfc/afxwin.h"

class CXTPTipWindow : public CWnd
{
public:
    // The look: a border of kBorderWidth pixels in the text colour; the tail rises kTailHeight
    // pixels above the body and its point is kTailOffset pixels right of the window's left edge.
    static constexpr int kBorderWidth = 1;
    static constexpr int kTailHeight = 10;
    static constexpr int kTailOffset = 12;
    static constexpr int kTailWidth = 14;
    static constexpr int kTitleGap = 3;

    CXTPTipWindow();
    ~CXTPTipWindow() override;

    // Creates the hidden popup, owned by the top-level window of `parent` (which may be a
    // control). FALSE when `parent` is null or has no window, or when the tip already exists.
    BOOL Create(CWnd* parent);

    // Null title: none. A visible tip is resized (its point stays) and repainted.
    void SetTipText(LPCWSTR title, LPCWSTR text);
    // Defaults: the system's tooltip colours.
    void SetTipColors(COLORREF background, COLORREF text);
    // Space between the border and the text on each side; negative values count as 0.
    // Default 4 by 4.
    void SetMargins(CSize margins);

    // Shows the tip without activating it, its tail's point at `point` (screen coordinates),
    // and hides it after `elapseMs` milliseconds (0: until hidden or clicked). FALSE when
    // the tip has not been created.
    BOOL ShowTipWindow(const CPoint& point, UINT elapseMs = 5000);
    void HideTipWindow();

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg LRESULT OnMouseActivate(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    enum class Show
    {
        No,
        Yes
    };
    // Sizes the popup to its texts and margins, places the tail's point and sets its shape.
    void Layout(CPoint point, Show show);
    CSize Measure(const CString& text, HGDIOBJ font);
    CPoint TipPoint() const;

    CString m_title;
    CString m_text;
    COLORREF m_background;
    COLORREF m_textColour;
    CSize m_margins{4, 4};
    CFont m_titleFont;
    CRect m_titleRect;
    CRect m_textRect;
};
