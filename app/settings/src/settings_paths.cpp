// The paths derived while loading the settings.
#include "settings/settings_paths.h"

#include "engine/qxkv_file.h"
#include "win/file_ops.h"
#include "win/folder.h"
#include "win/path.h"
#include "win/program_folder.h"

#include <cstdlib>
#include <filesystem>

CString RoamingAppDataFolder()
{
    // Roaming application data is $XDG_CONFIG_HOME (default ~/.config) on this system.
    std::filesystem::path folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::filesystem::path(home) / ".config";
    else
        folder = "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return CString(win::WidePath(folder).c_str());
}

namespace {

CString ProgramFolderText()
{
    CString folder(win::WidePath(win::ProgramFolder()).c_str());
    while (folder.GetLength() > 1 && (folder.Right(1) == L"/" || folder.Right(1) == L"\\"))
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

} // namespace

void BuildSettingsFilePaths(SettingsPaths& paths)
{
    CString folder = RoamingAppDataFolder();
    for (const wchar_t* level : {L"\\ORV Systems", L"\\Lumora Video Converter 5", L"\\User Base"}) {
        folder += level;
        if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryW(folder, nullptr);
    }
    paths.userBaseFolder = folder + L"\\";
    paths.userSettingsFile = paths.userBaseFolder + L"UserBase.cfg";
    paths.programFolder = ProgramFolderText();
    paths.programProfileFolder = paths.programFolder + L"\\Profiles\\";
}

void BuildSkinPaths(SettingsPaths& paths, const CString& scheme, int dpiX)
{
    paths.colorScheme = scheme;
    const CString skinFolder = paths.programFolder + L"\\Skin\\" + scheme + L"\\";
    paths.skinFile = skinFolder + L"skin.cfg";
    paths.skinImageFolder = skinFolder + (dpiX > kBaseDpi ? L"125" : L"100");
}
