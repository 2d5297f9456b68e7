// The decoder filter itself and its libavcodec and FLAC paths, with libavcodec's own
// decoders (or the lossless source) as the oracle.
#include "audio_convert.h"
#include "audio_formats.h"
#include "audio_run.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

using namespace audio_test;
using namespace mpadec;

namespace {

// i counts samples, not bytes. The copy avoids reading an int16_t through a byte pointer that may
// not be aligned for it.
int16_t Read16(const std::vector<uint8_t>& bytes, size_t i)
{
    int16_t v;
    std::memcpy(&v, &bytes[2 * i], 2);
    return v;
}

TEST(AudioDecoder, FloatsBecomeTheOutputFormat)
{
    struct Case {
        int format;
        float in;
        int64_t expected;
    };
    // Full scale is 2^(bits - 1): 0.5 becomes 0.5 * 32768 = 16384 in format 0. Positive 1.0 would
    // be 32768, one too many, so it must clip to 32767, while -1.0 fits exactly. The value
    // -0.00002 scales to about -0.66 and must give -1, which truncation towards zero would miss.
    // Format 9 is out of range and must act as 16-bit.
    const Case cases[] = {
        {0, 1.0f, 32767},        {0, -1.0f, -32768},        {0, 0.5f, 16384},          {0, -0.00002f, -1},
        {0, -3.0f, -32768},      {0, 7, 32767},             {1, 1.0f, 8388607},        {1, -1.0f, -8388608},
        {1, 0.25f, 2097152},     {2, 1.0f, 2147483647},     {2, -1.0f, -2147483647 - 1}, {2, 0.5f, 1073741824},
        {9, 1.0f, 32767},
    };
    for (const Case& c : cases) {
        // Four bytes hold one sample of the widest format.
        uint8_t out[4] = {};
        ConvertSamples(&c.in, 1, c.format, out);
        int64_t got = 0;
        // Each width is put back together from little-endian bytes and sign-extended, so that
        // negative results compare correctly with the 64-bit expectation.
        if (OutputBits(c.format) == 16)
            got = static_cast<int16_t>(out[0] | (out[1] << 8));
        else if (OutputBits(c.format) == 24)
            got = static_cast<int32_t>((uint32_t(out[2]) << 24) | (uint32_t(out[1]) << 16) | (uint32_t(out[0]) << 8)) >> 8;
        else {
            int32_t v;
            std::memcpy(&v, out, 4);
            got = v;
        }
        EXPECT_EQ(got, c.expected) << "format " << c.format << " value " << c.in;
    }
    // Float output is clipped too, although the format itself could hold 2.0.
    float clipped = 0;
    const float big = 2.0f;
    ConvertSamples(&big, 1, 3, reinterpret_cast<uint8_t*>(&clipped));
    EXPECT_EQ(clipped, 1.0f);
}

// Checks the wave format built for each sample format. Block alignment and byte rate are
// recomputed from the expected channels and bits, so the fields must also agree with each other:
// six 16-bit channels give 12 bytes a block and 576000 bytes a second.
TEST(AudioDecoder, OutputTypes)
{
    struct Case {
        int format;
        WORD channels;
        DWORD mask;
        WORD tag;
        WORD bits;
        ULONG length;
        DWORD writtenMask;
    };
    // Mono or stereo in 16-bit or float gets the plain 18-byte block and reports mask 0. Integer
    // output of 24 or 32 bits, or six channels, needs the 40-byte extensible block. There a mask
    // of 0 is filled in from the channel count: 0x3 for stereo, 0x4 for mono. Format 7 is out of
    // range and falls back to 16-bit.
    const Case cases[] = {
        {0, 2, 0, WAVE_FORMAT_PCM, 16, 18, 0},
        {3, 1, 0, WAVE_FORMAT_IEEE_FLOAT, 32, 18, 0},
        {1, 2, 0, WAVE_FORMAT_EXTENSIBLE, 24, 40, 0x3},
        {2, 1, 0, WAVE_FORMAT_EXTENSIBLE, 32, 40, 0x4},
        {0, 6, 0x3F, WAVE_FORMAT_EXTENSIBLE, 16, 40, 0x3F},
        {7, 2, 0, WAVE_FORMAT_PCM, 16, 18, 0},
    };
    for (const Case& c : cases) {
        const CMediaType type = CMpaDecFilter::CreatePcmMediaType(c.format, 48000, c.channels, c.mask);
        const WAVEFORMATEX& w = Wave(type);
        EXPECT_EQ(type.subtype, c.format == 3 ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM);
        EXPECT_EQ(w.wFormatTag, c.tag);
        EXPECT_EQ(w.wBitsPerSample, c.bits);
        EXPECT_EQ(type.FormatLength(), c.length);
        EXPECT_EQ(w.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(w.nAvgBytesPerSec, 48000u * w.nBlockAlign);
        EXPECT_EQ(MaskOf(type), c.writtenMask);
    }
    // The burst type is described as 16-bit stereo under its own tag, which the sink pin of the
    // test chain also accepts.
    const CMediaType burst = CMpaDecFilter::CreateBurstMediaType(48000);
    EXPECT_EQ(Wave(burst).wFormatTag, 0x0092);
    EXPECT_EQ(Wave(burst).nChannels, 2);
    EXPECT_EQ(Wave(burst).wBitsPerSample, 16);
}

TEST(AudioDecoder, InputAcceptance)
{
    struct Case {
        const char* what;
        CMediaType type;
        bool accepted;
    };
    // The two blocks differ only in byte 2, the interleave, so the paired cases show that 16 is
    // accepted and 20 refused for that reason alone.
    std::vector<uint8_t> interleave16(6, 0), interleave20(6, 0);
    interleave16[2] = 16;
    interleave20[2] = 20;
    // Many rows differ from a neighbour in one property, which puts a limit between them: eight
    // LPCM channels pass and nine do not, 64-bit float passes and 32-bit does not. The PES rows
    // show that the major type does not decide alone, since LPCM is taken from it and MP3 is not.
    const Case cases[] = {
        {"MP3", AudioInputType(TagGuid(0x0055), 44100, 2, 0), true},
        {"64-bit float", AudioInputType(MEDIASUBTYPE_IEEE_FLOAT, 48000, 2, 64), true},
        {"32-bit float", AudioInputType(MEDIASUBTYPE_IEEE_FLOAT, 48000, 2, 32), false},
        {"LPCM 8 channels", AudioInputType(MEDIASUBTYPE_DVD_LPCM_AUDIO, 48000, 8, 24), true},
        {"LPCM 9 channels", AudioInputType(MEDIASUBTYPE_DVD_LPCM_AUDIO, 48000, 9, 16), false},
        {"LPCM 18 bits", AudioInputType(MEDIASUBTYPE_DVD_LPCM_AUDIO, 48000, 2, 18), false},
        {"LPCM in PES", AudioInputType(MEDIASUBTYPE_DVD_LPCM_AUDIO, 48000, 2, 16, {}, 0, 0, MEDIATYPE_MPEG2_PES), true},
        {"PS2 ADPCM interleave 16", AudioInputType(TagGuid(0xF522), 48000, 2, 4, interleave16), true},
        {"PS2 ADPCM interleave 20", AudioInputType(TagGuid(0xF522), 48000, 2, 4, interleave20), false},
        {"PS2 ADPCM nine channels", AudioInputType(TagGuid(0xF522), 48000, 9, 4, interleave16), false},
        {"PCM", AudioInputType(MEDIASUBTYPE_PCM, 48000, 2, 16), false},
        {"MP3 in PES", AudioInputType(TagGuid(0x0055), 44100, 2, 0, {}, 0, 0, MEDIATYPE_MPEG2_PES), false},
    };
    HRESULT hr = S_OK;
    auto* filter = new CMpaDecFilter(nullptr, &hr);
    filter->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    // The check is called on the filter directly, so no pins need to be connected, and a failure
    // names its row.
    for (const Case& c : cases)
        EXPECT_EQ(filter->CheckInputType(&c.type), c.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED) << c.what;
    // Pins the size of the input type table; adding or removing a type means changing this number.
    EXPECT_EQ(InputTypes().size(), 79u);
    filter->NonDelegatingRelease();
}

// The first filter changes its settings and saves them; a second one, created after the first is
// gone, must come up with the same values. The inner block matters: it rules out that the second
// filter gets them from the first rather than from storage.
TEST(AudioDecoder, SettingsInterfaceAndProfile)
{
    testing_env::TempFolder folder;
    {
        HRESULT hr = S_OK;
        auto* filter = new CMpaDecFilter(nullptr, &hr);
        filter->NonDelegatingAddRef();
        IMpaDecFilter* settings = nullptr;
        ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_IMpaDecFilter, reinterpret_cast<void**>(&settings)), S_OK);
        EXPECT_EQ(settings->GetSampleFormat(), 0);
        EXPECT_EQ(settings->GetSpeakerConfig(0), 2);
        EXPECT_EQ(settings->GetSpeakerConfig(1), 2);
        // Index 2 is past the last speaker setting and reads as -1. The same number is also a
        // value that can be stored, as index 0 shows further down.
        EXPECT_EQ(settings->GetSpeakerConfig(2), -1);
        // The two setters treat a bad index differently: the speaker setter returns S_OK, the
        // dynamic range setter E_INVALIDARG.
        EXPECT_EQ(settings->SetSpeakerConfig(5, 7), S_OK);
        EXPECT_EQ(settings->SetDynamicRangeControl(2, true), E_INVALIDARG);
        EXPECT_FALSE(settings->GetDynamicRangeControl(2));
        // The values saved differ from the defaults checked above, so the second filter cannot
        // pass by merely starting with defaults.
        settings->SetSampleFormat(3);
        settings->SetSpeakerConfig(0, -1);
        settings->SetSpeakerConfig(1, 0x89);
        settings->SetDynamicRangeControl(1, true);
        EXPECT_EQ(settings->GetAc3StreamMode(), 0);
        EXPECT_EQ(settings->SaveSettings(), S_OK);
        ISpecifyPropertyPages2* pages = nullptr;
        ASSERT_EQ(filter->NonDelegatingQueryInterface(IID_ISpecifyPropertyPages2, reinterpret_cast<void**>(&pages)), S_OK);
        CAUUID ids{};
        ASSERT_EQ(pages->GetPages(&ids), S_OK);
        ASSERT_EQ(ids.cElems, 1u);
        EXPECT_EQ(ids.pElems[0], CLSID_MpaDecSettingsPage);
        // GetPages allocates the array of page ids, and the caller has to free it.
        CoTaskMemFree(ids.pElems);
        EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
        IPropertyPage* page = nullptr;
        // An id that is not the decoder's own page fails and leaves page null, which the next call
        // relies on.
        EXPECT_EQ(pages->CreatePage(CLSID_MpegSplitterSettingsPage, &page), E_FAIL);
        ASSERT_EQ(pages->CreatePage(CLSID_MpaDecSettingsPage, &page), S_OK);
        ASSERT_NE(page, nullptr);
        // page still holds the page just created. CreatePage wants a null pointer on entry and
        // refuses to overwrite a live one, which would lose its reference.
        EXPECT_EQ(pages->CreatePage(CLSID_MpaDecSettingsPage, &page), E_INVALIDARG);
        page->Release();
        pages->Release();
        settings->Release();
        filter->NonDelegatingRelease();
    }
    HRESULT hr = S_OK;
    auto* again = new CMpaDecFilter(nullptr, &hr);
    again->NonDelegatingAddRef();
    EXPECT_EQ(again->GetSampleFormat(), 3);
    EXPECT_EQ(again->GetSpeakerConfig(0), -1);
    EXPECT_EQ(again->GetSpeakerConfig(1), 0x89);
    // Only index 1 was switched on, so index 0 must still be off: the two flags are stored
    // separately.
    EXPECT_FALSE(again->GetDynamicRangeControl(0));
    EXPECT_TRUE(again->GetDynamicRangeControl(1));
    again->NonDelegatingRelease();
}

