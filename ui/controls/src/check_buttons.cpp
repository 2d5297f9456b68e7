// Check boxes and radio buttons.
#include "controls/check_buttons.h"

#include "controls/skin_context.h"

#include <algorithm>

// Makes a native button an owner-drawn check box or radio button that keeps the checked flag
// itself. BM_SETCHECK, SetChecked and the click notice that comes back through OnChildNotify
// change the flag, and DrawItem composes background, glyph and caption from it in two canvases.
// The picture DCs are kept as plain pointers, so they must stay alive as long as the button
// paints. m_twin decides wherever the two kinds behave differently.
BEGIN_MESSAGE_MAP(GlyphButton, CButton)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_ENABLE()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(BM_SETCHECK, OnSetCheck)
    ON_MESSAGE(BM_GETCHECK, OnGetCheck)
    ON_MESSAGE(WM_CANCELMODE, OnCancelMode)
END_MESSAGE_MAP()

GlyphButton::GlyphButton(Twin twin) : m_twin(twin), m_font(&m_ownFont)
{
    skinned::CreateSkinFont(m_ownFont, 14, FW_NORMAL);
    m_disabledTextColour = SkinColour(L"GLOABLE", L"DisTextColor", L"0,0,0");
    m_textColour = SkinColour(L"GLOABLE", L"TextColor", L"255,255,255");
}

void GlyphButton::PreSubclassWindow()
{
    // The button types are values, not flags, so the whole type field is cleared first. An
    // owner-drawn button keeps no check state of its own, which is why m_checked and the two check
    // messages are handled here.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
    CButton::PreSubclassWindow();
}

void GlyphButton::Repaint()
{
    // The check box repaints with erase, the radio button without.
    if (GetSafeHwnd())
        Invalidate(m_twin.radio ? FALSE : TRUE);
}

int GlyphButton::SetChecked(int flag)
{
    m_checked = flag != 0;
    Repaint();
    return 0;
}

BOOL GlyphButton::SetGlyphImage(CDC* picture, int left, int top, int right, int bottom)
{
    if (!picture)
        return FALSE;
    m_glyphs = picture;
    m_strip = CRect(left, top, right, bottom);
    return TRUE;
}

BOOL GlyphButton::SetBackgroundImage(CDC* background, int x, int y, int width, int height)
{
    return skinned::StorePicture(m_background, background, x, y, width, height);
}

LRESULT GlyphButton::OnSetCheck(WPARAM wParam, LPARAM)
{
    // The indeterminate state is stored as checked, so OnGetCheck later reports it as BST_CHECKED.
    m_checked = wParam == BST_CHECKED || wParam == BST_INDETERMINATE;
    Repaint();
    return 0;
}

LRESULT GlyphButton::OnGetCheck(WPARAM, LPARAM) { return m_checked ? BST_CHECKED : BST_UNCHECKED; }

LRESULT GlyphButton::OnCancelMode(WPARAM, LPARAM)
{
    // Only the radio button passes the cancel mode on.
    return m_twin.radio ? Default() : 0;
}

void GlyphButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* target = CDC::FromHandle(dis->hDC);
    CRect rect(dis->rcItem);
    int w = rect.Width(), h = rect.Height();
    m_disabled = (dis->itemState & ODS_DISABLED) != 0;
    skinned::Canvas a(target, w, h);
    // Canvas b keeps the background untouched while a takes the raw glyph pixels, so that the
    // glyph can be blended by its alpha over what lies behind it.
    skinned::Canvas b(target, w, h);
    skinned::CopyBackground(a.Dc(), w, h, m_background);
    b.Dc()->BitBlt(0, 0, w, h, a.Dc(), 0, 0, SRCCOPY);
    // The strip holds four frames side by side: 64 px wide, it gives frames of 16 px, and frame 2
    // starts 32 px from its left edge.
    int frameWidth = m_strip.Width() / 4, stripHeight = m_strip.Height();
    if (m_glyphs)
        a.Dc()->BitBlt(0, 0, frameWidth, stripHeight, m_glyphs, m_strip.left + FrameIndex(m_disabled) * frameWidth,
                       m_strip.top, SRCCOPY);
    int glyphY = m_twin.radio ? (h - stripHeight) / 4 : 0;
    skinned::Blend(b.Dc(), 0, glyphY, w, h, a.Dc(), 0, 0);
    CRect text = rect;
    text.OffsetRect(-rect.left, -rect.top);
    text.left += frameWidth + 1;
    CFont* old = a.Dc()->SelectObject(m_font);
    a.Dc()->SetBkMode(TRANSPARENT);
    a.Dc()->SetTextColor(m_disabled ? m_disabledTextColour : m_textColour);
    CString caption;
    GetWindowText(caption);
    // The caption is centred on the button's height: drawn from the top and moved down, a
    // label as tall as the button lost its descenders below the bottom edge.
    CRect measured = text;
    a.Dc()->DrawText(caption, &measured, DT_WORDBREAK | DT_LEFT | DT_TOP | DT_CALCRECT);
    // A 14 px caption in a 20 px button starts at 3; one taller than the button starts at 0
    // instead of above the edge.
    text.top = std::max(0, (h - measured.Height()) / 2);
    a.Dc()->DrawText(caption, &text, DT_WORDBREAK | DT_LEFT | DT_TOP);
    a.Dc()->SelectObject(old);
    // Only the caption's part of a is taken, and it lands 5 px further right. With 16 px frames it
    // moves from x = 17 to x = 22, and the glyph already blended to its left stays as it is.
    b.Dc()->BitBlt(text.left + 5, 0, w, h, a.Dc(), text.left, 0, SRCCOPY);
    b.CopyTo(target, rect.left, rect.top);
}

BOOL GlyphButton::PreTranslateMessage(MSG* msg)
{
    // The second press of a double click is made a plain press, so that quick clicks toggle one by
    // one.
    if (msg->message == WM_LBUTTONDBLCLK)
        msg->message = WM_LBUTTONDOWN;
    return CButton::PreTranslateMessage(msg);
}

void GlyphButton::OnMouseMove(UINT, CPoint)
{
    // Not passed to the native button.
    if (m_trackingArmed) {
        TRACKMOUSEEVENT track{sizeof track, TME_HOVER | TME_LEAVE, m_hWnd, 1};
        // Stays armed when the request fails, so the next mouse move tries again.
        m_trackingArmed = !TrackMouseEvent(&track);
    }
}

void GlyphButton::OnMouseLeave()
{
    if (m_twin.radio) {
        m_trackingArmed = false; // the radio button asks once only
        return;
    }
    m_trackingArmed = true;
    Invalidate(FALSE);
}

void GlyphButton::OnClicked()
{
    SetFocus();
    m_checked = !m_checked;
    if (!m_twin.radio)
        Invalidate(FALSE);
}

BOOL GlyphButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        OnClicked();
        return FALSE; // the parent sees the click as well
    }
    return CButton::OnChildNotify(message, wParam, lParam, result);
}

void GlyphButton::OnEnable(BOOL enable)
{
    Default();
    if (enable)
        return;
    // A disabled control hands the focus on, whether or not it had it.
    HWND parent = ::GetParent(m_hWnd);
    // With no other tab stop the search can come back to this control, in which case the parent
    // gets the focus.
    HWND next = ::GetNextDlgTabItem(parent, m_hWnd, FALSE);
    ::SetFocus(next && next != m_hWnd ? next : parent);
}
