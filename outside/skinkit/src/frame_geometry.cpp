/*
 * Works out where the parts of a window's frame lie and turns a point into a hit-test code.
 * MeasureFrame reads the styles and live rectangles into a FrameGeometry whose origin is the
 * window's top left corner, with border and caption sizes from FrameSizes. HitTestFrame answers
 * from that snapshot and a band rectangle the caller supplies, so the window must be measured
 * again after its size or style changes.
 */
#include "frame_geometry.h"

namespace skinkit
{

namespace
{

constexpr int kButtonGap = 2;
constexpr int kIconInset = 4;

bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom;
}

DWORD StyleOf(HWND hwnd)
{
    return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
}

DWORD ExStyleOf(HWND hwnd)
{
    return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
}

} // namespace

void FrameSizes(DWORD style, DWORD ex, int* border, int* caption)
{
    *caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    // The order matters: WS_CAPTION contains both WS_BORDER and WS_DLGFRAME, so a captioned window
    // without a sizing border takes the dialog width and never reaches the 1-pixel case.
    if (style & WS_THICKFRAME)
        *border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME))
        *border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        *border = 1;
    else
        *border = 0;
    if (ex & WS_EX_CLIENTEDGE)
        *border += 2;
    else if (ex & WS_EX_STATICEDGE)
        *border += 1;
}

bool IsSkinnableFrame(HWND hwnd)
{
    DWORD style = StyleOf(hwnd);
    if (style & WS_CHILD)
        return false;
    return (style & WS_CAPTION) == WS_CAPTION || (style & (WS_THICKFRAME | WS_DLGFRAME)) ||
           (ExStyleOf(hwnd) & WS_EX_DLGMODALFRAME);
}

RECT WindowRectInWindow(HWND hwnd)
{
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    return RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
}

FrameGeometry MeasureFrame(HWND hwnd)
{
    FrameGeometry g;
    DWORD style = StyleOf(hwnd), ex = ExStyleOf(hwnd);
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    g.window = SIZE{wr.right - wr.left, wr.bottom - wr.top};
    FrameSizes(style, ex, &g.border, &g.caption);
    RECT cr{};
    GetClientRect(hwnd, &cr);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The client rectangle starts at 0,0, so its right and bottom are its size. With the window at
    // (100, 50), the client origin at (104, 76) and a 300 x 200 client, this gives {4, 26, 304,
    // 226}.
    g.client = RECT{origin.x - wr.left, origin.y - wr.top, origin.x - wr.left + cr.right,
                    origin.y - wr.top + cr.bottom};
    if (!g.caption)
        return g;
    int b = g.border;
    g.captionRect = RECT{b, b, g.window.cx - b, b + g.caption};
    g.title = g.captionRect;
    g.title.left += 6;
    if (!(style & WS_SYSMENU))
        return g;
    if (!(ex & (WS_EX_DLGMODALFRAME | WS_EX_TOOLWINDOW)))
    {
        int size = GetSystemMetrics(SM_CXSMICON);
        int top = b + (g.caption - size) / 2;
        g.icon = RECT{b + kIconInset, top, b + kIconInset + size, top + size};
        g.sysMenu = RECT{b, b, g.icon.right + kIconInset / 2, b + g.caption};
        g.title.left = g.icon.right + kIconInset;
    }
    // With a caption of 23, a border of 4 and a window 400 wide, height is 19, width 25 and right
    // 394: close spans 361 to 394, maximize 336 to 361, minimize 311 to 336, and the title ends at
    // 307.
    int height = g.caption - 2 * kButtonGap;
    int width = height + 6;
    int right = g.window.cx - b - kButtonGap;
    // Each call moves `right` to the left, so the order of the calls is the order of the buttons
    // from the right edge.
    auto place = [&](RECT& r, int w)
    {
        r = RECT{right - w, b + kButtonGap, right, b + kButtonGap + height};
        right -= w;
    };
    place(g.close, width + 8);
    // Either style bit brings both buttons; the one whose bit is missing is placed but marked
    // disabled.
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
    {
        place(g.maximize, width);
        place(g.minimize, width);
        g.maximizeEnabled = (style & WS_MAXIMIZEBOX) != 0;
        g.minimizeEnabled = (style & WS_MINIMIZEBOX) != 0;
    }
    if (ex & WS_EX_CONTEXTHELP)
        place(g.help, width);
    g.title.right = right - 4;
    return g;
}

LRESULT HitTestFrame(HWND hwnd, const FrameGeometry& g, const RECT& band, POINT at)
{
    if (at.x < 0 || at.y < 0 || at.x >= g.window.cx || at.y >= g.window.cy)
        return HTNOWHERE;
    if (Inside(g.client, at))
        return HTCLIENT;
    if (Inside(g.captionRect, at))
    {
        if (Inside(g.close, at))
            return HTCLOSE;
        if (Inside(g.maximize, at))
            return HTMAXBUTTON;
        if (Inside(g.minimize, at))
            return HTMINBUTTON;
        if (Inside(g.help, at))
            return HTHELP;
        if (Inside(g.sysMenu, at))
            return HTSYSMENU;
        return HTCAPTION;
    }
    if (Inside(band, at))
        return HTMENU;
    DWORD style = StyleOf(hwnd);
    bool beyondBorder = at.x >= g.border && at.y >= g.border && at.x < g.window.cx - g.border &&
                        at.y < g.window.cy - g.border;
    // Scroll bars lie outside the client rectangle but within the border. The vertical one covers
    // only the client's rows, so with both present the corner below it counts as horizontal.
    if (beyondBorder && (style & WS_VSCROLL) && at.y >= g.client.top && at.y < g.client.bottom)
        return HTVSCROLL;
    if (beyondBorder && (style & WS_HSCROLL) && at.y >= g.client.bottom)
        return HTHSCROLL;
    return HTBORDER;
}

} // namespace skinkit
