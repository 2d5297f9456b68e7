/*
 * Records each output path once its file is created, under one lock, so that a removal can delete
 * them all.
 */
#include "engine/media/created_outputs.h"

#include <unistd.h>

namespace media {

bool CreatedOutputs::Create(const std::string& path, const std::function<bool()>& create) {
    std::lock_guard guard(m_lock);
    if (m_closed)
        return false;
    if (!create())
        return false;
    m_paths.push_back(path);
    return true;
}

void CreatedOutputs::RemoveAll() {
    std::lock_guard guard(m_lock);
    // Closing under the lock that Create holds leaves no gap in which a new file could escape the
    // removal.
    m_closed = true;
    for (const std::string& path : m_paths)
        ::unlink(path.c_str());
    m_paths.clear();
}

void CreatedOutputs::Clear() {
    std::lock_guard guard(m_lock);
    m_paths.clear();
}

std::vector<std::string> CreatedOutputs::Paths() const {
    std::lock_guard guard(m_lock);
    return m_paths;
}

} // namespace media
