// Tick counts, sleeping, wall-clock time and FILETIME conversions.
// Keeps: GetTickCount/timeGetTime wrap at 2^32 ms and count from boot (CLOCK_MONOTONIC,
// so they never jump with the wall clock); FILETIME is 100 ns units since 1601-01-01 UTC;
// local time follows the process time zone (TZ); QueryPerformanceFrequency is 10 MHz.
// timeGetDevCaps reports periods of 1 ms to 1,000,000 ms; timeBeginPeriod and timeEndPeriod
// accept a period in that range and change nothing (Sleep is already as precise as the
// kernel allows).
// Leaves out: time-zone information structures and years before 1601 or after 30827.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
using MMRESULT = UINT;
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
// TIMERR_NOERROR, or TIMERR_NOCANDO for a null record, a wrong size or a period out of range.
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// Sleeps at least `milliseconds` (INFINITE sleeps forever); Sleep(0) yields.
void Sleep(DWORD milliseconds);

void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);

// FALSE with ERROR_INVALID_PARAMETER for an out-of-range field or value.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace win {

// 100 ns intervals between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

inline int64_t FileTimeToInt(const FILETIME& time)
{
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}
inline FILETIME IntToFileTime(int64_t value)
{
    uint64_t bits = static_cast<uint64_t>(value);
    return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}
// Unix time (seconds + nanoseconds) to FILETIME units and back.
int64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
void FileTimeToUnix(int64_t fileTime, int64_t* seconds, int64_t* nanoseconds);

} // namespace win

#pragma GCC visibility pop
