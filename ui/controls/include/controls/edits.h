// The skinned edits: CBitEdit (the edit of the picture-skinned combo box), CQXEditCtrl (the
// framed edit of the settings dialogs, optionally with the time mask) and CQXSEdit (display
// only: keys and clicks are ignored, the text can still be scrolled).
#pragma once

#include "controls/skinned_paint.h"

// Sent to the parent on every mouse move over a CBitEdit (a hover hint).
#define WM_BITEDIT_HOVER (WM_USER + 125)

class CBitEdit : public CEdit {
public:
    // Colours of section "COMBOBOX"; until the first call the parent colours the edit.
    void SetDisabledLook(bool disable);
    bool IsEnabledLook() const { return m_enabled; }

protected:
    afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    COLORREF m_textColour = 0;
    COLORREF m_disabledBackground = 0;
    COLORREF m_enabledBackground = 0;
    CBrush m_disabledBrush;
    CBrush m_enabledBrush;
    bool m_enabled = true;
};

class CQXEditCtrl : public CEdit {
public:
    void LoadSkinColors();
    void SetColors(COLORREF text, COLORREF disabledText, COLORREF background, COLORREF disabledBackground,
                   COLORREF border, COLORREF disabledBorder);
    void SetEnabledLook(bool flag);
    bool IsEnabledLook() const { return m_enabled; }
    void SetTimeMask(bool flag) { m_timeMask = flag; }
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void PreSubclassWindow() override;
    afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
    afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
    afx_msg void OnContextMenu(CWnd*, CPoint) {}
    afx_msg BOOL OnEraseBkgnd(CDC*) { return skinned::NoErase(); }
    DECLARE_MESSAGE_MAP()

private:
    void MakeBrushes();
    COLORREF m_text = 0;
    COLORREF m_disabledText = 0;
    COLORREF m_background = 0;
    COLORREF m_disabledBackground = 0;
    COLORREF m_border = 0;
    COLORREF m_disabledBorder = 0;
    CBrush m_backgroundBrush;
    CBrush m_disabledBackgroundBrush;
    bool m_enabled = true;
    bool m_timeMask = false;
};

class CQXSEdit : public CEdit {
public:
    BOOL PreTranslateMessage(MSG* msg) override;
};
