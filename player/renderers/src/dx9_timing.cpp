// Display timing of the Direct3D 9 presenter: scan lines, vertical-blank waits, the refresh
// rate measured by the vsync thread, and the jitter between painted frames.
#include "dx9_presenter.h"

#include "api/app_settings.h"
#include "api/dshow_util.h"
#include "api/library_state.h"

#include "win/handle.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/time.h"
#include "win/wait.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace renderers {
namespace {

// Time in units of 100 ns, which is why this code divides by 10000000 to get seconds.
int64_t Now()
{
    return CRendererData::GetPreciseTime();
}

// The first measured wait of the process waits through two whole vertical blanks first.
std::atomic<bool> g_firstWaitDone{false};

// A wait that never reaches its line gives up after this long (a raster that stops).
constexpr int64_t kWaitLimit = 2500000; // 250 ms

// Rounds to whole lines, caps at limit and then lifts to at least 5. The floor comes last, so it
// wins over the cap: 97.2 gives 97, while a limit of 3 still gives 5.
int Margin(double lines, int limit)
{
    int m = static_cast<int>(lines + 0.5);
    m = std::min(m, limit);
    return m <= 5 ? 5 : m;
}

// One step of a damped follower that carries its speed over between calls. With gain 1.5, velocity
// 0, estimate 10 and average 11, the velocity becomes 0.5625 and the estimate 10.5625.
void SmoothTowards(double& estimate, double average, double& velocity, double gain)
{
    velocity = velocity - gain * velocity - gain * gain / 4 * (estimate - average);
    estimate = estimate + velocity;
}

} // namespace

// The minimum and maximum are deviations from the mean, not ring values, and they are widened from
// what the caller passes in, so the caller must seed them. A ring of 1 and 3 with mean 2 gives -1,
// 1 and a result of 1.
double RingDeviation(const int64_t* ring, int size, double mean, int64_t& minimum, int64_t& maximum)
{
    double squares = 0;
    for (int i = 0; i < size; ++i) {
        const auto deviation = static_cast<int64_t>(static_cast<double>(ring[i]) - mean);
        maximum = std::max(maximum, deviation);
        minimum = std::min(minimum, deviation);
        squares += static_cast<double>(deviation) * static_cast<double>(deviation);
    }
    return size > 0 ? std::sqrt(squares / size) : 0.0;
}

void CDX9AllocatorPresenter::SetRasterReader(RasterReader reader)
{
    m_rasterReader = std::move(reader);
}

// Both outputs are cleared first, so a missing reader or a failed read leaves zeros and returns
// false. With measure set, the call also updates the line extremes, the offset and the read time.
bool CDX9AllocatorPresenter::ReadRasterLine(int& scanLine, int& inVBlank, bool measure)
{
    const int64_t t0 = measure ? Now() : 0;
    scanLine = 0;
    inVBlank = 0;
    D3DRASTER_STATUS status{};
    if (!m_rasterReader || FAILED(m_rasterReader(&status)))
        return false;
    const int line = static_cast<int>(status.ScanLine);
    if (measure) {
        m_largestScanLine = std::max(m_largestScanLine, line);
        if (line != 0 && !status.InVBlank)
            m_smallestScanLine = std::min(m_smallestScanLine, line);
        m_scanLineOffset = m_largestScanLine - m_screenHeight;
    }
    inVBlank = status.InVBlank ? 1 : 0;
    // All lines inside the blank collapse to 0. Outside it the raw line is used as long as the
    // offset still holds 300000.
    if (status.InVBlank)
        scanLine = 0;
    else
        scanLine = m_scanLineOffset == 300000 ? line : line - m_scanLineOffset;
    // Keeps the slowest read of the current wait; WaitForScanLineRange resets it to 0 when it
    // starts measuring.
    if (measure)
        m_rasterStatusTime = std::max(m_rasterStatusTime, Now() - t0);
    return true;
}

