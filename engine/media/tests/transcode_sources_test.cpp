// Sources of other shapes: sound only, and a picture stream copied without re-encoding.
#include "transcode_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A song with no picture, written by the given audio encoder into its own container.
test_media::WriteResult WriteSong(const test_media::TempFolder& folder, const std::string& container,
                                  const char* encoder, double seconds) {
    // Only the picture is switched off and the audio encoder replaced; everything else keeps the
    // recipe's defaults. The container string doubles as the file extension, so "flac" is written
    // to song.flac, and the caller has to pass an encoder that container can hold.
    test_media::MediaRecipe recipe;
    recipe.container = container;
    recipe.duration = seconds;
    recipe.video.present = false;
    recipe.audio.encoder = encoder;
    return test_media::WriteMedia(folder.File("song." + container), recipe);
}

// A source with nothing the target can use fails with a log line and leaves no file.
struct UnusableCase {
    // Becomes the last part of the test's name, so GoogleTest accepts only letters, digits and
    // underscores here, and no two cases may share one.
    const char* name;
    bool sourceVideo;
    bool sourceAudio;
    double seconds;
    const wchar_t* videoCodec; // the target's
    // A fragment looked for anywhere in the log, not a whole line.
    const char* logLine;
    // These two come last and have defaults so that a case can leave them out: the first case
    // omits both, the AVI case only the target.
    const wchar_t* format = L"mp4";
    const wchar_t* target = L"";
};

class TranscodeUnusableSource : public ::testing::TestWithParam<UnusableCase> {};

// Three things must hold together: the result is 2, the log gives the reason, and nothing exists
// at the output path. A list with an unreadable source gives -1 instead, so the exact number
// matters.
TEST_P(TranscodeUnusableSource, FailsAndLeavesNoOutput) {
    const UnusableCase& c = GetParam();
    test_media::TempFolder folder("unusable");
    test_media::MediaRecipe recipe;
    // A source with a picture goes into MP4, one without into MP3. The file name passed to
    // WriteMedia repeats this choice and has to change with it.
    recipe.container = c.sourceVideo ? "mp4" : "mp3";
    recipe.duration = c.seconds;
    recipe.video.present = c.sourceVideo;
    recipe.audio.present = c.sourceAudio;
    // An MP3 file needs MP3 sound, whatever encoder the recipe starts with. The MP4 source keeps
    // the recipe's own.
    if (!c.sourceVideo)
        recipe.audio.encoder = "libmp3lame";
    const test_media::WriteResult source =
        test_media::WriteMedia(folder.File(c.sourceVideo ? "clip.mp4" : "clip.mp3"), recipe);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("out." + win::ToUtf8(c.format));
    TaskShape shape;
    shape.format = c.format;
    shape.target = c.target;
    shape.videoCodec = c.videoCodec;
    shape.width = shape.height = -1; // the size of the source
    const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
    // EXPECT rather than ASSERT, so that a wrong result still lets the log and the leftover file
    // be checked in the same run.
    EXPECT_EQ(run.result, 2) << run.log;
    EXPECT_NE(run.log.find(c.logLine), std::string::npos) << run.log;
    struct stat info;
    // stat returns 0 for any existing entry, so even an output of zero bytes counts as left
    // behind.
    EXPECT_NE(::stat(output.c_str(), &info), 0) << "an output was left behind";
}

