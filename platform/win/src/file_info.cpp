// Attributes and times from stat/statx.
#include "file_info.h"

#include "win/error.h"
#include "win/file.h"
#include "win/time.h"

#include <cerrno>
#include <fcntl.h>

namespace win {
namespace {

// Turns statx results into Windows attributes, sizes and times, and picks the last error for
// failed path calls. Lookups by path and by descriptor share one routine, which receives the
// file's name separately because the attributes depend on it. On failure that routine leaves errno
// for the caller to translate.
FILETIME FromTimestamp(int64_t seconds, int64_t nanoseconds)
{
    return IntToFileTime(FileTimeFromUnix(seconds, nanoseconds));
}

// The name is used only to derive attributes; dirfd, path and flags select the file. Nothing is
// written to info on failure.
bool FillFromStatx(int dirfd, const char* path, int flags, const std::filesystem::path& name, FileInfo* info)
{
    struct statx sx{};
    if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return false;
    info->attributes = AttributesFromMode(sx.stx_mode, name);
    info->size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    info->lastAccess = FromTimestamp(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    info->lastWrite = FromTimestamp(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Not all filesystems record a creation time. The returned mask tells whether it is there; if
    // not, the inode change time stands in.
    info->creation = (sx.stx_mask & STATX_BTIME) ? FromTimestamp(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                                                 : FromTimestamp(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
    return true;
}

} // namespace

DWORD AttributesFromMode(mode_t mode, const std::filesystem::path& path)
{
    DWORD attributes = 0;
    if (S_ISDIR(mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    std::string name = path.filename().string();
    // ".git" is hidden, while "." and ".." are not. A path ending in a slash has an empty filename
    // and is not hidden either.
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    // FILE_ATTRIBUTE_NORMAL is used only alone, so it replaces an otherwise empty set.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool StatPath(const std::filesystem::path& path, FileInfo* info)
{
    return FillFromStatx(AT_FDCWD, path.c_str(), 0, path, info);
}

bool StatDescriptor(int fd, const std::filesystem::path& path, FileInfo* info)
{
    // With AT_EMPTY_PATH and an empty path, statx examines the descriptor itself, so the result
    // holds even if the file was renamed.
    return FillFromStatx(fd, "", AT_EMPTY_PATH, path, info);
}

DWORD SetLastErrorForPath(int err, const std::filesystem::path& path)
{
    if (err == ENOENT) {
        std::filesystem::path parent = path.parent_path();
        struct stat st{};
        // For /a/b/c.txt with no /a/b, the path is reported as not found; with /a/b present, only
        // the file is. A bare name has an empty parent and is reported as a missing file.
        if (!parent.empty() && (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return ERROR_PATH_NOT_FOUND;
        }
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    return SetLastErrorFromErrno(err);
}

} // namespace win
