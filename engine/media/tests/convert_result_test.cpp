// What Convert returns before and around the transcode: bad source modes, sources that
// cannot be opened, unknown encoders, and the progress total it measures first.
#include "engine/media/ffmpeg_engine.h"
#include "fixtures.h"

#include "win/text.h"

namespace {

// Runs whole conversions through CFFmpeg and checks the returned code, the input list left behind
// and the progress figures. TaskFor builds a plain task with one input, and each test then alters
// the fields it is about. The order is the same throughout: Reset, then Convert, then InputList or
// GetProgress. Sources are generated in a temporary folder that belongs to the test, so no test
// depends on another's files.
CString Wide(const std::string& text) { return CString(win::FromUtf8(text).c_str()); }

// Source mode 1 goes with the single path in input; tests that want a list switch to mode 3 and
// fill sources. The format is fixed to mkv, so output names should end to match.
CONVERTING_TEM TaskFor(const std::string& input, const std::string& output) {
    CONVERTING_TEM task;
    task.fillMode = 0;
    task.optionScale = 1;
    task.sourceMode = 1;
    task.format = L"mkv";
    task.input = Wide(input);
    task.output = Wide(output);
    return task;
}

TEST(MediaConvertResult, UnknownSourceModeGivesMinusOneAndEmptiesTheInputList) {
    test_media::TempFolder folder("convert-mode");
    CFFmpeg engine;
    engine.Reset();
    // One engine serves all three modes without another Reset, so a refused task must also leave
    // it fit for the next one.
    for (int mode : {0, 4, -1}) {
        CONVERTING_TEM task = TaskFor(folder.File("in.mp4"), folder.File("out.mkv"));
        task.sourceMode = mode;
        // Two entries are supplied so that an empty list afterwards means something.
        task.sources = {L"a.mp4", L"b.mp4"};
        EXPECT_EQ(engine.Convert(task, 0), -1) << mode;
        EXPECT_TRUE(engine.InputList().empty());
    }
}

TEST(MediaConvertResult, SourceThatCannotBeOpenedGivesMinusOne) {
    test_media::TempFolder folder("convert-missing");
    const std::string text = folder.File("text_renamed.mp4");
    ASSERT_TRUE(test_media::WriteTextFile(text));
    // One path does not exist; the other exists and is named .mp4 but holds plain text, so its
    // extension must not be enough to open it.
    for (const std::string& path : {folder.File("missing.mp4"), text}) {
        CFFmpeg engine;
        engine.Reset();
        CONVERTING_TEM task = TaskFor(path, folder.File("out.mkv"));
        EXPECT_EQ(engine.Convert(task, 0), -1) << path;
        EXPECT_TRUE(engine.InputList().empty());
    }
}

TEST(MediaConvertResult, EncoderUnknownToTheLibrariesGivesTwo) {
    test_media::TempFolder folder("convert-encoder");
    const auto written = WriteFixture(folder, {"in.mp4", "mp4", "libx264", "aac"});
    ASSERT_TRUE(written) << written.error;
    CFFmpeg engine;
    engine.Reset();
    CONVERTING_TEM task = TaskFor(written.path, folder.File("out.mkv"));
    // The source itself is valid, which leaves the encoder name as the reason for the failure.
    task.video.strCodec = L"no-such-encoder";
    EXPECT_EQ(engine.Convert(task, 0), 2);
}

TEST(MediaConvertResult, ProgressTotalIsTheSumOfWholeInputSeconds) {
    test_media::TempFolder folder("convert-total");
    const auto first = WriteFixture(folder, {"a.mp4", "mp4", "libx264", "aac"});
    const auto second = WriteFixture(folder, {"b.mkv", "matroska", "libvpx", "libvorbis"});
    ASSERT_TRUE(first) << first.error;
    ASSERT_TRUE(second) << second.error;
    CFFmpeg engine;
    engine.Reset();
    // Both start at values that differ from the expected ones, so GetProgress has to write them.
    int64_t done = -1, total = 0;
    engine.GetProgress(done, total);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, kProgressTotalUnknown);
    CONVERTING_TEM task = TaskFor(first.path, folder.File("out.mkv"));
    task.sourceMode = 3;
    // The missing file in the middle must add nothing to the total and must not stop the third
    // from being counted.
    task.sources = {Wide(first.path), Wide(folder.File("missing.mp4")), Wide(second.path)};
    task.video.strCodec = L"no-such-encoder"; // ends right after the set-up
    // The result is ignored because this conversion is meant to fail; the total is measured before
    // that happens.
    engine.Convert(task, 0);
    engine.GetProgress(done, total);
    EXPECT_EQ(total, 4); // 2 + 0 + 2
}

// The total is the length converted (the clip window; a source that states no duration is
// measured), and a finished conversion ends with done = total.
struct TotalCase {
    const char* name;
    const char* container;
    const char* file;
    double seconds;
    // With 1 the window from clipStart to clipEnd, in seconds, is converted; with 0 the whole
    // source is.
    int32_t clip;
    int64_t clipStart, clipEnd;
    int64_t total;
};

class MediaConvertTotal : public ::testing::TestWithParam<TotalCase> {};

TEST_P(MediaConvertTotal, IsTheLengthConvertedAndIsReachedAtTheEnd) {
    const TotalCase& c = GetParam();
    test_media::TempFolder folder("convert-total-window");
    test_media::MediaRecipe recipe;
    recipe.container = c.container;
    recipe.duration = c.seconds;
    // Video only, matched by the "N/A" audio codec below, so the length depends on one stream.
    recipe.audio.present = false;
    const test_media::WriteResult source = test_media::WriteMedia(folder.File(c.file), recipe);
    ASSERT_TRUE(source) << source.error;
    CFFmpeg engine;
    engine.Reset();
    CONVERTING_TEM task = TaskFor(source.path, folder.File("out.mkv"));
    task.video.strCodec = L"mpeg4";
    task.video.nWidth = 160;
    task.video.nHeight = 120;
    task.video.strFrameRate = L"25";
    task.audio.strCodec = L"N/A";
    task.clip = c.clip;
    task.clipStart = c.clipStart;
    task.clipEnd = c.clipEnd;
    ASSERT_EQ(engine.Convert(task, 0), 0);
    // Starting both at -1 is harmless to the last check, since total is first compared with the
    // expected length.
    int64_t done = -1, total = -1;
    engine.GetProgress(done, total);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(done, total);
}

// The window 1 to 3 gives 2 seconds. The window 3 to 9 is cut at the source's end, 4, and gives 1.
// The raw H.264 file has no container to state a length, so its 3 seconds must come from
// measuring.
INSTANTIATE_TEST_SUITE_P(Sources, MediaConvertTotal,
                         ::testing::Values(TotalCase{"Whole", "mp4", "a.mp4", 4.0, 0, 0, 0, 4},
                                           TotalCase{"ClipWindow", "mp4", "a.mp4", 4.0, 1, 1, 3, 2},
                                           TotalCase{"ClipPastTheEnd", "mp4", "a.mp4", 4.0, 1, 3, 9, 1},
                                           TotalCase{"NoStatedDuration", "h264", "a.h264", 3.0, 0, 0, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
