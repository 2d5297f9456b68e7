// The paths derived while loading the settings.
#include "settings/settings_paths.h"

#include "engine/qxkv_file.h"
#include "win/file_ops.h"
#include "win/known_folders.h"
#include "win/folder.h"
#include "win/path.h"
#include "win/program_folder.h"


CString RoamingAppDataFolder()
{
    // Created by the shell when missing.
    wchar_t path[MAX_PATH] = {};
    // On failure the empty text tells BuildSettingsFilePaths to leave both user paths empty.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return CString();
    return CString(path);
}

CString ProgramFolderText()
{
    CString folder(win::WidePath(win::ProgramFolder()).c_str());
    // Cuts every trailing separator of either kind, so "/opt/orv//" becomes "/opt/orv"; the length
    // test leaves a lone "/" standing.
    while (folder.GetLength() > 1 && (folder.Right(1) == L"/" || folder.Right(1) == L"\\"))
        folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// Run this before BuildSkinPaths, which builds on the programFolder set here. The program paths
// are filled first, so they hold even when there is no user folder.
void BuildSettingsFilePaths(SettingsPaths& paths)
{
    paths.programFolder = ProgramFolderText();
    paths.programProfileFolder = paths.programFolder + L"\\Profiles\\";
    CString folder = RoamingAppDataFolder();
    if (folder.IsEmpty()) { // no user folder: every key keeps its default, nothing is written
        paths.userBaseFolder.Empty();
        paths.userSettingsFile.Empty();
        return;
    }
    // CreateDirectoryW makes one level at a time, so each parent must come before its child;
    // folder grows with every pass.
    for (const wchar_t* level : {L"\\ORV Systems", L"\\Lumora Video Converter 5", L"\\User Base"}) {
        folder += level;
        if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
            CreateDirectoryW(folder, nullptr);
    }
    paths.userBaseFolder = folder + L"\\";
    paths.userSettingsFile = paths.userBaseFolder + L"UserBase.cfg";
}

void BuildSkinPaths(SettingsPaths& paths, const CString& scheme, int dpiX)
{
    paths.colorScheme = scheme;
    const CString skinFolder = paths.programFolder + L"\\Skin\\" + scheme + L"\\";
    paths.skinFile = skinFolder + L"skin.cfg";
    // The comparison is strict: 96 still picks "100", 97 picks "125".
    paths.skinImageFolder = skinFolder + (dpiX > kBaseDpi ? L"125" : L"100");
}
