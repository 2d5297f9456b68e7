/*
 * Answers the non-client messages one skinned window leaves to the default procedure, and draws
 * its borders, caption and menu band. The size calculation stores the band rectangle, and hit
 * testing, painting, presses and the keyboard loop read it afterwards, so a new menu has no band
 * until a calculation has run. Mouse and menu handling changes the hot, pressed and open state and
 * then redraws the whole frame from it. Caption buttons run a message loop of their own, while
 * menu titles are handed to a band session that reports back through a callback. Chosen commands
 * go to the window as WM_SYSCOMMAND.
 */
#include "skinkit/application_frame.h"

#include "frame_geometry.h"
#include "frame_paint.h"
#include "menu_band.h"
#include "menu_band_session.h"

#include "skinkit/caption_items.h"
#include "skinkit/skin_manager.h"

#include "gui/default_procedure.h"
#include "mfc/dc.h"

#include <algorithm>

namespace
{

using namespace skinkit;

// Arrives once for each TrackMouseEvent request with TME_NONCLIENT, so OnNcMouseMove has to ask
// again after each one.
constexpr UINT kNcMouseLeave = 0x02A2;
constexpr WPARAM kContextHelp = 0xF180; // SC_CONTEXTHELP
constexpr LPARAM kContextAlt = 0x20000000; // a key message's "Alt is down" bit
constexpr LPARAM kRepeat = 0x40000000;     // the key was down before

bool IsCaptionButton(LRESULT hit)
{
    return hit == HTMINBUTTON || hit == HTMAXBUTTON || hit == HTCLOSE || hit == HTHELP;
}

// A disabled minimise or maximise button gives an empty rectangle, which makes TrackCaptionButton
// return before it takes the capture.
RECT ButtonRect(const FrameGeometry& g, LRESULT which)
{
    switch (which)
    {
    case HTCLOSE:
        return g.close;
    case HTMAXBUTTON:
        return g.maximizeEnabled ? g.maximize : RECT{};
    case HTMINBUTTON:
        return g.minimizeEnabled ? g.minimize : RECT{};
    case HTHELP:
        return g.help;
    default:
        return RECT{};
    }
}

// Source and target use the same coordinates because the buffer is as large as the window. Empty
// strips are skipped.
void Blit(HDC to, HDC from, const RECT& r)
{
    if (r.right > r.left && r.bottom > r.top)
        BitBlt(to, r.left, r.top, r.right - r.left, r.bottom - r.top, from, r.left, r.top, SRCCOPY);
}

} // namespace

CXTPSkinObjectApplicationFrame::CXTPSkinObjectApplicationFrame(HWND hwnd) : m_hWnd(hwnd) {}

// Compares the menu state at the last calculation with the present one, so it is true both for a
// menu added since and for one removed since.
bool CXTPSkinObjectApplicationFrame::NeedsLayout() const
{
    return m_bandLaidOut != WantsMenuBand(m_hWnd);
}

bool CXTPSkinObjectApplicationFrame::OnDefaultMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                                      LRESULT* result)
{
    *result = 0;
    switch (message)
    {
    case WM_NCCALCSIZE:
        *result = OnNcCalcSize(wParam, lParam);
        return true;
    case WM_NCHITTEST:
        *result = OnNcHitTest(lParam);
        return true;
    case WM_NCPAINT:
        // SWP_FRAMECHANGED makes Windows send WM_NCCALCSIZE before SetWindowPos returns, so the
        // redraw below already uses the new band rectangle.
        if (NeedsLayout())
            SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                         SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                             SWP_NOACTIVATE);
        RedrawFrame();
        return true;
    case WM_NCMOUSEMOVE:
        OnNcMouseMove(wParam, lParam);
        return false;
    case kNcMouseLeave:
        OnNcMouseLeave();
        return false;
    case WM_NCLBUTTONDOWN:
        return OnNcLButtonDown(wParam, lParam);
    case WM_NCLBUTTONDBLCLK:
        return OnNcLButtonDblClk(wParam, lParam);
    default:
        return false;
    }
}

