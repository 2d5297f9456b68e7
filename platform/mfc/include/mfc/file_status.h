// CFileStatus, what CFile::GetStatus reports, with the small CTime it carries.
// Keeps: times as seconds since 1970 UTC (CTime::GetTime), the size, the attribute byte (the
// low byte of the file attributes) and the full path; a missing file gives FALSE.
// Leaves out: CTime's calendar and formatting operations, SetStatus.
#pragma once

#include "win/split_path.h"
#include "win/types.h"

#include <cstdint>

#pragma GCC visibility push(default)

class CTime {
public:
    CTime() = default;
    explicit CTime(int64_t time) : m_time(time) {}
    // From a FILETIME (100 ns since 1601 UTC), cut to whole seconds.
    explicit CTime(const FILETIME& fileTime);
    int64_t GetTime() const { return m_time; }
    bool operator==(const CTime& other) const { return m_time == other.m_time; }

private:
    int64_t m_time = 0;
};

struct CFileStatus {
    CTime m_ctime;
    CTime m_mtime;
    CTime m_atime;
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;
    BYTE m_padding = 0;
    wchar_t m_szFullName[_MAX_PATH] = {};
};

#pragma GCC visibility pop
