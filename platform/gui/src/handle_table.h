// A table of handles that stand for objects of ours (DCs, GDI objects, accelerator tables):
// never-reused values counted up from a base of their own, so kinds never mix.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace gui {

template <class Handle, class Value>
class HandleTable {
public:
    explicit HandleTable(uintptr_t base) : m_next(base) {}

    Handle Insert(Value value)
    {
        std::lock_guard guard(m_lock);
        m_next += 4;
        auto handle = reinterpret_cast<Handle>(m_next);
        m_values[handle] = std::move(value);
        return handle;
    }

    std::optional<Value> Find(Handle handle) const
    {
        std::lock_guard guard(m_lock);
        auto it = m_values.find(handle);
        if (it == m_values.end())
            return std::nullopt;
        return it->second;
    }

    bool Remove(Handle handle)
    {
        std::lock_guard guard(m_lock);
        return m_values.erase(handle) != 0;
    }

private:
    mutable std::mutex m_lock;
    uintptr_t m_next;
    std::unordered_map<Handle, Value> m_values;
};

} // namespace gui
