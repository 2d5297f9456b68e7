/*
 * Pushes PCM blocks through the audio switcher in a small graph and compares the formats, bytes
 * and times at the sink with computed values. Chain is the common path: it connects a source,
 * applies the settings, connects the output and pauses the graph, after which Push sends a block
 * and the sink shows what arrived. A received sample has a format block in newFormat when the type
 * changes; an empty one means that the former type still holds. The tests of accepted types and of
 * stored levels send no data and use a bare filter with a reference of their own. Times are in 100
 * ns units.
 */
#include "switcher_support.h"

#include "dshow/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace switcher_test;

namespace {

// Copying the bytes instead of casting the pointer avoids alignment and aliasing trouble. An odd
// last byte is dropped.
std::vector<int16_t> AsInt16(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// A plain WAVEFORMATEX block is shorter than the extensible structure. The copy stops at the
// smaller size, and the zeroed rest makes a plain format read as channel mask 0.
WAVEFORMATEXTENSIBLE FormatOf(const std::vector<uint8_t>& block)
{
    WAVEFORMATEXTENSIBLE f{};
    std::memcpy(&f, block.data(), std::min(block.size(), sizeof(f)));
    return f;
}

// A paused graph with one PCM source on the switcher: `configure` runs before the output
// connects; each block goes through as one sample.
struct Chain {
    // The && chain stops at the first failure, so without a source neither the connection nor the
    // pause is tried. Tests assert connected before they call Push, which uses source unchecked.
    explicit Chain(const CMediaType& type, const std::function<void(CAudioSwitcherFilter&)>& configure = {})
    {
        source = g.AddSource(type);
        if (configure)
            configure(*g.switcher);
        connected = source && SUCCEEDED(g.ConnectOutput()) && SUCCEEDED(g.Pause());
    }
    // Null times make an untimed sample. The source takes a size in bytes, hence the factor of 2.
    HRESULT Push(const std::vector<int16_t>& samples, const REFERENCE_TIME* start = nullptr,
                 const REFERENCE_TIME* stop = nullptr, bool discontinuity = false)
    {
        return source->Push(samples.data(), samples.size() * 2, start, stop, discontinuity);
    }
    SwitchGraph g;
    PushSource* source = nullptr;
    bool connected = false;
};

TEST(AudioSwitcher, MediaTypesAccepted)
{
    HRESULT hr = S_OK;
    CAudioSwitcherFilter* f = new CAudioSwitcherFilter(nullptr, &hr);
    // No graph owns this filter, so the test holds a reference itself and gives it back with
    // NonDelegatingRelease at the end.
    f->NonDelegatingAddRef();
    struct Case { CMediaType type; HRESULT expected; const char* what; };
    CMediaType video = PcmType(48000, 2, 16);
    video.majortype = MEDIATYPE_Video;
    // Two kinds of refusal are kept apart. Six channels with a plain tag are an invalid type,
    // though the same six pass once the format is extensible and has a mask; 12 bits, the 0x0055
    // tag and video are types the switcher does not accept.
    const Case cases[] = {
        {PcmType(48000, 2, 16), S_OK, "stereo PCM"},
        {PcmType(48000, 1, 8), S_OK, "8-bit mono"},
        {PcmType(48000, 2, 24), S_OK, "24-bit"},
        {PcmType(48000, 2, 32, WAVE_FORMAT_IEEE_FLOAT), S_OK, "float"},
        {PcmType(48000, 2, 16, 0x0092), S_OK, "AC-3 over S/PDIF"},
        {PcmType(48000, 6, 16, WAVE_FORMAT_EXTENSIBLE, 0x3F), S_OK, "six channels, extensible"},
        {PcmType(48000, 6, 16), VFW_E_INVALIDMEDIATYPE, "six channels, plain"},
        {PcmType(48000, 2, 12), VFW_E_TYPE_NOT_ACCEPTED, "12-bit"},
        {PcmType(48000, 2, 16, 0x0055), VFW_E_TYPE_NOT_ACCEPTED, "MP3 tag"},
        {video, VFW_E_TYPE_NOT_ACCEPTED, "video major type"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f->CheckMediaType(&c.type), c.expected) << c.what;
    f->NonDelegatingRelease();
}

TEST(AudioSwitcher, CustomMappingMixesWithSaturation)
{
    // The row is the input's channel count minus one, the column is an output channel, and the
    // bits of an entry name the input channels added into it. Row 1 therefore serves stereo:
    // output 0 takes the left, output 1 the right and output 2 the sum.
    DWORD matrix[18][18] = {};
    matrix[1][0] = 0x1;
    matrix[1][1] = 0x2;
    matrix[1][2] = 0x3;
    Chain c(PcmType(48000, 2, 16), [&](CAudioSwitcherFilter& f) { f.SetSpeakerConfig(true, matrix); });
    ASSERT_TRUE(c.connected);
    struct Frame { int16_t l, r, third; };
    // 30000 + 10000 is 40000 and clamps to 32767, and the negative pair clamps to -32768. Sums
    // within range, such as 1000 + 2000, must be exact.
    const Frame frames[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {1000, 2000, 3000}, {0, 0, 0},
                            {-5, 5, 0}};
    std::vector<int16_t> in;
    for (const Frame& f : frames)
        in.insert(in.end(), {f.l, f.r});
    ASSERT_EQ(c.Push(in), S_OK);
    const auto samples = c.g.sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    const WAVEFORMATEXTENSIBLE fmt = FormatOf(samples[0].newFormat);
    EXPECT_EQ(fmt.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // Three filled columns give three channels, mask bits 0 to 2 and a frame of 3 * 2 = 6 bytes.
    EXPECT_EQ(fmt.Format.nChannels, 3);
    EXPECT_EQ(fmt.dwChannelMask, 0x7u);
    EXPECT_EQ(fmt.Format.nBlockAlign, 6);
    const std::vector<int16_t> out = AsInt16(samples[0].bytes);
    ASSERT_EQ(out.size(), std::size(frames) * 3);
    for (size_t i = 0; i < std::size(frames); ++i) {
        EXPECT_EQ(out[i * 3], frames[i].l);
        EXPECT_EQ(out[i * 3 + 1], frames[i].r);
        EXPECT_EQ(out[i * 3 + 2], frames[i].third) << i;
    }
}

TEST(AudioSwitcher, CustomMappingWithAnEmptyRowIsSilent)
{
    DWORD matrix[18][18] = {};
    matrix[0][0] = 0x1; // a mono row only
    // Stereo input looks up row 1, which has no entries. The frames must still come out, in the
    // same number and zeroed, rather than be dropped or passed unmixed.
    Chain c(PcmType(48000, 2, 16), [&](CAudioSwitcherFilter& f) { f.SetSpeakerConfig(true, matrix); });
    ASSERT_TRUE(c.connected);
    ASSERT_EQ(c.Push(Sine16(440, 48000, 2, 480)), S_OK);
    const auto samples = c.g.sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(samples[0].newFormat.empty()); // the layout stays the input's
    EXPECT_EQ(samples[0].bytes.size(), 480u * 4);
    for (int16_t v : AsInt16(samples[0].bytes))
        ASSERT_EQ(v, 0);
}

TEST(AudioSwitcher, LevelSettingsInDecibels)
{
    HRESULT hr = S_OK;
    auto* f = new CAudioSwitcherFilter(nullptr, &hr);
    f->NonDelegatingAddRef();
    struct Case { float db; double linear; };
    // 10^(6/20) is 1.995 and 10^(-6/20) is 0.501.
    for (const Case c : {Case{6.0f, 1.995}, Case{-6.0f, 0.501}, Case{0.0f, 1.0}, Case{12.0f, 3.981}}) {
        ASSERT_EQ(f->SetLevelSettings(false, true, c.db), S_OK);
        // Both flags start opposite to what the getter must return, so one that writes nothing
        // fails.
        bool normalize = true, recover = false;
        float db = 0;
        ASSERT_EQ(f->GetLevelSettings(&normalize, &recover, &db), S_OK);
        EXPECT_FALSE(normalize);
        EXPECT_TRUE(recover);
        EXPECT_NEAR(db, c.db, 1e-4);
        EXPECT_NEAR(std::pow(10.0, db / 20.0), c.linear, 0.001);
    }
    f->NonDelegatingRelease();
}

TEST(AudioSwitcher, BoostAboveOneAmplifiesAndBelowOneDoesNothing)
{
    struct Case { float db; double gain; };
    // A negative setting is ignored as a gain: -6 dB expects 1.0, not 0.501.
    for (const Case k : {Case{6.0f, std::pow(10.0, 6.0 / 20.0)}, Case{-6.0f, 1.0}}) {
        Chain c(PcmType(48000, 1, 16), [&](CAudioSwitcherFilter& f) { f.SetLevelSettings(false, false, k.db); });
        ASSERT_TRUE(c.connected);
        const std::vector<int16_t> in = {1000, -1000, 10000, -20000, 30000};
        ASSERT_EQ(c.Push(in), S_OK);
        const std::vector<int16_t> out = AsInt16(c.g.sink->Bytes());
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            // At 6 dB, 10000 becomes 19952 after truncation, while 30000 would become 59857 and is
            // clamped to 32767.
            const double expected = std::clamp(in[i] / 32767.0 * k.gain, -1.0, 1.0) * 32767.0;
            EXPECT_NEAR(out[i], std::trunc(expected), 1.0) << k.db << " dB sample " << i;
        }
    }
}

TEST(AudioSwitcher, DownSamplingTo44100ForSixteenBitsOnly)
{
    struct Case { WORD bits; DWORD rate; DWORD expected; };
    // Rates above 44100 come down if the samples have 16 bits. 24-bit data keeps its rate, and the
    // setting does not raise 32000.
    for (const Case k : {Case{16, 48000, 44100}, Case{24, 48000, 48000}, Case{16, 96000, 44100}, Case{16, 44100, 44100},
                         Case{16, 32000, 32000}}) {
        Chain c(PcmType(k.rate, 2, k.bits), [](CAudioSwitcherFilter& f) { f.SetDownsampleTo44100(true); });
        ASSERT_TRUE(c.connected);
        EXPECT_TRUE(c.g.switcher->IsDownsampleTo44100On());
        // A tenth of a second, which matches the stop time of 1000000 units. 4800 frames at 48000
        // Hz become 4410, or 17640 bytes of 16-bit stereo.
        const int frames = static_cast<int>(k.rate / 10);
        std::vector<uint8_t> block(static_cast<size_t>(frames) * 2 * k.bits / 8, 0);
        REFERENCE_TIME start = 0, stop = 1000000;
        ASSERT_EQ(c.source->Push(block.data(), block.size(), &start, &stop), S_OK);
        const auto samples = c.g.sink->Samples();
        ASSERT_EQ(samples.size(), 1u);
        // Without a new format on the sample the connection's type still holds, so the input rate
        // is the one to compare.
        const DWORD rate = samples[0].newFormat.empty() ? k.rate : FormatOf(samples[0].newFormat).Format.nSamplesPerSec;
        EXPECT_EQ(rate, k.expected) << k.bits << " bits at " << k.rate;
        EXPECT_EQ(samples[0].bytes.size(), static_cast<size_t>(uint64_t(frames) * k.expected / k.rate) * 2 * k.bits / 8);
    }
}

TEST(AudioSwitcher, DownSampledOutputKeepsFrequencyAndLevel)
{
    Chain c(PcmType(48000, 1, 16), [](CAudioSwitcherFilter& f) { f.SetDownsampleTo44100(true); });
    ASSERT_TRUE(c.connected);
    const int block = 4800;
    // The last argument makes each sine start at the frame where the previous block ended. A jump
    // in phase between blocks would disturb both the level and the crossings.
    for (int b = 0; b < 10; ++b)
        ASSERT_EQ(c.Push(Sine16(1000, 48000, 1, block, 0.5, int64_t{b} * block)), S_OK);
    const std::vector<int16_t> out = AsInt16(c.g.sink->Bytes());
    ASSERT_EQ(out.size(), 44100u); // exactly the frames each block was sized for
    double sum = 0, energy = 0;
    int crossings = 0;
    // The first tenth of a second is left out because it contains the resampler's start. Starting
    // late also keeps out[i - 1] inside the vector.
    for (size_t i = 4410; i < out.size(); ++i) {
        energy += double(out[i]) * out[i];
        sum += 1;
        // Upward crossings alone give one count per period.
        if (out[i - 1] < 0 && out[i] >= 0)
            ++crossings;
    }
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, which is the reference
    // below.
    const double rms = std::sqrt(energy / sum) / 32767.0;
    EXPECT_NEAR(20 * std::log10(rms / (0.5 / std::sqrt(2.0))), 0.0, 0.5);
    EXPECT_NEAR(crossings, 900, 3); // 1000 Hz over 0.9 s
}

TEST(AudioSwitcher, CustomMappingWithDownSamplingHoldsTheSizedFrames)
{
    DWORD matrix[18][18] = {};
    matrix[1][0] = 0x1;
    matrix[1][1] = 0x2;
    matrix[1][2] = 0x3;
    // Both settings act on the same block, so the output size has to allow for more bytes per
    // frame and for fewer frames. The amplitude of 0.25 used below keeps the sum of two channels
    // within 0.5, clear of the clamp.
    Chain c(PcmType(48000, 2, 16), [&](CAudioSwitcherFilter& f) {
        f.SetSpeakerConfig(true, matrix);
        f.SetDownsampleTo44100(true);
    });
    ASSERT_TRUE(c.connected);
    for (int b = 0; b < 5; ++b)
        ASSERT_EQ(c.Push(Sine16(500, 48000, 2, 4800, 0.25, int64_t{b} * 4800)), S_OK);
    const auto samples = c.g.sink->Samples();
    ASSERT_EQ(samples.size(), 5u);
    const WAVEFORMATEXTENSIBLE fmt = FormatOf(samples[0].newFormat);
    EXPECT_EQ(fmt.Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(fmt.Format.nChannels, 3);
    // 4800 frames become 4410, with 6 bytes for three 16-bit channels.
    for (const Received& r : samples)
        EXPECT_EQ(r.bytes.size(), 4410u * 6);
    // The third channel is the sum of the first two, frame by frame.
    const std::vector<int16_t> out = AsInt16(samples[3].bytes);
    // The fourth block lies past the resampler's start. Two steps of difference are allowed for
    // rounding.
    for (size_t f = 0; f < 4410; ++f)
        ASSERT_NEAR(out[f * 3 + 2], out[f * 3] + out[f * 3 + 1], 2) << f;
}

TEST(AudioSwitcher, NormaliserRecoversAfterAFullScaleBlock)
{
    Chain c(PcmType(48000, 1, 16), [](CAudioSwitcherFilter& f) { f.SetLevelSettings(true, true, 0.0f); });
    ASSERT_TRUE(c.connected);
    EXPECT_DOUBLE_EQ(c.g.switcher->PeakLevel(), 0.1);
    // Both signs reach the same magnitude, so the block's peak is exactly 1.0. The remembered peak
    // must rise from 0.1 to that value before the block is scaled, or the gain would not be 1.0;
    // recovery then lowers it to 0.995.
    std::vector<int16_t> full(4800);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = i % 2 ? 32767 : -32767;
    ASSERT_EQ(c.Push(full), S_OK);
    EXPECT_NEAR(c.g.switcher->PeakLevel(), 0.995, 1e-9);
    const std::vector<int16_t> out = AsInt16(c.g.sink->Bytes());
    ASSERT_EQ(out.size(), full.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], full[i]) << i; // gain 1.0
    // A quiet block next is raised by 1 / 0.995.
    ASSERT_EQ(c.Push(std::vector<int16_t>(4800, 10000)), S_OK);
    const std::vector<int16_t> quiet = AsInt16(c.g.sink->Samples().back().bytes);
    // 10000 / 0.995 is 10050.25.
    EXPECT_NEAR(quiet[0], 10000 / 0.995, 1.5);
}

TEST(AudioSwitcher, UntimedSamplesContinueTheRememberedTimes)
{
    // The shift is added on the way out and must not enter the remembered times. If it did, the
    // second block would start at 1110000 instead of 1105000.
    Chain c(PcmType(48000, 1, 16), [](CAudioSwitcherFilter& f) { f.SetTimeShift(5000); });
    ASSERT_TRUE(c.connected);
    const std::vector<int16_t> block(480, 0); // 10 ms
    REFERENCE_TIME start = 1000000, stop = 1100000;
    ASSERT_EQ(c.Push(block, &start, &stop), S_OK);
    // A block without times starts where the previous one stopped and lasts 480 / 48000 s, which
    // is 100000 units.
    ASSERT_EQ(c.Push(block), S_OK);
    ASSERT_EQ(c.Push(block), S_OK);
    const auto s = c.g.sink->Samples();
    ASSERT_EQ(s.size(), 3u);
    struct Expect { REFERENCE_TIME start, stop; };
    const Expect expected[] = {{1005000, 1105000}, {1105000, 1205000}, {1205000, 1305000}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(s[i].timed);
        EXPECT_EQ(s[i].start, expected[i].start) << i;
        EXPECT_EQ(s[i].stop, expected[i].stop) << i;
    }
}

TEST(AudioSwitcher, SettingsReportTheActiveInput)
{
    Chain c(PcmType(48000, 6, 16, WAVE_FORMAT_EXTENSIBLE, 0x3F));
    ASSERT_TRUE(c.connected);
    // Starts at a wrong value, as custom does below, so a getter that leaves its argument alone
    // cannot pass.
    DWORD mask = 1;
    EXPECT_EQ(c.g.switcher->GetInputLayout(nullptr), E_POINTER);
    EXPECT_EQ(c.g.switcher->GetInputLayout(&mask), S_OK);
    EXPECT_EQ(mask, 0x3Fu);
    EXPECT_EQ(c.g.switcher->GetInputChannelCount(), 6);
    DWORD matrix[18][18];
    bool custom = true;
    EXPECT_EQ(c.g.switcher->GetSpeakerConfig(&custom, matrix), S_OK);
    EXPECT_FALSE(custom);
    EXPECT_EQ(c.g.switcher->GetTimeShift(), 0);
}

} // namespace

namespace {

// Blocks whose 44.1 kHz share is not a whole number of frames: the fractions carry over,
// so the stream keeps its duration (per block at most one frame off its own share).
TEST(AudioSwitcher, DownSampledBlocksCarryTheirFractions)
{
    Chain c(PcmType(48000, 1, 16), [](CAudioSwitcherFilter& f) { f.SetDownsampleTo44100(true); });
    ASSERT_TRUE(c.connected);
    // One block is worth 940.8 frames, and 47 blocks are worth 44217.6, so 44217 must come out.
    // Dropping the fraction in each block would give 47 * 940 = 44180, which is 37 frames short.
    const int block = 1024, blocks = 47;
    for (int b = 0; b < blocks; ++b)
        ASSERT_EQ(c.Push(Sine16(440, 48000, 1, block, 0.5, int64_t{b} * block)), S_OK);
    size_t total = 0;
    for (const Received& r : c.g.sink->Samples()) {
        EXPECT_NEAR(double(r.bytes.size() / 2), block * 44100.0 / 48000.0, 1.0);
        total += r.bytes.size() / 2;
    }
    EXPECT_EQ(total, static_cast<size_t>(int64_t{block} * blocks * 44100 / 48000));
}

} // namespace