// Picks the line at which a wait should end. In the default case that is about 5 ms of lines plus
// a fortieth of the height above the bottom: at 60 Hz and 1080 lines, 1080 - 324 - 27 = 729.
int CDX9AllocatorPresenter::GetVBlankScanLine()
{
    const int h = m_screenHeight;
    if (m_compositionEnabled)
        return h / 2;
    if (m_alternativeVSync)
        return m_settings.VMRVSyncOffset;
    int v = static_cast<int>(GetRefreshRate() * h * 0.005 + 0.5);
    v = std::min(v, h / 3);
    if (v <= 5)
        v = 5;
    return h - v - std::max(h / 40, 5);
}

// Polls the raster until it enters or passes the range. rasterStart goes in as the target and
// comes back as the line last read, unless the first read fails. The result tells whether any
// waiting was needed. If deviceLocked comes back true the device is still held, and releasing it
// is up to the caller.
bool CDX9AllocatorPresenter::WaitForScanLineRange(int& rasterStart, int rasterSize, bool waitIfInside,
                                                  bool needAccurate, bool measure, bool& deviceLocked)
{
    const int h = m_screenHeight;
    auto wrap = [h](int x) { return x > h / 2 ? x - h : x < -h / 2 ? x + h : x; };
    const int64_t t0 = Now();
    if (measure)
        m_rasterStatusTime = 0;
    bool waited = false;
    int scanLine = 0, inVBlank = 0;
    if (!ReadRasterLine(scanLine, inVBlank, measure))
        return false;
    if (measure)
        m_vsyncStartLine = scanLine;
    // measure is tested first, so the unmeasured waits of the vsync thread do not use up the
    // one-time flag. Four changes of the blank state make two blanks, with a limit of one second.
    if (measure && !g_firstWaitDone.exchange(true)) {
        int changes = 0;
        int last = inVBlank;
        while (changes < 4 && Now() - t0 < kWaitLimit * 4) {
            if (!ReadRasterLine(scanLine, inVBlank, measure))
                break;
            if (inVBlank != last) {
                ++changes;
                last = inVBlank;
            }
        }
    }
    // A caller timing a full pass must first see the raster leave the range; otherwise the loop
    // below would end at once on the pass already under way.
    if (waitIfInside) {
        int d = wrap(scanLine - rasterStart);
        if (d >= 0 && d <= rasterSize) {
            waited = true;
            int previous = d;
            while (Now() - t0 < kWaitLimit) {
                Sleep(1);
                if (!ReadRasterLine(scanLine, inVBlank, measure))
                    break;
                d = wrap(scanLine - rasterStart);
                if (d < 0 || d > rasterSize || (previous < 0 && d > 0))
                    break;
                previous = d;
            }
        }
    }
    double lines = h;
    {
        std::lock_guard lock(m_refreshLock);
        if (m_detectedRefreshRate != 0)
            lines = std::trunc(m_detectedLinesPerFrame);
    }
    const double f = GetRefreshRate();
    const int limit = static_cast<int>(lines / 3);
    // The margins are 1.5 ms and 5 ms expressed in lines: at 60 Hz and 1080 lines, 97 and 324,
    // each capped at a third of the frame.
    const int spinMargin = Margin(f * lines * 0.0015, limit);
    const int lockMargin = Margin(f * lines * 0.005, limit);
    int spinStart = rasterStart - spinMargin;
    int lockStart = rasterStart - lockMargin;
    if (spinStart < 0)
        spinStart += h;
    if (lockStart < 0)
        lockStart += h;
    int64_t lockTime = 0;
    int previousD = 0, previousDl = 0, previousDs = 0;
    bool first = true;
    while (Now() - t0 < kWaitLimit) {
        // While the skin changes nothing is presented: wait in 1 ms steps, and end on stop.
        while (g_SkinChangeFlag) {
            if (m_stopEvent && WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0)
                return waited;
            Sleep(1);
        }
        if (!ReadRasterLine(scanLine, inVBlank, measure))
            break;
        const int d = wrap(scanLine - rasterStart);
        // The crossing test matters because a 1 ms sleep skips about 65 lines at 60 Hz and 1080
        // lines. A range of size 0 would be missed when the distance goes from -30 to 35.
        if ((d >= 0 && d <= rasterSize) || (!first && previousD < 0 && d > 0))
            break;
        waited = true;
        const int dl = wrap(scanLine - lockStart);
        // A measured wait takes the device once, about 5 ms ahead, so it is already held when the
        // target line arrives.
        if (((dl >= 0 && dl <= lockMargin) || (!first && previousDl < 0 && dl > 0)) && !deviceLocked && measure) {
            LockDeviceAccess();
            deviceLocked = true;
            lockTime = Now();
        }
        const int ds = wrap(scanLine - spinStart);
        // Close to the target an accurate wait polls without sleeping, since a Sleep(1) could
        // overshoot the line.
        const bool spin = needAccurate && ((ds >= 0 && ds <= spinMargin) || (!first && previousDs < 0 && ds > 0));
        if (!spin)
            Sleep(1);
        previousD = d;
        previousDl = dl;
        previousDs = ds;
        first = false;
    }
    // Hands back the line really reached, which MeasureVsyncOnce needs to correct its times.
    rasterStart = scanLine;
    if (measure) {
        m_vsyncEndLine = scanLine;
        m_vsyncWaitTime = Now() - t0;
        m_deviceLockTime = lockTime ? Now() - lockTime : 0;
        m_rasterStatusMin = std::min(m_rasterStatusMin, m_rasterStatusTime);
        m_rasterStatusMax = std::max(m_rasterStatusMax, m_rasterStatusTime);
    }
    return waited;
}

