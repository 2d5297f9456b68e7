// Display timing over a fake raster (the platform's device has no scan line): waits that
// wrap around the frame, an unreadable raster, vsync off, the jitter ring and the moderated
// refresh-rate estimate.
#include "dx9_test_front_end.h"
#include "subpic_test_support.h"

#include "api/app_settings.h"
#include "api/library_state.h"

#include <chrono>
#include <cmath>

using namespace presentertest;

namespace {

constexpr int kVisible = 1080;
constexpr int kTotal = 1125;

// Advances a fixed number of lines per read.
struct SteppingRaster {
    int line = 0;
    int step = 7;
    // Lets a test prove that the raster was not read at all.
    int reads = 0;
    HRESULT operator()(D3DRASTER_STATUS* status)
    {
        line = (line + step) % kTotal;
        ++reads;
        status->ScanLine = static_cast<UINT>(line >= kVisible ? 0 : line);
        status->InVBlank = line >= kVisible;
        return S_OK;
    }
};

// A 60 Hz display: the line from the time since it started.
struct TimedRaster {
    // Copies keep the same start, so a reader that is passed by value goes on with the same frame
    // phase.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    HRESULT operator()(D3DRASTER_STATUS* status) const
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int line = static_cast<int>(std::fmod(seconds * 60.0, 1.0) * kTotal);
        status->ScanLine = static_cast<UINT>(line >= kVisible ? 0 : line);
        status->InVBlank = line >= kVisible;
        return S_OK;
    }
};

class Dx9Timing : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = HeadlessWindow(320, 240);
        HRESULT hr = E_FAIL;
        std::wstring error;
        m_presenter = Make<TestFrontEnd>(m_window, hr, error);
        ASSERT_EQ(hr, S_OK);
        // These values replace those of the real display, so the expected lines hold on any
        // machine. Composition is off and vsync on, because the tests start from a presenter that
        // really waits.
        m_presenter->SetScreenHeight(kVisible);
        m_presenter->SetRefresh(60);
        m_presenter->SetComposition(false);
        m_presenter->SetVSync(true);
    }
    void TearDown() override
    {
        m_presenter.Reset();
        DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
    ComPtr<TestFrontEnd> m_presenter;
};

TEST_F(Dx9Timing, VBlankLineByMode)
{
    EXPECT_EQ(m_presenter->GetVBlankScanLine(), 1080 - 324 - 27);
    m_presenter->SetAlternativeVSync(true);
    m_presenter->SetOffset(123);
    EXPECT_EQ(m_presenter->GetVBlankScanLine(), 123);
    // Composition wins over the alternative mode, which is still on: the result is 540 and not the
    // offset 123.
    m_presenter->SetComposition(true);
    EXPECT_EQ(m_presenter->GetVBlankScanLine(), kVisible / 2);
}

TEST_F(Dx9Timing, WaitsReachTheirLineAcrossTheFrameEnd)
{
    // The first case crosses the end of the frame, the second stays inside it, and the third
    // starts just past its range and has to go almost all the way round.
    struct Case {
        int from, target, size, step;
    } cases[] = {{1000, 10, 0, 7}, {100, 500, 0, 11}, {700, 650, 20, 29}};
    for (const Case& c : cases) {
        SteppingRaster raster;
        raster.line = c.from;
        raster.step = c.step;
        // The state is shared, so a copy of the reader advances the same raster and does not start
        // again from its own line.
        auto shared = std::make_shared<SteppingRaster>(raster);
        m_presenter->SetRasterReader([shared](D3DRASTER_STATUS* s) { return (*shared)(s); });
        // Goes in as the target and comes back as the line that was reached.
        int line = c.target;
        bool locked = false;
        EXPECT_TRUE(m_presenter->WaitForScanLineRange(line, c.size, false, true, false, locked));
        // Reached within one step past the range (a read inside the blank reads as 0).
        const int past = (line - c.target + kVisible) % kVisible;
        EXPECT_LE(past, c.size + raster.step) << c.from << " -> " << c.target << " reached " << line;
    }
}

TEST_F(Dx9Timing, AnUnreadableRasterReturnsAtOnceAndMeasuresNothing)
{
    m_presenter->SetRasterReader([](D3DRASTER_STATUS*) { return D3DERR_INVALIDCALL; });
    int line = 500;
    bool locked = false;
    EXPECT_FALSE(m_presenter->WaitForScanLineRange(line, 0, true, true, true, locked));
    EXPECT_FALSE(locked);
    for (int i = 0; i < 5; ++i)
        m_presenter->Measure();
    EXPECT_EQ(m_presenter->DetectedRefreshRate(), 0.0);
    // With nothing detected, the rate falls back to the 60 Hz given in SetUp.
    EXPECT_EQ(m_presenter->GetRefreshRate(), 60.0);
}

TEST_F(Dx9Timing, VsyncOffWaitsForNothing)
{
    auto raster = std::make_shared<SteppingRaster>();
    m_presenter->SetRasterReader([raster](D3DRASTER_STATUS* s) { return (*raster)(s); });
    m_presenter->SetVSync(false);
    bool waited = false, locked = false;
    EXPECT_TRUE(m_presenter->WaitForVerticalBlank(waited, locked));
    // The wait counts as done although the raster was never read, as the read count below shows.
    EXPECT_TRUE(waited);
    EXPECT_EQ(m_presenter->VsyncWaitTime(), 0);
    EXPECT_EQ(m_presenter->VsyncStartLine(), 0);
    EXPECT_EQ(m_presenter->VsyncEndLine(), 0);
    EXPECT_EQ(raster->reads, 0);
    m_presenter->Measure();
    EXPECT_EQ(m_presenter->DetectedRefreshRate(), 0.0);
}

