// Dialog creation from in-code templates and the default dialog procedure.
#include "gui/dialog.h"

#include "dialog_state.h"
#include "gui/controls.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/paint.h"
#include "gui/standard_controls.h"
#include "gui/window.h"
#include "window_object.h"

#include <map>
#include <mutex>

namespace gui {

namespace {

// Guards the map returned by Resources(). Both are function-local statics, built on first use, so
// templates can be registered even during static initialisation.
std::mutex& ResourceLock()
{
    static std::mutex lock;
    return lock;
}

std::map<int, DialogTemplate>& Resources()
{
    static std::map<int, DialogTemplate> resources;
    return resources;
}

// Sets owns to tell the caller whether the font has to be deleted: a created font does, the stock
// font does not.
HFONT MakeDialogFont(const DialogTemplate& t, bool* owns)
{
    *owns = false;
    if (!(t.style & DS_SETFONT) || t.fontFace.empty())
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    *owns = true;
    // A negative height asks for the character height without internal leading. At 96 dpi, 8
    // points give MulDiv(8, 96, 72) = 11, so -11. A point size of 0 counts as 8.
    int height = -MulDiv(t.pointSize ? t.pointSize : 8, GetDeviceCaps(nullptr, LOGPIXELSY), 72);
    return CreateFontW(height, 0, 0, 0, t.fontWeight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, t.fontFace.c_str());
}

// Measures the pixel size on which a font's dialog units are based: the average letter width and
// the text height.
SIZE BaseUnitsOf(HFONT font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const wchar_t* alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, alphabet, 52, &size);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    // Averages over the 52 letters with rounding: a width of 320 gives 320 / 26 = 12, then (12 +
    // 1) / 2 = 6.
    return SIZE{(size.cx / 26 + 1) / 2, tm.tmHeight};
}

// Four horizontal units make one base width and eight vertical units one base height. The far
// edges are converted from x + cx and y + cy, not from the size, so items that touch in the
// template also touch in pixels. With base width 6, x = 7 and cx = 50 give 11 to 86, and a
// neighbour at x = 57 starts at 86.
RECT ToPixels(SIZE base, int x, int y, int cx, int cy)
{
    return RECT{MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(x + cx, base.cx, 4), MulDiv(y + cy, base.cy, 8)};
}

// Answers that the dialog procedure returns directly instead of through DWLP_MSGRESULT.
bool ReturnsDirectly(UINT m)
{
    return m == WM_INITDIALOG || m == WM_QUERYDRAGICON || m == 0x0039 /* WM_COMPAREITEM */ ||
           m == 0x002E /* WM_VKEYTOITEM */ || m == 0x002F /* WM_CHARTOITEM */ ||
           (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC);
}

// Looks at direct children in z-order. It tests a control's own WS_VISIBLE bit, so it also works
// while the dialog itself is still hidden, as during creation.
HWND FirstTabStop(HWND dialog)
{
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG_PTR style = GetWindowLongPtrW(c, GWL_STYLE);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            return c;
    }
    return nullptr;
}

// Runs when the dialog procedure has left the message unhandled, or when there is none.
LRESULT DialogDefault(HWND h, UINT m, WPARAM w, LPARAM l, DialogState& s)
{
    switch (m) {
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(w);
        // The brush is requested by message, so the dialog procedure can choose the background by
        // answering WM_CTLCOLORDLG.
        LRESULT brush = SendMessageW(h, WM_CTLCOLORDLG, w, reinterpret_cast<LPARAM>(h));
        RECT r;
        GetClientRect(h, &r);
        FillRect(dc, &r, brush ? reinterpret_cast<HBRUSH>(brush) : GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_CLOSE:
        // As on Windows: closing a dialog is pressing Cancel.
        PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, IDCANCEL)));
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s.font);
    case WM_SETFONT:
        s.font = reinterpret_cast<HFONT>(w);
        return 0;
    // The id is in the low word and DC_HASDEFID in the high word; a defaultId of 0 means that
    // there is no default button.
    case DM_GETDEFID: return s.defaultId ? MAKELRESULT(s.defaultId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
        s.defaultId = static_cast<int>(w);
        return TRUE;
    case WM_ACTIVATE:
        // The focused control is remembered on deactivation and gets the focus back on activation.
        // It may have been destroyed meanwhile, hence the IsWindow test.
        if (LOWORD(w) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(h, focus))
                s.savedFocus = focus;
        } else if (s.savedFocus && IsWindow(s.savedFocus)) {
            SetFocus(s.savedFocus);
        } else if (HWND first = FirstTabStop(h)) {
            SetFocus(first);
        }
        return 0;
    case WM_SETFOCUS:
        // The dialog does not keep the focus itself but hands it on to the remembered control or
        // the first tab stop.
        if (s.savedFocus && IsWindow(s.savedFocus))
            DialogSetFocus(s.savedFocus);
        else if (HWND first = FirstTabStop(h))
            DialogSetFocus(first);
        return 0;
    case WM_NEXTDLGCTL: {
        // A nonzero l means that w is the control's handle. Otherwise w gives the direction from
        // the focused control: nonzero for the previous tab stop, zero for the next.
        HWND target = l ? reinterpret_cast<HWND>(w) : GetNextDlgTabItem(h, GetFocus(), w != 0);
        if (target)
            DialogSetFocus(target);
        return 0;
    }
    case WM_NCDESTROY:
        if (s.ownsFont && s.font)
            DeleteObject(s.font);
        s.font = nullptr;
        return DefWindowProcW(h, m, w, l);
    default:
        return DefWindowProcW(h, m, w, l);
    }
}

