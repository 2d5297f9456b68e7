// TrackPopupMenu: a loop of its own on the caller's stack that reads the thread's input, with
// one popup window ("#32768") per open level. Keys are handled by the loop (they go to no
// window); mouse messages arrive at the top level's popup, which holds the capture.
#include "menu_object.h"
#include "control_glyphs.h"

#include "control_common.h"
#include "gui/standard_controls.h"

#include "win/error.h"

#include <cwctype>

namespace gui {

// Runs a popup menu to its end inside one call and hands back the chosen command. Track puts a
// Tracker on the stack, publishes it in t_tracker, opens the first level and stays in RunLoop
// until done is set. RunLoop passes keys and characters to the deepest level and mouse messages to
// whichever level lies under the pointer, and both routes meet in Highlight, OpenSubmenu and
// Choose. PopupProc only paints, finding its level through a window property and t_tracker. The
// owner hears of each step by sent messages, so its handlers run in the middle of these functions.
void DiscardKeyCharacter(const MSG& key); // keyboard_input.cpp

namespace {

// Holds the level's index plus one, since GetPropW returns null for a window without the property
// and level 0 must differ from that.
constexpr wchar_t kLevelProp[] = L"gui.menu.level";
constexpr int kSeparatorHeight = 8;
// Measure adds these two columns to the text width and PaintItem takes them off again, so both
// must use the same values.
constexpr int kCheckColumn = 20;
constexpr int kArrowColumn = 16;
constexpr UINT kMouseSelect = 0x8000; // MF_MOUSESELECT

// One open popup. The items are a copy taken at opening, and rects runs parallel to them in client
// coordinates, so one index serves both. A highlight of -1 means no item is selected and must be
// tested before it is used as an index.
struct Level {
    HMENU menu = nullptr;
    std::vector<MenuItem> items;
    std::vector<RECT> rects;
    HWND window = nullptr;
    int highlight = -1;
};

struct Tracker {
    HWND owner = nullptr;
    UINT flags = 0;
    // Entry 0 is the first popup and each later entry is a submenu of the one before it. Entry 0
    // stays open for the whole loop, which is why the handlers can take size() - 1 without a
    // check.
    std::vector<Level> levels;
    bool done = false;
    // Zero means that nothing was chosen, and the callers test it that way.
    UINT result = 0;
    // Set once the pointer has moved onto an item or a button was pressed inside a popup. Until
    // then a button release chooses nothing, so letting go of the click that opened the menu does
    // not pick an item.
    bool mouseArmed = false;
    // Borrowed from the caller of TrackMenuBarPopup, whose step outlives the loop. It is null for
    // an ordinary popup menu.
    const MenuBarStep* bar = nullptr; // one title's popup of a menu bar drawn elsewhere
    MenuBarExit barExit = MenuBarExit::Cancelled;
    int barTitle = -1;
};

// The innermost menu running on this thread. It points into the stack frame of that menu's caller,
// so Track must put the outer value back before it returns.
thread_local Tracker* t_tracker = nullptr;

bool Notifies(const Tracker& t)
{
    return !(t.flags & TPM_NONOTIFY);
}

// The messages around the whole loop, which a menu bar sends once for its whole session.
bool NotifiesLoop(const Tracker& t)
{
    return Notifies(t) && !t.bar;
}

// Ends the popup without a command and tells the bar what to do next. The title is an index into
// bar->titles and is given only when the pointer chose it.
void EndForBar(Tracker& t, MenuBarExit exit, int title = -1)
{
    t.barExit = exit;
    t.barTitle = title;
    t.done = true;
}

// The bar's title under a screen point, or -1.
int BarTitleAt(const Tracker& t, POINT screen)
{
    if (!t.bar)
        return -1;
    for (size_t i = 0; i < t.bar->titles.size(); ++i)
        if (!IsRectEmpty(&t.bar->titles[i]) && PtInRect(&t.bar->titles[i], screen))
            return static_cast<int>(i);
    return -1;
}

bool Separator(const MenuItem& m)
{
    return (m.type & MFT_SEPARATOR) != 0;
}

bool Disabled(const MenuItem& m)
{
    return (m.state & (MF_GRAYED | MF_DISABLED)) != 0;
}

// Copies the items so that the lock is free again before any message goes to the owner, whose
// handler may call menu functions that need it. A bad handle gives an empty list, and so an empty
// popup.
std::vector<MenuItem> Snapshot(HMENU menu)
{
    std::lock_guard guard(MenuLock());
    Menu* m = FindMenu(menu);
    return m ? m->items : std::vector<MenuItem>();
}

// Lays the items out from top to bottom, all as wide as the widest one. With a line height of 19,
// a text item, a separator and a text item take y 2 to 21, 21 to 29 and 29 to 48; the 2 leaves
// room for the raised edge.
void Measure(Tracker& t, Level& level)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int lineHeight = static_cast<int>(tm.tmHeight) + 6;
    int width = 80;
    std::vector<SIZE> sizes;
    for (MenuItem& item : level.items) {
        SIZE s{0, lineHeight};
        // Separators are tested before owner-drawn items, here and in PaintItem, so the owner is
        // not asked to measure or draw a separator.
        if (Separator(item)) {
            s.cy = kSeparatorHeight;
        } else if (item.type & MFT_OWNERDRAW) {
            // The line height goes in as a default, which stands if the owner leaves itemHeight
            // alone.
            MEASUREITEMSTRUCT mis{ODT_MENU, 0, item.id, 0, static_cast<UINT>(lineHeight), item.data};
            SendMessageW(t.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            s = SIZE{static_cast<LONG>(mis.itemWidth) + kCheckColumn, static_cast<LONG>(mis.itemHeight)};
        } else {
            RECT r{0, 0, 0, 0};
            std::wstring shown = item.text;
            // Label and accelerator are measured as one line with a space for the tab; the 24
            // added below keeps them apart when they are drawn at opposite ends. Text 100 wide
            // gives 100 + 20 + 16 + 24 = 160.
            for (auto& c : shown)
                if (c == L'\t')
                    c = L' ';
            DrawTextW(dc, shown.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
            s.cx = r.right + kCheckColumn + kArrowColumn + 24;
        }
        width = std::max<int>(width, s.cx);
        sizes.push_back(s);
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    level.rects.clear();
    int y = 2;
    for (SIZE s : sizes) {
        level.rects.push_back(RECT{2, y, 2 + width, y + s.cy});
        y += s.cy;
    }
}

SIZE LevelSize(const Level& level)
{
    // The size of a menu without items: the minimum width of 80 and a 2 pixel border on each side.
    int width = 84, height = 4;
    for (const RECT& r : level.rects) {
        width = std::max<int>(width, r.right + 2);
        height = std::max<int>(height, r.bottom + 2);
    }
    return SIZE{width, height};
}

void SendMenuSelect(Tracker& t, Level& level, bool byMouse)
{
    if (!Notifies(t) || level.highlight < 0)
        return;
    const MenuItem& m = level.items[static_cast<size_t>(level.highlight)];
    // The high word describes the item. A checked command reached by mouse gives MF_CHECKED 0x8,
    // MF_HILITE 0x80 and the mouse bit 0x8000, together 0x8088.
    UINT flags = (m.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT)) | (m.type & MF_OWNERDRAW) | MF_HILITE |
                 (m.sub ? MF_POPUP : 0) | (byMouse ? kMouseSelect : 0);
    // WM_MENUSELECT names a submenu by its position and a command by its id; MF_POPUP tells the
    // owner which of the two it got.
    UINT item = m.sub ? static_cast<UINT>(level.highlight) : m.id;
    SendMessageW(t.owner, WM_MENUSELECT, MAKEWPARAM(item, flags), reinterpret_cast<LPARAM>(level.menu));
}

void Highlight(Tracker& t, size_t levelIndex, int item, bool byMouse)
{
    Level& level = t.levels[levelIndex];
    // Mouse moves within one item end here, so the owner gets a single WM_MENUSELECT and the popup
    // does not repaint for each of them.
    if (level.highlight == item)
        return;
    level.highlight = item;
    InvalidateRect(level.window, nullptr, TRUE);
    // Paints at once, so the new selection is on screen before the owner's handler runs.
    UpdateWindow(level.window);
    SendMenuSelect(t, level, byMouse);
}

// Closes the deepest level first, down to and including `first`; zero closes the whole menu.
void CloseLevelsFrom(Tracker& t, size_t first)
{
    while (t.levels.size() > first) {
        Level& level = t.levels.back();
        // Copied out because pop_back destroys the level. The level leaves the list before its
        // window goes, so messages sent during the destruction no longer find it.
        HWND window = level.window;
        HMENU menu = level.menu;
        t.levels.pop_back();
        if (IsWindow(window))
            DestroyWindow(window);
        if (Notifies(t))
            SendMessageW(t.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    // The capture goes back to the first popup, where the loop expects its mouse input. After
    // closing from 0 there is no level left and nothing is captured.
    if (!t.levels.empty() && IsWindow(t.levels.front().window))
        SetCapture(t.levels.front().window);
}

void OpenLevel(Tracker& t, HMENU menu, int indexInParent, POINT at, UINT align)
{
    // Sent before the snapshot so that the owner can still fill or change the menu; changes made
    // after it do not show in this popup.
    if (Notifies(t))
        SendMessageW(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(indexInParent, FALSE));
    Level level;
    level.menu = menu;
    level.items = Snapshot(menu);
    Measure(t, level);
    SIZE size = LevelSize(level);
    int x = at.x, y = at.y;
    if (align & TPM_RIGHTALIGN)
        x -= size.cx;
    else if (align & TPM_CENTERALIGN)
        x -= size.cx / 2;
    if (align & TPM_BOTTOMALIGN)
        y -= size.cy;
    else if (align & TPM_VCENTERALIGN)
        y -= size.cy / 2;
    // Keeps the popup on the screen. On a screen 1920 wide, a popup 200 wide asked for at 1800
    // moves to 1720; one wider than the screen starts at 0, as the inner max keeps the upper bound
    // from going below the lower one.
    x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - size.cx));
    y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - size.cy));
    level.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WC_MENU_POPUP, L"", WS_POPUP,
                                   x, y, size.cx, size.cy, nullptr, nullptr, nullptr, nullptr);
    SetPropW(level.window, kLevelProp, reinterpret_cast<HANDLE>(t.levels.size() + 1));
    // The level must be in the list before the window is shown, because the UpdateWindow below
    // paints through t_tracker->levels. The move leaves `level` empty, hence the handle is read
    // back from the list.
    t.levels.push_back(std::move(level));
    HWND window = t.levels.back().window;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    SetCapture(t.levels.front().window);
}

