// Reading and writing "UserBase.cfg".
#include "settings/user_settings_file.h"

#include "engine/qxkv_file.h"
#include "win/file_ops.h"
#include "win/folder.h"
#include "win/ini_profile.h"

#include <cerrno>
#include <cstdlib>
#include <cwchar>

namespace {

// Every read in this file goes to this section. WriteText still takes a section argument because
// SaveGeneralSettings stores the colour scheme under "SkinInfo".
constexpr const wchar_t* kSection = L"Configure";
// The leading backslash is part of the stored value: ChooseLanguage appends the name straight to
// "\Languages", and IsLanguageFileName rejects a name without it.
constexpr const wchar_t* kDefaultLanguage = L"\\1English.ini";
// Counted in wide characters including the terminator, so a value comes back with at most 259
// characters.
constexpr DWORD kTextBuffer = 260;

// The default stands in for a missing key or file. A key that is present but empty gives an empty
// string, and ChooseLanguage relies on that difference.
CString ReadText(LPCWSTR key, LPCWSTR defaultText, const CString& file)
{
    wchar_t buffer[kTextBuffer] = {};
    GetPrivateProfileStringW(kSection, key, defaultText, buffer, kTextBuffer, file);
    buffer[kTextBuffer - 1] = L'\0';
    return CString(buffer);
}

// The profile call returns an unsigned number, and the cast restores the sign. A default of -1, as
// "Category" uses, passes through as 0xFFFFFFFF and comes out as -1 again.
int32_t ReadInt(LPCWSTR key, int32_t defaultValue, const CString& file)
{
    return static_cast<int32_t>(GetPrivateProfileIntW(kSection, key, defaultValue, file));
}

// A 64-bit decimal; a negative value (or none) reads as 0.
int64_t ReadNonNegative64(LPCWSTR key, const CString& file)
{
    // Read as text because the integer call stops at 32 bits: "5000000000" survives this way. "-5"
    // gives 0, text without leading digits gives 0, and a number too large for 64 bits is held at
    // the largest value by wcstoll.
    const CString text = ReadText(key, L"0", file);
    errno = 0;
    const long long value = wcstoll(text, nullptr, 10);
    return value < 0 ? 0 : static_cast<int64_t>(value);
}

BOOL WriteText(LPCWSTR section, LPCWSTR key, const CString& value, const CString& file)
{
    // Replaces this one key and leaves the rest of the file alone, which is what lets the two save
    // functions and TakeOverLanguage share a file.
    return WritePrivateProfileStringW(section, key, value, file);
}

BOOL WriteInt(LPCWSTR key, int64_t value, const CString& file)
{
    // Goes through the widest integer so that the 32-bit options and the 64-bit split values share
    // one path to the file.
    CString text;
    text.Format(L"%lld", static_cast<long long>(value));
    return WriteText(kSection, key, text, file);
}

// "\name.ini" with a plain file name; anything that would reach out of the languages
// folder is not a language path.
bool IsLanguageFileName(const CString& path)
{
    // At least one character must follow the backslash, so a lone "\" is refused.
    if (path.GetLength() < 2 || path[0] != L'\\')
        return false;
    const CString name = path.Mid(1);
    // The two dot names contain no separator and need their own test. "\1English.ini" passes,
    // "\..\x.ini" fails on the second backslash and "\C:x" on the colon.
    return name != L"." && name != L".." && name.FindOneOf(L"\\/:") < 0;
}

// Makes sure the user's file exists: a copy of the program's default when missing.
void PrepareUserFile(const SettingsPaths& paths)
{
    CQXKVFile file;
    if (file.IsNameTaken(paths.userSettingsFile))
        return;
    // CopyFileW does not create folders, so the target folder has to exist first.
    file.EnsureFolder(paths.userBaseFolder);
    // If the program's default is missing too, no user file appears, and the reads that follow
    // return their built-in defaults.
    CopyFileW(paths.DefaultSettingsFile(), paths.userSettingsFile, FALSE);
}

// When the program's default names another language, the user's file takes over the
// language and keeps everything else.
void TakeOverLanguage(const SettingsPaths& paths)
{
    const CString defaults = paths.DefaultSettingsFile();
    // Both sides fall back to the same name, so a key missing from both files compares as equal
    // and nothing is written.
    const CString shipped = ReadText(L"Language Path", kDefaultLanguage, defaults);
    const CString users = ReadText(L"Language Path", kDefaultLanguage, paths.userSettingsFile);
    if (shipped.CompareNoCase(users) == 0)
        return;
    WriteText(kSection, L"Language Path", shipped, paths.userSettingsFile);
    // The index moves together with the path, because ChooseLanguage falls back on it when the
    // path is empty. A default file without an index stores 0.
    WriteInt(L"Selected language", ReadInt(L"Selected language", 0, defaults), paths.userSettingsFile);
}

// Has to run before ChooseLanguage and ChooseProfile, which work on the language index, brand and
// model filled in here. Each key has its own fallback, so an empty or absent file still gives a
// complete set of values.
void ReadKeys(UserBaseSettings& s, PROFILE_PARAM& profile, const CString& f)
{
    s.deviceType = ReadText(L"Device Type", L"", f);
    s.brand = ReadText(L"Brand", L"", f);
    s.model = ReadText(L"Model", L"", f);
    s.configurationType = ReadText(L"Configuration Type", L"", f);
    s.original = ReadInt(L"Original", 1, f);
    s.defaultDirectory = ReadText(L"Default Directory", L"", f);
    s.checkUpdate = ReadInt(L"Check Update", 0, f);
    s.promptConverting = ReadInt(L"Prompt Converting", 1, f);
    s.showNotification = ReadInt(L"Show Notification", 1, f);
    s.playSound = ReadInt(L"Play Sound", 1, f);
    s.aspectRatio = ReadInt(L"Aspect Ratio", 0, f);
    s.optionTime = ReadInt(L"Option Time", 3, f);
    s.soundPath = ReadText(L"Sound Path", L"Sounds\\orvkvCompleted.wav", f);
    s.showStartedGuide = ReadInt(L"Show Started Guide", 1, f);
    profile.splitSize = ReadNonNegative64(L"Split Size", f);
    profile.splitTime = ReadNonNegative64(L"Split Time", f);
    s.cpuState = ReadInt(L"CPU State", 0, f);
    // Not the same setting as "Max Process Num" below: this one falls back to 2 and is saved by
    // SaveOptionSettings, the other falls back to 10 and is saved by SaveGeneralSettings.
    s.maxProcessNumber = ReadInt(L"Max Process Number", 2, f);
    s.confirmRemoveItems = ReadInt(L"Confirm remove items message", 1, f);
    s.unsupportedFormatWarning = ReadInt(L"Unsupported format warning", 1, f);
    s.maxProcessNum = ReadInt(L"Max Process Num", 10, f);
    s.checkGpu = ReadInt(L"Check GPU", 0, f);
    s.qualityMode = ReadInt(L"QualityMode", 1, f);
    s.hdOriginalFlag = ReadInt(L"HD Original Flag", 0, f);
    s.discType = ReadInt(L"Disc Type", 0, f);
    // The fallback is the field's present value, so a folder the caller set before loading
    // survives when the file has no such key.
    s.snapshotDirectory = ReadText(L"Snapshot directory", s.snapshotDirectory, f);
    s.snapFormat = ReadInt(L"SnapFormat", 1, f);
    s.playVolume = ReadInt(L"Play volume", 128, f);
    // The key text must stay as it is here and in SaveGeneralSettings, or values in existing files
    // would no longer be found. The same goes for "Defaule UserName" below.
    s.playMute = ReadInt(L"Play mutex", 0, f);
    s.playTab = ReadInt(L"PlayTab", 0, f);
    s.selectedLanguage = ReadInt(L"Selected language", 0, f);
    s.category = ReadInt(L"Category", -1, f);
    s.defaultUserName = ReadText(L"Defaule UserName", L"", f);
}

void ChooseLanguage(UserBaseSettings& s, SettingsPaths& paths)
{
    CString name = ReadText(L"Language Path", kDefaultLanguage, paths.userSettingsFile);
    if (name.IsEmpty())
        name = LanguageFileForIndex(s.selectedLanguage);
    // Runs after the index fallback, so whichever source supplied the name, the path built below
    // stays directly inside the languages folder.
    if (!IsLanguageFileName(name))
        name = kDefaultLanguage;
    paths.languageFile = paths.programFolder + L"\\Languages" + name;
}

void ChooseProfile(UserBaseSettings& s, PROFILE_PARAM& current, CProfileManager& profiles)
{
    // An empty brand replaces all three names, even if the file held a device type or model, so
    // that they fit together.
    if (s.brand.IsEmpty()) {
        s.brand = L"IDS_HD_VIDEO_MP4";
        s.deviceType = L"IDS_HD_VIDEO";
        s.model = L"IDS_HD_MP4_BASED_ORIGINAL";
    }
    CStringArray keys, ids, icons;
    profiles.GetProfiles(s.brand, keys, ids, icons);
    for (int i = 0; i < keys.GetSize(); ++i) {
        // The arrays run in parallel: the position of the matching key picks the profile id. The
        // comparison is case-sensitive and the first match ends the search.
        if (keys[i] == s.model) {
            profiles.LoadProfileParam(ids.GetAt(i), profiles.GetDefinitionId(s.brand), current);
            return;
        }
    }
    // Reached when no key matched. Brand and model keep their text, no profile is loaded into the
    // caller's structure, and the empty device type is the trace of it.
    s.deviceType.Empty();
}

} // namespace

