// Writes every fixture kind the conversion suite meets and reads it back with the reader.
#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

extern "C"
{
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <numeric>

namespace test_media
{
namespace
{

// One row of the format table. It is filled by position, so a row that needs a later field must
// also give those before it: the audio-only AC-3 row passes 0, 0 for the picture size just to
// reach its sample rate.
struct FixtureCase
{
    const char* name;
    const char* file; // the extension picks the muxer unless `container` is set
    const char* container;
    const char* video; // null: no video
    const char* audio; // null: no audio
    // The codec the stream must have, which the encoder name alone does not tell: mpeg4 and
    // libxvid both give AV_CODEC_ID_MPEG4. A row without that stream holds AV_CODEC_ID_NONE, which
    // is not compared.
    AVCodecID video_id;
    AVCodecID audio_id;
    int width = 160;
    int height = 120;
    int sample_rate = 44100;
    int channels = 2;
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const FixtureCase& c, std::ostream* out)
{
    *out << c.name;
}

// Rows leave the defaults where a format calls for it. H.263 allows only a few picture sizes, for
// instance, so the 3GP row uses 176x144. Each encoder and muxer used here should also be in the
// lists of LibraryBuildHasTheFixtureEncodersAndMuxers, or a build lacking it merely skips the row.
const FixtureCase kCases[] = {
    {"Mp4H264Aac", "clip.mp4", "", "libx264", "aac", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
    {"AviMpeg4Mp3", "clip.avi", "", "mpeg4", "libmp3lame", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
    {"AviXvidMp3", "xvid.avi", "avi", "libxvid", "libmp3lame", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
    {"MkvVp8Vorbis", "clip.mkv", "", "libvpx", "libvorbis", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS},
    {"WebmVp8Vorbis", "clip.webm", "", "libvpx", "libvorbis", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS},
    {"VobMpeg2Ac3", "clip.vob", "vob", "mpeg2video", "ac3", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3,
     160, 120, 48000},
    {"MpegPsMpeg2Mp2", "clip.mpg", "mpeg", "mpeg2video", "mp2", AV_CODEC_ID_MPEG2VIDEO,
     AV_CODEC_ID_MP2, 160, 120, 48000},
    {"MpegPsMpeg1Mp2", "mpeg1.mpg", "mpeg", "mpeg1video", "mp2", AV_CODEC_ID_MPEG1VIDEO,
     AV_CODEC_ID_MP2, 160, 120, 44100},
    {"WmvWmv2Wmav2", "clip.wmv", "", "wmv2", "wmav2", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2},
    {"AsfWmv1Wmav1", "clip.asf", "asf", "wmv1", "wmav1", AV_CODEC_ID_WMV1, AV_CODEC_ID_WMAV1},
    {"OggTheoraVorbis", "clip.ogv", "ogg", "libtheora", "libvorbis", AV_CODEC_ID_THEORA,
     AV_CODEC_ID_VORBIS},
    {"FlvSorensonMp3", "clip.flv", "", "flv", "libmp3lame", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3},
    {"FlvH264Aac", "h264.flv", "flv", "libx264", "aac", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
    {"MovH264Aac", "clip.mov", "", "libx264", "aac", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
    {"MovMpeg4Aac", "mpeg4.mov", "mov", "mpeg4", "aac", AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
    {"ThreeGpH263Aac", "clip.3gp", "", "h263", "aac", AV_CODEC_ID_H263, AV_CODEC_ID_AAC, 176, 144,
     22050, 1},
    {"Mp3Audio", "tone.mp3", "", nullptr, "libmp3lame", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3},
    {"AdtsAudio", "tone.aac", "", nullptr, "aac", AV_CODEC_ID_NONE, AV_CODEC_ID_AAC},
    {"M4aAudio", "tone.m4a", "", nullptr, "aac", AV_CODEC_ID_NONE, AV_CODEC_ID_AAC},
    {"WmaAudio", "tone.wma", "", nullptr, "wmav2", AV_CODEC_ID_NONE, AV_CODEC_ID_WMAV2},
    {"WavAudio", "tone.wav", "", nullptr, "pcm_s16le", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE},
    {"Ac3Audio", "tone.ac3", "", nullptr, "ac3", AV_CODEC_ID_NONE, AV_CODEC_ID_AC3, 0, 0, 48000},
    {"PngImage", "still.png", "", "png", nullptr, AV_CODEC_ID_PNG, AV_CODEC_ID_NONE},
    {"JpegImage", "still.jpg", "", "mjpeg", nullptr, AV_CODEC_ID_MJPEG, AV_CODEC_ID_NONE},
};

// Carries no state; it gives TEST_P and INSTANTIATE_TEST_SUITE_P a common suite name and the
// parameter type.
class MediaFixtureTable : public ::testing::TestWithParam<FixtureCase>
{
};

// Turns a row into a writer request. A null encoder name switches the stream off and is replaced
// by an empty string, so the null pointer is not assigned to the encoder field.
MediaRecipe RecipeFor(const FixtureCase& c)
{
    MediaRecipe recipe;
    recipe.container = c.container;
    recipe.duration = 1.0;
    recipe.seed = 7;
    recipe.video.present = c.video != nullptr;
    recipe.video.encoder = c.video ? c.video : "";
    recipe.video.width = c.width;
    recipe.video.height = c.height;
    recipe.audio.present = c.audio != nullptr;
    recipe.audio.encoder = c.audio ? c.audio : "";
    recipe.audio.sample_rate = c.sample_rate;
    recipe.audio.channels = c.channels;
    return recipe;
}

// Compares the stream read back with what the writer reported, not with the recipe, so values the
// writer settled itself, such as the pixel format, are covered too. Only EXPECT checks are used,
// so one mismatch does not hide the others.
void ExpectVideoMatches(const WrittenVideo& written, const ReadStream& read, bool still)
{
    EXPECT_EQ(read.codec_id, written.codec_id);
    EXPECT_EQ(read.width, written.width);
    EXPECT_EQ(read.height, written.height);
    EXPECT_EQ(read.pixel_format, written.pixel_format);
    EXPECT_EQ(read.decoded_frames, written.frames);
    EXPECT_EQ(read.decode_errors, 0);
    // The marks read from the decoded pictures must count up from 0 without a gap: 25 written
    // frames give 0 to 24. A lost, repeated or reordered frame breaks the sequence even when the
    // frame count is right.
    std::vector<int> expected(written.frames);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(read.frame_marks, expected);
    // A single picture has no meaningful frame rate or duration, so the timing checks are left out
    // for it.
    if (still)
        return;
    // Length of one frame in seconds, 0.04 at 25 frames per second. The decoded duration may
    // differ by that much, plus a little for rounding.
    const double frame = 1.0 / av_q2d(written.frame_rate);
    EXPECT_NEAR(av_q2d(read.frame_rate), av_q2d(written.frame_rate), 0.01);
    EXPECT_NEAR(read.decoded_duration, written.duration, frame + 1e-6);
}

// Audio coding is mostly lossy here, so length, pitch and level are checked within tolerances
// instead of sample by sample.
void ExpectAudioMatches(const WrittenAudio& written, const ReadStream& read)
{
    EXPECT_EQ(read.codec_id, written.codec_id);
    EXPECT_EQ(read.sample_rate, written.sample_rate);
    EXPECT_EQ(read.channels, written.channels);
    EXPECT_EQ(read.decode_errors, 0);
    EXPECT_GT(read.decoded_frames, 0);
    const double decoded = double(read.decoded_samples) / written.sample_rate;
    // Encoders prime and pad by up to a couple of their frames.
    const double slack = 2.0 * std::max(written.frame_size, 1152) / written.sample_rate + 0.001;
    // For 44100 Hz and a frame size of 1024 the floor of 1152 applies: 2 * 1152 / 44100 + 0.001 is
    // about 0.053 s. The floor also leaves some slack when the reported frame size is very small
    // or zero.
    EXPECT_NEAR(decoded, written.duration, slack)
        << "decoded " << read.decoded_samples << " samples, wrote " << written.samples;
    // One per cent allows for measuring error but not for a wrong sample rate: 44100 Hz audio
    // taken as 48000 Hz would shift the tone by almost 9 per cent.
    EXPECT_NEAR(read.frequency_hz, written.tone_hz, written.tone_hz * 0.01);
    // Half scale; lossy coders overshoot at the first transient.
    EXPECT_GT(read.peak, 0.45);
    EXPECT_LT(read.peak, 0.75);
}

TEST_P(MediaFixtureTable, WritesAndReadsBack)
{
    const FixtureCase& c = GetParam();
    // Checked before anything is written, so an encoder missing from the build skips the case
    // instead of failing it. Null names belong to streams the row does not have.
    for (const char* encoder : {c.video, c.audio})
        if (encoder && !HasEncoder(encoder))
            GTEST_SKIP() << "this FFmpeg build has no encoder " << encoder;
    TempFolder folder;
    const std::string path = folder.File(c.file);
    const WriteResult written = WriteMedia(path, RecipeFor(c));
    ASSERT_TRUE(written) << written.error;
    EXPECT_GT(written.file_size, 0);
    // Checked in both directions: a stream the row asks for must be written, and one it leaves out
    // must not appear.
    EXPECT_EQ(written.video.has_value(), c.video != nullptr);
    EXPECT_EQ(written.audio.has_value(), c.audio != nullptr);

    const ReadResult read = ReadMedia(
        path, ReadOptions{.decode = true, .read_frame_marks = true, .measure_audio = true});
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.read_errors, 0);
    // Each has_value() adds 0 or 1, so a row with both streams expects 2 and an audio-only row
    // expects 1.
    EXPECT_EQ(read.streams.size(), size_t(written.video.has_value() + written.audio.has_value()));
    if (written.video)
    {
        // The table is checked against the writer's report here, and the helper then checks the
        // file against that report, which ties all three together.
        EXPECT_EQ(written.video->codec_id, c.video_id);
        const ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        // The still flag comes from the muxer the writer chose: the PNG and JPEG rows go through
        // image2.
        ExpectVideoMatches(*written.video, *video, written.muxer == "image2");
    }
    if (written.audio)
    {
        EXPECT_EQ(written.audio->codec_id, c.audio_id);
        const ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        ExpectAudioMatches(*written.audio, *audio);
    }
}

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, MediaFixtureTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FixtureCase>& info)
                         { return std::string(info.param.name); });

// The encoders and muxers the fixtures above rely on; a build without one fails here with
// its name instead of skipping cases quietly.
TEST(MediaFixture, LibraryBuildHasTheFixtureEncodersAndMuxers)
{
    for (const char* encoder :
         {"libx264",    "aac",        "mpeg4", "libxvid", "libmp3lame", "libvpx", "libvorbis",
          "mpeg2video", "mpeg1video", "ac3",   "mp2",     "wmv1",       "wmv2",   "wmav1",
          "wmav2",      "libtheora",  "flv",   "h263",    "png",        "mjpeg",  "pcm_s16le"})
        EXPECT_TRUE(HasEncoder(encoder)) << encoder;
    // These are muxer names, not extensions: .m4a files are written by ipod, .aac by adts, .mkv by
    // matroska and pictures by image2.
    for (const char* muxer : {"mp4", "avi", "matroska", "webm", "vob", "mpeg", "asf", "ogg", "flv",
                              "mov", "3gp", "mp3", "adts", "ipod", "wav", "ac3", "image2"})
        EXPECT_TRUE(HasMuxer(muxer)) << muxer;
    // Shows that the lookups can say no; otherwise the lists above would prove nothing.
    EXPECT_FALSE(HasEncoder("no_such_encoder"));
    EXPECT_FALSE(HasMuxer("no_such_muxer"));
}

} // namespace
} // namespace test_media
