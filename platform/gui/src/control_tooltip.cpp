// The tooltip class: tools (rectangles of windows, or whole windows), relayed or subclassed
// mouse messages, initial/auto-pop/reshow delays, callback texts, a maximum width, and the
// tip's background and text colours (the system's info colours until set).
#include "control_common.h"

#include "gui/commctrl.h"
#include "win/time.h"

#include <optional>
#include <vector>

namespace gui {

namespace {

constexpr wchar_t kTipState[] = L"gui.tooltip";
constexpr wchar_t kSubclass[] = L"gui.tooltip.subclass";
constexpr UINT_PTR kInitialTimer = 1;
constexpr UINT_PTR kAutoPopTimer = 2;
constexpr int kMargin = 3;

// id is a plain number, or a window handle when flags has TTF_IDISHWND. With callback set, text
// stays empty and the owner is asked for the text when the tip is about to show.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::wstring text;
    bool callback = false;
    LPARAM lParam = 0;
};

// shown and pending are indices into tools, with -1 for none. The delays are in milliseconds, and
// a maxWidth of 0 or less means a single line. While background or text is empty, the system
// colour is looked up at the time of use.
struct TipState {
    std::vector<Tool> tools;
    bool active = true;
    int initial = 500, autoPop = 5000, reshow = 100;
    int maxWidth = -1;
    int shown = -1;   // index of the tool whose tip is up
    int pending = -1; // the tool under the pointer, waiting for the initial delay
    DWORD lastPop = 0;
    std::wstring shownText;
    HFONT font = nullptr;
    POINT trackPos{};
    std::optional<COLORREF> background, text;
};

COLORREF BackgroundOf(const TipState& s)
{
    return s.background.value_or(GetSysColor(COLOR_INFOBK));
}

COLORREF TextColorOf(const TipState& s)
{
    return s.text.value_or(GetSysColor(COLOR_INFOTEXT));
}

struct Subclass {
    WNDPROC old = nullptr;
    HWND tip = nullptr;
};


// A null info matches no tool. FindTool then returns -1, so callers that have tested the index may
// read info without a null test of their own.
bool Matches(const Tool& t, const TOOLINFOW* info)
{
    return info && t.hwnd == info->hwnd && t.id == info->uId;
}

int FindTool(TipState& s, const TOOLINFOW* info)
{
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (Matches(s.tools[i], info))
            return static_cast<int>(i);
    return -1;
}

// The tool under a pointer message: a whole-window tool, or a rectangle in the window's client area.
int ToolAt(TipState& s, HWND hwnd, POINT screen)
{
    for (size_t i = 0; i < s.tools.size(); ++i) {
        const Tool& t = s.tools[i];
        if (t.flags & TTF_TRACK)
            continue;
        if (t.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(t.id) == hwnd)
                return static_cast<int>(i);
            continue;
        }
        if (t.hwnd != hwnd)
            continue;
        POINT p = screen;
        ScreenToClient(t.hwnd, &p);
        if (PtInRect(&t.rect, p))
            return static_cast<int>(i);
    }
    return -1;
}

// A caller that expects an answer passes the header of a larger structure, which the owner fills
// in during the synchronous send; others pass null and the local header serves. If the tool's
// window is gone, the answer is 0.
LRESULT NotifyTool(HWND tip, const Tool& t, UINT code, NMHDR* header)
{
    NMHDR local{};
    if (!header)
        header = &local;
    header->hwndFrom = tip;
    header->idFrom = t.id;
    header->code = code;
    return IsWindow(t.hwnd) ? SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(header)) : 0;
}

std::wstring TextOf(HWND tip, Tool& t)
{
    if (!t.callback)
        return t.text;
    NMTTDISPINFOW info{};
    info.lParam = t.lParam;
    info.uFlags = t.flags;
    NotifyTool(tip, t, TTN_GETDISPINFOW, &info.hdr);
    std::wstring text;
    // lpszText starts out null, so an owner that fills just szText is served by the other branch,
    // where wcsnlen stops at 80 characters if the terminator is missing.
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(info.lpszText))
        text = info.lpszText;
    else
        text = std::wstring(info.szText, wcsnlen(info.szText, 80));
    return text;
}

