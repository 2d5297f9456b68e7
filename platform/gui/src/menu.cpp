// Building and querying menus: creation, items by command or position, checks, states.
#include "menu_object.h"

#include "gui/paint.h"
#include "gui/window.h"
#include "win/error.h"

#include <algorithm>
#include <map>

namespace gui {

namespace {

// Keeps menus in a process-wide map from handle to item list, with side maps for the menu of a
// window, its system menu and the registered templates. One lock that is not recursive guards them
// all: the public calls take it, while FindMenu, FindItem and DestroyTree expect it to be held.
// Code that builds menus through the public calls, as Build and GetSystemMenu do, must therefore
// run without it. Submenus are linked by handle, not by pointer, so a link may name a menu that no
// longer exists, and lookups allow for that.
std::map<HMENU, std::unique_ptr<Menu>>& Menus()
{
    static std::map<HMENU, std::unique_ptr<Menu>> menus;
    return menus;
}

HMENU NewMenu(bool popup)
{
    static ULONG_PTR next = 0x4000;
    std::lock_guard guard(MenuLock());
    // The counter is changed under the lock and only grows, so the handle of a destroyed menu is
    // not given out again. The first handle is 0x4004, the next 0x4008.
    auto handle = reinterpret_cast<HMENU>(next += 4);
    auto menu = std::make_unique<Menu>();
    menu->popup = popup;
    Menus()[handle] = std::move(menu);
    return handle;
}

// Fills an item from AppendMenu/InsertMenu/ModifyMenu flags.
MenuItem ItemFromFlags(UINT flags, UINT_PTR item, LPCWSTR text)
{
    MenuItem m;
    m.type = flags & (MF_SEPARATOR | MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK | MF_RIGHTJUSTIFY | MF_BITMAP);
    m.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    // For a popup the item argument is the submenu's handle, not a command id, and the id keeps
    // its default.
    if (flags & MF_POPUP)
        m.sub = reinterpret_cast<HMENU>(item);
    else
        m.id = static_cast<UINT>(item);
    // An owner-drawn item keeps the pointer itself as its data; it is not read as a string.
    if (flags & MF_OWNERDRAW)
        m.data = reinterpret_cast<ULONG_PTR>(text);
    else if (!(flags & (MF_SEPARATOR | MF_BITMAP)) && text)
        m.text = text;
    return m;
}

bool Fail(DWORD error)
{
    SetLastError(error);
    return false;
}

// Copies just the fields the mask names. On a new item the others keep their defaults, on an
// existing one their current values.
void ApplyInfo(MenuItem& m, const MENUITEMINFOW& info)
{
    if (info.fMask & (MIIM_TYPE | MIIM_FTYPE))
        m.type = info.fType;
    if (info.fMask & MIIM_STATE)
        m.state = info.fState;
    if (info.fMask & MIIM_ID)
        m.id = info.wID;
    if (info.fMask & MIIM_SUBMENU)
        m.sub = info.hSubMenu;
    if (info.fMask & MIIM_DATA)
        m.data = info.dwItemData;
    // MIIM_TYPE covers type and text together, but dwTypeData is text only when the item is no
    // separator, bitmap or owner-drawn item. MIIM_STRING asks for the text outright.
    bool typeText = (info.fMask & MIIM_TYPE) && !(info.fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW));
    if ((info.fMask & MIIM_STRING) || typeText)
        m.text = info.dwTypeData ? info.dwTypeData : L"";
}

void DestroyTree(HMENU menu)
{
    auto it = Menus().find(menu);
    if (it == Menus().end())
        return;
    std::unique_ptr<Menu> owned = std::move(it->second);
    // Taken out of the map before its submenus are visited, so a menu that is reached again
    // through its own items is no longer found and the recursion ends.
    Menus().erase(it);
    for (MenuItem& item : owned->items)
        if (item.sub)
            DestroyTree(item.sub);
}

std::map<HWND, HMENU>& WindowMenus()
{
    static std::map<HWND, HMENU> menus;
    return menus;
}

std::map<HWND, HMENU>& SystemMenus()
{
    static std::map<HWND, HMENU> menus;
    return menus;
}

std::map<int, std::vector<MenuTemplateItem>>& MenuResources()
{
    static std::map<int, std::vector<MenuTemplateItem>> resources;
    return resources;
}

// Call without the menu lock, since creating and appending take it. An entry with children becomes
// a popup, one with neither text nor id a separator, and the rest plain commands.
void Build(HMENU menu, const std::vector<MenuTemplateItem>& items)
{
    for (const MenuTemplateItem& t : items) {
        if (!t.children.empty()) {
            HMENU sub = CreatePopupMenu();
            Build(sub, t.children);
            AppendMenuW(menu, MF_POPUP | t.flags, reinterpret_cast<UINT_PTR>(sub), t.text.c_str());
        } else if (t.text.empty() && t.id == 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, MF_STRING | t.flags, t.id, t.text.c_str());
        }
    }
}

} // namespace