// Reports through two channels: the return value is true with vsync off and in the default mode,
// false under composition and in the alternative mode. Under composition waited keeps the caller's
// value, so it must be initialised.
bool CDX9AllocatorPresenter::WaitForVerticalBlank(bool& waited, bool& deviceLocked)
{
    if (!m_settings.VMRVSync) {
        waited = true;
        m_vsyncWaitTime = m_deviceLockTime = 0;
        m_vsyncStartLine = m_vsyncEndLine = 0;
        return true;
    }
    int start = GetVBlankScanLine();
    if (m_compositionEnabled) {
        WaitForScanLineRange(start, 0, false, m_settings.VMRVSyncAccurate2, true, deviceLocked);
        return false;
    }
    if (!m_alternativeVSync) {
        waited = WaitForScanLineRange(start, 0, false, m_settings.VMRVSyncAccurate2, true, deviceLocked);
        return true;
    }
    waited = WaitForScanLineRange(start, 0, false, true, true, deviceLocked);
    return false;
}

// Gaps of three frame durations or more stay out of the ring, but the last paint time still moves
// on. At 400000 units per frame (25 fps), intervals under 1200000 count.
void CDX9AllocatorPresenter::RecordPaintInterval(int64_t t)
{
    const int64_t interval = t - m_lastPaintTime;
    // A 64-bit comparison: an interval of more than 2^31 units (214 s) is no frame time.
    if (m_frameDuration != 0 && std::llabs(interval) < 3 * m_frameDuration) {
        m_jitterIndex = (m_jitterIndex + 1) % kJitterRing;
        m_jitter[m_jitterIndex] = interval;
        int64_t sum = 0;
        for (int64_t j : m_jitter)
            sum += j;
        const double average = static_cast<double>(sum) / kJitterRing;
        m_averageFrameTime = average;
        // Seeded with the opposite extremes so that the first deviation replaces both.
        m_jitterMax = std::numeric_limits<int64_t>::min();
        m_jitterMin = std::numeric_limits<int64_t>::max();
        m_jitterDeviation = RingDeviation(m_jitter.data(), kJitterRing, average, m_jitterMin, m_jitterMax);
        m_measuredFrameRate = average > 0 ? 10000000.0 / average : 0;
    }
    m_lastPaintTime = t;
}

