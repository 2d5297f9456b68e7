// Per-thread queues: registration by thread id, posting, waking, closing.
#include "thread_queue.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <map>

namespace gui {

namespace {

// Gives a thread its message queue on first use, lets other threads find it by thread id, and
// closes it when the thread ends. The thread-local holder owns the queue, while the registry keeps
// weak pointers under its own lock, so being listed keeps no queue alive. Senders append under the
// queue's mutex, raise the wake count and notify after unlocking.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<DWORD, std::weak_ptr<ThreadQueue>>& Registry()
{
    static std::map<DWORD, std::weak_ptr<ThreadQueue>> registry;
    return registry;
}

// Closes the queue when its thread ends, so that senders waiting on it are released.
struct QueueHolder {
    ThreadQueuePtr queue;
    ~QueueHolder()
    {
        if (!queue)
            return;
        queue->Close();
        std::lock_guard guard(RegistryLock());
        Registry().erase(queue->ThreadId());
    }
};

thread_local QueueHolder t_holder;

} // namespace

DWORD CurrentThreadId()
{
    thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

// Steady-clock milliseconds cut to 32 bits, so the value wraps about every 49.7 days; compare
// times by unsigned subtraction.
DWORD NowMs()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

ThreadQueuePtr CurrentQueue()
{
    if (!t_holder.queue) {
        t_holder.queue = std::make_shared<ThreadQueue>(CurrentThreadId());
        std::lock_guard guard(RegistryLock());
        Registry()[t_holder.queue->ThreadId()] = t_holder.queue;
    }
    return t_holder.queue;
}

ThreadQueuePtr QueueOfThread(DWORD threadId)
{
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(threadId);
    return it == Registry().end() ? nullptr : it->second.lock();
}

bool ThreadQueue::Post(const MSG& msg)
{
    {
        std::lock_guard guard(m_mutex);
        if (!m_alive)
            return false;
        posted.push_back(msg);
        ++m_wakeCount;
    }
    m_wake.notify_all();
    return true;
}

bool ThreadQueue::PostInput(const RawInput& raw)
{
    {
        std::lock_guard guard(m_mutex);
        if (!m_alive)
            return false;
        input.push_back(raw);
        ++m_wakeCount;
    }
    m_wake.notify_all();
    return true;
}

// On false the message was not queued and nobody will set its done flag, so the caller must not
// wait for a reply.
bool ThreadQueue::PostSent(SentMessagePtr message)
{
    {
        std::lock_guard guard(m_mutex);
        if (!m_alive)
            return false;
        sent.push_back(std::move(message));
        ++m_wakeCount;
    }
    m_wake.notify_all();
    return true;
}

void ThreadQueue::PostQuit(int code)
{
    {
        std::lock_guard guard(m_mutex);
        quitPosted = true;
        quitCode = code;
        ++m_wakeCount;
    }
    m_wake.notify_all();
}

void ThreadQueue::Wake()
{
    {
        std::lock_guard guard(m_mutex);
        ++m_wakeCount;
    }
    m_wake.notify_all();
}

bool ThreadQueue::Alive()
{
    std::lock_guard guard(m_mutex);
    return m_alive;
}

void ThreadQueue::Close()
{
    std::deque<SentMessagePtr> orphans;
    {
        std::lock_guard guard(m_mutex);
        // Cleared in the same locked section that drains the lists, so no post can slip in
        // afterwards and stay unanswered.
        m_alive = false;
        orphans.swap(sent);
        posted.clear();
        input.clear();
        timers.clear();
    }
    // Answered with this queue's mutex released: each reply takes the sender's mutex, and two
    // queues closing with messages from each other could otherwise deadlock.
    for (auto& message : orphans) {
        if (!message->sender)
            continue;
        {
            std::lock_guard guard(message->sender->Mutex());
            message->result = 0;
            message->done = true;
        }
        message->sender->Wake();
    }
}

} // namespace gui
