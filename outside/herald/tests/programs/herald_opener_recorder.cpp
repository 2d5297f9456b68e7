// Stands in for the desktop's opener: appends its arguments, one line per call, to the
// file named by ORV_RECORDER_OUT, and copies the first argument's file beside it.
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    const char* out = std::getenv("ORV_RECORDER_OUT");
    if (!out)
        return 1;
    if (argc > 1) {
        std::error_code error;
        std::filesystem::copy_file(argv[1], std::string(out) + ".page",
                                   std::filesystem::copy_options::overwrite_existing, error);
    }
    std::ofstream log(out, std::ios::app);
    for (int i = 1; i < argc; ++i)
        log << (i > 1 ? " " : "") << argv[i];
    log << "\n";
    return 0;
}
