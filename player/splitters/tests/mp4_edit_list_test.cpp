// Edit lists: every track on the movie's time line. Files written by the FFmpeg libraries
// are compared with libavformat reading them with their edit lists applied (times, the skew
// between sound and picture, durations, where a seek starts); crafted edit lists show what
// is honoured, what is ignored and that malformed ones are harmless.
#include "mp4_splitter_test_support.h"

#include "testing/media_fixture.h"
#include "win/text.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace mp4_splitter_test;
using namespace mp4_test;
using namespace test_media;
using splitter_test::Received;

// libavformat's duration of the file and, after a backward seek of the video stream to
// `seek`, the time of the first video packet it reads (100 ns).
struct AvTimes {
    REFERENCE_TIME duration = -1;
    REFERENCE_TIME videoAfterSeek = -1;
};

AvTimes ReadAvTimes(const std::string& path, REFERENCE_TIME seek)
{
    AvTimes times;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return times;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        times.duration = format->duration * 10;
        const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            const AVRational base = format->streams[video]->time_base;
            const int64_t ts = av_rescale_q(seek, AVRational{1, 10000000}, base);
            AVPacket* packet = av_packet_alloc();
            if (av_seek_frame(format, video, ts, AVSEEK_FLAG_BACKWARD) >= 0)
                while (av_read_frame(format, packet) >= 0) {
                    const bool found = packet->stream_index == video;
                    if (found)
                        times.videoAfterSeek = ToRefTime(packet->pts, base);
                    av_packet_unref(packet);
                    if (found)
                        break;
                }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    return times;
}

struct EditCase {
    const char* name;
    const char* file;
    MediaRecipe recipe;
};

