/*
 * Checks which locale a thread made by the library runs under, without a library setting and with
 * one. RecordLocale runs on the new thread and leaves its locale in g_seen, which the test thread
 * polls.
 */
#include "engine/thread_lib.h"
#include "win/thread_locale.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<LCID> g_seen{0};

uint32_t RecordLocale(void*)
{
    g_seen = GetThreadLocale();
    return 0;
}

LCID LocaleOfLibraryThread()
{
    g_seen = 0;
    uint32_t id = ThreadLib::CreateThread(RecordLocale, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(ThreadLib::ResumeThread(id), 1);
    // Zero means nothing recorded yet; the wait gives up after about 1000 × 5 ms = 5 s.
    for (int i = 0; i < 1000 && g_seen == 0; ++i)
        Sleep(5);
    return g_seen;
}

} // namespace

TEST(ThreadLibLocale, ThreadsTakeTheLibrarySettingWhenSet)
{
    ASSERT_NE(ThreadLib::Init(ThreadLib::kDefaultTableSize), 0u);
    EXPECT_EQ(ThreadLib::LocaleSetting(), 0u);
    EXPECT_EQ(LocaleOfLibraryThread(), GetUserDefaultLCID());

    ThreadLib::SetLocaleSetting(2057);
    EXPECT_EQ(LocaleOfLibraryThread(), 2057u);
    ThreadLib::SetLocaleSetting(0);
    EXPECT_EQ(ThreadLib::Shutdown(), 1);
}
