// The paths the application derives while it loads the settings.
#pragma once

#include "mfc/cstring.h"

struct SettingsPaths {
    CString programFolder;        // the program's folder, no trailing separator
    CString userBaseFolder;       // "<roaming>\ORV Systems\Lumora Video Converter 5\User Base\"
    CString userSettingsFile;     // userBaseFolder + "UserBase.cfg"
    CString programProfileFolder; // programFolder + "\Profiles\"
    CString languageFile;         // programFolder + "\Languages" + "\1English.ini"
    CString colorScheme;          // "Silver"
    CString skinFile;             // programFolder + "\Skin\" + scheme + "\skin.cfg"
    CString skinImageFolder;      // programFolder + "\Skin\" + scheme + "\100" or "\125"

    // The program's own default settings file.
    CString DefaultSettingsFile() const { return programProfileFolder + L"UserBase.cfg"; }
};

// Above this horizontal resolution the 125 % skin variants are used.
constexpr int kBaseDpi = 96;

// The program folder without a trailing separator.
CString ProgramFolderText();
// The user's roaming application-data folder, created when missing (no trailing separator).
CString RoamingAppDataFolder();
// The program folder, the user base folder (created level by level) and the settings files.
void BuildSettingsFilePaths(SettingsPaths& paths);
// The colour scheme, the skin file and the skin image folder for a screen resolution.
void BuildSkinPaths(SettingsPaths& paths, const CString& scheme, int dpiX);