// The first case has pictures only and a target without video, so neither kind of stream remains;
// 0.04 s is a single picture at 25 a second. The other two have sound only, and their AVI and DVD
// targets insist on a picture. Compare TranscodeSoundAlone, where MP4 and Matroska accept the same
// lack.
INSTANTIATE_TEST_SUITE_P(Cases, TranscodeUnusableSource,
                         ::testing::Values(UnusableCase{"OneSilentFrameToSound", true, false, 0.04, L"N/A",
                                                        "no stream this target can use"},
                                           UnusableCase{"SoundOnlyToAvi", false, true, 1.0, L"mpeg4",
                                                        "no video for this video target", L"avi"},
                                           UnusableCase{"SoundOnlyToDvd", false, true, 1.0, L"mpeg2",
                                                        "no video for this video target", L"vob", L"pal-dvd"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The source holds MP3 and the output must hold AAC, so the sound has to pass through a decoder
// and an encoder; a plain copy of the stream would fail the codec check.
TEST(TranscodeSources, SoundOnlySourceToSoundOnlyTarget) {
    test_media::TempFolder folder("sound-only");
    const test_media::WriteResult source = WriteSong(folder, "mp3", "libmp3lame", 2.0);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("song.mp4");
    TaskShape shape;
    // "N/A" asks for no picture stream at all, which is why a source without one is no error here.
    shape.videoCodec = L"N/A";
    const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.DecodeErrors(), 0);
    const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
    // Encoders work in whole blocks of samples and may add padding at the ends, so the length is
    // compared within 0.1 s and not exactly.
    EXPECT_NEAR(audio->decoded_duration, 2.0, 0.1);
    EXPECT_EQ(read.First(AVMEDIA_TYPE_VIDEO), nullptr);
    // The last progress value has to land on the total, also when no pictures are there to drive
    // it.
    EXPECT_EQ(run.finalDone, run.total);
}

// A music file for a video target whose container holds sound alone: a sound-only file.
struct SoundAloneCase {
    const char* name;
    // The same container twice: wide for the task's format, narrow for the output's file name. The
    // two must agree.
    const wchar_t* format;
    const char* extension;
};

class TranscodeSoundAlone : public ::testing::TestWithParam<SoundAloneCase> {};

// Unlike SoundOnlySourceToSoundOnlyTarget, the shape keeps its default video codec, so the target
// does ask for a picture the source lacks. The conversion must still return 0 and write no video
// stream, not even an empty one.
TEST_P(TranscodeSoundAlone, MusicToAVideoTargetGivesAPlayableSoundFile) {
    const SoundAloneCase& c = GetParam();
    test_media::TempFolder folder("sound-alone");
    // FLAC in and AAC out, so the sound is again re-encoded. The 1.5 s here is the length expected
    // from the output below.
    const test_media::WriteResult source = WriteSong(folder, "flac", "flac", 1.5);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File(std::string("song.") + c.extension);
    TaskShape shape;
    shape.format = c.format;
    const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.DecodeErrors(), 0);
    EXPECT_EQ(read.First(AVMEDIA_TYPE_VIDEO), nullptr);
    const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
    EXPECT_NEAR(audio->decoded_duration, 1.5, 0.1);
    EXPECT_EQ(run.finalDone, run.total);
}

INSTANTIATE_TEST_SUITE_P(Containers, TranscodeSoundAlone,
                         ::testing::Values(SoundAloneCase{"Mp4", L"mp4", "mp4"},
                                           SoundAloneCase{"Matroska", L"mkv", "mkv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reverse of the sound-only cases: the default shape wants sound and the source has none. This
// is no failure, and the picture must come through at full length.
TEST(TranscodeSources, PictureOnlySourceFinishesWithAnEmptySoundStream) {
    test_media::TempFolder folder("picture-only");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 2.0;
    recipe.audio.present = false;
    const test_media::WriteResult source = test_media::WriteMedia(folder.File("silent.mp4"), recipe);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("out.mp4");
    const ConversionRun run = Convert(MakeTask({}, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    // Only the picture stream's own error count is checked, not the sum over the file, so a sound
    // stream without data is not judged here.
    EXPECT_EQ(video->decode_errors, 0);
    // 0.08 s is two pictures at 25 a second.
    EXPECT_NEAR(video->decoded_duration, 2.0, 0.08);
    // Both outcomes pass: no sound stream, or one that decodes to zero frames. Sound made up to
    // fill the gap would fail.
    if (const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO)) {
        EXPECT_EQ(audio->decoded_frames, 0);
    }
    EXPECT_EQ(run.finalDone, run.total);
}

// One stream bypasses the encoder while the other goes through it, so the two reach the new
// container by different paths and their start times could drift apart. The last check guards
// against that.
TEST(TranscodeSources, PicturesCanBeCopiedWhileSoundIsEncoded) {
    test_media::TempFolder folder("copy");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 2.0;
    const test_media::WriteResult source = test_media::WriteMedia(folder.File("source.mp4"), recipe);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("copied.mkv");
    TaskShape shape;
    shape.format = L"mkv";
    shape.videoCodec = L"copy";
    shape.audioCodec = L"mp3";
    const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.DecodeErrors(), 0);
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    // With "copy" the codec must be the one already in the source, which the recipe writes as
    // H.264.
    EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
    // Exact, with no tolerance: copying packets can neither drop nor repeat a picture, so the
    // count has to equal what WriteMedia reports having written.
    EXPECT_EQ(video->decoded_frames, source.video->frames);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_MP3);
    EXPECT_NEAR(video->first_decoded_time, audio->first_decoded_time, 0.1);
}

// The mono source is converted three times, with only the requested channel count changing, to
// tell a count left open apart from a count asked for.
TEST(TranscodeSources, Mp2KeepsAMonoSourceMonoWhenTheProfileLeavesChannelsOpen) {
    test_media::TempFolder folder("mp2-mono");
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = 1.0;
    recipe.audio.channels = 1;
    const test_media::WriteResult source = test_media::WriteMedia(folder.File("mono.mp4"), recipe);
    ASSERT_TRUE(source) << source.error;
    // -1 leaves the count open and gives the source's 1; 1 gives min(1, 2) = 1; 6 gives min(6, 2)
    // = 2, so asking for too many channels is reduced and not refused.
    for (int channels : {-1, 1, 6}) {
        TaskShape shape;
        shape.format = L"avi";
        shape.videoCodec = L"mpeg4";
        shape.audioCodec = L"mp2";
        shape.channels = channels;
        shape.sampleRate = 44100;
        // The count is part of the name (out-1.avi, out1.avi, out6.avi), so no pass finds the
        // output of an earlier one in the shared folder.
        const std::string output = folder.File("out" + std::to_string(channels) + ".avi");
        const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
        ASSERT_EQ(run.result, 0) << run.log;
        const test_media::ReadResult read = test_media::ReadMedia(output);
        ASSERT_TRUE(read) << read.error;
        const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec_id, AV_CODEC_ID_MP2);
        // Left open: the source's one channel; asked for: at most the two the encoder takes.
        EXPECT_EQ(audio->channels, channels == -1 ? 1 : std::min(channels, 2)) << channels;
    }
}

} // namespace