LRESULT DialogWindowProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefDlgProcW(h, m, w, l);
}

} // namespace

void DialogSetFocus(HWND control)
{
    // Controls that report DLGC_HASSETSEL, such as edits, get all their text selected, so typing
    // replaces it.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(control, EM_SETSEL, 0, -1);
    SetFocus(control);
}

// Returns a shared reference, so the state outlives a dialog destroyed while one of its messages
// is being handled. Null for windows that are not dialogs, and for dialogs whose state is not
// attached yet.
std::shared_ptr<DialogState> DialogStateOf(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard guard(TreeLock());
    return w->dialog;
}

void RegisterDialogClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = DialogWindowProc;
    // Reserves the window bytes behind the DWLP_ slots; DefDlgProcW needs them for DWLP_MSGRESULT.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_DIALOG;
    RegisterClassExW(&wc);
}

void RegisterDialogResource(int id, DialogTemplate dialogTemplate)
{
    std::lock_guard guard(ResourceLock());
    Resources()[id] = std::move(dialogTemplate);
}

// The pointer stays valid after the lock is released, since a map does not move its elements when
// others are added. Registering the same id again changes the template it points to.
const DialogTemplate* FindDialogResource(int id)
{
    std::lock_guard guard(ResourceLock());
    auto it = Resources().find(id);
    return it == Resources().end() ? nullptr : &it->second;
}

HWND CreateDialogFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal)
{
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    state->modal = modal;
    state->font = MakeDialogFont(t, &state->ownsFont);
    state->baseUnits = BaseUnitsOf(state->font);
    // The dialog is created hidden and shown at the end, after its controls exist and
    // WM_INITDIALOG has run.
    DWORD style = t.style & ~WS_VISIBLE;
    if (t.style & DS_MODALFRAME)
        style |= WS_DLGFRAME;
    RECT client = ToPixels(state->baseUnits, 0, 0, t.cx, t.cy);
    RECT frame = client;
    // The template gives the client size, so the frame is added here. DS_MODALFRAME must already
    // have become WS_DLGFRAME, or its border would not be counted.
    AdjustWindowRectEx(&frame, style, FALSE, t.exStyle);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    POINT at{MulDiv(t.x, state->baseUnits.cx, 4), MulDiv(t.y, state->baseUnits.cy, 8)};
    bool child = (style & WS_CHILD) != 0;
    // A template position is relative to the owner's client area. A child is placed in those
    // coordinates anyway, but other dialogs need screen coordinates.
    if (!child && owner) {
        POINT origin{0, 0};
        ClientToScreen(owner, &origin);
        at.x += origin.x;
        at.y += origin.y;
    }
    HWND dialog = CreateWindowExW(t.exStyle, WC_DIALOG, t.title.c_str(), style, at.x, at.y, width, height,
                                  owner, nullptr, nullptr, nullptr);
    if (!dialog) {
        // The state was never attached to a window, so no WM_NCDESTROY will free the font.
        if (state->ownsFont)
            DeleteObject(state->font);
        return nullptr;
    }
    // Attached only once CreateWindowExW has returned: messages sent during creation find no state
    // and go to DefWindowProcW, so the dialog procedure does not see them.
    if (WindowPtr w = FindWindowObject(dialog)) {
        std::lock_guard guard(TreeLock());
        w->dialog = state;
    }
    // A template position of (0,0) counts as unset and centres the dialog, just like DS_CENTER.
    if (!child && ((t.style & DS_CENTER) || (t.x == 0 && t.y == 0)))
        CenterWindowOver(dialog, owner);
    for (const DialogItem& item : t.items) {
        RECT r = ToPixels(state->baseUnits, item.x, item.y, item.cx, item.cy);
        HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), item.text.c_str(),
                                       item.style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, dialog,
                                       reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
        // One control that cannot be created fails the whole dialog, for example when its class is
        // not registered.
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
        LONG_PTR itemStyle = GetWindowLongPtrW(control, GWL_STYLE);
        // The class is checked as well, because the same low style bits have other meanings in
        // other controls.
        if ((itemStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON && item.className == WC_BUTTON)
            state->defaultId = item.id;
    }
    HWND first = FirstTabStop(dialog);
    // Nonzero asks for the focus to go to the first tab stop; zero means that the procedure has
    // placed it itself. The procedure may also destroy the dialog, hence the repeated IsWindow
    // tests.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dialog)) {
        if (first)
            DialogSetFocus(first);
    }
    // A dialog already ended during WM_INITDIALOG is not shown.
    if (IsWindow(dialog) && (t.style & WS_VISIBLE) && !state->ended)
        ShowWindow(dialog, SW_SHOW);
    return IsWindow(dialog) ? dialog : nullptr;
}

} // namespace gui