// The closing call moves the last paint time to now, so the next interval starts at the reset
// instead of spanning it.
void CDX9AllocatorPresenter::ClearStatistics()
{
    m_paintTime = m_paintTimeMin = m_paintTimeMax = 0;
    m_rasterStatusTime = m_rasterStatusMin = m_rasterStatusMax = 0;
    m_syncOffsetMin = m_syncOffsetMax = 0;
    m_syncOffsetAverage = m_syncOffsetDeviation = 0;
    RecordPaintInterval(Now());
}

// A detected rate of 0 means no measurement, and the configured rate stands in. The lock is needed
// because the vsync thread writes the detected value.
double CDX9AllocatorPresenter::GetRefreshRate() const
{
    std::lock_guard lock(m_refreshLock);
    return m_detectedRefreshRate != 0 ? m_detectedRefreshRate : m_refreshRate;
}

double CDX9AllocatorPresenter::GetVideoFrameTime() const
{
    if (m_detected)
        return m_detectedFrameTime;
    return m_frameDuration / 10000000.0;
}

double CDX9AllocatorPresenter::GetVideoFrameRate() const
{
    if (m_detected)
        return m_detectedFrameRate;
    return m_frameDuration ? 10000000.0 / m_frameDuration : 0;
}

// Averages up to the last 100 measurements and lets the estimates follow those averages. At count
// 250 the slot is 50 and all 100 entries are used.
void CDX9AllocatorPresenter::AcceptVsyncMeasurement(double frameTime, double lineTime)
{
    std::lock_guard lock(m_refreshLock);
    const int slot = m_measurementCount % 100;
    m_frameTimeRing[slot] = frameTime;
    m_lineTimeRing[slot] = lineTime;
    // The whole ring once it has wrapped.
    const int used = std::min(m_measurementCount + 1, 100);
    double frameAverage = 0, lineAverage = 0;
    for (int i = 0; i < used; ++i) {
        frameAverage += m_frameTimeRing[i];
        lineAverage += m_lineTimeRing[i];
    }
    frameAverage /= used;
    lineAverage /= used;
    if (frameAverage <= 0 || lineAverage <= 0)
        return;
    // Advanced only after the averages pass, so the next measurement overwrites the slot of a
    // rejected one.
    ++m_measurementCount;
    auto moderate = [](double& estimate, double& velocity, double average) {
        const double ratio = estimate / average;
        // An estimate more than 1 % off jumps straight to the average, as after a display mode
        // change; smaller differences are smoothed. 0.020 against 0.01667 is a ratio of 1.2 and
        // jumps.
        if (estimate == 0 || ratio > 1.01 || ratio < 0.99) {
            estimate = average;
            velocity = 0;
        }
        if (std::isnan(estimate))
            estimate = 0;
        if (std::isnan(velocity))
            velocity = 0;
        SmoothTowards(estimate, average, velocity, 1.5);
    };
    moderate(m_frameTimeEstimate, m_frameTimeVelocity, frameAverage);
    m_detectedRefreshRate = m_frameTimeEstimate > 0 ? 1 / m_frameTimeEstimate : 0;
    moderate(m_lineTimeEstimate, m_lineTimeVelocity, lineAverage);
    m_detectedLinesPerFrame = m_lineTimeEstimate > 0 ? m_frameTimeEstimate / m_lineTimeEstimate : 0;
}