// --- libavcodec paths against libavcodec's own decoders ------------------------------

// 16-bit output against libavcodec's decode: every sample, within one step.
void ExpectWithinOneStep(const std::vector<uint8_t>& bytes, const Decoded& reference)
{
    // Two bytes make one sample, counted across all channels.
    const size_t count = bytes.size() / 2;
    // Nothing is lost at the end: what the parser holds is decoded with the end of stream.
    EXPECT_EQ(count, reference.samples.size());
    size_t worst = 0;
    int worstStep = 0;
    // Stops at the shorter of the two, because the count check above reports a difference without
    // ending the test.
    for (size_t i = 0; i < count && i < reference.samples.size(); ++i) {
        const int step = std::abs(Read16(bytes, i) - To16(reference.samples[i]));
        // Keeps only the largest difference, so a bad stream gives one message with its position
        // instead of one for each sample.
        if (step > worstStep) {
            worstStep = step;
            worst = i;
        }
    }
    EXPECT_LE(worstStep, 1) << "at sample " << worst;
}

// One row of the codec table. encoder and oracle are libavcodec names and can differ, as with
// libmp3lame and mp3float. mask is the layout given to the encoder, and outputMask the one
// expected in the decoder's output, 0 where that is a plain WAVEFORMATEX.
struct CodecCase {
    const char* name;
    const char* encoder;
    const char* oracle;
    GUID subtype;
    int rate;
    int channels;
    uint64_t mask;
    bool oracleParses;
    DWORD outputMask;
};