std::mutex& MenuLock()
{
    static std::mutex lock;
    return lock;
}

// The pointer is good only while the lock is held; another thread may destroy the menu right
// after.
Menu* FindMenu(HMENU menu)
{
    auto it = Menus().find(menu);
    return it == Menus().end() ? nullptr : it->second.get();
}

// On success `menu` is changed to the menu that holds the item, which may be a nested popup, and
// the result is an index into that one. On failure it is left as it was. Positions count in the
// given menu alone; command ids are searched through submenus too.
int FindItem(HMENU& menu, UINT item, bool byPosition)
{
    Menu* m = FindMenu(menu);
    if (!m)
        return -1;
    if (byPosition)
        return item < m->items.size() ? static_cast<int>(item) : -1;
    // This level is searched before going deeper, so a command here wins over the same id in a
    // submenu. Popups and separators do not match by id.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (!m->items[i].sub && m->items[i].id == item && !(m->items[i].type & MFT_SEPARATOR))
            return static_cast<int>(i);
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (HMENU sub = m->items[i].sub) {
            HMENU inner = sub;
            // If the command is the third item of a popup, the result is 2 and `menu` becomes that
            // popup's handle.
            int found = FindItem(inner, item, false);
            if (found >= 0) {
                menu = inner;
                return found;
            }
        }
    }
    return -1;
}

void RegisterMenuResource(int id, std::vector<MenuTemplateItem> items)
{
    std::lock_guard guard(MenuLock());
    // Replaces an earlier template with the same id; menus already loaded from it are unaffected,
    // being built from a copy.
    MenuResources()[id] = std::move(items);
}

} // namespace gui

using namespace gui;

HMENU CreateMenu()
{
    return NewMenu(false);
}

