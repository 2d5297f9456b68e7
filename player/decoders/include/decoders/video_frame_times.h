// Time stamps the video decoder works out itself: the frame-time estimate for samples
// without times (and VC-1 pull-down), and RealVideo 3/4 picture times from the first slice
// header. Both keep their state in the caller's record; no locks (streaming thread only).
#pragma once

#include "dshow/streams.h"

#include <cstdint>

struct FrameTimeEstimate {
    REFERENCE_TIME lastEstimatedStart = 0;
    int estimateCount = 0;
    REFERENCE_TIME previousStop = 0;
    double rate = 1.0;
};

// Fills in a missing start (INT64_MIN) from the last given one and the frame duration at
// the playback rate; VC-1 with repeated fields at 333666 per frame runs at 417083 and
// replaces a start not after the previous stop. Always sets the stop.
void EstimateFrameTime(FrameTimeEstimate& state, bool vc1, bool repeatPictureSeen, REFERENCE_TIME avgTimePerFrame,
                       REFERENCE_TIME& start, REFERENCE_TIME& stop);

struct RealVideoTimes {
    bool reset = true;
    int32_t previous = 0; // ms
    int64_t base = 0;     // ms
};

// The picture time (ms) of a RealVideo 3 (`rv30`) or 4 packet given at `timeMs`: the 13-bit
// time of the slice header placed within 4096 ms of it; I and P pictures come out one
// picture late. A slice table that runs past the packet leaves `timeMs`.
int64_t ReconstructRealVideoTime(RealVideoTimes& state, bool rv30, int64_t timeMs, const uint8_t* data, int size);
