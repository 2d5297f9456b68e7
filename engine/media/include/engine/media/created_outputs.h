// The output files one conversion created. A stop, a cancel or a failure removes exactly
// these, never a file that stood at a path before (a user's file, a source): when the
// task's path is taken, the first file goes to the next free name instead.
//
// Threads: Create runs on the conversion thread, RemoveAll on whichever thread stops the
// conversion; after RemoveAll no further file is created, so nothing appears afterwards.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace media {

class CreatedOutputs {
public:
    // Runs `create` (which makes the file at `path`) under the lock and records the path
    // when it returns true. False without calling it once RemoveAll has run.
    bool Create(const std::string& path, const std::function<bool()>& create);
    // Deletes every recorded file and refuses every later creation: a stop that comes before
    // the conversion has begun must not be undone by its start.
    void RemoveAll();
    // Forgets the recorded files (they stay); a registry closed by RemoveAll stays closed.
    void Clear();
    std::vector<std::string> Paths() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_paths;
    bool m_closed = false;
};

} // namespace media
