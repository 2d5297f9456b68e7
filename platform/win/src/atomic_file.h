// Private: crash-safe replacement of small files and a lock shared between processes.
#pragma once

#include <filesystem>
#include <string>

namespace win {

// Holds an exclusive flock on `target` (a lock file, created when missing, or a folder)
// for its lifetime; blocks until it gets it. Ok() is false when the target cannot be opened.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& target);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Reads a whole file; false (errno set) when it cannot be read. A missing file sets ENOENT.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes);

// Replaces `path` with `bytes`: written to a temporary file beside it, flushed to disk and
// renamed over the old one, so a crash at any point leaves either the old or the new file.
// Keeps the old file's permissions. False (errno set) on failure; the old file is untouched.
// The environment switch ORV_TEST_CRASH_BEFORE_RENAME=1 ends the process after the flush
// and before the rename, so that tests can check what a crash there leaves behind.
bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& bytes);

// Removes temporary files that a crashed writer of `path` left behind. Call under the lock.
void RemoveStaleTemporaries(const std::filesystem::path& path);

} // namespace win