// File numbers run one ahead of the index: 2 gives "\3French.ini". Index 0, negative values and
// unknown ones give English.
CString LanguageFileForIndex(int index)
{
    switch (index) {
    case 1:
        return L"\\2German.ini";
    case 2:
        return L"\\3French.ini";
    case 3:
        return L"\\4Japanese.ini";
    default:
        return kDefaultLanguage;
    }
}

void LoadUserSettings(UserBaseSettings& settings, SettingsPaths& paths, PROFILE_PARAM& currentProfile,
                      CProfileManager& profiles, int dpiX)
{
    // Comes first because the later steps take the file and folder names from this structure.
    BuildSettingsFilePaths(paths);
    CQXKVFile file;
    // A fresh copy already carries the default's language, so the comparison is needed just for a
    // file that existed before.
    if (!file.IsNameTaken(paths.userSettingsFile))
        PrepareUserFile(paths);
    else
        TakeOverLanguage(paths);
    BuildSkinPaths(paths, L"Silver", dpiX);
    ReadKeys(settings, currentProfile, paths.userSettingsFile);
    ChooseLanguage(settings, paths);
    ChooseProfile(settings, currentProfile, profiles);
    // Comes last so that the baselines hold the values as finally loaded.
    ResetOptionBaselines(settings);
}