// Opens the submenu of the highlighted item, replacing deeper levels. Does nothing without a
// highlight, for a plain command or for a disabled item, so callers need not check first.
void OpenSubmenu(Tracker& t, size_t levelIndex, bool highlightFirst)
{
    Level& level = t.levels[levelIndex];
    if (level.highlight < 0)
        return;
    const MenuItem& item = level.items[static_cast<size_t>(level.highlight)];
    if (!item.sub || Disabled(item))
        return;
    // Already open: the mouse reaches this on every move over the parent item, and reopening would
    // flicker and drop the levels below.
    if (t.levels.size() > levelIndex + 1 && t.levels[levelIndex + 1].menu == item.sub)
        return;
    CloseLevelsFrom(t, levelIndex + 1);
    RECT r = t.levels[levelIndex].rects[static_cast<size_t>(t.levels[levelIndex].highlight)];
    // Two pixels up, because the first item of a popup starts at y 2; this lines it up with the
    // parent item unless the screen edge moves the popup.
    POINT at{r.right, r.top - 2};
    ClientToScreen(t.levels[levelIndex].window, &at);
    OpenLevel(t, item.sub, t.levels[levelIndex].highlight, at, 0);
    if (highlightFirst) {
        Level& sub = t.levels.back();
        for (size_t i = 0; i < sub.items.size(); ++i)
            if (!Separator(sub.items[i])) {
                Highlight(t, t.levels.size() - 1, static_cast<int>(i), false);
                break;
            }
    }
}

