// CMenu: a menu handle with the menu functions as members. A CMenu made with Create*/LoadMenu
// or Attach owns its menu and destroys it with itself (unless detached); FromHandle gives a
// temporary wrapper freed with the other temporary objects (AfxDeleteTempObjects).
// Threads: a CMenu is used on the thread that owns its menu.
#pragma once

#include "gui/menu.h"
#include "mfc/wnd.h"

#pragma GCC visibility push(default)

// Turns calls on an object into calls on the Win32 menu functions, with m_hMenu as the link
// between the two. CreateMenu, CreatePopupMenu and LoadMenu get a handle and pass it straight to
// Attach, so their result is Attach's. The item methods then forward m_hMenu with their arguments
// and keep no copy of the items, so an edit made through the bare handle shows up here too.
// GetSubMenu wraps the handle it finds through FromHandle, so its result is for short use and
// should not be stored.
class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu();
    // Not copyable: two objects holding one handle would both try to destroy it.
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL Attach(HMENU menu);
    HMENU Detach();
    static CMenu* FromHandle(HMENU menu);
    static CMenu* FromHandlePermanent(HMENU menu);
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    BOOL CreateMenu() { return Attach(::CreateMenu()); }
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    BOOL LoadMenu(LPCWSTR name) { return Attach(::LoadMenuW(nullptr, name)); }
    BOOL LoadMenu(UINT id) { return LoadMenu(MAKEINTRESOURCEW(id)); }
    BOOL DestroyMenu();

    // With MF_POPUP in flags, idOrSubmenu is the submenu's HMENU instead of a command id. The
    // parent menu then destroys that submenu with itself, so a CMenu that owned the popup has to
    // Detach it.
    BOOL AppendMenu(UINT flags, UINT_PTR idOrSubmenu = 0, LPCWSTR text = nullptr)
    {
        return ::AppendMenuW(m_hMenu, flags, idOrSubmenu, text);
    }
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrSubmenu = 0, LPCWSTR text = nullptr)
    {
        return ::InsertMenuW(m_hMenu, position, flags, idOrSubmenu, text);
    }
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR idOrSubmenu = 0, LPCWSTR text = nullptr)
    {
        return ::ModifyMenuW(m_hMenu, position, flags, idOrSubmenu, text);
    }
    // byPosition comes last here and defaults to FALSE, so item is a command id unless the caller
    // says otherwise; the Win32 function takes the flag before info.
    BOOL InsertMenuItem(UINT item, LPCMENUITEMINFOW info, BOOL byPosition = FALSE)
    {
        return ::InsertMenuItemW(m_hMenu, item, byPosition, info);
    }
    BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFOW info, BOOL byPosition = FALSE) const
    {
        return ::GetMenuItemInfoW(m_hMenu, item, byPosition, info);
    }
    BOOL SetMenuItemInfo(UINT item, LPCMENUITEMINFOW info, BOOL byPosition = FALSE)
    {
        return ::SetMenuItemInfoW(m_hMenu, item, byPosition, info);
    }
    BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
    // Unlike RemoveMenu, which leaves an item's submenu alive for its holder to destroy, this
    // destroys the submenu together with the item.
    BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
    UINT CheckMenuItem(UINT item, UINT check) { return static_cast<UINT>(::CheckMenuItem(m_hMenu, item, check)); }
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags)
    {
        return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
    }
    UINT EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
    // A failure of -1 becomes 0xFFFFFFFF in the unsigned result, so test for it before using the
    // count as a loop limit.
    UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
    UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
    int GetMenuString(UINT item, LPWSTR buffer, int capacity, UINT flags) const
    {
        return ::GetMenuStringW(m_hMenu, item, buffer, capacity, flags);
    }
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
    BOOL SetDefaultItem(UINT item, BOOL byPosition = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPosition); }
    UINT GetDefaultItem(UINT flags, BOOL byPosition = FALSE) const
    {
        return ::GetMenuDefaultItem(m_hMenu, byPosition, flags);
    }
    // With TPM_RETURNCMD the chosen command (0 when cancelled); otherwise it is posted to `owner`.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT ignored = nullptr) const
    {
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, ignored);
    }
    BOOL TrackPopupMenuEx(UINT flags, int x, int y, CWnd* owner, TPMPARAMS* params) const
    {
        return ::TrackPopupMenuEx(m_hMenu, flags, x, y, owner ? owner->m_hWnd : nullptr, params);
    }

    // Owner-drawn items (MF_OWNERDRAW).
    virtual void DrawItem(LPDRAWITEMSTRUCT dis) { (void)dis; }
    virtual void MeasureItem(LPMEASUREITEMSTRUCT mis) { (void)mis; }

    HMENU m_hMenu = nullptr;
    bool m_temporary = false;
};

#pragma GCC visibility pop
