// The PCM family the decoder unpacks itself, exact against libavcodec's PCM decoders.
#include "audio_pcm.h"
#include "audio_run.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>

using namespace audio_test;
using namespace mpadec;

namespace {

// Every packet without its first `header` bytes.
std::vector<std::vector<uint8_t>> Payloads(const Encoded& stream, size_t header)
{
    std::vector<std::vector<uint8_t>> out;
    // The cut is limited to the packet's size, so a packet shorter than the header gives an empty
    // payload.
    for (const auto& p : stream.packets)
        out.emplace_back(p.begin() + static_cast<std::ptrdiff_t>(std::min(header, p.size())), p.end());
    return out;
}

// Compares bit-exact values with no tolerance. A length mismatch adds one, so 0 means the same
// length and the same samples: {1, 2, 3} against {1, 5} gives 2.
size_t CountDifferences(const std::vector<float>& a, const std::vector<float>& b)
{
    size_t differ = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        differ += a[i] != b[i];
    return differ;
}

// Encodes tones, decodes them once with libavcodec and once through the filter, and requires equal
// samples and the right channel mask.
TEST(AudioDecoderPcm, DvdLpcmIsExact)
{
    struct Case {
        int channels;
        int bits;
    };
    for (const Case& c : {Case{1, 16}, Case{2, 16}, Case{6, 16}, Case{8, 16}, Case{2, 24}, Case{6, 24}, Case{8, 24}}) {
        // libavcodec has no 24-bit sample type, so 24-bit audio travels in the upper part of
        // 32-bit samples.
        const int format = c.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        const uint64_t mask = c.channels == 6 ? AV_CH_LAYOUT_5POINT1 : c.channels == 8 ? AV_CH_LAYOUT_7POINT1 : 0;
        // The raw bit count makes the encoder write 24-bit words from its 32-bit input; 0 leaves
        // the depth to the 16-bit format.
        const Encoded stream = EncodeTones("pcm_dvd", 48000, c.channels, 0.2, mask, format, 0, c.bits == 16 ? 0 : c.bits);
        ASSERT_TRUE(stream.ok) << c.channels << "x" << c.bits;
        const Decoded reference = DecodeReference("pcm_dvd", stream);
        ASSERT_TRUE(reference.ok);
        // The decoder's packets come with the 3-byte LPCM header, which the splitter strips.
        const CMediaType input = AudioInputType(MEDIASUBTYPE_DVD_LPCM_AUDIO, 48000, static_cast<WORD>(c.channels),
                                                static_cast<WORD>(c.bits));
        // The output format follows the source width, as the comparison allows no rounding.
        const int sampleFormat = c.bits == 16 ? 0 : 1;
        const RunResult run = RunPackets(input, TimedPackets(Payloads(stream, 3), stream.frameSize, 48000),
                                         [&](IMpaDecFilter& f) { f.SetSampleFormat(sampleFormat); });
        ASSERT_EQ(run.connect, S_OK);
        std::vector<float> expected = reference.samples;
        if (c.channels == 8) {
            // The eight-channel row takes channels 6 and 7 before 4 and 5.
            for (size_t i = 0; i + 8 <= expected.size(); i += 8) {
                // The frame is copied first because the reordering works in place: positions 4 and
                // 5 are overwritten before their old values are needed at 6 and 7.
                const float r[8] = {expected[i], expected[i + 1], expected[i + 2], expected[i + 3],
                                    expected[i + 4], expected[i + 5], expected[i + 6], expected[i + 7]};
                const int order[8] = {0, 1, 2, 3, 6, 7, 4, 5};
                for (int k = 0; k < 8; ++k)
                    expected[i + static_cast<size_t>(k)] = r[order[k]];
            }
        }
        EXPECT_EQ(CountDifferences(ToFloats(run.bytes, sampleFormat), expected), 0u) << c.channels << "x" << c.bits;
        const std::vector<uint8_t> format0 = LastFormat(run);
        // A default layout with a mask must appear in the output type. Where that mask is 0,
        // 24-bit output still names its speakers, 0x3 for stereo and 0x4 for mono, while 16-bit
        // output is expected to report 0.
        EXPECT_EQ(MaskOf(format0), DefaultLayout(c.channels)->mask ? DefaultLayout(c.channels)->mask
                                   : (sampleFormat == 1 ? (c.channels == 2 ? 0x3u : 0x4u) : 0u));
    }
}

// The encoder writes no 20-bit stream, so arbitrary bytes under a 20-bit header go to
// libavcodec's decoder: every byte pattern is valid LPCM.
TEST(AudioDecoderPcm, DvdLpcm20BitsIsExact)
{
    for (int channels : {1, 2, 6, 8}) {
        // Two frames of 20-bit samples form the smallest unit of whole bytes: 2 x 20 x channels /
        // 8, which is 5 bytes for mono and 40 for eight channels. The payload holds 200 such
        // units.
        const size_t group = static_cast<size_t>(channels) * 20 / 4;
        std::vector<uint8_t> payload(group * 200);
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top
        // byte is used because the low bits of such a generator vary poorly.
        uint32_t seed = 12345;
        for (uint8_t& b : payload) {
            seed = seed * 1664525 + 1013904223;
            b = static_cast<uint8_t>(seed >> 24);
        }
        Encoded stream;
        stream.rate = 48000;
        stream.channels = channels;
        // Header: no emphasis or mute, 20 bits (quantisation 1), 48 kHz, channels - 1.
        std::vector<uint8_t> packet = {0x0C, static_cast<uint8_t>(0x40 | (channels - 1)), 0x80};
        packet.insert(packet.end(), payload.begin(), payload.end());
        stream.packets.push_back(packet);
        const Decoded reference = DecodeReference("pcm_dvd", stream);
        ASSERT_TRUE(reference.ok) << channels;
        std::vector<float> ours;
        // This calls the unpacker directly, without a filter. It returns the bytes it consumed,
        // which must be the whole payload since that holds only complete groups.
        ASSERT_EQ(UnpackDvdLpcm(payload.data(), payload.size(), channels, 20, ours), payload.size());
        std::vector<float> expected = reference.samples;
        if (channels == 8)
            for (size_t i = 0; i + 8 <= expected.size(); i += 8) {
                // These two swaps give the same order as the table in the test above, with 6 and 7
                // ahead of 4 and 5.
                std::swap(expected[i + 4], expected[i + 6]);
                std::swap(expected[i + 5], expected[i + 7]);
            }
        EXPECT_EQ(CountDifferences(ours, expected), 0u) << channels;
    }
}

TEST(AudioDecoderPcm, HdmvLpcmIsExact)
{
    struct Case {
        uint64_t mask;
        int bits;
    };
    for (const Case& c : {Case{AV_CH_LAYOUT_MONO, 16}, Case{AV_CH_LAYOUT_STEREO, 16}, Case{AV_CH_LAYOUT_SURROUND, 16},
                          Case{AV_CH_LAYOUT_2_1, 16}, Case{AV_CH_LAYOUT_4POINT0, 24}, Case{AV_CH_LAYOUT_2_2, 16},
                          Case{AV_CH_LAYOUT_5POINT0, 16}, Case{AV_CH_LAYOUT_5POINT1, 24}, Case{AV_CH_LAYOUT_7POINT0, 16},
                          Case{AV_CH_LAYOUT_7POINT1, 24}}) {
        // The channel count comes from the mask, so the two cannot disagree: 5.1 has six bits set
        // and gives 6.
        const int channels = static_cast<int>(MaskBits(c.mask).size());
        const int format = c.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        const Encoded stream = EncodeTones("pcm_bluray", 48000, channels, 0.2, c.mask, format, 0, c.bits == 16 ? 0 : c.bits);
        ASSERT_TRUE(stream.ok) << std::hex << c.mask;
        const Decoded reference = DecodeReference("pcm_bluray", stream);
        ASSERT_TRUE(reference.ok);
        // The 4-byte header names the channel assignment, which follows the WAVEFORMATEX.
        const uint8_t code = stream.packets[0][2] >> 4;
        // The assignment code read from the first packet's header goes in as an extra format byte.
        // Without the headers, which are cut off below, the decoder has no other source for the
        // layout.
        const CMediaType input = AudioInputType(kSubtypeHdmvLpcm, 48000, static_cast<WORD>(channels),
                                                static_cast<WORD>(c.bits), {code});
        const int sampleFormat = c.bits == 16 ? 0 : 1;
        const RunResult run = RunPackets(input, TimedPackets(Payloads(stream, 4), stream.frameSize, 48000),
                                         [&](IMpaDecFilter& f) { f.SetSampleFormat(sampleFormat); });
        ASSERT_EQ(run.connect, S_OK);
        EXPECT_EQ(CountDifferences(ToFloats(run.bytes, sampleFormat), reference.samples), 0u) << std::hex << c.mask;
        // The three front bits are masked out on both sides, so this checks only the low-frequency
        // and surround speakers. Mono and stereo have nothing left to compare here.
        EXPECT_EQ(MaskOf(LastFormat(run)) & ~0x7u, HdmvLayout(code)->mask & ~0x7u) << std::hex << c.mask;
    }
}

TEST(AudioDecoderPcm, QuickTimeFamilyIsExact)
{
    struct Case {
        const char* encoder;
        GUID subtype;
        int bits;
        int encoderFormat;
    };
    // One code can stand for several widths, so each row names the encoder, the subtype and the
    // bits together; "sowt" appears with 16, 24 and 32.
    const Case cases[] = {
        {"pcm_s16be", CodeGuid("twos"), 16, AV_SAMPLE_FMT_S16}, {"pcm_s8", CodeGuid("twos"), 8, AV_SAMPLE_FMT_U8},
        {"pcm_s24be", CodeGuid("in24"), 24, AV_SAMPLE_FMT_S32}, {"pcm_s32be", CodeGuid("in32"), 32, AV_SAMPLE_FMT_S32},
        {"pcm_s16le", CodeGuid("sowt"), 16, AV_SAMPLE_FMT_S16}, {"pcm_s24le", CodeGuid("sowt"), 24, AV_SAMPLE_FMT_S32},
        {"pcm_s32le", CodeGuid("sowt"), 32, AV_SAMPLE_FMT_S32}, {"pcm_u8", CodeGuid("raw "), 8, AV_SAMPLE_FMT_U8},
        {"pcm_s16be", CodeGuid("NONE"), 16, AV_SAMPLE_FMT_S16}, {"pcm_f32be", CodeGuid("fl32"), 32, AV_SAMPLE_FMT_FLT},
        {"pcm_f64be", CodeGuid("fl64"), 64, AV_SAMPLE_FMT_DBL}, {"pcm_f64le", MEDIASUBTYPE_IEEE_FLOAT, 64, AV_SAMPLE_FMT_DBL},
    };
    for (const Case& c : cases) {
        const Encoded stream = EncodeTones(c.encoder, 44100, 2, 0.1, 0, c.encoderFormat, 0, c.bits == 24 ? 24 : 0);
        ASSERT_TRUE(stream.ok) << c.encoder;
        const Decoded reference = DecodeReference(c.encoder, stream);
        ASSERT_TRUE(reference.ok);
        // Cut into pieces of 1001 bytes: a sample split between two buffers waits for its rest.
        std::vector<uint8_t> all;
        for (const auto& p : stream.packets)
            all.insert(all.end(), p.begin(), p.end());
        std::vector<Packet> packets;
        // 1001 is not a multiple of any stereo frame size used here: it leaves 1 byte over for
        // 16-bit audio, 5 for 24-bit and 9 for 64-bit. Each case therefore has to carry a partial
        // frame into the next buffer.
        for (size_t at = 0; at < all.size(); at += 1001) {
            Packet p;
            p.data.assign(all.begin() + static_cast<std::ptrdiff_t>(at),
                          all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 1001)));
            // Only the first piece gets a start time, as later cuts can fall inside a sample.
            if (at == 0)
                p.start = 0;
            packets.push_back(std::move(p));
        }
        // The IEEE float subtype is given its matching format tag; the other subtypes pass 0.
        const CMediaType input = AudioInputType(c.subtype, 44100, 2, static_cast<WORD>(c.bits), {}, 0,
                                                c.subtype == MEDIASUBTYPE_IEEE_FLOAT ? WAVE_FORMAT_IEEE_FLOAT : 0);
        // One output format serves all rows, and the reference samples are floats too, so 32-bit
        // and 64-bit sources are compared after rounding to float.
        const RunResult run = RunPackets(input, packets, [](IMpaDecFilter& f) { f.SetSampleFormat(3); });
        ASSERT_EQ(run.connect, S_OK) << c.encoder;
        EXPECT_EQ(CountDifferences(ToFloats(run.bytes, 3), reference.samples), 0u) << c.encoder;
    }
}

