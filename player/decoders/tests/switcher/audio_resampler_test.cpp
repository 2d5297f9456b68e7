/*
 * Checks the resampler by its table, by constant and full-scale input, and by sines compared with
 * libswresample. The tests on 16-bit mono go through Convert, which cuts the output to the frames
 * returned; the constants test calls Resample itself because it also covers 8-bit samples. The
 * resampler keeps state between calls, so a sine cut into blocks has to pass through one object in
 * order, and the first outputs still contain the silence before the stream. Goertzel measures the
 * level at one frequency, so outputs with different delays can be compared without aligning them.
 */
#include "decoders/audio_resampler.h"
#include "switcher_support.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace {

// Sizes are in frames, which equal samples here because the signal is mono. The buffer is
// allocated at full capacity and then cut to the count returned, so callers may compare sizes
// directly.
std::vector<int16_t> Convert(CAudioResampler& r, const std::vector<int16_t>& in, int capacity, int* got = nullptr)
{
    std::vector<int16_t> out(static_cast<size_t>(capacity));
    const int n = r.Resample(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()),
                             reinterpret_cast<uint8_t*>(out.data()), capacity);
    out.resize(static_cast<size_t>(n));
    if (got)
        *got = n;
    return out;
}

// Level (dB relative to full scale) and the strongest frequency of a mono signal.
double Goertzel(const std::vector<double>& x, double hz, int rate)
{
    // The signal is correlated with a complex exponential, and the absolute value removes the
    // phase. Doubling and dividing by the length gives a linear amplitude, about 0.5 for a
    // half-scale sine at hz, so callers take the logarithm themselves.
    std::complex<double> sum = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += x[i] * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
    return 2 * std::abs(sum) / double(x.size());
}

TEST(AudioResampler, EqualRatesAreTheIdentity)
{
    CAudioResampler r(2, 48000, 48000, true);
    // The step is the input advance per output frame with 0x80000 as 1.0. One tap and an empty
    // table mean that equal rates run no filter.
    EXPECT_EQ(r.Step(), 0x80000);
    EXPECT_EQ(r.Taps(), 1);
    EXPECT_TRUE(r.Table().empty());
    std::vector<int16_t> in(1500);
    // The ramp starts at -20000 and passes the 16-bit range at i = 1427, where 32799 wraps to
    // -32737, so both signs and a sudden jump must come through unaltered.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(i * 37 - 20000);
    EXPECT_EQ(Convert(r, in, 1500), in);
}

TEST(AudioResampler, DownSamplingTableOf48kTo44k1)
{
    CAudioResampler r(2, 48000, 44100, true);
    // 524288 * 48000 / 44100 is 570653.6, so the step is rounded; truncation would give 570653.
    EXPECT_EQ(r.Step(), 570654);
    ASSERT_EQ(r.Taps(), 8);
    ASSERT_EQ(r.Table().size(), 8u * 256);
    // A row's sum is the gain for a constant signal, with 16384 as 1.0. Rounded coefficients may
    // move it by a few units.
    for (int row = 0; row < 256; ++row) {
        int sum = 0;
        for (int t = 0; t < 8; ++t)
            sum += r.Table()[static_cast<size_t>(row * 8 + t)];
        EXPECT_LE(std::abs(sum - 16384), 7) << "row " << row;
    }
}

TEST(AudioResampler, ConstantsPassAfterTheInitialSilence)
{
    struct Case { int size, in, out, value; };
    for (const Case c : {Case{2, 48000, 44100, 1000}, Case{1, 48000, 44100, 128}, Case{1, 96000, 44100, 128},
                         Case{2, 96000, 44100, -1000}, Case{2, 44100, 48000, 1000}}) {
        CAudioResampler r(c.size, c.in, c.out, true);
        const int frames = 4000;
        // Room for twice the input frames covers the one case that raises the rate: 4000 frames at
        // 44100 Hz become about 4354 at 48000 Hz.
        std::vector<uint8_t> in(static_cast<size_t>(frames) * c.size), out(static_cast<size_t>(frames) * c.size * 2);
        for (int i = 0; i < frames; ++i) {
            // An 8-bit sample is one unsigned byte with 128 as its midpoint. The 16-bit branch
            // copies the low two bytes of the int, which on a little-endian machine are the
            // sample, also for -1000.
            if (c.size == 1)
                in[static_cast<size_t>(i)] = static_cast<uint8_t>(c.value);
            else
                std::memcpy(&in[static_cast<size_t>(i) * 2], &c.value, 2);
        }
        const int n = r.Resample(in.data(), frames, out.data(), frames * 2);
        ASSERT_GT(n, r.Taps() * 2);
        // The first Taps() outputs are skipped because their kernel may still reach back before
        // the first input frame.
        for (int i = r.Taps(); i < n; ++i) {
            int v = out[static_cast<size_t>(i)];
            if (c.size == 2) {
                int16_t s;
                std::memcpy(&s, &out[static_cast<size_t>(i) * 2], 2);
                v = s;
            }
            // Rows sum to 16384 within taps - 1: exact for the 8-tap kernel, within 1 beyond.
            if (r.Taps() <= 8)
                ASSERT_EQ(v, c.value) << c.in << "->" << c.out << " output " << i;
            else
                ASSERT_NEAR(v, c.value, 1) << c.in << "->" << c.out << " output " << i;
        }
    }
}

