// CMenu: ownership of the handle and the handle map.
#include "mfc/cmenu.h"

#include "handle_maps.h"

// Ties a menu handle to its object through a permanent map, with temporary wrappers for handles
// that have none. An object that is not temporary owns its menu and destroys it here, unless
// Detach has released it first.
CMenu::~CMenu()
{
    if (m_hMenu && !m_temporary)
        DestroyMenu();
}

BOOL CMenu::Attach(HMENU menu)
{
    if (!menu || m_hMenu)
        return FALSE;
    m_hMenu = menu;
    mfc_window::AddPermanentMenu(menu, this);
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU menu = m_hMenu;
    if (menu && !m_temporary)
        mfc_window::RemovePermanentMenu(menu);
    m_hMenu = nullptr;
    return menu;
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    if (!menu)
        return nullptr;
    if (CMenu* permanent = mfc_window::LookupPermanentMenu(menu))
        return permanent;
    return mfc_window::TemporaryMenu(menu);
}

CMenu* CMenu::FromHandlePermanent(HMENU menu)
{
    return menu ? mfc_window::LookupPermanentMenu(menu) : nullptr;
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    // Detach comes first, so the map entry is gone before the handle becomes invalid.
    HMENU menu = Detach();
    return ::DestroyMenu(menu);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    // The first call only measures; the second copies, with room for the terminator.
    int n = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
    if (n <= 0) {
        text.Empty();
        return 0;
    }
    wchar_t* buffer = text.GetBuffer(n + 1);
    int copied = ::GetMenuStringW(m_hMenu, item, buffer, n + 1, flags);
    text.ReleaseBuffer(copied > 0 ? copied : 0);
    return copied > 0 ? copied : 0;
}
