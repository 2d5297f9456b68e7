// CCheckListBox: the check state of each item lives beside the list, kept in step with the
// list's own insertions and deletions; the box is drawn and hit-tested here.
#include "mfc/controls.h"

#include <algorithm>

// Draws and hit-tests a list box whose rows carry a check box, holding each row's check and
// enabled state in m_items, a vector indexed like the list. WindowProc lets the base class handle
// an insertion or deletion first, then repeats it on the vector, so the two stay aligned. A click
// on the box or the space key goes through Toggle, which changes the state with SetCheck and then
// notifies the parent. DrawItem reads the same vector, so a state change shows once its row is
// repainted.
BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    style &= ~static_cast<DWORD>(LBS_OWNERDRAWVARIABLE);
    return CListBox::Create(style | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, rect, parent, id);
}

void CCheckListBox::PreSubclassWindow()
{
    CListBox::PreSubclassWindow();
    // Rows the control already holds start from the default state. GetCount can return LB_ERR
    // (-1), which would become a huge size without the clamp to 0.
    m_items.assign(static_cast<size_t>(std::max(GetCount(), 0)), ItemState{});
}

void CCheckListBox::SetCheck(int index, int check)
{
    if (!Valid(index))
        return;
    m_items[static_cast<size_t>(index)].check = check;
    // Only this row is invalidated, and no notification is sent; that belongs to Toggle.
    CRect r;
    if (GetItemRect(index, &r) != LB_ERR)
        InvalidateRect(&r, FALSE);
}

int CCheckListBox::GetCheck(int index) const
{
    return Valid(index) ? m_items[static_cast<size_t>(index)].check : -1;
}

void CCheckListBox::Enable(int index, BOOL enabled)
{
    if (Valid(index))
        m_items[static_cast<size_t>(index)].enabled = enabled != FALSE;
}

BOOL CCheckListBox::IsEnabled(int index) const
{
    return Valid(index) && m_items[static_cast<size_t>(index)].enabled;
}

void CCheckListBox::Toggle(int index)
{
    if (!Valid(index) || !m_items[static_cast<size_t>(index)].enabled)
        return;
    UINT type = m_checkStyle & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE) {
        // Two-state boxes go 0, 1, 0; three-state boxes go 0, 1, 2, 0, where 2 is
        // BST_INDETERMINATE.
        int limit = type == BS_AUTO3STATE ? 3 : 2;
        SetCheck(index, (GetCheck(index) + 1) % limit);
    }
    // The parent is told for the non-automatic styles too, where the state is unchanged and the
    // parent decides what to do.
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CLBN_CHKCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
}

LRESULT CCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        LRESULT index = CListBox::WindowProc(message, wParam, lParam);
        // The returned index is used because a sorted list picks the position itself. Errors are
        // negative, and an index equal to the size appends.
        if (index >= 0 && static_cast<size_t>(index) <= m_items.size())
            m_items.insert(m_items.begin() + index, ItemState{});
        return index;
    }
    case LB_DELETESTRING: {
        LRESULT left = CListBox::WindowProc(message, wParam, lParam);
        if (left != LB_ERR && wParam < m_items.size())
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(wParam));
        return left;
    }
    case LB_RESETCONTENT: m_items.clear(); break;
    case WM_LBUTTONDOWN: {
        CPoint pt(lParam);
        BOOL outside = TRUE;
        int index = static_cast<int>(ItemFromPoint(pt, outside));
        CRect r;
        // The hot zone runs from the row's left edge to two pixels past the box, which DrawItem
        // places at left + 2.
        if (!outside && GetItemRect(index, &r) != LB_ERR && pt.x < r.left + kBoxSize + 4) {
            // The base class runs first, so the selection has been handled before the parent hears
            // of the check change.
            LRESULT result = CListBox::WindowProc(message, wParam, lParam);
            Toggle(index);
            return result;
        }
        break;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            int index = GetCaretIndex();
            if (index == LB_ERR)
                index = GetCurSel();
            Toggle(index);
            return 0;
        }
        break;
    default: break;
    }
    return CListBox::WindowProc(message, wParam, lParam);
}

void CCheckListBox::MeasureItem(LPMEASUREITEMSTRUCT mis)
{
    if (mis->itemHeight < kBoxSize + 2)
        mis->itemHeight = kBoxSize + 2;
}

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT dis)
{
    CDC* dc = CDC::FromHandle(dis->hDC);
    CRect item(dis->rcItem);
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    int index = static_cast<int>(dis->itemID);
    dc->FillSolidRect(&item, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // An empty list can ask for a focus row with itemID -1; it gets only the background.
    if (!Valid(index))
        return;
    // The box is centred vertically: a 20 pixel row and a 14 pixel box would leave 3 pixels above.
    CRect box(item.left + 2, item.top + (item.Height() - kBoxSize) / 2, 0, 0);
    box.right = box.left + kBoxSize;
    box.bottom = box.top + kBoxSize;
    // The system's check box, as a check box control draws it.
    const int check = m_items[static_cast<size_t>(index)].check;
    const bool enabled = m_items[static_cast<size_t>(index)].enabled && IsWindowEnabled();
    UINT state = DFCS_BUTTONCHECK | (enabled ? 0 : DFCS_INACTIVE);
    if (check == BST_CHECKED)
        state |= DFCS_CHECKED;
    else if (check == BST_INDETERMINATE)
        state |= DFCS_CHECKED | DFCS_BUTTON3STATE;
    ::DrawFrameControl(dc->GetSafeHdc(), &box, DFC_BUTTON, state);
    CString text;
    GetText(index, text);
    CRect textRect(box.right + 4, item.top, item.right, item.bottom);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(::GetSysColor(!enabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    dc->DrawText(text, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
