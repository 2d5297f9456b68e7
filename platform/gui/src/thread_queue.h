// One message queue per thread that uses windows (created on first use).
// Other threads append (posted messages, sent messages, raw input) under the queue's lock and
// wake it; the owner thread takes one item at a time and handles it outside the lock, so
// every loop that pumps messages may be entered again from inside a handler.
#pragma once

#include "gui/types.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gui {

using Clock = std::chrono::steady_clock;

class ThreadQueue;

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;     // guarded by the sender's queue lock
    bool noReply = false;  // SendNotifyMessage: nobody waits
    std::shared_ptr<ThreadQueue> sender;
};
using SentMessagePtr = std::shared_ptr<SentMessage>;

// Input as the display reports it, turned into window messages when the owner thread reads it.
struct RawInput {
    // Focus: the display gave the keyboard to top-level window `window`.
    enum class Kind { MouseMove, ButtonDown, ButtonUp, Wheel, KeyDown, KeyUp, Focus };
    Kind kind = Kind::MouseMove;
    int button = 0;   // 0 left, 1 right, 2 middle
    POINT screen{};   // cursor position in screen coordinates
    int wheelDelta = 0;
    UINT virtualKey = 0;
    wchar_t character = 0;
    DWORD time = 0;
    WORD keys = 0;          // MK_ flags at the time of the event
    bool leaveOnly = false; // only check whether the mouse left this thread's windows
    HWND window = nullptr;  // Focus only
    uint64_t activations = 0; // Focus only: InputState::activations when the display reported it
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT periodMs = 0;
    TIMERPROC proc = nullptr;
    Clock::time_point due;
};

// Owner-thread state of hover/leave tracking (TrackMouseEvent).
struct MouseTracking {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    UINT hoverMs = 400;
    Clock::time_point hoverDue;
    POINT hoverOrigin{};
};

struct ClickMemory {
    HWND hwnd = nullptr;
    int button = -1;
    DWORD time = 0;
    POINT screen{};
};

class ThreadQueue {
public:
    explicit ThreadQueue(DWORD threadId) : m_threadId(threadId) {}

    DWORD ThreadId() const { return m_threadId; }

    // Any thread. False when the owner thread has ended.
    bool Post(const MSG& msg);
    bool PostInput(const RawInput& input);
    bool PostSent(SentMessagePtr message);
    void PostQuit(int code);
    // Wakes the owner thread so that it looks again (new paint, timers changed, reply arrived).
    void Wake();
    // Owner thread: ends the queue; waiting senders get 0.
    void Close();
    bool Alive();

    std::mutex& Mutex() { return m_mutex; }
    std::condition_variable& Condition() { return m_wake; }
    uint64_t WakeCount() const { return m_wakeCount; }

    // Guarded by Mutex().
    std::deque<MSG> posted;
    std::deque<RawInput> input;
    std::deque<SentMessagePtr> sent;
    std::vector<Timer> timers;
    bool quitPosted = false;
    int quitCode = 0;

    // Owner thread only.
    int sendDepth = 0;
    MouseTracking tracking;
    ClickMemory lastClick;
    HWND lastMouseWindow = nullptr;
    std::vector<std::pair<MSG, wchar_t>> keyChars; // characters of queued key-downs, for TranslateMessage
    LONG lastMessageTime = 0;
    POINT lastMessagePos{};
    BYTE keyState[256] = {};

private:
    DWORD m_threadId;
    bool m_alive = true;
    uint64_t m_wakeCount = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
};
using ThreadQueuePtr = std::shared_ptr<ThreadQueue>;

// The calling thread's queue, made on first use.
ThreadQueuePtr CurrentQueue();
// The queue of a thread, or null when it has none (or has ended).
ThreadQueuePtr QueueOfThread(DWORD threadId);
DWORD CurrentThreadId();
DWORD NowMs();

// Handles every sent message waiting in the calling thread's queue. Returns how many.
int ProcessSentMessages(ThreadQueue& queue);
// Calls the window's current procedure on the calling thread (the window must be its own).
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace gui
