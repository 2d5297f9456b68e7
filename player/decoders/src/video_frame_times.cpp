// Time stamps the video decoder works out itself: the frame-time estimate for samples
// without times (or VC-1 pull-down), and RealVideo 3/4 times from the slice headers.
#include "decoders/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

void CNuvoVideoDecFilter::EstimateFrameTime(REFERENCE_TIME& start, REFERENCE_TIME& stop)
{
    const bool pullDown = m_codecId == AV_CODEC_ID_VC1 && m_repeatPictureSeen && m_avgTimePerFrame == 333666;
    const REFERENCE_TIME duration = pullDown ? 417083 : m_avgTimePerFrame;
    const double rate = m_rate > 0 ? m_rate : 1.0;
    if (start == INT64_MIN || (pullDown && m_previousStop != 0 && start <= m_previousStop)) {
        start = static_cast<REFERENCE_TIME>(static_cast<double>(m_lastEstimatedStart) +
                                            static_cast<double>(duration) / rate * m_estimateCount);
        ++m_estimateCount;
    } else {
        m_lastEstimatedStart = start;
        m_estimateCount = 1;
    }
    stop = static_cast<REFERENCE_TIME>(static_cast<double>(start) + static_cast<double>(duration) / rate);
}

int64_t CNuvoVideoDecFilter::ReconstructRealVideoTime(int64_t timeMs, const uint8_t* data, int size)
{
    if (m_realVideo.reset) {
        m_realVideo.base = 0;
        m_realVideo.previous = static_cast<int32_t>(timeMs);
        m_realVideo.reset = false;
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
    if (m_codecId == AV_CODEC_ID_RV30) {
        type = static_cast<int>((c >> 27) & 3);
        pts = (c << 12) >> 19;
    } else {
        type = static_cast<int>((c >> 29) & 3);
        pts = (c << 13) >> 19;
    }
    if (type > 1) {
        const int64_t t = timeMs - m_realVideo.base;
        int64_t e = (t & ~int64_t{0x1FFF}) | pts;
        if (e < t - 4096)
            e += 8192;
        else if (e > t + 4096)
            e -= 8192;
        timeMs = e + m_realVideo.base;
    } else {
        m_realVideo.base = timeMs - pts;
    }
    if (type == 3)
        return timeMs;
    const int64_t previous = m_realVideo.previous;
    m_realVideo.previous = static_cast<int32_t>(timeMs);
    return previous;
}