void PrintTo(const EditCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<EditCase> EditCases()
{
    MediaRecipe bframes; // libx264's defaults give B-frames, so the video has an edit
    bframes.duration = 2.0;
    MediaRecipe late = bframes;
    late.container = "mov";
    late.audio.encoder = "pcm_s16le";
    late.audio.sample_rate = 48000;
    late.audio.start_offset = 0.48;
    MediaRecipe ac3 = bframes;
    ac3.audio.encoder = "ac3";
    ac3.audio.sample_rate = 48000;
    AudioRecipe mono;
    mono.sample_rate = 22050;
    mono.channels = 1;
    ac3.extra_audio.push_back(mono);
    MediaRecipe plain = bframes;
    plain.video.encoder = "mpeg4";
    plain.audio.present = false;
    return {{"Mp4H264BFramesAac", "a.mp4", bframes},
            {"MovAudioStartsLate", "b.mov", late},
            {"Mp4Ac3AndMonoAac", "c.mp4", ac3},
            {"Mp4Mpeg4WithoutEdits", "d.mp4", plain}};
}

class Mp4EditListOracle : public ::testing::TestWithParam<EditCase> {};

TEST_P(Mp4EditListOracle, TimesSkewDurationAndSeekAsLibavformatGivesThem)
{
    const EditCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.File(c.file);
    WriteResult written = WriteMedia(path, c.recipe);
    ASSERT_TRUE(written) << written.error;
    const PacketList listed = ListPackets(path);
    ASSERT_TRUE(listed) << listed.error;
    constexpr REFERENCE_TIME kSeek = 10000000;
    const AvTimes av = ReadAvTimes(path, kSeek);

    Loaded loaded(path);
    ASSERT_EQ(loaded.result, S_OK);
    CMP4SourceFilter& filter = *loaded.filter;
    std::vector<CBaseSplitterOutputPin*> pins;
    std::vector<const ListedStream*> streams;
    for (const ListedStream& stream : listed.streams)
        if (CBaseSplitterOutputPin* pin = filter.FindOutputPin(DWORD(stream.index + 1))) {
            pins.push_back(pin);
            streams.push_back(&stream);
        }
    ASSERT_FALSE(pins.empty());
    const auto received = RunToEnd(filter, pins);
    ASSERT_EQ(received.size(), pins.size());

    // Packet by packet; the first video and audio times give the skew of each reader.
    REFERENCE_TIME ourVideo = 0, ourAudio = 0, avVideo = 0, avAudio = 0;
    bool video = false, audio = false;
    for (size_t p = 0; p < pins.size(); ++p) {
        const ListedStream& stream = *streams[p];
        SCOPED_TRACE("stream " + std::to_string(stream.index));
        const std::vector<ListedPacket> packets = listed.OfStream(stream.index);
        const std::vector<Received>& got = received[p];
        if (stream.type == AVMEDIA_TYPE_AUDIO && stream.codec_id == AV_CODEC_ID_PCM_S16LE) {
            // Stored frame by frame and gathered: the first time is the one to match.
            ASSERT_FALSE(got.empty());
            EXPECT_LE(std::llabs(got.front().start - ToRefTime(packets.front().pts, stream.time_base)), 1);
        } else {
            ASSERT_EQ(got.size(), packets.size());
            for (size_t i = 0; i < packets.size(); ++i)
                ASSERT_LE(std::llabs(got[i].start - ToRefTime(packets[i].pts, stream.time_base)), 1) << i;
        }
        REFERENCE_TIME ours = got.front().start, theirs = ToRefTime(packets.front().pts, stream.time_base);
        for (size_t i = 0; i < got.size() && i < packets.size(); ++i) {
            ours = std::min(ours, got[i].start);
            theirs = std::min(theirs, ToRefTime(packets[i].pts, stream.time_base));
        }
        if (stream.type == AVMEDIA_TYPE_VIDEO && !video) {
            video = true;
            ourVideo = ours;
            avVideo = theirs;
        }
        if (stream.type == AVMEDIA_TYPE_AUDIO && !audio) {
            audio = true;
            ourAudio = ours;
            avAudio = theirs;
        }
    }
    if (video && audio)
        EXPECT_LE(std::llabs((ourVideo - ourAudio) - (avVideo - avAudio)), 1);

    LONGLONG duration = 0;
    ASSERT_EQ(filter.GetDuration(&duration), S_OK);
    EXPECT_LE(std::llabs(duration - av.duration), 1000) << duration << " against " << av.duration;

    // A seek to 1 s: the picture starts on the key frame libavformat's backward seek finds.
    for (size_t p = 0; p < pins.size(); ++p) {
        if (streams[p]->type != AVMEDIA_TYPE_VIDEO)
            continue;
        const auto seeked = RunToEnd(filter, {pins[p]}, kSeek);
        ASSERT_FALSE(seeked[0].empty());
        EXPECT_TRUE(seeked[0].front().sync);
        EXPECT_LE(std::llabs(seeked[0].front().start + kSeek - av.videoAfterSeek), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4EditListOracle, ::testing::ValuesIn(EditCases()),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// A track of five samples 0.1 s apart (media and movie scale 1000), with an edit list.
CraftTrack Edited(const Bytes& elst)
{
    CraftTrack t;
    t.entry = VisualEntry("jpeg", 64, 48);
    t.timeScale = 1000;
    for (uint32_t i = 0; i < 5; ++i)
        t.samples.push_back(U32(i));
    t.sampleDuration = 100;
    t.movieDuration = 500;
    t.edts = elst;
    return t;
}

struct Edit {
    uint64_t duration;
    int64_t mediaTime;
    uint16_t rate = 1;
};

Bytes Elst(uint8_t version, const std::vector<Edit>& edits, uint32_t declared = 0)
{
    Bytes entries;
    for (const Edit& e : edits)
        entries = Cat({entries, version == 1 ? Cat({U64(e.duration), U64(uint64_t(e.mediaTime))})
                                             : Cat({U32(uint32_t(e.duration)), U32(uint32_t(e.mediaTime))}),
                       U16(e.rate), U16(0)});
    return FullAtom("elst", version, 0, Cat({U32(declared ? declared : uint32_t(edits.size())), entries}));
}

} // namespace

TEST(Mp4EditList, OnlyTheFirstNonEmptyEditCountsAndMalformedListsAreHarmless)
{
    constexpr REFERENCE_TIME k = 1000000; // 0.1 s
    struct Case {
        const char* name;
        Bytes elst;
        REFERENCE_TIME first; // the first sample's time
        const char* note;     // what the log says, or nothing
    };
    const Case cases[] = {
        {"no edit list", {}, 0, nullptr},
        {"no entries", Elst(0, {}), 0, nullptr},
        {"an edit from 0.2 s: earlier samples before the start", Elst(0, {{300, 200}}), -2 * k, nullptr},
        {"version 1 with a leading empty edit of 0.5 s", Elst(1, {{500, -1}, {500, 0}}), 5 * k, nullptr},
        {"a count past the atom: the one entry there", Elst(0, {{400, 100}}, 1000), -1 * k, nullptr},
        {"a media time past the track", Elst(0, {{500, 100000}}), 0, "lies outside the media"},
        {"a media time below -1", Elst(0, {{500, -2}}), 0, "lies outside the media"},
        {"only empty edits", Elst(0, {{500, -1}}), 0, "without a non-empty edit"},
        {"three edits: the first non-empty one counts", Elst(0, {{300, -1}, {200, 100}, {100, 300}}), 2 * k,
         "1 later edit(s) ignored"},
        {"a media rate of 2", Elst(0, {{500, 100, 2}}), -1 * k, "rate 2.0 ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Splitter s;
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(s.Build(CraftMovie({Edited(c.elst)})), S_OK);
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (c.note)
            EXPECT_NE(log.find(c.note), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("edit"), std::string::npos) << log;
        const auto received = RunToEnd(*s.filter, {s.Pin(0)});
        ASSERT_EQ(received[0].size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(received[0][i].start, c.first + REFERENCE_TIME(i) * k) << i;
            EXPECT_EQ(received[0][i].preroll, received[0][i].start < 0) << i;
        }
        // Key frames sit on the same line.
        UINT count = 8;
        REFERENCE_TIME keys[8] = {};
        if (SUCCEEDED(s->GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, keys, &count)) && count > 0)
            EXPECT_EQ(keys[0], c.first);
    }
}

TEST(Mp4EditList, ASeekLooksUpTheMediaTimeBehindTheMovieTime)
{
    // Leading 0.5 s empty, then the media from 0.1 s: movie time 0.75 s is media time 0.35 s.
    CraftTrack t = Edited(Elst(0, {{500, -1}, {500, 100}}));
    t.sync = {1, 3, 5};
    Splitter s;
    ASSERT_EQ(s.Build(CraftMovie({t})), S_OK);
    const auto received = RunToEnd(*s.filter, {s.Pin(0)}, 7500000);
    ASSERT_EQ(received[0].size(), 3u); // from the key frame before sample 3
    EXPECT_EQ(received[0][0].data, U32(2));
    EXPECT_EQ(received[0][0].start + 7500000, 5000000 + 1000000);
}
