// Named shared-memory segments with lifetime by open-file-description locks.
#include "shared_segment.h"

#include "win/error.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::detail {
namespace {

// Creates, attaches to and removes the shared memory behind kernel objects, using two byte locks
// to decide who initialises a segment and who unlinks it. OpenNamed passes the gate, tests whether
// anyone holds the segment, then either initialises it or attaches to it, and keeps a shared
// "alive" lock for the life of the object. The destructor, UnlinkIfLastHolder and the sweep test
// for other holders by trying to take that lock exclusively, under the same gate. Unnamed segments
// skip the locking altogether.
constexpr uint32_t kMagic = 0x4b56524fu; // "ORVK"
// These are lock positions only. The locks are advisory and do not affect the header bytes stored
// at the same offsets.
constexpr off_t kGateByte = 0;
constexpr off_t kAliveByte = 1;

struct SegmentHeader {
    uint32_t magic;
    uint32_t kind;
    uint64_t dataSize;
};
static_assert(sizeof(SegmentHeader) == 16);
static_assert(sizeof(SegmentHeader) <= kStateOffset);

// One wrapper per call: EINTR retried here, errno left for the caller.
int ShmOpen(const std::string& name, int flags)
{
    int fd;
    do {
        fd = shm_open(name.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Locking a byte this descriptor already holds converts the lock, for instance from shared to
// exclusive. If a conversion without waiting fails, the old lock stays in place.
bool Lock(int fd, off_t byte, short type, bool wait)
{
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

bool Resize(int fd, off_t size)
{
    int rc;
    do {
        rc = ftruncate(fd, size);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

void* MapControl(int fd)
{
    void* p = mmap(nullptr, kControlSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void CloseFd(int fd)
{
    int saved = errno;
    close(fd); // never retried: the descriptor is gone even when close reports EINTR
    errno = saved;
}

// Zero-fills a segment made by this call (or left by dead processes) and initialises it.
void* Initialise(int fd, SegmentKind kind, uint64_t dataSize, const SharedSegment::Init& init)
{
    // Keeps kControlSize + dataSize within the signed range of off_t.
    if (dataSize > static_cast<uint64_t>(INT64_MAX) - kControlSize) {
        errno = EINVAL;
        return nullptr;
    }
    // Shrinking to zero first discards old contents, so the regrown segment reads as zeros.
    if (!Resize(fd, 0) || !Resize(fd, static_cast<off_t>(kControlSize + dataSize)))
        return nullptr;
    void* control = MapControl(fd);
    if (!control)
        return nullptr;
    auto* header = static_cast<SegmentHeader*>(control);
    header->kind = static_cast<uint32_t>(kind);
    header->dataSize = dataSize;
    if (init)
        init(static_cast<char*>(control) + kStateOffset);
    // Stored last, with release order, so whoever reads the magic with acquire also sees the
    // finished header and state.
    __atomic_store_n(&header->magic, kMagic, __ATOMIC_RELEASE);
    return control;
}

// Maps a segment someone else holds; checks that it is what it claims to be.
void* AttachExisting(int fd, SegmentKind kind, uint64_t* dataSize)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        return nullptr;
    // Must precede the mapping, since touching a page beyond the end of the file raises SIGBUS. It
    // also keeps the subtraction below from wrapping.
    if (static_cast<uint64_t>(st.st_size) < kControlSize) {
        errno = EINVAL;
        return nullptr;
    }
    void* control = MapControl(fd);
    if (!control)
        return nullptr;
    auto* header = static_cast<SegmentHeader*>(control);
    bool valid = __atomic_load_n(&header->magic, __ATOMIC_ACQUIRE) == kMagic &&
                 header->dataSize <= static_cast<uint64_t>(st.st_size) - kControlSize;
    if (!valid || header->kind != static_cast<uint32_t>(kind)) {
        munmap(control, kControlSize);
        errno = valid ? EEXIST : EINVAL; // mapped to ERROR_INVALID_HANDLE by the caller
        return nullptr;
    }
    *dataSize = header->dataSize;
    return control;
}

// Removes this user's segments that nobody holds any more (left by processes that
// crashed), under the same gate protocol as opening, so a segment being created or
// opened right now is never taken away. Runs once per process.
void SweepAbandonedSegments()
{
    // The closing dot keeps user ids apart: "orvk.100." does not match a name starting with
    // "orvk.1000.".
    const std::string prefix = "orvk." + std::to_string(geteuid()) + ".";
    DIR* folder = opendir("/dev/shm");
    if (!folder)
        return;
    while (dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        std::string name = std::string("/") + entry->d_name;
        int fd = ShmOpen(name, O_RDWR);
        if (fd < 0)
            continue;
        struct stat st{};
        // Neither lock waits, so a segment that is busy is skipped. The second fstat, under the
        // gate, checks that the file is still linked; otherwise its name could by now belong to a
        // newer segment, which the unlink would remove.
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && Lock(fd, kGateByte, F_WRLCK, false) &&
            fstat(fd, &st) == 0 && st.st_nlink > 0 && Lock(fd, kAliveByte, F_WRLCK, false))
            shm_unlink(name.c_str());
        // Closing the descriptor also drops whichever locks were obtained.
        CloseFd(fd);
    }
    closedir(folder);
}

} // namespace

std::unique_ptr<SharedSegment> SharedSegment::OpenNamed(const std::string& name, Disposition disposition,
                                                        SegmentKind kind, uint64_t dataSize,
                                                        const Init& init, bool* existed)
{
    static std::once_flag swept;
    std::call_once(swept, SweepAbandonedSegments);
    const bool create = disposition == Disposition::CreateOrOpen;
    for (;;) {
        int fd = ShmOpen(name, O_RDWR | (create ? O_CREAT : 0));
        if (fd < 0) {
            SetLastErrorFromErrno(errno);
            return nullptr;
        }
        struct stat st{};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
            CloseFd(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // The link count has to be read again here, as it may have changed during the wait for the
        // gate.
        if (!Lock(fd, kGateByte, F_WRLCK, true) || fstat(fd, &st) != 0) {
            SetLastErrorFromErrno(errno);
            CloseFd(fd);
            return nullptr;
        }
        if (st.st_nlink == 0) { // the last holder unlinked it while we waited at the gate
            CloseFd(fd);
            // The next round creates a fresh segment or, for OpenExisting, fails because the name
            // is gone.
            continue;
        }
        // An exclusive lock cannot be had while another holder keeps its shared one, so failure is
        // taken to mean the object is in use.
        const bool othersHold = !Lock(fd, kAliveByte, F_WRLCK, false);
        void* control = nullptr;
        uint64_t size = dataSize;
        if (!othersHold) {
            if (!create) {
                shm_unlink(name.c_str());
                CloseFd(fd);
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            control = Initialise(fd, kind, dataSize, init);
        } else {
            control = AttachExisting(fd, kind, &size);
        }
        // Turns the exclusive lock into a shared one, or takes a shared one when attaching. The
        // gate is still held, so no other opener can test the lock in between.
        if (!control || !Lock(fd, kAliveByte, F_RDLCK, false)) {
            // Saved before the cleanup calls below can overwrite errno.
            int err = errno;
            if (control)
                munmap(control, kControlSize);
            // A segment this call failed to set up must not stay behind under its name.
            if (!othersHold)
                shm_unlink(name.c_str());
            CloseFd(fd);
            // EINVAL means a malformed segment only when attaching; from Initialise it means the
            // requested size was too large and is reported as such.
            if (err == EEXIST || (othersHold && err == EINVAL))
                SetLastError(ERROR_INVALID_HANDLE);
            else
                SetLastErrorFromErrno(err);
            return nullptr;
        }
        // Released only once the shared lock is in place, so the next opener sees the object as
        // held.
        Lock(fd, kGateByte, F_UNLCK, false);
        *existed = othersHold;
        // The new object takes over the descriptor and the mapping. `size` is the one in the
        // header when attaching, which may differ from the requested size.
        return std::unique_ptr<SharedSegment>(new SharedSegment(name, fd, control, size));
    }
}

std::unique_ptr<SharedSegment> SharedSegment::CreateUnnamed(SegmentKind kind, uint64_t dataSize,
                                                            const Init& init)
{
    int fd = memfd_create("orvk", MFD_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    void* control = Initialise(fd, kind, dataSize, init);
    if (!control) {
        SetLastErrorFromErrno(errno);
        CloseFd(fd);
        return nullptr;
    }
    // The empty name makes the destructor skip the gate and the unlinking.
    return std::unique_ptr<SharedSegment>(new SharedSegment(std::string(), fd, control, dataSize));
}

void SharedSegment::UnlinkIfLastHolder()
{
    if (m_name.empty() || !Lock(m_fd, kGateByte, F_WRLCK, true))
        return;
    struct stat st{};
    // The exclusive lock succeeds only if no other descriptor holds the segment.
    if (Lock(m_fd, kAliveByte, F_WRLCK, false) && fstat(m_fd, &st) == 0 && st.st_nlink > 0)
        shm_unlink(m_name.c_str());
    // Goes back to shared before the gate opens, because this process still holds the object.
    Lock(m_fd, kAliveByte, F_RDLCK, false);
    Lock(m_fd, kGateByte, F_UNLCK, false);
}

SharedSegment::~SharedSegment()
{
    munmap(m_control, kControlSize);
    if (!m_name.empty() && Lock(m_fd, kGateByte, F_WRLCK, true)) {
        struct stat st{};
        if (Lock(m_fd, kAliveByte, F_WRLCK, false) && fstat(m_fd, &st) == 0 && st.st_nlink > 0)
            shm_unlink(m_name.c_str());
    }
    // Closing comes last because it drops the gate: an opener waiting there then finds the link
    // count at zero and starts over.
    CloseFd(m_fd);
}

} // namespace win::detail
