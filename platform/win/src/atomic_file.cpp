// Temp-file-and-rename writes and flock-based locks.
#include "atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

// Numbers the temporaries of this process, so two threads replacing the same path do not share a
// name.
std::atomic<unsigned> g_temporaryCounter{0};

const char kTemporaryMarker[] = ".orvtmp.";

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write sets no errno, so ENOSPC is filled in to give the caller a cause.
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Flushes the folder entry itself, without which a finished rename could still be lost in a power
// cut. Failure is ignored, as the new file is already in place.
void SyncFolder(const std::filesystem::path& folder)
{
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

FileLock::FileLock(const std::filesystem::path& target)
{
    struct stat st{};
    // A folder cannot be opened for writing, so it is locked through a read-only descriptor; only
    // a file may be created.
    bool folder = stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    m_fd = folder ? open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return;
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        close(m_fd); // releases the lock
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Cleared only after the open worked: a missing file leaves the caller's string alone, while a
    // read error leaves the part read so far.
    bytes->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            errno = err;
            return false;
        }
        if (n == 0)
            break;
        bytes->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool ReplaceFileAtomically(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::path temporary = path;
    // For "a.ini" this gives a name like "a.ini.orvtmp.4242.0". Being in the same folder keeps the
    // rename on one file system, where it is atomic.
    temporary += kTemporaryMarker + std::to_string(getpid()) + "." + std::to_string(g_temporaryCounter++);
    struct stat st{};
    bool replacing = stat(path.c_str(), &st) == 0;
    // A new file gets the usual 0666 less the umask; a replaced one keeps its permissions.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // empty file. The mask drops the file-type bits that stat returns along with the permissions.
    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0 && (!replacing || fchmod(fd, st.st_mode & 07777) == 0);
    int err = errno;
    close(fd);
    if (!ok) {
        unlink(temporary.c_str());
        errno = err;
        return false;
    }
    if (const char* crash = std::getenv("ORV_TEST_CRASH_BEFORE_RENAME"); crash && std::strcmp(crash, "1") == 0)
        _exit(86);
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        err = errno;
        unlink(temporary.c_str());
        errno = err;
        return false;
    }
    SyncFolder(path.parent_path());
    return true;
}

void RemoveStaleTemporaries(const std::filesystem::path& path)
{
    std::error_code ec;
    // Matches every process id and counter, a live writer's included, which is why the lock
    // matters.
    std::string prefix = path.filename().string() + kTemporaryMarker;
    std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : path.parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            unlink(it->path().c_str());
    }
}

} // namespace win
