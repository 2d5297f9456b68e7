// Whole conversions through the GPU encoder path (the library stand-in in software mode):
// every output file of a split and every input of a joined list keep their video, and a
// 4:2:2 source keeps its colours. Outputs are read back with the FFmpeg libraries.
#include "picture_oracle.h"
#include "transcode_runner.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

namespace {

using testing_env::ScopedEnv;

// Runs complete conversions with the GPU option on and judges them only by the files they leave.
// WriteSource makes small 160x120 MP4 clips, GpuTask describes the conversion, Convert runs it,
// and the outputs are decoded again to count frames or compare pictures. Each test switches the
// software mode on before converting and works in its own temporary folder. A failed conversion
// ends the test at once with its log, so later checks always look at a finished output.
test_media::WriteResult WriteSource(const test_media::TempFolder& folder, const std::string& name, double seconds,
                                    uint32_t seed = 0, AVPixelFormat format = AV_PIX_FMT_NONE) {
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = seconds;
    recipe.seed = seed;
    recipe.video.width = 160;
    recipe.video.height = 120;
    recipe.video.pixel_format = format;
    return test_media::WriteMedia(folder.File(name), recipe);
}

// Starts from the shared default task and changes only the two GPU fields, so the tests add just
// what their own case needs.
CONVERTING_TEM GpuTask(const std::string& input, const std::string& output) {
    CONVERTING_TEM task = MakeTask({}, input, output);
    task.gpu = 1;
    task.gpuConfig = L"Config/CUDAH264.cfg";
    return task;
}

// Returns -1 when there is no video stream. That lies outside the tolerance of every expected
// count, so a file that lost its video fails the comparison.
int64_t VideoFrames(const std::string& path) {
    const test_media::ReadResult read = test_media::ReadMedia(path);
    EXPECT_TRUE(read) << path << ": " << read.error;
    EXPECT_EQ(read.DecodeErrors(), 0) << path;
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    return video ? video->decoded_frames : -1;
}

TEST(TranscodeGpuPath, EverySplitFileKeepsItsVideo) {
    ScopedEnv software("ORV_GPUBRIDGE_SOFTWARE", "1");
    test_media::TempFolder folder("gpu-split");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 3.0);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("out.mp4");
    CONVERTING_TEM task = GpuTask(source.path, output);
    task.split = 1;
    task.splitBySize = 0;
    // The limit is in microseconds: 1.2 s per file. A 3.0 s source gives pieces of 1.2, 1.2 and
    // 0.6 s, which at 25 frames/s are the 30, 30 and 15 frames expected below.
    task.splitTime = 1200000;
    const ConversionRun run = Convert(task, {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const std::string files[] = {output, folder.File("out--1.mp4"), folder.File("out--2.mp4")};
    const int64_t expected[] = {30, 30, 15};
    // Two frames of slack allow for a cut that does not fall exactly on the limit.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(VideoFrames(files[i])), static_cast<double>(expected[i]), 2.0) << files[i];
}

TEST(TranscodeGpuPath, AJoinedListKeepsTheVideoOfEveryInput) {
    ScopedEnv software("ORV_GPUBRIDGE_SOFTWARE", "1");
    test_media::TempFolder folder("gpu-join");
    std::vector<std::string> inputs;
    for (uint32_t i = 0; i < 3; ++i) {
        // Each part gets its own seed, 1 to 3, so the recipes differ.
        const test_media::WriteResult source = WriteSource(folder, "part" + std::to_string(i) + ".mp4", 1.0, i + 1);
        ASSERT_TRUE(source) << source.error;
        inputs.push_back(source.path);
    }
    const std::string output = folder.File("joined.mp4");
    // The task names the first input only; the whole list goes to Convert separately.
    CONVERTING_TEM task = GpuTask(inputs.front(), output);
    task.sourceMode = 3;
    const ConversionRun run = Convert(task, inputs, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    test_media::ReadOptions options;
    options.read_frame_marks = true;
    const test_media::ReadResult read = test_media::ReadMedia(output, options);
    ASSERT_TRUE(read) << read.error;
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    // Three parts of 1.0 s at 25 frames/s make 75 frames. If only the first input kept its video,
    // there would be about 25.
    EXPECT_NEAR(static_cast<double>(video->decoded_frames), 75.0, 2.0);
    EXPECT_NEAR(video->decoded_duration, 3.0, 0.1);
}

TEST(TranscodeGpuPath, A422SourceKeepsItsColours) {
    ScopedEnv software("ORV_GPUBRIDGE_SOFTWARE", "1");
    test_media::TempFolder folder("gpu-422");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 1.0, 5, AV_PIX_FMT_YUV422P);
    ASSERT_TRUE(source) << source.error;
    // Confirms that the source really is 4:2:2; otherwise the conversion of the colour planes
    // would go untested.
    ASSERT_EQ(source.video->pixel_format, AV_PIX_FMT_YUV422P);
    const std::string output = folder.File("out.mp4");
    const ConversionRun run = Convert(GpuTask(source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    const Picture420 before = FirstPicture(source.path);
    // Read at the size of the source picture, so both have planes of equal size to compare.
    const Picture420 after = FirstPicture(output, before.width, before.height);
    EXPECT_EQ(after.decodedFormat, AV_PIX_FMT_YUV420P);
    // Planes 1 and 2 hold the colours; the brightness plane is not compared here.
    for (int plane = 1; plane < 3; ++plane) {
        const double distance = PlaneDistance(before, after, plane);
        // A negative distance would slip under the upper limit, so it is ruled out first.
        EXPECT_GE(distance, 0.0);
        EXPECT_LT(distance, 4.0) << "chroma plane " << plane;
    }
}

} // namespace
