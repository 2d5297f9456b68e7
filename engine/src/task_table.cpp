// The task map and the queue order.
#include "engine/task_table.h"

#include <algorithm>

// Keeps tasks in a map by item id, with their queue order in a separate fixed array. AddTask and
// RemoveAt change both under one lock, so each id in the order has its map entry. LookupTask
// returns a pointer that outlives the lock and dangles once the task is removed; CopyTask gives a
// copy that does not depend on it.
TaskEntry* TaskTable::LookupTask(uint32_t itemId)
{
    Guard guard(m_lock);
    auto it = m_map.find(itemId);
    return it == m_map.end() ? nullptr : &it->second;
}

const TaskEntry* TaskTable::LookupTask(uint32_t itemId) const
{
    Guard guard(m_lock);
    auto it = m_map.find(itemId);
    return it == m_map.end() ? nullptr : &it->second;
}

bool TaskTable::CopyTask(uint32_t itemId, ListFile_Process& out) const
{
    Guard guard(m_lock);
    // LookupTask takes the lock again on the same thread, so m_lock has to allow nested locking.
    const TaskEntry* entry = LookupTask(itemId);
    if (!entry)
        return false;
    out = entry->value;
    return true;
}

bool TaskTable::AddTask(uint32_t itemId, const ListFile_Process& task)
{
    Guard guard(m_lock);
    // Id 0 is refused because IdAt returns it for a position outside the queue. A duplicate would
    // put one map entry in the order twice.
    if (itemId == 0 || m_order.count >= QueueOrder::kCapacity || m_map.count(itemId))
        return false;
    TaskEntry& entry = m_map[itemId];
    entry.key = itemId;
    entry.value = task;
    m_order.ids[m_order.count++] = static_cast<int32_t>(itemId);
    return true;
}

bool TaskTable::RemoveAt(int32_t position)
{
    Guard guard(m_lock);
    if (position < 0 || position >= m_order.count)
        return false;
    m_map.erase(static_cast<uint32_t>(m_order.ids[position]));
    // Closes the gap: removing position 1 from 7, 8, 9 gives 7, 9, 9, and the next line clears the
    // last place and lowers the count to 2.
    std::copy(m_order.ids + position + 1, m_order.ids + m_order.count, m_order.ids + position);
    m_order.ids[--m_order.count] = 0;
    return true;
}

uint32_t TaskTable::IdAt(int32_t position) const
{
    Guard guard(m_lock);
    if (position < 0 || position >= m_order.count)
        return 0;
    return static_cast<uint32_t>(m_order.ids[position]);
}

int32_t TaskTable::TaskCount() const
{
    Guard guard(m_lock);
    return static_cast<int32_t>(m_map.size());
}
