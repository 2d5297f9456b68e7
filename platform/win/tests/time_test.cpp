// Tick counts and FILETIME/SYSTEMTIME conversions.
#include "win/error.h"
#include "win/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// wDayOfWeek stays 0 and the ranges are not checked; the conversion tests rely on the first being
// ignored, the invalid-date test on the second.
SYSTEMTIME MakeTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms)
{
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

// Sets TZ for the scope and restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The old value is copied because the setenv below may invalidate getenv's pointer.
        if (const char* old = std::getenv("TZ")) {
            m_had = true;
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // Makes the C library read the changed TZ.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // An unset TZ must go back to unset, since an empty one has a meaning of its own.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace

TEST(Time, TickCountMovesForwardAcrossSleep)
{
    ULONGLONG before = GetTickCount64();
    Sleep(20);
    ULONGLONG after = GetTickCount64();
    EXPECT_GE(after - before, 20u);
    DWORD low = static_cast<DWORD>(GetTickCount64());
    // low is read first, so the unsigned difference is the small time in between, even when the
    // 32-bit count wraps: 0x10 - 0xFFFFFFF0 is 0x20.
    EXPECT_LT(GetTickCount() - low, 60000u); // the same clock: the 32-bit count is the low part
    EXPECT_LT(timeGetTime() - low, 60000u);
}

TEST(Time, PerformanceCounterIsTenMegahertzAndMonotonic)
{
    LARGE_INTEGER frequency, first, second;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_GE(second.QuadPart - first.QuadPart, 20000);
}

TEST(Time, KnownDatesConvertBothWays)
{
    // fileTime counts 100 ns units from the start of 1601, so 789 ms add 7890000. dayOfWeek starts
    // at 0 for Sunday.
    struct Case {
        SYSTEMTIME time;
        int64_t fileTime;
        WORD dayOfWeek;
    };
    const Case cases[] = {
        {MakeTime(1601, 1, 1, 0, 0, 0, 0), 0, 1},
        {MakeTime(1970, 1, 1, 0, 0, 0, 0), win::kFileTimeUnixEpoch, 4},
        {MakeTime(2000, 2, 29, 12, 34, 56, 789), 125963012967890000LL, 2},
        {MakeTime(2024, 12, 31, 23, 59, 59, 999), 133801631999990000LL, 2},
    };
    for (const Case& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
        EXPECT_EQ(win::FileTimeToInt(ft), c.fileTime) << c.time.wYear;
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
        EXPECT_EQ(back.wMinute, c.time.wMinute);
        EXPECT_EQ(back.wSecond, c.time.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.time.wYear;
    }
}

TEST(Time, InvalidSystemTimeFailsWithInvalidParameter)
{
    // Each entry breaks one rule: year before 1601, 29 February outside a leap year, month 13,
    // hour 24, millisecond 1000.
    const SYSTEMTIME bad[] = {MakeTime(1600, 12, 31, 0, 0, 0, 0), MakeTime(2023, 2, 29, 0, 0, 0, 0),
                              MakeTime(2024, 13, 1, 0, 0, 0, 0), MakeTime(2024, 1, 1, 24, 0, 0, 0),
                              MakeTime(2024, 1, 1, 0, 0, 0, 1000)};
    for (const SYSTEMTIME& t : bad) {
        FILETIME ft;
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&t, &ft));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(Time, LocalFileTimeFollowsTimeZone)
{
    // POSIX signs run backwards: CET-1 is one hour ahead of UTC. Summer time lasts from the last
    // Sunday in March to the last one in October.
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    SYSTEMTIME winter = MakeTime(2024, 1, 15, 12, 0, 0, 0);
    SYSTEMTIME summer = MakeTime(2024, 7, 15, 12, 0, 0, 0);
    for (auto [utc, hours] : {std::pair{winter, 1}, std::pair{summer, 2}}) {
        FILETIME ft, local, back;
        ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
        ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
        // One hour is 3600 s times 10^7 units. The offset follows the date converted and not
        // today's, since both seasons must pass in one run.
        EXPECT_EQ(win::FileTimeToInt(local) - win::FileTimeToInt(ft), hours * 36000000000LL);
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(win::FileTimeToInt(back), win::FileTimeToInt(ft));
    }
}

TEST(Time, SystemTimeMatchesWallClock)
{
    // The two time() calls bracket the reading, so its seconds must fall between them.
    time_t before = time(nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    time_t after = time(nullptr);
    int64_t seconds, nanoseconds;
    win::FileTimeToUnix(win::FileTimeToInt(now), &seconds, &nanoseconds);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    SYSTEMTIME st;
    GetSystemTime(&st);
    EXPECT_GE(st.wYear, 2024);
}

TEST(Time, CompareFileTimeOrders)
{
    // The high halves are 0 and 1, the low ones 5 and 0, so comparing the low half first would
    // reverse the order.
    FILETIME a = win::IntToFileTime(5), b = win::IntToFileTime(0x100000000LL);
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}
