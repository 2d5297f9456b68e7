// The user settings record (section "Configure" of "UserBase.cfg") that the application
// object holds for the whole main program, with the baselines the options dialog compares.
// Plain values, GUI thread only.
#pragma once

#include "mfc/cstring.h"

#include <cstdint>

// The option values the main window compares before and after the options dialog.
struct OptionBaselines {
    int32_t checkUpdate = 0;
    int32_t promptConverting = 1;
    int32_t showStartedGuide = 1;
    int32_t confirmRemoveItems = 1;
    int32_t unsupportedFormatWarning = 1;
    int32_t aspectRatio = 0;
    int32_t cpuState = 0;
    int32_t maxProcessNumber = 2;
    CString defaultDirectory;
    int32_t showNotification = 1;
    int32_t optionTime = 3;
    int32_t playSound = 1;
    CString soundPath = L"Sounds\\orvkvCompleted.wav";
};

// Field values are the start values; the keys' defaults are in user_settings_file.cpp.
struct UserBaseSettings {
    CString deviceType;        // "Device Type": category of the chosen profile
    CString brand;             // "Brand": its subcategory
    CString model;             // "Model": the profile's language id
    CString configurationType; // "Configuration Type": kept and written back
    int32_t original = 1;      // "Original": keep-original flag
    CString defaultDirectory;  // "Default Directory": output folder
    int32_t showStartedGuide = 1;
    CString snapshotDirectory; // the application object sets its start value
    int32_t snapFormat = 1;
    int32_t playVolume = 128;
    int32_t playMute = 0;      // "Play mutex"
    int32_t selectedLanguage = 0;
    int32_t hdOriginalFlag = 0;
    int32_t addedMaxFiles = 100; // written, never read back
    int32_t maxProcessNum = 10;
    int32_t checkUpdate = 0;
    int32_t promptConverting = 1;
    int32_t showNotification = 1;
    int32_t playSound = 1;
    int32_t aspectRatio = 0;
    int32_t optionTime = 3;
    CString soundPath = L"Sounds\\orvkvCompleted.wav";
    int32_t cpuState = 0;
    int32_t maxProcessNumber = 2;
    int32_t checkGpu = 0;
    int32_t qualityMode = 1;
    int32_t confirmRemoveItems = 1;
    int32_t unsupportedFormatWarning = 1;
    int32_t playTab = 0;
    int32_t category = -1;     // upload category index
    CString defaultUserName;   // "Defaule UserName"
    int32_t discType = 0;

    OptionBaselines baselines;
    // Shut down after the conversions: memory only, never read, saved or reset.
    int32_t shutDownAfterConversions = 0;
    int32_t shutDownAfterConversionsBaseline = 0;
};
