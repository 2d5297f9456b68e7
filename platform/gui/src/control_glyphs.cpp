/*
 * Draws arrows, ticks, check boxes and radio buttons with plain GDI calls, sized from the
 * rectangle they are given. DrawFrameControl turns the Windows button flags into a call to the
 * check box or radio button painter, and the check box painter in turn uses the tick. The
 * functions share no state, and each puts the earlier pen and brush back into the DC before
 * deleting its own.
 */
#include "control_glyphs.h"

#include "gui/gdi.h"
#include "gui/window.h"

#include <algorithm>

namespace gui {

int LogicalDpi();

// MulDiv rounds to the nearest pixel: 4 becomes 6 at 144 DPI and stays 4 at 96.
int ScaleForDpi(int pixelsAt96)
{
    return MulDiv(pixelsAt96, LogicalDpi(), 96);
}

void DrawArrowGlyph(HDC dc, const RECT& area, ArrowDirection direction, COLORREF color)
{
    int w = area.right - area.left, h = area.bottom - area.top;
    bool vertical = direction == ArrowDirection::Up || direction == ArrowDirection::Down;
    // Half the base, so the triangle is a right isosceles one: base 2*s, height s.
    int s = std::max(1, std::min({vertical ? (w - 2) / 2 : (h - 2) / 2, vertical ? h - 2 : w - 2, ScaleForDpi(4)}));
    // For a Down arrow in a 17 by 17 area at 96 DPI, s is min(7, 15, 4) = 4 and the centre is (8,
    // 8), which gives the corners (4, 6), (12, 6) and (8, 10).
    int cx = area.left + w / 2, cy = area.top + h / 2;
    POINT p[3];
    switch (direction) {
    case ArrowDirection::Down:
        p[0] = {cx - s, cy - s / 2}, p[1] = {cx + s, cy - s / 2}, p[2] = {cx, cy - s / 2 + s};
        break;
    case ArrowDirection::Up:
        // Rounds the half up where Down rounds it down, so both arrows cover the same rows. With s
        // = 3 each spans cy - 1 to cy + 2.
        p[0] = {cx - s, cy + (s + 1) / 2}, p[1] = {cx + s, cy + (s + 1) / 2}, p[2] = {cx, cy + (s + 1) / 2 - s};
        break;
    case ArrowDirection::Right:
        p[0] = {cx - s / 2, cy - s}, p[1] = {cx - s / 2, cy + s}, p[2] = {cx - s / 2 + s, cy};
        break;
    case ArrowDirection::Left:
        p[0] = {cx + (s + 1) / 2, cy - s}, p[1] = {cx + (s + 1) / 2, cy + s}, p[2] = {cx + (s + 1) / 2 - s, cy};
        break;
    }
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
    Polygon(dc, p, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void DrawTickGlyph(HDC dc, const RECT& box, COLORREF color)
{
    int w = box.right - box.left, h = box.bottom - box.top;
    // Multiplies before dividing to keep precision in small boxes. A 10 by 10 box gives (2, 5),
    // (4, 7) and (8, 3).
    POINT tick[3] = {{box.left + w * 2 / 10, box.top + h * 5 / 10},
                     {box.left + w * 4 / 10, box.top + h * 7 / 10},
                     {box.left + w * 8 / 10, box.top + h * 3 / 10}};
    HPEN pen = CreatePen(PS_SOLID, std::max(2, w / 6), color);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, tick, 3);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void DrawCheckBox(HDC dc, const RECT& box, int state, bool enabled)
{
    RECT field = box;
    FillRect(dc, &field, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT);
    RECT inside = box;
    // EDGE_SUNKEN takes two pixels on each side, so the mark is kept inside them.
    InflateRect(&inside, -2, -2);
    COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    // 1 draws a tick and 2 a filled square for the undetermined state; other values leave the box
    // empty.
    if (state == 1) {
        DrawTickGlyph(dc, inside, ink);
    } else if (state == 2) {
        RECT square = inside;
        InflateRect(&square, -std::max(1, (inside.right - inside.left) / 5), -std::max(1, (inside.bottom - inside.top) / 5));
        HBRUSH grey = CreateSolidBrush(enabled ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_BTNFACE) & 0xC0C0C0);
        FillRect(dc, &square, grey);
        DeleteObject(grey);
    }
}

void DrawRadioButton(HDC dc, const RECT& box, bool checked, bool enabled)
{
    HBRUSH field = GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    HPEN rim = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldBrush = SelectObject(dc, field), oldPen = SelectObject(dc, rim);
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
    if (checked) {
        // A 13-pixel box gives 13 * 3 / 10 = 3, leaving a dot 7 pixels wide.
        int inset = std::max(3, (box.right - box.left) * 3 / 10);
        HBRUSH dot = CreateSolidBrush(GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        HPEN none = static_cast<HPEN>(GetStockObject(NULL_PEN));
        SelectObject(dc, dot);
        SelectObject(dc, none);
        Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
        // Takes the dot brush out of the DC so that it can be deleted.
        SelectObject(dc, field);
        DeleteObject(dot);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(rim);
}

} // namespace gui

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state)
{
    // Only DFC_BUTTON is drawn; other types return FALSE with the DC untouched.
    if (!dc || !rect || type != DFC_BUTTON)
        return FALSE;
    const bool enabled = !(state & DFCS_INACTIVE);
    const bool checked = (state & DFCS_CHECKED) != 0;
    if (state & DFCS_BUTTONRADIO)
        gui::DrawRadioButton(dc, *rect, checked, enabled);
    else
        gui::DrawCheckBox(dc, *rect, !checked ? 0 : (state & DFCS_BUTTON3STATE) ? 2 : 1, enabled);
    return TRUE;
}