class AudioDecoderCodec : public ::testing::TestWithParam<CodecCase> {};

// Encodes test tones, decodes them once with libavcodec and once through the filter, and compares
// format, samples and speaker positions. The filter runs with its default settings, so its output
// is 16-bit.
TEST_P(AudioDecoderCodec, MatchesLibavcodecWithinOneStep)
{
    const CodecCase& c = GetParam();
    const Encoded stream = EncodeTones(c.encoder, c.rate, c.channels, 0.5, c.mask);
    ASSERT_TRUE(stream.ok) << c.encoder;
    const Decoded reference = DecodeReference(c.oracle, stream, c.oracleParses);
    ASSERT_TRUE(reference.ok);
    // The input type is filled from what the encoder reported, in the way a container would
    // describe the stream, including its extradata.
    const CMediaType input = AudioInputType(c.subtype, static_cast<DWORD>(c.rate), static_cast<WORD>(stream.channels),
                                            static_cast<WORD>(stream.bitsPerCodedSample), stream.extradata,
                                            static_cast<WORD>(stream.blockAlign));
    const RunResult run = RunPackets(input, TimedPackets(stream.packets, stream.frameSize, c.rate));
    ASSERT_EQ(run.connect, S_OK);
    ASSERT_FALSE(run.bytes.empty());
    const std::vector<uint8_t> format = LastFormat(run);
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, format.data(), sizeof(wfx));
    // This must hold before samples are compared: with another channel count the interleaved
    // positions would no longer match.
    ASSERT_EQ(wfx.nChannels, reference.channels);
    EXPECT_EQ(MaskOf(format), c.outputMask);
    ExpectWithinOneStep(run.bytes, reference);
    // Each channel's tone sits where the output mask says.
    if (stream.mask && reference.channels > 2) {
        // Format 0 is the 16-bit default this run used.
        const std::vector<float> ours = ToFloats(run.bytes, 0);
        const std::vector<uint64_t> sourceBits = MaskBits(stream.mask);
        const std::vector<uint64_t> outputBits = MaskBits(MaskOf(format));
        ASSERT_EQ(outputBits.size(), static_cast<size_t>(reference.channels));
        for (int ch = 0; ch < reference.channels; ++ch) {
            // The tone found in an output channel is an index into sourceBits, and so names the
            // speaker it was encoded for. A negative result means no tone was recognised.
            const int tone = DominantTone(ours, reference.channels, ch, c.rate, sourceBits);
            ASSERT_GE(tone, 0) << "channel " << ch;
            // The same speaker, or its side/back twin in a five-channel mask.
            const uint64_t want = outputBits[static_cast<size_t>(ch)];
            const uint64_t got = sourceBits[static_cast<size_t>(tone)];
            const bool twin = (want == AV_CH_BACK_LEFT && got == AV_CH_SIDE_LEFT) ||
                              (want == AV_CH_BACK_RIGHT && got == AV_CH_SIDE_RIGHT) ||
                              (want == AV_CH_SIDE_LEFT && got == AV_CH_BACK_LEFT) ||
                              (want == AV_CH_SIDE_RIGHT && got == AV_CH_BACK_RIGHT);
            EXPECT_TRUE(want == got || twin) << "channel " << ch << " mask bit 0x" << std::hex << want << " holds 0x" << got;
        }
    }
}

