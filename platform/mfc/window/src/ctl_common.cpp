// Tooltip and tab control members that fill the controls' structures.
#include "mfc/common_controls.h"

// Wraps tooltip and tab control messages by filling the structure each one expects. The tooltip
// methods that add, delete or change a tool all get its identity from ToolInfo, so a later call
// must pass the same window and toolId as AddTool did. The tab overloads build a TCITEMW and hand
// it to the InsertItem that takes a structure.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr);
}

TOOLINFOW CToolTipCtrl::ToolInfo(CWnd* wnd, UINT_PTR toolId)
{
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    if (toolId == 0) {
        // The whole window is the tool; its parent receives the notifications.
        ti.hwnd = ::GetParent(wnd->m_hWnd);
        // With this flag uId is read as a window handle, so no rectangle is needed.
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    } else {
        ti.hwnd = wnd->m_hWnd;
        ti.uId = toolId;
    }
    return ti;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT toolRect, UINT_PTR toolId)
{
    if (!wnd || !wnd->m_hWnd)
        return FALSE;
    TOOLINFOW ti = ToolInfo(wnd, toolId);
    if (toolRect)
        ti.rect = *toolRect;
    else if (toolId != 0)
        ::GetClientRect(wnd->m_hWnd, &ti.rect);
    ti.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR toolId)
{
    if (!wnd)
        return;
    TOOLINFOW ti = ToolInfo(wnd, toolId);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId)
{
    if (!wnd)
        return;
    TOOLINFOW ti = ToolInfo(wnd, toolId);
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR toolId, LPCRECT r)
{
    if (!wnd || !r)
        return;
    TOOLINFOW ti = ToolInfo(wnd, toolId);
    ti.rect = *r;
    SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
}

LONG CTabCtrl::InsertItem(int index, LPCWSTR text)
{
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(text);
    return InsertItem(index, &item);
}

LONG CTabCtrl::InsertItem(int index, LPCWSTR text, LPARAM param)
{
    TCITEMW item{};
    // The mask tells the control which fields to read; without TCIF_PARAM, lParam would be
    // ignored.
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = param;
    return InsertItem(index, &item);
}

CSize CTabCtrl::SetItemSize(CSize size)
{
    DWORD previous = static_cast<DWORD>(SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy)));
    // The old size comes back packed, width in the low word: 0x00140060 is 96 by 20.
    return CSize(LOWORD(previous), HIWORD(previous));
}
