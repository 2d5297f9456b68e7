/*
 * Checks that a thread's locale belongs to that thread and that a refused identifier leaves it
 * unchanged.
 */
#include "win/thread_locale.h"
#include "win/error.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ThreadLocale, SetOnOneThreadLeavesOthersAtTheirOwn)
{
    ASSERT_TRUE(SetThreadLocale(1031));
    EXPECT_EQ(GetThreadLocale(), 1031u);
    LCID other = 0;
    // join makes reading other afterwards free of a data race.
    std::thread([&] {
        other = GetThreadLocale();
        SetThreadLocale(1036);
    }).join();
    EXPECT_EQ(other, GetUserDefaultLCID());
    EXPECT_EQ(GetThreadLocale(), 1031u);
    // Restores the default for tests run later on this thread.
    SetThreadLocale(GetUserDefaultLCID());
}

TEST(ThreadLocale, RefusesInvalidIdentifiers)
{
    LCID before = GetThreadLocale();
    for (LCID bad : {0u, 0x10000u}) {
        SetLastError(0);
        EXPECT_FALSE(SetThreadLocale(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(GetThreadLocale(), before);
    }
}
