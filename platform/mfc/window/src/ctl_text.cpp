// Control members that copy text out or decode packed results.
#include "mfc/controls.h"

// Copies text out of edit, list and combo controls and unpacks list and scroll bar results. The
// CString versions ask for the length first, size the buffer with one extra character for the
// terminator, then release it at the length actually copied. A failure at either step leaves the
// string empty.
int CEdit::GetLine(int line, LPWSTR buffer, int maxLength) const
{
    if (!buffer || maxLength <= 0)
        return 0;
    // The control reads the capacity from the first character of the buffer.
    buffer[0] = static_cast<WCHAR>(maxLength > 0xFFFF ? 0xFFFF : maxLength);
    return static_cast<int>(SendMessage(EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer)));
}

int CEdit::GetLine(int line, LPWSTR buffer) const
{
    // As the framework: the capacity is what the caller left in the first character.
    return static_cast<int>(SendMessage(EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer)));
}

void CListBox::GetText(int index, CString& text) const
{
    int n = GetTextLen(index);
    if (n == LB_ERR) {
        text.Empty();
        return;
    }
    wchar_t* buffer = text.GetBuffer(n + 1);
    int copied = GetText(index, buffer);
    text.ReleaseBuffer(copied == LB_ERR ? 0 : copied);
}

UINT CListBox::ItemFromPoint(CPoint pt, BOOL& outside) const
{
    DWORD r = static_cast<DWORD>(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y)));
    // The high word is nonzero when the point lies outside the client area; the low word is then
    // the nearest item.
    outside = HIWORD(r);
    return LOWORD(r);
}

void CComboBox::GetLBText(int index, CString& text) const
{
    int n = GetLBTextLen(index);
    if (n == CB_ERR) {
        text.Empty();
        return;
    }
    wchar_t* buffer = text.GetBuffer(n + 1);
    int copied = GetLBText(index, buffer);
    text.ReleaseBuffer(copied == CB_ERR ? 0 : copied);
}

void CScrollBar::GetScrollRange(LPINT minPos, LPINT maxPos) const
{
    // The zeroed limits give a range of 0 to 0 if the query fails.
    SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hWnd, SB_CTL, &info);
    if (minPos)
        *minPos = info.nMin;
    if (maxPos)
        *maxPos = info.nMax;
}

int CScrollBar::GetScrollLimit() const
{
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    if (!::GetScrollInfo(m_hWnd, SB_CTL, &info))
        return 0;
    // The last reachable position keeps a full page in view: a range of 0 to 99 with a page of 10
    // gives 90.
    int limit = info.nMax - (info.nPage > 0 ? static_cast<int>(info.nPage) - 1 : 0);
    return limit < info.nMin ? info.nMin : limit;
}
