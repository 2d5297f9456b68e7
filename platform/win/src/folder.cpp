// Folder calls over POSIX.
#include "win/folder.h"

#include "drive_table.h"

#include "file_info.h"
#include "win/error.h"
#include "win/path.h"
#include "win/text.h"
#include "win/time.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

BOOL FailWith(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Returns an empty string on failure, for instance when the current folder has been deleted; the
// error_code form keeps current_path from throwing.
std::wstring CurrentFolder()
{
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::wstring() : win::WidePath(cwd);
}

// Builds the name without touching the disk: folder "/tmp", prefix "abcdef" and number 0x1A2B give
// "/tmp/abc1A2B.tmp". The digits are not padded, so 5 gives "abc5.tmp".
std::wstring TempFileName(std::wstring_view folder, std::wstring_view prefix, UINT unique)
{
    // A 32-bit number needs at most eight hex digits and a terminator.
    wchar_t hex[16];
    swprintf(hex, 16, L"%X", unique);
    std::wstring name(folder);
    if (!name.empty() && name.back() != L'/')
        name += L'/';
    name += prefix.substr(0, 3);
    name += hex;
    name += L".tmp";
    return name;
}

} // namespace

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES /*security*/)
{
    if (!pathName || !*pathName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    std::filesystem::path path = win::ResolvePath(pathName);
    // The umask reduces 0777 to the user's usual folder permissions.
    if (mkdir(path.c_str(), 0777) != 0) {
        // When creating a folder, ENOENT means that a parent is missing, so it is reported as a
        // path error.
        if (errno == ENOENT || errno == ENOTDIR)
            return FailWith(ERROR_PATH_NOT_FOUND);
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    if (!pathName || !*pathName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    std::filesystem::path path = win::ResolvePath(pathName);
    struct stat st{};
    // lstat does not follow links, so a link to a folder ends in ERROR_DIRECTORY below and is
    // kept.
    if (lstat(path.c_str(), &st) != 0) {
        win::SetLastErrorForPath(errno, path);
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode))
        return FailWith(ERROR_DIRECTORY);
    if (rmdir(path.c_str()) != 0) {
        // POSIX lets rmdir report a folder with content as either EEXIST or ENOTEMPTY; both are
        // turned into one error.
        win::SetLastErrorFromErrno(errno == EEXIST ? ENOTEMPTY : errno);
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    std::wstring cwd = CurrentFolder();
    if (cwd.empty()) {
        win::SetLastErrorFromErrno(errno);
        return 0;
    }
    return win::CopyToBuffer(cwd, buffer, bufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName)
{
    if (!pathName || !*pathName)
        return FailWith(ERROR_PATH_NOT_FOUND);
    std::filesystem::path path = win::ResolvePath(pathName);
    // The current folder belongs to the whole process, so this changes how relative paths resolve
    // in every thread.
    if (chdir(path.c_str()) != 0) {
        win::SetLastErrorForPath(errno, path);
        return FALSE;
    }
    return TRUE;
}

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer)
{
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps path.back() below from being called on an
    // empty string.
    std::wstring path = win::FromUtf8(tmp && *tmp ? tmp : "/tmp");
    // The trailing slash lets callers append a file name directly.
    if (path.back() != L'/')
        path += L'/';
    return win::CopyToBuffer(path, buffer, bufferLength);
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return win::CopyToBuffer(std::wstring(L"/"), buffer, size);
}

// With a nonzero number it only composes a name; with zero it searches for a free name and creates
// the file. Returns the number used, or 0 on failure.
UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefixString, UINT unique, LPWSTR tempFileName)
{
    if (!pathName || !tempFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring folder = win::WidePath(win::ResolvePath(pathName));
    std::wstring prefix = prefixString ? prefixString : L"";
    if (unique != 0) {
        // Only the low 16 bits count, so 0x12345 yields 2345 in the name and 0x2345 as the result.
        // No file is created, and the folder is not checked.
        std::wstring name = TempFileName(folder, prefix, unique & 0xFFFF);
        // A name of exactly MAX_PATH characters is refused as well, because the terminator needs a
        // place.
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        win::CopyToBuffer(name, tempFileName, MAX_PATH);
        return unique & 0xFFFF;
    }
    struct stat st{};
    std::filesystem::path folderPath(win::ToUtf8(folder));
    if (stat(folderPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    // Mixing the process id with the tick count makes processes that run at the same time likely
    // to start at different numbers.
    UINT start = static_cast<UINT>((static_cast<UINT>(getpid()) * 2654435761u ^ static_cast<UINT>(GetTickCount())) & 0xFFFF);
    for (UINT i = 0; i < 0x10000; ++i) {
        // Zero is skipped because it would read as failure to the caller. Starting at 0xFFFE, the
        // tries are 0xFFFE, 0xFFFF, 1, 1, 2 and so on.
        UINT candidate = ((start + i) & 0xFFFF) ? ((start + i) & 0xFFFF) : 1;
        std::wstring name = TempFileName(folder, prefix, candidate);
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        // O_EXCL tests and claims the name in one step, so two processes cannot both get it. The
        // empty file stays behind to hold the name.
        int fd = open(win::ToUtf8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            win::CopyToBuffer(name, tempFileName, MAX_PATH);
            return candidate;
        }
        // Only a taken name is worth another try; other errors end the search.
        if (errno != EEXIST) {
            win::SetLastErrorFromErrno(errno);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// Works on the text alone: the file need not exist and links are not followed. "/a/b/../c.txt"
// becomes "/a/c.txt".
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart)
{
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::wstring normal = win::NormalizeSeparators(fileName);
    std::filesystem::path path(win::ToUtf8(normal));
    if (path.is_relative())
        path = std::filesystem::path(win::ToUtf8(CurrentFolder())) / path;
    std::wstring full = win::WidePath(path.lexically_normal());
    // A path such as "/a/b/" names a folder and has no file part.
    bool trailing = full.size() > 1 && full.back() == L'/';
    DWORD result = win::CopyToBuffer(full, buffer, bufferLength);
    // The file part points into the caller's buffer, so it is set only when the result shows that
    // the full text was written. For "/a/c.txt" the last slash is at 2 and the pointer is buffer +
    // 3. The root has nothing after its slash and gives null.
    if (filePart && buffer && result == full.size()) {
        size_t slash = full.rfind(L'/');
        *filePart = trailing || slash == std::wstring::npos || slash + 1 == full.size() ? nullptr : buffer + slash + 1;
    }
    return result;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes)
{
    ULONGLONG driveFree = 0, driveTotal = 0;
    bool listed = false;
    bool known = win::DriveFreeSpace(directoryName, &driveFree, &driveTotal, &listed);
    // A listed drive is answered from the table alone, and fails if its figures are not known;
    // statvfs serves only paths that are not listed.
    if (listed) {
        if (!known)
            return FALSE;
        if (freeBytesAvailableToCaller)
            freeBytesAvailableToCaller->QuadPart = driveFree;
        if (totalNumberOfBytes)
            totalNumberOfBytes->QuadPart = driveTotal;
        if (totalNumberOfFreeBytes)
            totalNumberOfFreeBytes->QuadPart = driveFree;
        return TRUE;
    }
    // A null or empty name means the current folder.
    std::filesystem::path path = directoryName && *directoryName ? win::ResolvePath(directoryName)
                                                                 : std::filesystem::path(".");
    struct statvfs fs{};
    if (statvfs(path.c_str(), &fs) != 0) {
        win::SetLastErrorForPath(errno, path);
        return FALSE;
    }
    // f_bavail leaves out blocks reserved for privileged users, while f_bfree below includes them.
    // The cast comes before the multiplication so that large disks fit: 2000000 blocks of 4096
    // bytes are already 8192000000.
    if (freeBytesAvailableToCaller)
        freeBytesAvailableToCaller->QuadPart = static_cast<ULONGLONG>(fs.f_bavail) * fs.f_frsize;
    if (totalNumberOfBytes)
        totalNumberOfBytes->QuadPart = static_cast<ULONGLONG>(fs.f_blocks) * fs.f_frsize;
    if (totalNumberOfFreeBytes)
        totalNumberOfFreeBytes->QuadPart = static_cast<ULONGLONG>(fs.f_bfree) * fs.f_frsize;
    return TRUE;
}