// Measure and Paint both take their flags from here. If they differed, the text would be laid out
// differently from the size that was measured.
UINT Format(HWND tip, const TipState& s)
{
    UINT format = DT_LEFT | DT_NOCLIP | ((StyleOf(tip) & TTS_NOPREFIX) ? DT_NOPREFIX : 0);
    return format | (s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
}

SIZE Measure(HWND tip, const TipState& s)
{
    HDC dc = GetDC(tip);
    HGDIOBJ old = SelectObject(dc, FontOr(s.font));
    // DT_CALCRECT replaces this rectangle with the extent of the text. Text of 120 by 16 pixels
    // gives a window of 126 by 22, with the margin on both sides.
    RECT r{0, 0, s.maxWidth > 0 ? s.maxWidth : 10000, 0};
    DrawTextW(dc, s.shownText.c_str(), -1, &r, Format(tip, s) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(tip, dc);
    return SIZE{r.right - r.left + 2 * kMargin, r.bottom - r.top + 2 * kMargin};
}

// Hides the tip and notes the time, from which Relay chooses between the initial and the reshow
// delay. With no tip up it just stops the timer, so callers needn't test first.
void Pop(HWND tip, TipState& s)
{
    KillTimer(tip, kAutoPopTimer);
    if (s.shown < 0)
        return;
    // The tool is copied and shown is cleared before the owner is told, because its TTN_POP
    // handler may send messages that change tools or shown.
    Tool tool = s.tools[static_cast<size_t>(s.shown)];
    s.shown = -1;
    s.lastPop = GetTickCount();
    ShowWindow(tip, SW_HIDE);
    NotifyTool(tip, tool, TTN_POP, nullptr);
}

void Show(HWND tip, TipState& s, int index, POINT at)
{
    if (!s.active || index < 0 || index >= static_cast<int>(s.tools.size()))
        return;
    KillTimer(tip, kInitialTimer);
    s.pending = -1;
    // Another tool's tip is popped first, so TTN_POP for it comes before the new TTN_SHOW. The
    // same index isn't popped, which lets TTM_UPDATETIPTEXTW refresh a visible tip in place.
    if (s.shown >= 0 && s.shown != index)
        Pop(tip, s);
    s.shown = index;
    s.shownText = TextOf(tip, s.tools[static_cast<size_t>(index)]);
    if (s.shownText.empty()) {
        s.shown = -1;
        return;
    }
    SIZE size = Measure(tip, s);
    // The offset of 20 puts the tip below the pointer. Callers that already hold the final
    // position subtract 20 beforehand.
    SetWindowPos(tip, HWND_TOPMOST, at.x, at.y + 20, size.cx, size.cy, SWP_NOACTIVATE);
    // A TRUE answer to TTN_SHOW means the owner placed the tip itself.
    NotifyTool(tip, s.tools[static_cast<size_t>(index)], TTN_SHOW, nullptr);
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(tip, nullptr, TRUE);
    if (!(s.tools[static_cast<size_t>(index)].flags & TTF_TRACK))
        SetTimer(tip, kAutoPopTimer, static_cast<UINT>(s.autoPop), nullptr);
}

// Turns mouse messages into tip changes: a button cancels both the waiting and the visible tip,
// leaving the tools does the same, and reaching a new tool starts the timer that leads to Show.
void Relay(HWND tip, TipState& s, const MSG& msg)
{
    switch (msg.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        KillTimer(tip, kInitialTimer);
        s.pending = -1;
        Pop(tip, s);
        return;
    case WM_MOUSEMOVE: break;
    default: return;
    }
    POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    ClientToScreen(msg.hwnd, &screen);
    int index = ToolAt(s, msg.hwnd, screen);
    if (index == s.shown && index >= 0)
        return;
    if (index < 0) {
        KillTimer(tip, kInitialTimer);
        s.pending = -1;
        Pop(tip, s);
        return;
    }
    // Moves within the waiting tool must not restart the timer, or a pointer in slow motion would
    // put the tip off again and again.
    if (index == s.pending)
        return;
    // With the default delays, a tip that went down 60 ms ago makes the next one wait 100 ms
    // instead of 500. The unsigned subtraction stays right when the tick count wraps: 0x10 minus
    // 0xFFFFFFF0 is 32.
    bool recently = s.shown >= 0 || GetTickCount() - s.lastPop < static_cast<DWORD>(s.reshow);
    Pop(tip, s);
    s.pending = index;
    SetTimer(tip, kInitialTimer, static_cast<UINT>(recently ? s.reshow : s.initial), nullptr);
}

LRESULT CALLBACK SubclassProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    auto* sub = static_cast<Subclass*>(GetPropW(h, kSubclass));
    if (!sub)
        return DefWindowProcW(h, msg, w, l);
    // Read now because the record is deleted below on WM_NCDESTROY, while the last line still
    // needs the procedure.
    WNDPROC old = sub->old;
    if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) && IsWindow(sub->tip)) {
        MSG relay{h, msg, w, l, 0, {}};
        SendMessageW(sub->tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        delete static_cast<Subclass*>(RemovePropW(h, kSubclass));
    }
    return CallWindowProcW(old, h, msg, w, l);
}

