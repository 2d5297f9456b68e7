/*
 * Keeps running statistics on when frames are presented and measures the display's real timing.
 * Two rings of kRing values hold the intervals between presents and the sync offsets; each new
 * value overwrites the oldest and the means and deviations are computed again. Times come in 100
 * ns units, while display cycles and the scan-line duration are in milliseconds. Nothing here
 * takes a lock.
 */
#include "sync_timing.h"

#include "dx9_presenter.h"

#include <cmath>

namespace renderers::sync {

// Finds the multiple of the display cycle, from 1 to 8, that lies nearest the frame cycle and
// returns its signed relative error. For d = 8 and f = 41 the fifth multiple wins: 40 is kept as
// the closest cycle and the result is -1/41, about -0.024. When d is at least 2f, the result is
// 1.0 and the old closest cycle stays.
double CSyncTiming::GetFrameDisplayMismatch(double d, double f)
{
    if (!(d > 0) || !(f > 0) || !std::isfinite(d) || !std::isfinite(f))
        return 1.0;
    double result = 1.0;
    const double first = (d - f) / f;
    if (std::fabs(first) < 1.0) {
        result = first;
        closestDisplayCycle = d;
    }
    for (int k = 2; k <= 8; ++k) {
        const double candidate = (k * d - f) / f;
        if (std::fabs(candidate) < std::fabs(result)) {
            result = candidate;
            closestDisplayCycle = k * d;
        }
    }
    return result;
}

void CSyncTiming::RecordPresentJitter(int64_t t, double displayPeriod)
{
    jitterIndex = (jitterIndex + 1) % kRing;
    jitter[jitterIndex] = t - lastSyncTime;
    // The interval is judged against the mean of the earlier ones, before it enters that mean.
    // Dividing by 10000 gives milliseconds: at a 16 ms period, more than 8 ms off counts as a
    // glitch.
    if (std::fabs(static_cast<double>(jitter[jitterIndex]) - jitterMean) / 10000.0 > displayPeriod / 2)
        ++glitches;
    double sum = 0;
    for (int64_t v : jitter)
        sum += static_cast<double>(v);
    // The divisor is the whole ring, so slots not yet filled count as 0.
    jitterMean = sum / kRing;
    jitterDeviation = renderers::RingDeviation(jitter.data(), kRing, jitterMean, minJitter, maxJitter);
    lastSyncTime = t;
    // A mean interval of 400000 gives 25 frames a second.
    measuredFrameRate = jitterMean != 0 ? 10000000.0 / jitterMean : 0.0;
}

void CSyncTiming::RecordSyncOffset(int64_t offset)
{
    syncOffsetIndex = (syncOffsetIndex + 1) % kRing;
    syncOffset[syncOffsetIndex] = offset;
    double sum = 0;
    // The extremes only widen here; a value that has left the ring still counts until
    // ResetStatistics.
    for (int64_t v : syncOffset) {
        maxSyncOffset = std::max(maxSyncOffset, v);
        minSyncOffset = std::min(minSyncOffset, v);
        sum += static_cast<double>(v);
    }
    syncOffsetMean = sum / kRing;
    double squares = 0;
    for (int64_t v : syncOffset)
        squares += (static_cast<double>(v) - syncOffsetMean) * (static_cast<double>(v) - syncOffsetMean);
    syncOffsetDeviation = std::sqrt(squares / kRing);
}

void CSyncTiming::ResetStatistics()
{
    // The extremes start inverted so that the next value replaces both. The rings and means are
    // kept.
    audioLag = 0;
    audioLagMin = 10000;
    audioLagMax = -10000;
    maxJitter = INT64_MIN;
    minJitter = INT64_MAX;
    maxSyncOffset = INT64_MIN;
    minSyncOffset = INT64_MAX;
    glitches = 0;
}

// One deadline covers the whole measurement, and each raster read checks it. Results are stored
// only after the last cycle has been timed.
bool CSyncTiming::MeasureRefreshTiming(const RasterReader& read, const Clock& now, int64_t limit)
{
    const int64_t deadline = now() + limit;
    D3DRASTER_STATUS status{};
    auto line = [&](UINT& scanLine) {
        if (FAILED(read(&status)) || now() > deadline)
            return false;
        scanLine = status.ScanLine;
        return true;
    };
    UINT scanLine = 0;
    // Polls as long as "scan line is 0" equals the argument: true waits for the blank to end,
    // false for it to begin.
    auto waitWhile = [&](bool zero) {
        do {
            if (!line(scanLine))
                return false;
        } while ((scanLine == 0) == zero);
        return true;
    };
    // Waits for a blank and then for its end, so that line timing starts near the top of the
    // picture.
    if (!waitWhile(false) || !waitWhile(true) || !line(scanLine))
        return false;
    const int64_t start = now();
    const UINT startLine = scanLine;
    int64_t last = start;
    UINT lastLine = startLine;
    while (true) {
        if (!line(scanLine))
            return false;
        if (scanLine == 0)
            break;
        last = now();
        lastLine = scanLine;
    }
    if (!waitWhile(false))
        return false;
    const int64_t cycleStart = now();
    // Times 50 whole refreshes, from blank to blank, to even out polling error.
    for (int i = 0; i < 50; ++i)
        if (!waitWhile(true) || !waitWhile(false))
            return false;
    const int64_t elapsed = now() - cycleStart;
    // Needs two different lines, or the division would be by 0.
    if (lastLine != startLine)
        scanLineDuration = static_cast<double>(last - start) /
                           ((static_cast<double>(lastLine) - static_cast<double>(startLine)) * 10000.0);
    // 50 cycles times 10000 units a millisecond: 8333333 units elapsed give 16.67 ms.
    measuredRefreshCycle = static_cast<double>(elapsed) / 500000.0;
    return true;
}

} // namespace renderers::sync
