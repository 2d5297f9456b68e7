// vdec_run as a second process: its picture lines and output file against libavcodec.
#include "support/av_oracle.h"

#include "testing/media_fixture.h"
#include "testing/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

// Starts vdec_run through the shell, gathers what it prints, and checks the picture lines, the
// closing total and the output file's size against a libav decode of the same clip. If the pipe
// cannot be opened the text stays empty, and the picture counts then fail to match. A second run
// with a missing input checks the exit code.
std::string RunAndRead(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(VideoDecoderTool, VdecRunWritesEveryPictureAndDescribesIt)
{
    const auto program = testing_process::FindTestProgram("vdec_run");
    ASSERT_FALSE(program.empty());
    test_media::TempFolder folder("vdec");
    const std::string clip = folder.File("clip.mp4");
    test_media::MediaRecipe recipe;
    recipe.audio.present = false;
    recipe.duration = 0.4;
    ASSERT_TRUE(test_media::WriteMedia(clip, recipe));
    const std::string output = folder.File("pictures.yuy2");
    const std::string text =
        RunAndRead(program.string() + " --subtype YUY2 '" + clip + "' '" + output + "' 2>/dev/null");
    const auto expected = vdec_test::DecodeWithLibav(clip, MEDIASUBTYPE_YUY2);

    std::istringstream lines(text);
    std::string line;
    size_t pictures = 0, bytes = 0, total = 0;
    while (std::getline(lines, line)) {
        int n = 0, width = 0, height = 0, pitch = 0;
        long long start = 0, stop = 0;
        size_t size = 0;
        // The closing line also begins with "picture", but %d cannot match the "s" that follows,
        // so no field is converted and the next branch reads the total.
        if (std::sscanf(line.c_str(), "picture %d start %lld stop %lld width %d height %d pitch %d bytes %zu", &n,
                        &start, &stop, &width, &height, &pitch, &size) == 7) {
            EXPECT_EQ(n, int(pictures));
            EXPECT_EQ(width, 160);
            EXPECT_EQ(height, 120);
            // The pitch is counted in pixels, not bytes: YUY2 takes 2 bytes per pixel, so a
            // picture has 160 * 120 * 2 = 38400 bytes.
            EXPECT_EQ(pitch, 160);
            EXPECT_EQ(size, 160u * 120 * 2);
            EXPECT_EQ(stop - start, 400000);
            ++pictures;
            bytes += size;
        } else if (std::sscanf(line.c_str(), "pictures %zu", &total) == 1) {
            break;
        }
    }
    EXPECT_EQ(pictures, expected.size());
    EXPECT_EQ(total, expected.size());
    // The sizes summed from the printed lines must account for the whole file, with nothing
    // written between or after the pictures.
    EXPECT_EQ(std::filesystem::file_size(output), bytes);

    // RunAndRead returns only printed text, so the shell echoes the exit code into it.
    const std::string refused =
        RunAndRead(program.string() + " --subtype RGB32 '" + folder.File("missing.mp4") + "' x 2>/dev/null; echo rc $?");
    EXPECT_NE(refused.find("rc 1"), std::string::npos);
}

} // namespace