// Disabled items and separators leave the menu open; any other item ends the loop with its id.
void Choose(Tracker& t, const MenuItem& item)
{
    if (Disabled(item) || Separator(item))
        return;
    t.result = item.id;
    t.done = true;
}

// Enter on an item, or a mnemonic: submenus open, commands end the menu.
void Activate(Tracker& t, size_t levelIndex)
{
    Level& level = t.levels[levelIndex];
    if (level.highlight < 0)
        return;
    const MenuItem& item = level.items[static_cast<size_t>(level.highlight)];
    if (item.sub)
        OpenSubmenu(t, levelIndex, true);
    else
        Choose(t, item);
}

// Steps through the deepest level, wrapping at both ends and skipping separators. Disabled items
// can be highlighted, though not chosen.
void MoveHighlight(Tracker& t, int step)
{
    size_t li = t.levels.size() - 1;
    Level& level = t.levels[li];
    int n = static_cast<int>(level.items.size());
    if (n == 0)
        return;
    int i = level.highlight;
    // At most n tries, so a menu made only of separators ends without a highlight.
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the remainder from going negative: with 3 items, going up from 0 gives (0
        // - 1 + 3) % 3 = 2. Without a highlight, down starts at the first item and up at the last.
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (!Separator(level.items[static_cast<size_t>(i)])) {
            Highlight(t, li, i, false);
            return;
        }
    }
}

