// Process-wide input state: cursor, capture, focus, activation, key state, cursor clip.
#pragma once

#include "thread_queue.h"

#include <mutex>
#include <optional>

namespace gui {

struct InputState {
    std::mutex mutex;
    POINT cursor{};
    std::optional<RECT> clip;
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    // Counts the changes of the active window and our requests to bring a window forward: a
    // focus the display reported before the latest of them is stale (see FollowDisplayFocus).
    uint64_t activations = 0;
    BYTE asyncKeys[256] = {};
    std::weak_ptr<ThreadQueue> lastMouseQueue;
    int cursorShape = 32512;
};

InputState& Input();

// One key's asynchronous state byte (0x80 = down).
inline BYTE AsyncKey(int vk)
{
    std::lock_guard guard(Input().mutex);
    return Input().asyncKeys[vk & 0xFF];
}

template <class T>
T ReadInput(T InputState::*field)
{
    std::lock_guard guard(Input().mutex);
    return Input().*field;
}

} // namespace gui
