// The decoder's sample flow: running time and resynchronisation, type changes, the
// Dolby family's scanner, and crafted input that must neither crash nor hang.
#include "audio_formats.h"
#include "audio_realaudio.h"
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

// 'twos' 16-bit stereo: 4 bytes a frame, so a 4800-frame sample lasts 100 ms at 48 kHz.
Packet Pcm(size_t frames, std::optional<REFERENCE_TIME> start, int16_t value = 0x1000)
{
    // Writes the high byte first, as 'twos' is big-endian, and puts the same value in both
    // channels. 480 frames make 10 ms, or 100,000 time units; a start of nullopt leaves the packet
    // untimed.
    Packet p;
    for (size_t i = 0; i < frames * 2; ++i) {
        p.data.push_back(static_cast<uint8_t>(value >> 8));
        p.data.push_back(static_cast<uint8_t>(value));
    }
    p.start = start;
    return p;
}

CMediaType Twos() { return AudioInputType(CodeGuid("twos"), 48000, 2, 16); }

TEST(AudioDecoder, ResyncOnlyBeyondOneHundredMilliseconds)
{
    struct Case {
        REFERENCE_TIME secondAt;
        REFERENCE_TIME expectedStart;
    };
    // The first sample ends at 1,000,000 (100 ms); the second starts 1,000,000 or
    // 1,000,001 away from that running time.
    for (const Case& c : {Case{2000000, 1000000}, Case{2000001, 2000001}, Case{1000000 - 1000000, 1000000},
                          Case{-1, -1}}) {
        const RunResult run = RunPackets(Twos(), {Pcm(4800, 0), Pcm(480, c.secondAt)});
        // The count is asserted first because samples[1] does not exist in the dropped case.
        ASSERT_EQ(run.samples.size(), c.expectedStart < 0 ? 1u : 2u) << c.secondAt;
        if (c.expectedStart >= 0) {
            EXPECT_EQ(run.samples[1].start, c.expectedStart) << c.secondAt;
        }
    }
}

TEST(AudioDecoder, DiscontinuitiesAndNegativeStarts)
{
    // Without a time, a packet after a discontinuity has no place on the timeline, unlike an
    // untimed packet in an unbroken stream, which simply follows on.
    Packet untimed = Pcm(480, std::nullopt);
    untimed.discontinuity = true;
    Packet restart = Pcm(480, 5000000);
    restart.discontinuity = true;
    // The first block lasts 10 ms from -100,000 and so ends at 0, wholly before the segment. The
    // 100 ms block then takes the running time to 1,000,000, and the restart at 5,000,000 is far
    // enough away to set it anew.
    const RunResult run = RunPackets(Twos(), {Pcm(480, -100000), Pcm(4800, 0), untimed, restart});
    // The block before zero is dropped, the untimed discontinuity too; the flag reaches
    // the next delivered sample.
    ASSERT_EQ(run.samples.size(), 2u);
    EXPECT_EQ(run.samples[0].start, 0);
    EXPECT_FALSE(run.samples[0].discontinuity);
    EXPECT_EQ(run.samples[1].start, 5000000);
    EXPECT_TRUE(run.samples[1].discontinuity);
}

TEST(AudioDecoder, SampleFormatChangesTheNextSampleOnly)
{
    // The chain is driven by hand because the format has to change between two pushes while the
    // stream runs.
    AudioChain chain;
    ASSERT_EQ(chain.Connect(Twos()), S_OK);
    ASSERT_EQ(chain.Start(), S_OK);
    chain.Push(Pcm(480, 0));
    chain.Decoder().SetSampleFormat(1);
    chain.Push(Pcm(480, 100000));
    chain.Push(Pcm(480, 200000));
    chain.Stop();
    const std::vector<Delivered> samples = chain.Samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_FALSE(samples[0].newFormat);
    // Asserted, not expected, because the optional is dereferenced below. The type goes with the
    // first sample that uses it and is not repeated on the next.
    ASSERT_TRUE(samples[1].newFormat);
    EXPECT_FALSE(samples[2].newFormat);
    // 480 frames of two channels at 3 bytes a value, so sample format 1 is 24-bit and the change
    // has already reached this sample's data.
    EXPECT_EQ(samples[1].bytes.size(), 480u * 2 * 3);
    EXPECT_EQ(MaskOf(*samples[1].newFormat), 0x3u);
}

