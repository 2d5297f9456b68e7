// The skinned popup menu.
#include "controls/skin_menu.h"

#include "controls/skin_context.h"

#include "gui/mmsystem.h"

#include <algorithm>

namespace skinmenu {

// Builds a popup menu whose items are owner-drawn child buttons, with free functions for heights,
// positions and keyboard steps. Items are appended first, CreateMenuWindow then makes their
// windows, and ShowAt places the menu and takes the mouse capture. While it holds the capture the
// menu sees presses outside itself and closes; once the pointer is inside, the buttons get the
// mouse, and leaving takes the capture back. A click on a button reaches OnCmdMsg as a command and
// goes on to the owner. Submenus are menus of their own, linked back through m_parentMenu when
// shown.
int PlacementHeight(int items, int separators)
{
    return kItemHeight * items + kSeparatorHeight * separators + 11;
}

// LayoutItems sizes the window with this. Its items start at y = 2, so of the 5 extra pixels 3
// remain below the last item.
int LayoutHeight(int items, int separators)
{
    return kItemHeight * items + kSeparatorHeight * separators + 5;
}

// Mode says which corner of the menu sits at (x, y): 0 top left, 1 bottom left, 2 top right, 3
// bottom right. For (100, 200), width 80, height 50 and mode 3 the origin is (20, 150).
CPoint ShowOrigin(int x, int y, int mode, int width, int height)
{
    switch (mode) {
    case 1: return CPoint(x, y - height);
    case 2: return CPoint(x - width, y);
    case 3: return CPoint(x - width, y - height);
    default: return CPoint(x, y);
    }
}

// Opens to the right of the item if that fits, else to its left: with item.right 1900, width 150
// and a 1920 wide screen, 2050 is too far and x becomes item.left - 150. A submenu too tall for
// the space under the item ends 10 pixels above the screen's bottom edge.
CPoint SubmenuOrigin(const CRect& item, int width, int height, int screenWidth, int screenHeight)
{
    bool right = item.right + width <= screenWidth;
    bool below = item.bottom + height <= screenHeight;
    int x = right ? item.right : item.left - width;
    int y = below ? item.top : screenHeight - height - 10;
    return CPoint(x, y);
}

// Steps one place and wraps at both ends: with 5 items, up from 0 gives 4 and down from 4 gives 0.
// An index of -1, meaning no choice yet, goes to the last item on up and to the first on down.
int KeyIndex(UINT key, int index, int count)
{
    if (key == VK_UP)
        return index <= 0 || index > count ? count - 1 : index - 1;
    if (key == VK_DOWN)
        return index < 0 || index >= count - 1 ? 0 : index + 1;
    return index;
}

// Walks on in the key's direction past separators and does not wrap. If it runs off the list,
// chosen is false and the index is -1 or the item count, both of which KeyIndex accepts on the
// next key.
Step SkipSeparators(UINT key, int index, const std::vector<bool>& separators)
{
    int count = static_cast<int>(separators.size());
    int step = key == VK_UP ? -1 : 1;
    while (index >= 0 && index < count && separators[static_cast<size_t>(index)])
        index += step;
    return Step{index, index >= 0 && index < count};
}

} // namespace skinmenu

using namespace skinmenu;

namespace {

COLORREF MenuColour(LPCWSTR key)
{
    return SkinColour(L"SKINMENU", key);
}

} // namespace

// ---- item windows ----

BEGIN_MESSAGE_MAP(CSkinMenuButton, CButton)
    ON_WM_SETCURSOR()
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_KILLFOCUS()
    ON_WM_SETFOCUS()
    ON_WM_MOUSELEAVE()
    ON_WM_MOUSEHOVER()
END_MESSAGE_MAP()

void CSkinMenuButton::PreSubclassWindow()
{
    // The button type is a value held in several bits, so the old type is cleared before
    // BS_OWNERDRAW goes in.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    LoadSkinColors();
    CButton::PreSubclassWindow();
}

void CSkinMenuButton::LoadSkinColors()
{
    m_rightBackground = MenuColour(L"RightBack");
    m_leftBackground = MenuColour(L"LeftBack");
    m_hoverBackground = MenuColour(L"OverBg");
}