// The character after the first single ampersand in lower case, or 0 if there is none. A doubled
// one is a literal ampersand and is skipped: "Cut && &Paste" gives p.
wchar_t Mnemonic(const std::wstring& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == L'&') {
            if (text[i + 1] == L'&') {
                ++i;
                continue;
            }
            return static_cast<wchar_t>(std::towlower(text[i + 1]));
        }
    }
    return 0;
}

// A mnemonic that fits one item acts on it at once. One shared by several only moves the
// highlight, so that the user confirms with Enter. Without a match the owner may decide through
// WM_MENUCHAR.
void HandleChar(Tracker& t, wchar_t c)
{
    size_t li = t.levels.size() - 1;
    Level& level = t.levels[li];
    std::vector<int> matches;
    for (size_t i = 0; i < level.items.size(); ++i)
        if (!Separator(level.items[i]) && static_cast<wint_t>(Mnemonic(level.items[i].text)) == std::towlower(c))
            matches.push_back(static_cast<int>(i));
    if (matches.size() == 1) {
        Highlight(t, li, matches[0], false);
        Activate(t, li);
        return;
    }
    if (matches.size() > 1) {
        // The next match below the highlight, else the first again: with matches 1, 4 and 6, a
        // highlight on 4 moves to 6 and one on 6 goes back to 1.
        int next = matches[0];
        for (int m : matches)
            if (m > level.highlight) {
                next = m;
                break;
            }
        Highlight(t, li, next, false);
        return;
    }
    LRESULT answer = Notifies(t) ? SendMessageW(t.owner, WM_MENUCHAR, MAKEWPARAM(c, MF_POPUP),
                                                reinterpret_cast<LPARAM>(level.menu))
                                 : 0;
    int index = LOWORD(answer);
    // The index comes from the owner, so it is checked against the items before use.
    if ((HIWORD(answer) == MNC_EXECUTE || HIWORD(answer) == MNC_SELECT) && index < static_cast<int>(level.items.size())) {
        Highlight(t, li, index, false);
        if (HIWORD(answer) == MNC_EXECUTE)
            Activate(t, li);
    } else if (HIWORD(answer) == MNC_CLOSE) {
        t.done = true;
    } else {
        MessageBeep(0);
    }
}

