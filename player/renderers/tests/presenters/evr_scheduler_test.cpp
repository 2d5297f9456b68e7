// The EVR presenter's scheduling without threads: a clock the test sets, samples without
// surfaces, and the painted samples and graph events recorded.
#include "evr_scheduler.h"
#include "evr_test_clock.h"

#include "dshow/errors.h"
#include "mf/mfobjects.h"

#include "com/ref_object.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using renderers::CEvrScheduler;
using renderers::EvrDisplayTiming;

using evrtest::TestClock;

// Checks the EVR scheduler one decision at a time. Samples go from its free list to its scheduled
// list through Queue, and Pass sets the clock and asks for one presentation decision. The
// callbacks given to the scheduler fill `painted` and `events`, which the tests compare with the
// scheduler's counters. Nothing is presented between calls, so the order of Queue, Pass and state
// changes in a test is the whole schedule.
struct Event {
    long code;
    LONG_PTR p1;
    bool operator==(const Event&) const = default;
};

class EvrScheduler : public ::testing::Test {
protected:
    EvrScheduler()
        : m_scheduler([this](IMFSample*, int64_t time) { painted.push_back(time); },
                      [this](long code, LONG_PTR p1, LONG_PTR) { events.push_back({code, p1}); })
    {
        // Attach takes over the new object's first reference without adding one; the fixture keeps
        // the pointer so that Pass can change the readings the scheduler gets.
        m_clock = com::ComPtr<TestClock>::Attach(new TestClock);
        m_scheduler.SetClock(m_clock.Get());
    }

    com::ComPtr<IMFSample> NewSample()
    {
        com::ComPtr<IMFSample> sample;
        MFCreateVideoSampleFromSurface(nullptr, &sample);
        return sample;
    }
    // `count` samples in the free list.
    void AddSamples(int count)
    {
        m_scheduler.SetSurfaceCount(count);
        // The temporary pointer releases its sample when the statement ends, so the free list has
        // to hold a reference of its own.
        for (int i = 0; i < count; ++i)
            m_scheduler.AddFreeSample(NewSample().Get());
    }
    // Takes a free sample as the mixer does, stamps it and queues it.
    int64_t Queue(int64_t time, int64_t duration = 0)
    {
        com::ComPtr<IMFSample> sample = m_scheduler.TakeFreeSample();
        EXPECT_TRUE(sample);
        // EXPECT_TRUE records a failure but does not leave the function, so an empty free list
        // needs this return before the sample is used; -1 matches no time the tests queue.
        if (!sample)
            return -1;
        sample->SetSampleTime(time);
        sample->SetSampleDuration(duration);
        m_scheduler.MoveToScheduledList(sample.Get(), false);
        LONGLONG now = 0;
        // The time is read back from the sample because queueing may rewrite it when it corrects
        // the time onto the frame grid.
        sample->GetSampleTime(&now);
        return now;
    }
    // The clock reads `clock`; the decision is made at performance time 0.
    int Pass(int64_t clock, int waitMode = 1, EvrDisplayTiming timing = {})
    {
        m_clock->clock = clock;
        // With the correlated system time and the performance time both 0, nothing is added to the
        // reading and the scheduler sees exactly `clock`.
        m_clock->system = 0;
        return m_scheduler.PresentNext(0, timing, waitMode);
    }

    com::ComPtr<TestClock> m_clock;
    std::vector<int64_t> painted;
    std::vector<Event> events;
    // Declared last, so it is built after the vectors its callbacks write to and destroyed before
    // them.
    CEvrScheduler m_scheduler;
};

// Takes samples until the scheduler refuses. With 5 surfaces the fifth request gets nothing,
// leaving 4 scheduled and 1 free; with a single surface that one is handed out, as otherwise
// nothing could ever be shown.
TEST_F(EvrScheduler, TheMixerGetsAllButOneSampleAndTheOnlyOneWhenAlone)
{
    struct Case {
        int samples;
        int scheduled;
    } cases[] = {{5, 4}, {2, 1}, {1, 1}};
    for (const Case& c : cases) {
        CEvrScheduler scheduler(nullptr, nullptr);
        scheduler.SetSurfaceCount(c.samples);
        for (int i = 0; i < c.samples; ++i)
            scheduler.AddFreeSample(NewSample().Get());
        int taken = 0;
        while (com::ComPtr<IMFSample> sample = scheduler.TakeFreeSample()) {
            sample->SetSampleTime(++taken * 400000);
            scheduler.MoveToScheduledList(sample.Get(), false);
        }
        EXPECT_EQ(scheduler.ScheduledCount(), c.scheduled) << c.samples;
        EXPECT_EQ(scheduler.FreeCount(), c.samples - c.scheduled);
        // The refused request that ended the loop is what marks the mixer as starved.
        EXPECT_TRUE(scheduler.Stats().mixerStarved);
        EXPECT_EQ(scheduler.Stats().buffered, c.scheduled);
    }
}

