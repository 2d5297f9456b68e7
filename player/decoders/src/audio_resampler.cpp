/*
 * Converts the sample rate of one channel of 8-bit or 16-bit PCM, keeping state between calls so
 * that consecutive blocks join. Input is copied into a small window, and a fixed-point position
 * with 19 fraction bits steps through it, one step per output sample. When the rate goes down and
 * filtering is allowed, each output is a weighted sum over several window samples; otherwise it is
 * the window sample at the position. Interleaved audio needs one object per channel.
 */
#include "decoders/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int kFraction = 19;
constexpr int64_t kOne = int64_t{1} << kFraction;
} // namespace

// Sizes above 2 are treated as 2. A size below 1 or a rate that is not positive leaves the object
// without a usable setup.
CAudioResampler::CAudioResampler(int sampleSize, int inRate, int outRate, bool allowFiltering)
    : m_size(sampleSize >= 1 ? std::min(sampleSize, 2) : 0)
{
    if (m_size < 1 || outRate <= 0 || inRate <= 0)
        return;
    // Input samples per output sample, rounded, with 0x80000 as 1.0: 48000 to 44100 gives 570654.
    // That value leads to 8 taps below.
    m_step = static_cast<int>((int64_t{inRate} * 0x80000 + outRate / 2) / outRate);
    if (!allowFiltering || m_step <= 0x80000)
        return;
    m_taps = ((m_step + 0x7FFFF) >> 17) & ~3;
    if (m_taps < 4) {
        m_taps = 1;
        return;
    }
    BuildTable();
    const int silence = m_size == 1 ? 128 : 0;
    std::fill(m_window, m_window + m_taps, silence);
    // Half a kernel of silence counts as already read, so the first outputs are centred near the
    // first real sample.
    m_held = m_taps / 2;
}

// Builds 256 rows of weights, one for each 1/256 step between two input samples. The kernel is a
// triangle reaching one output period to each side, and `peak` is chosen so that a row adds up to
// about 16384.
void CAudioResampler::BuildTable()
{
    const int n = m_taps;
    m_table.assign(static_cast<size_t>(n) * 256, 0);
    const int count = n * 128;
    const double peak = std::ldexp(1.0, 33) / m_step;
    for (int i = 0; i < count; ++i) {
        const double x = static_cast<double>(i) * 2048.0 / m_step;
        const int32_t w = x < 1.0 ? static_cast<int32_t>(std::lround(peak * (1.0 - x))) : 0;
        // Both halves of the triangle are filled at once, with the taps in reverse order. For 8
        // taps the centre, k = 1024, lands in row 0, column 3.
        for (int k : {count - i, count + i})
            m_table[static_cast<size_t>(n * ((k % 256) + 1) - (k / 256) - 1)] = w;
    }
    for (int row = 0; row < 256; ++row) {
        int32_t* r = &m_table[static_cast<size_t>(row) * n];
        int sum = 0;
        for (int t = 0; t < n; ++t)
            sum += r[t];
        // Spreads the rounding error over the row, leaving less than n, so the level hardly varies
        // between rows.
        const int e = (16384 - sum) / n;
        for (int t = 0; t < n; ++t)
            r[t] += e;
    }
}

int CAudioResampler::Read(const uint8_t* in, int i) const
{
    if (m_size == 1)
        return in[i];
    int16_t v;
    std::memcpy(&v, in + 2 * i, 2);
    return v;
}

void CAudioResampler::Write(uint8_t* out, int i, int value) const
{
    if (m_size == 1) {
        out[i] = static_cast<uint8_t>(value);
        return;
    }
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(out + 2 * i, &v, 2);
}

int CAudioResampler::Kernel(uint8_t* out, int count)
{
    for (int j = 0; j < count; ++j) {
        const int base = m_position >> kFraction;
        int value;
        if (m_table.empty()) {
            value = m_window[base];
        } else {
            // The top 8 bits of the fraction choose the row.
            const int32_t* row = &m_table[static_cast<size_t>((m_position >> 11) & 0xFF) * m_taps];
            int64_t sum = 0;
            for (int t = 0; t < m_taps; ++t)
                sum += int64_t{m_window[base + t]} * row[t];
            // Weights carry 14 bits, so 0x20000000 is 32768 << 14 and 0x400000 is 256 << 14.
            // Adding 8192 rounds to nearest.
            if (m_size == 2)
                value = sum < -0x20000000 ? -32768 : sum >= 0x20000000 ? 32767 : static_cast<int>((sum + 8192) >> 14);
            else
                value = sum < 0 ? 0 : sum >= 0x400000 ? 255 : static_cast<int>((sum + 8192) >> 14);
        }
        Write(out, j, value);
        m_position += m_step;
    }
    return count;
}

// `available`, `capacity` and the result count samples, not bytes. The result falls short of
// `capacity` when the input runs out.
int CAudioResampler::Resample(const uint8_t* in, int available, uint8_t* out, int capacity)
{
    if (m_size < 1 || available <= 0 || !in || !out)
        return 0;
    int taken = 0, written = 0;
    while (capacity > 0) {
        // New samples needed to reach the last wanted output, limited next by the window's free
        // space and the remaining input.
        int64_t needed = ((int64_t{capacity - 1} * m_step + m_position) >> kFraction) + m_taps - m_held;
        needed = std::min<int64_t>({needed, kWindow - m_held, available - taken});
        if (needed <= 0)
            break;
        for (int i = 0; i < needed; ++i)
            m_window[m_held + i] = Read(in, taken + i);
        taken += static_cast<int>(needed);
        const int total = m_held + static_cast<int>(needed);
        // A window shorter than the kernel yields nothing yet (never reads past its end).
        const int64_t room = (int64_t{total - m_taps} << kFraction) - m_position + 0x7FFFF;
        // Counts the outputs whose whole kernel lies inside the filled part of the window.
        const int64_t o = room < 0 ? 0 : std::min<int64_t>(capacity, room / m_step + 1);
        if (o >= 1) {
            written += Kernel(out + static_cast<size_t>(written) * m_size, static_cast<int>(o));
            capacity -= static_cast<int>(o);
        }
        const int64_t t = m_position - (int64_t{total} << kFraction);
        if (t >= 0) {
            m_held = 0;
            m_position = static_cast<int32_t>(t);
        } else {
            // Samples from the position onward move to the front, and the position is rebased to
            // below one sample. If it already lies past the window, the other branch carries the
            // excess into the next input.
            const int keep = static_cast<int>(-(t >> kFraction));
            std::memmove(m_window, m_window + total - keep, static_cast<size_t>(keep) * sizeof(int32_t));
            m_held = keep;
            m_position = static_cast<int32_t>(t + (int64_t{keep} << kFraction));
        }
    }
    return written;
}