// Gives null when the parent window has no permanent CSkinMenu object.
CSkinMenu* CSkinMenuButton::Menu() const
{
    return dynamic_cast<CSkinMenu*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)));
}

void CSkinMenuButton::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* target = CDC::FromHandle(dis->hDC);
    CRect rect(dis->rcItem);
    int w = rect.Width(), h = rect.Height();
    // Buttons are created with an empty rectangle, so a paint may come before LayoutItems has
    // given them a size.
    if (w <= 0 || h <= 0)
        return;
    skinned::Canvas canvas(target, w, h);
    CDC* dc = canvas.Dc();
    COLORREF lineTop = MenuColour(L"LineTop");
    COLORREF lineBottom = MenuColour(L"LineBotm");
    // m_selected keeps an item lit without focus or pointer, for instance while its submenu is
    // open.
    bool highlighted = (::GetFocus() == m_hWnd || m_hover || m_selected) && !m_separator;
    if (highlighted) {
        dc->FillSolidRect(0, 0, w, h, m_hoverBackground);
    } else {
        dc->FillSolidRect(0, 0, 24, h, m_leftBackground);
        dc->FillSolidRect(24, 0, 1, h, lineTop);
        dc->FillSolidRect(25, 0, w - 25, h, m_rightBackground);
    }
    if (m_separator) {
        dc->FillSolidRect(30, h / 2 - 1, w - 30, 1, lineTop);
        dc->FillSolidRect(30, h / 2, w - 30, 1, lineBottom);
        canvas.CopyTo(target, rect.left, rect.top);
        return;
    }
    // At scale 2 the cell is 32 pixels, and the text starts at 28. The disabled picture is read 32
    // pixels to the left of the normal one, so a normal m_pictureX of 32 means 0 when disabled.
    int cell = 16 * m_pictureScale;
    if (m_hasPicture && m_imageSource)
        skinned::Blend(dc, -5, -5, cell, cell, m_imageSource, m_disabled ? m_pictureX - 32 : m_pictureX, m_pictureY);

    m_textColour = SkinColour(L"GLOABLE", L"TextColor ");
    m_disabledTextColour = SkinColour(L"GLOABLE", L"DisTextColor ");
    CFont font;
    font.CreateFont(14 + (HighDensity() ? 1 : 0), 5, 0, 0, m_bold ? FW_BOLD : FW_DONTCARE, FALSE, FALSE, FALSE,
                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(m_disabled ? m_disabledTextColour : m_textColour);
    CString text;
    GetWindowText(text);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc->GetSafeHdc(), &metrics);
    // Centres the line by its font height, one pixel low: a height of 24 and a tmHeight of 14 give
    // 12 - 7 + 1 = 6.
    int y = h / 2 - metrics.tmHeight / 2 + 1;
    CRect textRect(cell - 4, y, w, h);
    dc->DrawText(text, &textRect, DT_SINGLELINE | DT_LEFT | DT_TOP);
    // The font is a local object and must be out of the DC before it is destroyed.
    dc->SelectObject(old);

    if (m_hasSubmenu) {
        CPen green;
        green.CreatePen(PS_SOLID, 1, RGB(0, 255, 10));
        CPen* oldPen = (m_hover || m_selected) ? dc->SelectObject(&green)
                                               : static_cast<CPen*>(dc->SelectStockObject(BLACK_PEN));
        // Draws a right-pointing arrow as four upright lines, each one pixel further right and two
        // shorter. With h = 24 the first covers y 9 to 16 and the last 12 to 13, since LineTo
        // leaves out its end point.
        static constexpr int kLengths[4] = {8, 6, 4, 2};
        for (int i = 0; i < 4; ++i) {
            int x = w - 20 + i, top = h / 2 - 3 + i;
            dc->MoveTo(x, top);
            dc->LineTo(x, top + kLengths[i]);
        }
        dc->SelectObject(oldPen);
    }
    canvas.CopyTo(target, rect.left, rect.top);
}

