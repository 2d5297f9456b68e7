// Measures decoded sound for tests: the loudest sample and channel 0's frequency, counted
// from its rising zero crossings (with hysteresis, so coding noise near zero is ignored).
#pragma once

#include <cstdint>

struct AVFrame;

namespace test_media
{

class AudioMeter
{
public:
    // Takes the samples of a decoded frame in any of FFmpeg's sample formats.
    void Add(const AVFrame& frame);
    // Largest absolute sample so far, full scale 1.0.
    double Peak() const { return m_peak; }
    // Channel 0's frequency in Hz; -1 before any sample.
    double FrequencyHz() const;

private:
    double m_peak = 0.0;
    int64_t m_samples = 0;
    int64_t m_rising_crossings = 0;
    int64_t m_first_crossing = -1;
    int64_t m_last_crossing = -1;
    bool m_below = false;
    int m_sample_rate = 0;
};

} // namespace test_media
