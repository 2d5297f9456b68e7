// The skinned group box.
#include "controls/small_controls.h"

#include "controls/skin_context.h"

// Draws a group box entirely by itself: a border broken by a bold title, in skin colours.
// PreSubclassWindow takes the title and its alignment from the stock button, and SetTitle changes
// the title later. OnPaint asks TitleSpan where the title goes and leaves the top line open there.
// CtlColor serves as a sign that the stock button has drawn over the box, and asks for a repaint;
// a pending flag, set there and cleared in OnPaint, limits this to one request per paint.
BEGIN_MESSAGE_MAP(CMyGroupBox, CButton)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CMyGroupBox::CMyGroupBox()
{
    m_border = SkinColour(L"GroupBox", L"BoxBorder", L"255,0,0");
    m_textColour = SkinColour(L"GroupBox", L"TextColor", L"255,0,0");
    // The charset asks for ANSI; titles are drawn as Unicode text all the same.
    m_titleFont.CreateFont(16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_STROKE_PRECIS,
                           CLIP_STROKE_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

void CMyGroupBox::PreSubclassWindow()
{
    // OnPaint draws this copy and not the window text, so later changes must go through SetTitle.
    GetWindowText(m_title);
    DWORD style = GetStyle();
    // BS_CENTER is BS_LEFT and BS_RIGHT combined, so the masked value has to be compared whole;
    // testing single bits would take a centred title for a left or right one. With neither bit set
    // the title goes left.
    DWORD align = style & BS_CENTER;
    m_alignment = align == BS_CENTER ? BS_CENTER : (align == BS_RIGHT ? BS_RIGHT : BS_LEFT);
    m_noTitle = (style & (BS_ICON | BS_BITMAP)) ? 1 : 0;
    CButton::PreSubclassWindow();
}

void CMyGroupBox::SetTitle(const CString& title, BOOL redraw)
{
    m_title = title;
    SetWindowText(title.GetString());
    if (redraw)
        Invalidate(TRUE);
}

// For a box from 0 to 200, a title 60 wide and a margin of 10, the title runs from 10 to 70 at the
// left, 130 to 190 at the right and 70 to 130 centred.
void CMyGroupBox::TitleSpan(int left, int right, int titleWidth, int alignment, int margin, int* start, int* end)
{
    if (alignment == BS_RIGHT) {
        *end = right - margin;
        *start = *end - titleWidth;
    } else if (alignment == BS_CENTER) {
        *start = (right - left - titleWidth) / 2;
        *end = *start + titleWidth;
    } else {
        *start = left + margin;
        *end = *start + titleWidth;
    }
}

void CMyGroupBox::OnPaint()
{
    CPaintDC dc(this);
    // Cleared on each paint so that the next drawing by the stock box can ask for a repaint again.
    m_parentRepaintPending = false;
    int saved = dc.SaveDC();
    CRect r;
    GetClientRect(&r);
    CString padded;
    padded.Format(L" %s ", m_title.GetString());
    // Measured before the title font is selected: the top line's height follows the DC's default
    // font, while the title's size below follows the bold one. A height of 16 puts the line at y =
    // 7.
    int h0 = dc.GetTextExtent(padded).cy;
    dc.SelectObject(&m_titleFont);
    CSize titleSize = dc.GetTextExtent(padded);
    int w = titleSize.cx, h = titleSize.cy;
    int y = r.top + h0 / 2 - 1;
    int s = 0, e = 0;
    TitleSpan(r.left, r.right, w, m_alignment, m_margin, &s, &e);
    LOGBRUSH brush{BS_SOLID, m_border, 0};
    CPen pen;
    pen.CreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, m_borderWidth, &brush);
    CPen* oldPen = dc.SelectObject(&pen);
    int right = r.right - m_borderWidth;
    if (!m_title.IsEmpty()) {
        // Both halves of the top line are drawn from the title's edges outwards, which leaves the
        // gap for the text.
        dc.MoveTo(s, y);
        dc.LineTo(r.left + 1, y);
        dc.MoveTo(right, y);
        dc.LineTo(e, y);
    } else {
        dc.MoveTo(r.left + 1, y);
        dc.LineTo(right, y);
    }
    dc.MoveTo(r.left + 1, y);
    dc.LineTo(r.left + 1, r.bottom);
    dc.MoveTo(right, y);
    dc.LineTo(right, r.bottom);
    dc.MoveTo(r.left + 1, r.bottom - m_borderWidth);
    dc.LineTo(right, r.bottom - m_borderWidth);
    // The pen must leave the DC before it is destroyed, as GDI does not delete a selected pen.
    dc.SelectObject(oldPen);
    if (!m_title.IsEmpty() && !m_noTitle) {
        dc.SetTextColor(m_textColour);
        dc.SetBkMode(TRANSPARENT);
        // Both branches centre the title on the top line; the disabled one lets DrawState produce
        // the greyed text.
        if (IsWindowEnabled()) {
            CRect text(s, y - m_offset, e, y);
            // Centred on the top line: a zero-height box with DT_VCENTER centres on y.
            text.top = y - h / 2;
            text.bottom = text.top + h;
            dc.DrawText(padded, &text, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER);
        } else {
            ::DrawStateW(dc.GetSafeHdc(), nullptr, nullptr, reinterpret_cast<LPARAM>(padded.GetString()),
                         static_cast<WPARAM>(padded.GetLength()), s, y - h / 2, w, h, DST_TEXT | DSS_DISABLED);
        }
    }
    // Also takes m_titleFont out of the DC, along with the text colour and background mode.
    dc.RestoreDC(saved);
}

HBRUSH CMyGroupBox::CtlColor(CDC*, UINT)
{
    // The stock box drew itself (after a text change, say): paint the skinned look again,
    // once per run of requests, so the repaint cannot feed itself.
    if (!m_parentRepaintPending) {
        m_parentRepaintPending = true;
        ++m_parentInvalidations;
        if (CWnd* parent = GetParent())
            parent->Invalidate(TRUE);
        Invalidate(TRUE); // a parent that clips its children would not repaint the box
    }
    return nullptr;
}
