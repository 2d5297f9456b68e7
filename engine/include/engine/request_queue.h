// The bounded queue of request lists from the main window (and the service's scheduler)
// to the conversion service's request thread. All operations are thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Item ids in the order the sender added them, and one RequestCode.
struct RequestList {
    std::vector<uint32_t> ids;
    int32_t code = 0;
};

class RequestQueue {
public:
    static constexpr int32_t kCapacity = 20;

    // Queues a list at the tail: 1 when the queue is active, the list is not null and
    // fewer than 20 lists are queued; the queue then owns the list (it is moved out).
    // Otherwise 0, and the caller still owns the list. Never waits.
    int Push(std::unique_ptr<RequestList>& list);
    // Puts a list at the head, ahead of every queued one (the quit list). A null list is
    // ignored; on an inactive queue the list is freed. Not bounded by the capacity.
    void PushFront(std::unique_ptr<RequestList> list);
    // The head list when the queue is active and not empty, else null.
    std::unique_ptr<RequestList> Pop();
    // When active: frees every queued list and makes the queue inactive. Else nothing.
    void Clear();
    // Makes the queue accept pushes (it starts inactive).
    void Activate();

    bool IsActive() const;
    int32_t Count() const;

private:
    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<RequestList>> m_lists;
    bool m_active = false;
};