// A PS2 ADPCM encoder of the test's own: per frame, the predictor and shift with the least
// error, searched exhaustively, tracking the decoder's history.
std::vector<uint8_t> EncodePs2Adpcm(const std::vector<int16_t>& samples, int32_t& s1, int32_t& s2)
{
    // The weights of the last two samples in 64ths: 60 stands for 60 / 64 = 0.9375 of the previous
    // one.
    static constexpr int kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    std::vector<uint8_t> out;
    // A frame holds 28 samples in 16 bytes. A shorter rest at the end is dropped, so callers pass
    // a multiple of 28.
    for (size_t at = 0; at + 28 <= samples.size(); at += 28) {
        double bestError = 1e300;
        std::vector<uint8_t> best;
        int32_t bestS1 = 0, bestS2 = 0;
        for (int f = 0; f < 5; ++f)
            for (int shift = 0; shift <= 12; ++shift) {
                std::vector<uint8_t> frame(16, 0);
                // The first byte holds the predictor in its high half and the shift in its low
                // half; the second stays 0.
                frame[0] = static_cast<uint8_t>((f << 4) | shift);
                // Each trial starts from the history before this frame. The caller's values change
                // only after the best trial is known.
                int32_t a = s1, b = s2;
                double error = 0;
                for (int n = 0; n < 28; ++n) {
                    const int32_t predicted = (a * kFilters[f][0] + b * kFilters[f][1]) / 64;
                    // The shift sets the step size: shift 0 steps by 4096 and shift 12 by 1, so
                    // quiet passages get finer steps.
                    const double wanted = (samples[at + static_cast<size_t>(n)] - predicted) / double(1 << (12 - shift));
                    int nibble = static_cast<int>(std::lround(wanted));
                    nibble = std::clamp(nibble, -8, 7);
                    // The nibble goes to the top of a 16-bit value so that its sign survives the
                    // shift: -1 with shift 12 becomes 0xF000, or -4096, and then -1.
                    const int32_t v = static_cast<int16_t>((nibble & 0xF) << 12) >> shift;
                    const int32_t s = v + predicted;
                    error += std::pow(s - samples[at + static_cast<size_t>(n)], 2);
                    // History follows the decoded value and not the wanted one, so quantisation
                    // errors feed into the next prediction just as they do when decoding.
                    b = a;
                    a = s;
                    // Even samples fill the low half of a byte and odd ones the high half: sample
                    // 5 goes into the high half of byte 4.
                    frame[2 + static_cast<size_t>(n) / 2] |= static_cast<uint8_t>((nibble & 0xF) << ((n & 1) * 4));
                }
                if (error < bestError) {
                    bestError = error;
                    best = frame;
                    bestS1 = a;
                    bestS2 = b;
                }
            }
        out.insert(out.end(), best.begin(), best.end());
        // The winning trial's last two samples become the start of the next frame, and the
        // references carry them back to the caller.
        s1 = bestS1;
        s2 = bestS2;
    }
    return out;
}

