// AC-3 through liba52, DTS through libdca, the Dolby family's scanner, and the IEC 61937
// bursts of pass-through, against libavcodec's decoders and a burst parser of the test's own.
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

// Several frames a sample, as the MPEG splitter gives a PES payload.
std::vector<Packet> Grouped(const Encoded& stream, size_t perSample, int samplesPerFrame)
{
    // Frames i to i + perSample - 1 are joined into one packet that carries frame i's time; the
    // last packet may hold fewer. The division comes last, so rounding does not add up along the
    // stream: with three 1536-sample frames a packet at 48 kHz, the second packet starts at 3 *
    // 1536 * 10000000 / 48000 = 960000.
    std::vector<Packet> packets;
    for (size_t i = 0; i < stream.packets.size(); i += perSample) {
        Packet p;
        for (size_t k = i; k < std::min(stream.packets.size(), i + perSample); ++k)
            p.data.insert(p.data.end(), stream.packets[k].begin(), stream.packets[k].end());
        p.start = static_cast<REFERENCE_TIME>(i) * samplesPerFrame * 10000000LL / stream.rate;
        packets.push_back(std::move(p));
    }
    return packets;
}

// Looks up which source channel's tone dominates each output channel and requires its speaker to
// be the one the mask names at that position, so swapped channels fail even when their count is
// right. Tone k is taken to stand for the k-th speaker of sourceMask. A failed ASSERT leaves this
// helper alone; the calling test runs on.
void ExpectTonesInPlace(const std::vector<float>& samples, int channels, DWORD mask, uint64_t sourceMask, int rate)
{
    const std::vector<uint64_t> outputBits = MaskBits(mask);
    const std::vector<uint64_t> sourceBits = MaskBits(sourceMask);
    ASSERT_EQ(outputBits.size(), static_cast<size_t>(channels));
    for (int ch = 0; ch < channels; ++ch) {
        const int tone = DominantTone(samples, channels, ch, rate, sourceBits);
        // A negative result would turn into a huge index in the lookup below.
        ASSERT_GE(tone, 0) << "channel " << ch;
        uint64_t got = sourceBits[static_cast<size_t>(tone)];
        // A five-channel mask names the surround pair back or side; the speakers are the same.
        if (got == AV_CH_SIDE_LEFT)
            got = AV_CH_BACK_LEFT;
        if (got == AV_CH_SIDE_RIGHT)
            got = AV_CH_BACK_RIGHT;
        EXPECT_EQ(got, outputBits[static_cast<size_t>(ch)]) << "channel " << ch;
    }
}

// Each layout is encoded once and decoded twice, by libavcodec as the reference and by the filter.
// The speaker configuration keeps the source's channel count, so the two outputs can be compared
// value by value.
TEST(AudioDecoder, Ac3ThroughLiba52MatchesLibavcodec)
{
    struct Case {
        uint64_t layout;
        int config;
        DWORD mask;
    };
    for (const Case& c : {Case{AV_CH_LAYOUT_5POINT1, 7 | 16, 0x3F}, Case{AV_CH_LAYOUT_STEREO, 2, 0}}) {
        const int channels = static_cast<int>(MaskBits(c.layout).size());
        const Encoded stream = EncodeTones("ac3", 48000, channels, 0.5, c.layout, -1, 448000);
        ASSERT_TRUE(stream.ok);
        const Decoded reference = DecodeReference("ac3", stream);
        ASSERT_TRUE(reference.ok);
        const RunResult run = RunPackets(AudioInputType(MEDIASUBTYPE_DOLBY_AC3, 48000, static_cast<WORD>(channels), 0),
                                         Grouped(stream, 3, 1536), [&](IMpaDecFilter& f) {
                                             f.SetSpeakerConfig(0, c.config);
                                             f.SetSampleFormat(3);
                                         });
        ASSERT_EQ(run.connect, S_OK);
        EXPECT_EQ(run.streamKind, KindAc3);
        // The 3 must match the SetSampleFormat(3) above, since the bytes themselves do not tell
        // their format.
        const std::vector<float> ours = ToFloats(run.bytes, 3);
        EXPECT_EQ(ours.size(), reference.samples.size());
        EXPECT_GT(SignalToError(reference.samples, ours), 60.0) << std::hex << c.layout;
        EXPECT_EQ(MaskOf(LastFormat(run)), c.mask);
        // The stereo case expects mask 0, which names no speaker to compare a channel with.
        if (channels > 2)
            ExpectTonesInPlace(ours, channels, c.mask, c.layout, 48000);
        // One output sample a frame, 1536 samples apart.
        ASSERT_GE(run.samples.size(), 2u);
        // 1536 * 10000000 / 48000 = 320000. A packet holds three frames but a single time stamp,
        // so the second start is worked out by the decoder and not copied from the input.
        EXPECT_EQ(run.samples[1].start - run.samples[0].start, 320000);
    }
}

