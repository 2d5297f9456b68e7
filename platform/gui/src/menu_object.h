// Menus as objects of our own: items in order, looked up by handle under one lock.
#pragma once

#include "gui/menu.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gui {

struct MenuItem {
    UINT type = MFT_STRING; // MFT_* bits
    UINT state = 0;         // MFS_* bits
    UINT id = 0;
    HMENU sub = nullptr;
    ULONG_PTR data = 0;
    std::wstring text;
    UINT measuredWidth = 0, measuredHeight = 0; // owner-drawn items, from WM_MEASUREITEM
};

struct Menu {
    bool popup = true;
    std::vector<MenuItem> items;
};

std::mutex& MenuLock();
// Null for a bad handle. The menu stays valid while the caller holds MenuLock().
Menu* FindMenu(HMENU menu);
// Index of an item by command (searching submenus, which may change `menu`) or by position.
int FindItem(HMENU& menu, UINT item, bool byPosition);

} // namespace gui
