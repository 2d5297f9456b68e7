// The task map (item id -> ListFile_Process), the ordered id list and the task lock.
//
// Locking rule: one lock, the task lock (recursive; it is also the application's shared
// lock), guards the map, the ordered id list and every field of every task. Whoever reads
// or writes any of them holds it, on any thread. It is held only for short work on the
// records themselves: nobody holds it while waiting for another thread, a worker process,
// a kernel object, a file or a window message, and no other lock is taken while it is
// held (it is always the innermost lock; the service lock may be held around it).
// Pointers from LookupTask and the preview frame pointer are valid only while it is held;
// work that must wait copies the task out (CopyTask) and writes results back by item id.
#pragma once

#include "engine/task_records.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

// One entry of the task map: the item id and its task, stored in place.
struct TaskEntry {
    uint32_t key = 0;
    ListFile_Process value;
};

// The queue order: the item ids in list order, room for 200.
struct QueueOrder {
    static constexpr int32_t kCapacity = 200;
    int32_t ids[kCapacity] = {};
    int32_t count = 0;
};

class TaskTable {
public:
    using Lock = std::recursive_mutex;
    using Guard = std::lock_guard<std::recursive_mutex>;

    // The task lock; see the rule above.
    Lock& TaskLock() const { return m_lock; }

    // The entry of an item id, or null when the id is not in the map (0 never is).
    // Caller holds the task lock while it uses the result.
    TaskEntry* LookupTask(uint32_t itemId);
    const TaskEntry* LookupTask(uint32_t itemId) const;

    // Copies the task of an item out of the map under the task lock; false when absent.
    bool CopyTask(uint32_t itemId, ListFile_Process& out) const;

    // Stores a task under a new item id and appends the id to the queue order.
    // False (nothing changed) when the id is 0, already present, or the order is full.
    bool AddTask(uint32_t itemId, const ListFile_Process& task);

    // Removes the task at a queue position: its map entry, and its id from the order
    // (later ids move up). False when the position is out of range.
    bool RemoveAt(int32_t position);

    // The item id at a queue position, or 0 when out of range.
    uint32_t IdAt(int32_t position) const;

    // Number of tasks in the map. Caller holds the task lock when it acts on the answer.
    int32_t TaskCount() const;

    // The queue order; caller holds the task lock.
    QueueOrder& Order() { return m_order; }
    const QueueOrder& Order() const { return m_order; }

    // Every entry, for walks over the map (not in queue order); caller holds the task lock.
    template <class Visit> void ForEachTask(Visit&& visit)
    {
        for (auto& [id, entry] : m_map)
            visit(entry);
    }

private:
    mutable Lock m_lock;
    std::unordered_map<uint32_t, TaskEntry> m_map;
    QueueOrder m_order;
};