TEST(AudioDecoder, Ac3StereoWithLfeTakesLiba52Channels120)
{
    const Encoded stream = EncodeTones("ac3", 48000, 6, 0.3, AV_CH_LAYOUT_5POINT1, -1, 448000);
    ASSERT_TRUE(stream.ok);
    // 18 is 2 | 16: the stereo configuration of the test above with the flag its 5.1 case also
    // sets, which adds the LFE channel.
    const RunResult run = RunPackets(AudioInputType(MEDIASUBTYPE_DOLBY_AC3, 48000, 6, 0), Grouped(stream, 2, 1536),
                                     [](IMpaDecFilter& f) { f.SetSpeakerConfig(0, 18); });
    ASSERT_EQ(run.connect, S_OK);
    const std::vector<uint8_t> format = LastFormat(run);
    WAVEFORMATEX wfx;
    // The format is a plain byte vector that may run on past WAVEFORMATEX, so its leading part is
    // copied out instead of casting the pointer.
    std::memcpy(&wfx, format.data(), sizeof(wfx));
    EXPECT_EQ(wfx.nChannels, 3);
    // 0xB is 1 | 2 | 8: front left, front right and LFE. Bit 4, the centre, is absent because it
    // is mixed away.
    EXPECT_EQ(MaskOf(format), 0xBu);
    // The LFE channel (liba52's channel 0) comes last, where mask bit 0x8 puts it.
    const std::vector<float> ours = ToFloats(run.bytes, 0);
    // In the 5.1 source the LFE is the fourth speaker after left, right and centre, hence tone 3,
    // while in the three-channel output it is channel 2.
    EXPECT_EQ(DominantTone(ours, 3, 2, 48000, MaskBits(AV_CH_LAYOUT_5POINT1)), 3);
}

TEST(AudioDecoder, DtsThroughLibdcaMatchesLibavcodec)
{
    const Encoded stream = EncodeTones("dca", 48000, 6, 0.5, AV_CH_LAYOUT_5POINT1, -1, 1509000);
    ASSERT_TRUE(stream.ok);
    const Decoded reference = DecodeReference("dca", stream);
    ASSERT_TRUE(reference.ok);
    // A frame split over two samples decodes once its second half comes; bytes before the
    // first sync are dropped.
    std::vector<Packet> packets;
    // Three bytes that form no sync word shift each later frame, so neither a packet start nor a
    // packet end can be relied on as a frame boundary.
    std::vector<uint8_t> all = {0x12, 0x34, 0x56};
    for (const auto& p : stream.packets)
        all.insert(all.end(), p.begin(), p.end());
    // One and a half frames a packet: the first packet ends inside the second frame, and the
    // decoder has to keep that part until the next packet arrives.
    const size_t piece = stream.packets[0].size() * 3 / 2;
    for (size_t at = 0; at < all.size(); at += piece) {
        Packet p;
        p.data.assign(all.begin() + static_cast<std::ptrdiff_t>(at),
                      all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + piece)));
        // Later packets stay untimed because they begin in the middle of a frame; their output
        // follows the running time.
        if (at == 0)
            p.start = 0;
        packets.push_back(std::move(p));
    }
    const RunResult run = RunPackets(AudioInputType(kSubtypeDts, 48000, 6, 0), packets, [](IMpaDecFilter& f) {
        f.SetSpeakerConfig(1, 9 | 0x80);
        f.SetSampleFormat(3);
    });
    ASSERT_EQ(run.connect, S_OK);
    const std::vector<float> ours = ToFloats(run.bytes, 3);
    // Equal counts show that no frame was lost at a packet border and that none was made from the
    // leading bytes.
    EXPECT_EQ(ours.size(), reference.samples.size());
    EXPECT_GT(SignalToError(reference.samples, ours), 40.0);
    EXPECT_EQ(MaskOf(LastFormat(run)), 0x3Fu);
    // The source has the side pair and mask 0x3F the back pair; the helper treats the two as
    // equal.
    ExpectTonesInPlace(ours, 6, 0x3F, AV_CH_LAYOUT_5POINT1, 48000);
}