// Times one trip of the raster from line A to line B, half a frame away, and back to A. With vsync
// off or no device it clears the detected values, so GetRefreshRate falls back.
void CDX9AllocatorPresenter::MeasureVsyncOnce()
{
    if (!m_device || !m_settings.VMRVSync) {
        std::lock_guard lock(m_refreshLock);
        m_detectedRefreshRate = 0;
        m_detectedLinesPerFrame = 0;
        return;
    }
    const int h = m_screenHeight;
    if (h <= 0)
        return;
    int m = static_cast<int>(h * 0.003 * m_refreshRate + 0.5);
    m = std::min(m, h / 3);
    if (m <= 5)
        m = 5;
    // The double modulo keeps the line within 0 to h - 1 even for a negative configured offset.
    // With 1080 lines at 60 Hz in the default mode: 729 + 27 + 194 = 950, so A is 951 and B is
    // 411.
    const int start = ((GetVBlankScanLine() + std::max(h / 40, 5) + m) % h + h) % h;
    int lineA = (start + 1) % h;
    int lineB = (lineA + h / 2) % h;
    // Stays false: these waits pass measure as false, and the device is locked only in measured
    // ones.
    bool locked = false;
    int a1 = lineA;
    WaitForScanLineRange(a1, 5, true, true, false, locked);
    const double t1 = Now() / 10000000.0;
    int b = lineB;
    WaitForScanLineRange(b, 5, true, true, false, locked);
    const double t2 = Now() / 10000000.0;
    int a2 = lineA;
    WaitForScanLineRange(a2, 5, true, true, false, locked);
    const double t3 = Now() / 10000000.0;
    const double first = t2 - t1, second = t3 - t2;
    // Drops disturbed trips: a total of 3 ms or less, as when raster reads fail at once, or halves
    // that differ by 1.3 times or more. Halves of 8.0 and 8.6 ms pass, 8 and 11 ms do not.
    if (t3 - t1 <= 0.003 || std::min(first, second) <= 0 || std::max(first, second) / std::min(first, second) >= 1.3)
        return;
    double lineTime = 0;
    // Takes the half that does not run through the end of the frame, where line numbers restart.
    // For A 951 and B 411 that is the second: 8 ms over 540 lines is about 14.8 µs per line.
    if (b > a2 && b != a1)
        lineTime = first / (b - a1);
    else if (a2 != b)
        lineTime = second / (a2 - b);
    double frameTime = t3 - t1;
    // The second arrival at A may be some lines off the first. Reaching 953 after 951 makes the
    // trip two lines too long, and that time is taken off.
    if (lineTime != 0 && a2 != a1)
        frameTime -= (a2 - a1) * lineTime;
    AcceptVsyncMeasurement(frameTime, lineTime);
}

void CDX9AllocatorPresenter::VsyncThread()
{
    if (!g_SkinChangeFlag) {
        SetThreadDebugName(static_cast<DWORD>(-1), "CDX9Presenter::VSyncThread");
        TIMECAPS caps{};
        UINT period = 1;
        if (timeGetDevCaps(&caps, sizeof caps) == TIMERR_NOERROR)
            period = std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
        timeBeginPeriod(period);
        // The 1 ms wait on the stop event is also the pause between measurements.
        while (WaitForSingleObject(m_stopEvent, 1) != WAIT_OBJECT_0)
            MeasureVsyncOnce();
        timeEndPeriod(period);
    }
    // Runs even when a skin change skipped the loop, because StopWorkerThreads waits for this
    // flag.
    std::lock_guard lock(m_threadLock);
    m_threadDone = true;
    m_threadEnded.notify_all();
}

void CDX9AllocatorPresenter::StartWorkerThreads()
{
    if (!m_evrMode || m_vsyncThread.joinable())
        return;
    // Manual reset, so the signal stays visible to each wait on it, in the thread loop and in the
    // skin-change loop.
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_stopEvent)
        return;
    m_threadDone = false;
    m_vsyncThread = std::thread([this] {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        VsyncThread();
    });
}

// Signals, waits up to 10 s so that a stuck thread gets reported, and then joins however long that
// takes.
void CDX9AllocatorPresenter::StopWorkerThreads()
{
    if (!m_evrMode || !m_stopEvent)
        return;
    SetEvent(m_stopEvent);
    if (m_vsyncThread.joinable()) {
        std::unique_lock lock(m_threadLock);
        if (!m_threadEnded.wait_for(lock, std::chrono::seconds(10), [this] { return m_threadDone; }))
            std::fprintf(stderr, "orvmp: the presenter's vsync thread is still running after 10 s\n");
        // The thread needs this lock to finish; holding it through the join would deadlock after a
        // timeout.
        lock.unlock();
        m_vsyncThread.join();
    }
    // Closed after the join because the thread waits on this handle. Clearing it lets the threads
    // be started again.
    CloseHandle(m_stopEvent);
    m_stopEvent = nullptr;
}

} // namespace renderers