// False for a key the menu does not use (its character may still be a mnemonic).
bool HandleKey(Tracker& t, WPARAM key)
{
    size_t li = t.levels.size() - 1;
    switch (key) {
    case VK_DOWN: MoveHighlight(t, 1); break;
    case VK_UP: MoveHighlight(t, -1); break;
    // Clearing the highlight makes MoveHighlight start from the end of the list that fits the
    // step, the first item here and the last one for End.
    case VK_HOME: t.levels[li].highlight = -1; MoveHighlight(t, 1); break;
    case VK_END: t.levels[li].highlight = -1; MoveHighlight(t, -1); break;
    case VK_RIGHT: {
        const Level& level = t.levels[li];
        const MenuItem* item = level.highlight >= 0 ? &level.items[static_cast<size_t>(level.highlight)] : nullptr;
        // In a menu bar, Right moves to the next title unless the highlighted item has a submenu
        // that can open.
        if (t.bar && !(item && item->sub && !Disabled(*item)))
            EndForBar(t, MenuBarExit::NextTitle);
        else
            OpenSubmenu(t, li, true);
        break;
    }
    // Left and Esc close one submenu at a time; on the first level they leave the popup only as
    // the cases below allow, and Left does nothing there without a bar.
    case VK_LEFT:
        if (li > 0)
            CloseLevelsFrom(t, li);
        else if (t.bar)
            EndForBar(t, MenuBarExit::PreviousTitle);
        break;
    case VK_ESCAPE:
        if (li > 0)
            CloseLevelsFrom(t, li);
        else if (t.bar)
            EndForBar(t, MenuBarExit::Escape);
        else
            t.done = true;
        break;
    case VK_RETURN: Activate(t, li); break;
    case VK_MENU:
    case VK_F10: t.done = true; break;
    default: return false;
    }
    return true;
}

// The level and item under a screen point; false outside every level.
bool HitTest(Tracker& t, POINT screen, size_t& levelIndex, int& item)
{
    // Deepest level first, because a submenu can overlap its parent and lies on top of it.
    for (size_t li = t.levels.size(); li-- > 0;) {
        Level& level = t.levels[li];
        RECT wr;
        GetWindowRect(level.window, &wr);
        if (!PtInRect(&wr, screen))
            continue;
        levelIndex = li;
        // Stays -1 on the border around the items. The point still counts as inside, so a press
        // there does not cancel the menu.
        item = -1;
        POINT p = screen;
        ScreenToClient(level.window, &p);
        for (size_t i = 0; i < level.rects.size(); ++i)
            if (PtInRect(&level.rects[i], p))
                item = static_cast<int>(i);
        return true;
    }
    return false;
}

