// The "ComboBox" class: a selection field (an edit for CBS_DROPDOWN, drawn for CBS_DROPDOWNLIST)
// over a "ComboLBox" list that drops down as a popup window.
#include "control_common.h"
#include "control_glyphs.h"
#include "control_listbox_model.h"

#include "gui/standard_controls.h"

namespace gui {

namespace {

constexpr wchar_t kComboState[] = L"gui.combobox";
constexpr int kEditId = 1001;

// One record per combo box window, created at WM_NCCREATE and freed at WM_NCDESTROY. Items and the
// current selection are not kept here; the list window holds them and is asked each time.
struct ComboState {
    // Null for a drop-down list, so a test of this handle is how the code tells the two kinds
    // apart when it passes on text, focus and edit messages.
    HWND edit = nullptr;
    HWND list = nullptr;
    HFONT font = nullptr;
    int droppedHeight = 100;
    int droppedWidth = 0;
    bool dropped = false;
    // True while SyncEdit writes to the edit, so that ChildCommand drops the change notifications
    // this write causes.
    bool settingText = false;
    bool focused = false;
    int selectionAtDrop = -1;
};

ComboState* State(HWND h)
{
    return ControlState<ComboState>(h, kComboState);
}

// The low two style bits hold the kind. CBS_SIMPLE is handled as CBS_DROPDOWN, so it too gets an
// edit and a list that opens and closes.
DWORD Kind(HWND h)
{
    DWORD k = StyleOf(h) & 3;
    return k == CBS_SIMPLE ? CBS_DROPDOWN : k;
}

// The painted button, the click test and the edit's width all use this value, so they have to
// change together. 17 is the fallback when the system metric is zero or negative.
int ButtonWidth()
{
    return GetSystemMetrics(SM_CXVSCROLL) > 0 ? GetSystemMetrics(SM_CXVSCROLL) : 17;
}

LRESULT ToList(ComboState& s, UINT msg, WPARAM w, LPARAM l)
{
    return SendMessageW(s.list, msg, w, l);
}

int CurSel(ComboState& s)
{
    return static_cast<int>(ToList(s, LB_GETCURSEL, 0, 0));
}

// Returns an empty string when the list reports an error, as for index -1 with nothing selected.
std::wstring ItemText(ComboState& s, int index)
{
    LRESULT n = ToList(s, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (n < 0)
        return std::wstring();
    // Room beyond the reported length covers the terminator that LB_GETTEXT writes; the resize
    // below then cuts the string to the characters copied, so a length of 5 gives a buffer of 13
    // and a result of 5.
    std::wstring text(static_cast<size_t>(n) + 8, L'\0');
    LRESULT got = ToList(s, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return text;
}

// Items of an owner-drawn box without CBS_HASSTRINGS are only the application's values, so there
// is no text to show in the edit or to search by a typed letter.
bool HasStrings(HWND h)
{
    return !(StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (StyleOf(h) & CBS_HASSTRINGS);
}

// The edit shows the selected item; the combo box's own change is not reported as an edit change.
void SyncEdit(HWND h, ComboState& s)
{
    if (s.edit && HasStrings(h)) {
        s.settingText = true;
        SetWindowTextW(s.edit, ItemText(s, CurSel(s)).c_str());
        SendMessageW(s.edit, EM_SETSEL, 0, -1);
        s.settingText = false;
    }
    InvalidateRect(h, nullptr, TRUE);
}

// The dropped list is as tall as its items (a three-item list needs no scroll bar), at most
// the height the control was made with.
int DroppedListHeight(ComboState& s)
{
    RECT window{}, client{};
    GetWindowRect(s.list, &window);
    GetClientRect(s.list, &client);
    int frame = (window.bottom - window.top) - (client.bottom - client.top);
    auto count = static_cast<int>(SendMessageW(s.list, LB_GETCOUNT, 0, 0));
    int items = 0;
    // An empty list still counts as one row, and a height of zero or an error counts as 1 pixel.
    // With a limit of 100, a border of 2 in all and items of 16, three items give 48 + 2 = 50; ten
    // items stop the loop at 112 and are cut to 100.
    for (int i = 0; i < std::max(count, 1) && items < s.droppedHeight; ++i)
        items += std::max(1, static_cast<int>(SendMessageW(s.list, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0)));
    return std::min(s.droppedHeight, items + std::max(frame, 0));
}

// Field and open list together, in screen coordinates. A field 120 wide with droppedWidth 200
// gives a rectangle 200 wide; with 80 it stays 120.
RECT DroppedRect(HWND h, ComboState& s)
{
    RECT r;
    GetWindowRect(h, &r);
    if (s.droppedWidth > r.right - r.left)
        r.right = r.left + s.droppedWidth;
    r.bottom += DroppedListHeight(s);
    return r;
}

void ShowDropDown(HWND h, ComboState& s, bool show)
{
    if (show == s.dropped)
        return;
    if (show) {
        // Sent before anything is measured, so a parent that fills the list in its handler gets
        // the right height and starting selection. The handler may also destroy the box, and `s`
        // with it, hence the check that follows.
        NotifyCommand(h, CBN_DROPDOWN);
        if (!IsWindow(h))
            return;
        RECT r = DroppedRect(h, s);
        RECT field;
        GetWindowRect(h, &field);
        s.dropped = true;
        s.selectionAtDrop = CurSel(s);
        if (GetAncestor(s.list, GA_PARENT) == GetDesktopWindow())
            SetWindowPos(s.list, HWND_TOPMOST, r.left, field.bottom, r.right - r.left, r.bottom - field.bottom,
                         SWP_NOACTIVATE | SWP_SHOWWINDOW);
        else // an owner put the list into a frame of its own, which places it
            ShowWindow(s.list, SW_SHOWNA);
        // With the capture the list also receives clicks outside its own window while it is open.
        SetCapture(s.list);
        // The list paints (and asks for its colours) as it opens.
        UpdateWindow(s.list);
    } else {
        // Cleared before the capture is released, so if the list reacts to losing it with a
        // cancel, EndDropDown finds the box closed and returns at once.
        s.dropped = false;
        if (GetCapture() == s.list)
            ReleaseCapture();
        ShowWindow(s.list, SW_HIDE);
        NotifyCommand(h, CBN_CLOSEUP);
    }
    InvalidateRect(h, nullptr, TRUE);
}

// Ends the drop-down by choice (`ok`) or cancel; a cancel brings the selection of the drop back.
void EndDropDown(HWND h, ComboState& s, bool ok)
{
    if (!s.dropped)
        return;
    NotifyCommand(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    // Restoring sends no CBN_SELCHANGE. If the selection has not moved, the edit is left alone, so
    // typed text survives a cancel.
    if (!ok && CurSel(s) != s.selectionAtDrop) {
        ToList(s, LB_SETCURSEL, static_cast<WPARAM>(s.selectionAtDrop), 0);
        SyncEdit(h, s);
    }
    ShowDropDown(h, s, false);
}

// The user moved the selection (keys on the closed box, or the list): CBN_SELCHANGE after the text follows.
void UserSelected(HWND h, ComboState& s)
{
    SyncEdit(h, s);
    NotifyCommand(h, CBN_SELCHANGE);
}

// Handles keys sent to the box itself and those ComboEditProc passes on. Opening and closing keys
// are tested before the arrows, since Alt+Up and Alt+Down must not move the selection.
void KeyDown(HWND h, ComboState& s, WPARAM key)
{
    bool alt = GetKeyState(VK_MENU) < 0;
    if (key == VK_F4 || (alt && (key == VK_DOWN || key == VK_UP))) {
        if (s.dropped)
            EndDropDown(h, s, true);
        else
            ShowDropDown(h, s, true);
        return;
    }
    if (s.dropped && (key == VK_RETURN || key == VK_ESCAPE)) {
        EndDropDown(h, s, key == VK_RETURN);
        return;
    }
    if (key == VK_UP || key == VK_DOWN || key == VK_HOME || key == VK_END || key == VK_PRIOR || key == VK_NEXT) {
        int before = CurSel(s);
        int count = static_cast<int>(ToList(s, LB_GETCOUNT, 0, 0));
        // Also keeps std::clamp below valid, as its upper bound would be -1 for an empty list.
        if (count == 0)
            return;
        int to = before;
        if (key == VK_UP) to = before - 1;
        else if (key == VK_DOWN) to = before + 1;
        else if (key == VK_HOME || key == VK_PRIOR) to = 0;
        else to = count - 1;
        // With nothing selected (-1), Up gives -2 and Down gives 0; both end at item 0. Up at the
        // first item or Down at the last gives `before` again, and no CBN_SELCHANGE is sent.
        to = std::clamp(to, 0, count - 1);
        if (to == before)
            return;
        ToList(s, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
        UserSelected(h, s);
    }
}

// Drop-down lists search by the typed character: the next item starting with it.
void TypeChar(HWND h, ComboState& s, wchar_t c)
{
    // Values below the space are control characters, such as those WM_CHAR brings for Enter, Esc
    // and Tab. A box with an edit takes typing there instead.
    if (c < L' ' || Kind(h) != CBS_DROPDOWNLIST || !HasStrings(h))
        return;
    wchar_t prefix[2] = {c, 0};
    // LB_FINDSTRING starts after the given index and wraps round, so typing the same letter again
    // steps through the items that begin with it. Getting the current item back means there is no
    // other match.
    LRESULT found = ToList(s, LB_FINDSTRING, static_cast<WPARAM>(CurSel(s)), reinterpret_cast<LPARAM>(prefix));
    if (found < 0 || found == CurSel(s))
        return;
    ToList(s, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
    UserSelected(h, s);
}

void PaintField(HWND h, ComboState& s, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    HBRUSH brush = ControlBrush(h, dc, Kind(h) == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
    FillRect(dc, &r, brush);
    DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
    // In a client area 200 wide with a 17 pixel button this spans 181 to 198, and the text area
    // below ends at 180, where the edit also ends.
    RECT button{r.right - ButtonWidth() - 2, r.top + 2, r.right - 2, r.bottom - 2};
    FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &button, s.dropped ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT inside = button;
    InflateRect(&inside, -2, -2);
    if (s.dropped)
        OffsetRect(&inside, 1, 1);
    DrawArrowGlyph(dc, inside, ArrowDirection::Down, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (Kind(h) != CBS_DROPDOWNLIST)
        return;
    RECT field{r.left + 3, r.top + 3, button.left - 1, r.bottom - 3};
    int sel = CurSel(s);
    if (StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemID = static_cast<UINT>(sel);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = ODS_COMBOBOXEDIT | (s.focused && !s.dropped ? ODS_SELECTED | ODS_FOCUS : 0) |
                        (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = field;
        dis.itemData = sel >= 0 ? static_cast<ULONG_PTR>(ToList(s, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0)) : 0;
        SendMessageW(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        return;
    }
    HGDIOBJ oldFont = SelectObject(dc, FontOr(s.font));
    SetBkMode(dc, TRANSPARENT);
    if (s.focused && !s.dropped) {
        FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    std::wstring text = ItemText(s, sel);
    RECT t{field.left + 1, field.top, field.right, field.bottom};
    DrawTextW(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, oldFont);
}

constexpr wchar_t kEditProcProp[] = L"gui.combobox.editproc";

// Keys that work the list (Up, Down, F4, Alt+Up/Down) go from the field's edit to the combo box.
LRESULT CALLBACK ComboEditProc(HWND e, UINT msg, WPARAM w, LPARAM l)
{
    auto old = reinterpret_cast<WNDPROC>(GetPropW(e, kEditProcProp));
    HWND combo = GetParent(e);
    bool dropped = SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
    bool closeKey = w == VK_RETURN || w == VK_ESCAPE;
    // Home, End, Page Up and Page Down are not listed and so keep their meaning in the edit. Enter
    // and Esc go to the combo box only while the list is open.
    bool listKey = (msg == WM_KEYDOWN && (w == VK_UP || w == VK_DOWN || w == VK_F4 || (dropped && closeKey))) ||
                   (msg == WM_SYSKEYDOWN && (w == VK_UP || w == VK_DOWN));
    if (listKey)
        return SendMessageW(combo, msg, w, l);
    LRESULT result = old ? CallWindowProcW(old, e, msg, w, l) : DefWindowProcW(e, msg, w, l);
    if (msg == WM_GETDLGCODE && dropped) {
        // Enter and Esc close an open list instead of the dialog.
        const MSG* key = reinterpret_cast<const MSG*>(l);
        if (key && key->message == WM_KEYDOWN && (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE))
            result |= DLGC_WANTALLKEYS;
    }
    return result;
}

void Create(HWND h, ComboState& s, const CREATESTRUCTW& cs)
{
    // No font has been set yet, so this measures the default GUI font. A line height of 13 gives a
    // field of 21; a creation height of 121 then leaves 100 for the list, while one of 21 gives
    // the minimum of 84.
    int field = FontLineHeight(h, s.font) + 8;
    s.droppedHeight = std::max(cs.cy - field, field * 4);
    // The two owner-draw bits have the same values in CBS_ and LBS_ styles and pass through as
    // they are; the sort and strings bits differ and are mapped one by one.
    DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | (cs.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) |
                      ((cs.style & CBS_SORT) ? LBS_SORT : 0) | ((cs.style & CBS_HASSTRINGS) ? LBS_HASSTRINGS : 0);
    // A popup owned by the box, not a child, so the list can reach beyond the box and its parent.
    s.list = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"ComboLBox", L"", listStyle, 0, 0,
                             cs.cx, s.droppedHeight, h, nullptr, nullptr, h);
    if (Kind(h) == CBS_DROPDOWN)
        s.edit = CreateWindowExW(0, WC_EDIT, L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3,
                                 std::max(1, cs.cx - ButtonWidth() - 6), field - 6, h,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    if (s.edit)
        SetPropW(s.edit, kEditProcProp,
                 reinterpret_cast<HANDLE>(SetWindowLongPtrW(s.edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboEditProc))));
    // The window is the field only; the template's height was the dropped height.
    SetWindowPos(h, nullptr, 0, 0, cs.cx, field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Notifications from the edit and the list, turned into the combo box's own.
LRESULT ChildCommand(HWND h, ComboState& s, WPARAM w, LPARAM l)
{
    HWND from = reinterpret_cast<HWND>(l);
    WORD code = HIWORD(w);
    if (from == s.edit) {
        if (s.settingText)
            return 0;
        if (code == EN_UPDATE)
            NotifyCommand(h, CBN_EDITUPDATE);
        else if (code == EN_CHANGE)
            NotifyCommand(h, CBN_EDITCHANGE);
        else if (code == EN_SETFOCUS && !s.focused) {
            s.focused = true;
            NotifyCommand(h, CBN_SETFOCUS);
        } else if (code == EN_KILLFOCUS && s.focused && GetFocus() != h) {
            s.focused = false;
            if (s.dropped)
                EndDropDown(h, s, false);
            NotifyCommand(h, CBN_KILLFOCUS);
        }
        return 0;
    }
    if (from == s.list) {
        if (code == LBN_SELCHANGE)
            UserSelected(h, s);
        else if (code == LBN_DBLCLK)
            NotifyCommand(h, CBN_DBLCLK);
        else if (code == CBN_SELENDOK || code == CBN_SELENDCANCEL)
            EndDropDown(h, s, code == CBN_SELENDOK);
    }
    return 0;
}

// Item messages go to the list under their LB_ names, and its results can be returned unchanged
// because LB_ERR and CB_ERR are both -1. Where a message changes the selection, SyncEdit refreshes
// the field but CBN_SELCHANGE is not sent; that is left to UserSelected.
LRESULT ComboMessage(HWND h, ComboState& s, UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case CB_ADDSTRING: return ToList(s, LB_ADDSTRING, w, l);
    case CB_INSERTSTRING: return ToList(s, LB_INSERTSTRING, w, l);
    case CB_DELETESTRING: return ToList(s, LB_DELETESTRING, w, l);
    case CB_RESETCONTENT:
        ToList(s, LB_RESETCONTENT, 0, 0);
        SyncEdit(h, s);
        return CB_OKAY;
    case CB_GETCOUNT: return ToList(s, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return CurSel(s);
    case CB_SETCURSEL: {
        LRESULT r = ToList(s, LB_SETCURSEL, w, 0);
        SyncEdit(h, s);
        return r;
    }
    case CB_GETLBTEXT: return ToList(s, LB_GETTEXT, w, l);
    case CB_GETLBTEXTLEN: return ToList(s, LB_GETTEXTLEN, w, l);
    case CB_GETITEMDATA: return ToList(s, LB_GETITEMDATA, w, l);
    case CB_SETITEMDATA: return ToList(s, LB_SETITEMDATA, w, l);
    case CB_FINDSTRING: return ToList(s, LB_FINDSTRING, w, l);
    case CB_FINDSTRINGEXACT: return ToList(s, LB_FINDSTRINGEXACT, w, l);
    case CB_SELECTSTRING: {
        LRESULT r = ToList(s, LB_SELECTSTRING, w, l);
        SyncEdit(h, s);
        return r;
    }
    case CB_SHOWDROPDOWN: ShowDropDown(h, s, w != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return s.dropped;
    case CB_GETDROPPEDCONTROLRECT:
        if (l)
            *reinterpret_cast<RECT*>(l) = DroppedRect(h, s);
        return TRUE;
    case CB_GETDROPPEDWIDTH: return std::max<int>(s.droppedWidth, static_cast<int>(DroppedRect(h, s).right - DroppedRect(h, s).left));
    case CB_SETDROPPEDWIDTH: s.droppedWidth = static_cast<int>(w); return s.droppedWidth;
    case CB_GETITEMHEIGHT:
        if (static_cast<int>(w) == -1) {
            RECT r;
            GetClientRect(h, &r);
            return r.bottom;
        }
        return ToList(s, LB_GETITEMHEIGHT, w, 0);
    case CB_SETITEMHEIGHT:
        if (static_cast<int>(w) == -1) {
            RECT r;
            GetWindowRect(h, &r);
            SetWindowPos(h, nullptr, 0, 0, r.right - r.left, LOWORD(l) + 6, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return CB_OKAY;
        }
        return ToList(s, LB_SETITEMHEIGHT, w, l);
    case CB_LIMITTEXT: return s.edit ? SendMessageW(s.edit, EM_LIMITTEXT, w, 0), TRUE : CB_ERR;
    case CB_GETEDITSEL: return s.edit ? SendMessageW(s.edit, EM_GETSEL, w, l) : CB_ERR;
    // The high word is sign-extended so that 0xFFFF becomes -1, the end of the text: 0xFFFF0000
    // selects everything.
    case CB_SETEDITSEL: return s.edit ? SendMessageW(s.edit, EM_SETSEL, LOWORD(l), static_cast<SHORT>(HIWORD(l))), TRUE : CB_ERR;
    default: return DefWindowProcW(h, msg, w, l);
    }
}

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_NCCREATE) {
        CreateControlState<ComboState>(h, kComboState);
        // WS_VSCROLL and WS_HSCROLL are for the list, never for the field.
        LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        if (style & (WS_VSCROLL | WS_HSCROLL))
            SetWindowLongPtrW(h, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_VSCROLL | WS_HSCROLL));
        return DefWindowProcW(h, msg, w, l);
    }
    ComboState* s = State(h);
    // Messages can arrive before WM_NCCREATE and after WM_NCDESTROY, when there is no state.
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_CREATE: Create(h, *s, *reinterpret_cast<CREATESTRUCTW*>(l)); return 0;
    case WM_DESTROY:
        // The edit is a child and goes with the window, but the list is a separate popup. The
        // handle is cleared so that later code does not use a destroyed window.
        if (s->list)
            DestroyWindow(s->list);
        s->list = nullptr;
        return 0;
    case WM_NCDESTROY:
        DestroyControlState<ComboState>(h, kComboState);
        return DefWindowProcW(h, msg, w, l);
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        PaintField(h, *s, dc);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(w);
        if (s->edit)
            SendMessageW(s->edit, WM_SETFONT, w, l);
        SendMessageW(s->list, WM_SETFONT, w, l);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETTEXT:
        if (s->edit)
            return SendMessageW(s->edit, msg, w, l);
        if (w > 0 && l) {
            std::wstring text = ItemText(*s, CurSel(*s));
            // `w` counts the terminator: with `w` 4 and the text "Hello", 3 characters and a null
            // are written and 3 is returned.
            size_t n = std::min(text.size(), static_cast<size_t>(w) - 1);
            std::copy_n(text.begin(), n, reinterpret_cast<LPWSTR>(l));
            reinterpret_cast<LPWSTR>(l)[n] = 0;
            return static_cast<LRESULT>(n);
        }
        return 0;
    case WM_GETTEXTLENGTH:
        return s->edit ? SendMessageW(s->edit, msg, w, l) : static_cast<LRESULT>(ItemText(*s, CurSel(*s)).size());
    case WM_SETTEXT:
        if (s->edit)
            return SendMessageW(s->edit, msg, w, l);
        // A drop-down list has no free text, so setting it selects the first item that starts with
        // it; no match returns CB_ERR.
        return ToList(*s, LB_SELECTSTRING, static_cast<WPARAM>(-1), l) >= 0 ? (InvalidateRect(h, nullptr, TRUE), TRUE) : CB_ERR;
    case WM_GETDLGCODE: {
        auto* key = reinterpret_cast<MSG*>(l);
        LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS;
        // While dropped, Enter and Esc end the drop-down instead of the dialog.
        if (s->dropped && key && key->message == WM_KEYDOWN && (key->wParam == VK_RETURN || key->wParam == VK_ESCAPE))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SETFOCUS:
        if (s->edit) {
            SetFocus(s->edit);
            return 0;
        }
        s->focused = true;
        InvalidateRect(h, nullptr, TRUE);
        NotifyCommand(h, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (s->edit && reinterpret_cast<HWND>(w) == s->edit)
            return 0;
        if (s->dropped)
            EndDropDown(h, *s, false);
        if (s->focused) {
            s->focused = false;
            InvalidateRect(h, nullptr, TRUE);
            NotifyCommand(h, CBN_KILLFOCUS);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        RECT r;
        GetClientRect(h, &r);
        int x = GET_X_LPARAM(l);
        bool onButton = x >= r.right - ButtonWidth() - 2;
        // For a box with an edit, focus goes from the edit to the box and straight back through
        // WM_SETFOCUS. The GetFocus test in ChildCommand, the test of `w` in WM_KILLFOCUS and the
        // `focused` flag keep this round trip from closing the list or notifying the parent.
        SetFocus(h);
        if (onButton || Kind(h) == CBS_DROPDOWNLIST) {
            if (s->dropped)
                EndDropDown(h, *s, true);
            else
                ShowDropDown(h, *s, true);
        }
        return 0;
    }
    case WM_SIZE:
        // The edit of a drop-down box follows the field's width, clear of the drop button.
        if (s->edit)
            MoveWindow(s->edit, 3, 3, std::max(1, static_cast<int>(LOWORD(l)) - ButtonWidth() - 6),
                       std::max(1, static_cast<int>(HIWORD(l)) - 6), TRUE);
        return 0;
    case WM_KEYDOWN: KeyDown(h, *s, w); return 0;
    case WM_SYSKEYDOWN:
        // Alt+Up/Down come as system keys; every other Alt key is the frame's (menus, Alt+F4).
        if (w == VK_UP || w == VK_DOWN) {
            KeyDown(h, *s, w);
            return 0;
        }
        return DefWindowProcW(h, msg, w, l);
    case WM_CHAR: TypeChar(h, *s, static_cast<wchar_t>(w)); return 0;
    case WM_COMMAND: return ChildCommand(h, *s, w, l);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        // The edit and the list ask the combo box; its parent answers, as for the combo box itself.
        if (HWND parent = GetParent(h))
            if (LRESULT brush = SendMessageW(parent, msg, w, l))
                return brush;
        return DefWindowProcW(h, msg, w, l);
    // The list's owner is this box, so its owner-draw requests arrive here and go on to the
    // parent.
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        return GetParent(h) ? SendMessageW(GetParent(h), msg, w, l) : FALSE;
    case WM_ENABLE:
        if (s->edit)
            EnableWindow(s->edit, w != 0);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    default: return ComboMessage(h, *s, msg, w, l);
    }
}

} // namespace

void RegisterComboBoxClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS makes the second of two quick clicks arrive as WM_LBUTTONDBLCLK, which ComboProc
    // treats like a single click. No background brush is set, as ComboProc answers WM_ERASEBKGND
    // itself and PaintField fills the whole client area.
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = ComboProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_COMBOBOX;
    RegisterClassExW(&wc);
}

} // namespace gui