// Nothing is presented here, so every queued sample stays out of the free list: 1 + 15 + 2 samples
// are needed from the 60.
TEST_F(EvrScheduler, DetectsTwentyThreeNineSevenSixAndMovesASampleTwoMillisecondsOffOntoTheGrid)
{
    AddSamples(60);
    constexpr int64_t kFrame = 417083;
    // In units of 100 ns, so the times wander by at most 4 microseconds around an even grid.
    const int jitter[] = {40, -40, 25, -25, 0};
    // The first sample arrives before the frame duration is known: no delta.
    Queue(1000000);
    m_scheduler.SetFrameDuration(kFrame);
    int64_t t = 1000000;
    for (int delta = 1; delta <= 15; ++delta) {
        t = 1000000 + delta * kFrame + jitter[delta % 5];
        Queue(t);
        const renderers::EvrSchedulerStats s = m_scheduler.Stats();
        EXPECT_EQ(s.detectedFrameRate != 0, delta >= 15) << "delta " << delta;
        EXPECT_EQ(s.detected, delta >= 15) << "delta " << delta;
        if (delta < 10)
            EXPECT_EQ(s.frameTimeDeviation, 0) << "no estimate before the tenth delta";
        else
            EXPECT_GT(s.frameTimeDeviation, 0) << "delta " << delta;
    }
    // 10,000,000 / 417,083 is about 23.97604, so this holds only if the measured rate is replaced
    // by the nominal one.
    EXPECT_DOUBLE_EQ(m_scheduler.Stats().detectedFrameRate, 23.976);
    // 1 ms off the predicted grid: left alone.
    const int64_t oneOff = t + kFrame + 10000;
    EXPECT_EQ(Queue(oneOff), oneOff);
    EXPECT_FALSE(m_scheduler.Stats().corrected);
    // 2 ms off: moved onto the grid, with the detected duration.
    const int64_t twoOff = oneOff + kFrame + 20000;
    // The prediction starts from the previous sample's time as it was kept, 1 ms error included,
    // and not from the first sample's grid.
    const double predicted = oneOff / 1e7 + 1 / 23.976;
    EXPECT_EQ(Queue(twoOff), static_cast<int64_t>(predicted * 1e7));
    EXPECT_TRUE(m_scheduler.Stats().corrected);
    EXPECT_EQ(m_scheduler.Stats().correctedCountdown, 30);
    com::ComPtr<IMFSample> last;
    int remaining = 0;
    // Empties the queue; `last` ends up as the sample that was taken when none remained, which is
    // the corrected one.
    while (SUCCEEDED(m_scheduler.TakeScheduledSample(last, remaining)) && remaining > 0) {
    }
    LONGLONG duration = 0;
    last->GetSampleDuration(&duration);
    // Queue stamped a duration of 0, so this value was written by the scheduler: 10,000,000 /
    // 23.976 = 417,083.75, cut to a whole number.
    EXPECT_EQ(duration, 417083);
}

TEST_F(EvrScheduler, AJumpAboveEightDurationsResetsDetectionExactlyEightSkipsOneCorrection)
{
    constexpr int64_t kFrame = 400000; // 25 frames per second
    // The limit is 8 * 400,000 = 3,200,000: that jump keeps the detection, one unit more loses it,
    // and a jump back counts by its size. Each case gets its own scheduler because detection
    // depends on the samples queued before.
    struct Case {
        int64_t jump;
        bool detectedAfter;
    } cases[] = {{8 * kFrame, true}, {8 * kFrame + 1, false}, {-9 * kFrame, false}};
    for (const Case& c : cases) {
        CEvrScheduler scheduler(nullptr, nullptr);
        scheduler.SetSurfaceCount(40);
        for (int i = 0; i < 40; ++i)
            scheduler.AddFreeSample(NewSample().Get());
        scheduler.SetFrameDuration(kFrame);
        auto queue = [&](int64_t time) {
            com::ComPtr<IMFSample> sample = scheduler.TakeFreeSample();
            sample->SetSampleTime(time);
            scheduler.MoveToScheduledList(sample.Get(), false);
            LONGLONG now = 0;
            sample->GetSampleTime(&now);
            return now;
        };
        int64_t t = 10000000;
        // Twenty evenly spaced samples are more than the 15 deltas detection needs.
        for (int i = 0; i < 20; ++i)
            queue(t += kFrame);
        ASSERT_TRUE(scheduler.Stats().detected);
        // The jumped sample keeps its time (no correction towards the next grid point).
        EXPECT_EQ(queue(t + c.jump), t + c.jump) << c.jump;
        EXPECT_EQ(scheduler.Stats().detected, c.detectedAfter) << c.jump;
        EXPECT_FALSE(scheduler.Stats().corrected);
    }
}

