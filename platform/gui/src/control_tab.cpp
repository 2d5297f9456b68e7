// The tab control class: one row of tabs above a display area; the user's changes are offered
// with TCN_SELCHANGING (TRUE refuses) and announced with TCN_SELCHANGE.
#include "control_common.h"

#include "gui/commctrl.h"

#include <vector>

namespace gui {

namespace {

constexpr wchar_t kTabState[] = L"gui.tab";
constexpr int kPadding = 6;

struct TabItem {
    std::wstring text;
    LPARAM param = 0;
    DWORD state = 0;
    int image = -1;
};

// cur and focus are indices into items, with -1 for none. A fixed size of 0 means that dimension
// is worked out from the font and the text. The font is borrowed from whoever sent WM_SETFONT;
// nothing here deletes it.
struct TabState {
    std::vector<TabItem> items;
    int cur = -1;
    int focus = -1;
    HFONT font = nullptr;
    SIZE fixed{0, 0};
};


int Count(const TabState& s)
{
    return static_cast<int>(s.items.size());
}

// A height from TCM_SETITEMSIZE wins. A zero height falls back to the font's line plus padding, so
// a 16-pixel line gives a 22-pixel row.
int RowHeight(HWND h, TabState& s)
{
    return s.fixed.cy > 0 ? s.fixed.cy : FontLineHeight(h, s.font) + kPadding;
}

// Works out a tab's place from scratch by adding up the widths of the tabs before it, starting at
// x = 2. Nothing is cached, so a new text, font or size needs no more than a repaint. Widths of 40
// and 50 put index 1 at 42 to 92. A bad index returns false and leaves out untouched.
bool ItemRect(HWND h, TabState& s, int index, RECT* out)
{
    if (index < 0 || index >= Count(s))
        return false;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOr(s.font));
    int x = 2;
    int width = 0;
    for (int i = 0; i <= index; ++i) {
        const std::wstring& t = s.items[static_cast<size_t>(i)].text;
        // The measurement depends on the font selected into dc above. Padding goes on both sides,
        // so 30 pixels of text make a 42-pixel tab.
        width = (StyleOf(h) & TCS_FIXEDWIDTH) && s.fixed.cx > 0 ? s.fixed.cx : TextWidth(dc, t, t.size()) + 2 * kPadding;
        if (i < index)
            x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    *out = RECT{x, 2, x + width, 2 + RowHeight(h, s)};
    return true;
}

int HitTest(HWND h, TabState& s, POINT p)
{
    RECT r;
    for (int i = 0; i < Count(s); ++i)
        if (ItemRect(h, s, i, &r) && PtInRect(&r, p))
            return i;
    return -1;
}

// A change by the user; false when the parent refused it.
bool UserSelect(HWND h, TabState& s, int index)
{
    if (index < 0 || index >= Count(s) || index == s.cur)
        return false;
    // The parent is asked before anything changes. Its handler may also destroy the control, so
    // the handle is tested before s is written to.
    if (NotifyParent(h, TCN_SELCHANGING, nullptr) != 0 || !IsWindow(h))
        return false;
    // The state changes before TCN_SELCHANGE goes out, so a parent that sends TCM_GETCURSEL from
    // its handler gets the new index.
    s.cur = s.focus = index;
    InvalidateRect(h, nullptr, TRUE);
    NotifyParent(h, TCN_SELCHANGE, nullptr);
    return true;
}

void Paint(HWND h, TabState& s, HDC dc)
{
    RECT client;
    GetClientRect(h, &client);
    FillRect(dc, &client, ControlBrush(h, dc, WM_CTLCOLORDLG));
    RECT body{0, RowHeight(h, s) + 2, client.right, client.bottom};
    DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
    HGDIOBJ old = SelectObject(dc, FontOr(s.font));
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < Count(s); ++i) {
        RECT r;
        ItemRect(h, s, i, &r);
        // Growing the selected tab by 2 pixels moves its bottom over the top edge of the body. As
        // no bottom edge is drawn, the tab and the display area look joined.
        if (i == s.cur)
            InflateRect(&r, 2, 2);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &r, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        DrawTextW(dc, s.items[static_cast<size_t>(i)].text.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        if (i == s.focus && GetFocus() == h) {
            InflateRect(&r, -2, -2);
            DrawFocusRect(dc, &r);
        }
    }
    SelectObject(dc, old);
}

// Fields that the mask doesn't name keep their old value, so the same routine serves a freshly
// made item and a partial update of an existing one.
void StoreItem(TabItem& item, const TCITEMW& in)
{
    if ((in.mask & TCIF_TEXT) && in.pszText)
        item.text = in.pszText;
    if (in.mask & TCIF_PARAM)
        item.param = in.lParam;
    if (in.mask & TCIF_IMAGE)
        item.image = in.iImage;
    if (in.mask & TCIF_STATE)
        item.state = (item.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
}

LRESULT TabMessage(HWND h, TabState& s, UINT msg, WPARAM w, LPARAM l)
{
    int i = static_cast<int>(w);
    switch (msg) {
    case TCM_INSERTITEMW: {
        auto* in = reinterpret_cast<const TCITEMW*>(l);
        if (!in || i < 0)
            return -1;
        i = std::min(i, Count(s));
        TabItem item;
        StoreItem(item, *in);
        s.items.insert(s.items.begin() + i, item);
        // An insertion at or before the selected tab pushes that tab to the right, and cur follows
        // it: cur 2 with an insertion at 1 becomes 3.
        if (s.cur >= i)
            ++s.cur;
        if (s.cur < 0)
            s.cur = s.focus = 0;
        InvalidateRect(h, nullptr, TRUE);
        return i;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
        auto* io = reinterpret_cast<TCITEMW*>(l);
        if (!io || i < 0 || i >= Count(s))
            return FALSE;
        TabItem& item = s.items[static_cast<size_t>(i)];
        if (msg == TCM_SETITEMW) {
            StoreItem(item, *io);
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        if ((io->mask & TCIF_TEXT) && io->pszText && io->cchTextMax > 0) {
            size_t n = std::min(item.text.size(), static_cast<size_t>(io->cchTextMax) - 1);
            std::copy_n(item.text.begin(), n, io->pszText);
            io->pszText[n] = 0;
        }
        if (io->mask & TCIF_PARAM)
            io->lParam = item.param;
        if (io->mask & TCIF_IMAGE)
            io->iImage = item.image;
        if (io->mask & TCIF_STATE)
            io->dwState = item.state & io->dwStateMask;
        return TRUE;
    }
    case TCM_GETITEMCOUNT: return Count(s);
    case TCM_DELETEITEM:
        if (i < 0 || i >= Count(s))
            return FALSE;
        s.items.erase(s.items.begin() + i);
        // Deleting the selected tab leaves no selection, and the parent isn't notified. Deleting
        // an earlier one shifts the index with its item: cur 3 becomes 2 when tab 1 goes.
        if (s.cur == i)
            s.cur = -1;
        else if (s.cur > i)
            --s.cur;
        s.focus = s.cur;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s.items.clear();
        s.cur = s.focus = -1;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
    case TCM_GETCURSEL: return s.cur;
    case TCM_SETCURSEL: {
        if (i < 0 || i >= Count(s))
            return -1;
        int old = s.cur;
        s.cur = s.focus = i;
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case TCM_GETCURFOCUS: return s.focus;
    // Unlike TCM_SETCURSEL, which selects without a notification, this takes the user's path, so
    // the parent is asked and may refuse.
    case TCM_SETCURFOCUS: UserSelect(h, s, i); return 0;
    case TCM_GETITEMRECT: return l && ItemRect(h, s, i, reinterpret_cast<RECT*>(l));
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(l);
        if (!info)
            return -1;
        int hit = HitTest(h, s, info->pt);
        info->flags = hit < 0 ? TCHT_NOWHERE : TCHT_ONITEM;
        return hit;
    }
    case TCM_ADJUSTRECT: {
        auto* r = reinterpret_cast<RECT*>(l);
        if (!r)
            return 0;
        // With a row of 22 pixels top is 24, so going from window to display area moves the top
        // edge by 26 and the other edges by 4. A sign of -1 undoes exactly that.
        int top = RowHeight(h, s) + 2;
        // FALSE: the display area of a window rectangle; TRUE: the window rectangle of a display area.
        int sign = w ? -1 : 1;
        r->left += sign * 4;
        r->right -= sign * 4;
        r->top += sign * (top + 2);
        r->bottom -= sign * 4;
        return 0;
    }
    case TCM_SETITEMSIZE: {
        LRESULT old = MAKELRESULT(s.fixed.cx, s.fixed.cy);
        s.fixed = SIZE{LOWORD(l), HIWORD(l)};
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT CALLBACK TabProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    TabState* s = ControlStateFor<TabState>(h, msg, kTabState);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, *s, dc); });
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(w);
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_LBUTTONDOWN: {
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        int hit = HitTest(h, *s, p);
        if (hit >= 0) {
            if (!(StyleOf(h) & TCS_FOCUSNEVER))
                SetFocus(h);
            // A click on the selected tab is no change and UserSelect would turn it down, so the
            // parent gets NM_CLICK instead.
            if (hit != s->cur)
                UserSelect(h, *s, hit);
            else
                NotifyParent(h, NM_CLICK, nullptr);
        }
        return 0;
    }
    case WM_RBUTTONUP: NotifyParent(h, NM_RCLICK, nullptr); return 0;
    case WM_KEYDOWN: {
        NMTCKEYDOWN key{};
        key.wVKey = static_cast<WORD>(w);
        key.flags = static_cast<UINT>(l);
        // The parent hears of the key before the selection moves. At either end UserSelect rejects
        // the index, such as -1 to the left of tab 0.
        NotifyParent(h, TCN_KEYDOWN, &key.hdr);
        if (w == VK_LEFT)
            UserSelect(h, *s, s->cur - 1);
        else if (w == VK_RIGHT)
            UserSelect(h, *s, s->cur + 1);
        return 0;
    }
    // Without this answer a dialog would use the arrow keys to move between its controls, and
    // WM_KEYDOWN wouldn't see them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    default: return TabMessage(h, *s, msg, w, l);
    }
}

} // namespace

void RegisterTabClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = TabProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_TABCONTROLW;
    RegisterClassExW(&wc);
}

} // namespace gui