void SubclassTool(HWND tip, const Tool& t)
{
    HWND target = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
    // A window gets one record: further tools on it find the property already there and share the
    // existing subclass.
    if (!IsWindow(target) || GetPropW(target, kSubclass))
        return;
    auto* sub = new Subclass{};
    sub->tip = tip;
    // The property goes in before the procedure is swapped, since SubclassProc without it hands
    // messages to DefWindowProcW instead of the old procedure.
    SetPropW(target, kSubclass, sub);
    sub->old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
}

void StoreTool(Tool& t, const TOOLINFOW& info)
{
    t.flags = info.uFlags;
    t.hwnd = info.hwnd;
    t.id = info.uId;
    t.rect = info.rect;
    t.lParam = info.lParam;
    t.callback = info.lpszText == LPSTR_TEXTCALLBACKW;
    // The callback marker and resource ids are not readable strings, so they are tested before the
    // pointer is read. In both cases the stored text is empty.
    t.text = t.callback || !info.lpszText || IS_INTRESOURCE(info.lpszText) ? std::wstring() : std::wstring(info.lpszText);
}

void SetDelay(TipState& s, WPARAM which, LPARAM l)
{
    // The low word is taken as signed, so the longest delay is 32767 ms and a negative value
    // restores the default.
    int ms = static_cast<SHORT>(LOWORD(l));
    bool reset = ms < 0;
    switch (which) {
    case TTDT_INITIAL: s.initial = reset ? 500 : ms; break;
    case TTDT_AUTOPOP: s.autoPop = reset ? 5000 : ms; break;
    case TTDT_RESHOW: s.reshow = reset ? 100 : ms; break;
    default: // automatic: all three from the initial time
        s.initial = reset ? 500 : ms;
        // An initial time of 400 gives 4000 and 80. A reset gives 5000 and 100, the same as the
        // separate defaults.
        s.autoPop = s.initial * 10;
        s.reshow = s.initial / 5;
        break;
    }
}

