/*
 * Runs the menu band as a modal loop, from a press or a key until a command is chosen or the user
 * leaves. Run alternates between an open popup (RunPopup) and a title that is only selected
 * (RunSelected); each updates the shared Step and returns when the state changes. m_show has the
 * band shown in its new state, m_cues records keyboard use, and m_command holds the choice until
 * the loop is over. Handlers reached on the way may destroy the window, so IsWindow is tested
 * again after them.
 */
#include "menu_band_session.h"

#include "gui/menu.h"

namespace skinkit
{

namespace
{

constexpr UINT kNcMouseLast = 0x00A9; // WM_NCMBUTTONDBLCLK

bool IsClientMouse(UINT message)
{
    // The range stops before the wheel messages, which RunSelected therefore dispatches as usual.
    return message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK;
}

bool IsNonClientMouse(UINT message)
{
    return message >= WM_NCMOUSEMOVE && message <= kNcMouseLast;
}

// Button presses (double clicks included), non-client ones too.
bool IsPress(UINT message)
{
    if (IsNonClientMouse(message))
        message += WM_MOUSEMOVE - WM_NCMOUSEMOVE; // the non-client range mirrors the client one
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

// A key the band acted on must not come back as a character (Enter would reach the popup).
void DropCharacterOf(const MSG& key)
{
    // TranslateMessage posts the character to the queue, where the matching message can be removed
    // at once.
    if (!TranslateMessage(&key))
        return;
    UINT charMessage = key.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    MSG c;
    PeekMessageW(&c, key.hwnd, charMessage, charMessage, PM_REMOVE);
}

} // namespace

MenuBandSession::MenuBandSession(HWND hwnd, RECT band, ShowFn show)
    : m_hWnd(hwnd), m_band(band), m_show(std::move(show)),
      m_titles(LayoutMenuTitles(GetMenu(hwnd), band))
{
}

void MenuBandSession::RunFromPress(int index)
{
    // An unusable index returns before Run, so the window sees no menu loop messages.
    if (index < 0 || index >= static_cast<int>(m_titles.size()) ||
        m_titles[static_cast<size_t>(index)].disabled)
        return;
    Step start;
    start.title = index;
    start.open = true;
    Run(start);
}

void MenuBandSession::RunFromKey(wchar_t letter)
{
    if (m_titles.empty())
        return;
    m_cues = true;
    Step start;
    if (letter == 0)
    {
        // Starting from -1 finds the first enabled title. If all are disabled, title 0 is selected
        // anyway, without a popup.
        start.title = Neighbour(-1, 1);
        if (start.title < 0)
            start.title = 0;
        Run(start);
        return;
    }
    start.title = TitleWithMnemonic(m_titles, letter);
    if (start.title < 0)
    {
        MessageBeep(0);
        return;
    }
    // The letter of a disabled title selects it but opens nothing.
    start.open = !m_titles[static_cast<size_t>(start.title)].disabled;
    start.selectFirst = true;
    Run(start);
}

void MenuBandSession::Run(Step start)
{
    SendMessageW(m_hWnd, WM_ENTERMENULOOP, FALSE, 0);
    // The window gets WM_INITMENU before the titles are laid out again, so its changes show in the
    // band. The start index came from the old layout; the range test in the loop covers a menu
    // that has shrunk.
    SendMessageW(m_hWnd, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(m_hWnd)), 0);
    if (!IsWindow(m_hWnd))
        return;
    m_titles = LayoutMenuTitles(GetMenu(m_hWnd), m_band); // WM_INITMENU may change the menu
    Step s = start;
    while (!s.done && IsWindow(m_hWnd) && s.title >= 0 &&
           s.title < static_cast<int>(m_titles.size()))
    {
        Announce(s.title);
        if (s.open)
            RunPopup(s);
        else
            RunSelected(s);
    }
    if (!IsWindow(m_hWnd))
        return;
    m_show(-1, -1, false);
    // Flags of 0xFFFF with a null menu are the standard sign that the menu has closed.
    SendMessageW(m_hWnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(m_hWnd, WM_EXITMENULOOP, FALSE, 0);
    // Posted rather than sent, so the command runs after this loop has unwound. 0 stands for no
    // command.
    if (m_command && IsWindow(m_hWnd))
        PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(m_command, 0), 0);
}

void MenuBandSession::RunPopup(Step& s)
{
    const MenuTitle& t = m_titles[static_cast<size_t>(s.title)];
    if (t.disabled)
    {
        s.open = false;
        return;
    }
    // A command title has nothing to open: opening it by press, Enter or letter chooses it.
    if (!t.popup)
    {
        m_command = t.id;
        s.done = true;
        return;
    }
    m_show(-1, s.title, m_cues);
    gui::MenuBarStep step;
    // Disabled titles go in as empty rectangles instead of being left out, so that r.title still
    // indexes m_titles.
    for (const MenuTitle& other : m_titles)
        step.titles.push_back(other.disabled ? RECT{} : OnScreen(other.rect));
    step.title = s.title;
    step.position = t.position;
    step.selectFirst = s.selectFirst;
    // A rectangle without width or height carries one point through OnScreen: the title's left
    // edge at the bottom of the band.
    RECT popupAt = OnScreen(RECT{t.rect.left, m_band.bottom, t.rect.left, m_band.bottom});
    gui::MenuBarResult r = gui::TrackMenuBarPopup(t.popup, popupAt.left, popupAt.top, m_hWnd, step);
    switch (r.exit)
    {
    case gui::MenuBarExit::Chosen:
        m_command = r.command;
        s.done = true;
        break;
    // Escape closes only the popup; its title stays selected and RunSelected takes over.
    case gui::MenuBarExit::Escape:
        m_cues = true;
        s.open = false;
        break;
    case gui::MenuBarExit::PreviousTitle:
    case gui::MenuBarExit::NextTitle:
        m_cues = true;
        // With one enabled title Neighbour returns the same index, and its popup opens again.
        SwitchTo(s, Neighbour(s.title, r.exit == gui::MenuBarExit::NextTitle ? 1 : -1), true);
        break;
    case gui::MenuBarExit::PointerOnTitle:
        SwitchTo(s, r.title, false);
        break;
    case gui::MenuBarExit::Cancelled:
    default:
        s.done = true;
        break;
    }
}

// Moving on from an open popup: the next popup opens, but a command title only shows selected
// (it acts on Enter or a press, never by being passed over).
void MenuBandSession::SwitchTo(Step& s, int title, bool selectFirst)
{
    if (title < 0 || title >= static_cast<int>(m_titles.size()))
    {
        s.done = true;
        return;
    }
    s.title = title;
    s.open = m_titles[static_cast<size_t>(title)].popup != nullptr;
    s.selectFirst = selectFirst;
}

void MenuBandSession::RunSelected(Step& s)
{
    m_show(s.title, -1, m_cues);
    // Capture brings mouse input here even from outside the window, so a press elsewhere can end
    // the session. Losing it ends the loop below.
    SetCapture(m_hWnd);
    while (!s.done && !s.open)
    {
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0)
        {
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam)); // the outer loop sees it too
            s.done = true;
            break;
        }
        // GetMessageW also delivers sent messages while it waits, and one of those may have
        // destroyed the window.
        if (!IsWindow(m_hWnd))
        {
            s.done = true;
            break;
        }
        switch (msg.message)
        {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            OnSelectedKey(s, msg);
            break;
        // Key releases are dropped: an Alt release passed on to the window could ask for the menu
        // again.
        case WM_KEYUP:
        case WM_SYSKEYUP:
            break;
        case WM_CHAR:
        case WM_SYSCHAR:
        {
            int match = TitleWithMnemonic(m_titles, static_cast<wchar_t>(msg.wParam));
            if (match < 0)
            {
                MessageBeep(0);
                break;
            }
            Select(s, match);
            s.open = !m_titles[static_cast<size_t>(match)].disabled;
            s.selectFirst = true;
            break;
        }
        default:
            // Mouse messages are handled here and not dispatched, so nothing under the pointer
            // reacts while the band is in use.
            if (IsClientMouse(msg.message) || IsNonClientMouse(msg.message))
                OnSelectedMouse(s, msg);
            else
                DispatchMessageW(&msg);
            break;
        }
        if (GetCapture() != m_hWnd)
            s.done = true; // someone else took the mouse (another loop, a window going away)
    }
    // Released only if still held here; otherwise it would be taken from whoever has it now.
    if (GetCapture() == m_hWnd)
        ReleaseCapture();
}

