/*
 * Works out presentation times for video frames whose own times are missing or too coarse.
 * EstimateFrameTime extrapolates from the last usable start, while ReconstructRealVideoTime
 * refines a packet time with the 13-bit time in the slice header. Each keeps its history in a
 * state object that the caller must pass again for the next frame of the same stream.
 */
#include "decoders/video_frame_times.h"

void EstimateFrameTime(FrameTimeEstimate& state, bool vc1, bool repeatPictureSeen, REFERENCE_TIME avgTimePerFrame,
                       REFERENCE_TIME& start, REFERENCE_TIME& stop)
{
    const bool pullDown = vc1 && repeatPictureSeen && avgTimePerFrame == 333666;
    // 417083 is 333666 times 5/4, rounded up.
    const REFERENCE_TIME duration = pullDown ? 417083 : avgTimePerFrame;
    const double rate = state.rate > 0 ? state.rate : 1.0;
    if (start == INT64_MIN || (pullDown && state.previousStop != 0 && start <= state.previousStop)) {
        // Counts from the last start that was accepted as given, not from the last estimate, so
        // rounding does not add up. From 1000000, with duration 400000 and rate 1, two untimed
        // frames get 1400000 and 1800000.
        start = static_cast<REFERENCE_TIME>(static_cast<double>(state.lastEstimatedStart) +
                                            static_cast<double>(duration) / rate * state.estimateCount);
        ++state.estimateCount;
    } else {
        state.lastEstimatedStart = start;
        state.estimateCount = 1;
    }
    stop = static_cast<REFERENCE_TIME>(static_cast<double>(start) + static_cast<double>(duration) / rate);
}

int64_t ReconstructRealVideoTime(RealVideoTimes& state, bool rv30, int64_t timeMs, const uint8_t* data, int size)
{
    if (state.reset) {
        state.base = 0;
        state.previous = static_cast<int32_t>(timeMs);
        state.reset = false;
    }
    // The first slice header follows the slice table: a count byte n and n + 1 entries of
    // eight bytes. A table running past the packet leaves the estimated time.
    if (!data || size < 1)
        return timeMs;
    const int64_t header = 1 + 8 * (static_cast<int64_t>(data[0]) + 1);
    if (header + 4 > size)
        return timeMs;
    const uint32_t c = (uint32_t{data[header]} << 24) | (uint32_t{data[header + 1]} << 16) |
                       (uint32_t{data[header + 2]} << 8) | data[header + 3];
    int type = 0;
    uint32_t pts = 0;
    if (rv30) {
        type = static_cast<int>((c >> 27) & 3);
        pts = (c << 12) >> 19;
    } else {
        type = static_cast<int>((c >> 29) & 3);
        pts = (c << 13) >> 19;
    }
    if (type > 1) {
        const int64_t t = timeMs - state.base;
        // pts replaces the low 13 bits, then the result moves to the 8192 period nearest t. For t
        // 8200 and pts 8190 it is 16382, more than 4096 too high, so it drops to 8190.
        int64_t e = (t & ~int64_t{0x1FFF}) | pts;
        if (e < t - 4096)
            e += 8192;
        else if (e > t + 4096)
            e -= 8192;
        timeMs = e + state.base;
    } else {
        state.base = timeMs - pts;
    }
    if (type == 3)
        return timeMs;
    // Pictures other than type 3 come back one step late: with previous at 120, one at 240 returns
    // 120 and leaves 240 for the next.
    const int64_t previous = state.previous;
    state.previous = static_cast<int32_t>(timeMs);
    return previous;
}
