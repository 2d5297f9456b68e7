// The display/clock controller: hysteresis around the target, the running averages, the
// utility's timing texts (also malformed or unanswered ones), the adjustable clock, and the
// timing measurements over a fake raster.
#include "sync/sync_controller.h"
#include "sync/sync_timing.h"
#include "timing_utility.h"

#include "api/app_settings.h"
#include "testing/gui_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace renderers::sync;

namespace {

// Columns add up to 1920+88+44+148 = 2200 and lines to 1080+4+5+36 = 1125. With a pixel clock of
// 148500 kHz that gives 148500000 / (2200 * 1125) = 60 Hz.
constexpr const wchar_t* kTiming = L"1920,88,44,148,1080,4,5,36,148500,0";

// Runs without a display and puts the process-wide presenter settings back to their defaults
// around each test. Target 12 and limit 2 make a band from 10 to 14 in which the controller leaves
// the timing as it is.
class SyncController : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::UseHeadless();
        PresenterSettingsEVR& p = GetRendererSettings().Presenter;
        p = PresenterSettingsEVR{};
        p.TargetSyncOffset = 12.0;
        p.ControlLimit = 2.0;
    }
    void TearDown() override { GetRendererSettings().Presenter = PresenterSettingsEVR{}; }

    // The window starts on the target: the ramp up from the empty slots changes nothing.
    static void Settle(CSyncController& c)
    {
        for (int i = 0; i < 64; ++i)
            c.TrackOnly(12.0, 40);
    }
    // Fills the 64-frame window with one offset.
    static void Fill(CSyncController& c, double offset, bool display)
    {
        // The controller decides on the average, not on the single offset, so a change comes
        // partway through. Going from 12 to 14.5, the average is 12 + 2.5n/64 and passes 14 at the
        // 52nd call.
        for (int i = 0; i < 64; ++i)
            display ? c.AdjustDisplay(offset, 40) : c.AdjustClockRate(offset, 40);
    }
};

// Records the factors it is given. It lives on the test's stack, so Release just counts down and
// deletes nothing; the count starts at 1 for the test's own reference.
struct FakeClock : IAdjustableClock {
    std::atomic<ULONG> references{1};
    std::vector<double> factors;
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT SetClockFactor(double factor) override
    {
        factors.push_back(factor);
        return S_OK;
    }
};

TEST_F(SyncController, TimingTextGivesTotalsRatesAndTheThreeTexts)
{
    synctest::TimingUtility utility(kTiming);
    CSyncController c(12.0, 2.0, 1, 1, 0.0012, 0);
    c.SetVisibleSize(1920, 1080);
    ASSERT_EQ(c.ReadDisplayTiming(), S_OK);
    EXPECT_TRUE(c.TimingKnown());
    EXPECT_EQ(c.TotalColumns(), 2200);
    EXPECT_EQ(c.TotalLines(), 1125);
    EXPECT_NEAR(c.CruiseRefresh(), 60.0, 1e-9);
    EXPECT_EQ(c.CruiseText(), kTiming);
    // The deltas of 1 change the second and sixth numbers. Faster has 2199 x 1124 pixels, so 60.08
    // Hz; slower has 2201 x 1126, so 59.92 Hz.
    EXPECT_EQ(c.FasterText(), L"1920,87,44,148,1080,3,5,36,148500,0");
    EXPECT_EQ(c.SlowerText(), L"1920,89,44,148,1080,5,5,36,148500,0");
    EXPECT_NEAR(c.FasterRefresh(), 60.08, 0.005);
    EXPECT_NEAR(c.SlowerRefresh(), 59.92, 0.005);
    EXPECT_EQ(c.CurrentRefresh(), c.CruiseRefresh());
}

