// The Media Foundation stand-in, loaded by file name from the program folder as the worker
// loads it; its outputs are read back with the oracle reader.
#include "orvmft/orvmft.h"

#include "testing/media_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <dlfcn.h>
#include <string>

namespace {

using TransformFn = int32_t (*)(OrvMftParams*);

// Loads the library anew for each test and looks up the transform by its exported name, so the
// tests pass through the same C interface as a real caller. The parameterized test writes a 6 s
// source, fills a parameter block from its Case, runs the transform and reads the output back. If
// loading or the lookup fails, transform stays null, which the tests assert before they call it.
struct Library {
    Library()
    {
        const char* folder = std::getenv("ORV_PROGRAM_DIR");
        const std::string path = std::string(folder ? folder : ".") + "/liborvmft.so";
        // RTLD_NOW resolves the symbols at once, so an unresolved function fails here and not in
        // the middle of a transform.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            transform = reinterpret_cast<TransformFn>(dlsym(handle, "MFTTransformFiles"));
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    void* handle = nullptr;
    TransformFn transform = nullptr;
};

// The expected values are read only when succeeds is true; the refused cases fill them with
// placeholders.
struct Case {
    const char* name;
    const char* output;       // file name, extension chooses the container
    int32_t videoCodec;
    int32_t audioCodec;
    int64_t windowStartS;     // seconds
    int64_t windowEndS;
    bool succeeds;
    AVCodecID expectedVideo;
    double expectedSeconds;   // of the output, when it succeeds
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class OrvMft : public ::testing::TestWithParam<Case> {};

TEST_P(OrvMft, TransformsTheWholeFileOrTheWindow)
{
    const Case& c = GetParam();
    Library library;
    ASSERT_NE(library.transform, nullptr) << dlerror();
    test_media::TempFolder folder("orvmft");
    test_media::MediaRecipe recipe;
    recipe.duration = 6.0;
    const std::string input = folder.Path() + "/source.mp4";
    ASSERT_TRUE(test_media::WriteMedia(input, recipe));
    const std::string output = folder.Path() + "/" + c.output;
    // Each byte becomes one UTF-16 unit, which is right for ASCII paths only.
    const std::u16string input16(input.begin(), input.end());
    const std::u16string output16(output.begin(), output.end());

    OrvMftParams parameters{};
    parameters.input = input16.c_str();
    parameters.output = output16.c_str();
    parameters.audioCodec = c.audioCodec;
    parameters.sampleRate = 44100;
    parameters.channels = 2;
    parameters.audioBytesPerSecond = 12000;
    parameters.videoCodec = c.videoCodec;
    parameters.frameRate = 25;
    parameters.one = 1;
    parameters.width = 176;
    parameters.height = 144;
    parameters.videoBytesPerSecond = 50000;
    // Seconds to 100-ns units: 2 becomes 20,000,000. With 0 and 0 the end is not after the start,
    // which selects the whole file.
    parameters.windowStart = c.windowStartS * 10000000;
    parameters.windowEnd = c.windowEndS * 10000000;
    const int32_t result = library.transform(&parameters);
    if (!c.succeeds) {
        EXPECT_NE(result, 0);
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_DOUBLE_EQ(parameters.progress, 100.0);
    const test_media::ReadResult read = test_media::ReadMedia(output);
    ASSERT_TRUE(read) << read.error;
    const test_media::ReadStream* video = read.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec_id, c.expectedVideo);
    EXPECT_EQ(video->width, 176);
    EXPECT_EQ(video->height, 144);
    ASSERT_NE(read.First(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_EQ(read.DecodeErrors(), 0);
    // The length is checked by counting frames at the requested 25 fps. For the 2 s window 50
    // frames are expected, and 0.3 s of tolerance admits 43 to 57.
    EXPECT_NEAR(static_cast<double>(video->decoded_frames) / 25.0, c.expectedSeconds, 0.3);
}

// The extension in each case picks the container. The last two pair one id that is refused, video
// 9 or audio 4, with a valid one for the other stream, so each refusal is tested alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrvMft,
    ::testing::Values(Case{"WholeFileH264", "out.mp4", 5, 0, 0, 0, true, AV_CODEC_ID_H264, 6.0},
                      Case{"WindowH264", "window.mp4", 5, 0, 2, 4, true, AV_CODEC_ID_H264, 2.0},
                      Case{"Wmv2InAsf", "out.wmv", 7, 2, 0, 0, true, AV_CODEC_ID_WMV2, 6.0},
                      Case{"Mpeg1", "out.mpg", 10, 1, 0, 0, true, AV_CODEC_ID_MPEG1VIDEO, 6.0},
                      Case{"RefusedVideoId", "vc1.mp4", 9, 0, 0, 0, false, AV_CODEC_ID_NONE, 0},
                      Case{"RefusedAudioId", "lossless.wmv", 7, 4, 0, 0, false, AV_CODEC_ID_NONE, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Both codec ids are valid, so the text file posing as an MP4 is what makes the call fail.
TEST(OrvMftInput, UnreadableSourceFails)
{
    Library library;
    ASSERT_NE(library.transform, nullptr);
    test_media::TempFolder folder("orvmft");
    const std::string input = folder.Path() + "/text.mp4";
    ASSERT_TRUE(test_media::WriteTextFile(input));
    const std::string output = folder.Path() + "/out.mp4";
    const std::u16string input16(input.begin(), input.end());
    const std::u16string output16(output.begin(), output.end());
    OrvMftParams parameters{};
    parameters.input = input16.c_str();
    parameters.output = output16.c_str();
    parameters.videoCodec = 5;
    parameters.audioCodec = 0;
    EXPECT_NE(library.transform(&parameters), 0);
}

} // namespace