TEST(AudioDecoder, SurroundAacProposesStereoThenSwitches)
{
    const Encoded stream = EncodeTones("aac", 48000, 6, 0.2, AV_CH_LAYOUT_5POINT1_BACK);
    ASSERT_TRUE(stream.ok);
    // The encoder's extradata goes into the input type, since these raw AAC frames do not carry
    // their own configuration.
    const RunResult run = RunPackets(AudioInputType(TagGuid(0x00FF), 48000, 6, 0, stream.extradata),
                                     TimedPackets(stream.packets, stream.frameSize, 48000));
    ASSERT_EQ(run.connect, S_OK);
    // The type agreed at connection is still stereo; the real channel count is announced with the
    // first sample, which has to carry the new type before any six-channel data is read.
    EXPECT_EQ(Wave(run.output).nChannels, 2);
    ASSERT_FALSE(run.samples.empty());
    ASSERT_TRUE(run.samples[0].newFormat);
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, run.samples[0].newFormat->data(), sizeof(wfx));
    EXPECT_EQ(wfx.nChannels, 6);
    EXPECT_EQ(MaskOf(*run.samples[0].newFormat), 0x3Fu);
}

TEST(AudioDecoder, PassThroughProposesTheBurstType)
{
    struct Case {
        GUID subtype;
        int family;
        WORD tag;
    };
    // The last two cases stay PCM for different reasons. TrueHD belongs to family 0 but is decoded
    // even with pass-through chosen, while DTS belongs to family 1, so a choice made for family 0
    // does not touch it.
    for (const Case& c : {Case{MEDIASUBTYPE_DOLBY_AC3, 0, 0x0092}, Case{TagGuid(0x2001), 1, 0x0092},
                          Case{kSubtypeTrueHd, 0, WAVE_FORMAT_PCM}, Case{kSubtypeDts, 0, WAVE_FORMAT_PCM}}) {
        AudioChain chain;
        ASSERT_EQ(chain.Connect(AudioInputType(c.subtype, 48000, 6, 0),
                                [&](IMpaDecFilter& f) { f.SetSpeakerConfig(c.family, -1); }),
                  S_OK);
        EXPECT_EQ(Wave(chain.OutputType()).wFormatTag, c.tag);
        // The burst type has two channels whatever the stream holds: here the input type says 6.
        EXPECT_EQ(Wave(chain.OutputType()).nChannels, 2);
    }
}

// --- the Dolby family's scanner --------------------------------------------------------

std::vector<Packet> Concatenated(const std::vector<const Encoded*>& streams, size_t perSample)
{
    // All frames are put in one list before they are grouped, so a packet can hold the end of one
    // stream and the start of the next. That makes the scanner change kind inside a packet.
    std::vector<std::vector<uint8_t>> frames;
    for (const Encoded* s : streams)
        frames.insert(frames.end(), s->packets.begin(), s->packets.end());
    std::vector<Packet> packets;
    for (size_t i = 0; i < frames.size(); i += perSample) {
        Packet p;
        for (size_t k = i; k < std::min(frames.size(), i + perSample); ++k)
            p.data.insert(p.data.end(), frames[k].begin(), frames[k].end());
        // Only the first packet is timed; the rest follow the running time.
        if (i == 0)
            p.start = 0;
        packets.push_back(std::move(p));
    }
    return packets;
}