HMENU CreatePopupMenu()
{
    return NewMenu(true);
}

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard guard(MenuLock());
    if (!FindMenu(menu))
        return Fail(ERROR_INVALID_PARAMETER);
    // Takes the submenus along, so their handles are invalid afterwards as well.
    DestroyTree(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    std::lock_guard guard(MenuLock());
    return FindMenu(menu) != nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text)
{
    std::lock_guard guard(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m)
        return Fail(ERROR_INVALID_PARAMETER);
    m->items.push_back(ItemFromFlags(flags, item, text));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text)
{
    std::lock_guard guard(MenuLock());
    // The search may move the target into a submenu: inserting by command puts the new item just
    // before the match, in the popup where it was found.
    HMENU target = menu;
    int index = FindItem(target, position, (flags & MF_BYPOSITION) != 0);
    Menu* m = FindMenu(target);
    if (!m)
        return Fail(ERROR_INVALID_PARAMETER);
    // A position past the end (or -1) appends.
    size_t at = index < 0 ? m->items.size() : static_cast<size_t>(index);
    m->items.insert(m->items.begin() + static_cast<long>(at), ItemFromFlags(flags, item, text));
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text)
{
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    if (index < 0)
        return Fail(1456L); // ERROR_MENU_ITEM_NOT_FOUND
    // `menu` now names the menu that holds the item, so the lookup cannot fail. The whole item is
    // replaced: a check mark or grey state that is not in the new flags is lost.
    FindMenu(menu)->items[static_cast<size_t>(index)] = ItemFromFlags(flags, item, text);
    return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info)
{
    if (!info)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(MenuLock());
    HMENU target = menu;
    int index = FindItem(target, item, byPosition != 0);
    Menu* m = FindMenu(target);
    if (!m)
        return Fail(ERROR_INVALID_PARAMETER);
    // Fields the mask leaves out stay at the defaults of a fresh item.
    MenuItem added;
    ApplyInfo(added, *info);
    size_t at = index < 0 ? m->items.size() : static_cast<size_t>(index);
    m->items.insert(m->items.begin() + static_cast<long>(at), added);
    return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info)
{
    if (!info)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, item, byPosition != 0);
    if (index < 0)
        return Fail(1456L);
    const MenuItem& m = FindMenu(menu)->items[static_cast<size_t>(index)];
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE))
        info->fType = m.type;
    if (info->fMask & MIIM_STATE)
        info->fState = m.state;
    if (info->fMask & MIIM_ID)
        info->wID = m.id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = m.sub;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = m.data;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        // With no buffer the length comes back in cch; otherwise as much as fits, zero-ended.
        if (info->dwTypeData && info->cch > 0) {
            // One place is kept for the terminator: "Open" with cch 3 copies "Op" and returns 2 in
            // cch.
            size_t n = std::min<size_t>(m.text.size(), info->cch - 1);
            std::copy_n(m.text.begin(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
            info->cch = static_cast<UINT>(n);
        } else {
            info->cch = static_cast<UINT>(m.text.size());
        }
    }
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info)
{
    if (!info)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, item, byPosition != 0);
    if (index < 0)
        return Fail(1456L);
    ApplyInfo(FindMenu(menu)->items[static_cast<size_t>(index)], *info);
    return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    if (index < 0)
        return Fail(1456L);
    auto& items = FindMenu(menu)->items;
    // Just the item goes. A submenu it pointed to stays alive under its own handle, unlike in
    // DeleteMenu.
    items.erase(items.begin() + index);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    if (index < 0)
        return Fail(1456L);
    auto& items = FindMenu(menu)->items;
    // Fetched before the erase, which ends the item's life.
    HMENU sub = items[static_cast<size_t>(index)].sub;
    items.erase(items.begin() + index);
    if (sub)
        DestroyTree(sub);
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check)
{
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, item, (check & MF_BYPOSITION) != 0);
    if (index < 0)
        return static_cast<DWORD>(-1);
    MenuItem& m = FindMenu(menu)->items[static_cast<size_t>(index)];
    // The result is the earlier check state, MF_CHECKED or 0, so -1 can stand for an item that was
    // not found.
    DWORD old = m.state & MF_CHECKED;
    m.state = (m.state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags)
{
    std::lock_guard guard(MenuLock());
    HMENU target = menu;
    int from = FindItem(target, first, (flags & MF_BYPOSITION) != 0);
    HMENU lastMenu = menu;
    int to = FindItem(lastMenu, last, (flags & MF_BYPOSITION) != 0);
    HMENU checkMenu = menu;
    int on = FindItem(checkMenu, check, (flags & MF_BYPOSITION) != 0);
    // All three items must lie in the same menu, because the indices are used together on one item
    // list.
    if (from < 0 || to < 0 || on < 0 || target != lastMenu || target != checkMenu)
        return Fail(1456L);
    auto& items = FindMenu(target)->items;
    // The ends may come in either order. With positions 2 to 4 and 3 chosen, 2 and 4 lose their
    // check and 3 gets a radio mark; a choice outside the range leaves the whole range unchecked.
    for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
        MenuItem& m = items[static_cast<size_t>(i)];
        if (i == on) {
            m.state |= MF_CHECKED;
            m.type |= MFT_RADIOCHECK;
        } else {
            m.state &= ~MF_CHECKED;
        }
    }
    return TRUE;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, item, (enable & MF_BYPOSITION) != 0);
    if (index < 0)
        return -1;
    MenuItem& m = FindMenu(menu)->items[static_cast<size_t>(index)];
    BOOL old = static_cast<BOOL>(m.state & (MF_GRAYED | MF_DISABLED));
    // MF_ENABLED has no bits of its own, so passing it clears both the grey and the disabled
    // state.
    m.state = (m.state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard guard(MenuLock());
    Menu* m = FindMenu(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard guard(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return static_cast<UINT>(-1);
    const MenuItem& item = m->items[static_cast<size_t>(position)];
    // A popup has no command id to report and gives the same -1 as a bad position.
    return item.sub ? static_cast<UINT>(-1) : item.id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard guard(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, item, (flags & MF_BYPOSITION) != 0);
    if (index < 0)
        return static_cast<UINT>(-1);
    const MenuItem& m = FindMenu(menu)->items[static_cast<size_t>(index)];
    UINT state = m.state | m.type;
    if (m.sub) {
        Menu* sub = FindMenu(m.sub);
        // A popup reports its item count in the second byte and its flags in the low one: three
        // items and no other flags give 0x310. A submenu that no longer exists counts as 0 items.
        state = MF_POPUP | (state & 0xFF) | ((sub ? static_cast<UINT>(sub->items.size()) : 0) << 8);
    }
    return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int capacity, UINT flags)
{
    std::lock_guard guard(MenuLock());
    int index = FindItem(menu, item, (flags & MF_BYPOSITION) != 0);
    if (index < 0)
        return 0;
    const std::wstring& text = FindMenu(menu)->items[static_cast<size_t>(index)].text;
    // Without a buffer the result is the full length, so a caller can size one; it must add a
    // place for the terminator.
    if (!buffer || capacity <= 0)
        return static_cast<int>(text.size());
    int n = std::min(static_cast<int>(text.size()), capacity - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    std::lock_guard guard(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m)
        return FALSE;
    HMENU target = menu;
    // An item of -1 means no default: the index stays -1, matches nothing in the loop, and the
    // mark is removed from all items.
    int index = item == static_cast<UINT>(-1) ? -1 : FindItem(target, item, byPosition != 0);
    // Since a command search can end in a submenu, a match outside this menu is refused.
    if (item != static_cast<UINT>(-1) && (index < 0 || target != menu))
        return FALSE;
    for (size_t i = 0; i < m->items.size(); ++i)
        m->items[i].state = (m->items[i].state & ~MFS_DEFAULT) | (static_cast<int>(i) == index ? MFS_DEFAULT : 0);
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT)
{
    std::lock_guard guard(MenuLock());
    Menu* m = FindMenu(menu);
    if (!m)
        return static_cast<UINT>(-1);
    // Looks at this menu's own items and does not descend into submenus.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MFS_DEFAULT)
            return byPosition ? static_cast<UINT>(i) : m->items[i].id;
    return static_cast<UINT>(-1);
}

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    if (!IsWindow(hwnd))
        return FALSE;
    {
        // The lock covers just the map change. The frame update below can send messages, and a
        // handler that calls GetMenu would otherwise wait for a lock its own thread holds.
        std::lock_guard guard(MenuLock());
        WindowMenus()[hwnd] = menu;
    }
    // As on Windows: the frame is laid out and drawn again, so a frame that shows the menu
    // makes or gives back its room at once.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    std::lock_guard guard(MenuLock());
    auto it = WindowMenus().find(hwnd);
    return it == WindowMenus().end() ? nullptr : it->second;
}

BOOL DrawMenuBar(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return FALSE;
    return RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
}

namespace {

// What does not apply to the window now is greyed, as the system menu shows it.
void GreySystemCommands(HWND hwnd, HMENU menu)
{
    DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    bool maximized = (style & WS_MAXIMIZE) != 0, minimized = (style & WS_MINIMIZE) != 0;
    // EnableMenuItem takes the menu lock, so the caller must not hold it. SC_CLOSE is not among
    // the commands set here and keeps its state.
    auto set = [&](UINT id, bool enabled) { EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)); };
    set(SC_RESTORE, maximized || minimized);
    set(SC_MOVE, !maximized);
    set(SC_SIZE, (style & WS_THICKFRAME) && !maximized && !minimized);
    set(SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !minimized);
    set(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !maximized);
}

} // namespace

