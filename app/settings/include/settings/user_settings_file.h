// Loading and saving the user settings file "UserBase.cfg".
//
// The user's file lives in the user base folder and starts as a copy of the program's
// default in its "Profiles" folder. When the default names another language than the
// user's file, only the language is taken over; the user's other settings stay.
// GUI thread only.
#pragma once

#include "settings/settings_paths.h"
#include "settings/user_base_settings.h"

#include "profiles/profile_manager.h"

// Builds the paths, prepares and reads the user's file, picks the language file and loads
// the chosen profile's parameters into `currentProfile` (left at its defaults when the
// library does not know it, which also clears "Device Type"), then resets the baselines.
// The split size and time of `currentProfile` come from the file too.
void LoadUserSettings(UserBaseSettings& settings, SettingsPaths& paths, PROFILE_PARAM& currentProfile,
                      CProfileManager& profiles, int dpiX);

// Write the general half and the option half of the keys (the file and its folder are
// created from the program's default first when missing). FALSE when a write failed.
BOOL SaveGeneralSettings(const UserBaseSettings& settings, const PROFILE_PARAM& currentProfile,
                         const SettingsPaths& paths);
BOOL SaveOptionSettings(const UserBaseSettings& settings, const SettingsPaths& paths);

// Copies every live option value into its baseline.
void ResetOptionBaselines(UserBaseSettings& settings);

// The language file name for "Selected language" when "Language Path" is empty.
CString LanguageFileForIndex(int index);