LRESULT TipMessage(HWND h, TipState& s, UINT msg, WPARAM w, LPARAM l)
{
    auto* info = reinterpret_cast<TOOLINFOW*>(l);
    switch (msg) {
    case TTM_ADDTOOLW: {
        if (!info)
            return FALSE;
        Tool t;
        StoreTool(t, *info);
        s.tools.push_back(t);
        if (t.flags & TTF_SUBCLASS)
            SubclassTool(h, t);
        return TRUE;
    }
    case TTM_DELTOOLW: {
        int i = FindTool(s, info);
        if (i < 0)
            return 0;
        // The tip is popped while the tool is still in the list, because Pop reads it from tools
        // by index.
        if (s.shown == i)
            Pop(h, s);
        if (s.pending == i) {
            KillTimer(h, kInitialTimer);
            s.pending = -1;
        }
        s.tools.erase(s.tools.begin() + i);
        // Tools behind the erased one move down by one place: shown 3 becomes 2 when tool 1 goes.
        if (s.shown > i)
            --s.shown;
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        int i = FindTool(s, info);
        if (i >= 0)
            s.tools[static_cast<size_t>(i)].rect = info->rect;
        return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s.tools.size());
    case TTM_GETTOOLINFOW:
    case TTM_SETTOOLINFOW: {
        int i = FindTool(s, info);
        if (i < 0)
            return FALSE;
        Tool& t = s.tools[static_cast<size_t>(i)];
        if (msg == TTM_SETTOOLINFOW) {
            StoreTool(t, *info);
            return TRUE;
        }
        info->uFlags = t.flags;
        info->rect = t.rect;
        info->lParam = t.lParam;
        if (t.callback)
            info->lpszText = LPSTR_TEXTCALLBACKW;
        else if (info->lpszText && !IS_INTRESOURCE(info->lpszText))
            std::copy(t.text.c_str(), t.text.c_str() + t.text.size() + 1, info->lpszText);
        return TRUE;
    }
    case TTM_GETTEXTW: {
        int i = FindTool(s, info);
        if (i < 0 || !info->lpszText || w == 0)
            return 0;
        const std::wstring& text = s.tools[static_cast<size_t>(i)].text;
        size_t n = std::min(text.size(), static_cast<size_t>(w) - 1);
        std::copy_n(text.begin(), n, info->lpszText);
        info->lpszText[n] = 0;
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        int i = FindTool(s, info);
        if (i < 0)
            return 0;
        Tool& t = s.tools[static_cast<size_t>(i)];
        t.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
        t.text = t.callback || !info->lpszText ? std::wstring() : std::wstring(info->lpszText);
        if (s.shown == i) {
            RECT r;
            GetWindowRect(h, &r);
            // Showing the tip again measures the new text. Subtracting 20 cancels the offset in
            // Show, so a tip whose top is at 300 passes 280 and lands at 300.
            Show(h, s, i, POINT{r.left, r.top - 20});
        }
        return 0;
    }
    case TTM_RELAYEVENT:
        if (auto* relayed = reinterpret_cast<MSG*>(l))
            Relay(h, s, *relayed);
        return 0;
    case TTM_POPUP: {
        POINT cursor;
        GetCursorPos(&cursor);
        int index = s.pending >= 0 ? s.pending : s.shown;
        if (index < 0)
            index = ToolAt(s, WindowFromPoint(cursor), cursor);
        Show(h, s, index, cursor);
        return 0;
    }
    case TTM_POP: Pop(h, s); return 0;
    case TTM_UPDATE: InvalidateRect(h, nullptr, TRUE); return 0;
    case TTM_ACTIVATE:
        s.active = w != 0;
        if (!s.active) {
            KillTimer(h, kInitialTimer);
            s.pending = -1;
            Pop(h, s);
        }
        return 0;
    case TTM_SETDELAYTIME: SetDelay(s, w, l); return 0;
    case TTM_GETDELAYTIME:
        return w == TTDT_AUTOPOP ? s.autoPop : w == TTDT_RESHOW ? s.reshow : s.initial;
    case TTM_SETMAXTIPWIDTH: {
        int old = s.maxWidth;
        s.maxWidth = static_cast<int>(l);
        return old;
    }
    case TTM_GETMAXTIPWIDTH: return s.maxWidth;
    case TTM_SETTIPBKCOLOR:
    case TTM_SETTIPTEXTCOLOR:
        (msg == TTM_SETTIPBKCOLOR ? s.background : s.text) = static_cast<COLORREF>(w);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
    case TTM_GETTIPBKCOLOR: return static_cast<LRESULT>(BackgroundOf(s));
    case TTM_GETTIPTEXTCOLOR: return static_cast<LRESULT>(TextColorOf(s));
    case TTM_TRACKPOSITION: s.trackPos = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}; return 0;
    case TTM_TRACKACTIVATE: {
        int i = FindTool(s, info);
        if (w && i >= 0)
            Show(h, s, i, POINT{s.trackPos.x, s.trackPos.y - 20});
        else if (!w && i == s.shown)
            Pop(h, s);
        return 0;
    }
    default: return DefWindowProcW(h, msg, w, l);
    }
}

void Paint(HWND h, TipState& s, HDC dc)
{
    RECT r;
    GetClientRect(h, &r);
    // Made anew for each paint because the colour can change between paints, and deleted here
    // because the caller of CreateSolidBrush owns the brush.
    HBRUSH background = CreateSolidBrush(BackgroundOf(s));
    FillRect(dc, &r, background);
    DeleteObject(background);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ old = SelectObject(dc, FontOr(s.font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, TextColorOf(s));
    RECT t{kMargin, kMargin, r.right - kMargin, r.bottom - kMargin};
    DrawTextW(dc, s.shownText.c_str(), -1, &t, Format(h, s));
    SelectObject(dc, old);
}

LRESULT CALLBACK TooltipProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    TipState* s = ControlStateFor<TipState>(h, msg, kTipState);
    if (!s)
        return DefWindowProcW(h, msg, w, l);
    switch (msg) {
    case WM_PAINT: return PaintControl(h, [&](HDC dc) { Paint(h, *s, dc); });
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(w); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // A click must not activate the tip, and HTTRANSPARENT below hands the pointer on to windows
    // of the same thread underneath it.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_TIMER:
        if (w == kInitialTimer) {
            // SetTimer keeps firing until killed, and the initial delay must end just once. The
            // pointer is read at this moment, so the tip appears where the pointer is now and not
            // where it entered the tool.
            KillTimer(h, kInitialTimer);
            POINT cursor;
            GetCursorPos(&cursor);
            Show(h, *s, s->pending, cursor);
        } else if (w == kAutoPopTimer) {
            Pop(h, *s);
        }
        return 0;
    default: return TipMessage(h, *s, msg, w, l);
    }
}

} // namespace

void RegisterTooltipClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS | CS_DROPSHADOW;
    wc.lpfnWndProc = TooltipProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = TOOLTIPS_CLASSW;
    RegisterClassExW(&wc);
}

} // namespace gui