// Builds the extra format bytes: two zero bytes, then the interleave as a 32-bit value in the
// host's byte order.
std::vector<uint8_t> Ps2Format(uint32_t interleave)
{
    std::vector<uint8_t> extra(6, 0);
    std::memcpy(extra.data() + 2, &interleave, 4);
    return extra;
}

// Builds an 8-byte chunk header, a four-character tag followed by a 32-bit size. The resize makes
// room for the size before it is copied in.
std::vector<uint8_t> Chunk(const char* tag, uint32_t size)
{
    std::vector<uint8_t> out(tag, tag + 4);
    out.resize(8);
    std::memcpy(out.data() + 4, &size, 4);
    return out;
}

TEST(AudioDecoderPcm, Ps2AdpcmMatchesLibavcodec)
{
    const int channels = 2;
    const uint32_t interleave = 0x100; // 16 frames a channel a block
    const int blocks = 6;
    std::vector<uint8_t> body;
    // Each channel needs its own two history values, kept at 2c and 2c + 1; sharing them would let
    // one tone disturb the other's prediction.
    std::vector<int32_t> history(2 * channels, 0);
    std::vector<std::vector<uint8_t>> perChannel(channels);
    for (int c = 0; c < channels; ++c) {
        std::vector<int16_t> tone;
        // 6 blocks x 16 frames x 28 samples are 2688 samples, which encode to 1536 bytes and fill
        // six blocks of 0x100 exactly.
        for (int n = 0; n < blocks * 16 * 28; ++n)
            tone.push_back(static_cast<int16_t>(9000 * std::sin(2 * M_PI * (400 + 300 * c) * n / 48000.0)));
        perChannel[static_cast<size_t>(c)] = EncodePs2Adpcm(tone, history[2 * c], history[2 * c + 1]);
    }
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < channels; ++c) {
            const auto& data = perChannel[static_cast<size_t>(c)];
            // The channels alternate by whole blocks: 0x100 bytes of the first, then 0x100 of the
            // second.
            body.insert(body.end(), data.begin() + b * interleave, data.begin() + (b + 1) * interleave);
        }
    // Oracle: libavcodec's decoder over the same blocks.
    Encoded oracleStream;
    oracleStream.rate = 48000;
    oracleStream.channels = channels;
    // One block of every channel, 512 bytes, is the unit by which libavcodec separates the
    // channels.
    oracleStream.blockAlign = static_cast<int>(channels * interleave);
    oracleStream.packets.push_back(body);
    const Decoded reference = DecodeReference("adpcm_psx", oracleStream);
    ASSERT_TRUE(reference.ok);

    std::vector<uint8_t> stream = Chunk("SShd", 0x18);
    // The header chunk's body is all zeros here, so the decoder must take the interleave from the
    // format bytes. The ADPCM data starts at byte 40: 8 + 24 for this chunk and 8 for the next tag
    // and size.
    stream.resize(stream.size() + 0x18, 0);
    const std::vector<uint8_t> bd = Chunk("SSbd", static_cast<uint32_t>(body.size()));
    stream.insert(stream.end(), bd.begin(), bd.end());
    stream.insert(stream.end(), body.begin(), body.end());
    std::vector<Packet> packets;
    // Pieces of 700 bytes cut through ADPCM frames: the first holds 40 header bytes, 41 whole
    // frames and 4 bytes of the next.
    for (size_t at = 0; at < stream.size(); at += 700) {
        Packet p;
        p.data.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + 700)));
        if (at == 0)
            p.start = 0;
        packets.push_back(std::move(p));
    }
    const CMediaType input = AudioInputType(TagGuid(0xF522), 48000, channels, 4, Ps2Format(interleave));
    const RunResult run = RunPackets(input, packets);
    ASSERT_EQ(run.connect, S_OK);
    std::vector<float> expected;
    // The filter's output is read as 16-bit here, so the reference goes through the same rounding.
    // A value already on the 16-bit grid is unchanged: -3 becomes -3.5 and truncates back to -3.
    for (float v : reference.samples)
        expected.push_back(To16(v) / 32768.0f);
    EXPECT_EQ(CountDifferences(ToFloats(run.bytes, 0), expected), 0u);
}