TEST_F(Dx9Timing, LongIntervalsStayOutOfTheJitterRing)
{
    m_presenter->SetFrameDuration(400000);
    const int64_t t0 = 1000000000;
    // Sets the last paint time from which the first interval is measured. The index is read
    // afterwards, so whatever this call does to the ring is not counted.
    m_presenter->RecordPaintInterval(t0);
    const int index = m_presenter->JitterIndex();
    struct Step {
        int64_t interval;
        bool kept;
    } steps[] = {
        {400000, true},
        {1199999, true},
        {1200000, false},                     // three frame durations
        {13000000, false},
        {(int64_t{1} << 32) + 100000, false}, // small on its low 32 bits only
        {-400000, true},
    };
    int64_t t = t0;
    int expected = index;
    for (const Step& s : steps) {
        t += s.interval;
        m_presenter->RecordPaintInterval(t);
        if (s.kept)
            expected = (expected + 1) % 126;
        EXPECT_EQ(m_presenter->JitterIndex(), expected) << s.interval;
        if (s.kept) {
            // The index moves first and the interval is then stored there, so it points at the
            // newest entry.
            EXPECT_EQ(m_presenter->Jitter()[expected], s.interval);
        }
        // The paint time moves on for dropped intervals too; otherwise the next interval would
        // include the long gap.
        EXPECT_EQ(m_presenter->LastPaintTime(), t);
    }
}

TEST_F(Dx9Timing, TheEstimateRestartsOnAChangeOfMoreThanOnePercent)
{
    // Frame time divided by line time gives the lines per frame: (1 / 60) * 67500 = 1125.
    const double line60 = 1.0 / (60.0 * kTotal);
    m_presenter->AcceptVsyncMeasurement(1.0 / 60, line60);
    EXPECT_NEAR(m_presenter->DetectedRefreshRate(), 60.0, 1e-9);
    EXPECT_NEAR(m_presenter->DetectedLines(), kTotal, 1e-6);
    m_presenter->AcceptVsyncMeasurement(1.0 / 50, line60);
    // The second frame time is 20 % longer, so the estimate jumps straight to the mean of both,
    // about 54.5 Hz.
    const double average = (1.0 / 60 + 1.0 / 50) / 2;
    EXPECT_NEAR(m_presenter->DetectedRefreshRate(), 1 / average, 1e-9);
    // Within 1 %: moderated, not restarted.
    m_presenter->AcceptVsyncMeasurement(average * 1.006, line60);
    // The new mean differs from the last by about 0.2 %. The estimate may move towards its 54.4 Hz
    // but must not take it over at once.
    const double newAverage = (1.0 / 60 + 1.0 / 50 + average * 1.006) / 3;
    const double rate = m_presenter->DetectedRefreshRate();
    EXPECT_NE(rate, 1 / newAverage);
    EXPECT_NEAR(rate, 1 / newAverage, 0.5);
}

TEST_F(Dx9Timing, TheAverageCoversTheWholeRingAfterItWraps)
{
    const double line = 1.0 / (60.0 * kTotal);
    for (int i = 0; i < 100; ++i)
        m_presenter->AcceptVsyncMeasurement(1.0 / 60, line);
    // One different value among many may hardly move the mean. An average over just the entries
    // written since the wrap would swing towards 61.
    m_presenter->AcceptVsyncMeasurement(1.0 / 61, line);
    EXPECT_NEAR(m_presenter->DetectedRefreshRate(), 60.0, 0.05);
}

TEST_F(Dx9Timing, ARasterOf60HzIsMeasured)
{
    m_presenter->SetRasterReader(TimedRaster());
    // The raster runs on the real clock, so a busy machine can spoil a measurement. The loop
    // repeats until one is accepted, at most 100 times, and the tolerance of 3 Hz allows for the
    // scheduler.
    for (int attempt = 0; attempt < 100 && m_presenter->DetectedRefreshRate() == 0; ++attempt)
        m_presenter->Measure();
    EXPECT_NEAR(m_presenter->DetectedRefreshRate(), 60.0, 3.0);
}

TEST(Dx9TimingThread, EvrModeStartsTheVsyncThreadAndStopsIt)
{
    HWND window = HeadlessWindow(320, 240);
    for (int skinChange : {0, 1}) {
        // Set before the presenter is made, because its construction starts the thread.
        g_SkinChangeFlag = skinChange; // a thread that starts during a skin change ends at once
        HRESULT hr = E_FAIL;
        std::wstring error;
        auto presenter = Make<TestFrontEnd>(window, hr, error, true);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(presenter->ShowPattern(16, 16), S_OK);
        // With the flag at 1 the thread may already have ended by itself, and stopping it must
        // still return.
        EXPECT_TRUE(presenter->ResetDevice()); // stops and starts it again
        presenter.Reset();
    }
    // The flag is global, so it is cleared for the tests that follow.
    g_SkinChangeFlag = 0;
    DestroyWindow(window);
}

} // namespace
