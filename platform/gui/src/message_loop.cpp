// Message retrieval, dispatch, posting and sending, within and across threads.
//
// Retrieval order in one pass: sent messages from other threads (all of them), posted
// messages, WM_QUIT once the posted queue is empty, input (one raw event at a time, cooked
// into window messages when it is reached), WM_PAINT, then WM_TIMER. A pass that finds nothing waits on the
// queue's condition until something is posted or the next timer or hover check is due.
#include "gui/message_loop.h"

#include "gui/window.h"
#include "loop_internal.h"
#include "window_object.h"
#include "win/error.h"

#include <map>
#include <string>

namespace gui {

// Gives each thread a message loop over its own queue. GetMessageW, PeekMessageW and WaitMessage
// all run Retrieve and differ only in whether it removes and whether it waits; DispatchMessageW
// then hands a message to the window procedure through CallProcedure. Posting puts a message into
// the queue of the thread that owns the window and returns, while sending runs the procedure
// directly on the same thread or goes through SendAcross to another. The queue mutex guards the
// message lists and the reply of a cross-thread send, and it is released before a window procedure
// runs, since procedures may post or send themselves.
bool MatchesFilter(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax)
{
    // Both limits zero means no range check. Otherwise both ends count: 0x0100 to 0x0109 accepts
    // 0x0100 and 0x0109 but not 0x010A.
    if (filterMin || filterMax) {
        if (msg.message < filterMin || msg.message > filterMax)
            return false;
    }
    // The handle value -1 selects messages that belong to no window, such as those from
    // PostThreadMessageW.
    if (filter == reinterpret_cast<HWND>(-1))
        return msg.hwnd == nullptr;
    if (filter)
        return msg.hwnd == filter || IsChild(filter, msg.hwnd);
    return true;
}

LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr w = FindWindowObject(hwnd);
    if (!w)
        return 0;
    WNDPROC proc;
    {
        // The procedure pointer is copied under the tree lock and called after its release, so a
        // procedure can use functions that take that lock.
        std::lock_guard guard(TreeLock());
        proc = w->proc;
    }
    if (!proc)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    // `w` keeps the object alive while the procedure runs, even if it destroys the window.
    return proc(hwnd, message, wParam, lParam);
}

// Runs on the thread that owns the queue, from a retrieval pass or from SendAcross while that
// thread waits for a reply. Returns how many sends it took, including those whose window is gone.
int ProcessSentMessages(ThreadQueue& queue)
{
    int handled = 0;
    while (true) {
        SentMessagePtr message;
        {
            std::lock_guard guard(queue.Mutex());
            if (queue.sent.empty())
                return handled;
            // Taken off before the procedure runs, so a nested call from inside the procedure goes
            // on with the next message and does not run this one twice.
            message = queue.sent.front();
            queue.sent.pop_front();
        }
        ++queue.sendDepth;
        // A window destroyed since the send gives 0, and the reply below still goes out, so the
        // sender does not wait for a window that no longer exists.
        LRESULT result = FindWindowObject(message->hwnd)
                             ? CallProcedure(message->hwnd, message->message, message->wParam, message->lParam)
                             : 0;
        --queue.sendDepth;
        ++handled;
        if (message->sender && !message->noReply) {
            {
                // SendAcross reads done and result under the sender's own mutex, so they are
                // written under that one and not under this queue's.
                std::lock_guard guard(message->sender->Mutex());
                message->result = result;
                message->done = true;
            }
            message->sender->Wake();
        }
    }
}

namespace {

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = NowMs();
    POINT pt{};
    GetCursorPosition(&pt);
    msg.pt = pt;
    return msg;
}

void Remember(ThreadQueue& queue, const MSG& msg)
{
    queue.lastMessageTime = static_cast<LONG>(msg.time);
    queue.lastMessagePos = msg.pt;
}

