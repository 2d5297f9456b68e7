// Helpers the standard controls share: per-window state objects, notifications to the parent,
// colours asked of the parent, the control font.
#pragma once

#include "gui/controls.h"
#include "gui/gdi.h"
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/paint.h"
#include "gui/window.h"

#include <algorithm>
#include <string>

namespace gui {

inline DWORD StyleOf(HWND h)
{
    return static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
}

// Per-window state kept in a property: made at WM_NCCREATE, freed at WM_NCDESTROY.
template <class T>
T* ControlState(HWND h, const wchar_t* name)
{
    return static_cast<T*>(GetPropW(h, name));
}

template <class T>
T* CreateControlState(HWND h, const wchar_t* name)
{
    T* state = new T();
    SetPropW(h, name, state);
    return state;
}

template <class T>
void DestroyControlState(HWND h, const wchar_t* name)
{
    delete static_cast<T*>(RemovePropW(h, name));
}

// The state of a control's window lives from WM_NCCREATE to WM_NCDESTROY. Call first in the
// window procedure: the state to handle `msg` with, or null when the message goes to
// DefWindowProcW as it is (creation, destruction, or a window without state).
template <class T>
T* ControlStateFor(HWND h, UINT msg, const wchar_t* name)
{
    if (msg == WM_NCCREATE) {
        CreateControlState<T>(h, name);
        return nullptr;
    }
    if (msg == WM_NCDESTROY) {
        DestroyControlState<T>(h, name);
        return nullptr;
    }
    return ControlState<T>(h, name);
}

// WM_PAINT of a control: paint(dc) between BeginPaint and EndPaint.
template <class Painter>
LRESULT PaintControl(HWND h, Painter&& paint)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    paint(dc);
    EndPaint(h, &ps);
    return 0;
}

// WM_COMMAND with the control's id and `code`, sent to the parent.
inline void NotifyCommand(HWND h, WORD code)
{
    if (HWND parent = GetParent(h))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code), reinterpret_cast<LPARAM>(h));
}

// WM_NOTIFY with a header filled in for `h`; `header` starts a larger record when there is one.
inline LRESULT NotifyParent(HWND h, UINT code, NMHDR* header)
{
    NMHDR local{};
    if (!header)
        header = &local;
    header->hwndFrom = h;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
    header->code = code;
    HWND parent = GetParent(h);
    return parent ? SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

// The brush the parent chooses through WM_CTLCOLOR*, else the default one.
inline HBRUSH ControlBrush(HWND h, HDC dc, UINT message)
{
    HWND parent = GetParent(h);
    LRESULT brush =
        parent ? SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)) : 0;
    if (!brush)
        brush = DefWindowProcW(h, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    return reinterpret_cast<HBRUSH>(brush);
}

inline std::wstring WindowText(HWND h)
{
    int n = GetWindowTextLengthW(h);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    int got = GetWindowTextW(h, text.data(), n + 1);
    text.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return text;
}

inline HGDIOBJ FontOr(HFONT font)
{
    return font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT);
}

// Line height of `font` on a screen DC.
inline int FontLineHeight(HWND h, HFONT font)
{
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOr(font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    return tm.tmHeight > 0 ? static_cast<int>(tm.tmHeight) : 13;
}

inline int TextWidth(HDC dc, const std::wstring& text, size_t count)
{
    if (count == 0)
        return 0;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(count), &size);
    return static_cast<int>(size.cx);
}

// Case-insensitive prefix and whole-string comparisons the list controls search with.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix);
bool EqualsNoCase(const std::wstring& a, const wchar_t* b);
int CompareNoCase(const std::wstring& a, const std::wstring& b);

void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterScrollBarClass();
void RegisterProgressClass();
void RegisterUpDownClass();
void RegisterTrackbarClass();
void RegisterTooltipClass();
void RegisterTabClass();
// Registers every class above; the class table calls it with the dialog and button classes.
void RegisterStandardControlClasses();

} // namespace gui
