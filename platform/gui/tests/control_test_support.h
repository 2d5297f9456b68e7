// Shared pieces of the control tests: a modeless dialog whose procedure records the
// notifications its controls send, and input helpers that wait until the input was handled.
#pragma once

#include "testing/gui_test_support.h"

#include "gui/commctrl.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <ostream>
#include <vector>

namespace controltest {

// One notification as the parent saw it.
struct Event {
    UINT message; // WM_COMMAND, WM_NOTIFY, WM_HSCROLL, WM_VSCROLL, WM_DRAWITEM, WM_MEASUREITEM
    int id;       // control id
    int code;     // notification or scroll code (CtlType for the owner-draw messages)
    int value;    // scroll position, or the item id of owner-draw messages
    bool operator==(const Event& o) const
    {
        return message == o.message && id == o.id && code == o.code && value == o.value;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e);

class RecordingDialog {
public:
    explicit RecordingDialog(const gui::DialogTemplate& dialogTemplate);
    ~RecordingDialog();
    HWND hwnd() const { return m_hwnd; }
    HWND Item(int id) const { return GetDlgItem(m_hwnd, id); }
    // Events of control `id` (of the given messages; all when empty), and forgetting them.
    std::vector<Event> EventsOf(int id, std::vector<UINT> messages = {}) const;
    void Clear() { m_events.clear(); }
    // The answer the procedure gives to WM_NOTIFY codes (as DWLP_MSGRESULT), e.g. to refuse a change.
    void AnswerNotify(UINT code, LRESULT answer)
    {
        m_notifyCode = code;
        m_notifyAnswer = answer;
    }
    std::vector<DRAWITEMSTRUCT> draws;

private:
    static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
    HWND m_hwnd = nullptr;
    std::vector<Event> m_events;
    UINT m_notifyCode = 0;
    LRESULT m_notifyAnswer = 0;
};

// Handles everything queued now, input included (a timer comes only after the input).
void Settle();
// Left click at a client point of `hwnd`, then Settle.
void Click(HWND hwnd, int x, int y, bool doubleClick = false);
void Press(HWND hwnd, int x, int y);
void Release(HWND hwnd, int x, int y);
void MoveTo(HWND hwnd, int x, int y);
// Key down and up (with a character when given) to the focus window, then Settle.
void Key(UINT vk, wchar_t character = 0);
void Type(const wchar_t* text);



namespace detail {

inline thread_local bool t_settled = false;

inline void CALLBACK SettleTimer(HWND, UINT, UINT_PTR, DWORD)
{
    t_settled = true;
}

inline DWORD NextTime()
{
    static DWORD time = 100000;
    time += 1000; // far apart, so that no two clicks make a double click by accident
    return time;
}

inline POINT Screen(HWND hwnd, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
}

} // namespace detail

inline std::ostream& operator<<(std::ostream& out, const Event& e)
{
    return out << "{msg 0x" << std::hex << e.message << std::dec << " id " << e.id << " code " << e.code
               << " value " << e.value << "}";
}

inline RecordingDialog::RecordingDialog(const gui::DialogTemplate& dialogTemplate)
{
    m_hwnd = CreateDialogIndirectParamW(nullptr, &dialogTemplate, nullptr, Proc, reinterpret_cast<LPARAM>(this));
}

inline RecordingDialog::~RecordingDialog()
{
    if (IsWindow(m_hwnd))
        DestroyWindow(m_hwnd);
}

inline std::vector<Event> RecordingDialog::EventsOf(int id, std::vector<UINT> messages) const
{
    std::vector<Event> out;
    for (const Event& e : m_events)
        if (e.id == id && (messages.empty() || std::find(messages.begin(), messages.end(), e.message) != messages.end()))
            out.push_back(e);
    return out;
}

inline INT_PTR CALLBACK RecordingDialog::Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_INITDIALOG)
        SetWindowLongPtrW(h, DWLP_USER, l);
    auto* self = reinterpret_cast<RecordingDialog*>(GetWindowLongPtrW(h, DWLP_USER));
    if (!self)
        return FALSE;
    switch (m) {
    case WM_INITDIALOG: return FALSE;
    case WM_COMMAND:
        self->m_events.push_back({m, LOWORD(w), HIWORD(w), 0});
        return TRUE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(l);
        int value = header->code == UDN_DELTAPOS ? reinterpret_cast<NMUPDOWN*>(l)->iDelta : 0;
        if (header->code == TTN_GETDISPINFOW)
            wcscpy(reinterpret_cast<NMTTDISPINFOW*>(l)->szText, L"callback text");
        self->m_events.push_back({m, static_cast<int>(header->idFrom), static_cast<int>(header->code), value});
        SetWindowLongPtrW(h, DWLP_MSGRESULT, header->code == self->m_notifyCode ? self->m_notifyAnswer : 0);
        return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        int code = LOWORD(w);
        bool hasPos = code == SB_THUMBPOSITION || code == SB_THUMBTRACK;
        self->m_events.push_back({m, GetDlgCtrlID(reinterpret_cast<HWND>(l)), code, hasPos ? static_cast<int>(static_cast<SHORT>(HIWORD(w))) : 0});
        return TRUE;
    }
    case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        self->m_events.push_back({m, static_cast<int>(mis->CtlID), static_cast<int>(mis->CtlType), static_cast<int>(mis->itemID)});
        mis->itemHeight = 20 + mis->itemID; // variable heights show which item was measured
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        self->m_events.push_back({m, static_cast<int>(dis->CtlID), static_cast<int>(dis->CtlType), static_cast<int>(dis->itemID)});
        self->draws.push_back(*dis);
        return TRUE;
    }
    default: return FALSE;
    }
}