void CSkinMenuButton::ShowSubmenu(CSkinMenu* submenu)
{
    if (!submenu || !submenu->GetSafeHwnd())
        return;
    CRect item;
    GetWindowRect(&item);
    CRect client;
    submenu->GetClientRect(&client);
    CPoint at = SubmenuOrigin(item, client.Width(), client.Height(), GetSystemMetrics(SM_CXSCREEN),
                              GetSystemMetrics(SM_CYSCREEN));
    ::SetWindowPos(submenu->m_hWnd, HWND_TOPMOST, at.x, at.y, client.Width(), client.Height(), SWP_SHOWWINDOW);
    submenu->ShowWindow(SW_SHOWNORMAL);
    // The left key and a press outside follow this link upwards. It is set on showing, so a
    // submenu has no parent link from here until it has been opened once.
    submenu->m_parentMenu = Menu();
}

BOOL CSkinMenuButton::OnSetCursor(CWnd*, UINT, UINT)
{
    ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

void CSkinMenuButton::OnMouseMove(UINT flags, CPoint point)
{
    // One request and one timer start per visit; OnMouseLeave clears m_tracking so the next visit
    // starts both again.
    if (!m_tracking) {
        TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, m_hWnd, 1};
        m_tracking = TrackMouseEvent(&t) != FALSE;
        if (m_hasSubmenu)
            SetTimer(kSubmenuTimer, 1000);
    }
    CButton::OnMouseMove(flags, point);
}

void CSkinMenuButton::OnMouseHover(UINT, CPoint)
{
    m_hover = true;
    Invalidate(FALSE);
}

void CSkinMenuButton::OnMouseLeave()
{
    m_hover = false;
    m_tracking = false;
    Invalidate(FALSE);
    if (!m_hasSubmenu)
        return;
    // The timer stops first, so a submenu can't open after the pointer has gone.
    KillTimer(kSubmenuTimer);
    POINT cursor;
    GetCursorPos(&cursor);
    CRect sub;
    // The comma expression fills sub just before the test. A pointer that has moved into the
    // visible submenu keeps it open and this item lit; otherwise the submenu and its own submenus
    // are hidden.
    if (m_submenu && m_submenu->GetSafeHwnd() && (m_submenu->GetWindowRect(&sub), sub.PtInRect(cursor))) {
        m_selected = m_submenu->IsWindowVisible() != FALSE;
    } else {
        if (m_submenu && m_submenu->GetSafeHwnd()) {
            m_submenu->HideSubmenus();
            m_submenu->ShowWindow(SW_HIDE);
        }
        m_selected = false;
    }
}

void CSkinMenuButton::OnTimer(UINT_PTR id)
{
    if (id != kSubmenuTimer)
        return;
    // HideSubmenus or a loss of focus can clear m_hover while the timer still runs; the count then
    // starts afresh.
    if (!m_hover) {
        m_ticks = 0;
        if (m_submenu && m_submenu->GetSafeHwnd())
            m_submenu->ShowWindow(SW_HIDE);
        return;
    }
    if (!m_submenu)
        return;
    // The submenu opens on the third tick, 3 s after the pointer came.
    if (++m_ticks >= 3)
        ShowSubmenu(m_submenu);
}

void CSkinMenuButton::OnLButtonDown(UINT flags, CPoint point)
{
    // The press ends here for separators and disabled items, so the native button sends no
    // BN_CLICKED for them.
    if (m_separator || m_disabled)
        return;
    if (m_hasSubmenu) {
        if (m_submenu && m_submenu->GetSafeHwnd())
            ShowSubmenu(m_submenu);
        return;
    }
    if (CWnd* menu = GetParent())
        menu->ShowWindow(SW_HIDE);
    // Releasing the button sends BN_CLICKED to the menu.
    CButton::OnLButtonDown(flags, point);
}

void CSkinMenuButton::OnSetFocus(CWnd* previous)
{
    m_selected = true;
    Invalidate(FALSE);
    CButton::OnSetFocus(previous);
}

void CSkinMenuButton::OnKillFocus(CWnd* next)
{
    // While the submenu is visible the item stays lit, which marks the path to it.
    if (!(m_hasSubmenu && m_submenu && m_submenu->GetSafeHwnd() && m_submenu->IsWindowVisible())) {
        m_selected = false;
        m_hover = false;
    }
    Invalidate(FALSE);
    CButton::OnKillFocus(next);
}

// ---- the menu ----

