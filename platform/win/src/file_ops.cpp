// Attributes, delete, move and copy over POSIX calls.
#include "win/file_ops.h"

#include "file_info.h"
#include "win/error.h"
#include "win/path.h"
#include "win/text.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Sets the last error and yields FALSE, so a caller can fail in one return statement.
BOOL FailWith(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Takes errno as an argument, so it must be read before another call can change it.
BOOL FailForPath(int err, const std::filesystem::path& path)
{
    win::SetLastErrorForPath(err, path);
    return FALSE;
}

// Only the owner's write bit counts: 0444 and 0464 are read-only, 0644 is not. SetFileAttributesW
// keeps to the same bit when it clears the attribute.
bool IsReadOnly(const struct stat& st) { return !(st.st_mode & S_IWUSR); }

// RAII for a descriptor that only this file uses.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        // A failed open is stored as -1, and there is then nothing to close.
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same number twice, the second time perhaps hitting a file opened
    // since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

bool CopyData(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(from, buffer.data(), buffer.size());
        // A signal that arrives before any data is no error; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and means success; a negative count is a real error, with
        // errno left for the caller.
        if (n <= 0)
            return n == 0;
        // A write may take less than it was given. If 65536 bytes were read and 40000 written, the
        // next round starts at offset 40000 with 25536 left.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer.data() + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// Copies the file; the target is created or replaced (unless exclusive) and gets the
// source's permissions and times. errno is set on failure.
bool CopyRegularFile(const std::filesystem::path& source, const std::filesystem::path& target, bool exclusive)
{
    Descriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    // The mode and times come from the open descriptor, so they belong to the very file being read
    // even if the path is replaced meanwhile.
    if (in.Get() < 0 || fstat(in.Get(), &st) != 0)
        return false;
    // Opening a folder read-only succeeds, so it has to be turned away here, with errno set by
    // hand because no call has failed.
    if (S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    // With O_EXCL an existing target makes open fail with EEXIST; without it O_TRUNC empties the
    // old content first.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    // Owner write is added for the creation only. A 0444 source gives a target asked for as 0644,
    // and the fchmod at the end brings it back to 0444 and also undoes what the umask removed.
    Descriptor out(open(target.c_str(), flags, (st.st_mode & 07777) | S_IWUSR));
    if (out.Get() < 0)
        return false;
    if (!CopyData(in.Get(), out.Get()))
        return false;
    // The times must be set after the data, because each write moves the modification time.
    // Neither this result nor that of fchmod decides whether the copy succeeded.
    timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.Get(), times);
    fchmod(out.Get(), st.st_mode & 07777);
    return true;
}

// The destination of a move: an existing spelling, except when that is the source itself
// (a case-only rename keeps the caller's new spelling).
std::filesystem::path MoveTarget(const std::filesystem::path& source, LPCWSTR newFileName)
{
    std::filesystem::path target = win::ResolvePath(newFileName);
    struct stat a{}, b{};
    // Equal device and inode numbers mean both paths lead to one file. As stat follows links, a
    // symbolic link to the source and a second hard link match too.
    if (stat(source.c_str(), &a) == 0 && stat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        std::filesystem::path given(win::ToUtf8(win::NormalizeSeparators(newFileName)));
        // Only the last component is taken as the caller typed it; the parent stays as resolved.
        return target.parent_path() / given.filename();
    }
    return target;
}

} // namespace

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // The last error is already set by the call below when this returns INVALID_FILE_ATTRIBUTES.
    if (!GetFileAttributesExW(fileName, GetFileExInfoStandard, &data))
        return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information)
{
    if (!fileName || !*fileName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    if (level != GetFileExInfoStandard || !information)
        return FailWith(ERROR_INVALID_PARAMETER);
    std::filesystem::path path = win::ResolvePath(fileName);
    win::FileInfo info;
    if (!win::StatPath(path, &info))
        return FailForPath(errno, path);
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
    data->dwFileAttributes = info.attributes;
    data->ftCreationTime = info.creation;
    data->ftLastAccessTime = info.lastAccess;
    data->ftLastWriteTime = info.lastWrite;
    // The 64-bit size is split into two halves: 5 GiB is 0x140000000, giving high 1 and low
    // 0x40000000.
    data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes)
{
    if (!fileName || !*fileName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    std::filesystem::path path = win::ResolvePath(fileName);
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return FailForPath(errno, path);
    mode_t mode = st.st_mode & 07777;
    // FILE_ATTRIBUTE_READONLY is the one attribute with an effect; others are accepted and
    // ignored. Setting it removes write for owner, group and others, while clearing it returns
    // only the owner's bit, so 0664 becomes 0444 and then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    // Skipping an unchanged mode lets a caller who does not own the file ask for the state it
    // already has without a chmod failure.
    if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0)
        return FailForPath(errno, path);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    if (!fileName || !*fileName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    std::filesystem::path path = win::ResolvePath(fileName);
    struct stat st{};
    // lstat looks at a link itself, so a link can be deleted even when its target is missing.
    if (lstat(path.c_str(), &st) != 0)
        return FailForPath(errno, path);
    // unlink asks for write permission on the folder, not on the file, so a read-only file would
    // be deleted without this test.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st)))
        return FailWith(ERROR_ACCESS_DENIED);
    if (unlink(path.c_str()) != 0)
        return FailForPath(errno, path);
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName)
{
    return MoveFileExW(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    if (!existingFileName || !newFileName || !*existingFileName || !*newFileName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    std::filesystem::path source = win::ResolvePath(existingFileName);
    struct stat st{};
    // A symbolic link is moved as a link, not followed to its target.
    if (lstat(source.c_str(), &st) != 0)
        return FailForPath(errno, source);
    std::filesystem::path target = MoveTarget(source, newFileName);
    bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    struct stat existing{};
    bool targetExists = lstat(target.c_str(), &existing) == 0;
    if (targetExists) {
        if (!replace)
            return FailWith(ERROR_ALREADY_EXISTS);
        // rename checks no write bit on the file it replaces, so the read-only rule has to be
        // applied beforehand.
        if (S_ISDIR(existing.st_mode) || IsReadOnly(existing))
            return FailWith(ERROR_ACCESS_DENIED);
    }
    // RENAME_NOREPLACE lets the kernel refuse atomically if a target has appeared since the lstat
    // above; that is the EEXIST handled below.
    int result = replace ? rename(source.c_str(), target.c_str())
                         : renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result == 0) {
        if (flags & MOVEFILE_WRITE_THROUGH)
            sync();
        return TRUE;
    }
    if (errno == EEXIST)
        return FailWith(ERROR_ALREADY_EXISTS);
    // EXDEV, a move between file systems, is the one error that goes on to the copy.
    if (errno != EXDEV)
        return FailForPath(errno, target);
    // Folders are never copied across, whatever the flags, because the fallback handles a single
    // file.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(st.st_mode))
        return FailWith(ERROR_NOT_SAME_DEVICE);
    // The exclusive argument carries the no-replace rule over to the copy.
    if (!CopyRegularFile(source, target, !replace))
        return FailForPath(errno, target);
    // The source is removed only after a complete copy, so a failed copy leaves it in place.
    unlink(source.c_str());
    return TRUE;
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    if (!existingFileName || !newFileName || !*existingFileName || !*newFileName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    std::filesystem::path source = win::ResolvePath(existingFileName);
    std::filesystem::path target = win::ResolvePath(newFileName);
    struct stat existing{};
    // Unlike the move, this follows links, so the checks apply to the file that would be written.
    if (stat(target.c_str(), &existing) == 0) {
        if (failIfExists)
            return FailWith(ERROR_FILE_EXISTS);
        if (S_ISDIR(existing.st_mode) || IsReadOnly(existing))
            return FailWith(ERROR_ACCESS_DENIED);
    }
    struct stat st{};
    // CopyRegularFile failures are reported against the target, so a missing source is caught here
    // and reported with its own path.
    if (stat(source.c_str(), &st) != 0)
        return FailForPath(errno, source);
    // EEXIST arises when failIfExists is set and the target was created after the check above.
    if (!CopyRegularFile(source, target, failIfExists))
        return errno == EEXIST ? FailWith(ERROR_FILE_EXISTS) : FailForPath(errno, target);
    return TRUE;
}