TEST(AudioDecoderPcm, Ps2PcmIsSilentBeforeItsBody)
{
    const uint32_t interleave = 0x40;
    std::vector<uint8_t> block(2 * interleave);
    for (size_t i = 0; i < block.size(); i += 2) {
        block[i] = 0x00;
        block[i + 1] = 0x10; // 4096
    }
    std::vector<uint8_t> data = block; // before 'SSbd': silence
    // The chunk gives its size as 0, yet the data after it must still be played.
    const std::vector<uint8_t> bd = Chunk("SSbd", 0);
    data.insert(data.end(), bd.begin(), bd.end());
    data.insert(data.end(), block.begin(), block.end());
    Packet p;
    p.data = data;
    p.start = 0;
    const RunResult run = RunPackets(AudioInputType(TagGuid(0xF521), 48000, 2, 16, Ps2Format(interleave)), {p});
    ASSERT_EQ(run.connect, S_OK);
    const std::vector<float> out = ToFloats(run.bytes, 0);
    // The 128 bytes before the tag and the 128 after it give 64 samples each, so 128 in all. The 8
    // bytes of tag and size must add none.
    ASSERT_EQ(out.size(), block.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i < out.size() / 2 ? 0.0f : 4096 / 32768.0f) << i;
}

TEST(AudioDecoderPcm, UnpackingEdges)
{
    std::vector<float> out;
    const uint8_t ten[10] = {0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0, 0x00, 0x12, 0x34};
    // Ten bytes hold two stereo frames and half of a third. Only the whole frames are used, and
    // the last 2 bytes are left for the caller.
    EXPECT_EQ(UnpackDvdLpcm(ten, 10, 2, 16, out), 8u);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
    // 20-bit mono: the nibble byte holds frame 1's low bits high, frame 2's low.
    const uint8_t twenty[5] = {0x00, 0x01, 0x00, 0x02, 0x3C};
    EXPECT_EQ(UnpackDvdLpcm(twenty, 5, 1, 20, out), 5u);
    // The last byte, 0x3C, is split: 3 extends the first sample to 0x130 and C the second to
    // 0x2C0, both on a 24-bit scale.
    EXPECT_EQ(out, (std::vector<float>{static_cast<float>((0x100 + 0x30) / 8388608.0),
                                       static_cast<float>((0x200 + 0xC0) / 8388608.0)}));
    // 24-bit three channels: runs of two samples, highs then lows, across the two frames.
    const uint8_t three24[18] = {0, 1, 0, 2, 1, 2, 0, 3, 0, 4, 3, 4, 0, 5, 0, 6, 5, 6};
    EXPECT_EQ(UnpackDvdLpcm(three24, 18, 3, 24, out), 18u);
    std::vector<float> expected;
    // Sample v has v both as its upper 16 bits and as its low byte, so 1 gives 257. A mix-up of
    // highs and lows would show at once.
    for (int v = 1; v <= 6; ++v)
        expected.push_back(static_cast<float>((v * 256 + v) / 8388608.0));
    EXPECT_EQ(out, expected);

    const ChannelLayout* three = HdmvLayout(4);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->mask, 0x7u);
    const uint8_t frame[9] = {0x40, 0, 0x20, 0, 0x10, 0, 0x7F, 0x7F, 0x55};
    // An odd channel count is padded to an even one in the stream. The 0x7F7F is that padding and
    // must not come out, and the single 0x55 is an incomplete frame, so 8 of 9 bytes are used.
    EXPECT_EQ(UnpackHdmvLpcm(frame, 9, 16, *three, out), 8u);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.25f, 0.125f}));
    // Codes without a layout return null, so callers have to test the pointer before they read the
    // mask.
    EXPECT_EQ(HdmvLayout(0), nullptr);
    EXPECT_EQ(HdmvLayout(2), nullptr);

    struct QtCase {
        QuickTimeKind kind;
        int bits;
        std::vector<uint8_t> bytes;
        float expected;
        size_t used;
    };
    // The first two rows hold the same byte: 0x80 is -1.0 as a signed sample and 0.0 as an
    // unsigned one. The third row has an odd byte left over, which must not be counted as used.
    const QtCase qt[] = {
        {QuickTimeKind::BigEndian, 8, {0x80}, -1.0f, 1},
        {QuickTimeKind::Raw, 8, {0x80}, 0.0f, 1},
        {QuickTimeKind::Raw, 16, {0x40, 0x00, 0x99}, 0.5f, 2},
        {QuickTimeKind::LittleEndian, 24, {0x00, 0x00, 0xC0}, -0.5f, 3},
        {QuickTimeKind::Raw, 24, {0x12, 0x34, 0x56}, 0.0f, 3}, // no such size: silence
    };
    for (const QtCase& c : qt) {
        EXPECT_EQ(UnpackQuickTime(c.kind, c.bits, c.bytes.data(), c.bytes.size(), out), c.used);
        // An unsupported size must still give a sample of silence, and reading the first element
        // needs one to exist.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], c.expected);
    }

    // Predictor 0 and shift 0 leave the nibble unscaled: the low half of byte 2 is 7, which gives
    // 0x7000 = 28672, or 0.875 of full range.
    uint8_t adpcm[16] = {0x00, 0x00, 0x07};
    int32_t s1 = 0, s2 = 0;
    float decoded[28];
    DecodePs2AdpcmFrame(adpcm, s1, s2, decoded);
    EXPECT_EQ(decoded[0], 0.875f);
    adpcm[0] = 0xF0; // predictor 15: silence, history kept
    // A history value other than zero shows whether the frame with the unknown predictor leaves it
    // alone or resets it.
    s1 = 100;
    DecodePs2AdpcmFrame(adpcm, s1, s2, decoded);
    EXPECT_EQ(decoded[0], 0.0f);
    EXPECT_EQ(s1, 100);
}

} // namespace