TEST_F(SyncController, DisplayModeLeavesAndReturnsWithHysteresis)
{
    synctest::TimingUtility utility(kTiming);
    CSyncController c(12.0, 2.0, 1, 1, 0.0012, 0);
    ASSERT_EQ(c.ReadDisplayTiming(), S_OK);
    // Without this the first averages would be near zero (14.5 / 64 = 0.23), far below 10, and the
    // slower timing would be sent first.
    Settle(c);
    Fill(c, 14.5, true);
    ASSERT_EQ(utility.Sent().size(), 1u);
    EXPECT_EQ(utility.Sent().back(), c.FasterText());
    EXPECT_EQ(c.Adjustment(), 1);
    Fill(c, 14.2, true); // still above 14: nothing more
    EXPECT_EQ(utility.Sent().size(), 1u);
    // Stops at the call that sends the text, so the average can be checked at that moment. From
    // 14.2 it falls by 2.3/64 a call and passes 12 at the 62nd: the return waits for the target,
    // not for the limit of 14.
    for (int i = 0; i < 64 && utility.Sent().size() == 1; ++i)
        c.AdjustDisplay(11.9, 40);
    ASSERT_EQ(utility.Sent().size(), 2u);
    EXPECT_EQ(utility.Sent().back(), c.CruiseText());
    EXPECT_LT(c.AverageSyncOffset(), 12.0);
    EXPECT_GE(c.AverageSyncOffset(), 11.9);
    Fill(c, 9.9, true);
    ASSERT_EQ(utility.Sent().size(), 3u);
    EXPECT_EQ(utility.Sent().back(), c.SlowerText());
    EXPECT_EQ(c.CurrentRefresh(), c.SlowerRefresh());
    EXPECT_EQ(c.DisplayAdjustments(), 3);
    EXPECT_EQ(c.RestoreDisplayTiming(), S_OK);
    EXPECT_EQ(utility.Sent().back(), c.CruiseText());
    EXPECT_EQ(c.Adjustment(), 0);
}

TEST_F(SyncController, RestoresTheCruiseTimingOnDestructionAlsoAfterAStatisticsReset)
{
    synctest::TimingUtility utility(kTiming);
    {
        // The inner scope ends the controller while the utility still exists to receive the cruise
        // timing.
        CSyncController c(12.0, 2.0, 1, 1, 0.0012, 0);
        ASSERT_EQ(c.ReadDisplayTiming(), S_OK);
        Settle(c);
        Fill(c, 20, true);
        // Clears the count of adjustments but must not forget that the display is off its cruise
        // timing, or the destructor would send nothing.
        c.ResetStatistics();
        EXPECT_EQ(c.DisplayAdjustments(), 0);
    }
    ASSERT_EQ(utility.Sent().size(), 2u);
    EXPECT_EQ(utility.Sent().back(), kTiming);
}

TEST_F(SyncController, AveragesCountUnfilledSlotsAsZero)
{
    CSyncController c(12.0, 2.0, 0, 0, 0.0012, 0);
    for (int n = 1; n <= 63; ++n) {
        c.TrackOnly(12.0, 40.0);
        EXPECT_NEAR(c.AverageSyncOffset(), 12.0 * n / 64, 1e-9) << n;
    }
    c.TrackOnly(12.0, 40.0);
    EXPECT_NEAR(c.AverageSyncOffset(), 12.0, 1e-9);
    EXPECT_NEAR(c.AverageFrameCycle(), 40.0, 1e-9);
    // With four slots, 4 gives 4/4 = 1 and then 8/4 = 2. Once four eights fill the ring, a zero
    // replaces the oldest: 24/4 = 6.
    CRunningAverage four(4);
    EXPECT_DOUBLE_EQ(four.Add(4), 1);
    EXPECT_DOUBLE_EQ(four.Add(4), 2);
    for (int i = 0; i < 4; ++i)
        four.Add(8);
    EXPECT_DOUBLE_EQ(four.Add(0), 6);
}

TEST_F(SyncController, ClockModeSetsFactorsOnlyWithAClock)
{
    CSyncController c(12.0, 2.0, 0, 0, 0.0012, 0);
    EXPECT_EQ(c.AdjustClockRate(20, 40), E_FAIL);
    EXPECT_GT(c.AverageSyncOffset(), 0); // averaged all the same
    EXPECT_EQ(c.SetClock(nullptr), E_FAIL);
    FakeClock clock;
    ASSERT_EQ(c.SetClock(&clock), S_OK);
    EXPECT_EQ(clock.references, 2u);
    Settle(c);
    // A high offset slows the clock, where display mode would raise the refresh rate. The 11 that
    // follows lies inside the band, but the average passes 12 on its way down, which brings the
    // factor back to 1; 9 then speeds the clock up.
    Fill(c, 15, false);
    Fill(c, 11, false);
    Fill(c, 9, false);
    ASSERT_EQ(clock.factors.size(), 3u);
    EXPECT_DOUBLE_EQ(clock.factors[0], 1 - 0.0012);
    EXPECT_DOUBLE_EQ(clock.factors[1], 1.0);
    EXPECT_DOUBLE_EQ(clock.factors[2], 1 + 0.0012);
    EXPECT_EQ(c.ClockAdjustments(), 3);
}