TEST(AudioDecoder, DolbyScannerFollowsTheFamily)
{
    const Encoded ac3 = EncodeTones("ac3", 48000, 2, 0.2, AV_CH_LAYOUT_STEREO);
    const Encoded eac3 = EncodeTones("eac3", 48000, 2, 0.2, AV_CH_LAYOUT_STEREO);
    const Encoded truehd = EncodeTones("truehd", 48000, 2, 0.2, AV_CH_LAYOUT_STEREO);
    const Encoded mlp = EncodeTones("mlp", 48000, 2, 0.2, AV_CH_LAYOUT_STEREO);
    ASSERT_TRUE(ac3.ok && eac3.ok && truehd.ok && mlp.ok);
    struct Case {
        const char* what;
        std::vector<const Encoded*> streams;
        int kind;
        // Null where no single reference decoder fits the joined streams; the test then compares
        // the amount of output only.
        const char* oracle;
        const Encoded* oracleStream;
    };
    const Case cases[] = {
        {"AC-3 then E-AC-3", {&ac3, &eac3}, KindEac3, nullptr, nullptr},
        {"TrueHD", {&truehd}, KindTrueHd, "truehd", &truehd},
        {"MLP", {&mlp}, KindMlp, "mlp", &mlp},
    };
    for (const Case& c : cases) {
        // Each case connects with the AC-3 subtype, so the kind reported afterwards must come from
        // the sync words in the data and not from the media type.
        const RunResult run = RunPackets(AudioInputType(MEDIASUBTYPE_DOLBY_AC3, 48000, 2, 0), Concatenated(c.streams, 4));
        ASSERT_EQ(run.connect, S_OK) << c.what;
        EXPECT_EQ(run.streamKind, c.kind) << c.what;
        if (c.oracle) {
            const Decoded reference = DecodeReference(c.oracle, *c.oracleStream);
            ASSERT_TRUE(reference.ok);
            const std::vector<float> ours = ToFloats(run.bytes, 0);
            EXPECT_EQ(ours.size(), reference.samples.size()) << c.what;
            size_t worst = 0;
            // Compared on the 16-bit scale, where rounding may differ by one step. The loop stops
            // at the shorter of the two, as the size check above does not end the test.
            for (size_t i = 0; i < ours.size() && i < reference.samples.size(); ++i)
                worst = std::max<size_t>(worst, static_cast<size_t>(std::abs(To16(ours[i]) - To16(reference.samples[i]))));
            EXPECT_LE(worst, 1u) << c.what;
        } else {
            // Both codecs give 1536 samples a frame here, in two channels, so this total shows
            // that no frame was lost where the streams meet.
            EXPECT_EQ(ToFloats(run.bytes, 0).size(), (ac3.packets.size() + eac3.packets.size()) * 1536 * 2) << c.what;
        }
    }
}

TEST(AudioDecoder, LosslessKindHoldsUntilANewSegment)
{
    const Encoded mlp = EncodeTones("mlp", 48000, 2, 0.1, AV_CH_LAYOUT_STEREO);
    const Encoded ac3 = EncodeTones("ac3", 48000, 2, 0.1, AV_CH_LAYOUT_STEREO);
    ASSERT_TRUE(mlp.ok && ac3.ok);
    AudioChain chain;
    ASSERT_EQ(chain.Connect(AudioInputType(MEDIASUBTYPE_DOLBY_AC3, 48000, 2, 0)), S_OK);
    ASSERT_EQ(chain.Start(), S_OK);
    for (const Packet& p : Concatenated({&mlp}, 4))
        chain.Push(p);
    // The kind is now fixed as MLP, which is the state the AC-3 packets below run into.
    EXPECT_EQ(chain.Decoder().GetAc3StreamMode(), KindMlp);
    // AC-3 frames while the kind holds are taken for MLP and give nothing.
    const size_t before = chain.Bytes().size();
    for (const Packet& p : Concatenated({&ac3}, 2))
        chain.Push(p);
    EXPECT_EQ(chain.Decoder().GetAc3StreamMode(), KindMlp);
    chain.NewSegment();
    // The new segment clears the kind at once, before any data arrives, and so lets the scanner
    // choose again.
    EXPECT_EQ(chain.Decoder().GetAc3StreamMode(), KindNone);
    // Taken after the new segment, so that growth beyond it can come only from the AC-3 packets
    // pushed next.
    const size_t held = chain.Bytes().size();
    for (const Packet& p : Concatenated({&ac3}, 2))
        chain.Push(p);
    EXPECT_EQ(chain.Decoder().GetAc3StreamMode(), KindAc3);
    EXPECT_GT(chain.Bytes().size(), held);
    EXPECT_GE(held, before);
    chain.Stop();
}

