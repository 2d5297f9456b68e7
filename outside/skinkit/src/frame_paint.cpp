/*
 * Paints a skinned frame from back to front: border, caption gradient, icon, title and then the
 * buttons, each over what came before. Places come from FrameGeometry, colours from the scheme,
 * and FrameLook picks the active, hot and pressed variants. The border fill covers the whole
 * window rectangle, client area included, so anything else in the same buffer must be drawn
 * afterwards.
 */
#include "frame_paint.h"

#include <algorithm>

namespace skinkit
{

namespace
{

void Fill(HDC dc, const RECT& r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Integer blend per channel: 0 percent gives `a`, 100 gives `b`. Channels 100 and 200 at 30
// percent give (7000 + 6000) / 100 = 130.
COLORREF Mix(COLORREF a, COLORREF b, int percentOfB)
{
    auto part = [&](int x, int y) { return (x * (100 - percentOfB) + y * percentOfB) / 100; };
    return RGB(part(GetRValue(a), GetRValue(b)), part(GetGValue(a), GetGValue(b)),
               part(GetBValue(a), GetBValue(b)));
}

// The caption runs from a lighter tint at the top to the scheme colour at its lower half.
void PaintCaptionFace(HDC dc, const RECT& r, COLORREF color)
{
    int height = r.bottom - r.top;
    for (int y = 0; y < height; ++y)
    {
        // For a height of 24 the white share is 30 percent at row 0, 15 at row 6, 3 at row 11 and
        // 0 from row 12 down.
        int lift = y < height / 2 ? 30 - 30 * y / std::max(1, height / 2) : 0;
        Fill(dc, RECT{r.left, r.top + y, r.right, r.top + y + 1},
             Mix(color, RGB(255, 255, 255), lift));
    }
}

// LineTo leaves out the end point, which is why callers pass an end one pixel further on.
void Line(HDC dc, int x1, int y1, int x2, int y2)
{
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

void DrawGlyph(HDC dc, LRESULT which, const RECT& r, bool zoomed, COLORREF color)
{
    HPEN pen = CreatePen(PS_SOLID, 2, color);
    HGDIOBJ old = SelectObject(dc, pen);
    // Rectangle fills with the current brush; the null brush leaves the button face visible inside
    // the outline.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Half the glyph's size: a button 19 high gives 4, and very small ones stay at 3.
    int s = std::max(3, (r.bottom - r.top) / 4);
    switch (which)
    {
    case HTCLOSE:
        Line(dc, cx - s, cy - s, cx + s + 1, cy + s + 1);
        Line(dc, cx + s, cy - s, cx - s - 1, cy + s + 1);
        break;
    case HTMINBUTTON:
        Line(dc, cx - s, cy + s - 1, cx + s + 1, cy + s - 1);
        break;
    case HTMAXBUTTON:
        // A zoomed window gets the restore glyph: a front rectangle plus the top and right edges
        // of one behind it.
        if (zoomed)
        {
            Rectangle(dc, cx - s, cy - s + 3, cx + s - 2, cy + s + 1);
            Line(dc, cx - s + 3, cy - s, cx + s + 1, cy - s);
            Line(dc, cx + s + 1, cy - s, cx + s + 1, cy + s - 2);
        }
        else
        {
            Rectangle(dc, cx - s, cy - s, cx + s + 1, cy + s + 1);
        }
        break;
    case HTHELP:
    {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, color);
        RECT text = r;
        DrawTextW(dc, L"?", 1, &text, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        break;
    }
    default:
        break;
    }
    // The old objects go back first, because a pen must not be deleted while it is selected into a
    // DC.
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void PaintButton(HDC dc, HWND hwnd, LRESULT which, const RECT& r, bool enabled,
                 const XTPSkinFrameColors& colors, const FrameLook& look)
{
    // Absent buttons have empty rectangles, so the caller can pass all four without checking.
    if (IsRectEmpty(&r))
        return;
    bool close = which == HTCLOSE;
    // The pressed face comes first, and no hover face is drawn while any button is shown pressed.
    // A disabled button gets no face, only its dimmed glyph.
    if (enabled && look.pressed == which)
        Fill(dc, r, close ? colors.closeFacePressed : colors.buttonFacePressed);
    else if (enabled && look.hot == which && look.pressed == HTNOWHERE)
        Fill(dc, r, close ? colors.closeFaceHover : colors.buttonFaceHover);
    DrawGlyph(dc, which, r, IsZoomed(hwnd) != FALSE,
              enabled ? colors.buttonGlyph : colors.buttonGlyphDisabled);
}

constexpr WPARAM kSmallIcon = 0, kBigIcon = 1; // WM_GETICON kinds

HICON SmallIcon(HWND hwnd)
{
    // Falls back from the window's small icon to its big one, then the class icon, then the
    // system's application icon. The handles are borrowed and must not be destroyed here.
    // WM_GETICON runs the window's own procedure in the middle of painting.
    auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kSmallIcon, 0));
    if (!icon)
        icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kBigIcon, 0));
    if (!icon)
        icon = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICON));
    if (!icon)
        icon = LoadIconW(nullptr, IDI_APPLICATION);
    return icon;
}

} // namespace

void PaintBordersAndCaption(HDC dc, HWND hwnd, const FrameGeometry& g,
                            const XTPSkinFrameColors& colors, const FrameLook& look)
{
    RECT all{0, 0, g.window.cx, g.window.cy};
    if (g.border > 0)
    {
        Fill(dc, all, look.active ? colors.borderActive : colors.borderInactive);
        HBRUSH edge = CreateSolidBrush(colors.borderEdge);
        FrameRect(dc, &all, edge);
        DeleteObject(edge);
    }
    if (!g.caption)
        return;
    PaintCaptionFace(dc, g.captionRect,
                     look.active ? colors.captionActive : colors.captionInactive);
    if (!IsRectEmpty(&g.icon))
        DrawIconEx(dc, g.icon.left, g.icon.top, SmallIcon(hwnd), g.icon.right - g.icon.left,
                   g.icon.bottom - g.icon.top, 0, nullptr, DI_NORMAL);
    wchar_t title[256] = {};
    // Takes at most 255 characters. DT_NOPREFIX below keeps an '&' in the title as a plain
    // character.
    GetWindowTextW(hwnd, title, 256);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.active ? colors.captionText : colors.captionTextInactive);
    RECT text = g.title;
    DrawTextW(dc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    // Only the font is put back; the transparent background mode and the text colour stay set in
    // the DC.
    SelectObject(dc, oldFont);
    PaintButton(dc, hwnd, HTCLOSE, g.close, true, colors, look);
    PaintButton(dc, hwnd, HTMAXBUTTON, g.maximize, g.maximizeEnabled, colors, look);
    PaintButton(dc, hwnd, HTMINBUTTON, g.minimize, g.minimizeEnabled, colors, look);
    PaintButton(dc, hwnd, HTHELP, g.help, true, colors, look);
}

} // namespace skinkit