TEST_F(SyncController, MalformedTimingsChangeNothing)
{
    const wchar_t* bad[] = {
        L"1920,-88,44,148,1080,4,5,36,148500,0",     // negative
        L"0,0,0,0,0,0,0,0,148500,0",                  // zero totals
        L"1920,88,44,148,1080,4,5,36,148500",         // nine
        L"1920,88,44,148,1080,4,5,36,148500,0,7",     // eleven
        L"1920,88,44,148,1080,4,5,36,2147483647,0",   // clock beyond 32 bits of Hz
        L"2147483647,88,44,148,1080,4,5,36,148500,0", // totals near 2^31
        L"1920,88,44,148,1080,4,5,36,0,0",            // no pixel clock
        L"1920,88,44,148,1080,4,5,36,148500,x",       // not a number
        L"1000,88,44,148,1080,4,5,36,148500,0",       // total below the visible width
        L"",
    };
    for (const wchar_t* text : bad) {
        synctest::TimingUtility utility(text);
        CSyncController c(12.0, 2.0, 1, 1, 0.0012, 0);
        // Needed for the row that starts with 1000: its total of 1280 columns is consistent in
        // itself and is wrong only against a visible width of 1920.
        c.SetVisibleSize(1920, 1080);
        EXPECT_EQ(c.ReadDisplayTiming(), E_FAIL) << text;
        EXPECT_FALSE(c.TimingKnown());
        EXPECT_EQ(c.TotalColumns(), 0);
        // One offset of 30 averages 30/64, below the band, so a controller with a known timing
        // would have had a reason to send a text.
        EXPECT_EQ(c.AdjustDisplay(30, 40), E_FAIL);
        EXPECT_TRUE(utility.Sent().empty());
    }
    // Deltas larger than the porches.
    synctest::TimingUtility utility(kTiming);
    // The text is good here; the front porches of 4 lines and 88 columns are too small to give up
    // 5 and 100.
    CSyncController c(12.0, 2.0, 5, 100, 0.0012, 0);
    EXPECT_EQ(c.ReadDisplayTiming(), E_FAIL);
    EXPECT_FALSE(c.TimingKnown());
}

