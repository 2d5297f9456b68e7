/*
 * Resolves the home folder in two steps, the environment first and the effective user's password
 * entry second, and returns only with an absolute path.
 */
#include "home_folder.h"

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace win {

std::filesystem::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> scratch(16384);
    // The entry's strings live in scratch, so pw_dir is copied into the returned path before
    // scratch is freed.
    if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    std::fprintf(stderr,
                 "No private folder for user %u: HOME is not set and the password database has no home for this "
                 "user. Set HOME to a folder of your own and start again.\n",
                 static_cast<unsigned>(geteuid()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

} // namespace win
