// Each recipe field reaches the file: start offsets, rates, channels, formats, bit rates,
// stream presence and the seed.
#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <iterator>

namespace test_media
{
namespace
{

// Writes short clips from recipes and compares the recipe with both the writer's report and what
// ReadMedia finds in the file. SmallRecipe is the common start: one second long, with a stream
// present only when its encoder name is not null. Three parameterised suites run start offsets,
// audio shapes and video shapes over tables of cases; the plain tests after them cover bit rate,
// seed, absent streams, duration and codec names.
MediaRecipe SmallRecipe(const char* video, const char* audio)
{
    MediaRecipe recipe;
    recipe.duration = 1.0;
    recipe.video.present = video != nullptr;
    // A std::string must not be built from a null pointer, so an absent stream gets an empty name.
    recipe.video.encoder = video ? video : "";
    recipe.audio.present = audio != nullptr;
    recipe.audio.encoder = audio ? audio : "";
    return recipe;
}

// One row of the offset table. The test sets no container in the recipe, so the extension in
// `file` is what tells the formats apart.
struct OffsetCase
{
    const char* name;
    const char* file;
    const char* video;
    const char* audio;
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const OffsetCase& c, std::ostream* out)
{
    *out << c.name;
}

// The first column becomes the suffix of a test name, so it has to be unique within the table and
// made of letters, digits or underscores.
const OffsetCase kOffsets[] = {
    {"Matroska", "late.mkv", "libx264", "aac"},
    {"Mp4", "late.mp4", "libx264", "aac"},
    {"Mov", "late.mov", "mpeg4", "aac"},
    {"Flv", "late.flv", "libx264", "aac"},
};

// Empty on purpose: TEST_P needs a class that carries the parameter type, and a class per table
// keeps the suites apart.
class MediaFixtureOffset : public ::testing::TestWithParam<OffsetCase>
{
};

TEST_P(MediaFixtureOffset, StreamsStartWhereAsked)
{
    const OffsetCase& c = GetParam();
    TempFolder folder;
    MediaRecipe recipe = SmallRecipe(c.video, c.audio);
    // The two offsets differ, so swapped streams or one shift applied to both would show.
    recipe.video.start_offset = 0.4;
    recipe.audio.start_offset = 0.2;
    const WriteResult written = WriteMedia(folder.File(c.file), recipe);
    ASSERT_TRUE(written) << written.error;
    EXPECT_DOUBLE_EQ(written.video->start_time, 0.4);
    EXPECT_DOUBLE_EQ(written.audio->start_time, 0.2);

    const ReadResult read = ReadMedia(folder.File(c.file));
    ASSERT_TRUE(read) << read.error;
    // One video frame is the tolerance for both streams. At 25 frames a second that is 0.04 s, so
    // the picture may start between 0.36 and 0.44 s, which leaves room for time base rounding.
    const double frame = 1.0 / av_q2d(written.video->frame_rate);
    EXPECT_NEAR(read.First(AVMEDIA_TYPE_VIDEO)->first_decoded_time, 0.4, frame);
    EXPECT_NEAR(read.First(AVMEDIA_TYPE_AUDIO)->first_decoded_time, 0.2, frame);
    // The offset may only move frames, not drop any from the start.
    EXPECT_EQ(read.First(AVMEDIA_TYPE_VIDEO)->decoded_frames, written.video->frames);
}

INSTANTIATE_TEST_SUITE_P(Containers, MediaFixtureOffset, ::testing::ValuesIn(kOffsets),
                         [](const ::testing::TestParamInfo<OffsetCase>& info)
                         { return std::string(info.param.name); });

// One row of the audio table; the rate and channel count are checked in the writer's report and
// again in the file read back.
struct AudioShapeCase
{
    const char* name;
    const char* file;
    const char* encoder;
    int sample_rate;
    int channels;
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const AudioShapeCase& c, std::ostream* out)
{
    *out << c.name;
}

// The rows go from 8000 to 96000 Hz and cover one, two and six channels, with raw PCM beside the
// lossy codecs.
const AudioShapeCase kAudioShapes[] = {
    {"AacMono22050", "mono.m4a", "aac", 22050, 1},
    {"AacSurround48000", "surround.m4a", "aac", 48000, 6},
    {"Ac3Surround48000", "surround.ac3", "ac3", 48000, 6},
    {"VorbisMono8000", "mono.ogg", "libvorbis", 8000, 1},
    {"PcmStereo96000", "high.wav", "pcm_s16le", 96000, 2},
    {"Mp3Mono16000", "mono.mp3", "libmp3lame", 16000, 1},
};

class MediaFixtureAudioShape : public ::testing::TestWithParam<AudioShapeCase>
{
};

TEST_P(MediaFixtureAudioShape, KeepsRateAndChannels)
{
    const AudioShapeCase& c = GetParam();
    TempFolder folder;
    MediaRecipe recipe = SmallRecipe(nullptr, c.encoder);
    recipe.audio.sample_rate = c.sample_rate;
    recipe.audio.channels = c.channels;
    // FillTone gives channel c a multiple of this, 600 Hz for the second, so 300 Hz is the pitch
    // of the first channel.
    recipe.audio.tone_hz = 300;
    const WriteResult written = WriteMedia(folder.File(c.file), recipe);
    ASSERT_TRUE(written) << written.error;
    EXPECT_EQ(written.audio->sample_rate, c.sample_rate);
    EXPECT_EQ(written.audio->channels, c.channels);

    const ReadResult read = ReadMedia(folder.File(c.file), {.measure_audio = true});
    ASSERT_TRUE(read) << read.error;
    const ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sample_rate, c.sample_rate);
    EXPECT_EQ(audio->channels, c.channels);
    EXPECT_EQ(audio->decode_errors, 0);
    // The clip lasts one second, so at 22050 Hz at least 19845 samples have to come back. There is
    // no upper bound because codecs work in whole frames and may pad the last one.
    EXPECT_GE(audio->decoded_samples, c.sample_rate * 9 / 10);
    // The pitch may be off by one percent; a wrong sample rate on playback would shift it much
    // further.
    EXPECT_NEAR(audio->frequency_hz, 300.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Encoders, MediaFixtureAudioShape, ::testing::ValuesIn(kAudioShapes),
                         [](const ::testing::TestParamInfo<AudioShapeCase>& info)
                         { return std::string(info.param.name); });

// One row of the video table. AV_PIX_FMT_NONE in `pixel_format` asks for no particular format, and
// the test then skips that comparison.
struct VideoShapeCase
{
    const char* name;
    const char* file;
    const char* encoder;
    int width;
    int height;
    AVRational frame_rate;
    AVPixelFormat pixel_format;
};

// Test names in CTest show the case, not its bytes.
void PrintTo(const VideoShapeCase& c, std::ostream* out)
{
    *out << c.name;
}

// 162x122 is no multiple of the 16-pixel macroblock, so the coded picture is larger than the
// visible one, and the visible size is what must come back.
const VideoShapeCase kVideoShapes[] = {
    {"H264Ntsc", "ntsc.mkv", "libx264", 320, 240, {30000, 1001}, AV_PIX_FMT_NONE},
    {"H264Yuv444", "full.mkv", "libx264", 160, 120, {25, 1}, AV_PIX_FMT_YUV444P},
    {"Mpeg2Film", "film.mpg", "mpeg2video", 320, 240, {24000, 1001}, AV_PIX_FMT_NONE},
    {"Mpeg4Slow", "slow.avi", "mpeg4", 160, 120, {15, 1}, AV_PIX_FMT_NONE},
    {"Vp8Odd", "odd.webm", "libvpx", 162, 122, {25, 1}, AV_PIX_FMT_NONE},
};

class MediaFixtureVideoShape : public ::testing::TestWithParam<VideoShapeCase>
{
};

TEST_P(MediaFixtureVideoShape, KeepsSizeRateAndFormat)
{
    const VideoShapeCase& c = GetParam();
    TempFolder folder;
    MediaRecipe recipe = SmallRecipe(c.encoder, nullptr);
    recipe.video.width = c.width;
    recipe.video.height = c.height;
    recipe.video.frame_rate = c.frame_rate;
    recipe.video.pixel_format = c.pixel_format;
    const WriteResult written = WriteMedia(folder.File(c.file), recipe);
    ASSERT_TRUE(written) << written.error;
    // The clip is one second long, so the frame count is the rounded rate: 30000/1001 is about
    // 29.97 and gives 30, 24000/1001 gives 24.
    EXPECT_EQ(written.video->frames, std::llround(av_q2d(c.frame_rate)));

    const ReadResult read =
        ReadMedia(folder.File(c.file), {.decode = true, .read_frame_marks = true});
    ASSERT_TRUE(read) << read.error;
    const ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, c.width);
    EXPECT_EQ(video->height, c.height);
    // The tolerance is tight enough to tell 29.97 from 30 and 23.976 from 24, so a rate rounded to
    // a whole number fails.
    EXPECT_NEAR(av_q2d(video->frame_rate), av_q2d(c.frame_rate), 0.01);
    if (c.pixel_format != AV_PIX_FMT_NONE)
    {
        EXPECT_EQ(video->pixel_format, c.pixel_format);
    }
    EXPECT_EQ(video->decoded_frames, written.video->frames);
    EXPECT_EQ(video->decode_errors, 0);
    // Marks count up from 0 in decoding output order, so a lost, repeated or swapped frame shows
    // as a number that does not match its position.
    for (size_t i = 0; i < video->frame_marks.size(); ++i)
        EXPECT_EQ(video->frame_marks[i], int(i));
}

INSTANTIATE_TEST_SUITE_P(Encoders, MediaFixtureVideoShape, ::testing::ValuesIn(kVideoShapes),
                         [](const ::testing::TestParamInfo<VideoShapeCase>& info)
                         { return std::string(info.param.name); });

// Reads a whole file unchanged: binary mode and stream buffer iterators keep line ends and white
// space. A file that cannot be opened gives an empty string, so callers assert first that the
// write worked.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MediaFixture, HigherBitRateGivesALargerFile)
{
    TempFolder folder;
    MediaRecipe recipe = SmallRecipe("mpeg4", nullptr);
    recipe.video.bit_rate = 50'000;
    const WriteResult low = WriteMedia(folder.File("low.avi"), recipe);
    // The same recipe is used again with only the bit rate raised, so the size difference comes
    // from that field.
    recipe.video.bit_rate = 2'000'000;
    const WriteResult high = WriteMedia(folder.File("high.avi"), recipe);
    ASSERT_TRUE(low) << low.error;
    ASSERT_TRUE(high) << high.error;
    EXPECT_EQ(low.video->bit_rate, 50'000);
    // The rates are 40 times apart, but a factor of two is enough to ask for, as headers and the
    // encoder's own limits narrow the gap.
    EXPECT_GT(high.file_size, 2 * low.file_size);
}

TEST(MediaFixture, EqualRecipesGiveEqualFiles)
{
    TempFolder folder;
    MediaRecipe recipe = SmallRecipe("mpeg4", "libmp3lame");
    recipe.seed = 5;
    ASSERT_TRUE(WriteMedia(folder.File("a.avi"), recipe));
    ASSERT_TRUE(WriteMedia(folder.File("b.avi"), recipe));
    // Only the seed changes for the third file, so a difference from the first can be put down to
    // it.
    recipe.seed = 6;
    ASSERT_TRUE(WriteMedia(folder.File("c.avi"), recipe));
    EXPECT_EQ(Bytes(folder.File("a.avi")), Bytes(folder.File("b.avi")));
    EXPECT_NE(Bytes(folder.File("a.avi")), Bytes(folder.File("c.avi")));
}

TEST(MediaFixture, StreamsCanBeLeftOut)
{
    TempFolder folder;
    const WriteResult video_only = WriteMedia(folder.File("v.mkv"), SmallRecipe("libx264", nullptr));
    const WriteResult audio_only = WriteMedia(folder.File("a.mkv"), SmallRecipe(nullptr, "aac"));
    ASSERT_TRUE(video_only) << video_only.error;
    ASSERT_TRUE(audio_only) << audio_only.error;
    EXPECT_FALSE(video_only.audio);
    EXPECT_FALSE(audio_only.video);
    const ReadResult v = ReadMedia(folder.File("v.mkv"));
    const ReadResult a = ReadMedia(folder.File("a.mkv"));
    // These stop the test before streams[0] is read from an empty list, and also catch a stream
    // that was written without being asked for.
    ASSERT_EQ(v.streams.size(), 1u);
    ASSERT_EQ(a.streams.size(), 1u);
    EXPECT_EQ(v.streams[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(a.streams[0].type, AVMEDIA_TYPE_AUDIO);
}

TEST(MediaFixture, LongerDurationGivesMoreFrames)
{
    TempFolder folder;
    MediaRecipe recipe = SmallRecipe("libx264", "aac");
    recipe.duration = 2.0;
    const WriteResult written = WriteMedia(folder.File("long.mp4"), recipe);
    ASSERT_TRUE(written) << written.error;
    // Two seconds at the default 25 frames a second.
    EXPECT_EQ(written.video->frames, 50);
    // 88200 samples do not fill a whole number of 1024-sample AAC frames, so the count may run
    // over but not fall short.
    EXPECT_GE(written.audio->samples, 2 * 44100);
    EXPECT_NEAR(written.duration, 2.0, 0.05);
    const ReadResult read = ReadMedia(folder.File("long.mp4"));
    ASSERT_TRUE(read) << read.error;
    EXPECT_NEAR(read.duration, 2.0, 0.05);
}

TEST(MediaFixture, CodecNameFindsTheDefaultEncoder)
{
    TempFolder folder;
    // "h264" names a codec, not an encoder such as libx264. Which encoder answers depends on the
    // FFmpeg build, so the test only asks that one is reported.
    MediaRecipe recipe = SmallRecipe("h264", nullptr);
    const WriteResult written = WriteMedia(folder.File("by-codec.mkv"), recipe);
    ASSERT_TRUE(written) << written.error;
    EXPECT_EQ(written.video->codec_id, AV_CODEC_ID_H264);
    EXPECT_FALSE(written.video->encoder.empty());
}

} // namespace
} // namespace test_media