LRESULT CXTPSkinObjectApplicationFrame::OnNcCalcSize(WPARAM wParam, LPARAM lParam)
{
    auto* r = reinterpret_cast<RECT*>(lParam); // the first member of NCCALCSIZE_PARAMS too
    if (!r)
        return 0;
    // The default calculation overwrites *r with the client rectangle. The window rectangle is
    // kept here to turn the result into window coordinates.
    RECT proposed = *r;
    LRESULT answer = gui::PlainDefWindowProc(m_hWnd, WM_NCCALCSIZE, wParam, lParam);
    m_rcMenuBand = RECT{};
    m_bandLaidOut = WantsMenuBand(m_hWnd);
    if (!m_bandLaidOut)
        return answer;
    int border = 0, caption = 0;
    FrameSizes(static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)),
               static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)), &border, &caption);
    // For example, a window top of 100 and a default client top of 131 give 31, the band's top in
    // window coordinates.
    int top = r->top - proposed.top;
    m_rcMenuBand = RECT{border, top, border + (r->right - r->left), top + MenuBandHeight()};
    SendMessageW(m_hWnd, WM_CAPTION_LAYOUT, 0, reinterpret_cast<LPARAM>(&m_rcMenuBand));
    // Read back after the message because the window may have changed the band; a negative height
    // counts as 0. An emptied band leaves m_bandLaidOut true, since that flag records that a band
    // was wanted, and so later paints do not ask for another layout.
    int height = std::max<int>(0, m_rcMenuBand.bottom - m_rcMenuBand.top);
    if (height == 0 || m_rcMenuBand.right <= m_rcMenuBand.left)
        m_rcMenuBand = RECT{};
    // The limit keeps the client height from going negative in a very low window: with a client
    // from 131 to 140 and a band of 20, the top becomes 140, not 151.
    r->top = std::min<LONG>(r->top + height, r->bottom);
    return answer;
}

// The macros keep the sign, so monitors left of or above the primary one work: x -1900 with a
// window left of -1920 gives 20.
POINT CXTPSkinObjectApplicationFrame::ToWindow(LPARAM screen) const
{
    RECT wr{};
    GetWindowRect(m_hWnd, &wr);
    return POINT{GET_X_LPARAM(screen) - wr.left, GET_Y_LPARAM(screen) - wr.top};
}

LRESULT CXTPSkinObjectApplicationFrame::OnNcHitTest(LPARAM lParam) const
{
    return HitTestFrame(m_hWnd, MeasureFrame(m_hWnd), m_rcMenuBand, ToWindow(lParam));
}

void CXTPSkinObjectApplicationFrame::RedrawFrame()
{
    XTPSkinFrameColors colors;
    if (!IsWindow(m_hWnd) || !XTPSkinManager()->GetFrameColors(&colors))
        return;
    FrameGeometry g = MeasureFrame(m_hWnd);
    if (g.window.cx <= 0 || g.window.cy <= 0)
        return;
    HDC screen = GetWindowDC(m_hWnd);
    HDC buffer = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, g.window.cx, g.window.cy);
    HGDIOBJ oldBitmap = SelectObject(buffer, bitmap);

    FrameLook look;
    look.active = GetActiveWindow() == m_hWnd;
    look.hot = m_hotButton;
    look.pressed = m_pressedButton;
    PaintBordersAndCaption(buffer, m_hWnd, g, colors, look);
    if (!IsRectEmpty(&m_rcMenuBand))
    {
        // The window gets a copy, so what it writes there while painting does not move the stored
        // band.
        RECT band = m_rcMenuBand;
        // The clip keeps the titles inside the band. RestoreDC removes it again, together with the
        // fonts and colours selected meanwhile.
        int saved = SaveDC(buffer);
        IntersectClipRect(buffer, band.left, band.top, band.right, band.bottom);
        DrawMenuBand(buffer, band, LayoutMenuTitles(GetMenu(m_hWnd), band), colors, m_hotTitle,
                     m_openTitle, m_cues);
        CDC dc;
        dc.Attach(buffer);
        SendMessageW(m_hWnd, WM_CAPTION_PAINT, reinterpret_cast<WPARAM>(&dc),
                     reinterpret_cast<LPARAM>(&band));
        // The CDC only borrows the buffer; without Detach its destructor would delete the DC that
        // is still needed below.
        dc.Detach();
        RestoreDC(buffer, saved);
    }
    // Only the four strips around the client area are copied, so the window's own content is not
    // overwritten. With a 400 by 300 window and a client of 8,60 to 392,292, the top strip is rows
    // 0 to 60 and the left one columns 0 to 8 of rows 60 to 292.
    const RECT& c = g.client;
    Blit(screen, buffer, RECT{0, 0, g.window.cx, c.top});
    Blit(screen, buffer, RECT{0, c.bottom, g.window.cx, g.window.cy});
    Blit(screen, buffer, RECT{0, c.top, c.left, c.bottom});
    Blit(screen, buffer, RECT{c.right, c.top, g.window.cx, c.bottom});

    SelectObject(buffer, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(buffer);
    ReleaseDC(m_hWnd, screen);
}

