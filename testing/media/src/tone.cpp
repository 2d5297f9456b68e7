// Sine tone in any of FFmpeg's sample formats.
#include "tone.h"

// Computes one sine per channel and writes it in the frame's own sample format. FillTone works out
// the layout and the angle step, and Store scales each value to the sample type. The angle follows
// the absolute sample number, so frames join smoothly when each call's `first` continues where the
// last one ended.
extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cmath>
#include <numbers>

namespace test_media
{

namespace
{

// `at` counts samples, not bytes, and `packed` is the interleaved variant even for planar frames.
// A value of 0.5 becomes 192 in U8 and 16384 in S16.
void Store(AVSampleFormat packed, uint8_t* base, int64_t at, double value)
{
    switch (packed)
    {
    case AV_SAMPLE_FMT_U8:
        base[at] = static_cast<uint8_t>(std::lround(128.0 + value * 127.0));
        break;
    case AV_SAMPLE_FMT_S16:
        reinterpret_cast<int16_t*>(base)[at] = static_cast<int16_t>(std::lround(value * 32767.0));
        break;
    case AV_SAMPLE_FMT_S32:
        reinterpret_cast<int32_t*>(base)[at] =
            static_cast<int32_t>(std::lround(value * 2147483647.0));
        break;
    case AV_SAMPLE_FMT_S64:
        reinterpret_cast<int64_t*>(base)[at] = std::llround(value * 9.2e18);
        break;
    case AV_SAMPLE_FMT_FLT:
        reinterpret_cast<float*>(base)[at] = static_cast<float>(value);
        break;
    case AV_SAMPLE_FMT_DBL:
        reinterpret_cast<double*>(base)[at] = value;
        break;
    default:
        break;
    }
}

} // namespace

void FillTone(AVFrame& frame, int64_t first, int sample_rate, double base_hz, uint32_t seed)
{
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame.format);
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame.ch_layout.nb_channels;
    // Seed 7 shifts the tone by 0.7 radians; seeds 63 apart sound the same.
    const double phase = 0.1 * (seed % 63);
    for (int c = 0; c < channels; ++c)
    {
        const double step = 2.0 * std::numbers::pi * base_hz * (c + 1) / sample_rate;
        uint8_t* base = planar ? frame.extended_data[c] : frame.extended_data[0];
        for (int i = 0; i < frame.nb_samples; ++i)
        {
            const double value = 0.5 * std::sin(step * double(first + i) + phase);
            // In interleaved stereo, sample 3 of channel 1 lands at 3 * 2 + 1 = 7.
            Store(packed, base, planar ? i : int64_t(i) * channels + c, value);
        }
    }
}

} // namespace test_media