using namespace gui;

LRESULT DefDlgProcW(HWND h, UINT m, WPARAM w, LPARAM l)
{
    auto state = DialogStateOf(h);
    if (!state)
        return DefWindowProcW(h, m, w, l);
    if (state->proc) {
        // Cleared before each call, so a procedure that sets no result returns 0 and not the value
        // left by an earlier message.
        SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
        INT_PTR handled = state->proc(h, m, w, l);
        if (!IsWindow(h))
            return handled;
        if (ReturnsDirectly(m))
            return handled;
        // Nonzero only says that the message was handled; the actual result is in DWLP_MSGRESULT.
        if (handled)
            return GetWindowLongPtrW(h, DWLP_MSGRESULT);
    }
    // Reached only without a dialog procedure; TRUE lets the creation code set the initial focus.
    if (m == WM_INITDIALOG)
        return TRUE;
    return DialogDefault(h, m, w, l, *state);
}

HWND CreateDialogIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC proc, LPARAM param)
{
    if (!dialogTemplate)
        return nullptr;
    return CreateDialogFromTemplate(*dialogTemplate, parent, proc, param, false);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param)
{
    // Templates are registered by number, so string names are refused. An unknown number yields a
    // null template, which CreateDialogIndirectParamW turns into a null window.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    return CreateDialogIndirectParamW(instance, FindDialogResource(static_cast<int>(reinterpret_cast<ULONG_PTR>(name))),
                                      parent, proc, param);
}

LONG GetDialogBaseUnits()
{
    // Measured once with the stock font and then kept; dialogs with a font of their own use the
    // units in their state instead.
    static SIZE base = BaseUnitsOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    return MAKELONG(base.cx, base.cy);
}

// Converts in place from dialog units to pixels, using the units of this dialog's own font.
BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    auto state = DialogStateOf(dialog);
    if (!state || !rect)
        return FALSE;
    *rect = ToPixels(state->baseUnits, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    // The frame a window of this style gets, measured the way WM_NCCALCSIZE computes it.
    RECT outer{0, 0, 1000, 1000};
    // The size of this trial rectangle cancels out, as only the differences from it are used. The
    // border rules must match FrameOf, or dialogs would get a client area of the wrong size.
    RECT inner = outer;
    int border = 0, caption = 0;
    if ((style & WS_CAPTION) == WS_CAPTION)
        caption = GetSystemMetrics(SM_CYCAPTION);
    if (style & WS_THICKFRAME)
        border = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        border = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        border = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        border += 2;
    else if (exStyle & WS_EX_STATICEDGE)
        border += 1;
    inner.left += border;
    inner.right -= border;
    inner.top += border + caption + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    inner.bottom -= border;
    // Grows the client rectangle outwards: with WS_BORDER alone, (0,0)-(200,100) becomes
    // (-1,-1)-(201,101). Scroll bars are not included.
    rect->left -= inner.left - outer.left;
    rect->top -= inner.top - outer.top;
    rect->right += outer.right - inner.right;
    rect->bottom += outer.bottom - inner.bottom;
    return TRUE;
}