// --- IEC 61937 -------------------------------------------------------------------------

struct Burst {
    // The four preamble words. They stay 0 when the input is too short to parse, which then fails
    // the comparison with the sync words.
    uint16_t pa = 0, pb = 0, pc = 0, pd = 0;
    std::vector<uint8_t> payload; // swapped back
    bool zeroStuffed = true;
};

Burst ParseBurst(const std::vector<uint8_t>& bytes)
{
    Burst b;
    // The burst travels as 16-bit PCM, so its words are read low byte first.
    auto word = [&](size_t i) { return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    if (bytes.size() < 8)
        return b;
    b.pa = word(0);
    b.pb = word(1);
    b.pc = word(2);
    b.pd = word(3);
    // The length word counts bits here; the loops below need bytes.
    const size_t length = b.pd / 8;
    // i ^ 1 swaps the bytes of each 16-bit word back. With an odd length of 5, the last byte (i =
    // 4) is read from offset 8 + 5 = 13, one past the nominal end, so the bound is tested on the
    // swapped index. A burst cut short gives a short payload and fails the comparison later.
    for (size_t i = 0; i < length && 8 + (i ^ 1) < bytes.size(); ++i)
        b.payload.push_back(bytes[8 + (i ^ 1)]);
    // An odd payload fills a whole word, so the stuffing starts at the next even offset: 8 + 5 + 1
    // = 14 for 5 bytes.
    for (size_t i = 8 + length + (length & 1); i < bytes.size(); ++i)
        b.zeroStuffed = b.zeroStuffed && bytes[i] == 0;
    return b;
}

struct SpdifCase {
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    const char* encoder;
    GUID subtype;
    int family;
    int samplesPerFrame;
    uint16_t dataType;
    int bitRate;
};

class AudioDecoderSpdif : public ::testing::TestWithParam<SpdifCase> {};

TEST_P(AudioDecoderSpdif, OneBurstAFrame)
{
    const SpdifCase& c = GetParam();
    const Encoded stream = EncodeTones(c.encoder, 48000, 2, 0.4, AV_CH_LAYOUT_STEREO, -1, c.bitRate);
    ASSERT_TRUE(stream.ok);
    // Three frames go in with each packet, yet one burst must come out for each frame. The
    // configuration -1 chooses pass-through for the family given.
    const RunResult run = RunPackets(AudioInputType(c.subtype, 48000, 2, 0), Grouped(stream, 3, c.samplesPerFrame),
                                     [&](IMpaDecFilter& f) { f.SetSpeakerConfig(c.family, -1); });
    ASSERT_EQ(run.connect, S_OK);
    const WAVEFORMATEX& out = Wave(run.output);
    EXPECT_EQ(out.wFormatTag, 0x0092);
    EXPECT_EQ(out.nChannels, 2);
    EXPECT_EQ(out.wBitsPerSample, 16);
    EXPECT_EQ(out.nSamplesPerSec, 48000u);
    // The loop below pairs burst i with encoded frame i, which needs equal counts.
    ASSERT_EQ(run.samples.size(), stream.packets.size());
    for (size_t i = 0; i < run.samples.size(); ++i) {
        const Delivered& d = run.samples[i];
        // Two 16-bit channels make 4 bytes a sample: 1536 * 4 = 6144 for AC-3 and 512 * 4 = 2048
        // for DTS, whatever the size of the compressed frame.
        EXPECT_EQ(d.bytes.size(), static_cast<size_t>(c.samplesPerFrame) * 4) << i;
        const Burst b = ParseBurst(d.bytes);
        EXPECT_EQ(b.pa, 0xF872);
        EXPECT_EQ(b.pb, 0x4E1F);
        EXPECT_EQ(b.pc, c.dataType);
        EXPECT_EQ(b.pd, stream.packets[i].size() * 8);
        EXPECT_EQ(b.payload, stream.packets[i]) << i;
        EXPECT_TRUE(b.zeroStuffed) << i;
        // Each burst lasts its frame's samples, truncated to 100 ns units.
        EXPECT_EQ(d.start, static_cast<REFERENCE_TIME>(i) * (c.samplesPerFrame * 10000000LL / 48000));
        EXPECT_EQ(d.stop - d.start, c.samplesPerFrame * 10000000LL / 48000);
    }
}

const SpdifCase kSpdifCases[] = {
    {"Ac3", "ac3", MEDIASUBTYPE_DOLBY_AC3, 0, 1536, 1, 192000},
    {"Ac3WaveTag", "ac3", TagGuid(0x2000), 0, 1536, 1, 384000},
    {"Dts", "dca", kSubtypeDts, 1, 512, 11, 768000},
};

INSTANTIATE_TEST_SUITE_P(Families, AudioDecoderSpdif, ::testing::ValuesIn(kSpdifCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDecoderSpdifRules, BurstLengthsAndDecodedSuccessors)
{
    // The length follows from the samples a frame covers, 4 bytes each, and the 8-byte preamble
    // has to fit as well: 2040 + 8 = 2048 just fits 512 samples, 2044 + 8 = 2052 does not. A small
    // frame of 1006 bytes still takes the full 2048.
    EXPECT_EQ(BurstLength(1, 1792, 1536), 6144u);
    EXPECT_EQ(BurstLength(11, 2012, 512), 2048u);
    EXPECT_EQ(BurstLength(11, 2040, 512), 2048u); // its burst lasts as long as its frame
    EXPECT_EQ(BurstLength(11, 2044, 512), 0u);    // does not fit with its preamble: dropped
    EXPECT_EQ(BurstLength(11, 2040, 1024), 4096u);
    EXPECT_EQ(BurstLength(11, 1006, 512), 2048u);
    EXPECT_EQ(DtsDataType(512), 11);
    EXPECT_EQ(DtsDataType(1024), 12);
    EXPECT_EQ(DtsDataType(2048), 13);
    // A frame length without a DTS burst type gives 0.
    EXPECT_EQ(DtsDataType(256), 0);
    // E-AC-3 is decoded even with pass-through chosen, so it proposes PCM from the start.
    const Encoded stream = EncodeTones("eac3", 48000, 2, 0.2, AV_CH_LAYOUT_STEREO);
    ASSERT_TRUE(stream.ok);
    const RunResult run = RunPackets(AudioInputType(kSubtypeEac3, 48000, 2, 0), Grouped(stream, 2, 1536),
                                     [](IMpaDecFilter& f) { f.SetSpeakerConfig(0, -1); });
    ASSERT_EQ(run.connect, S_OK);
    EXPECT_EQ(Wave(run.output).wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_FALSE(run.bytes.empty());
    EXPECT_EQ(run.streamKind, KindEac3);
}

} // namespace