void MenuBandSession::OnSelectedKey(Step& s, const MSG& msg)
{
    switch (msg.wParam)
    {
    case VK_LEFT:
    case VK_RIGHT:
        Select(s, Neighbour(s.title, msg.wParam == VK_RIGHT ? 1 : -1));
        break;
    case VK_DOWN:
    case VK_UP:
    case VK_RETURN:
        // These keys set `open` for a command title too, and RunPopup then chooses it.
        if (!m_titles[static_cast<size_t>(s.title)].disabled)
        {
            s.open = true;
            s.selectFirst = true;
        }
        break;
    case VK_ESCAPE:
    case VK_MENU:
    case VK_F10:
        s.done = true;
        break;
    default:
        // Returning here skips DropCharacterOf, so the character arrives in RunSelected as WM_CHAR
        // or WM_SYSCHAR.
        TranslateMessage(&msg); // a letter may name a title
        return;
    }
    DropCharacterOf(msg);
}

void MenuBandSession::OnSelectedMouse(Step& s, const MSG& msg)
{
    POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // Client mouse messages carry client coordinates; non-client ones are already in screen
    // coordinates.
    if (IsClientMouse(msg.message))
        ClientToScreen(msg.hwnd, &screen);
    int title = TitleUnder(screen);
    bool usable = title >= 0 && !m_titles[static_cast<size_t>(title)].disabled;
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE)
    {
        // Moving off the titles or over a disabled one leaves the selection where it was.
        if (usable && title != s.title)
            Select(s, title);
        return;
    }
    if (!IsPress(msg.message))
        return;
    // A press on a disabled title fits neither branch and changes nothing.
    if (usable)
    {
        Select(s, title);
        s.open = true;
        s.selectFirst = false;
    }
    else if (title < 0)
    {
        s.done = true; // a press off the titles leaves the band
    }
}

