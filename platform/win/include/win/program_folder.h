// The program folder: where the running program's executables, libraries and data live.
// On Windows this is the folder of the module; here it is the folder of /proc/self/exe,
// unless ORV_PROGRAM_DIR names another one (tests point it at build/bin).
#pragma once

#include <filesystem>

#pragma GCC visibility push(default)

namespace win {

std::filesystem::path ProgramFolder();
// The running executable itself.
std::filesystem::path ProgramFile();

} // namespace win

#pragma GCC visibility pop