void HandleMouse(Tracker& t, const MSG& msg)
{
    POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // The position is relative to the window that got the message, while the pointer may be over
    // another level, so it is compared in screen coordinates.
    ClientToScreen(msg.hwnd, &screen);
    size_t li = 0;
    int item = -1;
    bool inside = HitTest(t, screen, li, item);
    bool rightAllowed = (t.flags & TPM_RIGHTBUTTON) != 0;
    // An open popup hides the bar below it, so titles are looked up only outside the levels.
    int title = inside ? -1 : BarTitleAt(t, screen);
    switch (msg.message) {
    case WM_MOUSEMOVE:
        if (title >= 0 && title != t.bar->title)
            EndForBar(t, MenuBarExit::PointerOnTitle, title);
        if (inside && item >= 0) {
            t.mouseArmed = true;
            // Moving to another item closes the submenu of the old one, while staying on the
            // parent item keeps it open.
            if (li + 1 < t.levels.size() && t.levels[li].highlight != item)
                CloseLevelsFrom(t, li + 1);
            // A separator clears the highlight, which also makes the OpenSubmenu call below do
            // nothing.
            Highlight(t, li, Separator(t.levels[li].items[static_cast<size_t>(item)]) ? -1 : item, true);
            OpenSubmenu(t, li, false);
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (title >= 0 && title != t.bar->title)
            EndForBar(t, MenuBarExit::PointerOnTitle, title);
        else if (!inside)
            t.done = true; // a press outside cancels (on the open title too)
        else
            t.mouseArmed = true;
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (msg.message == WM_RBUTTONUP && !rightAllowed)
            break;
        if (inside && item >= 0 && t.mouseArmed) {
            const MenuItem& m = t.levels[li].items[static_cast<size_t>(item)];
            // A release on an item with a submenu leaves the menu open; the move onto it has
            // already opened the submenu.
            if (!m.sub)
                Choose(t, m);
        }
        break;
    default: break;
    }
}

void PaintItem(Tracker& t, Level& level, HDC dc, size_t i)
{
    const MenuItem& item = level.items[i];
    RECT r = level.rects[i];
    bool selected = static_cast<int>(i) == level.highlight;
    if (Separator(item)) {
        RECT line{r.left + 2, (r.top + r.bottom) / 2 - 1, r.right - 2, (r.top + r.bottom) / 2 + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    // The owner paints the whole item, selection included, so this returns before the highlight is
    // filled in.
    if (item.type & MFT_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_MENU;
        dis.itemID = item.id;
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (selected ? ODS_SELECTED : 0) | ((item.state & MF_CHECKED) ? ODS_CHECKED : 0) |
                        (Disabled(item) ? (ODS_GRAYED | ODS_DISABLED) : 0);
        // For a menu, hwndItem carries the menu handle and not a window.
        dis.hwndItem = reinterpret_cast<HWND>(level.menu);
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = item.data;
        SendMessageW(t.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    if (selected)
        FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    // Disabled comes before selected, so a disabled item keeps gray text on the highlight.
    SetTextColor(dc, GetSysColor(Disabled(item) ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    if (item.state & MF_CHECKED) {
        int cy = (r.top + r.bottom) / 2;
        COLORREF ink = GetSysColor(Disabled(item) ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        if (item.type & MFT_RADIOCHECK) {
            HBRUSH dot = CreateSolidBrush(ink);
            HGDIOBJ oldBrush = SelectObject(dc, dot), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            Ellipse(dc, r.left + 7, cy - 3, r.left + 14, cy + 4);
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(dot);
        } else {
            DrawTickGlyph(dc, RECT{r.left + 3, cy - 7, r.left + 17, cy + 7}, ink);
        }
    }
    // The text after the first tab is the accelerator. It is drawn right-aligned in the same
    // rectangle, without treating ampersands as prefixes.
    std::wstring label = item.text, accelerator;
    size_t tab = label.find(L'\t');
    if (tab != std::wstring::npos) {
        accelerator = label.substr(tab + 1);
        label.resize(tab);
    }
    RECT text{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
    DrawTextW(dc, label.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (!accelerator.empty())
        DrawTextW(dc, accelerator.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    if (item.sub) {
        int cx = r.right - kArrowColumn / 2, cy = (r.top + r.bottom) / 2;
        POINT arrow[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
        HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
        Polygon(dc, arrow, 3);
        SelectObject(dc, oldBrush);
    }
}

LRESULT CALLBACK PopupProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        size_t index = reinterpret_cast<size_t>(GetPropW(h, kLevelProp));
        // The index can be missing or stale while a popup is created or destroyed; then only the
        // background is drawn.
        if (t_tracker && index >= 1 && index <= t_tracker->levels.size()) {
            Level& level = t_tracker->levels[index - 1];
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            SetBkMode(dc, TRANSPARENT);
            for (size_t i = 0; i < level.items.size() && i < level.rects.size(); ++i)
                PaintItem(*t_tracker, level, dc, i);
            SelectObject(dc, old);
        }
        EndPaint(h, &ps);
        return 0;
    }
    // WM_PAINT fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    // A click must not take the activation away from the owner.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCDESTROY: RemovePropW(h, kLevelProp); return DefWindowProcW(h, msg, w, l);
    default: return DefWindowProcW(h, msg, w, l);
    }
}

void RunLoop(Tracker& t)
{
    while (!t.done) {
        MSG msg;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam)); // the outer loop sees WM_QUIT too
            break;
        }
        // Checked after each wait, since the owner may have been destroyed meanwhile and the
        // handlers below send to it.
        if (!IsWindow(t.owner))
            break;
        switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // A key the menu does not use is translated, and its character comes back through the
            // queue to HandleChar.
            if (HandleKey(t, msg.wParam))
                DiscardKeyCharacter(msg); // Enter or Esc must not come back as a character
            else
                TranslateMessage(&msg);
            break;
        case WM_CHAR:
        case WM_SYSCHAR: HandleChar(t, static_cast<wchar_t>(msg.wParam)); break;
        case WM_KEYUP:
        case WM_SYSKEYUP: break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            if (msg.hwnd)
                HandleMouse(t, msg);
            break;
        // Painting, timers and messages for other windows go on while the menu is open.
        default: DispatchMessageW(&msg); break;
        }
    }
}

void RegisterPopupClass()
{
    // A static initializer runs once per process, even when two threads open their first menu
    // together.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_SAVEBITS | CS_DROPSHADOW | CS_DBLCLKS;
        wc.lpfnWndProc = PopupProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = WC_MENU_POPUP;
        RegisterClassExW(&wc);
        return true;
    }();
    (void)registered;
}

} // namespace

} // namespace gui

using namespace gui;

namespace gui {

namespace {

// The loop shared by TrackPopupMenu and the menu bar steps; false when it cannot start.
bool Track(Tracker& tracker, HMENU menu, int x, int y)
{
    if (!IsMenu(menu) || !IsWindow(tracker.owner)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A second menu on the same thread needs TPM_RECURSE; it then runs nested and the outer one
    // resumes afterwards.
    if (t_tracker && !(tracker.flags & TPM_RECURSE)) {
        SetLastError(1401L); // ERROR_POPUP_ALREADY_ACTIVE
        return false;
    }
    RegisterPopupClass();
    HWND owner = tracker.owner;
    Tracker* outer = t_tracker;
    // Set before OpenLevel, whose first paint already needs it, and kept until all levels are
    // closed.
    t_tracker = &tracker;
    if (NotifiesLoop(tracker)) {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    }
    OpenLevel(tracker, menu, tracker.bar ? tracker.bar->position : 0, POINT{x, y}, tracker.flags);
    if (tracker.bar && tracker.bar->selectFirst)
        MoveHighlight(tracker, 1);
    RunLoop(tracker);
    // Released only if the first popup still holds it, so a capture that a handler gave to another
    // window stays.
    if (GetCapture() && !tracker.levels.empty() && GetCapture() == tracker.levels.front().window)
        ReleaseCapture();
    // Flags of 0xFFFF with a null menu tell the owner that the menu has closed, so it can clear
    // its help text.
    if (NotifiesLoop(tracker) && IsWindow(owner))
        SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    CloseLevelsFrom(tracker, 0);
    if (NotifiesLoop(tracker) && IsWindow(owner))
        SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    t_tracker = outer;
    return true;
}

} // namespace

MenuBarResult TrackMenuBarPopup(HMENU popup, int x, int y, HWND owner, const MenuBarStep& step)
{
    Tracker tracker;
    tracker.owner = owner;
    tracker.flags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON;
    tracker.bar = &step;
    MenuBarResult out;
    if (!Track(tracker, popup, x, y))
        return out;
    // A chosen command wins over the exit reason, which keeps its default of Cancelled when
    // nothing set it.
    out.exit = tracker.result ? MenuBarExit::Chosen : tracker.barExit;
    out.command = tracker.result;
    out.title = tracker.barTitle;
    return out;
}

} // namespace gui

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    Tracker tracker;
    tracker.owner = owner;
    tracker.flags = flags;
    if (!Track(tracker, menu, x, y))
        return FALSE;
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(tracker.result);
    // Posted and not sent, so the command is handled after this call has returned and the menu is
    // gone.
    if (tracker.result && IsWindow(owner))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(tracker.result, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS*)
{
    return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}

// Cancels the innermost menu of the calling thread, dropping a choice already made; FALSE if none
// is open.
BOOL EndMenu()
{
    if (!t_tracker)
        return FALSE;
    t_tracker->done = true;
    t_tracker->result = 0;
    t_tracker->barExit = MenuBarExit::Cancelled;
    // The loop tests `done` only between messages, so without this it could go on waiting in
    // GetMessageW.
    PostMessageW(t_tracker->owner, WM_NULL, 0, 0); // wakes the loop
    return TRUE;
}
