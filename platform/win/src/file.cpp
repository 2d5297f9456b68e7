// File handles over POSIX descriptors.
#include "win/file.h"

#include "drive_table.h"
#include "file_info.h"
#include "file_object.h"
#include "win/error.h"
#include "win/path.h"
#include "win/time.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

// Provides Windows file calls on top of POSIX descriptors. Opening checks the path and the
// requested disposition, turns them into open flags and wraps the descriptor in a
// reference-counted object behind a handle. The other calls resolve that handle again, hold a
// reference while they work and translate errno into the last error. The descriptor is closed when
// the last reference goes, after the path is unlinked if delete-on-close was asked for. Reads and
// writes with an OVERLAPPED finish before returning and use its offset instead of the shared file
// position.
FileObject::~FileObject()
{
    if (m_deleteOnClose)
        unlink(m_path.c_str());
    close(m_fd);
}

} // namespace win

namespace {

// Sets the last error when the handle is not a file. The returned pointer keeps the descriptor
// open for the caller even if the handle is removed meanwhile.
std::shared_ptr<win::FileObject> LookupFile(HANDLE handle)
{
    auto file = win::LookupHandleAs<win::FileObject>(handle);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// Execute access counts as reading, and an access mask with none of these rights opens read-only.
int AccessFlags(DWORD access)
{
    bool read = access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA);
    bool write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    // Append mode applies only when append is the sole write right. If FILE_WRITE_DATA is also
    // present, writes must be able to land anywhere, and O_APPEND would force them to the end.
    if ((access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)))
        flags |= O_APPEND;
    return flags;
}

bool WantsWrite(DWORD access) { return (AccessFlags(access) & O_ACCMODE) != O_RDONLY; }

// Retries when a signal interrupts open. O_CLOEXEC keeps the descriptor from leaking into programs
// started with exec.
int OpenRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE /*templateFile*/)
{
    if (!fileName || !*fileName)
        return Fail(ERROR_PATH_NOT_FOUND);
    // Drive devices are handled before path resolution because they are not ordinary files.
    if (win::IsDriveDeviceName(fileName))
        return win::OpenDriveDevice(fileName);
    // The valid dispositions are consecutive, so one range test covers them.
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER);
    std::filesystem::path path = win::ResolvePath(fileName);
    struct stat existing{};
    bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        // A directory opens only with FILE_FLAG_BACKUP_SEMANTICS, and never with a disposition
        // that would create or truncate it.
        if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || creationDisposition == CREATE_NEW ||
            creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING)
            return Fail(creationDisposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        // O_DIRECTORY makes open fail if the path stopped being a directory after the stat above.
        int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) {
            win::SetLastErrorForPath(errno, path);
            return INVALID_HANDLE_VALUE;
        }
        // The product is ERROR_ALREADY_EXISTS for OPEN_ALWAYS and 0, meaning success, otherwise.
        SetLastError(ERROR_ALREADY_EXISTS * (creationDisposition == OPEN_ALWAYS));
        return win::InsertHandle(std::make_shared<win::FileObject>(fd, path, false));
    }
    if (exists && creationDisposition == CREATE_NEW)
        return Fail(ERROR_FILE_EXISTS);
    if (!exists && (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING)) {
        // Passes ENOENT explicitly, so the path check can tell a missing file from a missing
        // folder.
        win::SetLastErrorForPath(ENOENT, path);
        return INVALID_HANDLE_VALUE;
    }
    bool truncate = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    // Tests the owner write bit itself because root may open such a file regardless. Truncation
    // counts as writing even when the caller asked only to read.
    if (exists && (WantsWrite(desiredAccess) || truncate) && !(existing.st_mode & S_IWUSR))
        return Fail(ERROR_ACCESS_DENIED); // the READONLY attribute, kept even for root

    int flags = AccessFlags(desiredAccess);
    if (truncate) {
        // TRUNCATE_EXISTING needs write access from the caller, whereas CREATE_ALWAYS with
        // GENERIC_READ goes on and is widened to O_RDWR below.
        if (!WantsWrite(desiredAccess) && creationDisposition == TRUNCATE_EXISTING)
            return Fail(ERROR_ACCESS_DENIED);
        if ((flags & O_ACCMODE) == O_RDONLY)
            flags = (flags & ~O_ACCMODE) | O_RDWR; // CREATE_ALWAYS truncates even for a reader
        flags |= O_TRUNC;
    }
    // O_EXCL makes creation atomic: if another process creates the file after the stat, open fails
    // instead of opening that file.
    if (creationDisposition == CREATE_NEW)
        flags |= O_CREAT | O_EXCL;
    else if (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS)
        flags |= O_CREAT;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    // The mode matters only when open creates the file, and the umask still applies. A new file
    // with mode 0444 can be written through this descriptor, since the mode limits later opens.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    int fd = OpenRetrying(path.c_str(), flags, mode);
    if (fd < 0) {
        // Reached when the file appeared between the stat and an exclusive create.
        if (errno == EEXIST)
            return Fail(ERROR_FILE_EXISTS);
        win::SetLastErrorForPath(errno, path);
        return INVALID_HANDLE_VALUE;
    }
    // Success also sets the last error: callers of CREATE_ALWAYS and OPEN_ALWAYS learn from it
    // whether the file was already there.
    bool reportExisting = exists && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return win::InsertHandle(
        std::make_shared<win::FileObject>(fd, path, (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0));
}

