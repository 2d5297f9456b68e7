// The queue of running jobs (the service's ISO jobs) through which a stop request finds the
// job of an item. Holds jobs without owning them: a job removes itself when it ends.
// Push, Find and Remove are thread-safe. A job type provides `uint32_t ItemId() const`.
#pragma once

#include "engine/ptr_list.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

template <class Job>
class BlockingQueue {
public:
    explicit BlockingQueue(int32_t capacity = 10) : m_capacity(capacity) {}
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // 0 when the queue is not active, the job is null, or the count already exceeds the
    // capacity; else appends the job and returns 1.
    int Push(Job* job)
    {
        std::lock_guard guard(m_lock);
        if (!m_active || !job || m_list.Count() > m_capacity)
            return 0;
        return m_list.AddTail(job);
    }

    // The first job (from the head) whose item id equals the key; null when none.
    // The pointer stays valid only while the job runs.
    Job* Find(uint32_t itemId)
    {
        std::lock_guard guard(m_lock);
        for (PtrList::Node* node = m_list.Head(); node; node = PtrList::Next(node)) {
            Job* job = static_cast<Job*>(node->item);
            if (job->ItemId() == itemId)
                return job;
        }
        return nullptr;
    }

    // Runs `action(job)` on the job of an item under the queue's lock, so the job cannot
    // remove itself meanwhile: true when a job was found.
    template <class Action> bool WithJob(uint32_t itemId, Action&& action)
    {
        std::lock_guard guard(m_lock);
        for (PtrList::Node* node = m_list.Head(); node; node = PtrList::Next(node)) {
            Job* job = static_cast<Job*>(node->item);
            if (job->ItemId() == itemId) {
                action(*job);
                return true;
            }
        }
        return false;
    }

    // 1 when the job was found and unlinked. When the queue is inactive and now empty,
    // whoever waits in WaitDrained is released.
    int Remove(Job* job)
    {
        std::lock_guard guard(m_lock);
        int removed = m_list.Remove(job);
        if (removed && !m_active && m_list.Count() == 0)
            m_drained.notify_all();
        return removed;
    }

    // Refuses further pushes.
    void Deactivate()
    {
        std::lock_guard guard(m_lock);
        m_active = false;
    }

    // After Deactivate: waits until the last job has removed itself; true when empty.
    bool WaitDrained(uint32_t timeoutMs)
    {
        std::unique_lock lock(m_lock);
        return m_drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_list.Count() == 0; });
    }

    int32_t Count() const
    {
        std::lock_guard guard(m_lock);
        return m_list.Count();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_drained;
    PtrList m_list;
    int32_t m_capacity;
    bool m_active = true;
};
