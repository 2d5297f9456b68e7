// Bounded queue of request lists.
#include "engine/request_queue.h"

// Hands request lists between threads in first-in, first-out order, with one lock around each
// access. Push takes ownership only on success: when the queue is inactive or full, the caller's
// pointer still holds the list. Clear empties the queue and also turns it off until Activate is
// called.
int RequestQueue::Push(std::unique_ptr<RequestList>& list)
{
    std::lock_guard guard(m_lock);
    if (!m_active || !list || static_cast<int32_t>(m_lists.size()) >= kCapacity)
        return 0;
    m_lists.push_back(std::move(list));
    return 1;
}

// Puts a list ahead of the others without the capacity test, so the count can exceed kCapacity.
void RequestQueue::PushFront(std::unique_ptr<RequestList> list)
{
    if (!list)
        return;
    std::lock_guard guard(m_lock);
    if (m_active)
        m_lists.push_front(std::move(list));
    // An inactive queue frees the list as `list` goes out of scope.
}

std::unique_ptr<RequestList> RequestQueue::Pop()
{
    std::lock_guard guard(m_lock);
    // Null stands for both an empty and an inactive queue.
    if (!m_active || m_lists.empty())
        return nullptr;
    std::unique_ptr<RequestList> head = std::move(m_lists.front());
    m_lists.pop_front();
    return head;
}

void RequestQueue::Clear()
{
    std::lock_guard guard(m_lock);
    if (!m_active)
        return;
    m_lists.clear();
    m_active = false;
}

void RequestQueue::Activate()
{
    std::lock_guard guard(m_lock);
    m_active = true;
}

bool RequestQueue::IsActive() const
{
    std::lock_guard guard(m_lock);
    return m_active;
}

int32_t RequestQueue::Count() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int32_t>(m_lists.size());
}
