// The "Button" and "Static" classes: push buttons, check boxes, radio buttons, group boxes,
// static text and icons, with owner drawing through WM_DRAWITEM.
#include "gui/controls.h"

#include "control_common.h"
#include "control_glyphs.h"
#include "dialog_state.h"

#include "gui/dialog.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/paint.h"
#include "gui/resources.h"
#include "gui/window.h"

namespace gui {

namespace {

// Both classes keep their per-control data in window properties under these names, so a control
// needs no object of its own and nothing is allocated here. The font name is shared by buttons and
// statics.
constexpr wchar_t kFont[] = L"gui.font";
constexpr wchar_t kState[] = L"gui.button.state"; // checked state (0, 1, 2)
constexpr wchar_t kPressed[] = L"gui.button.pressed";
constexpr wchar_t kIcon[] = L"gui.static.icon";
constexpr wchar_t kBitmap[] = L"gui.static.bitmap";

// A property that was never set reads as 0, which is why a new control starts unchecked, not
// pressed and without a font, with no setup in WM_CREATE.
LONG_PTR Prop(HWND h, const wchar_t* name)
{
    return reinterpret_cast<LONG_PTR>(GetPropW(h, name));
}

void SetProp(HWND h, const wchar_t* name, LONG_PTR v)
{
    SetPropW(h, name, reinterpret_cast<HANDLE>(v));
}

DWORD Style(HWND h)
{
    return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
}

// Sends WM_COMMAND and waits for the parent's handler, which may do anything, even destroy the
// control. Callers therefore do this last and do not touch the control afterwards. The id is cut
// to 16 bits by the packing.
void Notify(HWND h, WORD code)
{
    HWND parent = GetParent(h);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

// Asks the parent for the background brush and falls back to the default procedure when there is
// no parent or it answers 0. The parent may also set colours on the dc while it answers, so
// callers that want their own text colour set it after this call. The brush is borrowed and must
// not be deleted.
HBRUSH ColorFromParent(HWND h, HDC dc, UINT message)
{
    HWND parent = GetParent(h);
    LRESULT brush = parent ? SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
    if (!brush)
        brush = DefWindowProcW(h, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    return reinterpret_cast<HBRUSH>(brush);
}

std::wstring TextOf(HWND h)
{
    int n = GetWindowTextLengthW(h);
    // GetWindowTextW writes a terminating zero, so the buffer has one extra character that the
    // resize then drops: for "OK", n is 2 and the buffer holds 3.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Hands the drawing to the parent. The record lives on this stack frame, which works because
// SendMessageW returns after the parent has drawn. itemID and itemData stay 0, as the control is
// one single item.
void SendDrawItem(HWND h, HDC dc, UINT type, UINT state)
{
    DRAWITEMSTRUCT dis{};
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = h;
    dis.hDC = dc;
    GetClientRect(h, &dis.rcItem);
    SendMessageW(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void PaintButton(HWND h, HDC dc)
{
    DWORD style = Style(h);
    DWORD type = style & BS_TYPEMASK;
    bool pressed = Prop(h, kPressed) != 0;
    bool disabled = !IsWindowEnabled(h);
    // Owner-drawn buttons leave before any colour, font or background is touched; the parent
    // paints the whole client area.
    if (type == BS_OWNERDRAW) {
        UINT state = (pressed ? ODS_SELECTED : 0) | (disabled ? ODS_DISABLED : 0) | (GetFocus() == h ? ODS_FOCUS : 0);
        SendDrawItem(h, dc, ODT_BUTTON, state);
        return;
    }
    RECT r;
    GetClientRect(h, &r);
    HBRUSH brush = ColorFromParent(h, dc, WM_CTLCOLORBTN);
    FillRect(dc, &r, brush);
    // Without a WM_SETFONT the stock GUI font is used. The previous font is put back at the end,
    // so the dc does not keep a font the control does not own.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(Prop(h, kFont)) ? reinterpret_cast<HFONT>(Prop(h, kFont))
                                                                            : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    std::wstring text = TextOf(h);
    // BS_CENTER is the BS_LEFT and BS_RIGHT bits together, so the masked value has to be compared
    // and not tested bit by bit. Neither bit or both give centred text. Push buttons use the
    // result; check boxes and radio buttons draw their text from the left.
    UINT align = (style & BS_CENTER) == BS_LEFT ? DT_LEFT : (style & BS_CENTER) == BS_RIGHT ? DT_RIGHT : DT_CENTER;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX) {
        RECT face = r;
        // The default button gets a black frame on the outermost pixel, and the raised face moves
        // in by one to leave it visible.
        if (type == BS_DEFPUSHBUTTON) {
            FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            InflateRect(&face, -1, -1);
        }
        DrawEdge(dc, &face, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        RECT t = r;
        // The caption moves one pixel down and right along with the sunken edge, so the face seems
        // to go in.
        if (pressed)
            OffsetRect(&t, 1, 1);
        DrawTextW(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | ((style & BS_CENTER) ? align : DT_CENTER));
        if (GetFocus() == h) {
            RECT focus = r;
            InflateRect(&focus, -ScaleForDpi(4), -ScaleForDpi(4));
            DrawFocusRect(dc, &focus);
        }
    } else if (type == BS_GROUPBOX) {
        TEXTMETRICW tm;
        GetTextMetricsW(dc, &tm);
        // The frame starts at half the height of the caption, so the top line runs through the
        // middle of the text: a 16-pixel font puts it 8 pixels down.
        RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        // A box without a caption keeps its top edge whole.
        if (!text.empty()) {
            RECT t{r.left + 8, r.top, r.right - 8, r.top + tm.tmHeight};
            // DT_CALCRECT changes the rectangle it is given, so a copy is measured. That copy, 2
            // pixels wider on both sides, is filled with the background to cut a gap in the frame
            // before the caption is drawn.
            RECT measured = t;
            DrawTextW(dc, text.c_str(), -1, &measured, DT_SINGLELINE | DT_CALCRECT);
            InflateRect(&measured, 2, 0);
            FillRect(dc, &measured, brush);
            DrawTextW(dc, text.c_str(), -1, &t, DT_SINGLELINE);
        }
    } else {
        int box = ScaleForDpi(13);
        // Centres the mark vertically; the bottom is filled in on the next line. With a client
        // height of 21 and a box of 13, the top is (21 - 13) / 2 = 4 and the bottom 17.
        RECT mark{r.left, r.top + (r.bottom - r.top - box) / 2, r.left + box, 0};
        mark.bottom = mark.top + box;
        bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        int state = static_cast<int>(Prop(h, kState));
        if (radio)
            DrawRadioButton(dc, mark, state != 0, !disabled);
        else
            DrawCheckBox(dc, mark, state, !disabled);
        RECT t{r.left + box + ScaleForDpi(4), r.top, r.right, r.bottom};
        DrawTextW(dc, text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER);
        if (GetFocus() == h && !text.empty()) {
            RECT measured = t;
            DrawTextW(dc, text.c_str(), -1, &measured, DT_SINGLELINE | DT_CALCRECT);
            int height = measured.bottom - measured.top;
            // Leaves one pixel around the text and stays within the right edge. For text 15 high
            // in a client height of 21, the top is (21 - 15) / 2 - 1 = 2 and the bottom 2 + 15 + 2
            // = 19.
            RECT focus{t.left - 1, (r.top + r.bottom - height) / 2 - 1, std::min(r.right, measured.right + 1), 0};
            focus.bottom = focus.top + height + 2;
            DrawFocusRect(dc, &focus);
        }
    }
    SelectObject(dc, oldFont);
}

void CheckRadioGroup(HWND h)
{
    // An automatic radio button unchecks the other automatic radio buttons of its group.
    HWND dialog = GetParent(h);
    HWND start = h;
    // Walks back to the sibling that opens the group with WS_GROUP, or to the first sibling when
    // none does. For A (WS_GROUP), B, C, D (WS_GROUP), a click on C starts at A, unchecks A and B,
    // checks C and stops at D.
    while (start && !(Style(start) & WS_GROUP)) {
        HWND prev = GetWindow(start, GW_HWNDPREV);
        if (!prev)
            break;
        start = prev;
    }
    for (HWND c = start; c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The start carries WS_GROUP itself, so it is exempt; the next sibling with the style
        // belongs to another group.
        if (c != start && (Style(c) & WS_GROUP))
            break;
        if ((Style(c) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageW(c, BM_SETCHECK, c == h ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    (void)dialog;
}

// Changes the check state first and notifies second, so a BN_CLICKED handler that sends
// BM_GETCHECK sees the new state. Types without automatic behaviour are only reported, and their
// owner sets the check. The three-state box goes 0, 1, 2 and back to 0.
void Click(HWND h)
{
    DWORD type = Style(h) & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX)
        SendMessageW(h, BM_SETCHECK, Prop(h, kState) ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (type == BS_AUTO3STATE)
        SendMessageW(h, BM_SETCHECK, (Prop(h, kState) + 1) % 3, 0);
    else if (type == BS_AUTORADIOBUTTON)
        CheckRadioGroup(h);
    Notify(h, BN_CLICKED);
}

// Owner-drawn buttons are left out on purpose: BS_OWNERDRAW sits in the same type bits, so
// switching one between plain and default would take away its owner drawing.
bool IsPushType(DWORD type)
{
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Null unless the parent has dialog state, which keeps the default-button handling away from
// buttons placed on ordinary windows.
HWND DialogParent(HWND h)
{
    HWND parent = GetParent(h);
    return parent && DialogStateOf(parent) ? parent : nullptr;
}

void SetPushType(HWND button, DWORD type)
{
    DWORD style = Style(button);
    // Nothing is sent when the type already fits, which saves a repaint on focus changes.
    if ((style & BS_TYPEMASK) == type)
        return;
    // BM_SETSTYLE replaces the whole low word of the style, so the other button bits must be
    // passed along: 0x0101 (left-aligned, default) turned plain is sent as 0x0100.
    SendMessageW(button, BM_SETSTYLE, (style & 0xFFFF & ~static_cast<DWORD>(BS_TYPEMASK)) | type, TRUE);
}

// In a dialog the push button with the focus is the default one (Enter presses it); every
// other push button looks plain.
void DefaultFollowsFocus(HWND h)
{
    HWND dialog = DialogParent(h);
    if (!dialog)
        return;
    // Looks at direct children of the dialog and asks each for its dialog code, so whichever
    // button is default now loses the look before h gains it.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (child != h && (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            SetPushType(child, BS_PUSHBUTTON);
    SetPushType(h, BS_DEFPUSHBUTTON);
}

// When the focus leaves the push buttons, the dialog's default button is the default again.
void DefaultBackToDialog(HWND h, HWND next)
{
    HWND dialog = DialogParent(h);
    // When the focus goes to a plain or default push button of the same dialog, that button's own
    // WM_SETFOCUS moves the default mark. Restoring the dialog's default here would make it flash
    // in between.
    if (!dialog || (next && GetParent(next) == dialog &&
                    (SendMessageW(next, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))))
        return;
    // The answer holds DC_HASDEFID in the high word and the id in the low word. Without that mark
    // there is no default to return to, and h simply becomes plain.
    LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    HWND defButton = HIWORD(def) == DC_HASDEFID ? GetDlgItem(dialog, LOWORD(def)) : nullptr;
    // If h is itself the dialog's default button, it keeps the look when it loses the focus.
    if (defButton != h)
        SetPushType(h, BS_PUSHBUTTON);
    if (defButton && IsPushType(Style(defButton) & BS_TYPEMASK))
        SetPushType(defButton, BS_DEFPUSHBUTTON);
}

// The type is read anew for every message because BM_SETSTYLE can change it during the life of the
// control.
LRESULT ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    DWORD type = Style(h) & BS_TYPEMASK;
    switch (m) {
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { PaintButton(h, dc); });
    // PaintButton covers the background itself; reporting the erase as done avoids a flicker
    // between two fills.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        SetProp(h, kFont, static_cast<LONG_PTR>(w));
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return Prop(h, kFont);
    // A group box usually surrounds other controls, so the mouse has to pass through it to reach
    // them.
    case WM_NCHITTEST:
        if (type == BS_GROUPBOX)
            return HTTRANSPARENT;
        return DefWindowProcW(h, m, w, l);
    case WM_GETDLGCODE:
        switch (type) {
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
        }
    case WM_LBUTTONDOWN:
    // The second press of a fast pair arrives as a double click; handled like a first press, it
    // makes two quick clicks count twice.
    case WM_LBUTTONDBLCLK:
        SetProp(h, kPressed, 1);
        // With the capture, the button-up message comes here even if the mouse has left the
        // button, so the press always gets an end.
        SetCapture(h);
        SetFocus(h);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        // Read and cleared before the capture is released: ReleaseCapture leads to
        // WM_CAPTURECHANGED, whose handler clears the flag as well, and reading it later would
        // lose the click.
        bool was = Prop(h, kPressed) != 0;
        SetProp(h, kPressed, 0);
        if (GetCapture() == h)
            ReleaseCapture();
        InvalidateRect(h, nullptr, FALSE);
        RECT r;
        GetClientRect(h, &r);
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        // A click needs a press that began here and a release inside the client area; dragging off
        // the button before letting go cancels it.
        if (was && PtInRect(&r, p))
            Click(h);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture in the middle of a press: the button comes up and no
        // click is reported. After a normal release the flag is already 0 and nothing happens.
        if (Prop(h, kPressed)) {
            SetProp(h, kPressed, 0);
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    case WM_KEYUP:
        if (w == VK_SPACE)
            Click(h);
        return 0;
    case WM_SETFOCUS:
        if (IsPushType(type))
            DefaultFollowsFocus(h);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_KILLFOCUS:
        if (IsPushType(type))
            DefaultBackToDialog(h, reinterpret_cast<HWND>(w));
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case BM_CLICK:
        Click(h);
        return 0;
    case BM_GETCHECK: return Prop(h, kState);
    case BM_SETCHECK:
        // Repaints on a real change and sends no notification, so CheckRadioGroup can set a whole
        // group without the parent seeing clicks it did not get.
        if (Prop(h, kState) != static_cast<LONG_PTR>(w)) {
            SetProp(h, kState, static_cast<LONG_PTR>(w));
            InvalidateRect(h, nullptr, FALSE);
        }
        return 0;
    // The check state is in the low two bits, 4 means pressed and 8 means focused: a checked,
    // focused button held down gives 1 + 4 + 8 = 13.
    case BM_GETSTATE: return (Prop(h, kState) & 3) | (Prop(h, kPressed) ? 0x0004 : 0) | (GetFocus() == h ? 0x0008 : 0);
    case BM_SETSTATE:
        SetProp(h, kPressed, w ? 1 : 0);
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case BM_SETSTYLE:
        // Button styles live in the low 16 bits and window styles above them, so WS_VISIBLE,
        // WS_CHILD and the like survive: 0x50010001 with w 0 becomes 0x50010000.
        SetWindowLongPtrW(h, GWL_STYLE, (GetWindowLongPtrW(h, GWL_STYLE) & ~0xFFFF) | (w & 0xFFFF));
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(h, m, w, l);
    }
}

void PaintStatic(HWND h, HDC dc)
{
    DWORD style = Style(h);
    DWORD type = style & SS_TYPEMASK;
    RECT r;
    GetClientRect(h, &r);
    if (type == SS_OWNERDRAW) {
        SendDrawItem(h, dc, ODT_STATIC, IsWindowEnabled(h) ? 0 : ODS_DISABLED);
        return;
    }
    HBRUSH brush = ColorFromParent(h, dc, WM_CTLCOLORSTATIC);
    if (type == SS_BLACKRECT || type == SS_WHITERECT) {
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(type == SS_BLACKRECT ? BLACK_BRUSH : WHITE_BRUSH)));
        return;
    }
    FillRect(dc, &r, brush);
    if (type == SS_ICON) {
        // Without an icon, the freshly filled background is all that shows.
        if (auto icon = reinterpret_cast<HICON>(Prop(h, kIcon)))
            DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
        return;
    }
    if (type == SS_BITMAP) {
        auto bitmap = reinterpret_cast<HBITMAP>(Prop(h, kBitmap));
        BITMAP info{};
        if (bitmap && GetObjectW(bitmap, sizeof info, &info)) {
            int x = 0, y = 0;
            if (style & SS_CENTERIMAGE) {
                // The client area starts at 0, so right is its width. A bitmap wider than the
                // control gets a negative start, and both sides are cut alike: (100 - 120) / 2 =
                // -10.
                x = (r.right - info.bmWidth) / 2;
                y = (r.bottom - info.bmHeight) / 2;
            }
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, bitmap);
            BitBlt(dc, x, y, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
            // The bitmap belongs to whoever set it, so it is taken out of the temporary dc before
            // that is deleted.
            SelectObject(source, old);
            DeleteDC(source);
        }
        return;
    }
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(Prop(h, kFont)) ? reinterpret_cast<HFONT>(Prop(h, kFont))
                                                                            : GetStockObject(DEFAULT_GUI_FONT));
    // An enabled control keeps the text colour the parent may have set while answering
    // WM_CTLCOLORSTATIC; a disabled one is grey regardless.
    if (!IsWindowEnabled(h))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    UINT format = (type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT) |
                  ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
    // An ellipsis at the end needs a single line, so SS_ENDELLIPSIS turns wrapping off for every
    // text type.
    if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP || (style & SS_ENDELLIPSIS))
        format |= DT_SINGLELINE | ((style & SS_ENDELLIPSIS) ? DT_END_ELLIPSIS : 0);
    else
        format |= DT_WORDBREAK;
    // DT_VCENTER has an effect only with DT_SINGLELINE, so centred text is kept on one line even
    // where DT_WORDBREAK was chosen above.
    if (style & SS_CENTERIMAGE)
        format |= DT_SINGLELINE | DT_VCENTER;
    std::wstring text = TextOf(h);
    DrawTextW(dc, text.c_str(), -1, &r, format);
    SelectObject(dc, oldFont);
}

LRESULT StaticProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { PaintStatic(h, dc); });
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        SetProp(h, kFont, static_cast<LONG_PTR>(w));
        if (l)
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return Prop(h, kFont);
    case WM_SETTEXT: {
        // The text is stored by the default procedure first, so the repaint that follows shows the
        // new one.
        LRESULT r = DefWindowProcW(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_NCHITTEST:
        // Without SS_NOTIFY the control lets the mouse through to the window beneath it; with it,
        // presses arrive here and are reported to the parent at button down.
        return (Style(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        if (Style(h) & SS_NOTIFY)
            Notify(h, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (Style(h) & SS_NOTIFY)
            Notify(h, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case STM_SETICON: {
        // The previous handle goes back to the sender and nothing is destroyed here, so icons and
        // bitmaps stay the property of the program.
        LONG_PTR old = Prop(h, kIcon);
        SetProp(h, kIcon, static_cast<LONG_PTR>(w));
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case STM_GETICON: return Prop(h, kIcon);
    case STM_SETIMAGE: {
        // Bitmaps and icons have separate slots. Every image type but IMAGE_BITMAP lands in the
        // icon slot, the one STM_SETICON and STM_GETICON use; the control's style decides which
        // slot is painted.
        LONG_PTR old = Prop(h, w == IMAGE_BITMAP ? kBitmap : kIcon);
        SetProp(h, w == IMAGE_BITMAP ? kBitmap : kIcon, l);
        InvalidateRect(h, nullptr, TRUE);
        return old;
    }
    case STM_GETIMAGE: return Prop(h, w == IMAGE_BITMAP ? kBitmap : kIcon);
    default: return DefWindowProcW(h, m, w, l);
    }
}

} // namespace

// Must run before a "Button" or "Static" window is created. One record serves both registrations,
// with the procedure and name changed in between.
void RegisterBasicControlClasses()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive, which both procedures handle.
    wc.style = CS_DBLCLKS | CS_PARENTDC;
    wc.lpfnWndProc = ButtonProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_BUTTON;
    RegisterClassExW(&wc);
    wc.lpfnWndProc = StaticProc;
    wc.lpszClassName = WC_STATIC;
    RegisterClassExW(&wc);
}

} // namespace gui