// An output mask of 0 marks mono and stereo rows, which get a plain WAVEFORMATEX. TrueHd51 is
// encoded with back speakers but expected with side speakers, 0x60F instead of 0x3F; the twin rule
// in the test lets that pass.
const CodecCase kCodecCases[] = {
    {"Mp2", "mp2", "mp2float", TagGuid(0x0050), 48000, 2, 0, false, 0},
    {"Mp3", "libmp3lame", "mp3float", TagGuid(0x0055), 44100, 2, 0, false, 0},
    {"AacStereo", "aac", "aac", TagGuid(0x00FF), 48000, 2, 0, false, 0},
    {"Aac51", "aac", "aac", CodeGuid("mp4a"), 48000, 6, AV_CH_LAYOUT_5POINT1_BACK, false, 0x3F},
    {"Vorbis", "libvorbis", "vorbis", kSubtypeVorbis, 44100, 2, 0, false, 0},
    {"Alac", "alac", "alac", CodeGuid("alac"), 44100, 2, 0, false, 0},
    {"Eac3Five", "eac3", "eac3", kSubtypeEac3, 48000, 5, AV_CH_LAYOUT_5POINT0_BACK, false, 0x37},
    {"Eac3Stereo", "eac3", "eac3", kSubtypeEac3, 48000, 2, 0, false, 0},
    {"Eac3FiveOne", "eac3", "eac3", kSubtypeEac3, 48000, 6, AV_CH_LAYOUT_5POINT1_BACK, false, 0x3F},
    {"Eac3StereoLfe", "eac3", "eac3", kSubtypeEac3, 48000, 3, AV_CH_LAYOUT_2POINT1, false, 0xB},
    {"TrueHd51", "truehd", "truehd", kSubtypeTrueHd, 48000, 6, AV_CH_LAYOUT_5POINT1_BACK, false, 0x60F},
    {"Nellymoser", "nellymoser", "nellymoser", CodeGuid("NELL"), 22050, 1, 0, false, 0},
    {"ImaQt", "adpcm_ima_qt", "adpcm_ima_qt", CodeGuid("ima4"), 44100, 2, 0, false, 0},
    {"Swf", "adpcm_swf", "adpcm_swf", TagGuid(0x5346), 22050, 2, 0, false, 0},
    {"Real144", "real_144", "real_144", CodeGuid("14_4"), 8000, 1, 0, false, 0},
    {"ImaAmv", "adpcm_ima_amv", "adpcm_ima_amv", CodeGuid("AMVA"), 22050, 1, 0, false, 0},
};