// One retrieval pass plus, when `wait`, sleeping until something may have arrived.
bool Retrieve(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait)
{
    ThreadQueuePtr queue = CurrentQueue();
    while (true) {
        // The wake count is read before anything is checked. Whatever arrives during the pass
        // changes it, and the comparison before sleeping then starts a new pass instead of missing
        // the arrival.
        uint64_t seen;
        {
            std::lock_guard guard(queue->Mutex());
            seen = queue->WakeCount();
        }
        ProcessSentMessages(*queue);
        Clock::time_point nextDue = Clock::time_point::max();
        CheckHover(*queue, &nextDue);
        {
            std::lock_guard guard(queue->Mutex());
            // Takes the oldest message that matches; older ones that don't match stay queued in
            // their order.
            for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
                if (!MatchesFilter(*it, filter, filterMin, filterMax))
                    continue;
                *out = *it;
                if (remove)
                    queue->posted.erase(it);
                // Uses the copy in *out, because the iterator is no longer valid after the erase.
                Remember(*queue, *out);
                UpdateKeyStateFor(*queue, *out);
                return true;
            }
            // Reached when no posted message matches. Only the window filter can hold the quit
            // back; the message range is not consulted, so a loop that asks just for key messages
            // still ends.
            if (queue->quitPosted && (filter == nullptr || filter == reinterpret_cast<HWND>(-1))) {
                *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0);
                if (remove)
                    queue->quitPosted = false;
                return true;
            }
        }
        // Input is cooked one event at a time, when nothing posted is waiting, so that a
        // handler's SetCapture or focus change applies to the very next event.
        if (CookInput(*queue))
            continue;
        // WM_PAINT is made here on demand and never sits in the posted list, so the range has to
        // be tested by hand.
        bool paintWanted = !(filterMin || filterMax) || (WM_PAINT >= filterMin && WM_PAINT <= filterMax);
        if (paintWanted) {
            if (HWND hwnd = FindWindowToPaint(*queue, filter)) {
                *out = MakeMessage(hwnd, WM_PAINT, 0, 0);
                Remember(*queue, *out);
                return true;
            }
        }
        // If no timer is ready, nextDue may come back earlier, which limits the sleep below.
        if (TakeDueTimer(*queue, filter, filterMin, filterMax, remove, out, &nextDue)) {
            Remember(*queue, *out);
            return true;
        }
        if (!wait)
            return false;
        std::unique_lock lock(queue->Mutex());
        if (queue->WakeCount() != seen)
            continue;
        // With no timer or hover pending the sleep has no time limit. Otherwise it ends at nextDue
        // at the latest, and the next pass picks up what has become due.
        if (nextDue == Clock::time_point::max())
            queue->Condition().wait(lock, [&] { return queue->WakeCount() != seen; });
        else
            queue->Condition().wait_until(lock, nextDue, [&] { return queue->WakeCount() != seen; });
    }
}

