// Last error storage and the errno to Windows error code table.
#include "win/error.h"

#include <cerrno>

namespace {
// Keeps one last error per thread and translates errno values into Windows codes. Code that fails
// in a POSIX call passes errno here, which stores the translated code for a later GetLastError on
// the same thread. Successful calls do not clear the value unless they set it themselves.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace win {

// Several errno values share one code, so the mapping cannot be reversed: EACCES, EPERM and EROFS
// all become ERROR_ACCESS_DENIED.
DWORD ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ERROR_DISK_FULL;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY: return ERROR_BUSY;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case EISDIR: return ERROR_DIRECTORY;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EFAULT: return ERROR_NOACCESS;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    // An unlisted errno still yields a nonzero code, so a failure is not mistaken for success.
    default: return ERROR_INVALID_FUNCTION;
    }
}

DWORD SetLastErrorFromErrno(int err)
{
    DWORD code = ErrorFromErrno(err);
    SetLastError(code);
    return code;
}

} // namespace win