BEGIN_MESSAGE_MAP(CSkinMenu, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_MOVE()
    ON_WM_MOUSEMOVE()
    ON_MESSAGE(WM_LBUTTONDOWN, OnButtonDownMessage)
    ON_MESSAGE(WM_RBUTTONDOWN, OnButtonDownMessage)
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CSkinMenu::CSkinMenu()
{
    m_background = MenuColour(L"BackColor");
    m_border = MenuColour(L"Widget");
}

CSkinMenu::~CSkinMenu()
{
    // The window goes first and takes the child button windows with it while their objects in
    // m_items still exist; only then are the items, which AppendItem allocated, freed.
    if (GetSafeHwnd())
        DestroyWindow();
    for (STRU_BUTTONINFO* item : m_items)
        delete item;
    m_items.clear();
}

void CSkinMenu::RegisterMenuClass()
{
    // Registers once; an existing class of the name is kept.
    WNDCLASSW wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    // MFC puts its own window procedure in place when CreateEx makes the window, so the class
    // needs no more than the default one.
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!AfxRegisterClass(&wc))
        AfxThrowResourceException();
}

void CSkinMenu::AppendItem(const CString& text, UINT id, int type, CSkinMenu* submenu, UINT flags,
                           const CString& secondText, int pictureX, int pictureY)
{
    auto* item = new STRU_BUTTONINFO;
    item->id = id;
    item->secondText = secondText;
    // A separator keeps its id but ignores text, type, picture, submenu and the other flags. It is
    // counted apart because it has a height of its own.
    if (flags & SKINMENU_SEPARATOR) {
        item->separator = true;
        ++m_separators;
    } else {
        item->text = text;
        item->type = type;
        item->pictureX = pictureX;
        item->pictureY = pictureY;
        item->hasSubmenu = (flags & SKINMENU_SUBMENU) != 0;
        // The pointer is dropped unless SKINMENU_SUBMENU is set, so hasSubmenu and submenu can't
        // disagree about a plain item.
        item->submenu = item->hasSubmenu ? submenu : nullptr;
        item->bold = (flags & SKINMENU_BOLD) != 0;
        item->disabled = (flags & SKINMENU_DISABLED) != 0;
    }
    m_items.push_back(item);
}

BOOL CSkinMenu::CreateMenuWindow(CWnd* owner, int x, int y, int cx, int cy)
{
    RegisterMenuClass();
    if (!CreateEx(0, kClassName, L"Skin_Memu", WS_POPUP, x, y, cx, cy, owner ? owner->GetSafeHwnd() : nullptr, nullptr))
        return FALSE;
    m_owner = owner;
    m_pictureScale = 2;
    for (STRU_BUTTONINFO* item : m_items) {
        CSkinMenuButton& b = item->button;
        // Made here, not subclassed: the owner-drawn style and the colours are set now.
        if (!b.Create(item->text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 0, 0), this, item->id))
            continue;
        b.LoadSkinColors();
        b.m_imageSource = m_imageSource;
        if (item->type == 1) {
            b.m_hasPicture = true;
            b.m_pictureX = item->pictureX;
            b.m_pictureY = item->pictureY;
        }
        b.m_hasSubmenu = item->hasSubmenu;
        b.m_bold = item->bold;
        b.m_separator = item->separator;
        b.m_disabled = item->disabled;
        if (item->hasSubmenu)
            b.m_submenu = item->submenu;
        // Replaces the RightBack colour that LoadSkinColors has just set, so it has to come after
        // that call.
        b.m_rightBackground = m_background;
        if (m_pictureScale >= 1 && m_pictureScale <= 3)
            b.m_pictureScale = m_pictureScale;
        b.EnableWindow(TRUE);
    }
    LayoutItems();
    // LayoutItems shows the window through SWP_SHOWWINDOW, so it is hidden again here. m_created
    // is set last, which keeps the size messages sent during setup from starting another layout.
    ShowWindow(SW_HIDE);
    m_created = true;
    return TRUE;
}