void MenuBandSession::Select(Step& s, int title)
{
    if (title < 0 || title == s.title)
        return;
    s.title = title;
    Announce(title);
    m_show(title, -1, m_cues);
}

void MenuBandSession::Announce(int title)
{
    // Run announces on every pass, including when one title goes from open to selected; this keeps
    // WM_MENUSELECT to one per change of title.
    if (title == m_announced)
        return;
    m_announced = title;
    const MenuTitle& t = m_titles[static_cast<size_t>(title)];
    UINT flags = MF_HILITE | (t.popup ? MF_POPUP : 0) | (t.disabled ? MF_GRAYED : 0);
    // WM_MENUSELECT names a popup by its menu position and a command by its id.
    UINT item = t.popup ? static_cast<UINT>(t.position) : t.id;
    SendMessageW(m_hWnd, WM_MENUSELECT, MAKEWPARAM(item, flags),
                 reinterpret_cast<LPARAM>(GetMenu(m_hWnd)));
}

// The next enabled title from `from` in direction `step`, wrapping; `from` itself when it is the
// only one, -1 when none is enabled and `from` is -1.
int MenuBandSession::Neighbour(int from, int step) const
{
    int n = static_cast<int>(m_titles.size());
    for (int i = 1; i <= n; ++i)
    {
        // The second % n brings a negative remainder back into range: with n = 3, from 0 and step
        // -1, -1 becomes 2. The last round, i = n, tests `from` itself.
        int j = ((from + step * i) % n + n) % n;
        if (!m_titles[static_cast<size_t>(j)].disabled)
            return j;
    }
    return from;
}

int MenuBandSession::TitleUnder(POINT screen) const
{
    RECT wr{};
    // Read afresh on each call, so the result holds even if the window has moved during the
    // session.
    GetWindowRect(m_hWnd, &wr);
    return TitleAt(m_titles, POINT{screen.x - wr.left, screen.y - wr.top});
}

RECT MenuBandSession::OnScreen(const RECT& inWindow) const
{
    RECT wr{};
    GetWindowRect(m_hWnd, &wr);
    RECT r = inWindow;
    OffsetRect(&r, wr.left, wr.top);
    return r;
}

} // namespace skinkit
