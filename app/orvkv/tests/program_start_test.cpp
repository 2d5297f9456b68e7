// The program as a user starts it: without an X display it says so and ends with an error,
// instead of running unseen.
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs the real program with `environment` (env(1) arguments) and a time limit that only a
// program that keeps running reaches.
Outcome RunProgram(const std::string& environment)
{
    const std::filesystem::path program = std::filesystem::path(std::getenv("ORV_PROGRAM_DIR")) / "orvkv";
    const std::string command = "timeout 120 env " + environment + " '" + program.string() + "' 2>&1";
    Outcome out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 512> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.output.append(buffer.data(), n);
    int status = pclose(pipe);
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class OrvkvStart : public testing_env::TempFolderTest {};

TEST_F(OrvkvStart, WithoutAnXDisplayItSaysSoAndExitsWithAnError)
{
    struct Case {
        const char* environment;
        const char* message;
    };
    const Case cases[] = {
        {"-u DISPLAY -u ORV_GUI_DISPLAY", "DISPLAY is not set"},
        {"-u DISPLAY ORV_GUI_DISPLAY=x11", "DISPLAY is not set"},
        // A display number that no server answers (X numbers stop far below it).
        {"-u ORV_GUI_DISPLAY DISPLAY=:65000", "cannot open the X display \":65000\""},
        {"-u ORV_GUI_DISPLAY DISPLAY=", "DISPLAY is not set"},
    };
    const std::string home = " HOME='" + Folder().Home().string() + "' ORV_OBJECT_NAMESPACE=orvkv-start-" +
                             std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        Outcome out = RunProgram(std::string(c.environment) + home);
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_NE(out.output.find(c.message), std::string::npos) << out.output;
        EXPECT_NE(out.output.find("graphical session"), std::string::npos) << out.output;
    }
}

// The program's start waits for no media library: they are opened at the first probe.
TEST_F(OrvkvStart, LoadsNoMediaLibraryAtStart)
{
    // The loader lists what it would load, and runs nothing.
    const Outcome out = RunProgram("LD_TRACE_LOADED_OBJECTS=1");
    EXPECT_EQ(out.exitCode, 0) << out.output;
    EXPECT_NE(out.output.find("liborv_gui.so"), std::string::npos) << out.output;
    for (const char* library : {"libavformat.so", "libavcodec.so", "libavutil.so", "libavfilter.so", "libswscale.so"})
        EXPECT_EQ(out.output.find(library), std::string::npos) << library << "\n" << out.output;
}

} // namespace
