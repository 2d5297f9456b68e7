// Tick counts and calendar conversions over clock_gettime and the C library's calendar.
#include "win/time.h"

#include "win/error.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace {

// Reads the system clocks and converts between time forms. Tick counts and the performance counter
// come from the monotonic clock, calendar times from the real-time clock. FILETIME, a count of 100
// ns units since 1601-01-01, is the form in the middle: it is split into whole days and a rest,
// and two helpers relate day numbers to year, month and day. Local time is the same count shifted
// by the zone offset that the C library reports. The conversions that return BOOL check their
// input first and leave the output untouched when they fail.
int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kTicksPerDay = 86400LL * kTicksPerSecond;
// Largest FILETIME that SYSTEMTIME can express (year 30827).
constexpr int64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFLL;

// Days since 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // January and February are counted with the previous year, which puts the leap day at the very
    // end of the counted year.
    year -= month <= 2;
    // Rounds down for negative years too: -1 gives era -1, where plain division would give 0 and a
    // negative year of era.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // Day of a year that starts on 1 March. 1 March gives 0; 29 February becomes month 11, so (153
    // * 11 + 2) / 5 + 28 = 365.
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. 719468 is the distance from 0000-03-01 to 1970-01-01, so
    // 1970-01-01 gives 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes
    // 146096 - 100 + 4 - 1 = 145999 and gives year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
unsigned DaysInMonth(unsigned year, unsigned month)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Offset of local time from UTC, in seconds, at the given UTC instant.
int64_t LocalOffsetAt(time_t utc)
{
    tm local{};
    localtime_r(&utc, &local);
    return local.tm_gmtoff;
}

// Offset to subtract from a local time to reach UTC.
int64_t LocalOffsetForLocal(int64_t localSeconds)
{
    // Guess with the offset at the local value taken as UTC, then correct once.
    int64_t offset = LocalOffsetAt(static_cast<time_t>(localSeconds));
    return LocalOffsetAt(static_cast<time_t>(localSeconds - offset));
}

} // namespace

// The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days. Unsigned
// subtraction of two readings still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(MonotonicNanoseconds() / 1000000); }

DWORD timeGetTime() { return GetTickCount(); }

namespace {
constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;
} // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size)
{
    if (!caps || size != sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return TIMERR_NOERROR;
}

// Checks the range and keeps no state, so an end call succeeds without an earlier begin.
MMRESULT timeBeginPeriod(UINT period)
{
    return period >= kPeriodMin && period <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period)
{
    return timeBeginPeriod(period);
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after each handled signal, so the loop is what makes this sleep endless.
        for (;;)
            pause();
    }
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep writes the time left back into the request, so a sleep cut short by a signal goes
    // on with the remainder instead of starting again.
    while (nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

void GetSystemTimeAsFileTime(LPFILETIME time)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *time = win::IntToFileTime(win::FileTimeFromUnix(now.tv_sec, now.tv_nsec));
}

void GetSystemTime(LPSYSTEMTIME time)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileTimeToSystemTime(&now, time);
}

void GetLocalTime(LPSYSTEMTIME time)
{
    FILETIME now, local;
    GetSystemTimeAsFileTime(&now);
    FileTimeToLocalFileTime(&now, &local);
    FileTimeToSystemTime(&local, time);
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    if (!fileTime || !systemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t value = win::FileTimeToInt(*fileTime);
    // A negative count would make both the day number and the rest of the day negative below.
    if (value < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = value / kTicksPerDay;
    int64_t rest = value % kTicksPerDay;
    int64_t year;
    unsigned month, day;
    // Day 0 of FILETIME is 1601-01-01, which is 134774 days before the Unix epoch.
    CivilFromDays(days - 134774, &year, &month, &day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    systemTime->wDay = static_cast<WORD>(day);
    // Sunday is 0. For 1970-01-01, day 134774, this gives 134775 % 7 = 4, a Thursday.
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    systemTime->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    systemTime->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
    systemTime->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
    // A millisecond is 10000 units. What is left below that is dropped, so a round trip through
    // SYSTEMTIME can lose up to 9999 units.
    systemTime->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime)
{
    if (!systemTime || !fileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& t = *systemTime;
    // The month is tested before the day because DaysInMonth needs a valid month. The weekday is
    // not looked at.
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
        t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
        t.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Years from 1601 keep the day count at 0 or above, and up to the end of 30827 the product
    // below still fits in 63 bits.
    int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + 134774;
    int64_t value = days * kTicksPerDay + ((t.wHour * 60LL + t.wMinute) * 60LL + t.wSecond) * kTicksPerSecond +
                    t.wMilliseconds * 10000LL;
    *fileTime = win::IntToFileTime(value);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    if (!fileTime || !localFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t value = win::FileTimeToInt(*fileTime);
    int64_t seconds, nanoseconds;
    win::FileTimeToUnix(value, &seconds, &nanoseconds);
    // The offset is the one in force at the converted instant, not today's, so a summer time read
    // in winter still gets the daylight offset.
    int64_t shifted = value + LocalOffsetAt(static_cast<time_t>(seconds)) * kTicksPerSecond;
    if (shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *localFileTime = win::IntToFileTime(shifted);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime)
{
    if (!localFileTime || !fileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t value = win::FileTimeToInt(*localFileTime);
    int64_t seconds, nanoseconds;
    win::FileTimeToUnix(value, &seconds, &nanoseconds);
    int64_t shifted = value - LocalOffsetForLocal(seconds) * kTicksPerSecond;
    if (shifted < 0 || shifted > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *fileTime = win::IntToFileTime(shifted);
    return TRUE;
}

// Both pointers must be valid. The counts are compared as unsigned, so one with the top bit set
// sorts after those without it.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second)
{
    uint64_t a = static_cast<uint64_t>(win::FileTimeToInt(*first));
    uint64_t b = static_cast<uint64_t>(win::FileTimeToInt(*second));
    return a < b ? -1 : a > b ? 1 : 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Counts in 100 ns units, which must stay in step with the frequency reported by
    // QueryPerformanceFrequency.
    count->QuadPart = MonotonicNanoseconds() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}

namespace win {

int64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    return seconds * kTicksPerSecond + nanoseconds / 100 + kFileTimeUnixEpoch;
}

void FileTimeToUnix(int64_t fileTime, int64_t* seconds, int64_t* nanoseconds)
{
    int64_t sinceEpoch = fileTime - kFileTimeUnixEpoch;
    int64_t s = sinceEpoch / kTicksPerSecond;
    int64_t rest = sinceEpoch % kTicksPerSecond;
    // C++ division rounds toward zero, so instants before 1970 need a step down to keep the
    // nanoseconds non-negative. One unit before the epoch gives rest -1 and second 0, which become
    // second -1 and 999999900 ns.
    if (rest < 0) {
        rest += kTicksPerSecond;
        --s;
    }
    *seconds = s;
    *nanoseconds = rest * 100;
}

} // namespace win
