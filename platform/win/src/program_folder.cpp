// Locating the running program and its folder.
#include "win/program_folder.h"

#include <cstdlib>
#include <system_error>

namespace win {

// Gives an empty path when the link can't be read; ProgramFolder then returns an empty path too.
std::filesystem::path ProgramFile()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::filesystem::path ProgramFolder()
{
    // A variable set to an empty string counts as unset.
    if (const char* dir = std::getenv("ORV_PROGRAM_DIR"); dir && *dir)
        return std::filesystem::path(dir);
    return ProgramFile().parent_path();
}

} // namespace win
