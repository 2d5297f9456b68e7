// CFile::GetStatus over the file attributes.
#include "mfc/file.h"
#include "mfc/file_status.h"

#include "win/file_ops.h"
#include "win/folder.h"

#include <cwchar>

namespace {

constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

} // namespace

CTime::CTime(const FILETIME& fileTime)
{
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) |
                                               fileTime.dwLowDateTime);
    // FILETIME counts units of 100 nanoseconds from 1601. A tick count of 116444736000000000
    // divides to 11644473600 seconds and gives time 0, the start of 1970; fractions of a second
    // are dropped.
    m_time = ticks / 10000000 - kSecondsFrom1601To1970;
}

BOOL CFile::GetStatus(LPCWSTR fileName, CFileStatus& status)
{
    if (!fileName || !*fileName)
        return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!GetFileAttributesExW(fileName, GetFileExInfoStandard, &data))
        return FALSE;
    status.m_ctime = CTime(data.ftCreationTime);
    status.m_mtime = CTime(data.ftLastWriteTime);
    status.m_atime = CTime(data.ftLastAccessTime);
    // A high half of 1 and a low half of 0 make 4294967296 bytes.
    status.m_size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.m_attribute = static_cast<BYTE>(data.dwFileAttributes & 0xFF);
    status.m_szFullName[0] = L'\0';
    const DWORD n = GetFullPathNameW(fileName, _MAX_PATH, status.m_szFullName, nullptr);
    // A result of _MAX_PATH or more is the size needed, not a length. The given name is used
    // instead, with its own terminator because wcsncpy adds none when it fills the buffer.
    if (n == 0 || n >= _MAX_PATH) {
        std::wcsncpy(status.m_szFullName, fileName, _MAX_PATH - 1);
        status.m_szFullName[_MAX_PATH - 1] = L'\0';
    }
    return TRUE;
}

BOOL CFile::GetStatus(CFileStatus& status) const
{
    // A closed file has an empty name, which gives FALSE.
    return GetStatus(m_strFileName.GetString(), status);
}
