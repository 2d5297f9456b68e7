// The presentation thread's scheduling decisions on an injected clock.
#include "sync/sync_scheduler.h"

#include <gtest/gtest.h>

#include <cmath>

using renderers::sync::CSyncScheduler;

namespace {

struct Clock {
    int64_t presentation = 0;
    int64_t reference = 0;
    CSyncScheduler::Clocks Clocks()
    {
        return {[this] { return presentation; }, [this] { return reference; }};
    }
};

TEST(SyncScheduler, WaitsSkipsAndDropsByTheClock)
{
    Clock clock;
    CSyncScheduler s(clock.Clocks());
    CSyncScheduler::Inputs in;
    in.displayCycle = 16.683;

    // The first sample (also while the clock stands) is shown at once.
    auto d = s.Schedule(1000000, in);
    EXPECT_EQ(d.waitMs, 0);
    EXPECT_FALSE(d.skip);
    EXPECT_TRUE(s.Prerolled());

    struct Case {
        int64_t clock, sample;
        int wait;
        bool skip, drop;
    } cases[] = {
        {0, 1400000, 140, false, false},        // 140 ms ahead
        {0, 1400000, 0, false, true},           // the same time again: dropped, not counted
        {2000000, 1900000, -10, true, false},   // late: skipped
        {0, 200000000, 1000, false, false},     // 20 s ahead: capped at 1 s
    };
    for (const Case& c : cases) {
        clock.presentation = c.clock;
        d = s.Schedule(c.sample, in);
        EXPECT_EQ(d.drop, c.drop) << c.sample;
        if (!c.drop) {
            EXPECT_EQ(d.waitMs, c.wait) << c.sample;
            EXPECT_EQ(d.skip, c.skip) << c.sample;
        }
    }
    // A skip brings the previous time back.
    const int64_t before = s.PreviousSampleTime();
    s.Skipped();
    EXPECT_EQ(s.SampleTime(), before);
    // No time on the sample: painted at the next 1 ms time-out with the previous time.
    d = s.Schedule(std::nullopt, in);
    EXPECT_EQ(d.waitMs, 1);
    EXPECT_FALSE(d.skip);
    // Stepping shows at once.
    in.stepping = true;
    clock.presentation = 0;
    d = s.Schedule(90000000, in);
    EXPECT_EQ(d.waitMs, 0);
    EXPECT_FALSE(d.skip);
    // After a flush the first sample is shown at once again.
    s.Flushed();
    in.stepping = false;
    d = s.Schedule(500000000, in);
    EXPECT_EQ(d.waitMs, 0);
}

TEST(SyncScheduler, NearestSkipsLateSamplesAndKeepsAHysteresis)
{
    Clock clock;
    CSyncScheduler s(clock.Clocks());
    s.SetPrerolled(true);
    CSyncScheduler::Inputs in;
    in.displayCycle = 16.683; // D 16, D2 8, D4 4
    in.synchronizeNearest = true;
    in.snapToVsync = true;
    in.targetSyncOffset = 0;

    // More than a display cycle late.
    clock.presentation = 10000000;
    auto d = s.Schedule(10000000 - 200000, in);
    EXPECT_TRUE(d.skip);
    s.ResetForStreaming();

    // Shifts: the vertical blank estimate moves the presentation point.
    auto shiftTo = [&](int shiftMs, int64_t sample) {
        // N = cycle + V with V chosen so that C + N - sample = shift.
        clock.presentation = sample;
        clock.reference = 0;
        in.estimatedVBlank = static_cast<int64_t>((shiftMs + 0.5 - 16.683) * 10000);
        return s.Schedule(sample, in);
    };
    s.SetShift(0);
    shiftTo(2, 20000000);
    EXPECT_EQ(s.Shift(), 2);
    EXPECT_EQ(s.Hysteresis(), 0);
    shiftTo(12, 21000000);
    EXPECT_EQ(s.Shift(), 12);
    EXPECT_EQ(s.Hysteresis(), 40000);
    // With the hysteresis in place the point is moved on by whole cycles while it lies
    // before the sample plus the hysteresis; a shift of 6 (between 4 and 12) clears it.
    clock.presentation = 22000000;
    in.estimatedVBlank = static_cast<int64_t>((6.5 - 16.683) * 10000);
    s.Schedule(22000000 - 0, in);
    EXPECT_EQ(s.Shift(), 6);
    EXPECT_EQ(s.Hysteresis(), 0);
}

TEST(SyncScheduler, ADisplayCycleBelowOneMillisecondNeverLoops)
{
    Clock clock;
    CSyncScheduler s(clock.Clocks());
    s.SetPrerolled(true);
    CSyncScheduler::Inputs in;
    in.synchronizeNearest = true;
    for (double cycle : {0.0, 0.5, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
        in.displayCycle = cycle;
        clock.presentation = 0;
        const auto d = s.Schedule(1000000000, in);
        EXPECT_LE(d.waitMs, 1000);
    }
}

} // namespace