// The row's name becomes part of the test's name, so it must be unique and contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Formats, AudioDecoderCodec, ::testing::ValuesIn(kCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

// AMR has no encoder in libavcodec, but every pattern of a frame's coded bits is a valid
// parameter set: frames of random bits behind a table-of-contents byte (mode, quality bit)
// are real AMR, which both decoders must make the same sound of. Wide-band AMR keeps its own
// 16 kHz whatever rate the container gives.
TEST(AudioDecoder, CraftedAmrFramesMatchLibavcodec)
{
    struct Case {
        const char* name;
        const char* oracle;
        GUID subtype;
        uint8_t toc; // frame type << 3 | quality bit
        size_t payload;
        int rate, frameSize;
    };
    // Frames last 20 ms, which explains the sizes: 12.2 kbit/s gives 244 bits, rounded up to 31
    // bytes, 4.75 gives 95 bits in 12 bytes, and 23.85 gives 477 bits in 60 bytes. Likewise 8000
    // Hz yields 160 samples a frame and 16000 Hz yields 320.
    for (const Case& c : {Case{"narrow-band 12.2", "amrnb", CodeGuid("samr"), 7 << 3 | 4, 31, 8000, 160},
                          Case{"narrow-band 4.75", "amrnb", TagGuid(0x00FE), 0 << 3 | 4, 12, 8000, 160},
                          Case{"wide-band 23.85", "amrwb", CodeGuid("sawb"), 8 << 3 | 4, 60, 16000, 320}}) {
        SCOPED_TRACE(c.name);
        Encoded stream;
        stream.rate = c.rate;
        stream.channels = 1;
        // A fixed seed, set again for each case, makes the frames the same on every run, so a
        // failure can be repeated.
        uint32_t seed = 12345;
        for (int frame = 0; frame < 50; ++frame) {
            std::vector<uint8_t> bytes{c.toc};
            for (size_t i = 0; i < c.payload; ++i) {
                seed = seed * 1103515245u + 12345u;
                // Takes the byte from bits 16 to 23, because the low bits of such a generator
                // repeat after a short period.
                bytes.push_back(static_cast<uint8_t>(seed >> 16));
            }
            stream.packets.push_back(std::move(bytes));
        }
        const Decoded reference = DecodeReference(c.oracle, stream);
        ASSERT_TRUE(reference.ok);
        // Confirms that the oracle decoded all 50 frames, 8000 samples for narrow-band, before its
        // output is used as the reference.
        ASSERT_EQ(reference.samples.size(), size_t(50 * c.frameSize));
        // The container's rate is 8 kHz for both.
        const CMediaType input = AudioInputType(c.subtype, 8000, 1, 16);
        // Packets are timed with the codec's real rate, not the container's: 320 samples at 16000
        // Hz are 20 ms, while at 8000 Hz they would count as 40.
        const RunResult run = RunPackets(input, TimedPackets(stream.packets, c.frameSize, c.rate));
        ASSERT_EQ(run.connect, S_OK);
        const std::vector<uint8_t> format = LastFormat(run);
        WAVEFORMATEX wfx;
        std::memcpy(&wfx, format.data(), sizeof(wfx));
        // For wide-band this is 16000 although the input type said 8000, so the rate has to come
        // from the codec.
        EXPECT_EQ(wfx.nSamplesPerSec, DWORD(c.rate));
        EXPECT_EQ(wfx.nChannels, 1);
        ExpectWithinOneStep(run.bytes, reference);
    }
}

} // namespace

