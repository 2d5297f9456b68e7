// Joined inputs, split outputs, the clip window and the picture fitting, each converted
// from generated files and read back with the oracle reader.
#include "transcode_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr double kFrame = 1.0 / 25.0;

// Picture and sound both stay at the recipe's defaults, since ExpectSoundOutput requires both
// streams. Joined parts pass different seeds to be different material.
test_media::WriteResult WriteSource(const test_media::TempFolder& folder, const std::string& name,
                                    double seconds, uint32_t seed = 0, int width = 160, int height = 120) {
    test_media::MediaRecipe recipe;
    recipe.container = "mp4";
    recipe.duration = seconds;
    recipe.seed = seed;
    recipe.video.width = width;
    recipe.video.height = height;
    return test_media::WriteMedia(folder.File(name), recipe);
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// A missing file gives -1 and an empty one 0, so a check for more than 0 covers both.
int64_t SizeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Reads one output and checks what every output must satisfy; returns its video length.
double ExpectSoundOutput(const std::string& path, test_media::ReadResult* result = nullptr, bool endsMatch = true) {
    // Frame marks are read every time, although only the clip window test looks at them, through
    // the result it gets back.
    test_media::ReadOptions options;
    options.read_frame_marks = true;
    test_media::ReadResult read = test_media::ReadMedia(path, options);
    // GoogleTest's ASSERT macros return without a value and cannot be used in a function returning
    // double. Failures are therefore recorded with EXPECT and the streams tested again before use.
    EXPECT_TRUE(read) << path << ": " << read.error;
    EXPECT_EQ(read.DecodeErrors(), 0) << path;
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    const test_media::ReadStream* audio = read.First(AVMEDIA_TYPE_AUDIO);
    EXPECT_NE(video, nullptr) << path;
    EXPECT_NE(audio, nullptr) << path;
    // Stays 0 if a stream is missing, so the caller's comparison with the expected length fails as
    // well.
    double length = 0.0;
    if (video && audio) {
        EXPECT_NEAR(video->first_decoded_time, audio->first_decoded_time, 0.1) << path;
        if (endsMatch) {
            EXPECT_NEAR(video->decoded_duration, audio->decoded_duration, 0.1) << path;
        }
        length = video->decoded_duration;
    }
    // Moved out last, because video and audio point into read. Callers must look the streams up
    // again in their own result.
    if (result)
        *result = std::move(read);
    return length;
}

// Equal neighbours are allowed, since progress may be reported more often than it advances.
// Starting at 1 keeps the loop valid for an empty list, where size() - 1 would wrap around.
void ExpectProgressRisesToTotal(const ConversionRun& run) {
    for (size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_LE(run.progress[i - 1], run.progress[i]);
    EXPECT_EQ(run.finalDone, run.total);
}

TEST(TranscodeStructure, JoinsThreeSourcesIntoOneOutput) {
    test_media::TempFolder folder("join");
    std::vector<std::string> inputs;
    for (uint32_t i = 0; i < 3; ++i) {
        const test_media::WriteResult source = WriteSource(folder, "part" + std::to_string(i) + ".mp4", 1.0, i + 1);
        ASSERT_TRUE(source) << source.error;
        inputs.push_back(source.path);
    }
    const std::string output = folder.File("joined.mp4");
    // The task names only the first source; the full list goes to Convert. Both joining tests set
    // sourceMode to 3 for this.
    CONVERTING_TEM task = MakeTask({}, inputs.front(), output);
    task.sourceMode = 3;
    const ConversionRun run = Convert(task, inputs, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    test_media::ReadResult read;
    // This call also fills read, which the lines after it depend on.
    EXPECT_NEAR(ExpectSoundOutput(output, &read), 3.0, 2 * kFrame);
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    // Three sources of 1 s at 25 pictures a second make 75; two may be gained or lost where the
    // parts meet.
    EXPECT_NEAR(static_cast<double>(video->decoded_frames), 75.0, 2.0);
    // The total has to cover all the inputs; counting the first alone would give 1.
    EXPECT_EQ(run.total, 3);
    ExpectProgressRisesToTotal(run);
}

// The first and third sources are good, so only the text file between them can cause the failure.
// It is not skipped: the whole conversion returns -1 and the log names the file.
TEST(TranscodeStructure, JoinedListWithAnUnreadableSecondSourceFails) {
    test_media::TempFolder folder("join-broken");
    const test_media::WriteResult first = WriteSource(folder, "first.mp4", 1.0, 1);
    const test_media::WriteResult third = WriteSource(folder, "third.mp4", 1.0, 3);
    ASSERT_TRUE(first && third);
    const std::string second = folder.File("second.mp4");
    ASSERT_TRUE(test_media::WriteTextFile(second));
    const std::string output = folder.File("joined.mp4");
    CONVERTING_TEM task = MakeTask({}, first.path, output);
    task.sourceMode = 3;
    const ConversionRun run = Convert(task, {first.path, second, third.path}, folder.File("log.txt"));
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.log.find("second.mp4"), std::string::npos) << run.log;
    // What was written stays, without its trailer.
    EXPECT_GT(SizeOf(output), 0);
}

TEST(TranscodeStructure, SplitsByTimeIntoNumberedFiles) {
    // The last piece can be shorter than what the decoder still holds when the source ends
    // (frames of reordering, one a frame thread): it makes a file of its own all the same.
    const struct {
        // In microseconds: 1200000 is 1.2 s, which cuts 3 s into 1.2, 1.2 and 0.6. 1440000 is 36
        // pictures, leaving a last piece of 0.12 s, or three pictures.
        int64_t splitTime;
        std::vector<double> lengths;
    } cases[] = {
        {1200000, {1.2, 1.2, 0.6}},
        {1440000, {1.44, 1.44, 0.12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.splitTime);
        // A new folder for each case, because segments take the next free name and files from the
        // previous case would shift the numbering.
        test_media::TempFolder folder("split-time");
        const test_media::WriteResult source = WriteSource(folder, "source.mp4", 3.0);
        ASSERT_TRUE(source) << source.error;
        const std::string output = folder.File("out.mp4");
        CONVERTING_TEM task = MakeTask({}, source.path, output);
        task.split = 1;
        // Selects the limit by time. The test by size leaves this flag as MakeTask set it.
        task.splitBySize = 0;
        task.splitTime = c.splitTime;
        const ConversionRun run = Convert(task, {source.path}, folder.File("log.txt"));
        ASSERT_EQ(run.result, 0) << run.log;
        double total = 0.0;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            // The first piece keeps the requested name; the next ones are out--1.mp4 and
            // out--2.mp4.
            const std::string file = i == 0 ? output : folder.File("out--" + std::to_string(i) + ".mp4");
            ASSERT_TRUE(Exists(file)) << file;
            const double length = ExpectSoundOutput(file);
            EXPECT_NEAR(length, c.lengths[i], 2.5 * kFrame) << file;
            total += length;
        }
        // With three pieces expected, out--3.mp4 must not exist: the end of the source may not
        // open one more file.
        EXPECT_FALSE(Exists(folder.File("out--" + std::to_string(c.lengths.size()) + ".mp4")));
        EXPECT_NEAR(total, 3.0, 3 * kFrame);
        ExpectProgressRisesToTotal(run);
    }
}

TEST(TranscodeStructure, SplitsBySizeWhenAFilePassesTheLimit) {
    test_media::TempFolder folder("split-size");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 3.0);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("out.mp4");
    TaskShape shape;
    // 600 kbit/s over 3 s is about 225000 bytes of picture, well above the limit of 60000 bytes.
    // The encoder may spend less than it is given, so the test asks for at least two files and no
    // exact number.
    shape.videoKbits = 600;
    CONVERTING_TEM task = MakeTask(shape, source.path, output);
    task.split = 1;
    task.splitSize = 60000;
    const ConversionRun run = Convert(task, {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    std::vector<std::string> files = {output};
    // The number of pieces isn't known beforehand, so names are tried until the first gap.
    for (int k = 1; Exists(folder.File("out--" + std::to_string(k) + ".mp4")); ++k)
        files.push_back(folder.File("out--" + std::to_string(k) + ".mp4"));
    ASSERT_GE(files.size(), 2u);
    double total = 0.0;
    for (size_t i = 0; i < files.size(); ++i) {
        // A file is closed only after it has passed the limit, so each one but the last must be
        // larger than 60000 bytes. The last holds whatever remains.
        if (i + 1 < files.size()) {
            EXPECT_GT(SizeOf(files[i]), 60000) << files[i];
        }
        total += ExpectSoundOutput(files[i]);
    }
    // Each cut may cost a picture, so the tolerance grows with the number of files: four files
    // allow 4 * 0.04 + 0.04 = 0.2 s.
    EXPECT_NEAR(total, 3.0, files.size() * kFrame + kFrame);
    ExpectProgressRisesToTotal(run);
}

// The order matters: each empty file written takes a name, and the next expectation shows the
// search moving past it.
TEST(TranscodeStructure, FirstSegmentTakesTheNextFreeName) {
    test_media::TempFolder folder("names");
    const std::string path = folder.File("clip.mp4");
    EXPECT_EQ(media::NextSegmentFileName(path), path);
    ASSERT_TRUE(test_media::WriteEmptyFile(path));
    EXPECT_EQ(media::NextSegmentFileName(path), folder.File("clip--1.mp4"));
    ASSERT_TRUE(test_media::WriteEmptyFile(folder.File("clip--1.mp4")));
    EXPECT_EQ(media::NextSegmentFileName(path), folder.File("clip--2.mp4"));
    // A name that already ends in a number counts on from it; the result is not clip--1--1.mp4.
    EXPECT_EQ(media::NextSegmentFileName(folder.File("clip--1.mp4")), folder.File("clip--2.mp4"));
    const std::string bare = folder.File("noext");
    ASSERT_TRUE(test_media::WriteEmptyFile(bare));
    EXPECT_EQ(media::NextSegmentFileName(bare), folder.File("noext--1"));
}

TEST(TranscodeStructure, ClipWindowKeepsOnlyItsSecond) {
    test_media::TempFolder folder("clip");
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 3.0);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("clip.mp4");
    CONVERTING_TEM task = MakeTask({}, source.path, output);
    task.clip = 1;
    // Start and end are in seconds, so this window is one second long.
    task.clipStart = 1;
    task.clipEnd = 2;
    const ConversionRun run = Convert(task, {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    test_media::ReadResult read;
    EXPECT_NEAR(ExpectSoundOutput(output, &read), 1.0, 2.5 * kFrame);
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    // Calling front() or back() on an empty vector is undefined, so the test has to stop here if
    // no marks were read.
    ASSERT_FALSE(video->frame_marks.empty());
    // The pictures are the source's second second.
    EXPECT_NEAR(video->frame_marks.front(), 25, 2);
    // Pictures count from 0 at 25 a second, so the window covers 25 to 49; 50 would already belong
    // to the third second.
    EXPECT_NEAR(video->frame_marks.back(), 49, 2);
    EXPECT_FALSE(Exists(folder.File("clip--1.mp4")));
}

// Stopping is not a failure: the result is 0 and the output must be readable to its end. What
// shows the early end is the shorter length and progress that stays below the total.
TEST(TranscodeStructure, StopEndsThePassAndStillFinishesTheFile) {
    test_media::TempFolder folder("stop");
    // Long enough for the stop to take effect well before the source runs out.
    const test_media::WriteResult source = WriteSource(folder, "source.mp4", 6.0);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("stopped.mp4");
    const ConversionRun run = Convert(MakeTask({}, source.path, output), {source.path}, folder.File("log.txt"), {},
                                      -1, 1);
    ASSERT_EQ(run.result, 0) << run.log;
    // A stop drains the decoders where each stream was: the ends may differ a little.
    const double length = ExpectSoundOutput(output, nullptr, false);
    EXPECT_GE(length, 1.0);
    EXPECT_LT(length, 6.0 - kFrame);
    EXPECT_LT(run.finalDone, run.total);
}

// The mode also serves as index into the names in AspectName. Width and height are the size
// expected of the output, not of the source.
struct AspectCase {
    int mode;
    int width;
    int height;
};

class TranscodeAspect : public ::testing::TestWithParam<AspectCase> {};

// The source is 320x180. Mode 0 keeps its shape and shrinks the frame: 160 * 180 / 320 = 90 rows.
// Modes 1 and 2 keep the full 160x120. Only the size is checked, not what the picture shows.
TEST_P(TranscodeAspect, FitsAWideSourceIntoTheFrame) {
    const AspectCase& c = GetParam();
    test_media::TempFolder folder("aspect");
    const test_media::WriteResult source = WriteSource(folder, "wide.mp4", 1.0, 0, 320, 180);
    ASSERT_TRUE(source) << source.error;
    const std::string output = folder.File("fit.mp4");
    TaskShape shape;
    shape.aspectMode = c.mode;
    const ConversionRun run = Convert(MakeTask(shape, source.path, output), {source.path}, folder.File("log.txt"));
    ASSERT_EQ(run.result, 0) << run.log;
    test_media::ReadResult read;
    EXPECT_NEAR(ExpectSoundOutput(output, &read), 1.0, 2 * kFrame);
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, c.width);
    EXPECT_EQ(video->height, c.height);
}

// The mode is used as an index unchecked, so a new mode needs its name added at the same position.
std::string AspectName(const ::testing::TestParamInfo<AspectCase>& info) {
    static const char* const kNames[] = {"Resize", "Pad", "Crop"};
    return kNames[info.param.mode];
}

INSTANTIATE_TEST_SUITE_P(Modes, TranscodeAspect,
                         ::testing::Values(AspectCase{0, 160, 90}, AspectCase{1, 160, 120}, AspectCase{2, 160, 120}),
                         AspectName);

} // namespace
