// Peak and frequency of decoded sound.
#include "audio_meter.h"

// Decoded frames are folded into running totals, so memory stays constant however long the sound
// is. Add scales every sample to full scale 1.0 through Load for the peak, and follows channel 0
// for rising crossings, whose positions count from the first frame added. FrequencyHz derives its
// answer from those totals on demand.
extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>

namespace test_media
{

namespace
{

constexpr double kHysteresis = 0.05;

double Load(AVSampleFormat packed, const uint8_t* base, int64_t at)
{
    switch (packed)
    {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit sound rests at 128, so 0 becomes -1.0 and 128 becomes 0.0.
        return (base[at] - 128.0) / 128.0;
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(base)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32:
        return reinterpret_cast<const int32_t*>(base)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_S64:
        return double(reinterpret_cast<const int64_t*>(base)[at]) / 9.223372036854775807e18;
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL:
        return reinterpret_cast<const double*>(base)[at];
    default:
        return 0.0;
    }
}

} // namespace

void AudioMeter::Add(const AVFrame& frame)
{
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame.format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    if (channels <= 0)
        return;
    m_sample_rate = frame.sample_rate;
    for (int i = 0; i < frame.nb_samples; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            const uint8_t* base = planar ? frame.extended_data[c] : frame.extended_data[0];
            // A planar frame has one buffer per channel; a packed one interleaves them, so in
            // stereo sample 10 of channel 1 is at index 21.
            const double value = Load(packed, base, planar ? i : int64_t(i) * channels + c);
            m_peak = std::max(m_peak, std::fabs(value));
            if (c != 0)
                continue;
            // A crossing counts only after a dip below -0.05 and then a rise above 0.05; wobble
            // between the two changes nothing.
            if (value < -kHysteresis)
                m_below = true;
            else if (value > kHysteresis && m_below)
            {
                m_below = false;
                ++m_rising_crossings;
                if (m_first_crossing < 0)
                    m_first_crossing = m_samples + i;
                m_last_crossing = m_samples + i;
            }
        }
    }
    m_samples += frame.nb_samples;
}

double AudioMeter::FrequencyHz() const
{
    if (m_sample_rate <= 0 || m_samples == 0)
        return -1.0;
    // Whole periods between the first and the last crossing; priming silence and padding
    // at either end do not count.
    if (m_rising_crossings < 2)
        return 0.0;
    // n crossings enclose n - 1 periods: 441 crossings spread over 44100 samples at 44100 Hz give
    // 440 Hz.
    return double(m_rising_crossings - 1) * m_sample_rate /
           double(m_last_crossing - m_first_crossing);
}

} // namespace test_media