BOOL SaveGeneralSettings(const UserBaseSettings& s, const PROFILE_PARAM& profile, const SettingsPaths& paths)
{
    // The caller's paths are const, so the file names are rebuilt in a copy.
    SettingsPaths target = paths;
    BuildSettingsFilePaths(target);
    // Recreates a deleted user file from the program's default, so keys this function does not
    // write start from the shipped values.
    PrepareUserFile(target);
    const CString& f = target.userSettingsFile;
    const int slash = paths.languageFile.ReverseFind(L'\\');
    // Keeps the backslash: a path ending in "\Languages\2German.ini" is stored as "\2German.ini",
    // the form ChooseLanguage accepts.
    const CString languageName = slash >= 0 ? paths.languageFile.Mid(slash) : paths.languageFile;
    BOOL ok = TRUE;
    // The results are gathered with &= instead of a short-circuit, so one failed write does not
    // stop those after it; the function then returns FALSE.
    ok &= WriteText(kSection, L"Device Type", s.deviceType, f);
    ok &= WriteText(kSection, L"Brand", s.brand, f);
    ok &= WriteText(kSection, L"Model", s.model, f);
    ok &= WriteText(kSection, L"Configuration Type", s.configurationType, f);
    ok &= WriteInt(L"Original", s.original, f);
    ok &= WriteText(kSection, L"Default Directory", s.defaultDirectory, f);
    ok &= WriteInt(L"Started Guide", s.showStartedGuide, f);
    ok &= WriteText(kSection, L"Snapshot directory", s.snapshotDirectory, f);
    ok &= WriteInt(L"SnapFormat", s.snapFormat, f);
    ok &= WriteInt(L"Play volume", s.playVolume, f);
    ok &= WriteInt(L"Play mutex", s.playMute, f);
    ok &= WriteText(kSection, L"Language Path", languageName, f);
    ok &= WriteInt(L"Selected language", s.selectedLanguage, f);
    ok &= WriteInt(L"Split Size", profile.splitSize, f);
    ok &= WriteInt(L"Split Time", profile.splitTime, f);
    ok &= WriteInt(L"HD Original Flag", s.hdOriginalFlag, f);
    ok &= WriteInt(L"Added Max Files", s.addedMaxFiles, f);
    ok &= WriteInt(L"Max Process Num", s.maxProcessNum, f);
    ok &= WriteText(L"SkinInfo", L"Color", paths.colorScheme.IsEmpty() ? CString(L"Silver") : paths.colorScheme, f);
    return ok ? TRUE : FALSE;
}

