// The synchronising presenter's timing measurements: present jitter and sync-offset rings,
// the frame/display mismatch, and the scan-line and refresh measurement of the display.
#pragma once

#include "d3d9/d3d9.h"

#include <array>
#include <cstdint>
#include <functional>

namespace renderers::sync {

class CSyncTiming {
public:
    static constexpr int kRing = 126;

    // 1.0 when either cycle is unknown (0) or not finite; sets the closest display cycle.
    double GetFrameDisplayMismatch(double displayPeriod, double frameCycle);
    void RecordPresentJitter(int64_t estimatedVBlank, double displayPeriod);
    void RecordSyncOffset(int64_t offset);
    void ResetStatistics();

    // Reads the raster status; a failure ends the measurement.
    using RasterReader = std::function<HRESULT(D3DRASTER_STATUS*)>;
    using Clock = std::function<int64_t()>;
    // Scan-line duration and refresh cycle by polling the raster; gives up (keeping the
    // old values) on a failed read or after `limit` (100 ns) of a scan line that does not
    // move as expected. True when both were measured.
    bool MeasureRefreshTiming(const RasterReader& read, const Clock& now, int64_t limit = 20000000);

    double measuredFrameRate = 0;
    double jitterDeviation = 0;
    double jitterMean = 0;
    double syncOffsetMean = 0;
    double syncOffsetDeviation = 0;
    double scanLineDuration = 0; // ms a line
    double measuredRefreshCycle = 0;
    double closestDisplayCycle = 0;
    std::array<int64_t, kRing> jitter{};
    int jitterIndex = 0;
    std::array<int64_t, kRing> syncOffset{};
    int syncOffsetIndex = 0;
    int64_t lastSyncTime = 0;
    int64_t maxJitter = INT64_MIN, minJitter = INT64_MAX;
    int64_t maxSyncOffset = INT64_MIN, minSyncOffset = INT64_MAX;
    int glitches = 0;
    int audioLag = 0, audioLagMin = 10000, audioLagMax = -10000, audioSlaveMode = 0;
};

} // namespace renderers::sync
