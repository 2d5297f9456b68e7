// What the X11 suites share: whether Xvfb is on PATH (such suites fail rather than skip
// when it is) and the folder beside the test program that keeps their PNG screenshots.
#pragma once

#include "win/module.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>

namespace guitest {

inline bool XvfbInstalled()
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/Xvfb").c_str(), X_OK) == 0)
            return true;
    return false;
}

inline std::filesystem::path ArtifactFolder()
{
    wchar_t self[4096] = {};
    GetModuleFileNameW(nullptr, self, 4096);
    std::filesystem::path folder = std::filesystem::path(self).parent_path() / "artifacts";
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace guitest