void CSkinMenu::LayoutItems()
{
    CRect client;
    GetClientRect(&client);
    int y = 2;
    for (STRU_BUTTONINFO* item : m_items) {
        CSkinMenuButton& b = item->button;
        if (!b.GetSafeHwnd())
            continue;
        int h = item->separator ? kSeparatorHeight : kItemHeight;
        // The inset of 2 pixels on the left, top and right keeps the buttons off the border that
        // OnEraseBkgnd draws; a client width of 200 gives buttons 196 wide.
        b.MoveWindow(2, y, client.Width() - 4, h, FALSE);
        b.ShowWindow(SW_SHOW);
        y += h;
    }
    SetWindowPos(nullptr, 0, 0, client.Width(), LayoutHeight(ItemCount(), m_separators),
                 SWP_NOMOVE | SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
}

STRU_BUTTONINFO* CSkinMenu::FindItem(UINT id) const
{
    for (STRU_BUTTONINFO* item : m_items)
        if (item->id == id)
            return item;
    return nullptr;
}

// Changes type, disabled state and, for type 1, the picture; the text argument is ignored and
// SKINMENU_DISABLED is the one flag read. An unknown id does nothing. The menu is hidden, so the
// change shows when it next opens.
void CSkinMenu::ModifyItem(UINT id, int type, const CString&, UINT flags, int pictureX, int pictureY)
{
    STRU_BUTTONINFO* item = FindItem(id);
    if (!item)
        return;
    item->type = type;
    item->disabled = (flags & SKINMENU_DISABLED) != 0;
    item->button.m_imageSource = m_imageSource;
    if (type == 1) {
        item->pictureX = pictureX;
        item->pictureY = pictureY;
        item->button.m_hasPicture = true;
        item->button.m_pictureX = pictureX;
        item->button.m_pictureY = pictureY;
    }
    item->button.m_disabled = item->disabled;
    if (GetSafeHwnd())
        ShowWindow(SW_HIDE);
}

void CSkinMenu::ShowAt(int x, int y, int mode)
{
    if (mode < 0 || mode > 3)
        mode = 0;
    CRect client;
    GetClientRect(&client);
    int height = GetMenuHeight();
    CPoint at = ShowOrigin(x, y, mode, client.Width(), height);
    SetWindowPos(reinterpret_cast<const CWnd*>(HWND_TOPMOST), at.x, at.y, client.Width(), height, SWP_SHOWWINDOW);
    ShowWindow(SW_SHOWNORMAL);
    // With the capture the menu receives moves and presses outside its window, which OnMouseMove
    // and OnButtonDownMessage need to close or hand over.
    SetCapture();
    m_capturing = true;
    m_tracking = false;
}

void CSkinMenu::LoadSkinColors()
{
    m_background = MenuColour(L"BackColor");
    m_border = MenuColour(L"Widget");
    for (STRU_BUTTONINFO* item : m_items)
        item->button.LoadSkinColors();
}

// Works down through the submenus, hiding the deepest first, and clears the highlight of the items
// that lead to them. The links must not form a circle, or the recursion would not end.
void CSkinMenu::HideSubmenus()
{
    for (STRU_BUTTONINFO* item : m_items) {
        CSkinMenuButton& b = item->button;
        if (!b.GetSafeHwnd() || !b.m_hasSubmenu)
            continue;
        b.m_selected = false;
        b.m_hover = false;
        if (b.m_submenu && b.m_submenu->GetSafeHwnd()) {
            b.m_submenu->HideSubmenus();
            b.m_submenu->ShowWindow(SW_HIDE);
        }
    }
}

// Resets the flags but does not release the capture; OnMouseMove, OnButtonDownMessage and the
// Escape key do that themselves.
void CSkinMenu::CloseMenu()
{
    HideSubmenus();
    if (GetSafeHwnd())
        ShowWindow(SW_HIDE);
    m_capturing = false;
    m_tracking = false;
}

// Searches submenus at any depth. hwnd must not be null, since a submenu without a window would
// match it.
bool CSkinMenu::IsOwnSubmenu(HWND hwnd) const
{
    for (STRU_BUTTONINFO* item : m_items) {
        CSkinMenu* sub = item->hasSubmenu ? item->submenu : nullptr;
        if (sub && sub != this && (sub->m_hWnd == hwnd || sub->IsOwnSubmenu(hwnd)))
            return true;
    }
    return false;
}

BOOL CSkinMenu::OnEraseBkgnd(CDC* dc)
{
    if (!m_created)
        return CWnd::OnEraseBkgnd(dc);
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, m_background);
    CBrush border(m_border);
    dc->FrameRect(&client, &border);
    return TRUE;
}