inline void Settle()
{
    detail::t_settled = false;
    UINT_PTR timer = SetTimer(nullptr, 0, 1, detail::SettleTimer);
    guitest::PumpUntil([] { return detail::t_settled; });
    KillTimer(nullptr, timer);
    guitest::PumpPending();
}

inline void Press(HWND hwnd, int x, int y)
{
    POINT p = detail::Screen(hwnd, x, y);
    gui::InjectMouseMove(p, detail::NextTime());
    gui::InjectMouseButton(p, gui::MouseButton::Left, true, detail::NextTime());
    Settle();
}

inline void Release(HWND hwnd, int x, int y)
{
    gui::InjectMouseButton(detail::Screen(hwnd, x, y), gui::MouseButton::Left, false, detail::NextTime());
    Settle();
}

inline void MoveTo(HWND hwnd, int x, int y)
{
    gui::InjectMouseMove(detail::Screen(hwnd, x, y), detail::NextTime());
    Settle();
}

inline void Click(HWND hwnd, int x, int y, bool doubleClick)
{
    POINT p = detail::Screen(hwnd, x, y);
    DWORD t = detail::NextTime();
    gui::InjectMouseMove(p, t);
    gui::InjectMouseButton(p, gui::MouseButton::Left, true, t);
    gui::InjectMouseButton(p, gui::MouseButton::Left, false, t + 1);
    if (doubleClick) {
        gui::InjectMouseButton(p, gui::MouseButton::Left, true, t + 2);
        gui::InjectMouseButton(p, gui::MouseButton::Left, false, t + 3);
    }
    Settle();
}

inline void Key(UINT vk, wchar_t character)
{
    gui::InjectKey(vk, true, character);
    gui::InjectKey(vk, false);
    Settle();
}

inline void Type(const wchar_t* text)
{
    for (const wchar_t* c = text; *c; ++c)
        gui::InjectKey(static_cast<UINT>(std::towupper(*c)), true, *c), gui::InjectKey(static_cast<UINT>(std::towupper(*c)), false);
    Settle();
}

} // namespace controltest
