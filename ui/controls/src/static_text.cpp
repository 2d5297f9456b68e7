// The owner-drawn label.
#include "controls/small_controls.h"

// Draws a label over a stored background through an off-screen canvas. The owner-draw style makes
// Windows request each painting through DrawItem, which lays down the background first and the
// text second; SetText and SetTextColors store their values and request a repaint.
CQXKVStatic::CQXKVStatic() { skinned::CreateSkinFont(m_ownFont, 14, FW_NORMAL); }

void CQXKVStatic::PreSubclassWindow()
{
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW);
    CStatic::PreSubclassWindow();
}

void CQXKVStatic::SetText(const CString& text)
{
    // Invalidate only marks the window, so the paint that follows already reads the new text.
    if (GetSafeHwnd())
        Invalidate(TRUE);
    m_text = text;
}

BOOL CQXKVStatic::SetBackgroundImage(CDC* background, int x, int y, int width, int height)
{
    return skinned::StorePicture(m_background, background, x, y, width, height);
}

void CQXKVStatic::SetTextColors(COLORREF text, COLORREF disabledText)
{
    // Zero means keep the current colour, so RGB(0, 0, 0) changes nothing here.
    if (text != 0)
        m_textColour = text;
    if (disabledText != 0)
        m_disabledTextColour = disabledText;
    Refresh();
}

void CQXKVStatic::Refresh()
{
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

void CQXKVStatic::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* target = CDC::FromHandle(dis->hDC);
    CRect rect(dis->rcItem);
    int w = rect.Width(), h = rect.Height();
    skinned::Canvas canvas(target, w, h);
    skinned::CopyBackground(canvas.Dc(), w, h, m_background);
    if (!m_text.IsEmpty())
        DrawLabel(canvas.Dc(), m_text, CRect(0, 0, w, h), m_disabled);
    canvas.CopyTo(target, rect.left, rect.top);
}

void CQXKVStatic::DrawLabel(CDC* dc, const CString& text, CRect rect, bool disabled)
{
    CFont* old = dc->SelectObject(m_fontOverride ? m_fontOverride : &m_ownFont);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(disabled ? m_disabledTextColour : m_textColour);
    UINT format = m_ellipsis ? (DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX) : (DT_WORDBREAK | DT_NOPREFIX);
    dc->DrawText(text, &rect, format);
    // The font must not stay selected in the DC once drawing is done.
    dc->SelectObject(old);
}
