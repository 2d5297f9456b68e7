// One channel's sample-rate converter for the audio switcher: 8-bit unsigned or 16-bit
// signed samples, positions with 19 fraction bits, weights with 14. Down-sampling runs a
// triangular low-pass kernel of 256 phases; other rates take the nearest earlier sample.
// The window and position carry over between calls, so a channel converts continuously; a
// call may give one output more or fewer than input x out / in.
#pragma once

#include <cstdint>
#include <vector>

#pragma GCC visibility push(default)

class CAudioResampler {
public:
    static constexpr int kWindow = 512;

    // sampleSize 1 (8-bit unsigned) or 2 (16-bit); below 1 the object converts nothing.
    CAudioResampler(int sampleSize, int inRate, int outRate, bool allowFiltering);

    // Converts `available` input samples into at most `capacity` outputs and returns the
    // number written. `in` and `out` may be one buffer when the output is not faster.
    int Resample(const uint8_t* in, int available, uint8_t* out, int capacity);

    int Step() const { return m_step; }
    int Taps() const { return m_taps; }
    // taps x 256 weights, one row per phase; empty for the nearest-sample kernel.
    const std::vector<int32_t>& Table() const { return m_table; }

private:
    void BuildTable();
    int Read(const uint8_t* in, int i) const;
    void Write(uint8_t* out, int i, int value) const;
    int Kernel(uint8_t* out, int count);

    int m_size = 0;
    int m_step = 0x80000;
    int32_t m_position = 0;
    int m_taps = 1;
    int m_held = 0;
    int32_t m_window[kWindow] = {};
    std::vector<int32_t> m_table;
};

#pragma GCC visibility pop