TEST(AudioResampler, FullScaleSaturatesWithoutWrapping)
{
    for (int16_t level : {int16_t(32767), int16_t(-32768)}) {
        CAudioResampler r(2, 48000, 44100, true);
        std::vector<int16_t> in(2000, level);
        const std::vector<int16_t> out = Convert(r, in, 2000);
        // Row sums a few below 16384 leave it short of full scale, never wrapped round.
        ASSERT_GT(out.size(), 1000u);
        // A row sum 7 below 16384 costs 32767 * 7 / 16384 = 14 steps at full scale, hence the
        // margin of 16. A wrapped value would have the opposite sign.
        for (size_t i = static_cast<size_t>(r.Taps()); i < out.size(); ++i)
            ASSERT_NEAR(out[i], level, 16) << i;
    }
}

TEST(AudioResampler, SinesAgreeWithLibswresample)
{
    struct Case { int in, out; double hz; };
    for (const Case c : {Case{48000, 44100, 440}, Case{48000, 44100, 4000}, Case{96000, 44100, 1000},
                         Case{88200, 44100, 3000}}) {
        // 24576 input frames are enough for the 8704 outputs needed below, even at 96000 Hz, where
        // about 11289 come out.
        const int block = 1024, blocks = 24;
        const std::vector<int16_t> sine = switcher_test::Sine16(c.hz, c.in, 1, block * blocks, 0.5);
        CAudioResampler r(2, c.in, c.out, true);
        std::vector<double> ours;
        int64_t total = 0;
        for (int b = 0; b < blocks; ++b) {
            std::vector<int16_t> chunk(sine.begin() + b * block, sine.begin() + (b + 1) * block);
            // 1024 frames at 48000 Hz are worth 940.8 at 44100 Hz. The division gives 940, and the
            // added one leaves room for a call that returns 941.
            const int capacity = static_cast<int>(int64_t{block} * c.out / c.in) + 1;
            int got = 0;
            for (int16_t v : Convert(r, chunk, capacity, &got))
                ours.push_back(v / 32768.0);
            const double expected = double(block) * c.out / c.in;
            // The first call also waits for the kernel's second half.
            EXPECT_LE(std::fabs(got - expected), b == 0 ? r.Taps() / 2 : 1.0 + 1e-9) << "block " << b;
            total += got;
        }
        // The differences of single blocks must not add up over the run.
        EXPECT_LE(std::llabs(total - int64_t(double(block) * blocks * c.out / c.in)), 1 + r.Taps() / 2);

        SwrContext* swr = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        // The output's layout, format and rate come before the input's in this call.
        ASSERT_EQ(swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, c.out, &mono, AV_SAMPLE_FMT_S16, c.in, 0, nullptr),
                  0);
        ASSERT_EQ(swr_init(swr), 0);
        std::vector<int16_t> ref(sine.size());
        const uint8_t* inPlanes[] = {reinterpret_cast<const uint8_t*>(sine.data())};
        uint8_t* outPlanes[] = {reinterpret_cast<uint8_t*>(ref.data())};
        const int n = swr_convert(swr, outPlanes, static_cast<int>(ref.size()), inPlanes, static_cast<int>(sine.size()));
        // Freed before the count is asserted, because a failing ASSERT leaves the test at once.
        swr_free(&swr);
        ASSERT_GT(n, 2000);
        std::vector<double> theirs;
        for (int i = 0; i < n; ++i)
            theirs.push_back(ref[static_cast<size_t>(i)] / 32768.0);

        // Steady state of both: skip the start, compare level and frequency.
        const size_t skip = 512, length = 8192;
        ASSERT_GT(ours.size(), skip + length);
        ASSERT_GT(theirs.size(), skip + length);
        std::vector<double> a(ours.begin() + skip, ours.begin() + skip + length);
        std::vector<double> b(theirs.begin() + skip, theirs.begin() + skip + length);
        const double la = Goertzel(a, c.hz, c.out), lb = Goertzel(b, c.hz, c.out);
        // 0.5 dB either way allows an amplitude ratio from about 0.944 to 1.059.
        EXPECT_NEAR(20 * std::log10(la / lb), 0.0, 0.5) << c.in << "->" << c.out << " at " << c.hz;
        // The tone is where it was: half a semitone off loses most of the level.
        EXPECT_LT(Goertzel(a, c.hz * 1.03, c.out), la * 0.2);
    }
}

} // namespace
