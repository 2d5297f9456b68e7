// Keyboard focus, key state, TranslateMessage and accelerator tables.
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/window.h"
#include "input_state.h"
#include "loop_internal.h"
#include "window_object.h"

#include <map>

namespace gui {

void UpdateKeyStateFor(ThreadQueue& queue, const MSG& msg)
{
    BYTE* keys = queue.keyState;
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!(keys[msg.wParam & 0xFF] & 0x80))
            keys[msg.wParam & 0xFF] ^= 0x01;
        keys[msg.wParam & 0xFF] |= 0x80;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        keys[msg.wParam & 0xFF] &= ~0x80;
        break;
    default:
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && msg.message != WM_MOUSEWHEEL) {
            auto set = [&](int vk, bool down) { keys[vk] = down ? (keys[vk] | 0x80) : (keys[vk] & ~0x80); };
            set(VK_LBUTTON, msg.wParam & MK_LBUTTON);
            set(VK_RBUTTON, msg.wParam & MK_RBUTTON);
            set(VK_MBUTTON, msg.wParam & MK_MBUTTON);
        }
        break;
    }
}

namespace {

struct AccelTable {
    std::mutex lock;
    std::map<HACCEL, std::vector<ACCEL>> tables;
    uintptr_t next = 0x70000000;
};

AccelTable& Accels()
{
    static AccelTable table;
    return table;
}

wchar_t DefaultCharacter(UINT vk, bool shift)
{
    switch (vk) {
    case VK_RETURN: return L'\r';
    case VK_TAB: return L'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return 0x08;
    case VK_SPACE: return L' ';
    default: break;
    }
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<wchar_t>(shift ? vk : vk + 32);
    if (vk >= '0' && vk <= '9')
        return static_cast<wchar_t>(vk);
    return 0;
}

} // namespace

wchar_t CharacterForKey(UINT vk, wchar_t given)
{
    if (given)
        return given;
    bool shift = (AsyncKey(VK_SHIFT) & 0x80) != 0;
    return DefaultCharacter(vk, shift);
}

} // namespace gui

using namespace gui;

HWND SetFocus(HWND hwnd)
{
    if (hwnd && !IsWindow(hwnd))
        return nullptr;
    HWND old;
    {
        std::lock_guard guard(Input().mutex);
        old = Input().focus;
        if (old == hwnd)
            return old;
        Input().focus = hwnd;
    }
    if (hwnd) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top != GetActiveWindow())
            SetActiveWindow(top);
        std::lock_guard guard(Input().mutex);
        Input().focus = hwnd;
    }
    if (old && IsWindow(old))
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && IsWindow(hwnd) && ReadInput(&InputState::focus) == hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    return ReadInput(&InputState::focus);
}

SHORT GetKeyState(int virtualKey)
{
    BYTE state = CurrentQueue()->keyState[virtualKey & 0xFF];
    return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    std::lock_guard guard(Input().mutex);
    return (Input().asyncKeys[virtualKey & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    ThreadQueuePtr queue = CurrentQueue();
    wchar_t ch = 0;
    {
        std::lock_guard guard(queue->Mutex());
        for (auto it = queue->keyChars.begin(); it != queue->keyChars.end(); ++it) {
            const MSG& m = it->first;
            if (m.hwnd == msg->hwnd && m.wParam == msg->wParam && m.time == msg->time) {
                ch = it->second;
                queue->keyChars.erase(it);
                break;
            }
        }
    }
    if (!ch)
        return FALSE;
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    MSG out{msg->hwnd, charMessage, static_cast<WPARAM>(ch), msg->lParam, msg->time, msg->pt};
    std::lock_guard guard(queue->Mutex());
    queue->posted.push_front(out);
    return TRUE;
}

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count)
{
    if (!entries || count <= 0)
        return nullptr;
    auto& t = Accels();
    std::lock_guard guard(t.lock);
    t.next += 4;
    HACCEL h = reinterpret_cast<HACCEL>(t.next);
    t.tables[h] = std::vector<ACCEL>(entries, entries + count);
    return h;
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    auto& t = Accels();
    std::lock_guard guard(t.lock);
    return t.tables.erase(table) ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg)
{
    if (!msg || !hwnd || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return 0;
    std::vector<ACCEL> entries;
    {
        auto& t = Accels();
        std::lock_guard guard(t.lock);
        auto it = t.tables.find(table);
        if (it == t.tables.end())
            return 0;
        entries = it->second;
    }
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : entries) {
        if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam)
            continue;
        if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FALT) != 0) != alt)
            continue;
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