TEST_F(SyncController, NoUtilityOrOneThatNeverAnswers)
{
    CSyncController none(12.0, 2.0, 1, 1, 0.0012, 0);
    EXPECT_EQ(none.ReadDisplayTiming(), E_FAIL);
    EXPECT_EQ(none.RestoreDisplayTiming(), E_FAIL);

    // A utility window on a thread that never pumps its messages.
    std::atomic<bool> made{false}, done{false};
    // Messages sent to a window from another thread wait until its owner handles messages, and
    // this owner just sleeps. The query must therefore end by a time limit.
    std::thread owner([&] {
        synctest::TimingUtility utility(kTiming);
        made = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // Querying before the window exists would merely repeat the case without a utility.
    while (!made)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CSyncController c(12.0, 2.0, 1, 1, 0.0012, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ReadDisplayTiming(), E_FAIL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(c.TimingKnown());
    done = true;
    owner.join();
}

TEST(SyncTiming, FrameDisplayMismatchPicksTheClosestMultiple)
{
    // The mismatch is (closest - frame) / frame, with closest a multiple of the display cycle: for
    // 20 and 25 ms, (20 - 25) / 25 = -0.2. A zero cycle on either side gives 1 and no closest
    // cycle.
    struct Case {
        double display, frame, mismatch, closest;
    } cases[] = {
        {20.0, 41.708, (40 - 41.708) / 41.708, 40.0},
        {16.683, 16.683, 0.0, 16.683},
        {20.0, 0.0, 1.0, 0.0},
        {0.0, 40.0, 1.0, 0.0},
        {10.0, 25.0, -0.2, 20.0}, // 20 and 30 equally far: the earlier stays
    };
    for (const Case& k : cases) {
        CSyncTiming t;
        EXPECT_NEAR(t.GetFrameDisplayMismatch(k.display, k.frame), k.mismatch, 1e-9) << k.frame;
        EXPECT_NEAR(t.closestDisplayCycle, k.closest, 1e-9) << k.frame;
    }
    CSyncTiming t;
    EXPECT_NEAR(t.GetFrameDisplayMismatch(20.0, 41.708), -0.041, 0.0005);
    EXPECT_EQ(t.GetFrameDisplayMismatch(NAN, 40), 1.0);
}

TEST(SyncTiming, JitterAndSyncOffsetRings)
{
    CSyncTiming t;
    t.ResetStatistics();
    int64_t time = 0;
    // Times are in 100 ns units: steps of 400000 are 40 ms, hence 25 frames a second.
    for (int i = 0; i < 126; ++i)
        t.RecordPresentJitter(time += 400000, 20.0);
    EXPECT_NEAR(t.jitterMean, 400000, 1e-6);
    EXPECT_NEAR(t.measuredFrameRate, 25.0, 1e-9);
    EXPECT_NEAR(t.jitterDeviation, 0, 1e-9);
    const int glitches = t.glitches;
    t.RecordPresentJitter(time += 800000, 20.0); // 40 ms late against a 20 ms display
    EXPECT_EQ(t.glitches, glitches + 1);
    EXPECT_GT(t.maxJitter, 0);
    // Extremes come from the whole ring, the empty slots too: a reset after a full round.
    for (int round = 0; round < 2; ++round) {
        // The second round starts with a ring already full of negative offsets. After one round an
        // unfilled zero could still stand as the maximum in place of -100000.
        t.ResetStatistics();
        for (int i = 0; i < 126; ++i)
            t.RecordSyncOffset(-(i % 2 ? 100000 : 140000));
    }
    EXPECT_NEAR(t.syncOffsetMean, -120000, 1e-6);
    EXPECT_NEAR(t.syncOffsetDeviation, 20000, 1e-6);
    EXPECT_EQ(t.minSyncOffset, -140000);
    EXPECT_EQ(t.maxSyncOffset, -100000);
}

// A display of 1125 lines at 60 Hz on a simulated clock advancing per read.
struct SimulatedRaster {
    int64_t time = 0;
    int64_t step = 3; // 100 ns a read
    bool frozen = false;
    bool failing = false;
    HRESULT operator()(D3DRASTER_STATUS* status)
    {
        // Time moves on even when the read fails or the line stands still, so a wait measured on
        // this clock can run out.
        time += step;
        if (failing)
            return D3DERR_INVALIDCALL;
        const int64_t frame = 10000000 / 60;
        const int line = frozen ? 500 : static_cast<int>((time % frame) * 1125 / frame);
        status->ScanLine = static_cast<UINT>(line >= 1080 ? 0 : line);
        status->InVBlank = line >= 1080;
        return S_OK;
    }
};

TEST(SyncTiming, MeasuresTheRasterAndGivesUpOnOneThatStands)
{
    SimulatedRaster raster;
    CSyncTiming t;
    // The lambdas refer to one raster, so the clock they read is the one the status reads advance;
    // a copy would leave it standing.
    ASSERT_TRUE(t.MeasureRefreshTiming([&](D3DRASTER_STATUS* s) { return raster(s); }, [&] { return raster.time; }));
    EXPECT_NEAR(t.measuredRefreshCycle, 1000.0 / 60, 0.01);
    EXPECT_NEAR(t.scanLineDuration, 1000.0 / 60 / 1125, 0.0001);

    for (bool frozen : {true, false}) {
        SimulatedRaster bad;
        bad.frozen = frozen;
        bad.failing = !frozen;
        // Starts from the good results, to show that a failed measurement leaves them untouched.
        CSyncTiming kept = t;
        EXPECT_FALSE(kept.MeasureRefreshTiming([&](D3DRASTER_STATUS* s) { return bad(s); }, [&] { return bad.time; }));
        EXPECT_EQ(kept.measuredRefreshCycle, t.measuredRefreshCycle);
        EXPECT_EQ(kept.scanLineDuration, t.scanLineDuration);
        if (frozen) {
            // 20000000 units are 2 simulated seconds; the 10 leaves room for the last reads.
            EXPECT_LE(bad.time, 20000000 + 10);
        }
    }
}

} // namespace