void CSkinMenu::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    // LayoutItems may resize the window and so bring on another OnSize. That second pass asks for
    // the size already set, which sends no further size message, and the recursion ends.
    if (m_created)
        LayoutItems();
}

void CSkinMenu::OnMove(int x, int y)
{
    CWnd::OnMove(x, y);
    Invalidate(TRUE);
    for (STRU_BUTTONINFO* item : m_items)
        if (item->button.GetSafeHwnd())
            item->button.Invalidate(FALSE);
}

namespace {

// Passed through EnumWindows: self is left out of the search, cursor is in screen coordinates, and
// found stays null if no other menu lies there.
struct MenuSearch {
    HWND self;
    POINT cursor;
    HWND found = nullptr;
};

BOOL CALLBACK FindMenuUnderCursor(HWND hwnd, LPARAM param)
{
    auto* search = reinterpret_cast<MenuSearch*>(param);
    if (hwnd == search->self || !::IsWindowVisible(hwnd))
        return TRUE;
    WCHAR name[32] = {};
    ::GetClassNameW(hwnd, name, 32);
    RECT r;
    ::GetWindowRect(hwnd, &r);
    if (CString(name) == CSkinMenu::kClassName && PtInRect(&r, search->cursor)) {
        search->found = hwnd;
        // FALSE stops the enumeration. Windows are listed from the top of the Z order down, so the
        // uppermost menu under the cursor wins.
        return FALSE;
    }
    return TRUE;
}

} // namespace

void CSkinMenu::OnMouseMove(UINT, CPoint point)
{
    if (!m_capturing && !m_tracking) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, m_hWnd, 0};
        m_tracking = TrackMouseEvent(&t) != FALSE;
    }
    if (!m_capturing)
        return;
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point)) {
        // The capture would keep mouse messages from the child buttons, so it is given up as soon
        // as the pointer is inside.
        ReleaseCapture();
        m_capturing = false;
        m_tracking = false;
        return;
    }
    MenuSearch search{m_hWnd, point};
    ClientToScreen(&search.cursor);
    ::EnumWindows(&FindMenuUnderCursor, reinterpret_cast<LPARAM>(&search));
    // Over anything but a menu the capture stays, ready for a press outside.
    if (!search.found)
        return;
    // Over one of our own submenus the mouse goes to it, as over the menu itself.
    if (IsOwnSubmenu(search.found)) {
        ReleaseCapture();
        m_capturing = false;
        m_tracking = false;
        return;
    }
    // Over an unrelated menu this one closes and the other takes over, with its submenus hidden
    // and its capture flag cleared.
    ReleaseCapture();
    CloseMenu();
    if (auto* other = dynamic_cast<CSkinMenu*>(CWnd::FromHandlePermanent(search.found))) {
        other->HideSubmenus();
        other->m_capturing = false;
        other->Invalidate(TRUE);
    }
}

void CSkinMenu::OnMouseLeave()
{
    if (!m_capturing && m_tracking) {
        POINT cursor;
        GetCursorPos(&cursor);
        CRect window;
        GetWindowRect(&window);
        // A leave also comes when the pointer moves onto a child button, which is still inside the
        // window rectangle; the capture is taken back only outside it.
        if (!window.PtInRect(cursor)) {
            SetCapture();
            m_capturing = true;
        }
    }
    m_tracking = false;
}

LRESULT CSkinMenu::OnButtonDownMessage(WPARAM, LPARAM lParam)
{
    // Coordinates are signed: with the capture held, a press 5 pixels left of the menu arrives as
    // x = -5.
    CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    CRect client;
    GetClientRect(&client);
    if (client.PtInRect(point))
        return 0;
    if (GetCapture() == this)
        ReleaseCapture();
    // A press outside closes the whole menu, not only the submenu that held the mouse.
    CSkinMenu* top = this;
    // Climbs to the topmost menu; the comparison with this ends the climb if the links lead back
    // here. Closing that menu then hides the submenus below it.
    while (top->m_parentMenu && top->m_parentMenu != this)
        top = top->m_parentMenu;
    CloseMenu();
    if (top != this && top->GetSafeHwnd())
        top->CloseMenu();
    return 0;
}