TEST(AudioDecoder, NewSegmentStartsAfresh)
{
    const Encoded stream = EncodeTones("mp2", 48000, 2, 0.5, AV_CH_LAYOUT_STEREO);
    ASSERT_TRUE(stream.ok);
    const size_t half = stream.packets.size() / 2;
    // Copied whole to keep the rate and the other stream properties; only the packets are
    // replaced. Decoding the second half alone gives what a decoder without any history would
    // produce.
    Encoded second = stream;
    second.packets.assign(stream.packets.begin() + static_cast<std::ptrdiff_t>(half), stream.packets.end());
    const Decoded reference = DecodeReference("mp2float", second);
    ASSERT_TRUE(reference.ok);
    AudioChain chain;
    ASSERT_EQ(chain.Connect(AudioInputType(TagGuid(0x0050), 48000, 2, 0)), S_OK);
    ASSERT_EQ(chain.Start(), S_OK);
    // Part of the first half, a frame cut in the middle, then a seek to the second half.
    const std::vector<Packet> packets = TimedPackets(stream.packets, stream.frameSize, 48000);
    for (size_t i = 0; i < half / 2; ++i)
        chain.Push(packets[i]);
    // A copy is cut, leaving the packet list as it was. The half frame leaves bytes waiting in the
    // decoder; if they outlived the new segment, they would be joined to the next packet and spoil
    // its first frame.
    Packet cut = packets[half / 2];
    cut.data.resize(cut.data.size() / 2);
    chain.Push(cut);
    chain.NewSegment();
    // Counted after the new segment, so that the samples from this index on belong to the second
    // half.
    const size_t before = chain.Samples().size();
    for (size_t i = half; i < packets.size(); ++i)
        chain.Push(packets[i]);
    chain.EndOfStream();
    chain.Stop();
    const std::vector<Delivered> samples = chain.Samples();
    ASSERT_GT(samples.size(), before);
    // The first sample takes its packet's own time and does not continue from where the first half
    // stopped.
    EXPECT_EQ(samples[before].start, *packets[half].start);
    std::vector<uint8_t> after;
    for (size_t i = before; i < samples.size(); ++i)
        after.insert(after.end(), samples[i].bytes.begin(), samples[i].bytes.end());
    const std::vector<float> ours = ToFloats(after, 0);
    // Asserted because the loop below indexes both vectors up to this size.
    ASSERT_EQ(ours.size(), reference.samples.size());
    int worst = 0;
    // Filter history left over from the first half would show here, in the first frames after the
    // seek.
    for (size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(To16(ours[i]) - To16(reference.samples[i])));
    EXPECT_LE(worst, 1);
}

TEST(AudioDecoder, FalseSyncWordsAreSkipped)
{
    const Encoded ac3 = EncodeTones("ac3", 48000, 2, 0.2, AV_CH_LAYOUT_STEREO);
    ASSERT_TRUE(ac3.ok);
    std::vector<Packet> packets = Concatenated({&ac3}, 2);
    // A sync word whose header liba52 refuses, then junk, before the first frame.
    const std::vector<uint8_t> junk = {0x0B, 0x77, 0xFF, 0xFF, 0xFF, 0x40, 0xFF, 0x00, 0x0B, 0x77, 0x01};
    packets[0].data.insert(packets[0].data.begin(), junk.begin(), junk.end());
    const RunResult run = RunPackets(AudioInputType(MEDIASUBTYPE_DOLBY_AC3, 48000, 2, 0), packets);
    // The full count is required: the junk may cost no frame, not even the first.
    EXPECT_EQ(ToFloats(run.bytes, 0).size(), ac3.packets.size() * 1536 * 2);
}

