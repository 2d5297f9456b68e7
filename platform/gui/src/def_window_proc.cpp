// DefWindowProcW: the default answers of a window, including a plain frame for captioned
// and bordered windows (skinned windows draw their own through WM_NCPAINT, or through the
// process-wide filter of gui/default_procedure.h that is asked first).
#include "dc.h"
#include "gui/default_procedure.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "display.h"
#include "window_internal.h"
#include "window_scrollbar.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace gui {

std::vector<uint32_t> IconArgb(HICON handle, int* width, int* height); // icon_draw.cpp

namespace {

// A top-level window's icon (the big one, else the small one) goes to the display, where a
// window manager or task bar shows it.
void ShowIconOnDisplay(HWND hwnd)
{
    // The big icon wins and the small one is only a fallback. With neither set, an empty pixel
    // vector of size 0 by 0 still goes to SetIcon below, so removing an icon reaches the display
    // too.
    HANDLE icon = GetPropW(hwnd, L"gui.icon.big");
    if (!icon)
        icon = GetPropW(hwnd, L"gui.icon.small");
    int width = 0, height = 0;
    // The pixels are produced before the tree lock is taken, so the lock is held only for the
    // window lookup and the hand-over.
    std::vector<uint32_t> argb = icon ? IconArgb(static_cast<HICON>(icon), &width, &height) : std::vector<uint32_t>{};
    std::lock_guard guard(TreeLock());
    WindowPtr w = FindWindowObject(hwnd);
    // Child windows and message-only windows are skipped, since they have no top-level presence on
    // the display. The lookup may also find no window at all.
    if (w && !w->parent && !w->messageOnly)
        TheDisplay().SetIcon(*w, width, height, std::move(argb));
}

// Thickness in pixels of the parts around the client area: border counts on all four sides,
// caption only at the top, below the border.
struct Frame {
    int border = 0;
    int caption = 0;
};

// Derives the frame from the style bits alone, so that sizing, hit testing and painting agree on
// where each part lies. A change here must be repeated in AdjustWindowRectEx, which holds its own
// copy of these rules.
Frame FrameOf(DWORD style, DWORD exStyle)
{
    Frame f;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; a window
    // with just one of the two bits has no caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
        f.caption = GetSystemMetrics(SM_CYCAPTION);
    if (style & WS_THICKFRAME)
        f.border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        f.border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        f.border = 1;
    // The edge styles add to the border chosen above: WS_BORDER with WS_EX_CLIENTEDGE gives 1 + 2
    // = 3. When both edge styles are set, only the client edge counts.
    if (exStyle & WS_EX_CLIENTEDGE)
        f.border += 2;
    else if (exStyle & WS_EX_STATICEDGE)
        f.border += 1;
    return f;
}

// Shrinks the proposed window rectangle in place to the client rectangle. With WS_BORDER alone,
// (0,0)-(100,80) becomes (1,1)-(99,79). Reading lParam as a RECT works for both forms of the
// message, because NCCALCSIZE_PARAMS starts with the same rectangle.
LRESULT NcCalcSize(HWND hwnd, LPARAM lParam)
{
    auto* r = reinterpret_cast<RECT*>(lParam);
    if (!r)
        return 0;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    Frame f = FrameOf(style, ex);
    r->left += f.border;
    r->right -= f.border;
    r->top += f.border + f.caption;
    r->bottom -= f.border;
    // Scroll bars take their strip from what the frame left over, so they lie inside the border.
    if (style & WS_VSCROLL) {
        if (ex & WS_EX_LEFTSCROLLBAR)
            r->left += GetSystemMetrics(SM_CXVSCROLL);
        else
            r->right -= GetSystemMetrics(SM_CXVSCROLL);
    }
    if (style & WS_HSCROLL)
        r->bottom -= GetSystemMetrics(SM_CYHSCROLL);
    // A window smaller than its frame gets an empty client area instead of an inverted rectangle.
    if (r->right < r->left)
        r->right = r->left;
    if (r->bottom < r->top)
        r->bottom = r->top;
    return 0;
}

// Takes a point in screen coordinates and tests from the outside in: the window bounds, the client
// area, the caption, the scroll bars, and the border as what remains. The right and bottom edges
// are exclusive.
LRESULT NcHitTest(HWND hwnd, LPARAM lParam)
{
    // The macros keep the sign, which matters for negative screen positions, for example on a
    // monitor left of the primary one.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT wr;
    GetWindowRect(hwnd, &wr);
    if (p.x < wr.left || p.y < wr.top || p.x >= wr.right || p.y >= wr.bottom)
        return HTNOWHERE;
    POINT c = p;
    ScreenToClient(hwnd, &c);
    RECT cr;
    GetClientRect(hwnd, &cr);
    if (c.x >= 0 && c.y >= 0 && c.x < cr.right && c.y < cr.bottom)
        return HTCLIENT;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    Frame f = FrameOf(style, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    int y = p.y - wr.top;
    if (f.caption && y >= f.border && y < f.border + f.caption) {
        // The close button is a square as wide as the caption is high, at its right end. With
        // border 4, caption 20 and wr.right 500, x = 480 gives 16 and hits the button, while x =
        // 476 gives 20 and hits the caption.
        int fromRight = wr.right - f.border - p.x;
        if ((style & WS_SYSMENU) && fromRight < f.caption)
            return HTCLOSE;
        return HTCAPTION;
    }
    if (LRESULT bars = HitTestWindowScrollBars(hwnd, p); bars != HTNOWHERE)
        return bars;
    return HTBORDER;
}

// Draws in window coordinates, so the DC must be one whose origin is the window's top-left corner,
// as NcPaint obtains from GetWindowDC.
void PaintFrame(HWND hwnd, HDC dc, const Frame& f)
{
    RECT wr;
    GetWindowRect(hwnd, &wr);
    RECT all{0, 0, wr.right - wr.left, wr.bottom - wr.top};
    // Activity is judged by the root window, so a captioned child is drawn as active while its
    // top-level window is.
    bool active = GetActiveWindow() == GetAncestor(hwnd, GA_ROOT);
    HBRUSH border = GetSysColorBrush(active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
    // Each pass draws a ring one pixel thick and one pixel further in: the outermost in the window
    // frame colour, the others in the border colour.
    for (int i = 0; i < f.border; ++i) {
        RECT r{all.left + i, all.top + i, all.right - i, all.bottom - i};
        FrameRect(dc, &r, i == 0 ? GetSysColorBrush(COLOR_WINDOWFRAME) : border);
    }
    if (f.caption) {
        RECT cap{f.border, f.border, all.right - f.border, f.border + f.caption};
        FillRect(dc, &cap, GetSysColorBrush(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        // The buffer holds 255 characters and the terminator; longer titles are cut here, before
        // DrawTextW adds its ellipsis for lack of width.
        wchar_t title[256];
        GetWindowTextW(hwnd, title, 256);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        RECT text = cap;
        text.left += 6;
        DrawTextW(dc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        SelectObject(dc, old);
    }
}

void NcPaint(HWND hwnd)
{
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    Frame f = FrameOf(style, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    // Scroll bars lie outside the client area, so even a window without border or caption has
    // something to paint when it has them.
    bool bars = (style & (WS_VSCROLL | WS_HSCROLL)) != 0;
    if (!f.border && !f.caption && !bars)
        return;
    HDC dc = GetWindowDC(hwnd);
    PaintFrame(hwnd, dc, f);
    if (bars)
        PaintWindowScrollBars(hwnd, dc);
    ReleaseDC(hwnd, dc);
}

// A class background is either a brush handle or a system colour index plus one. Values from 1 to
// 31 are taken as the latter: COLOR_WINDOW + 1 is 6 and yields the brush of colour 5. The offset
// keeps 0 free to mean no brush.
HBRUSH ClassBrush(HWND hwnd)
{
    auto value = GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND);
    if (value > 0 && value <= 31)
        return GetSysColorBrush(static_cast<int>(value) - 1);
    return reinterpret_cast<HBRUSH>(value);
}

// Returns 0 when the class has no brush, which tells the sender that the background was not
// erased, and 1 after filling the client area.
LRESULT EraseBackground(HWND hwnd, HDC dc)
{
    HBRUSH brush = ClassBrush(hwnd);
    if (!brush)
        return 0;
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, brush);
    return 1;
}

LRESULT GetText(HWND hwnd, WPARAM capacity, LPARAM buffer)
{
    // Capacity 0 must be refused, because capacity - 1 below is unsigned and would wrap to a huge
    // length.
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    if (!out || capacity == 0)
        return 0;
    WindowPtr w = FindWindowObject(hwnd);
    std::lock_guard guard(TreeLock());
    // The capacity includes the terminator: ten characters read with a capacity of 4 copy three,
    // add the zero and return 3.
    size_t n = std::min<size_t>(w->text.size(), capacity - 1);
    std::wmemcpy(out, w->text.data(), n);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

LRESULT SetText(HWND hwnd, LPARAM text)
{
    WindowPtr w = FindWindowObject(hwnd);
    bool top;
    {
        // The lock covers only the text change and the parent check. It is released before the
        // native window is updated and the frame redrawn. A null text is stored as an empty
        // string.
        std::lock_guard guard(TreeLock());
        w->text = text ? reinterpret_cast<const wchar_t*>(text) : L"";
        top = !w->parent;
    }
    if (top) {
        UpdateNative(hwnd);
        if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION)
            RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    }
    return TRUE;
}

// The parent is asked first and can settle the cursor by returning nonzero. A parent that ends up
// here asks its own parent in turn, so the outermost window decides first.
LRESULT SetCursorDefault(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
    if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
        return TRUE;
    if (LOWORD(lParam) == HTCLIENT) {
        auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
        if (cursor)
            SetCursor(cursor);
        // Without a class cursor the current one stays as it is, and FALSE says that nothing was
        // set.
        return cursor ? TRUE : FALSE;
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return FALSE;
}

// GetParent also returns the owner of a popup, so the style is tested first; messages passed
// upwards must not leak from a popup to its owner.
HWND ParentOfChild(HWND hwnd)
{
    return (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
}

// Dragging a window by its caption: a loop of its own that follows the mouse until the
// button goes up (or the capture is taken away), as the system's move loop does.
void MoveLoop(HWND hwnd)
{
    // Positions come from the messages themselves, not from where the cursor is by now.
    DWORD downPos = GetMessagePos();
    POINT start{GET_X_LPARAM(downPos), GET_Y_LPARAM(downPos)};
    RECT origin;
    GetWindowRect(hwnd, &origin);
    HWND parent = ParentOfChild(hwnd);
    // SetWindowPos expects a child's position in its parent's client coordinates, so the start
    // rectangle is converted as two points. The mouse offsets need no conversion, being
    // differences.
    if (parent)
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&origin), 2);
    // Capture brings the mouse messages here even when the pointer leaves the window, and it is
    // also the loop's condition: whoever takes it away ends the drag.
    SetCapture(hwnd);
    MSG msg;
    while (GetCapture() == hwnd) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // GetMessageW has consumed the quit message, so it is posted again for the outer
            // message loop, which would otherwise keep running.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
            POINT now = msg.pt;
            // The position is always the starting one plus the whole distance moved, so rounding
            // or skipped messages cannot add up. With origin.left 100, a drag from x = 250 to 270
            // puts the window at 120.
            SetWindowPos(hwnd, nullptr, origin.left + now.x - start.x, origin.top + now.y - start.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // The release is handled after the move, so the window ends exactly where the button
            // went up.
            if (msg.message == WM_LBUTTONUP)
                break;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Released only if still held; by now the capture may belong to another window.
    if (GetCapture() == hwnd)
        ReleaseCapture();
}

// Null means that no filter is installed. It is atomic so that it can be replaced while other
// threads are in DefWindowProcW.
std::atomic<DefaultProcedureFilter> g_filter{nullptr};

} // namespace

// Returns the previous filter, so the caller can restore it later or call it from the new one.
DefaultProcedureFilter SetDefaultProcedureFilter(DefaultProcedureFilter filter)
{
    return g_filter.exchange(filter);
}

DefaultProcedureFilter GetDefaultProcedureFilter()
{
    return g_filter.load();
}

} // namespace gui

using namespace gui;

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The pointer is loaded once and used from the local variable, so a filter removed between the
    // test and the call cannot turn into a null call.
    if (DefaultProcedureFilter filter = g_filter.load()) {
        LRESULT result = 0;
        if (filter(hwnd, message, wParam, lParam, &result))
            return result;
    }
    return PlainDefWindowProc(hwnd, message, wParam, lParam);
}

// Handles the message without asking the filter, so a filter can call it for the same message
// without coming back to itself.
LRESULT gui::PlainDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Zero would make the window's creation fail.
    case WM_NCCREATE: return TRUE;
    case WM_NCCALCSIZE: return NcCalcSize(hwnd, lParam);
    case WM_NCHITTEST: return NcHitTest(hwnd, lParam);
    case WM_NCPAINT: NcPaint(hwnd); return 0;
    case WM_NCACTIVATE:
        // The frame colours depend on the active window, so a change of activation repaints the
        // frame, but not the children.
        RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The empty pair validates the update region; without it WM_PAINT would keep being
        // generated.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return EraseBackground(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_GETTEXT: return GetText(hwnd, wParam, lParam);
    case WM_GETTEXTLENGTH: {
        WindowPtr w = FindWindowObject(hwnd);
        std::lock_guard guard(TreeLock());
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETTEXT: return SetText(hwnd, lParam);
    // WM_MOVE and WM_SIZE are sent from here, so a window procedure that handles this message
    // without passing it on does not get them from this code.
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        RECT c;
        GetClientRect(hwnd, &c);
        if (pos && !(pos->flags & SWP_NOMOVE)) {
            POINT origin{0, 0};
            ClientToScreen(hwnd, &origin);
            // WM_MOVE carries the client area's origin, relative to the parent's client area for a
            // child and to the screen otherwise.
            if (HWND parent = ParentOfChild(hwnd))
                ScreenToClient(parent, &origin);
            SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        }
        if (pos && !(pos->flags & SWP_NOSIZE)) {
            WPARAM kind = IsZoomed(hwnd) ? SIZE_MAXIMIZED : IsIconic(hwnd) ? SIZE_MINIMIZED : SIZE_RESTORED;
            SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(c.right, c.bottom));
        }
        return 0;
    }
    case WM_SETCURSOR: return SetCursorDefault(hwnd, wParam, lParam);
    case WM_MOUSEACTIVATE: {
        if (HWND parent = ParentOfChild(hwnd)) {
            // The parent's nonzero answer wins, which lets it prevent activation by a click on a
            // child.
            LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r)
                return r;
        }
        return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd))
            SetFocus(hwnd);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU:
        // Unhandled wheel and context menu messages climb from child to parent until a window
        // handles them or a non-child is reached.
        if (HWND parent = ParentOfChild(hwnd))
            return SendMessageW(parent, message, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so they are masked off
        // before comparing.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        // A window without the box (a fixed-size dialog) is neither minimised nor maximised.
        case SC_MINIMIZE:
            if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MINIMIZEBOX)
                ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)
                ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the top-level window, whichever child has the focus.
        if (wParam == VK_F4)
            SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // The second press of a quick pair arrives as a double click. Treating it as a press keeps
        // fast clicking on a scroll bar from losing every other click.
        if (wParam == HTVSCROLL || wParam == HTHSCROLL)
            TrackWindowScrollBar(hwnd, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTVSCROLL || wParam == HTHSCROLL)
            TrackWindowScrollBar(hwnd, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        else if (wParam == HTCLOSE)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        else if (wParam == HTCAPTION)
            MoveLoop(hwnd);
        return 0;
    case WM_RBUTTONUP: {
        // The context menu request follows the right button's release.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_RBUTTONUP has client coordinates, while WM_CONTEXTMENU carries screen coordinates.
        ClientToScreen(hwnd, &p);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
        return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        bool editLike = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(editLike ? COLOR_WINDOW : COLOR_BTNFACE));
        // The control paints its background with the returned brush, which belongs to the system
        // and must not be deleted by the receiver.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(editLike ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_QUERYDRAGICON:
        return static_cast<LRESULT>(GetClassLongPtrW(hwnd, GCLP_HICON));
    case WM_SETICON: {
        // The old handle is read before it is overwritten, because the sender expects it back.
        HANDLE old = GetPropW(hwnd, wParam ? L"gui.icon.big" : L"gui.icon.small");
        SetPropW(hwnd, wParam ? L"gui.icon.big" : L"gui.icon.small", reinterpret_cast<HANDLE>(lParam));
        ShowIconOnDisplay(hwnd);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(GetPropW(hwnd, wParam ? L"gui.icon.big" : L"gui.icon.small"));
    case WM_PRINTCLIENT:
    case WM_PRINT:
        return 0;
    default:
        return 0;
    }
}
