// libFuzzer entry: every input is a file for the MPEG source filter.
#include "mpeg_fuzz_run.h"

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string folder = [] {
        std::string f = (std::filesystem::temp_directory_path() / ("orv-mpeg-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(f);
        return f;
    }();
    if (!splitter_test::RunMpegSplitterOnBytes(folder, data, size))
        std::abort(); // a pass that never ends is a hang
    return 0;
}