// --- crafted input ---------------------------------------------------------------------

std::vector<uint8_t> Noise(size_t size, uint32_t seed)
{
    // A linear congruential generator: the same seed gives the same bytes on each run, so a crash
    // can be repeated. Unsigned arithmetic wraps by definition, and bits 16 to 23 are taken
    // because the lowest bits of such a generator repeat after short periods.
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return out;
}

TEST(AudioDecoder, CraftedInputNeitherCrashesNorHangs)
{
    // The extra data for the 0xF521 and 0xF522 types: the interleave of 16 lies at offset 2, which
    // is not aligned for a 32-bit value, hence the memcpy.
    std::vector<uint8_t> ps2(6, 0);
    const uint32_t interleave = 16;
    std::memcpy(ps2.data() + 2, &interleave, 4);
    // A RealAudio header (version 4) with a "genr" interleaver of sub-packet size 0.
    std::vector<uint8_t> real(80, 0);
    std::memcpy(real.data(), "\x2E\x72\x61\xFD", 4);
    real[5] = 4;
    // The sub-packet size at bytes 44 and 45 is left at 0. The interleaver divides the frame into
    // sub-packets, so the header must be refused before that division.
    real[25] = 0; real[27] = 100; // coded frame size 100
    real[41] = 6;                  // sub-packet height 6
    real[56] = 4;
    std::memcpy(real.data() + 57, "genr", 4);
    std::vector<CMediaType> types;
    for (const InputType& t : InputTypes())
        types.push_back(AudioInputType(t.subtype, 48000, 2, 16, t.subtype == TagGuid(0xF521) || t.subtype == TagGuid(0xF522) ? ps2 : std::vector<uint8_t>{},
                                       0, 0, *t.major));
    // Must stay the last type added, as the check on refused.back() below depends on it.
    types.push_back(AudioInputType(CodeGuid("COOK"), 44100, 2, 16, real));
    std::vector<GUID> refused;
    for (const CMediaType& type : types) {
        std::vector<Packet> packets;
        for (uint32_t k = 0; k < 12; ++k) {
            Packet p;
            // Sizes run from 37 to 3458 bytes, and the seed mixes the packet number with the
            // subtype, so that types do not all see the same noise.
            p.data = Noise(37 + k * 311, k * 7919 + static_cast<uint32_t>(type.subtype.Data1));
            // Packets 0, 3, 6 and 9 are timed and the others are not, which mixes
            // resynchronisation with running time.
            if (k % 3 == 0)
                p.start = k * 100000;
            p.syncPoint = k % 2 == 0;
            packets.push_back(std::move(p));
        }
        // Crafted structures inside the noise: a huge 'SShd', predictor 15, sync words.
        std::memcpy(packets[1].data.data(), "SShd\xFF\xFF\xFF\x7F", 8);
        // The patched packets are numbers 1, 2, 4, 5 and 6; the smallest has 37 + 311 = 348 bytes,
        // so each patch lies within its data.
        packets[2].data[0] = 0xF5;
        std::memcpy(packets[4].data.data(), "\x0B\x77\x00\x00\x00\x40", 6);
        std::memcpy(packets[5].data.data() + 4, "\xF8\x72\x6F\xBA", 4);
        std::memcpy(packets[6].data.data(), "\x7F\xFE\x80\x01", 4);
        // The output is not checked: returning from this call at all is the test, and a refused
        // connection is only noted.
        const RunResult run = RunPackets(type, packets);
        if (FAILED(run.connect))
            refused.push_back(type.subtype);
    }
    // Refused at connection: the RealAudio header with sub-packet size 0 (the last type),
    // the codecs that cannot open without their header, and 16-bit "float".
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back(), CodeGuid("COOK"));
    // This list is the limit of what may be refused, not a demand that each of them is; a type
    // that begins to refuse its connection without being listed fails here.
    for (const GUID& g : refused)
        EXPECT_TRUE(g == kSubtypeVorbis || g == MEDIASUBTYPE_IEEE_FLOAT || g == CodeGuid("AMVA") || g == CodeGuid("28_8") ||
                    g == CodeGuid("ATRC") || g == CodeGuid("COOK") || g == CodeGuid("alac") || g == CodeGuid("ALS "))
            << std::hex << g.Data1;

    // Truncated frames of every family end the stream cleanly.
    for (const char* encoder : {"ac3", "eac3", "dca", "truehd", "mp2", "aac", "flac"}) {
        const Encoded stream = EncodeTones(encoder, 48000, 2, 0.1, AV_CH_LAYOUT_STEREO);
        ASSERT_TRUE(stream.ok) << encoder;
        std::vector<Packet> packets = TimedPackets(stream.packets, stream.frameSize, 48000);
        // Each frame keeps its first two thirds, so its header still announces more bytes than
        // follow. A decoder that waits for the rest takes it from the next packet's frame.
        for (Packet& p : packets)
            p.data.resize(p.data.size() * 2 / 3);
        // The last branch stands for "flac"; an encoder added to the list above needs a branch of
        // its own.
        const GUID subtype = std::string(encoder) == "ac3"    ? MEDIASUBTYPE_DOLBY_AC3
                             : std::string(encoder) == "eac3" ? kSubtypeEac3
                             : std::string(encoder) == "dca"  ? kSubtypeDts
                             : std::string(encoder) == "truehd" ? kSubtypeTrueHd
                             : std::string(encoder) == "mp2"  ? TagGuid(0x0050)
                             : std::string(encoder) == "aac"  ? TagGuid(0x00FF)
                                                              : kSubtypeFlacFramed;
        const RunResult run = RunPackets(AudioInputType(subtype, 48000, 2, 16, stream.extradata), packets);
        // Connecting must work, since the type itself is sound; how much a cut stream still yields
        // is left open.
        EXPECT_EQ(run.connect, S_OK) << encoder;
    }
}

