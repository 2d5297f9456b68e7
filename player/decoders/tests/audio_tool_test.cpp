// adec_run over files the FFmpeg libraries write: the decoder's output against
// libavcodec's decode of the same stream, aligned by search.
#include "audio_media.h"

#include "testing/media_fixture.h"
#include "testing/temp_folder.h"
#include "testing/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace audio_test;

namespace {

std::string RunTool(const std::vector<std::string>& arguments, int* exitCode)
{
    return RunCommand(TestProgramCommand("adec_run", arguments), exitCode);
}

// Each clip is checked three ways: the text the tool prints, the samples it writes against
// libavcodec's decode of the same file, and the length of the two.
TEST(AudioDecoder, AdecRunPlaysContainerStreams)
{
    struct Case {
        const char* container;
        const char* extension;
        const char* encoder;
        const char* oracle;
        // The lowest signal-to-error ratio that passes, in decibels; the AC-3 row settles for 40
        // where the AAC rows need 60.
        double minimumDb;
        const char* firstLine;
    };
    const Case cases[] = {
        {"mp4", "mp4", "aac", "aac", 60, "type tag 0x0003 channels 2 rate 48000 bits 32 mask 0x0"},
        {"vob", "vob", "ac3", "ac3", 40, "type tag 0x0003 channels 2 rate 48000 bits 32 mask 0x0"},
        {"mpegts", "ts", "aac", "aac", 60, "type tag 0x0003 channels 2 rate 48000 bits 32 mask 0x0"},
    };
    testing_env::TempFolder folder;
    for (const Case& c : cases) {
        const std::string input = (folder.Path() / (std::string("clip.") + c.extension)).string();
        const std::string error = WriteStereoClip(input, c.container, c.encoder);
        ASSERT_TRUE(error.empty()) << c.container << ": " << error;
        const std::string output = (folder.Path() / (std::string("clip-") + c.extension + ".pcm")).string();
        // Starts as a failure, so a run that never sets it cannot pass the check for 0.
        int exitCode = -1;
        const std::string text = RunTool({"--format", "float", input, output}, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.container;
        std::istringstream lines(text);
        std::string first, line, last;
        std::getline(lines, first);
        size_t sampleLines = 0;
        while (std::getline(lines, line)) {
            // Searching back from position 0 can match only at the start of the line, which makes
            // this a prefix test. The space in the prefix keeps the closing "samples N" line out
            // of the count.
            sampleLines += line.rfind("sample ", 0) == 0;
            // Overwritten on each pass, so it ends as the final line, which must give the total:
            // after three sample lines it has to read "samples 3".
            last = line;
        }
        EXPECT_EQ(first, c.firstLine) << c.container;
        EXPECT_EQ(last, "samples " + std::to_string(sampleLines)) << c.container;
        std::ifstream file(output, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The float format takes four bytes a sample, with the two channels interleaved; the
        // length check below therefore divides by 2 and by 48000 to get seconds.
        std::vector<float> ours(bytes.size() / 4);
        std::memcpy(ours.data(), bytes.data(), ours.size() * 4);
        const Decoded reference = DecodeFile(input, c.oracle);
        ASSERT_TRUE(reference.ok) << c.container;
        EXPECT_GT(AlignedSignalToError(reference.samples, ours, 2, 4096), c.minimumDb) << c.container;
        // The length within 50 ms of the stream's.
        EXPECT_NEAR(static_cast<double>(ours.size()) / 2 / 48000, static_cast<double>(reference.samples.size()) / 2 / 48000,
                    0.05)
            << c.container;
    }
}

TEST(AudioDecoder, AdecRunReportsRefusals)
{
    testing_env::TempFolder folder;
    test_media::MediaRecipe recipe;
    recipe.container = "wav";
    recipe.duration = 0.2;
    recipe.video.present = false;
    recipe.audio.encoder = "pcm_f32le"; // 32-bit float: refused
    const std::string input = (folder.Path() / "clip.wav").string();
    ASSERT_TRUE(test_media::WriteMedia(input, recipe).error.empty());
    const std::string output = (folder.Path() / "out.pcm").string();
    // Starts as a success here, since this test expects a failure and an untouched value must not
    // pass for one.
    int exitCode = 0;
    const std::string text = RunTool({input, output}, &exitCode);
    EXPECT_NE(exitCode, 0);
    // Only the start of the message is compared, so the test does not depend on which error code
    // the refusal carries.
    EXPECT_EQ(text.rfind("connect failed 0x", 0), 0u) << text;
    // Without its two paths the tool only shows its usage.
    RunTool({input}, &exitCode);
    EXPECT_NE(exitCode, 0);
}

} // namespace