// The menu is built on first request and kept for the window, so later calls return the same
// handle with any items the program added. Reverting destroys that copy and returns null; the next
// plain call builds a fresh one.
HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    if (!IsWindow(hwnd))
        return nullptr;
    HMENU existing = nullptr;
    {
        std::lock_guard guard(MenuLock());
        auto it = SystemMenus().find(hwnd);
        if (it != SystemMenus().end())
            existing = it->second;
        if (revert && existing) {
            DestroyTree(existing);
            SystemMenus().erase(hwnd);
            return nullptr;
        }
    }
    if (revert)
        return nullptr;
    if (existing) {
        // Done again on each request, because the window may have been maximized, minimized or
        // restyled since the last one.
        GreySystemCommands(hwnd, existing);
        return existing;
    }
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, SC_RESTORE, L"&Restore");
    AppendMenuW(menu, MF_STRING, SC_MOVE, L"&Move");
    AppendMenuW(menu, MF_STRING, SC_SIZE, L"&Size");
    AppendMenuW(menu, MF_STRING, SC_MINIMIZE, L"Mi&nimize");
    AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, L"Ma&ximize");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, SC_CLOSE, L"&Close\tAlt+F4");
    {
        // The lock is taken here and not earlier, since the creating and appending calls above
        // take it themselves.
        std::lock_guard guard(MenuLock());
        SystemMenus()[hwnd] = menu;
    }
    GreySystemCommands(hwnd, menu);
    return menu;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name)
{
    // Templates are registered under numbers, so a name given as a string has nothing to match.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    std::vector<MenuTemplateItem> items;
    {
        std::lock_guard guard(MenuLock());
        auto it = MenuResources().find(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
        if (it == MenuResources().end()) {
            SetLastError(1814L); // ERROR_RESOURCE_NAME_NOT_FOUND
            return nullptr;
        }
        // Copied so that the lock can be released: Build needs it free, and the template may be
        // registered anew meanwhile.
        items = it->second;
    }
    HMENU menu = CreateMenu();
    Build(menu, items);
    return menu;
}