// A RealAudio header of `version` with the fields the decoder reads.
std::vector<uint8_t> RealHeader(int version, const std::vector<uint8_t>& codecData)
{
    // Version 5 has its fields at fixed offsets, so all 74 bytes are laid out here. Version 4 ends
    // in strings that carry a length byte, so the vector stops at offset 56, the first such byte,
    // and grows from there.
    std::vector<uint8_t> h(version == 5 ? 74 : 57, 0);
    std::memcpy(h.data(), "\x2E\x72\x61\xFD", 4);
    h[5] = static_cast<uint8_t>(version);
    h[23] = 2;                      // flavor
    // Multi-byte fields are big-endian: byte 26 is the second lowest of the size's four, so 0x01
    // there means 0x100.
    h[26] = 0x01;                   // coded frame size 0x100
    h[41] = 4;                      // sub-packet height
    h[45] = 0x40;                   // sub-packet size
    if (version == 4) {
        h[56] = 4;                  // interleaver id, then a second string
        h.insert(h.end(), {'g', 'e', 'n', 'r', 4, 'c', 'o', 'o', 'k', 0, 0, 0});
    } else {
        // In version 5 the interleaver id has no length byte in front of it.
        std::memcpy(h.data() + 62, "genr", 4);
    }
    // The codec data's length is written as four bytes, highest first: 3 bytes of data give 0, 0,
    // 0, 3.
    for (int i = 3; i >= 0; --i)
        h.push_back(static_cast<uint8_t>(codecData.size() >> (8 * i)));
    h.insert(h.end(), codecData.begin(), codecData.end());
    return h;
}