TEST_F(EvrScheduler, PausedNothingIsPaintedUntilTheClockStarts)
{
    AddSamples(5);
    m_scheduler.SetFrameDuration(400000);
    m_scheduler.SetRenderState(CEvrScheduler::Paused);
    Queue(1000000);
    Queue(1400000);
    // At 5,000,000 both samples are overdue, so only the paused state holds them back.
    for (int i = 0; i < 3; ++i)
        Pass(5000000);
    EXPECT_TRUE(painted.empty());
    EXPECT_EQ(m_scheduler.ScheduledCount(), 2);
    m_scheduler.OnClockStart();
    // Before its time: kept; once the clock passed it: painted.
    EXPECT_EQ(Pass(999999), 1);
    EXPECT_TRUE(painted.empty());
    EXPECT_EQ(Pass(1000001), 0);
    EXPECT_EQ(painted, (std::vector<int64_t>{1000000}));
    Pass(1400001);
    EXPECT_EQ(painted, (std::vector<int64_t>{1000000, 1400000}));
    EXPECT_EQ(m_scheduler.Stats().drawn, 2);
    EXPECT_EQ(m_scheduler.Stats().dropped, 0);
}

TEST_F(EvrScheduler, ALateSampleIsPresentedWhenLastAndDroppedWhenAnotherWaits)
{
    constexpr int64_t kFrame = 400000;
    AddSamples(5);
    m_scheduler.SetFrameDuration(kFrame);
    m_scheduler.OnClockStart();
    Queue(kFrame);
    Pass(11 * kFrame); // 10 frames late, the only one
    EXPECT_EQ(painted, (std::vector<int64_t>{kFrame}));
    Queue(2 * kFrame);
    Queue(3 * kFrame);
    // The sample of 800,000 is 11 frames late at 5,200,000 and gives way to the one behind it,
    // which is 10 frames late but then the last and so painted.
    EXPECT_EQ(Pass(13 * kFrame), 0); // the first of two: dropped
    EXPECT_EQ(m_scheduler.Stats().dropped, 1);
    EXPECT_EQ(m_scheduler.Stats().consecutiveDrops, 1);
    Pass(13 * kFrame);
    EXPECT_EQ(painted, (std::vector<int64_t>{kFrame, 3 * kFrame}));
    EXPECT_EQ(m_scheduler.Stats().consecutiveDrops, 0);
    // Painted and dropped samples alike return to the free list.
    EXPECT_EQ(m_scheduler.FreeCount(), 5);
}

TEST_F(EvrScheduler, ClockTimesOfA1MHzClockAreScaledBy10)
{
    // 5,000,000 ticks at 1 MHz are 5 s, or 50,000,000 units of 100 ns. The 10 MHz flag overrides
    // the reported frequency, and a reported 10 MHz needs no scaling even without the flag.
    struct Case {
        DWORD flags;
        unsigned long long frequency;
        LONGLONG clock;
        int64_t want;
    } cases[] = {
        {0, 1000000, 5000000, 50000000},
        {MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ, 1000000, 5000000, 5000000},
        {0, 10000000, 5000000, 5000000},
    };
    for (const Case& c : cases) {
        m_clock->characteristicsFlags = c.flags;
        m_clock->frequency = c.frequency;
        m_clock->clock = c.clock;
        m_clock->system = 1000;
        EXPECT_EQ(m_scheduler.CorrectedClockTime(1000), c.want) << c.flags << " " << c.frequency;
        // The performance time past the correlation adds at the clock ratio (1 at first).
        EXPECT_EQ(m_scheduler.CorrectedClockTime(1500), c.want + 500);
    }
}

TEST_F(EvrScheduler, StarvingAnswersIntermediateUntilHalfTheSurfacesAreQueued)
{
    constexpr int64_t kFrame = 5000000; // 2 frames per second: the queue may jump 4 s
    AddSamples(5);
    m_scheduler.SetFrameDuration(kFrame);
    m_scheduler.OnClockStart();
    FILTER_STATE state = State_Running;
    HRESULT result = S_OK;
    EXPECT_FALSE(m_scheduler.ReportPendingState(&state, &result));
    Queue(10000000);
    Pass(30000000); // presented 2 s late
    Pass(30000000); // nothing queued: starving
    EXPECT_EQ(events, (std::vector<Event>{{EC_STARVATION, 0}}));
    Pass(30000000);
    EXPECT_EQ(events.size(), 1u) << "told once";
    EXPECT_TRUE(m_scheduler.ReportPendingState(&state, &result));
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(result, VFW_S_STATE_INTERMEDIATE);
    // While starving the clock stands still at the stored time.
    Queue(35000000);
    // The clock stays at 30,000,000, so the sample of 35,000,000 is still early; at 99,000,000 it
    // would be overdue and painted.
    EXPECT_EQ(Pass(99000000), 1) << "kept: half a second ahead of the stood clock";
    EXPECT_TRUE(m_scheduler.ReportPendingState(&state, &result)) << "one of the two needed";
    // Half of 5 surfaces rounds down to 2, so this second sample ends the starving.
    Queue(40000000);
    EXPECT_FALSE(m_scheduler.ReportPendingState(&state, &result));
    EXPECT_FALSE(m_scheduler.Stats().starving);
}