void CSkinMenu::KeyBeep()
{
    Beep(300, 10);
}

// Posts a press and release at (0, 0), a point inside the button, so a key takes the same path as
// the mouse: a submenu opens, a disabled item ignores it, a plain item sends its command.
void CSkinMenu::Activate(STRU_BUTTONINFO* item)
{
    HWND b = item->button.GetSafeHwnd();
    if (!b)
        return;
    ::PostMessageW(b, WM_LBUTTONDOWN, 0, 0);
    ::PostMessageW(b, WM_LBUTTONUP, 0, 0);
    item->button.m_selected = true;
}

void CSkinMenu::MoveSelection(UINT key)
{
    // Up in an empty menu leaves the index at -1, and there is nothing to move to.
    if (m_keyIndex < 0)
        return;
    std::vector<bool> separators;
    for (STRU_BUTTONINFO* item : m_items)
        separators.push_back(item->separator);
    Step step = SkipSeparators(key, m_keyIndex, separators);
    m_keyIndex = step.index;
    // Setting the focus lights the item through OnSetFocus, and the item that loses it clears
    // itself in OnKillFocus.
    if (step.chosen && m_items[static_cast<size_t>(step.index)]->button.GetSafeHwnd())
        m_items[static_cast<size_t>(step.index)]->button.SetFocus();
}

BOOL CSkinMenu::PreTranslateMessage(MSG* msg)
{
    if (msg->message != WM_KEYDOWN)
        return CWnd::PreTranslateMessage(msg);
    KeyBeep();
    int count = static_cast<int>(m_items.size());
    // The index can lie just outside the list after a step over a separator at either end; current
    // is then null and the keys that need an item do nothing.
    STRU_BUTTONINFO* current = m_keyIndex >= 0 && m_keyIndex < count ? m_items[static_cast<size_t>(m_keyIndex)] : nullptr;
    switch (msg->wParam) {
    case VK_RETURN:
        if (current)
            Activate(current);
        break;
    case VK_ESCAPE:
        CloseMenu();
        if (GetCapture() == this)
            ReleaseCapture();
        break;
    // Swallowed, because a focused native button would take the space bar as a click.
    case VK_SPACE: return TRUE;
    case VK_UP:
    case VK_DOWN:
        m_keyIndex = KeyIndex(static_cast<UINT>(msg->wParam), m_keyIndex, count);
        MoveSelection(static_cast<UINT>(msg->wParam));
        return FALSE;
    case VK_LEFT:
        // Left works in a submenu that has a chosen item: it hides this level, forgets the choice
        // and gives the focus back to the parent menu.
        if (current && m_parentMenu) {
            HideSubmenus();
            ShowWindow(SW_HIDE);
            m_keyIndex = -1;
            m_parentMenu->HideSubmenus();
            m_parentMenu->Invalidate(TRUE);
            m_parentMenu->SetFocus();
        }
        break;
    case VK_RIGHT:
        if (current && current->hasSubmenu && current->submenu && current->submenu->GetSafeHwnd())
            Activate(current);
        break;
    default: break;
    }
    return CWnd::PreTranslateMessage(msg);
}

BOOL CSkinMenu::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (id != 0) {
        STRU_BUTTONINFO* item = FindItem(id);
        // A disabled or unknown id is not passed to the owner, yet the base routing at the end
        // still runs for it.
        if (item && !item->disabled) {
            CRect client;
            GetClientRect(&client);
            SetWindowPos(reinterpret_cast<const CWnd*>(HWND_NOTOPMOST), 0, 0, client.Width(), GetMenuHeight(),
                         SWP_NOMOVE | SWP_HIDEWINDOW);
            ShowWindow(SW_HIDE);
            // The owner's window may have been destroyed while the menu lived, so its handle is
            // checked first. The owner's answer is dropped, and the base call decides the return
            // value.
            if (m_owner && ::IsWindow(m_owner->GetSafeHwnd()))
                m_owner->OnCmdMsg(id, code, extra, handlerInfo);
        }
    }
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}