// Does nothing when the state is unchanged, so moving within one button or title costs no redraw.
void CXTPSkinObjectApplicationFrame::SetHot(LRESULT button, int title)
{
    if (button == m_hotButton && title == m_hotTitle)
        return;
    m_hotButton = button;
    m_hotTitle = title;
    RedrawFrame();
}

void CXTPSkinObjectApplicationFrame::OnNcMouseMove(WPARAM hit, LPARAM lParam)
{
    LRESULT h = static_cast<LRESULT>(hit);
    int title = -1;
    if (h == HTMENU)
        title = TitleAt(LayoutMenuTitles(GetMenu(m_hWnd), m_rcMenuBand), ToWindow(lParam));
    SetHot(IsCaptionButton(h) ? h : HTNOWHERE, title);
    // The flag is set only when the request succeeds, so a failed one is tried again at the next
    // move.
    if (!m_trackingLeave)
    {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, m_hWnd, 0};
        m_trackingLeave = TrackMouseEvent(&track) != FALSE;
    }
}

void CXTPSkinObjectApplicationFrame::OnNcMouseLeave()
{
    m_trackingLeave = false;
    SetHot(HTNOWHERE, -1);
}

// The order matters: scroll bars and caption buttons are sorted out before the window is offered
// the press, and the frame's own actions come last.
bool CXTPSkinObjectApplicationFrame::OnNcLButtonDown(WPARAM hit, LPARAM lParam)
{
    auto h = static_cast<LRESULT>(hit);
    if (h == HTVSCROLL || h == HTHSCROLL)
        return false;
    if (IsCaptionButton(h))
    {
        TrackCaptionButton(h);
        return true;
    }
    POINT at = ToWindow(lParam);
    if (!IsRectEmpty(&m_rcMenuBand) && PtInRect(&m_rcMenuBand, at))
    {
        POINT press = at;
        RECT band = m_rcMenuBand;
        if (SendMessageW(m_hWnd, WM_CAPTION_CLICK, reinterpret_cast<WPARAM>(&press),
                         reinterpret_cast<LPARAM>(&band)))
            return true;
    }
    // The window may have been destroyed while it answered the click message.
    if (!IsWindow(m_hWnd))
        return true;
    switch (h)
    {
    case HTMENU:
        OpenMenuTitle(TitleAt(LayoutMenuTitles(GetMenu(m_hWnd), m_rcMenuBand), at));
        return true;
    case HTSYSMENU:
        OpenSystemMenu();
        return true;
    case HTCAPTION:
        return IsZoomed(m_hWnd) != FALSE; // a maximised window stays put
    default:
        return false;
    }
}

bool CXTPSkinObjectApplicationFrame::OnNcLButtonDblClk(WPARAM hit, LPARAM lParam)
{
    auto h = static_cast<LRESULT>(hit);
    if (h == HTCAPTION)
    {
        // Without a maximise box the double click is still taken, but nothing happens.
        if (GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_MAXIMIZEBOX)
            SendMessageW(m_hWnd, WM_SYSCOMMAND, IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE,
                         lParam);
        return true;
    }
    if (h == HTSYSMENU)
    {
        SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return true;
    }
    return OnNcLButtonDown(hit,
                           lParam); // the second press of a quick pair is a press like any other
}