// Writes a set of keys that does not overlap with SaveGeneralSettings. A change that touches
// fields of both halves needs both calls to reach the file.
BOOL SaveOptionSettings(const UserBaseSettings& s, const SettingsPaths& paths)
{
    SettingsPaths target = paths;
    BuildSettingsFilePaths(target);
    PrepareUserFile(target);
    const CString& f = target.userSettingsFile;
    BOOL ok = TRUE;
    ok &= WriteInt(L"Check Update", s.checkUpdate, f);
    ok &= WriteInt(L"Prompt Converting", s.promptConverting, f);
    ok &= WriteInt(L"Show Notification", s.showNotification, f);
    ok &= WriteInt(L"Play Sound", s.playSound, f);
    ok &= WriteInt(L"Aspect Ratio", s.aspectRatio, f);
    ok &= WriteInt(L"Option Time", s.optionTime, f);
    ok &= WriteText(kSection, L"Sound Path", s.soundPath, f);
    ok &= WriteInt(L"CPU State", s.cpuState, f);
    ok &= WriteInt(L"Max Process Number", s.maxProcessNumber, f);
    ok &= WriteInt(L"Check GPU", s.checkGpu, f);
    ok &= WriteInt(L"QualityMode", s.qualityMode, f);
    ok &= WriteInt(L"Confirm remove items message", s.confirmRemoveItems, f);
    ok &= WriteInt(L"Unsupported format warning", s.unsupportedFormatWarning, f);
    ok &= WriteInt(L"PlayTab", s.playTab, f);
    ok &= WriteInt(L"Category", s.category, f);
    ok &= WriteText(kSection, L"Defaule UserName", s.defaultUserName, f);
    ok &= WriteInt(L"Disc Type", s.discType, f);
    ok &= WriteInt(L"Show Started Guide", s.showStartedGuide, f);
    return ok ? TRUE : FALSE;
}

// Copies the live options into the baselines without touching the file. A field added to the
// baselines must be copied here too, or it keeps its earlier value after a load.
void ResetOptionBaselines(UserBaseSettings& s)
{
    OptionBaselines& b = s.baselines;
    b.checkUpdate = s.checkUpdate;
    b.promptConverting = s.promptConverting;
    b.showStartedGuide = s.showStartedGuide;
    b.confirmRemoveItems = s.confirmRemoveItems;
    b.unsupportedFormatWarning = s.unsupportedFormatWarning;
    b.aspectRatio = s.aspectRatio;
    b.cpuState = s.cpuState;
    b.maxProcessNumber = s.maxProcessNumber;
    b.defaultDirectory = s.defaultDirectory;
    b.showNotification = s.showNotification;
    b.optionTime = s.optionTime;
    b.playSound = s.playSound;
    b.soundPath = s.soundPath;
}
