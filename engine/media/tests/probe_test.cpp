// The media probe over a table of generated files, checked against what the generator
// wrote and what an independent reader finds; broken files give the failure result.
#include "engine/media/ffmpeg_engine.h"
#include "fixtures.h"

#include "tagged_copy.h"

#include "win/text.h"

#include <cmath>
#include <cstdio>

namespace {

// Probes files written into a temporary folder and compares the filled MEDIA_INFO with what the
// generator reports in its WriteResult and, for the rows of this table, with a separate reader's
// ReadResult. A test writes its fixture, stops if the write failed, calls Reset on the engine and
// only then probes; the duration test alone skips the Reset. Fields the probe cannot fill must
// keep their starting values, empty or -1, so a test hands in a newly constructed record. Other
// tests pick rows 0 and 3 by position, so reordering the table changes what they examine.
const FixtureKind kGoodFiles[] = {
    {"h264_aac.mp4", "mp4", "libx264", "aac"},
    {"mpeg4_mp3.avi", "avi", "mpeg4", "libmp3lame"},
    {"vp8_vorbis.mkv", "matroska", "libvpx", "libvorbis", 320, 240, 48000},
    {"mpeg2_ac3.mpg", "vob", "mpeg2video", "ac3", 352, 288, 48000},
    {"wmv2_wmav2.wmv", "asf", "wmv2", "wmav2"},
    {"audio_only.mp3", "mp3", nullptr, "libmp3lame", 0, 0, 44100, 2, 3.5},
    {"odd_size.mkv", "matroska", "mpeg4", "libvorbis", 178, 98},
};

// The generator's paths are UTF-8 strings while ProbeMedia takes a CString. Narrow goes the other
// way, so that fields of the record can be compared with plain literals.
CString Wide(const std::string& text) { return CString(win::FromUtf8(text).c_str()); }
std::string Narrow(const CString& text) { return win::ToUtf8(text.View()); }

// The codec's own name, which the file list shows (not the name of the decoder reading it).
std::string CodecName(AVCodecID id) {
    // The result is null for an id without a descriptor, and a null must not reach the std::string
    // constructor; the name is then empty.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
    return descriptor ? descriptor->name : "";
}

// The fraction is cut off, not rounded: 3725.9 becomes 3725, which gives 3725 / 3600 = 1, 62 % 60
// = 2 and 3725 % 60 = 5, so "01:02:05". Hours are padded to two digits but not limited to two.
std::string DurationText(double seconds) {
    const long whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

// Compares with the values of a record that no probe has filled, so the caller must pass a new
// one. Numbers start at -1, except the file size, which starts at 0.
void ExpectUntouched(const MEDIA_INFO& info) {
    EXPECT_TRUE(info.strFormat.IsEmpty());
    EXPECT_TRUE(info.strDuration.IsEmpty());
    EXPECT_EQ(info.dFileSize, 0.0);
    EXPECT_TRUE(info.audio.strCodec.IsEmpty());
    EXPECT_EQ(info.audio.nChannels, -1);
    EXPECT_EQ(info.audio.fBitRate, -1.0f);
    EXPECT_EQ(info.audio.nSampleRate, -1);
    EXPECT_TRUE(info.video.strCodec.IsEmpty());
    EXPECT_EQ(info.video.nBitRate, -1);
    EXPECT_TRUE(info.video.strFrameRate.IsEmpty());
    EXPECT_EQ(info.video.nWidth, -1);
    EXPECT_EQ(info.video.nHeight, -1);
}

TEST(MediaProbe, GeneratedFilesGiveWhatWasWritten) {
    test_media::TempFolder folder("probe");
    for (const FixtureKind& kind : kGoodFiles) {
        SCOPED_TRACE(kind.name);
        const test_media::WriteResult written = WriteFixture(folder, kind);
        // An ASSERT leaves the whole test, so a row that cannot be written also keeps the later
        // rows from running.
        ASSERT_TRUE(written) << written.error;
        // Only the format name and the duration are taken from this reader, so it is told not to
        // decode.
        const test_media::ReadResult oracle = test_media::ReadMedia(written.path, {.decode = false});
        ASSERT_TRUE(oracle) << oracle.error;

        CFFmpeg engine;
        engine.Reset();
        engine.RegisterCodecs();
        MEDIA_INFO info;
        ASSERT_TRUE(engine.ProbeMedia(Wide(written.path), info));

        // The record is expected to hold the demuxer's list of file extensions, not its name. A
        // demuxer may have no list, and the pointer is then null, which must show as an empty
        // text.
        const AVInputFormat* format = av_find_input_format(oracle.format_name.c_str());
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(Narrow(info.strFormat), format->extensions ? format->extensions : "");
        EXPECT_EQ(info.dFileSize, static_cast<double>(written.file_size));
        // DurationText has no form for an unknown, negative length, so the test stops here in that
        // case.
        ASSERT_GE(oracle.duration, 0.0);
        EXPECT_EQ(Narrow(info.strDuration), DurationText(oracle.duration));
        // The text above must match the reader to the second. The generator's own figure gets half
        // a second of slack, because encoder delay and whole frames can shift the length a
        // container states.
        EXPECT_NEAR(oracle.duration, written.duration, 0.5);

        if (written.audio) {
            EXPECT_EQ(Narrow(info.audio.strCodec), CodecName(written.audio->codec_id));
            EXPECT_EQ(info.audio.nChannels, written.audio->channels);
            EXPECT_EQ(info.audio.nSampleRate, written.audio->sample_rate);
            EXPECT_GT(info.audio.fBitRate, 0.0f);
            // The rate is a float but must be a whole number of bits per second.
            EXPECT_EQ(info.audio.fBitRate, std::floor(info.audio.fBitRate));
        } else {
            // For a file without sound, the audio fields must still hold their starting values.
            EXPECT_TRUE(info.audio.strCodec.IsEmpty());
            EXPECT_EQ(info.audio.nChannels, -1);
            EXPECT_EQ(info.audio.fBitRate, -1.0f);
        }
        if (written.video) {
            EXPECT_EQ(Narrow(info.video.strCodec), CodecName(written.video->codec_id));
            EXPECT_EQ(info.video.nWidth, written.video->width);
            EXPECT_EQ(info.video.nHeight, written.video->height);
            char rate[32];
            // Two decimals are expected: 25/1 gives "25.00" and 30000/1001 gives "29.97".
            std::snprintf(rate, sizeof rate, "%.2f", av_q2d(written.video->frame_rate));
            EXPECT_EQ(Narrow(info.video.strFrameRate), rate);
            // Zero is accepted here; what must not appear for a file with video is the -1 that
            // stands for unknown.
            EXPECT_GE(info.video.nBitRate, 0);
        } else {
            EXPECT_TRUE(info.video.strCodec.IsEmpty());
            EXPECT_EQ(info.video.nWidth, -1);
            EXPECT_EQ(info.video.nHeight, -1);
            EXPECT_EQ(info.video.nBitRate, -1);
            EXPECT_TRUE(info.video.strFrameRate.IsEmpty());
        }
    }
}

// A Matroska file states no per-stream rate. The figures must be the coded ones, not the
// decoded sample depth (AAC read as 2822.4 kbps) nor a video rate of 0 scaled from it.
TEST(MediaProbe, StreamsWithoutStatedRatesGetTheirCodedRates) {
    test_media::TempFolder folder("probe-rates");
    test_media::MediaRecipe recipe;
    recipe.container = "matroska";
    recipe.duration = 2.0;
    recipe.video.encoder = "libx264";
    recipe.video.bit_rate = 600000;
    recipe.audio.present = true;
    recipe.audio.encoder = "aac";
    recipe.audio.bit_rate = 128000;
    const test_media::WriteResult written = test_media::WriteMedia(folder.File("clip.mkv"), recipe);
    ASSERT_TRUE(written) << written.error;
    CFFmpeg engine;
    engine.Reset();
    engine.RegisterCodecs();
    MEDIA_INFO info;
    ASSERT_TRUE(engine.ProbeMedia(Wide(written.path), info));
    EXPECT_EQ(Narrow(info.audio.strCodec), "aac");
    // An encoder only approaches its target rate, so 102400 to 153600 bits per second pass.
    EXPECT_NEAR(info.audio.fBitRate, 128000.0f, 128000.0f * 0.2f);
    // The two streams' rates together stay within the file's own figure.
    const double fileRate = written.file_size * 8.0 / 2.0;
    EXPECT_GT(info.video.nBitRate, 0);
    // The divisor 2.0 in fileRate repeats recipe.duration, so the two must change together. A file
    // of 180000 bytes gives 720000 bits per second, and the sum may then lie between 504000 and
    // 792000; the lower bound leaves room for container overhead.
    EXPECT_LE(info.video.nBitRate + info.audio.fBitRate, fileRate * 1.1);
    EXPECT_GE(info.video.nBitRate + info.audio.fBitRate, fileRate * 0.7);

    // MP3 in AVI: the codec's name, not its decoder's ("mp3float").
    test_media::MediaRecipe avi;
    avi.container = "avi";
    avi.duration = 1.0;
    avi.video.encoder = "mpeg4";
    avi.audio.present = true;
    avi.audio.encoder = "libmp3lame";
    const test_media::WriteResult mp3 = test_media::WriteMedia(folder.File("clip.avi"), avi);
    ASSERT_TRUE(mp3) << mp3.error;
    MEDIA_INFO source;
    // The engine that probed the Matroska file is used again, so it is reset first, and the result
    // goes into a second record.
    engine.Reset();
    ASSERT_TRUE(engine.ProbeMedia(Wide(mp3.path), source));
    EXPECT_EQ(Narrow(source.audio.strCodec), "mp3");
    EXPECT_EQ(Narrow(source.video.strCodec), "mpeg4");
}

TEST(MediaProbe, BrokenFilesFailAndLeaveTheRecordUntouched) {
    test_media::TempFolder folder("probe-broken");
    const test_media::WriteResult good = WriteFixture(folder, kGoodFiles[0]);
    ASSERT_TRUE(good) << good.error;
    // Each case makes its file from the good one through a plain function pointer, so the lambdas
    // below cannot capture anything.
    struct Broken {
        const char* name;
        bool (*make)(const std::string& source, const std::string& target);
    };
    // By default an MP4 muxer writes its index after the media data, so a copy cut at 4000 bytes
    // can lose it. The missing file is made by doing nothing and returning true, which lets the
    // check on make pass.
    const Broken broken[] = {
        {"truncated_header.mp4",
         [](const std::string& s, const std::string& t) { return test_media::WriteTruncatedCopy(s, t, 200); }},
        {"truncated_no_index.mp4",
         [](const std::string& s, const std::string& t) { return test_media::WriteTruncatedCopy(s, t, 4000); }},
        {"zero_length.mp4", [](const std::string&, const std::string& t) { return test_media::WriteEmptyFile(t); }},
        {"text_renamed.mp4", [](const std::string&, const std::string& t) { return test_media::WriteTextFile(t); }},
        {"missing.mp4", [](const std::string&, const std::string&) { return true; }},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        const std::string path = folder.File(b.name);
        ASSERT_TRUE(b.make(good.path, path));
        // A new engine for each case keeps one failure from influencing the next.
        CFFmpeg engine;
        engine.Reset();
        MEDIA_INFO info;
        EXPECT_FALSE(engine.ProbeMedia(Wide(path), info));
        ExpectUntouched(info);
    }
}

// Unlike the cut MP4, half of an MPEG program stream can still be described, because its stream
// headers come with the data and not in an index at the end.
TEST(MediaProbe, TruncatedStreamFileStillDescribesItsStreams) {
    test_media::TempFolder folder("probe-cut");
    const test_media::WriteResult good = WriteFixture(folder, kGoodFiles[3]);
    ASSERT_TRUE(good) << good.error;
    const std::string cut = folder.File("truncated_half.mpg");
    ASSERT_TRUE(test_media::WriteTruncatedCopy(good.path, cut, good.file_size / 2));
    CFFmpeg engine;
    engine.Reset();
    MEDIA_INFO info;
    ASSERT_TRUE(engine.ProbeMedia(Wide(cut), info));
    EXPECT_EQ(Narrow(info.video.strCodec), "mpeg2video");
    EXPECT_EQ(info.video.nWidth, 352);
    // The size must be that of the cut file. Both places use the same integer division, so an odd
    // size rounds down alike.
    EXPECT_EQ(info.dFileSize, static_cast<double>(good.file_size / 2));
}

TEST(MediaProbe, OnlyTheFirstThreeStreamsAreExamined) {
    test_media::TempFolder folder("probe-streams");
    const test_media::WriteResult good = WriteFixture(folder, kGoodFiles[0]);
    ASSERT_TRUE(good) << good.error;
    // The stream positions come from the generator's result, so the test does not depend on the
    // order in which it wrote them.
    const int video = good.video->stream_index;
    const int audio = good.audio->stream_index;
    const std::string fourth = folder.File("audio_fourth.mkv");
    // The only audio stream gets index 3, just past the three that are examined, so the audio
    // fields must stay unfilled although the file has sound.
    ASSERT_TRUE(WriteCopyWithStreams(good.path, fourth, {video, video, video, audio}));
    const std::string second = folder.File("two_audio.mkv");
    // Here both audio streams lie within the first three.
    ASSERT_TRUE(WriteCopyWithStreams(good.path, second, {video, audio, audio}));
    CFFmpeg engine;
    engine.Reset();
    MEDIA_INFO late;
    ASSERT_TRUE(engine.ProbeMedia(Wide(fourth), late));
    EXPECT_EQ(Narrow(late.video.strCodec), "h264");
    EXPECT_TRUE(late.audio.strCodec.IsEmpty());
    EXPECT_EQ(late.audio.nSampleRate, -1);
    MEDIA_INFO both;
    ASSERT_TRUE(engine.ProbeMedia(Wide(second), both));
    // The two audio streams are copies of one source stream, so these values hold whichever of
    // them fills the record.
    EXPECT_EQ(Narrow(both.audio.strCodec), "aac");
    EXPECT_EQ(both.audio.nChannels, 2);
}

// A bare H.264 stream has no container to state its length, so the text must be "N/A" and not a
// zero time.
TEST(MediaProbe, UnknownDurationGivesNotAvailableAndNoEstimate) {
    test_media::TempFolder folder("probe-raw");
    const test_media::WriteResult raw =
        WriteFixture(folder, {"video_only.h264", "h264", "libx264", nullptr});
    ASSERT_TRUE(raw) << raw.error;
    CFFmpeg engine;
    engine.Reset();
    MEDIA_INFO info;
    ASSERT_TRUE(engine.ProbeMedia(Wide(raw.path), info));
    EXPECT_EQ(Narrow(info.strDuration), "N/A");
    EXPECT_EQ(Narrow(info.video.strCodec), "h264");
    // No stated rate, no times on its packets, no audio share to scale from: unknown ("N/A").
    EXPECT_EQ(info.video.nBitRate, -1);
    EXPECT_EQ(info.audio.fBitRate, -1.0f);
}

TEST(MediaProbe, StillImageIsDescribedAsOnePicture) {
    test_media::TempFolder folder("probe-image");
    const test_media::WriteResult image = WriteFixture(folder, {"still.jpg", "image2", "mjpeg", nullptr, 200, 150});
    ASSERT_TRUE(image) << image.error;
    CFFmpeg engine;
    engine.Reset();
    MEDIA_INFO info;
    // Only the codec, the dimensions and the file size are checked for the video; a duration or
    // rate for a single picture is left open.
    ASSERT_TRUE(engine.ProbeMedia(Wide(image.path), info));
    EXPECT_EQ(Narrow(info.video.strCodec), "mjpeg");
    EXPECT_EQ(info.video.nWidth, 200);
    EXPECT_EQ(info.video.nHeight, 150);
    EXPECT_EQ(info.dFileSize, static_cast<double>(image.file_size));
    EXPECT_TRUE(info.audio.strCodec.IsEmpty());
}

TEST(MediaProbe, DurationProbeGivesWholeSeconds) {
    test_media::TempFolder folder("probe-duration");
    const test_media::WriteResult good = WriteFixture(folder, kGoodFiles[0]);
    ASSERT_TRUE(good) << good.error;
    CFFmpeg engine;
    // Row 0 names no length, so the 2 seconds come from the fixture defaults and this number must
    // follow them.
    EXPECT_EQ(engine.GetMediaDurationSeconds(good.path.c_str()), 2);
    // Zero is the failure answer, for a missing file as for a null path.
    EXPECT_EQ(engine.GetMediaDurationSeconds(folder.File("missing.mp4").c_str()), 0);
    EXPECT_EQ(engine.GetMediaDurationSeconds(nullptr), 0);
}

TEST(MediaProbe, LogFileReceivesTheLibrariesMessages) {
    test_media::TempFolder folder("probe-log");
    const std::string log = folder.File("log.txt");
    const std::string text = folder.File("text_renamed.mp4");
    ASSERT_TRUE(test_media::WriteTextFile(text));
    CFFmpeg engine;
    engine.Reset();
    engine.SetLogFile(log.c_str());
    MEDIA_INFO info;
    EXPECT_FALSE(engine.ProbeMedia(Wide(text), info));
    // Sent through the library's global log, not through the engine, which shows that the engine's
    // file receives messages from outside its own calls.
    av_log(nullptr, AV_LOG_ERROR, "marker line %d\n", 42);
    // Logging must end before the file is read back, and the next message must no longer reach it.
    engine.SetLogFile(nullptr);
    av_log(nullptr, AV_LOG_ERROR, "after the log was closed\n");
    FILE* file = std::fopen(log.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char buffer[8192] = {};
    // At most 8191 bytes are read, so the marker has to fall within that much of the log. The
    // string is built from the count read, not from a terminator.
    const size_t size = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const std::string content(buffer, size);
    EXPECT_NE(content.find("marker line 42\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("after the log was closed"), std::string::npos);
}

} // namespace