TEST(AudioDecoder, RealAudioHeaders)
{
    const std::vector<uint8_t> data = {9, 8, 7};
    for (int version : {4, 5}) {
        RealAudioParams params;
        std::vector<uint8_t> codecData;
        ASSERT_TRUE(ParseRealAudioHeader(RealHeader(version, data), params, codecData)) << version;
        EXPECT_EQ(params.flavor, 2);
        EXPECT_EQ(params.codedFrameSize, 0x100);
        EXPECT_EQ(params.subPacketHeight, 4);
        EXPECT_EQ(params.subPacketSize, 0x40);
        EXPECT_EQ(params.interleaver, kInterleaverGenr);
        EXPECT_EQ(codecData, data);
        EXPECT_TRUE(RealAudioUsable(params));
        // Height times coded frame size: 4 * 0x100 = 0x400. The sub-packet size has no part in it.
        EXPECT_EQ(SuperBlockSize(params), 0x400u);
    }
    RealAudioParams params;
    std::vector<uint8_t> codecData;
    std::vector<uint8_t> three = RealHeader(4, data);
    // The rest of the header is still valid, so the version byte alone causes the refusal.
    three[5] = 3;
    EXPECT_FALSE(ParseRealAudioHeader(three, params, codecData));
    // Cut anywhere, the header is refused, never read past.
    const std::vector<uint8_t> whole = RealHeader(4, data);
    // The sizes run from 0 to one byte short of the whole, which cuts through the fixed fields,
    // both strings, the length and the codec data. Each prefix is a vector of just that size, so a
    // memory checker would notice a read beyond it.
    for (size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(ParseRealAudioHeader(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)),
                                          params, codecData))
            << size;
}

TEST(AudioDecoder, RealAudioSuperBlocks)
{
    // genr: sub-packet size 2, height 2, frame size 4: rows interleave into alternate halves.
    RealAudioParams genr;
    genr.interleaver = kInterleaverGenr;
    genr.subPacketSize = 2;
    genr.subPacketHeight = 2;
    genr.codedFrameSize = 4;
    ASSERT_TRUE(RealAudioUsable(genr));
    // Two rows of 4 bytes hold the sub-packets {1,2} {3,4} and {5,6} {7,8}. The output takes the
    // first sub-packet of each row, then the second of each.
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> out;
    Deinterleave(genr, in, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 5, 6, 3, 4, 7, 8}));
    // Size 0 would divide by zero, height 0 would give an empty super-block, and size 3 does not
    // divide the frame of 4 into whole sub-packets.
    for (auto bad : {std::array<int, 3>{0, 2, 4}, std::array<int, 3>{2, 0, 4}, std::array<int, 3>{3, 2, 4}}) {
        RealAudioParams p = genr;
        p.subPacketSize = bad[0];
        p.subPacketHeight = bad[1];
        p.codedFrameSize = bad[2];
        EXPECT_FALSE(RealAudioUsable(p)) << bad[0] << " " << bad[1] << " " << bad[2];
    }
    // sipr: a super-block of 96 bytes has blocks of 2 nibbles, one byte each; pair (0, 63)
    // swaps bytes 0 and 63.
    RealAudioParams sipr;
    sipr.interleaver = kInterleaverSipr;
    // The super-block is 1 * 96 bytes, or 192 nibbles; 2 nibbles a block make 96 blocks. The
    // sub-packet size is not set, as sipr's blocks follow from the super-block.
    sipr.subPacketHeight = 1;
    sipr.codedFrameSize = 96;
    std::vector<uint8_t> block(96);
    // Each byte holds its own index, so a value in the output tells where it came from.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i);
    // The same vector served the 8-byte genr block, so Deinterleave has to resize it to 96 for the
    // reads below to be in range.
    Deinterleave(sipr, block.data(), out);
    EXPECT_EQ(out[0], 63);
    EXPECT_EQ(out[63], 0);
    EXPECT_EQ(out[4], 4); // block 4 is in no pair
}

} // namespace