TEST_F(EvrScheduler, StepsCompleteAfterTheLastAndACancelWithoutAStepSendsNothing)
{
    AddSamples(5);
    m_scheduler.SetFrameDuration(400000);
    m_scheduler.OnClockStart();
    m_scheduler.CancelStep();
    EXPECT_TRUE(events.empty());
    // Each painted sample uses up one step, so the event is due only with the second. Its
    // parameter is 0 for finished steps and 1 for cancelled ones.
    m_scheduler.Step(2);
    Queue(400000);
    Queue(800000);
    Pass(500000);
    EXPECT_TRUE(events.empty());
    Pass(900000);
    EXPECT_EQ(events, (std::vector<Event>{{EC_STEP_COMPLETE, 0}}));
    m_scheduler.Step(3);
    m_scheduler.CancelStep();
    EXPECT_EQ(events.back(), (Event{EC_STEP_COMPLETE, 1}));
}

TEST_F(EvrScheduler, EndOfStreamCompletesOnceTheLastBufferedSampleIsBack)
{
    AddSamples(5);
    m_scheduler.SetFrameDuration(400000);
    m_scheduler.OnClockStart();
    Queue(400000);
    Queue(800000);
    // One sample is still queued after the next pass, so the completion has to wait for the
    // second.
    m_scheduler.EndOfStream();
    Pass(500000);
    EXPECT_TRUE(events.empty());
    Pass(900000);
    EXPECT_EQ(events, (std::vector<Event>{{EC_COMPLETE, 0}}));
    // Announced with everything already back: at once.
    m_scheduler.EndOfStream();
    EXPECT_EQ(events.size(), 2u);
    // A flush hands the queued samples back and completes a pending end too.
    Queue(1200000);
    m_scheduler.EndOfStream();
    m_scheduler.FlushScheduled(true);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(m_scheduler.FreeCount(), 5);
    // The flush also forgets the last queued time, and -1 stands for none.
    EXPECT_EQ(m_scheduler.Stats().lastScheduledTime, -1);
}

TEST_F(EvrScheduler, TheSyncOffsetModeFollowsTheLatenessOfTheLastFivePresents)
{
    constexpr int64_t kFrame = 417083;
    AddSamples(3);
    m_scheduler.SetFrameDuration(kFrame);
    m_scheduler.OnClockStart();
    EvrDisplayTiming timing;
    timing.vsync = true;
    timing.refreshPeriod = 1 / 60.0; // tolerance 15,000; refresh - tolerance 151,666
    int64_t t = 0;
    // Queues one sample and presents it at an exact lateness. Seven samples are too few for rate
    // detection, so no time is moved and the lateness stays as given.
    auto present = [&](int64_t lateness) {
        t += kFrame;
        Queue(t);
        Pass(t + lateness, 1, timing);
        return m_scheduler.Stats().syncOffsetMode;
    };
    // 160,000 is above the 151,666 limit and gives mode 1. The mode holds through the next five
    // presents and falls back on the sixth.
    EXPECT_EQ(present(160000), 1) << "late by nearly a refresh";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(present(20000), 1) << i;
    EXPECT_EQ(present(20000), 0) << "the late present left the ring";
    EXPECT_EQ(m_scheduler.Stats().drawn, 7);
    EXPECT_EQ(m_scheduler.Stats().lastLateness, 20000);
}

TEST_F(EvrScheduler, SamplesFromBeforeADiscardAreLetGo)
{
    AddSamples(3);
    m_scheduler.SetFrameDuration(400000);
    // Held by the test across the discard, as a sample still with the mixer would be; neither list
    // may take it back, so only the 2 new ones count.
    com::ComPtr<IMFSample> old = m_scheduler.TakeFreeSample();
    m_scheduler.DiscardSamples();
    AddSamples(2);
    m_scheduler.ReturnToFreeList(old.Get(), true);
    m_scheduler.MoveToScheduledList(old.Get(), true);
    EXPECT_EQ(m_scheduler.FreeCount(), 2);
    EXPECT_EQ(m_scheduler.ScheduledCount(), 0);
    EXPECT_EQ(m_scheduler.Stats().buffered, 0);
}

} // namespace