namespace {

// --- FLAC through libFLAC, exact against the lossless source --------------------------

TEST(AudioDecoder, FlacIsExactAt16And24Bits)
{
    struct Case {
        int bits;
        int sampleFormat;
        int encoderFormat;
        bool splitFrames;
    };
    // The 24-bit row is encoded from 32-bit samples, with the bit depth passed separately, and is
    // read back in output format 1, which is 24-bit. The last row repeats the first with its
    // frames cut in two.
    for (const Case& c : {Case{16, 0, AV_SAMPLE_FMT_S16, false}, Case{24, 1, AV_SAMPLE_FMT_S32, false},
                          Case{16, 0, AV_SAMPLE_FMT_S16, true}}) {
        const Encoded stream = EncodeTones("flac", 44100, 2, 0.6, 0, c.encoderFormat, 0, c.bits);
        ASSERT_TRUE(stream.ok);
        std::vector<Packet> packets = TimedPackets(stream.packets, stream.frameSize, 44100);
        if (c.splitFrames) {
            // Every frame in two samples, the second untimed: frames are put together again.
            std::vector<Packet> halves;
            for (Packet& p : packets) {
                Packet second;
                const size_t half = p.data.size() / 2;
                // The second half is copied out before the first is shortened, or its bytes would
                // be gone. An odd size leaves the extra byte in the second half: 5 bytes split
                // into 2 and 3.
                second.data.assign(p.data.begin() + static_cast<std::ptrdiff_t>(half), p.data.end());
                p.data.resize(half);
                halves.push_back(p);
                halves.push_back(second);
            }
            packets = halves;
        }
        const CMediaType input = AudioInputType(kSubtypeFlacFramed, 44100, 2, static_cast<WORD>(c.bits), stream.extradata);
        const RunResult run =
            RunPackets(input, packets, [&](IMpaDecFilter& f) { f.SetSampleFormat(c.sampleFormat); });
        ASSERT_EQ(run.connect, S_OK);
        const std::vector<float> ours = ToFloats(run.bytes, c.sampleFormat);
        // The last frame is decoded at the end of the stream too.
        ASSERT_EQ(ours.size(), stream.source.size()) << c.bits << " bits";
        size_t differ = 0;
        // Exact comparison of floats is sound here, because a float holds every 16-bit and 24-bit
        // sample value without rounding once it is scaled by a power of two.
        for (size_t i = 0; i < ours.size(); ++i)
            differ += ours[i] != stream.source[i];
        EXPECT_EQ(differ, 0u) << c.bits << " bits";
        EXPECT_EQ(Wave(run.output).wBitsPerSample, c.sampleFormat == 1 ? 24 : 16);
    }
}

} // namespace