// Loops until the request is filled or the file ends. Asking for 10 bytes with 6 left reads 6,
// then 0, and returns TRUE with a count of 6; end of file is not an error.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    if (bytesRead)
        *bytesRead = 0;
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    // Joins the two halves into 64 bits: OffsetHigh 1 and Offset 0x10 give 0x100000010. The
    // widening must come before the shift, or the high half would be lost.
    off_t offset = overlapped ? static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset) : 0;
    DWORD total = 0;
    while (total < bytesToRead) {
        char* at = static_cast<char*>(buffer) + total;
        // pread takes its own offset and leaves the file position alone; read advances it.
        ssize_t n = overlapped ? pread(object->Descriptor(), at, bytesToRead - total, offset + total)
                               : read(object->Descriptor(), at, bytesToRead - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The handle was already resolved, so EBADF here means the descriptor was not opened
            // for reading. It is reported as access denied, not as a bad handle.
            win::SetLastErrorFromErrno(errno == EBADF ? EACCES : errno);
            return FALSE;
        }
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
    }
    if (bytesRead)
        *bytesRead = total;
    if (overlapped)
        overlapped->InternalHigh = total;
    return TRUE;
}

// Continues after short writes until the whole buffer is out. On failure the count still tells how
// many bytes were written before the error.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    if (bytesWritten)
        *bytesWritten = 0;
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    off_t offset = overlapped ? static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset) : 0;
    DWORD total = 0;
    while (total < bytesToWrite) {
        const char* at = static_cast<const char*>(buffer) + total;
        ssize_t n = overlapped ? pwrite(object->Descriptor(), at, bytesToWrite - total, offset + total)
                               : write(object->Descriptor(), at, bytesToWrite - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that makes no progress is treated as a full disk; retrying it could loop
            // forever. EBADF again means the descriptor lacks the needed access.
            win::SetLastErrorFromErrno(n == 0 ? ENOSPC : errno == EBADF ? EACCES : errno);
            if (bytesWritten)
                *bytesWritten = total;
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (bytesWritten)
        *bytesWritten = total;
    if (overlapped)
        overlapped->InternalHigh = total;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod)
{
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // Also guards the index into kWhence, whose order must match FILE_BEGIN, FILE_CURRENT and
    // FILE_END.
    if (moveMethod > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Turns the request into an absolute target, so a negative result can be caught before the
    // final seek. From position 10, a distance of -20 gives -10 and ERROR_NEGATIVE_SEEK.
    off_t base = moveMethod == FILE_BEGIN ? 0 : lseek(object->Descriptor(), 0, kWhence[moveMethod]);
    if (base < 0 || (distance.QuadPart < 0 && base + distance.QuadPart < 0)) {
        SetLastError(base < 0 ? win::ErrorFromErrno(errno) : ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    off_t at = lseek(object->Descriptor(), base + distance.QuadPart, SEEK_SET);
    if (at < 0) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    if (newPosition)
        newPosition->QuadPart = at;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod)
{
    LARGE_INTEGER move, result;
    // The low half passes through uint32_t so its sign does not spill into the high half: high -1
    // and low -16 join to -16. Without a high half, the LONG is sign-extended and can still move
    // backwards.
    move.QuadPart = distanceHigh ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                         static_cast<uint32_t>(distance))
                                 : distance;
    if (!SetFilePointerEx(file, move, &result, moveMethod))
        return INVALID_SET_FILE_POINTER;
    // Without distanceHigh there is nowhere to return the upper 32 bits.
    if (!distanceHigh && result.QuadPart > 0xFFFFFFFFLL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(result.QuadPart >> 32);
    // A position such as 0x1FFFFFFFF has the low half 0xFFFFFFFF, the same as
    // INVALID_SET_FILE_POINTER. Clearing the last error lets callers tell the two apart.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(result.QuadPart & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize)
{
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    struct stat st{};
    if (fstat(object->Descriptor(), &st) != 0) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    // Directories report 0 instead of the filesystem's own size for them.
    fileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size.QuadPart >> 32);
    // As with file positions, a low half of 0xFFFFFFFF is a valid size, and only the last error
    // separates it from failure.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFFu);
}

// The current position becomes the new length, so callers seek first. A position past the end
// extends the file, and the added range reads as zeros.
BOOL SetEndOfFile(HANDLE file)
{
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    off_t at = lseek(object->Descriptor(), 0, SEEK_CUR);
    if (at < 0 || ftruncate(object->Descriptor(), at) != 0) {
        // ftruncate reports a descriptor not open for writing as EBADF or EINVAL, so both become
        // access denied.
        win::SetLastErrorFromErrno(errno == EBADF || errno == EINVAL ? EACCES : errno);
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    // EINVAL means the descriptor is of a kind that cannot be synced, which counts as nothing to
    // flush.
    if (fsync(object->Descriptor()) != 0 && errno != EINVAL) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    win::FileInfo info;
    if (!win::StatDescriptor(object->Descriptor(), object->Path(), &info)) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    // Each output is optional, so callers pass null for the times they do not need.
    if (creation)
        *creation = info.creation;
    if (lastAccess)
        *lastAccess = info.lastAccess;
    if (lastWrite)
        *lastWrite = info.lastWrite;
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creation*/, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    auto object = LookupFile(file);
    if (!object)
        return FALSE;
    // futimens expects access time first and modification time second, and the given array follows
    // that order.
    timespec times[2];
    const FILETIME* given[2] = {lastAccess, lastWrite};
    for (int i = 0; i < 2; ++i) {
        // Windows treats a zero FILETIME, like null, as "leave unchanged".
        if (!given[i] || win::FileTimeToInt(*given[i]) == 0) {
            // UTIME_OMIT leaves this one timestamp as it is while the other can still change.
            times[i] = timespec{0, UTIME_OMIT};
            continue;
        }
        int64_t seconds, nanoseconds;
        win::FileTimeToUnix(win::FileTimeToInt(*given[i]), &seconds, &nanoseconds);
        times[i] = timespec{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
    }
    if (futimens(object->Descriptor(), times) != 0) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
