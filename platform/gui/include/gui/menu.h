// Menus: popup menus and menu bars built in code or from registered templates, TrackPopupMenu
// with keyboard and mouse, owner-drawn items, checks, separators, submenus, the system menu.
// Keeps: TrackPopupMenu sends WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP (again for each
// submenu opened), WM_MEASUREITEM for owner-drawn items before they are shown, WM_MENUSELECT as
// the highlight moves, and at the end WM_MENUSELECT (0xFFFF, null), WM_UNINITMENUPOPUP and
// WM_EXITMENULOOP (none with TPM_NONOTIFY); the command is posted as WM_COMMAND unless
// TPM_RETURNCMD asks for it as the result; keys: arrows (separators skipped), Home/End, Enter,
// Esc (one level), Left/Right (submenus), mnemonics (&x; several items with the same letter
// take turns); a press outside every level cancels. gui::TrackMenuBarPopup runs the same loop
// for one title of a menu bar drawn elsewhere.
// SetMenu keeps the menu and recalculates the frame (SWP_FRAMECHANGED); DrawMenuBar redraws the
// frame. Leaves out: menu bars drawn by the default frame (the skin kit's frame draws them),
// bitmaps in items, MNS_* menu styles, drag and drop inside menus.
#pragma once

#include "gui/types.h"

#include <string>
#include <vector>

#pragma GCC visibility push(default)

#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_DEFAULT MF_DEFAULT

#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L
#define TPM_RECURSE 0x0001L

#define WM_INITMENU 0x0116
#define WM_MENUCHAR 0x0120
#define WM_UNINITMENUPOPUP 0x0125
#define MNC_IGNORE 0
#define MNC_CLOSE 1
#define MNC_EXECUTE 2
#define MNC_SELECT 3

#define WC_MENU_POPUP L"#32768"

#define SC_KEYMENU 0xF100 // WM_SYSCOMMAND: the menu bar from the keyboard (lParam: the letter, or 0)

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// `item` is the command id, or the submenu handle with MF_POPUP; `text` is the string, or the
// item data with MF_OWNERDRAW.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
// Previous state (MF_CHECKED or 0), or -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int capacity, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);

// Runs the menu until a choice or a cancel; see the top of this file for the messages.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params);
// Ends the menu the calling thread is tracking (as a cancel).
BOOL EndMenu();

BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// The window's copy of the standard system menu (Restore, Move, Size, Minimize, Maximize, Close);
// `revert` TRUE throws the copy away and returns null.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);

namespace gui {

// A menu template defined in code (the stand-in for a resource script's MENU statement).
struct MenuTemplateItem {
    std::wstring text; // empty with id 0 and no children: a separator
    UINT id = 0;
    UINT flags = 0;    // MF_GRAYED, MF_CHECKED, ...
    std::vector<MenuTemplateItem> children; // a submenu when not empty
};
void RegisterMenuResource(int id, std::vector<MenuTemplateItem> items);

// For a menu bar drawn outside this layer (the skinned frame's band): one title's popup as one
// step of the bar's menu loop. The bar sends WM_ENTERMENULOOP, WM_INITMENU, the closing
// WM_MENUSELECT and WM_EXITMENULOOP once around its whole session, so this step sends only
// WM_INITMENUPOPUP (with the title's position), WM_MENUSELECT and WM_UNINITMENUPOPUP.
struct MenuBarStep {
    std::vector<RECT> titles; // screen rectangles of the bar's titles; empty for a disabled one
    int title = 0;            // the title whose popup this is (an index into `titles`)
    int position = 0;         // its position in the bar's menu, for WM_INITMENUPOPUP
    bool selectFirst = false; // opened from the keyboard: the first item starts highlighted
};
enum class MenuBarExit {
    Cancelled,      // Alt, F10, a press outside the menu (or on the open title), EndMenu
    Chosen,         // `command` holds the chosen item
    Escape,         // Esc at the popup's top level: back to the bar with the title selected
    PreviousTitle,  // Left at the popup's top level
    NextTitle,      // Right on an item without a submenu
    PointerOnTitle, // the pointer moved (or pressed) onto title `title`
};
struct MenuBarResult {
    MenuBarExit exit = MenuBarExit::Cancelled;
    UINT command = 0;
    int title = -1;
};
// Runs `popup` at (x, y) for `owner` until it ends; nothing is posted (the bar posts the command).
MenuBarResult TrackMenuBarPopup(HMENU popup, int x, int y, HWND owner, const MenuBarStep& step);

} // namespace gui

// Builds a menu bar from a registered template (MAKEINTRESOURCEW(id)); null when there is none.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

#pragma GCC visibility pop
