// Keyboard focus, key state, TranslateMessage and accelerator tables.
#include "gui/input.h"
#include "gui/message_loop.h"
#include "gui/window.h"
#include "handle_table.h"
#include "input_state.h"
#include "loop_internal.h"
#include "window_object.h"

#include <map>

namespace gui {

// Carries a key from the display to window messages and keeps two views of the keyboard.
// RouteKeyInput updates the process-wide state and posts the raw event to the queue of the focus
// window, or of the active one; CookKey later turns it into a key message and stores its character
// beside it. TranslateMessage claims that character, while DiscardKeyCharacter drops it. This
// function keeps the per-thread view, which GetKeyState reads and which follows messages, not the
// live keys.
void UpdateKeyStateFor(ThreadQueue& queue, const MSG& msg)
{
    BYTE* keys = queue.keyState;
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The low bit flips only when the key was up, so auto-repeat leaves it alone. From 0x00, a
        // press gives 0x81, a repeat 0x81, the release 0x01, and the next press 0x80.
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

HandleTable<HACCEL, std::vector<ACCEL>>& Accels()
{
    static HandleTable<HACCEL, std::vector<ACCEL>> table(0x70000000);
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
    // Letter key codes equal the capitals, so adding 32 gives the small letter: 65 becomes 97.
    // Digits ignore Shift, and a key not listed here yields 0, meaning no character.
    if (vk >= 'A' && vk <= 'Z')
        return static_cast<wchar_t>(shift ? vk : vk + 32);
    if (vk >= '0' && vk <= '9')
        return static_cast<wchar_t>(vk);
    return 0;
}

// Alt's state travels with the key event from the moment it was routed: by the time the thread
// cooks the event, the key may have been let go already (a quick Alt+F).
constexpr WORD kAltHeld = 0x0001;
constexpr LPARAM kContextAlt = 0x20000000; // KF_ALTDOWN in the high word

ThreadQueuePtr QueueOfWindow(HWND hwnd)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return nullptr;
    // The window's queue is read under the tree lock; a handle with no window gives null.
    std::lock_guard guard(TreeLock());
    return w->queue;
}

} // namespace

// Keys pressed with Alt held, Alt itself (released too) and F10 come as WM_SYSKEYDOWN/UP, with
// the context bit set while Alt is down.
void CookKey(ThreadQueue& queue, const RawInput& raw)
{
    // Focus may have moved since the event was routed. A target owned by another thread is
    // refused, the active window is tried next, and if that is not ours either the event is
    // dropped.
    HWND target = ReadInput(&InputState::focus);
    if (!target || QueueOfWindow(target).get() != &queue)
        target = ReadInput(&InputState::active);
    if (!target || QueueOfWindow(target).get() != &queue)
        return;
    bool down = raw.kind == RawInput::Kind::KeyDown;
    bool alt = (raw.keys & kAltHeld) != 0;
    bool system = alt || raw.virtualKey == VK_MENU || raw.virtualKey == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Repeat count 1, with the two top bits set on release: Alt+F going down gives 0x20000001, a
    // plain key going up 0xC0000001.
    LPARAM lParam = 1 | (down ? 0 : static_cast<LPARAM>(0xC0000000u)) | (alt ? kContextAlt : 0);
    MSG msg{target, message, raw.virtualKey, lParam, raw.time, raw.screen};
    // The message and its character go in under one lock, so whoever takes the message finds the
    // character already there.
    std::lock_guard guard(queue.Mutex());
    queue.posted.push_back(msg);
    if (down && raw.character)
        queue.keyChars.push_back({msg, raw.character});
}

void RouteKeyInput(RawInput raw)
{
    if (!raw.time)
        raw.time = NowMs();
    HWND target;
    {
        std::lock_guard guard(Input().mutex);
        BYTE& state = Input().asyncKeys[raw.virtualKey & 0xFF];
        if (raw.kind == RawInput::Kind::KeyDown)
            state |= 0x80;
        else
            state &= ~0x80;
        // Read after this event's own change: pressing Alt counts as Alt held, releasing it does
        // not.
        raw.keys = (Input().asyncKeys[VK_MENU] & 0x80) ? kAltHeld : 0;
        target = Input().focus ? Input().focus : Input().active;
    }
    // The input lock is released by now, so it is not held while the tree lock is taken.
    if (ThreadQueuePtr queue = target ? QueueOfWindow(target) : nullptr)
        queue->PostInput(raw);
}

// A key-down that was acted on as a key: its character is never asked for.
void DiscardKeyCharacter(const MSG& key)
{
    ThreadQueuePtr queue = CurrentQueue();
    std::lock_guard guard(queue->Mutex());
    for (auto it = queue->keyChars.begin(); it != queue->keyChars.end(); ++it) {
        const MSG& m = it->first;
        if (m.hwnd == key.hwnd && m.wParam == key.wParam && m.time == key.time) {
            queue->keyChars.erase(it);
            return;
        }
    }
}

wchar_t CharacterForKey(UINT vk, wchar_t given)
{
    // Ctrl+letter types its control code (Ctrl+A is 0x01), which the edits' shortcuts expect.
    bool ctrl = (AsyncKey(VK_CONTROL) & 0x80) != 0, alt = (AsyncKey(VK_MENU) & 0x80) != 0;
    // Comes before the given character, so Ctrl+letter wins over whatever the display supplied.
    // With Alt down as well the given character stands.
    if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
        return static_cast<wchar_t>(vk - 'A' + 1);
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
    HWND old = ReadInput(&InputState::focus);
    if (old == hwnd)
        return old;
    // Activation first, as Windows does: the window losing activation still sees its focus
    // (a dialog keeps it to give back when it is active again).
    if (hwnd) {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top != GetActiveWindow())
            SetActiveWindow(top);
    }
    {
        std::lock_guard guard(Input().mutex);
        // Read again because activation above may have moved the focus, possibly to this very
        // window; then there is nothing left to announce.
        old = Input().focus;
        if (old == hwnd)
            return old;
        Input().focus = hwnd;
    }
    // Sent without the input lock, which is not recursive: a handler that calls GetFocus would
    // otherwise block itself.
    if (old && IsWindow(old))
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The handler of WM_KILLFOCUS may have moved the focus or destroyed the window, so it is told
    // only if it still holds the focus.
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
    // The down bit lands in the sign, which is why callers can test for a value below 0.
    return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey)
{
    std::lock_guard guard(Input().mutex);
    // The live state of the whole process; unlike GetKeyState it reports no toggle bit.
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
            // Window, key and time together identify the press. The entry is erased once used, so
            // translating the same message twice gives one character.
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
    // Goes to the front so that the character is seen before messages already waiting, such as the
    // release of the same key.
    queue->posted.push_front(out);
    return TRUE;
}

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count)
{
    if (!entries || count <= 0)
        return nullptr;
    return Accels().Insert(std::vector<ACCEL>(entries, entries + count));
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    return Accels().Remove(table) ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg)
{
    if (!msg || !hwnd || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return 0;
    // A copy of the entries, so the command handler below may destroy the table while it is in
    // use.
    std::optional<std::vector<ACCEL>> found = Accels().Find(table);
    if (!found)
        return 0;
    const std::vector<ACCEL>& entries = *found;
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : entries) {
        if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam)
            continue;
        // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
        if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FALT) != 0) != alt)
            continue;
        // The 1 in the high word marks the command as coming from an accelerator.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
