// Outputs that devices can play: H.264 comes out as 8-bit 4:2:0 whatever the source's
// pixel format, and an odd source size is rounded to what the encoder takes instead of
// failing. Read back with the FFmpeg libraries.
#include "tagged_copy.h"
#include "transcode_runner.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Converts generated lossless clips and reads the result back to check the pixel format, profile,
// size and frame count. WriteLosslessSource makes the input, Convert runs the task, and ReadVideo
// gathers the facts the expectations compare. One parameterised test varies the source's pixel
// format, the other the target encoder and whether the task names the size. Each asserts that the
// source was written and the conversion returned 0 before it looks at the output, and prints the
// log if it did not.
test_media::WriteResult WriteLosslessSource(const test_media::TempFolder& folder, int width, int height,
                                            AVPixelFormat format) {
    test_media::MediaRecipe recipe;
    recipe.container = "matroska";
    recipe.duration = 1.0;
    // FFV1 is lossless and takes the 10-bit, 4:2:2 and 4:4:4 formats as well as odd sizes, so the
    // source reaches the conversion exactly as asked for.
    recipe.video.encoder = "ffv1";
    recipe.video.width = width;
    recipe.video.height = height;
    recipe.video.pixel_format = format;
    return test_media::WriteMedia(folder.File("source.mkv"), recipe);
}

// The defaults stand for "nothing read": a size of 0 and no pixel format cannot match what the
// tests expect, so a failed read shows up as failed expectations.
struct StreamFacts {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    int profile = FF_PROFILE_UNKNOWN;
    int64_t frames = 0;
};

// Size, format and profile come from the stream's parameters, while the frame count comes from a
// second pass that really decodes the file. A file that does not open, or has no video, returns
// the defaults.
StreamFacts ReadVideo(const std::string& path) {
    StreamFacts facts;
    media::InputFormatPtr file = OpenForReading(path);
    if (!file)
        return facts;
    AVFormatContext* raw = file.get();
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return facts;
    const AVCodecParameters& par = *raw->streams[index]->codecpar;
    facts.width = par.width;
    facts.height = par.height;
    facts.format = static_cast<AVPixelFormat>(par.format);
    facts.profile = par.profile;
    const test_media::ReadResult read = test_media::ReadMedia(path);
    if (const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO))
        facts.frames = video->decoded_frames;
    return facts;
}

class TranscodeDeliveryFormat : public ::testing::TestWithParam<AVPixelFormat> {};

TEST_P(TranscodeDeliveryFormat, H264ComesOutAs8Bit420) {
    test_media::TempFolder folder("delivery");
    const test_media::WriteResult source = WriteLosslessSource(folder, 160, 120, GetParam());
    ASSERT_TRUE(source) << source.error;
    // Guards the premise: if the writer had changed the format, the test would pass without any
    // conversion of it.
    ASSERT_EQ(source.video->pixel_format, GetParam());
    const std::string output = folder.File("out.mp4");
    // The empty braces leave the shape at its own defaults, so only the source format varies
    // between cases.
    const ConversionRun run = Convert(MakeTask({}, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const StreamFacts facts = ReadVideo(output);
    EXPECT_EQ(facts.format, AV_PIX_FMT_YUV420P) << av_get_pix_fmt_name(facts.format);
    // These four profiles are limited to 8-bit 4:2:0; High 10, High 4:2:2 or High 4:4:4 would fail
    // here.
    EXPECT_TRUE(facts.profile == FF_PROFILE_H264_HIGH || facts.profile == FF_PROFILE_H264_MAIN ||
                facts.profile == FF_PROFILE_H264_CONSTRAINED_BASELINE || facts.profile == FF_PROFILE_H264_BASELINE)
        << "profile " << facts.profile;
    // One second at 25 frames per second, with one frame of tolerance at the ends.
    EXPECT_NEAR(static_cast<double>(facts.frames), 25.0, 1.0);
}

// None of the three is the expected output format, so every case needs a real conversion: one in
// bit depth, two in chroma sampling.
INSTANTIATE_TEST_SUITE_P(SourceFormats, TranscodeDeliveryFormat,
                         ::testing::Values(AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P),
                         [](const auto& info) {
                             // The library's format names, such as yuv420p10le, hold only letters
                             // and digits, which GoogleTest requires of a parameter name.
                             std::string name = av_get_pix_fmt_name(info.param);
                             return name;
                         });

struct OddSizeCase {
    const char* name;
    const wchar_t* format;
    const wchar_t* videoCodec;
    const wchar_t* audioCodec;
    const char* extension;
    bool sizeGiven; // the task names 853x479; otherwise the size is left to the source
};

class TranscodeOddSize : public ::testing::TestWithParam<OddSizeCase> {};

TEST_P(TranscodeOddSize, IsRoundedToWhatTheEncoderTakes) {
    const OddSizeCase& c = GetParam();
    test_media::TempFolder folder("odd-size");
    // Both sides are odd, which 4:2:0 encoders such as x264 refuse because chroma is halved each
    // way.
    const test_media::WriteResult source = WriteLosslessSource(folder, 853, 479, AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(source) << source.error;
    TaskShape shape;
    shape.format = c.format;
    shape.videoCodec = c.videoCodec;
    shape.audioCodec = c.audioCodec;
    // A size of -1 stands for "not given", so the same odd size arrives from the source instead of
    // the task.
    shape.width = c.sizeGiven ? 853 : -1;
    shape.height = c.sizeGiven ? 479 : -1;
    const std::string output = folder.File(std::string("out.") + c.extension);
    const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const StreamFacts facts = ReadVideo(output);
    // Each side goes up to the next even number: 853 to 854 and 479 to 480.
    EXPECT_EQ(facts.width, 854);
    EXPECT_EQ(facts.height, 480);
    EXPECT_NEAR(static_cast<double>(facts.frames), 25.0, 1.0);
}

// Two encoders, each with the size given and left out, since the rounding has to hold on both
// routes.
INSTANTIATE_TEST_SUITE_P(Targets, TranscodeOddSize,
                         ::testing::Values(OddSizeCase{"H264Given", L"mp4", L"h264", L"aac", "mp4", true},
                                           OddSizeCase{"H264SameAsSource", L"mp4", L"h264", L"aac", "mp4", false},
                                           OddSizeCase{"Mpeg4Given", L"avi", L"mpeg4", L"mp3", "avi", true},
                                           OddSizeCase{"Mpeg4SameAsSource", L"avi", L"mpeg4", L"mp3", "avi", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