bool PostTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Fails with the same error whether the window is gone, has no queue or its queue refuses the
    // message.
    WindowPtr w = FindWindowObject(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    ThreadQueuePtr queue;
    {
        std::lock_guard guard(TreeLock());
        queue = w->queue;
    }
    if (!queue || !queue->Post(MakeMessage(hwnd, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// Sends to a window of another thread and pumps our own incoming sends while waiting.
bool SendAcross(const ThreadQueuePtr& target, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                std::optional<Clock::time_point> deadline, LRESULT* result)
{
    ThreadQueuePtr self = CurrentQueue();
    // Shared with the target queue: after a timeout this function returns while the target may
    // still hold the message, and a late reply then writes to a live object.
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    // A queue that refuses the message counts as an answer of 0, not as a timeout.
    if (!target->PostSent(sent)) {
        *result = 0;
        return true;
    }
    while (true) {
        {
            std::unique_lock lock(self->Mutex());
            // A wake for other reasons, such as a posted message, changes the count but not the
            // condition, so the loop goes back to waiting.
            while (!sent->done && self->sent.empty()) {
                uint64_t seen = self->WakeCount();
                if (deadline) {
                    if (!self->Condition().wait_until(lock, *deadline, [&] { return self->WakeCount() != seen; }))
                        return false;
                } else {
                    self->Condition().wait(lock, [&] { return self->WakeCount() != seen; });
                }
            }
            if (sent->done) {
                *result = sent->result;
                return true;
            }
        }
        // Called without the lock. If A sends to B and B's procedure sends back to A, A must
        // answer here, or both would wait for each other. The deadline is not checked while such a
        // procedure runs.
        ProcessSentMessages(*self);
    }
}

} // namespace

} // namespace gui

using namespace gui;

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // An invalid handle gives -1, which is neither FALSE nor TRUE, so a caller that tests only for
    // nonzero would go on looping.
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Retrieve(msg, hwnd, filterMin, filterMax, true, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    // Never sleeps, but the pass still runs waiting sends and cooks input, so window procedures
    // can run during a peek.
    return Retrieve(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL WaitMessage()
{
    // The message found is dropped here but not removed, so the next retrieval can return it.
    // Returns at once if one is already waiting.
    MSG msg;
    Retrieve(&msg, nullptr, 0, 0, false, true);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg)
        return 0;
    // A timer with a callback skips the window procedure. This comes before the test for a null
    // window, so it also serves timers without one.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    WindowPtr w = FindWindowObject(msg->hwnd);
    // A procedure runs only on the thread that owns its window; a message dispatched elsewhere is
    // ignored.
    if (!w || w->threadId != CurrentThreadId())
        return 0;
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return PostThreadMessageW(CurrentThreadId(), message, wParam, lParam);
    // Goes to top-level windows that are not message-only. Single failures are ignored and the
    // result is TRUE.
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : AllWindows()) {
            WindowPtr w = FindWindowObject(top);
            if (w && !w->parent && !w->messageOnly)
                PostTo(top, message, wParam, lParam);
        }
        return TRUE;
    }
    return PostTo(hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadQueuePtr queue = threadId == CurrentThreadId() ? CurrentQueue() : QueueOfThread(threadId);
    if (!queue || !queue->Post(MakeMessage(nullptr, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return static_cast<LRESULT>(result);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                            PDWORD_PTR result)
{
    WindowPtr w = GetWindowObject(hwnd);
    // Cleared first, so a missing window or a timeout leaves 0 in it.
    if (result)
        *result = 0;
    if (!w)
        return 0;
    ThreadQueuePtr target;
    {
        std::lock_guard guard(TreeLock());
        target = w->queue;
    }
    LRESULT value = 0;
    // A direct call on the same thread, without the queue; the timeout has no effect on it.
    if (w->threadId == CurrentThreadId()) {
        value = CallProcedure(hwnd, message, wParam, lParam);
    } else {
        std::optional<Clock::time_point> deadline;
        if (timeoutMs != INFINITE)
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!SendAcross(target, hwnd, message, wParam, lParam, deadline, &value)) {
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
    }
    if (result)
        *result = static_cast<DWORD_PTR>(value);
    // Tells that the message was delivered; the procedure's own answer, which may be 0, is in
    // *result.
    return 1;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowPtr w = GetWindowObject(hwnd);
    if (!w)
        return FALSE;
    if (w->threadId == CurrentThreadId()) {
        CallProcedure(hwnd, message, wParam, lParam);
        return TRUE;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    // With no sender set and no reply wanted, ProcessSentMessages runs the procedure and wakes
    // nobody; this call returns without waiting.
    sent->noReply = true;
    std::lock_guard guard(TreeLock());
    return w->queue && w->queue->PostSent(sent) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode)
{
    CurrentQueue()->PostQuit(exitCode);
}

BOOL InSendMessage()
{
    // The depth is raised only in ProcessSentMessages, so a plain same-thread SendMessageW does
    // not count.
    return CurrentQueue()->sendDepth > 0 ? TRUE : FALSE;
}

DWORD GetQueueStatus(UINT)
{
    ThreadQueuePtr queue = CurrentQueue();
    std::lock_guard guard(queue->Mutex());
    DWORD status = 0;
    if (!queue->posted.empty())
        status |= QS_POSTMESSAGE;
    if (!queue->input.empty())
        status |= QS_INPUT;
    if (!queue->sent.empty())
        status |= QS_SENDMESSAGE;
    return status;
}

LONG GetMessageTime()
{
    return CurrentQueue()->lastMessageTime;
}

DWORD GetMessagePos()
{
    POINT p = CurrentQueue()->lastMessagePos;
    // Keeps 16 bits of each coordinate, x in the low half: (100, 50) gives 0x00320064. A negative
    // value must be read back as a signed short.
    return MAKELONG(p.x, p.y);
}

UINT RegisterWindowMessageW(LPCWSTR name)
{
    static std::mutex lock;
    static std::map<std::wstring, UINT> names;
    std::lock_guard guard(lock);
    auto it = names.find(name ? name : L"");
    if (it != names.end())
        return it->second;
    // Names are never removed, so the map's size is always a fresh number: the first name gets
    // 0xC000, the second 0xC001, and a repeated name gets its earlier value.
    UINT value = 0xC000 + static_cast<UINT>(names.size());
    names[name ? name : L""] = value;
    return value;
}
