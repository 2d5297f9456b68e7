// Files written by the FFmpeg libraries, read by the library and by libavformat's packet
// lister: every sample's place, size and times agree, also with the movie header
// compressed.
#include "atom_builder.h"
#include "oracle_recipe.h"

#include "testing/media_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <ostream>

using namespace mp4_test;
using namespace test_media;

namespace
{

// The atom library reads the sample tables as they stand: compared without the edit lists.
PacketListOptions RawTables()
{
    PacketListOptions options;
    options.ignore_editlist = true;
    return options;
}

struct OracleCase
{
    const char* name;
    const char* file;
    const char* video;
    const char* audio;
    int audio_rate;
    bool audio_by_chunk; // the lister reads these by chunk: compare totals
    bool text_and_second_video;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OracleCase; without it failures print the parameter as raw bytes.
void PrintTo(const OracleCase& c, std::ostream* out)
{
    *out << c.name;
}

const OracleCase kCases[] = {
    {"Mp4H264Aac", "a.mp4", "libx264", "aac", 44100, false, false},
    {"Mp4Mpeg4Mp3", "b.mp4", "mpeg4", "libmp3lame", 44100, false, false},
    {"MovMjpegS16le", "c.mov", "mjpeg", "pcm_s16le", 8000, true, false},
    {"MovMjpegS24be", "d.mov", "mjpeg", "pcm_s24be", 48000, true, false},
    {"MovMjpegF32be", "e.mov", "mjpeg", "pcm_f32be", 44100, true, false},
    {"MovAdpcmImaQt", "f.mov", "mjpeg", "adpcm_ima_qt", 22050, true, false},
    {"MovAlac", "g.mov", "mpeg4", "alac", 44100, false, false},
    {"Mp4Ac3", "h.mp4", "libx264", "ac3", 48000, false, false},
    {"Mp4Eac3", "i.mp4", "libx264", "eac3", 48000, false, false},
    {"ThreeGpH264Aac", "j.3gp", "libx264", "aac", 44100, false, false},
    {"Mp4TextAndTwoVideos", "k.mp4", "libx264", "aac", 44100, false, true},
};

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file with its top-level 'moov' replaced by a zlib-compressed one of the same size
// (padded with 'free'), so that chunk offsets stay right.
Bytes CompressMoov(const Bytes& file)
{
    // Walks the top-level atoms by their 32-bit sizes. A size below 8, which includes the markers
    // 0 and 1, or one past the end stops the search with an empty result, as does a file without
    // moov.
    size_t at = 0;
    while (at + 8 <= file.size())
    {
        uint32_t size = MP4_LoadUInt32BE(&file[at]);
        if (size < 8 || at + size > file.size())
            break;
        if (std::string(file.begin() + at + 4, file.begin() + at + 8) == "moov")
        {
            uLongf packed_size = compressBound(size);
            Bytes packed(packed_size);
            if (compress(packed.data(), &packed_size, &file[at], size) != Z_OK)
                return {};
            packed.resize(packed_size);
            Bytes cmov = Atom("moov", Atom("cmov", Cat({Atom("dcom", Text("zlib")),
                                                         Atom("cmvd", Cat({U32(size), packed}))})));
            // The free atom needs eight bytes for its own header; without that room the size can't
            // be kept, and the result is empty.
            if (cmov.size() + 8 > size)
                return {};
            // For a moov of 1000 bytes and a compressed one of 400 this gives 592 zeros plus the
            // header, 600 bytes, and 1000 in total.
            Bytes padding = Atom("free", Zeros(size - cmov.size() - 8));
            Bytes out(file.begin(), file.begin() + at);
            out = Cat({out, cmov, padding, Bytes(file.begin() + at + size, file.end())});
            return out;
        }
        at += size;
    }
    return {};
}

struct Sample
{
    uint64_t offset, size, dts, cts, duration;
    bool key;
    // Compares every member, so that the lists of two parses can be compared with == as a whole.
    bool operator==(const Sample&) const = default;
};

// The returned samples are plain values, but the track pointers belong to the parsed file. A
// caller that asks for tracks_out must take keep as well and delete it. Without a movie the result
// is empty and neither is written.
std::vector<std::vector<Sample>> LibrarySamples(const Bytes& bytes, std::vector<MP4_Track*>* tracks_out = nullptr,
                                                ParsedFile** keep = nullptr)
{
    ParsedFile* f = new ParsedFile(bytes);
    std::vector<std::vector<Sample>> all;
    if (!f->file.GetMovie())
    {
        delete f;
        return all;
    }
    for (auto* item = f->file.GetMovie()->GetTracks().FirstItem(); item; item = item->GetNext())
    {
        MP4_Track* track = item->GetData();
        if (tracks_out)
            tracks_out->push_back(track);
        std::vector<Sample> samples;
        // No stss means that each sample is a sync sample.
        MP4_StssAtom* stss = track->GetSampleTable() ? track->GetSampleTable()->GetStssAtom() : nullptr;
        for (uint32_t i = 0; i < track->GetSampleCount(); ++i)
        {
            MP4_SampleInfo s;
            // A sample that can't be read ends the track's list, which then shows as a count too
            // small.
            if (MP4_FAILED(track->GetSample(i, s)))
                break;
            // Sample numbers in stss start at 1, the index here at 0.
            samples.push_back({s.GetOffset(), s.GetSize(), s.GetDts(), s.GetCts(), s.GetDuration(),
                               !stss || stss->IsSyncSample(i + 1)});
        }
        all.push_back(samples);
    }
    if (keep)
        *keep = f;
    else
        delete f;
    return all;
}

class Mp4Oracle : public ::testing::TestWithParam<OracleCase>
{
};

TEST_P(Mp4Oracle, SamplesMatchThePacketLister)
{
    const OracleCase& c = GetParam();
    // Encoders depend on how FFmpeg was built, so a missing one skips the case instead of failing
    // it.
    if (!HasEncoder(c.video) || !HasEncoder(c.audio))
        GTEST_SKIP() << "no encoder " << c.video << " or " << c.audio;
    TempFolder folder;
    const std::vector<SubtitleCue> cues = {{0.0, 0.3, "one"}, {0.4, 0.8, "two"}};
    MediaRecipe recipe = OracleRecipe(c.video, c.audio, c.audio_rate, 2, c.text_and_second_video ? cues
                                                                                               : std::vector<SubtitleCue>{});
    const std::string path = folder.File(c.file);
    WriteResult written = WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    PacketList listed = ListPackets(path, RawTables());
    ASSERT_TRUE(listed) << listed.error;

    const Bytes bytes = ReadFile(path);
    std::vector<MP4_Track*> tracks;
    ParsedFile* parsed = nullptr;
    std::vector<std::vector<Sample>> samples = LibrarySamples(bytes, &tracks, &parsed);
    // Owns the file for the rest of the test, also when an assertion returns early; the track
    // pointers depend on it.
    std::unique_ptr<ParsedFile> keep(parsed);
    ASSERT_FALSE(samples.empty());
    // The lister may show one stream more than the library has tracks: with 3 tracks, 3 or 4
    // streams pass, 5 do not.
    ASSERT_GE(samples.size(), listed.streams.size() - (listed.streams.size() > samples.size() ? 1 : 0));

    for (size_t t = 0; t < listed.streams.size() && t < samples.size(); ++t)
    {
        const ListedStream& stream = listed.streams[t];
        std::vector<ListedPacket> packets = listed.OfStream(int(t));
        const std::vector<Sample>& mine = samples[t];
        // Equal units let the times below be compared without conversion.
        EXPECT_EQ(uint32_t(stream.time_base.den), tracks[t]->GetMediaTimeScale()) << "track " << t;
        const bool by_chunk = c.audio_by_chunk && stream.type == AVMEDIA_TYPE_AUDIO;
        if (by_chunk)
        {
            // Here one packet can cover several samples, so single entries have no counterpart;
            // total bytes, total duration and the starting position still have to agree.
            uint64_t bytes_listed = 0, bytes_mine = 0, duration_listed = 0, duration_mine = 0;
            for (const ListedPacket& p : packets)
                bytes_listed += p.size, duration_listed += p.duration;
            for (const Sample& s : mine)
                bytes_mine += s.size, duration_mine += s.duration;
            EXPECT_EQ(bytes_mine, bytes_listed) << "track " << t;
            EXPECT_EQ(duration_mine, duration_listed) << "track " << t;
            EXPECT_EQ(mine.front().offset, uint64_t(packets.front().position)) << "track " << t;
            continue;
        }
        // Has to stop here on a mismatch, because the loop indexes both lists with the packet
        // count.
        ASSERT_EQ(mine.size(), packets.size()) << "track " << t;
        for (size_t i = 0; i < packets.size(); ++i)
        {
            const ListedPacket& p = packets[i];
            ASSERT_EQ(mine[i].offset, uint64_t(p.position)) << "track " << t << " sample " << i;
            ASSERT_EQ(mine[i].size, uint64_t(p.size)) << "track " << t << " sample " << i;
            ASSERT_EQ(int64_t(mine[i].dts), p.dts) << "track " << t << " sample " << i;
            ASSERT_EQ(int64_t(mine[i].cts), p.pts) << "track " << t << " sample " << i;
            ASSERT_EQ(mine[i].key, p.key) << "track " << t << " sample " << i;
        }
        // The codec parameters the decoders get: AudioSpecificConfig and avcC.
        MP4_SampleDescription* description = tracks[t]->GetSampleDescription(0);
        if (stream.codec_id == AV_CODEC_ID_AAC)
        {
            // The cast also checks that the parser chose the MPEG audio description for this
            // entry; a null result ends the test before use.
            auto* mpeg = dynamic_cast<MP4_MpegAudioSampleDescription*>(description);
            ASSERT_NE(mpeg, nullptr);
            ASSERT_NE(mpeg->GetDecoderInfo(), nullptr);
            const MP4_DataBuffer& info = *mpeg->GetDecoderInfo();
            EXPECT_EQ(Bytes(info.GetData(), info.GetData() + info.GetDataSize()), stream.extradata);
            EXPECT_EQ(mpeg->GetSampleRate(), uint32_t(stream.sample_rate));
            EXPECT_EQ(mpeg->GetChannelCount(), stream.channels);
        }
        if (stream.codec_id == AV_CODEC_ID_H264)
        {
            // The avcC atom is a child of the sample entry, and its payload is what libavformat
            // gives as extradata for H.264 in this container.
            MP4_SampleEntry* entry = tracks[t]->GetSampleTable()->GetStsdAtom()->GetSampleEntry(0);
            auto* avcc = dynamic_cast<MP4_AvcCAtom*>(entry->GetChild(MP4_Type("avcC")));
            ASSERT_NE(avcc, nullptr);
            const MP4_DataBuffer& data = avcc->GetDataBuffer();
            EXPECT_EQ(Bytes(data.GetData(), data.GetData() + data.GetDataSize()), stream.extradata);
            auto* visual = dynamic_cast<MP4_VisualSampleEntry*>(entry);
            ASSERT_NE(visual, nullptr);
            EXPECT_EQ(visual->GetWidth(), stream.width);
        }
        if (stream.codec_id == AV_CODEC_ID_MOV_TEXT)
        {
            EXPECT_EQ(tracks[t]->GetType(), MP4_TRACK_TYPE_TEXT);
        }
    }

    // The same movie with its header compressed.
    Bytes compressed = CompressMoov(bytes);
    // An empty result means that no moov was found, or that packing it failed or left no room for
    // the padding.
    ASSERT_FALSE(compressed.empty());
    // Offsets agree because the padding leaves the media data where it was. The by-chunk audio
    // tracks, compared above by totals, are compared here sample by sample.
    EXPECT_EQ(LibrarySamples(compressed), samples);
}

// The case name becomes the end of the test name, as in
// Files/Mp4Oracle.SamplesMatchThePacketLister/Mp4Ac3, so names must be unique and hold letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Files, Mp4Oracle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return std::string(info.param.name); });

TEST(Mp4OracleLanguages, TrackLanguagesAndHandlerNames)
{
    TempFolder folder;
    MediaRecipe recipe;
    recipe.audio.language = "fra";
    AudioRecipe second;
    second.language = "jpn";
    // The added track makes one video and two audio tracks, the 3 checked at the end.
    recipe.extra_audio.push_back(second);
    const std::string path = folder.File("languages.mp4");
    WriteResult written = WriteMedia(path, recipe);
    ASSERT_TRUE(written) << written.error;
    PacketList listed = ListPackets(path, RawTables());
    ASSERT_TRUE(listed);
    ParsedFile f(ReadFile(path));
    ASSERT_NE(f.file.GetMovie(), nullptr);
    size_t t = 0;
    for (auto* item = f.file.GetMovie()->GetTracks().FirstItem(); item; item = item->GetNext(), ++t)
    {
        ASSERT_LT(t, listed.streams.size());
        // The lister leaves the language empty where the library answers "und", the code for
        // undetermined.
        const std::string expected = listed.streams[t].language.empty() ? "und" : listed.streams[t].language;
        EXPECT_EQ(item->GetData()->GetTrackLanguage(), expected) << t;
    }
    EXPECT_EQ(t, 3u);
}

} // namespace
