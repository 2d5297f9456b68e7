// Converting generated files to every common target, read back with the oracle reader:
// streams, codecs, frame size, duration, every frame decodable, sound in step with the
// picture, progress rising to the total and the live preview written while converting.
#include "transcode_runner.h"

#include <gtest/gtest.h>

namespace {

// Used both to write the source and to judge the output, so the two cannot disagree.
constexpr double kSourceSeconds = 2.0;
constexpr double kFrame = 1.0 / 25.0;

struct TargetCase {
    const char* name;
    TaskShape shape;
    const char* extension;
    AVCodecID video;  // AV_CODEC_ID_NONE: no video expected
    AVCodecID audio;
    // Compared only when a video codec is expected; sound-only rows put 0 here.
    int width;
    int height;
};

// GoogleTest uses this to print the parameter of a failing case; without it the struct would
// appear as raw bytes. It has to stay in the same namespace as TargetCase to be found.
std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.name; }

// The encoders are named here and not left to the recipe, so each target starts from the same
// H.264 and AAC source.
test_media::WriteResult WriteSource(const test_media::TempFolder& folder, const std::string& name,
                                    int width = 160, int height = 120, double seconds = kSourceSeconds,
                                    uint32_t seed = 0) {
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = seconds;
    recipe.seed = seed;
    recipe.video.encoder = "libx264";
    recipe.video.width = width;
    recipe.video.height = height;
    recipe.audio.encoder = "aac";
    return test_media::WriteMedia(folder.File(name), recipe);
}

// Does nothing unless both streams exist, so sound-only targets pass through. A failed ASSERT
// leaves only this function, and the calling test carries on.
void ExpectInStep(const test_media::ReadResult& read) {
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    if (video && audio) {
        // Some containers start slightly before zero; up to 0.2 s of that is accepted.
        ASSERT_GE(video->first_decoded_time, 0.0 - 0.2);
        EXPECT_NEAR(video->first_decoded_time, audio->first_decoded_time, 0.1);
    }
}

void ExpectProgressRisesToTotal(const ConversionRun& run) {
    for (size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_LE(run.progress[i - 1], run.progress[i]) << "at sample " << i;
    EXPECT_EQ(run.finalDone, run.total);
}

class TranscodeTable : public ::testing::TestWithParam<TargetCase> {};

// One body serves all targets: convert, read the file back, then compare with the row. Sound is
// required of each target, while the picture checks depend on the row.
TEST_P(TranscodeTable, ConvertsToTarget) {
    const TargetCase& c = GetParam();
    test_media::TempFolder folder("transcode");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4");
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File(std::string("out.") + c.extension);
    const ConversionRun run = Convert(MakeTask(c.shape, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;

    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.read_errors, 0);
    EXPECT_EQ(read.DecodeErrors(), 0);
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    if (c.video == AV_CODEC_ID_NONE) {
        // A sound-only target must drop the source's picture, not merely leave its stream empty.
        EXPECT_EQ(video, nullptr);
    } else {
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->codec_id, c.video);
        EXPECT_EQ(video->width, c.width);
        EXPECT_EQ(video->height, c.height);
        EXPECT_NEAR(video->decoded_duration, kSourceSeconds, 2.5 * kFrame);
        // 2 s at 25 pictures a second make 50, of which two may be missing.
        EXPECT_GE(video->decoded_frames, 48);
        // Asked only of targets with video, as the preview shows pictures.
        EXPECT_TRUE(run.previewSeenDuringRun);
    }
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec_id, c.audio);
    EXPECT_NEAR(audio->decoded_duration, kSourceSeconds, 0.1);
    EXPECT_GT(audio->decoded_frames, 0);
    ExpectInStep(read);
    ExpectProgressRisesToTotal(run);
    EXPECT_NE(run.log.find("Stream mapping:"), std::string::npos);
}

// Sets just the three fields in which most rows differ; size, rates and the rest stay at the
// defaults of TaskShape.
TaskShape Shape(const wchar_t* format, const wchar_t* video, const wchar_t* audio) {
    TaskShape shape;
    shape.format = format;
    shape.videoCodec = video;
    shape.audioCodec = audio;
    return shape;
}

// Separate from Shape because this target needs its sample rate and bit rates set as well.
TaskShape Dvd() {
    TaskShape shape = Shape(L"vob", L"mpeg2", L"ac3");
    // No size is set here, yet the row expects 720x576 from a 160x120 source: the size comes with
    // the PAL DVD target.
    shape.target = L"pal-dvd";
    shape.sampleRate = 48000;
    shape.audioKbits = 192.0f;
    shape.videoKbits = 2000;
    return shape;
}

// Task names and codec ids don't always look alike: "mpeg2" must give MPEG2VIDEO and "wma" WMAV2.
// A new row needs a format and an extension that belong together.
INSTANTIATE_TEST_SUITE_P(
    Targets, TranscodeTable,
    ::testing::Values(
        TargetCase{"H264AacMp4", Shape(L"mp4", L"h264", L"aac"), "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 160, 120},
        TargetCase{"Mpeg4Mp3Avi", Shape(L"avi", L"mpeg4", L"mp3"), "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 160, 120},
        TargetCase{"WmvWmaAsf", Shape(L"wmv", L"wmv2", L"wma"), "wmv", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 160, 120},
        TargetCase{"Vp8VorbisWebm", Shape(L"webm", L"vp8", L"vorbis"), "webm", AV_CODEC_ID_VP8, AV_CODEC_ID_VORBIS, 160, 120},
        TargetCase{"TheoraVorbisOgg", Shape(L"ogg", L"theora", L"vorbis"), "ogg", AV_CODEC_ID_THEORA, AV_CODEC_ID_VORBIS, 160, 120},
        TargetCase{"Mpeg2Ac3Dvd", Dvd(), "vob", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3, 720, 576},
        TargetCase{"AudioOnlyMp3", Shape(L"mp3", L"N/A", L"mp3"), "mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 0, 0},
        TargetCase{"AudioOnlyWma", Shape(L"wma", L"N/A", L"wma"), "wma", AV_CODEC_ID_NONE, AV_CODEC_ID_WMAV2, 0, 0}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

} // namespace