// The button shows pressed while the mouse is down over it and acts when it is released there.
void CXTPSkinObjectApplicationFrame::TrackCaptionButton(LRESULT which)
{
    // Measured once, in window coordinates, so it stays right if the window is moved during the
    // loop.
    RECT r = ButtonRect(MeasureFrame(m_hWnd), which);
    if (IsRectEmpty(&r))
        return;
    SetCapture(m_hWnd);
    m_pressedButton = which;
    RedrawFrame();
    bool released = false;
    POINT last{};
    MSG msg;
    // Losing the capture to another window ends the loop with `released` still false, so no
    // command is sent.
    while (GetCapture() == m_hWnd)
    {
        if (!GetMessageW(&msg, nullptr, 0, 0))
        {
            // GetMessageW has removed WM_QUIT from the queue; posting it again lets the outer
            // message loop end too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP)
        {
            RECT wr{};
            GetWindowRect(m_hWnd, &wr);
            last = POINT{msg.pt.x - wr.left, msg.pt.y - wr.top};
            // Sliding off the button shows it raised and sliding back presses it again, so
            // m_pressedButton at release tells whether to act.
            LRESULT now = PtInRect(&r, last) ? which : HTNOWHERE;
            if (now != m_pressedButton)
            {
                m_pressedButton = now;
                RedrawFrame();
            }
            if (msg.message == WM_LBUTTONUP)
            {
                released = true;
                break;
            }
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
    bool act = released && m_pressedButton == which;
    m_pressedButton = HTNOWHERE;
    // Messages dispatched in the loop may have destroyed the window.
    if (!IsWindow(m_hWnd))
        return;
    // Drawn before the command is sent, so the button does not look pressed while the window
    // handles it.
    RedrawFrame();
    if (!act)
        return;
    WPARAM command = which == HTCLOSE       ? SC_CLOSE
                     : which == HTMINBUTTON ? SC_MINIMIZE
                     : which == HTHELP      ? kContextHelp
                     : IsZoomed(m_hWnd)     ? SC_RESTORE
                                            : SC_MAXIMIZE;
    RECT wr{};
    GetWindowRect(m_hWnd, &wr);
    SendMessageW(m_hWnd, WM_SYSCOMMAND, command, MAKELPARAM(last.x + wr.left, last.y + wr.top));
}

// The callback holds `this`, so the session must not outlive the frame object; both callers use it
// as a temporary for one run. The selected title goes into m_hotTitle and is therefore painted
// like one under the mouse.
skinkit::MenuBandSession CXTPSkinObjectApplicationFrame::MakeBandSession()
{
    return skinkit::MenuBandSession(m_hWnd, m_rcMenuBand,
                                    [this](int selected, int open, bool cues)
                                    {
                                        m_hotTitle = selected;
                                        m_openTitle = open;
                                        m_cues = cues;
                                        RedrawFrame();
                                    });
}

void CXTPSkinObjectApplicationFrame::OpenMenuTitle(int index)
{
    MakeBandSession().RunFromPress(index);
}

// Alt pressed and let go with nothing between, or F10, enters the band (WM_SYSCOMMAND
// SC_KEYMENU 0 to the top-level window); Alt+letter asks for the title with that mnemonic
// (SC_KEYMENU with the letter, to the window that had the key), as the default procedure does.
bool CXTPSkinObjectApplicationFrame::OnMenuKeyMessage(HWND from, UINT message, WPARAM wParam,
                                                      LPARAM lParam, LRESULT* result)
{
    *result = 0;
    switch (message)
    {
    case WM_SYSKEYDOWN:
        // Alt arms on its first press only, and its repeats leave the flag alone. With Alt+F, Alt
        // arms and F disarms, so letting go of Alt does not enter the band. F10 arms only without
        // Alt and Shift; GetKeyState is negative while Shift is down.
        if (wParam == VK_MENU)
            m_menuKeyArmed = m_menuKeyArmed || !(lParam & kRepeat);
        else
            m_menuKeyArmed = wParam == VK_F10 && !(lParam & kContextAlt) && GetKeyState(VK_SHIFT) >= 0;
        return false; // Alt+F4 and the rest stay the default's
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        // Read before the flag is cleared, because the release of any key disarms.
        bool enter = m_menuKeyArmed && (wParam == VK_MENU || wParam == VK_F10);
        m_menuKeyArmed = false;
        if (!enter)
            return false;
        SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return true;
    }
    case WM_SYSCHAR:
        m_menuKeyArmed = false;
        // Alt+Tab and Alt+Esc switch windows and are not mnemonics, so they stay with the default.
        if (!(lParam & kContextAlt) || wParam == L'\t' || wParam == 0x1B)
            return false;
        SendMessageW(from, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return true;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so 0xF103 must count as SC_KEYMENU
        // (0xF100) too.
        if ((wParam & 0xFFF0) != SC_KEYMENU)
            return false;
        OnKeyMenu(static_cast<wchar_t>(lParam));
        return true;
    default:
        return false;
    }
}

// Letter 0 means Alt or F10 alone. Without a band that is silently ignored, while a real letter
// beeps.
void CXTPSkinObjectApplicationFrame::OnKeyMenu(wchar_t letter)
{
    if (letter == L' ')
    {
        OpenSystemMenu();
        return;
    }
    if (IsRectEmpty(&m_rcMenuBand))
    {
        if (letter)
            MessageBeep(0);
        return;
    }
    MakeBandSession().RunFromKey(letter);
}

void CXTPSkinObjectApplicationFrame::OpenSystemMenu()
{
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (!menu)
        return;
    FrameGeometry g = MeasureFrame(m_hWnd);
    RECT wr{};
    GetWindowRect(m_hWnd, &wr);
    // TPM_RETURNCMD returns the choice instead of sending it, with 0 for a dismissed menu. Posting
    // the command lets the current press or key handler finish first.
    UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, wr.left + g.sysMenu.left,
                       wr.top + g.captionRect.bottom, 0, m_hWnd, nullptr));
    if (command && IsWindow(m_hWnd))
        PostMessageW(m_hWnd, WM_SYSCOMMAND, command, 0);
}
