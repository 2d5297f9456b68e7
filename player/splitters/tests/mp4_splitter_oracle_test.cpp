// Files written by the FFmpeg libraries, played through the MP4/MOV source filter and
// compared with libavformat's own packet list: payloads, times, sync flags and the codec
// parameters in the media types; metadata and chapters as the muxer wrote them.
#include "mp4_splitter_test_support.h"
#include "oracle_recipe.h"

#include "api/dshow_util.h"
#include "dshow/formats.h"
#include "testing/media_fixture.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>

namespace {

using namespace mp4_splitter_test;
using namespace test_media;
using splitter_test::Received;

// One row of the comparison: which encoders write the file and how the delivered audio must be
// compared. The name also becomes part of the test's name, so it has to be unique and hold only
// letters, digits or underscores.
struct OracleCase {
    const char* name;
    const char* file;
    const char* video;
    const char* audio;
    int audioRate, channels;
    bool audioRegrouped; // stored frame by frame: compare the bytes as a whole
    // Hands the two subtitle cues to the recipe; the other rows pass an empty list.
    bool textAndSecondVideo;
};

// GoogleTest finds this overload by argument type and prints the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const OracleCase& c, std::ostream* out)
{
    *out << c.name;
}

const OracleCase kCases[] = {
    {"Mp4H264Aac", "a.mp4", "libx264", "aac", 44100, 2, false, false},
    {"Mp4Mpeg4Mp3", "b.mp4", "mpeg4", "libmp3lame", 44100, 2, false, false},
    {"MovMjpegS16leMono", "c.mov", "mjpeg", "pcm_s16le", 8000, 1, true, false},
    {"MovMjpegS24be", "d.mov", "mjpeg", "pcm_s24be", 48000, 2, true, false},
    {"MovMjpegF32be", "e.mov", "mjpeg", "pcm_f32be", 44100, 2, true, false},
    {"MovAdpcmImaQt", "f.mov", "mjpeg", "adpcm_ima_qt", 22050, 2, false, false},
    {"MovAlac", "g.mov", "mpeg4", "alac", 44100, 2, false, false},
    {"Mp4Ac3", "h.mp4", "libx264", "ac3", 48000, 2, false, false},
    {"Mp4Eac3", "i.mp4", "libx264", "eac3", 48000, 2, false, false},
    {"ThreeGpH264Aac", "j.3gp", "libx264", "aac", 44100, 1, false, false},
    {"Mp4TextAndTwoVideos", "k.mp4", "libx264", "aac", 44100, 2, false, true},
};

// The packet list gives byte positions within the file, so the payload checks need the file as raw
// bytes; binary mode keeps line ends from being translated on Windows.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The parameter sets of an avcC record, each with its 16-bit length, as the decoders get them.
Bytes ParameterSets(const std::vector<uint8_t>& avcc)
{
    Bytes out;
    // The first five bytes hold the version, profile, compatibility, level and NAL length size.
    // The count of sequence parameter sets comes next, and after those sets the count of picture
    // parameter sets.
    size_t at = 5;
    for (int group = 0; group < 2 && at < avcc.size(); ++group) {
        // The top three bits of the first count byte are reserved and set, so 0xE1 means one set.
        int count = avcc[at++] & 0x1F;
        for (int i = 0; i < count && at + 2 <= avcc.size(); ++i) {
            size_t n = (size_t(avcc[at]) << 8) | avcc[at + 1];
            // The two length bytes are copied with the set: 00 04 and four bytes of data add six
            // bytes to the result, and the position moves on by the same six.
            out.insert(out.end(), avcc.begin() + long(at), avcc.begin() + long(at + 2 + n));
            at += 2 + n;
        }
    }
    return out;
}

// The result code is not looked at: after a failure the type stays empty, and the format checks of
// the caller reject it.
CMediaType FirstType(CBaseSplitterOutputPin* pin)
{
    CMediaType mt;
    pin->GetMediaType(0, &mt);
    return mt;
}

// Compares the first media type of a pin with what libavformat reports for the same stream. A
// failed ASSERT leaves only this function, so the calling test goes on to the next stream.
void CheckCodecParameters(const ListedStream& stream, CBaseSplitterOutputPin* pin)
{
    const CMediaType mt = FirstType(pin);
    const Bytes extradata(stream.extradata.begin(), stream.extradata.end());
    if (stream.type == AVMEDIA_TYPE_AUDIO) {
        // Has to hold before the cast below, which reads the format block as a WAVEFORMATEX.
        ASSERT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
        EXPECT_EQ(wfe->nSamplesPerSec, uint32_t(stream.sample_rate));
        EXPECT_EQ(wfe->nChannels, stream.channels);
        // WAVEFORMATEX takes 18 bytes, so the codec's own data starts right after it and runs to
        // the end of the block.
        const Bytes extra(mt.Format() + 18, mt.Format() + mt.FormatLength());
        if (stream.codec_id == AV_CODEC_ID_AAC || stream.codec_id == AV_CODEC_ID_ALAC)
            EXPECT_EQ(extra, extradata);
        if (stream.codec_id == AV_CODEC_ID_AAC)
            EXPECT_EQ(wfe->wFormatTag, 0xFF);
        if (stream.codec_id == AV_CODEC_ID_MP3)
            EXPECT_EQ(mt.subtype, FourCCGuid(0x55));
        // Both Dolby codecs are expected under the same subtype.
        if (stream.codec_id == AV_CODEC_ID_AC3 || stream.codec_id == AV_CODEC_ID_EAC3)
            EXPECT_EQ(mt.subtype, FourCCGuid(0x2000));
        if (stream.codec_id == AV_CODEC_ID_PCM_S16LE)
            EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    }
    if (stream.type == AVMEDIA_TYPE_VIDEO) {
        BITMAPINFOHEADER bih{};
        ASSERT_TRUE(GetBitmapInfoHeader(&mt, &bih));
        EXPECT_EQ(bih.biWidth, stream.width);
        // A negative height only marks a top-down picture, hence the absolute value.
        EXPECT_EQ(std::abs(bih.biHeight), stream.height);
        if (stream.codec_id == AV_CODEC_ID_H264) {
            EXPECT_EQ(mt.subtype, FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1')));
            auto* vih = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
            // In MPEG2VIDEOINFO the sequence header starts at byte 132: 112 bytes of
            // VIDEOINFOHEADER2 and five 32-bit fields come before it.
            EXPECT_EQ(Bytes(mt.Format() + 132, mt.Format() + 132 + vih->cbSequenceHeader), ParameterSets(stream.extradata));
            // The flags carry the size of the NAL length field, which avcC stores less one in the
            // low two bits of byte 4: 0xFF gives 3 + 1 = 4.
            EXPECT_EQ(vih->dwFlags, (stream.extradata[4] & 3u) + 1);
        }
        if (stream.codec_id == AV_CODEC_ID_MPEG4) {
            EXPECT_EQ(mt.subtype, FourCCGuid(MAKEFOURCC('m', 'p', '4', 'v')));
            // Compared up to the end of the format block, so stray bytes after the extradata would
            // fail as well.
            EXPECT_EQ(Bytes(mt.Format() + 132, mt.Format() + mt.FormatLength()), extradata);
        }
    }
}

class Mp4SplitterOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(Mp4SplitterOracle, PinsDeliverWhatThePacketListerFinds)
{
    const OracleCase& c = GetParam();
    // Encoders depend on how the FFmpeg libraries were built, so a missing one skips the row and
    // does not fail it.
    if (!HasEncoder(c.video) || !HasEncoder(c.audio))
        GTEST_SKIP() << "no encoder " << c.video << " or " << c.audio;
    TempFolder folder;
    const std::vector<SubtitleCue> cues = {{0.0, 0.3, "one"}, {0.4, 0.8, "two\nlines"}};
    const MediaRecipe recipe = mp4_test::OracleRecipe(c.video, c.audio, c.audioRate, c.channels,
                                                      c.textAndSecondVideo ? cues : std::vector<SubtitleCue>{});
    const std::string path = folder.File(c.file);
    WriteResult written = WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    PacketList listed = ListPackets(path);
    ASSERT_TRUE(listed) << listed.error;
    const Bytes file = ReadFile(path);

    // Owns the filter; the reference below and the pins collected from it are used only while this
    // object lives.
    Loaded loaded(path);
    ASSERT_EQ(loaded.result, S_OK);
    CMP4SourceFilter& filter = *loaded.filter;

    // Track ids are the stream numbers plus one; only the first video track plays.
    std::vector<CBaseSplitterOutputPin*> pins;
    // Runs parallel to pins: the stream number behind each pin, or -1 for the plain-text
    // companion, which has no stream of its own in the packet list.
    std::vector<int> streams;
    bool videoSeen = false;
    for (const ListedStream& stream : listed.streams) {
        CBaseSplitterOutputPin* pin = filter.FindOutputPin(DWORD(stream.index + 1));
        if (stream.type == AVMEDIA_TYPE_VIDEO) {
            // Expects a pin for the first video stream and none for later ones. The flag is set
            // only after this check, or the first would count as a repeat.
            EXPECT_EQ(pin != nullptr, !videoSeen) << "stream " << stream.index;
            videoSeen = true;
        } else {
            EXPECT_NE(pin, nullptr) << "stream " << stream.index;
        }
        if (!pin)
            continue;
        CheckCodecParameters(stream, pin);
        pins.push_back(pin);
        streams.push_back(stream.index);
        if (stream.type == AVMEDIA_TYPE_SUBTITLE) {
            // The companion's track id is the id of the text track with the mask's bits flipped.
            CBaseSplitterOutputPin* plain = filter.FindOutputPin(DWORD(stream.index + 1) ^ kMp4PlainTextTrackMask);
            ASSERT_NE(plain, nullptr);
            pins.push_back(plain);
            streams.push_back(-1);
        }
    }
    // The results come in the order of the pins, which lets the loop below use one index for both.
    const auto received = RunToEnd(filter, pins);
    ASSERT_EQ(received.size(), pins.size());

    for (size_t p = 0; p < pins.size(); ++p) {
        if (streams[p] < 0) {
            std::vector<std::string> texts;
            for (const Received& r : received[p])
                texts.push_back(AsText(r.data));
            EXPECT_EQ(texts, (std::vector<std::string>{"one", "two\nlines"}));
            continue;
        }
        const ListedStream& stream = listed.streams[size_t(streams[p])];
        const std::vector<ListedPacket> packets = listed.OfStream(streams[p]);
        const std::vector<Received>& got = received[p];
        SCOPED_TRACE("stream " + std::to_string(streams[p]));
        if (stream.type == AVMEDIA_TYPE_SUBTITLE) {
            // Gaps between cues are samples without text, which send nothing; the muxer's
            // opaque background gives each cue a box before its line, over the whole picture.
            ASSERT_EQ(got.size(), 4u);
            for (size_t i = 0; i < got.size(); ++i) {
                const std::string line = AsText(got[i].data);
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test. The second field is the layer: -1 puts the box beneath its line on
                // layer 0.
                EXPECT_EQ(line.rfind(i % 2 ? "0,0,Text,," : "0,-1,Text,,", 0), 0u) << line;
                if (i % 2 == 0)
                    EXPECT_NE(line.find("l 160 120"), std::string::npos) << line;
                // Box and line of the first cue start at 0, those of the second at 0.4 s, which is
                // 4000000 units of 100 ns.
                EXPECT_EQ(got[i].start, i < 2 ? 0 : 4000000);
            }
            continue;
        }
        // Packet boundaries differ here, so both sides are joined before comparing; this still
        // catches lost, repeated or reordered bytes.
        if (c.audioRegrouped && stream.type == AVMEDIA_TYPE_AUDIO) {
            Bytes expected, delivered;
            for (const ListedPacket& l : packets)
                expected.insert(expected.end(), file.begin() + l.position, file.begin() + l.position + l.size);
            for (const Received& r : got)
                delivered.insert(delivered.end(), r.data.begin(), r.data.end());
            EXPECT_EQ(delivered, expected);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.front().start, 0);
            auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(pins[p]->CurrentMediaType().Format());
            // A sixteenth of a second in whole frames: at 8000 Hz with 2-byte blocks that is 500
            // frames, or 1000 bytes.
            const size_t limit = size_t(wfe->nBlockAlign) * (wfe->nSamplesPerSec / 16);
            // Each frame's duration is truncated on its own: a packet ends at most one unit
            // per frame before the next begins.
            const REFERENCE_TIME slack = REFERENCE_TIME(limit / wfe->nBlockAlign);
            // The last packet holds what is left over and may be shorter, so it is not held to the
            // limit.
            for (size_t i = 0; i + 1 < got.size(); ++i) {
                ASSERT_EQ(got[i].data.size(), limit) << i;
                ASSERT_LE(got[i].stop, got[i + 1].start) << i;
                ASSERT_LE(got[i + 1].start - got[i].stop, slack) << i;
            }
            if (c.audioRate == 8000 && c.channels == 1) {
                EXPECT_EQ(limit, 1000u);
                // At 8000 Hz a frame is exactly 1250 units, so nothing is lost to truncation and
                // the duration can be compared exactly.
                EXPECT_EQ(got.front().stop - got.front().start, 500 * 1250);
            }
            continue;
        }
        ASSERT_EQ(got.size(), packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            const ListedPacket& l = packets[i];
            ASSERT_EQ(got[i].data, Bytes(file.begin() + l.position, file.begin() + l.position + l.size)) << i;
            // The start is compared with the presentation time, while packets keep the order in
            // which the lister found them.
            ASSERT_EQ(got[i].start, ToRefTime(l.pts, stream.time_base)) << i;
            ASSERT_EQ(got[i].sync, l.key) << i;
        }
    }
}

// Without the name generator the instances would be told apart only by their row number.
INSTANTIATE_TEST_SUITE_P(Files, Mp4SplitterOracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

TEST(Mp4SplitterMetadata, TagsAndChaptersAsTheMuxerWroteThem)
{
    TempFolder folder;
    MediaRecipe recipe;
    recipe.duration = 1.0;
    recipe.metadata = {{"title", "T"}, {"artist", "Ar"}, {"album", "A"}, {"track", "7"}, {"comment", "C"}};
    recipe.chapters = {{0.0, 0.5, "Opening"}, {0.5, 1.0, "Closing"}};
    recipe.audio.language = "fra";
    const std::string path = folder.File("tags.mp4");
    WriteResult written = WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    PacketList listed = ListPackets(path);
    ASSERT_TRUE(listed) << listed.error;
    ASSERT_EQ(listed.chapters.size(), 2u);

    Loaded loaded(path);
    ASSERT_EQ(loaded.result, S_OK);
    CMP4SourceFilter& filter = *loaded.filter;
    struct Case {
        LPCWSTR key;
        std::wstring value;
    };
    // The title property joins album, track number in two digits and title; artist and comment
    // pass through as they are.
    for (Case c : {Case{L"TITL", L"A - 07 - T"}, Case{L"AUTH", L"Ar"}, Case{L"DESC", L"C"}}) {
        BSTR value = nullptr;
        ASSERT_EQ(filter.GetProperty(c.key, &value), S_OK) << win::ToUtf8(c.key);
        EXPECT_EQ(std::wstring(value), c.value);
        // The caller owns the returned string. The check before this is an EXPECT, so the string
        // is freed even when the value is wrong.
        SysFreeString(value);
    }
    ASSERT_EQ(filter.GetChapterCount(), listed.chapters.size());
    for (DWORD i = 0; i < filter.GetChapterCount(); ++i) {
        REFERENCE_TIME time = -1;
        BSTR name = nullptr;
        ASSERT_EQ(filter.GetChapter(i, &time, &name), S_OK);
        EXPECT_EQ(win::ToUtf8(name), listed.chapters[i].second);
        // Filter times are in 100 ns units and the lister's in seconds, so the time is divided by
        // 1e7; a millisecond of rounding is allowed.
        EXPECT_NEAR(double(time) / 1e7, listed.chapters[i].first, 1e-3);
        SysFreeString(name);
    }
    // Track 2 is the second stream, here the audio whose language was set to fra above.
    CBaseSplitterOutputPin* audio = filter.FindOutputPin(2);
    ASSERT_NE(audio, nullptr);
    EXPECT_NE(std::wstring(audio->Name()).find(L" (fra)"), std::wstring::npos);
}

} // namespace
