// The "ListBox" class: plain, sorted, multiple-selection and owner-drawn (fixed and variable) lists.
#include "control_common.h"
#include "control_listbox_model.h"

#include "gui/standard_controls.h"

namespace gui {

namespace {

// Runs two window classes, the ordinary list box and the drop-down list of a combo box, over one
// ListBoxModel per window. Input and LB_ messages change the model through shared helpers and
// invalidate the window; painting then reads the model from the top index down. Item rectangles
// are not stored but added up from the heights, starting at the top index, so painting, hit
// testing and scrolling agree. What the user does is reported through Notify, while LB_ messages
// change the selection silently. The model lives from WM_NCCREATE to WM_NCDESTROY.
constexpr wchar_t kListState[] = L"gui.listbox";

ListBoxModel* Model(HWND h)
{
    return ControlState<ListBoxModel>(h, kListState);
}

bool OwnerDrawn(HWND h)
{
    return (StyleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}

// Without strings an item holds only the caller's value in `data`; its text stays empty, and
// sorting and typed search are off.
bool HasStrings(HWND h)
{
    return !OwnerDrawn(h) || (StyleOf(h) & LBS_HASSTRINGS);
}

bool MultiSel(HWND h)
{
    return (StyleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

// Who hears about the list: its combo box when it has one, else its parent.
HWND OwnerOf(HWND h, ListBoxModel& m)
{
    return m.combo ? GetParent(m.combo) : GetParent(h);
}

// For a combo box's list this is the combo box's id, so that WM_MEASUREITEM and WM_DRAWITEM name
// the control its owner knows.
UINT OwnerId(HWND h, ListBoxModel& m)
{
    return static_cast<UINT>(GetDlgCtrlID(m.combo ? m.combo : h));
}

// A combo box hears each code whether or not LBS_NOTIFY is set, with 0 as the control id and the
// list's handle in lParam. A plain list stays silent without LBS_NOTIFY.
void Notify(HWND h, ListBoxModel& m, WORD code)
{
    if (m.combo) {
        SendMessageW(m.combo, WM_COMMAND, MAKEWPARAM(0, code), reinterpret_cast<LPARAM>(h));
        return;
    }
    if (StyleOf(h) & LBS_NOTIFY)
        NotifyCommand(h, code);
}

// Asks the owner for a height through WM_MEASUREITEM. The font's line height is filled in first,
// so an owner that does not answer still leaves a usable value. The index may name no item, as
// when WM_CREATE measures a fixed list that is still empty; itemData is then 0.
int Measure(HWND h, ListBoxModel& m, int index)
{
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = m.combo ? ODT_COMBOBOX : ODT_LISTBOX;
    mis.CtlID = OwnerId(h, m);
    mis.itemID = static_cast<UINT>(index);
    mis.itemHeight = static_cast<UINT>(FontLineHeight(h, m.font));
    if (m.Valid(index))
        mis.itemData = m.items[static_cast<size_t>(index)].data;
    RECT r;
    GetClientRect(h, &r);
    mis.itemWidth = static_cast<UINT>(r.right - r.left);
    if (HWND owner = OwnerOf(h, m))
        SendMessageW(owner, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    return static_cast<int>(mis.itemHeight);
}

// A height of 0 means the item has none of its own and takes the list's common height; so does an
// index outside the list.
int HeightOf(ListBoxModel& m, int index)
{
    int h = m.Valid(index) ? m.items[static_cast<size_t>(index)].height : 0;
    return h > 0 ? h : m.itemHeight;
}

// Adds up the heights from the top index to the item. With top 2 and rows of 18, item 4 spans y 36
// to 54. An item above the top returns false and leaves *out untouched; an index past the end also
// returns false, but after *out was written.
bool ItemRect(HWND h, ListBoxModel& m, int index, RECT* out)
{
    RECT client;
    GetClientRect(h, &client);
    int y = 0;
    if (index < m.top)
        return false;
    for (int i = m.top; i < index; ++i)
        y += HeightOf(m, i);
    *out = RECT{0, y, client.right, y + HeightOf(m, index)};
    return m.Valid(index);
}

// Looks at y only, so callers that care about x check the client first, as MouseUp does. Rows
// below the client's bottom edge are found too, which lets a drag past that edge select and scroll
// onwards. A y above the client gives -1.
int ItemFromPoint(HWND h, ListBoxModel& m, POINT p)
{
    RECT r;
    for (int i = m.top; i < m.Count(); ++i)
        if (ItemRect(h, m, i, &r) && p.y >= r.top && p.y < r.bottom)
            return i;
    return -1;
}

void EnsureVisible(HWND h, ListBoxModel& m, int index)
{
    if (!m.Valid(index))
        return;
    RECT client;
    GetClientRect(h, &client);
    // An item above the view becomes the top one. For an item below it, the loop moves the top
    // down one item at a time until the item's bottom edge fits, and ends at the item itself when
    // that is taller than the client.
    if (index < m.top)
        m.top = index;
    RECT r;
    while (m.top < index && ItemRect(h, m, index, &r) && r.bottom > client.bottom)
        ++m.top;
    if (!m.hasVScroll)
        return;
    // Only the bar's position is sent; range and page stay as UpdateScroll set them.
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, m.top, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
}

// Whole items in the client from the top one; a variable list counts its items' own heights
// (three short items in a list as tall as them need no bar).
int VisibleCount(HWND h, ListBoxModel& m)
{
    RECT client;
    GetClientRect(h, &client);
    // A partly visible row does not count: a client of 100 with rows of 18 gives 100 / 18 = 5. The
    // inner max prevents a division by zero while no height is set, and the outer one keeps the
    // page at 1 or more.
    if (!(StyleOf(h) & LBS_OWNERDRAWVARIABLE))
        return std::max(1, static_cast<int>(client.bottom) / std::max(1, m.itemHeight));
    // Counted from the current top, so the answer can change as the list scrolls. Heights 20, 30
    // and 40 in a client of 60 give 2, since the third item would reach 90.
    int used = 0, fitting = 0;
    for (int i = std::max(m.top, 0); i < m.Count() && used + HeightOf(m, i) <= client.bottom; ++i, ++fitting)
        used += HeightOf(m, i);
    return std::max(1, fitting);
}

// The highest top index that still fills the client to the last item.
int LastTop(HWND h, ListBoxModel& m)
{
    if (!(StyleOf(h) & LBS_OWNERDRAWVARIABLE))
        return std::max(0, m.Count() - VisibleCount(h, m));
    RECT client;
    GetClientRect(h, &client);
    // Walks back from the end while whole items still fit. Heights 20, 30 and 40 in a client of 75
    // use 40, then 70, and stop before 90, giving top 1. If even the last item is too tall, no
    // step is taken and the min below makes that item the top.
    int used = 0, top = m.Count();
    while (top > 0 && used + HeightOf(m, top - 1) <= client.bottom)
        used += HeightOf(m, --top);
    return std::min(top, std::max(0, m.Count() - 1));
}

// The window's vertical bar follows the list: range over the items, page of the visible ones;
// it goes away while everything fits, unless LBS_DISABLENOSCROLL keeps it shown and disabled.
void UpdateScroll(HWND h, ListBoxModel& m)
{
    // A list created without WS_VSCROLL still scrolls by keys and wheel, but the window's bar is
    // left alone.
    if (!m.hasVScroll)
        return;
    UINT mask = SIF_RANGE | SIF_PAGE | SIF_POS | ((StyleOf(h) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0);
    // The range's upper end is inclusive: 20 items give 0 to 19. With a page of 5 the bar's last
    // position is 19 - 5 + 1 = 15, the same as LastTop for equal rows.
    SCROLLINFO si{sizeof si, mask, 0, std::max(0, m.Count() - 1), static_cast<UINT>(VisibleCount(h, m)), m.top, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
}

void ScrollTo(HWND h, ListBoxModel& m, int top)
{
    // Callers may ask for a top beyond either end, such as top - page or Count(); the clamp turns
    // that into the nearest valid one.
    top = std::clamp(top, 0, LastTop(h, m));
    if (top == m.top)
        return;
    m.top = top;
    UpdateScroll(h, m);
    InvalidateRect(h, nullptr, TRUE);
}

void VScroll(HWND h, ListBoxModel& m, WPARAM w)
{
    // The bar pages by all the visible rows, unlike the paging keys in KeyDown, which go one row
    // less.
    int page = VisibleCount(h, m);
    switch (LOWORD(w)) {
    case SB_LINEUP: ScrollTo(h, m, m.top - 1); break;
    case SB_LINEDOWN: ScrollTo(h, m, m.top + 1); break;
    case SB_PAGEUP: ScrollTo(h, m, m.top - page); break;
    case SB_PAGEDOWN: ScrollTo(h, m, m.top + page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(h, m, static_cast<SHORT>(HIWORD(w))); break;
    case SB_TOP: ScrollTo(h, m, 0); break;
    case SB_BOTTOM: ScrollTo(h, m, m.Count()); break;
    default: break;
    }
}

// Adding places a string by its order in a sorted list; inserting keeps the position asked for.
int Insert(HWND h, ListBoxModel& m, int index, LPARAM value, bool add)
{
    ListItem item;
    if (HasStrings(h))
        item.text = value ? reinterpret_cast<LPCWSTR>(value) : L"";
    else
        item.data = static_cast<ULONG_PTR>(value);
    bool sorted = add && (StyleOf(h) & LBS_SORT) && HasStrings(h);
    // Any position outside 0 to Count() means the end; LB_INSERTSTRING with -1 appends this way.
    if (index < 0 || index > m.Count())
        index = m.Count();
    // Steps past smaller and equal strings, so a duplicate lands after those already there: adding
    // "b" to a, b, c stops at c and gives index 2. This relies on the items already being in
    // order.
    if (sorted) {
        index = 0;
        while (index < m.Count() && CompareNoCase(m.items[static_cast<size_t>(index)].text, item.text) <= 0)
            ++index;
    }
    m.items.insert(m.items.begin() + index, item);
    // Keeps the caret on the same item when the new one goes in at or before it. A caret of -1 is
    // below every index and stays -1.
    if (m.caret >= index)
        ++m.caret;
    // Comes after the insertion, because Measure reads the item's data from the model, and before
    // UpdateScroll, which needs the height to count the visible items.
    if (StyleOf(h) & LBS_OWNERDRAWVARIABLE)
        m.items[static_cast<size_t>(index)].height = Measure(h, m, index);
    UpdateScroll(h, m);
    InvalidateRect(h, nullptr, TRUE);
    return index;
}

// Searches in a circle from the item after `after` and looks at `after` itself last. With 5 items
// and after = 3 the order is 4, 0, 1, 2, 3; a negative value starts at 0. An empty list skips the
// loop, so the remainder by n is not taken with n = 0.
int Find(ListBoxModel& m, int after, LPCWSTR text, bool exact)
{
    if (!text)
        return LB_ERR;
    int n = m.Count();
    for (int k = 1; k <= n; ++k) {
        int i = ((after < 0 ? -1 : after) + k) % n;
        const std::wstring& item = m.items[static_cast<size_t>(i)].text;
        if (exact ? EqualsNoCase(item, text) : StartsWithNoCase(item, text))
            return i;
    }
    return LB_ERR;
}

void PaintItem(HWND h, ListBoxModel& m, HDC dc, int index, const RECT& r)
{
    const ListItem& item = m.items[static_cast<size_t>(index)];
    bool focus = GetFocus() == h && index == m.caret;
    if (OwnerDrawn(h)) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = m.combo ? ODT_COMBOBOX : ODT_LISTBOX;
        dis.CtlID = OwnerId(h, m);
        dis.itemID = static_cast<UINT>(index);
        // Items are redrawn whole, so a change of selection or focus also reaches the owner as
        // ODA_DRAWENTIRE, with the new state in itemState.
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (item.selected ? ODS_SELECTED : 0) | (focus ? ODS_FOCUS : 0) |
                        (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
        // A combo box's items name the combo box, as its owner knows it.
        dis.hwndItem = m.combo ? m.combo : h;
        dis.hDC = dc;
        dis.rcItem = r;
        dis.itemData = item.data;
        if (HWND owner = OwnerOf(h, m))
            SendMessageW(owner, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    if (item.selected) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    } else {
        SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    }
    RECT t{r.left + 2, r.top, r.right - 2, r.bottom};
    // DT_NOPREFIX shows an ampersand in the text as itself instead of underlining the next letter.
    DrawTextW(dc, item.text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (focus) {
        RECT f = r;
        DrawFocusRect(dc, &f);
    }
}

void Paint(HWND h, ListBoxModel& m, HDC dc)
{
    RECT client;
    GetClientRect(h, &client);
    // A combo box's list asks the combo box, which may have moved the list to another parent.
    HBRUSH brush = m.combo ? reinterpret_cast<HBRUSH>(SendMessageW(m.combo, WM_CTLCOLORLISTBOX,
                                                                   reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)))
                           : ControlBrush(h, dc, WM_CTLCOLORLISTBOX);
    if (!brush)
        brush = GetSysColorBrush(COLOR_WINDOW);
    // WM_ERASEBKGND draws nothing, so this fill is what clears old pixels, including those under
    // the last item. The text is then drawn transparently to let the brush show through.
    FillRect(dc, &client, brush);
    HGDIOBJ oldFont = SelectObject(dc, FontOr(m.font));
    SetBkMode(dc, TRANSPARENT);
    RECT r;
    // Ends at the first item that starts below the client; a row cut by the bottom edge is still
    // painted.
    for (int i = m.top; i < m.Count() && ItemRect(h, m, i, &r) && r.top < client.bottom; ++i)
        PaintItem(h, m, dc, i, r);
    SelectObject(dc, oldFont);
}

// Selection by the user at `index`: Ctrl toggles in extended lists, Shift takes a range.
void UserSelect(HWND h, ListBoxModel& m, int index, bool toggle, bool range)
{
    if (!m.Valid(index) || (StyleOf(h) & LBS_NOSEL))
        return;
    DWORD style = StyleOf(h);
    // Without a toggle a multiple-selection list moves only its caret. This style is tested first,
    // so it wins when LBS_EXTENDEDSEL is set as well.
    if (style & LBS_MULTIPLESEL) {
        if (toggle)
            m.items[static_cast<size_t>(index)].selected = !m.items[static_cast<size_t>(index)].selected;
        m.caret = index;
    } else if ((style & LBS_EXTENDEDSEL) && range && m.Valid(m.anchor)) {
        // The range replaces the earlier selection and works in both directions: anchor 5 and
        // index 2 select 2 to 5. The anchor stays, so the next Shift selection starts from the
        // same item.
        int a = std::min(m.anchor, index), b = std::max(m.anchor, index);
        for (int i = 0; i < m.Count(); ++i)
            m.items[static_cast<size_t>(i)].selected = i >= a && i <= b;
        m.caret = index;
    } else if ((style & LBS_EXTENDEDSEL) && toggle) {
        m.items[static_cast<size_t>(index)].selected = !m.items[static_cast<size_t>(index)].selected;
        // The toggled item becomes the start of the next range even when it was just switched off.
        m.caret = m.anchor = index;
    } else {
        m.SelectOnly(index);
        m.anchor = index;
    }
    EnsureVisible(h, m, index);
    InvalidateRect(h, nullptr, TRUE);
}

void KeyDown(HWND h, ListBoxModel& m, WPARAM key)
{
    if (m.Count() == 0)
        return;
    int from = m.Valid(m.caret) ? m.caret : 0;
    RECT client;
    GetClientRect(h, &client);
    // One row less than fits, which keeps a row of the old view on screen: a client of 100 with
    // rows of 18 pages by 4.
    int page = std::max(1, static_cast<int>(client.bottom) / std::max(1, m.itemHeight) - 1);
    int to = from;
    switch (key) {
    case VK_UP: to = from - 1; break;
    // With no caret, `from` is already 0, so the first Down must stay there instead of skipping to
    // item 1.
    case VK_DOWN: to = m.Valid(m.caret) ? from + 1 : 0; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = m.Count() - 1; break;
    case VK_PRIOR: to = from - page; break;
    case VK_NEXT: to = from + page; break;
    case VK_SPACE:
        if (StyleOf(h) & LBS_MULTIPLESEL) {
            UserSelect(h, m, from, true, false);
            Notify(h, m, LBN_SELCHANGE);
        }
        return;
    default: return;
    }
    to = std::clamp(to, 0, m.Count() - 1);
    // A key that leads nowhere, such as Up on the first item, sends no notification. Current() is
    // compared too, because LB_SETCARETINDEX can put the caret on an item that is not selected.
    if (to == m.caret && !(StyleOf(h) & LBS_MULTIPLESEL) && m.Current() == to)
        return;
    // Here the keys move only the caret; the selection waits for Space, so no LBN_SELCHANGE is
    // sent.
    if (StyleOf(h) & LBS_MULTIPLESEL) {
        m.caret = to;
        EnsureVisible(h, m, to);
        InvalidateRect(h, nullptr, TRUE);
        return;
    }
    // GetKeyState sets the top bit while a key is down, which makes the SHORT negative.
    UserSelect(h, m, to, false, GetKeyState(VK_SHIFT) < 0);
    Notify(h, m, LBN_SELCHANGE);
}

// Typing a character selects the next item that starts with it.
void TypeChar(HWND h, ListBoxModel& m, wchar_t c)
{
    // Characters below the space, such as Enter, Escape and Backspace, are not searched for.
    if (c < L' ' || !HasStrings(h))
        return;
    wchar_t prefix[2] = {c, 0};
    // The search starts after the caret and wraps, so repeating a letter goes round the items that
    // begin with it. If the current item is the only match, it is found again and nothing is
    // reported.
    int found = Find(m, m.caret, prefix, false);
    if (found < 0 || found == m.Current())
        return;
    UserSelect(h, m, found, false, false);
    Notify(h, m, LBN_SELCHANGE);
}

void MouseDown(HWND h, ListBoxModel& m, WPARAM keys, POINT p, bool doubleClick)
{
    if (!m.combo && GetFocus() != h)
        SetFocus(h);
    RECT client;
    GetClientRect(h, &client);
    // A window that holds the capture also gets presses made outside it, so the point may lie on
    // the list's own scroll bar or anywhere else on the screen.
    if (m.combo && !PtInRect(&client, p)) {
        POINT screen = p;
        ClientToScreen(h, &screen);
        if (SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)) == HTVSCROLL) {
            // The dropped list's own bar scrolls it and leaves it open, holding the mouse again.
            DefWindowProcW(h, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(screen.x, screen.y));
            // The window may have been hidden or destroyed by the time the scrolling call returns.
            if (IsWindow(h) && IsWindowVisible(h))
                SetCapture(h);
            return;
        }
        // A press outside the dropped list closes it without a choice.
        SendMessageW(m.combo, WM_COMMAND, MAKEWPARAM(0, CBN_SELENDCANCEL), reinterpret_cast<LPARAM>(h));
        return;
    }
    int index = ItemFromPoint(h, m, p);
    // Set even if no item was hit: the press can still be dragged onto an item, and MouseUp still
    // has to finish a combo box's drop-down.
    m.tracking = true;
    m.changedSinceDown = false;
    SetCapture(h);
    if (index < 0)
        return;
    bool before = m.items[static_cast<size_t>(index)].selected;
    int current = m.Current();
    UserSelect(h, m, index, (keys & MK_CONTROL) || (StyleOf(h) & LBS_MULTIPLESEL), (keys & MK_SHIFT) != 0);
    // Both tests are needed. Toggling a later item may leave the first selected index alone, while
    // a plain click on item 5 with 2 and 5 selected leaves item 5 as it was but moves the first
    // selected index from 2 to 5.
    m.changedSinceDown = before != m.items[static_cast<size_t>(index)].selected || current != m.Current();
    if (doubleClick)
        Notify(h, m, LBN_DBLCLK);
}

void MouseUp(HWND h, ListBoxModel& m, POINT p)
{
    if (!m.tracking)
        return;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this window.
    // changedSinceDown is not touched by that message and is still good below.
    m.tracking = false;
    if (GetCapture() == h)
        ReleaseCapture();
    // One report covers the whole press, however many items the pointer crossed, and a combo box
    // gets it before the message that ends its drop-down.
    if (m.changedSinceDown)
        Notify(h, m, LBN_SELCHANGE);
    if (m.combo) {
        RECT client;
        GetClientRect(h, &client);
        // The combo box ends its drop-down: OK when the button came up over an item.
        bool onItem = PtInRect(&client, p) && ItemFromPoint(h, m, p) >= 0;
        SendMessageW(m.combo, WM_COMMAND, MAKEWPARAM(0, onItem ? CBN_SELENDOK : CBN_SELENDCANCEL),
                     reinterpret_cast<LPARAM>(h));
    }
}

// The caller's buffer must have room for the text and a terminating zero, which the returned
// length leaves out. Without strings it receives the item's value, and the result is that value's
// size.
LRESULT GetText(ListBoxModel& m, WPARAM w, LPARAM l, bool strings)
{
    int i = static_cast<int>(w);
    if (!m.Valid(i) || !l)
        return LB_ERR;
    const ListItem& item = m.items[static_cast<size_t>(i)];
    if (!strings) {
        *reinterpret_cast<ULONG_PTR*>(l) = item.data;
        return sizeof(ULONG_PTR);
    }
    std::copy(item.text.begin(), item.text.end(), reinterpret_cast<LPWSTR>(l));
    reinterpret_cast<LPWSTR>(l)[item.text.size()] = 0;
    return static_cast<LRESULT>(item.text.size());
}

LRESULT ListMessage(HWND h, ListBoxModel& m, UINT msg, WPARAM w, LPARAM l)
{
    // The cast brings an index of -1 back as -1. LB_SETSEL works the other way round, with the new
    // state in wParam and the index in lParam.
    int i = static_cast<int>(w);
    switch (msg) {
    case LB_ADDSTRING: return Insert(h, m, -1, l, true);
    case LB_INSERTSTRING: return Insert(h, m, i, l, false);
    case LB_DELETESTRING:
        if (!m.Valid(i))
            return LB_ERR;
        m.items.erase(m.items.begin() + i);
        // Removing the only item makes this -1, the value for no caret.
        if (m.caret >= m.Count())
            m.caret = m.Count() - 1;
        // The inner max keeps the upper bound at 0 for an emptied list, since std::clamp needs its
        // bounds in order.
        m.top = std::clamp(m.top, 0, std::max(0, m.Count() - 1));
        UpdateScroll(h, m);
        InvalidateRect(h, nullptr, TRUE);
        return m.Count();
    case LB_RESETCONTENT:
        m.items.clear();
        m.caret = m.anchor = -1;
        m.top = 0;
        UpdateScroll(h, m);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETCOUNT: return m.Count();
    case LB_GETTEXT: return GetText(m, w, l, HasStrings(h));
    case LB_GETTEXTLEN:
        if (!m.Valid(i))
            return LB_ERR;
        return HasStrings(h) ? static_cast<LRESULT>(m.items[static_cast<size_t>(i)].text.size()) : sizeof(ULONG_PTR);
    case LB_GETITEMDATA:
        return m.Valid(i) ? static_cast<LRESULT>(m.items[static_cast<size_t>(i)].data) : LB_ERR;
    case LB_SETITEMDATA:
        if (!m.Valid(i))
            return LB_ERR;
        m.items[static_cast<size_t>(i)].data = static_cast<ULONG_PTR>(l);
        return 0;
    // Several items may be selected in a multiple-selection list, so it answers with the caret.
    case LB_GETCURSEL: return MultiSel(h) ? m.caret : m.Current();
    case LB_SETCURSEL:
        if (MultiSel(h))
            return LB_ERR;
        // Any invalid index clears the selection and the caret, and the result is then LB_ERR,
        // also for the usual -1.
        m.SelectOnly(m.Valid(i) ? i : -1);
        EnsureVisible(h, m, i);
        InvalidateRect(h, nullptr, TRUE);
        return m.Valid(i) ? i : LB_ERR;
    case LB_GETSEL: return m.Valid(i) ? (m.items[static_cast<size_t>(i)].selected ? 1 : 0) : LB_ERR;
    case LB_SETSEL: {
        if (!MultiSel(h))
            return LB_ERR;
        int index = static_cast<int>(l);
        // An index of -1 sets the state of all items; caret and anchor stay where they are.
        for (int k = 0; k < m.Count(); ++k)
            if (index == -1 || k == index)
                m.items[static_cast<size_t>(k)].selected = w != 0;
        InvalidateRect(h, nullptr, TRUE);
        return index == -1 || m.Valid(index) ? 0 : LB_ERR;
    }
    case LB_SELITEMRANGE:
        // Both ends are included, and a range reaching past the last item is cut off there.
        for (int k = LOWORD(l); k <= HIWORD(l) && k < m.Count(); ++k)
            m.items[static_cast<size_t>(k)].selected = w != 0;
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETSELCOUNT: {
        if (!MultiSel(h))
            return LB_ERR;
        int n = 0;
        for (auto& item : m.items)
            n += item.selected ? 1 : 0;
        return n;
    }
    case LB_GETSELITEMS: {
        auto* out = reinterpret_cast<int*>(l);
        int n = 0;
        // `i` is the capacity of the caller's array, so copying stops when it is full. The indices
        // come out in ascending order.
        for (int k = 0; k < m.Count() && n < i && out; ++k)
            if (m.items[static_cast<size_t>(k)].selected)
                out[n++] = k;
        return n;
    }
    case LB_FINDSTRING: return Find(m, i, reinterpret_cast<LPCWSTR>(l), false);
    case LB_FINDSTRINGEXACT: return Find(m, i, reinterpret_cast<LPCWSTR>(l), true);
    case LB_SELECTSTRING: {
        int found = Find(m, i, reinterpret_cast<LPCWSTR>(l), false);
        // A failed search leaves the selection as it was.
        if (found >= 0) {
            m.SelectOnly(found);
            EnsureVisible(h, m, found);
            InvalidateRect(h, nullptr, TRUE);
        }
        return found;
    }
    case LB_GETTOPINDEX: return m.top;
    case LB_SETTOPINDEX:
        // Index 0 is accepted even in an empty list, where Valid(0) is false.
        if (!m.Valid(i) && i != 0)
            return LB_ERR;
        m.top = i;
        UpdateScroll(h, m);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETCARETINDEX: return m.caret;
    case LB_SETCARETINDEX:
        if (!m.Valid(i))
            return LB_ERR;
        m.caret = i;
        EnsureVisible(h, m, i);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETITEMHEIGHT: return (StyleOf(h) & LBS_OWNERDRAWVARIABLE) && m.Valid(i) ? HeightOf(m, i) : m.itemHeight;
    case LB_SETITEMHEIGHT:
        // A height of 0 is refused, because HeightOf would read it as not set.
        if (LOWORD(l) == 0 || LOWORD(l) > 255)
            return LB_ERR;
        if ((StyleOf(h) & LBS_OWNERDRAWVARIABLE) && m.Valid(i))
            m.items[static_cast<size_t>(i)].height = LOWORD(l);
        else
            m.itemHeight = LOWORD(l);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case LB_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        if (!r || !m.Valid(i))
            return LB_ERR;
        // An item above the top gets a rectangle of no width just over the client, such as {0,
        // -18, 0, 0}.
        if (!ItemRect(h, m, i, r))
            *r = RECT{0, -HeightOf(m, i), 0, 0};
        return 0;
    }
    case LB_ITEMFROMPOINT: {
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        int index = ItemFromPoint(h, m, p);
        // A high word of 1 says that no item lies under the point; the low word then names the
        // last item, or 0 in an empty list.
        return index < 0 ? MAKELRESULT(std::max(0, m.Count() - 1), 1) : MAKELRESULT(index, 0);
    }
    case LB_SETCOMBOOWNER_PRIVATE:
        m.combo = reinterpret_cast<HWND>(w);
        // The question now goes to the combo box's owner and names the combo box, so an earlier
        // answer may no longer hold.
        if (StyleOf(h) & LBS_OWNERDRAWFIXED)
            m.itemHeight = Measure(h, m, 0);
        return 0;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_NCCREATE) {
        ListBoxModel* model = CreateControlState<ListBoxModel>(h, kListState);
        wchar_t cls[16] = {};
        GetClassNameW(h, cls, 16);
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        model->hasVScroll = (cs->style & WS_VSCROLL) != 0;
        // Only this class takes its creation parameter as the combo box; for a plain list box the
        // parameter is the caller's own and is not read.
        if (EqualsNoCase(cls, L"ComboLBox"))
            model->combo = static_cast<HWND>(cs->lpCreateParams);
        return DefWindowProcW(h, msg, w, l);
    }
    ListBoxModel* m = Model(h);
    // Windows sends WM_GETMINMAXINFO before WM_NCCREATE, when there is no model yet.
    if (!m)
        return DefWindowProcW(h, msg, w, l);
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    switch (msg) {
    case WM_CREATE:
        m->itemHeight = FontLineHeight(h, m->font) + 2;
        // A fixed owner-drawn list asks for one height, with index 0, before any item exists.
        if (StyleOf(h) & LBS_OWNERDRAWFIXED)
            m->itemHeight = Measure(h, *m, 0);
        return 0;
    case WM_NCDESTROY:
        DestroyControlState<ListBoxModel>(h, kListState);
        return DefWindowProcW(h, msg, w, l);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        Paint(h, *m, dc);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        m->font = reinterpret_cast<HFONT>(w);
        // An owner-drawn list keeps its height when the font changes.
        if (!OwnerDrawn(h))
            m->itemHeight = FontLineHeight(h, m->font) + 2;
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(m->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
        InvalidateRect(h, nullptr, TRUE);
        Notify(h, *m, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(h, nullptr, TRUE);
        Notify(h, *m, LBN_KILLFOCUS);
        return 0;
    case WM_KEYDOWN: KeyDown(h, *m, w); return 0;
    case WM_CHAR: TypeChar(h, *m, static_cast<wchar_t>(w)); return 0;
    case WM_LBUTTONDOWN: MouseDown(h, *m, w, p, false); return 0;
    case WM_LBUTTONDBLCLK: MouseDown(h, *m, w, p, true); return 0;
    case WM_MOUSEMOVE:
        // Dragging carries the selection along only in single-selection lists. Once set,
        // changedSinceDown stays set even if the pointer returns to the first item, so the release
        // still reports.
        if (m->tracking && !MultiSel(h)) {
            int index = ItemFromPoint(h, *m, p);
            if (index >= 0 && index != m->Current()) {
                UserSelect(h, *m, index, false, false);
                m->changedSinceDown = true;
            }
        }
        return 0;
    case WM_LBUTTONUP: MouseUp(h, *m, p); return 0;
    // Losing the capture ends the drag; a later button release then finds tracking off and reports
    // nothing.
    case WM_CAPTURECHANGED: m->tracking = false; return 0;
    // Three items per wheel notch, upwards for a positive delta: from top 10, a delta of 120 leads
    // to 7.
    case WM_MOUSEWHEEL: ScrollTo(h, *m, m->top - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3); return 0;
    case WM_VSCROLL: VScroll(h, *m, w); return 0;
    case WM_SIZE:
        // Grown, the list shows the items above its top rather than empty rows under the last.
        if (m->top > LastTop(h, *m)) {
            m->top = LastTop(h, *m);
            InvalidateRect(h, nullptr, TRUE);
        }
        // The page depends on the client's height, so the bar is refreshed even when the top
        // stays.
        UpdateScroll(h, *m);
        return DefWindowProcW(h, msg, w, l);
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return ListMessage(h, *m, msg, w, l);
    }
}

} // namespace

void RegisterListBoxClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // Without CS_DBLCLKS no WM_LBUTTONDBLCLK would arrive, and so no LBN_DBLCLK would be sent.
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = ListBoxProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_LISTBOX;
    RegisterClassExW(&wc);
    wc.lpszClassName = L"ComboLBox";
    // Added after the first registration, so only the drop-down list gets the shadow and the saved
    // background.
    wc.style |= CS_DROPSHADOW | CS_SAVEBITS;
    RegisterClassExW(&wc);
}

} // namespace gui
