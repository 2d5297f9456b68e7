// Loading and saving "UserBase.cfg".
#include "settings_fixture.h"

#include "win/ini_profile.h"
#include "win/path.h"

using namespace settings_test;

namespace {

// The settings hold paths with backslashes. This turns one into a path of the running system, so
// it can be compared with fs::path values or looked up on disk.
fs::path Resolved(const CString& path) { return win::ResolvePath(path.View()); }

// A small profile library. DefID names the definition file and ProfID the element inside it, so
// HD0 and HD1 must match the ids that SetUp passes to Profile. The LangID texts are what the brand
// and model settings are compared with.
const char* kIndex = R"(<?xml version="1.0" encoding="UTF-8"?>
<Envelope><Body><SendRequestResponse><SendRequestResult><ProfileLib>
  <Category LangID="IDS_HD_VIDEO"><SubCategory LangID="IDS_HD_VIDEO_MP4" DefID="HD.xml">
    <ProfileID LangID="IDS_HD_MP4_BASED_ORIGINAL" ProfID="HD0"/>
    <ProfileID LangID="IDS_HD_MP4_720P" ProfID="HD1"/>
  </SubCategory></Category>
  <Category LangID="IDS_USER_DEFINE"><SubCategory LangID="IDS_USER_DEFINE_BRAND" DefID="UserDefined.xml"/></Category>
</ProfileLib></SendRequestResult></SendRequestResponse></Body></Envelope>
)";

// Builds one profile whose element name is its id. The tests tell the two profiles apart by their
// key and size.
std::string Profile(const char* id, const char* key, const char* size)
{
    return std::string("<") + id + " LangID=\"" + key + "\"><Parameter FileExt=\"mp4\" DefTranscoder=\"FFmpeg\">"
           "<Videoparam><VideoCodec Value=\"h264\"/><Size Value=\"" + size + "\"/></Videoparam>"
           "<AudioParam><AudioCodec Value=\"aac\"/></AudioParam></Parameter></" + id + ">";
}

// Runs the load and save functions against a temporary program folder and user folder. No user
// file exists at the start, so a test that wants one writes it before calling Load.
class UserSettings : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        WriteFile(ProgramDir() / "Profiles" / "index.xml", kIndex);
        WriteFile(ProgramDir() / "Profiles" / "HD.xml",
                  "<?xml version=\"1.0\"?><Envelope><Body><SendRequestResponse><SendRequestResult>" +
                      Profile("HD0", "IDS_HD_MP4_BASED_ORIGINAL", "Input Video Frame Size") +
                      Profile("HD1", "IDS_HD_MP4_720P", "1280x720") +
                      "</SendRequestResult></SendRequestResponse></Body></Envelope>");
        // The 7 differs from the built-in 3, so a test can tell whether an option came from a file
        // or from the fallback in the code.
        WriteDefaults("[Configure]\r\nLanguage Path=\\1English.ini\r\nOption Time=7\r\n");
        // The library reads the files written above, so this cannot move further up.
        ASSERT_TRUE(m_profiles.Load());
        ResetProfileParam(m_profile);
    }

    fs::path ProgramDir() const { return TempPath() / "program"; }
    // Spelled out independently of the settings code, so that the first-start test can check the
    // path the loader works out.
    fs::path UserFile() const
    {
        return Folder().ConfigHome() / "ORV Systems" / "Lumora Video Converter 5" / "User Base" / "UserBase.cfg";
    }
    void WriteDefaults(const std::string& text) const { WriteFile(ProgramDir() / "Profiles" / "UserBase.cfg", text); }
    void WriteUser(const std::string& text) const { WriteFile(UserFile(), text); }
    void Load(int dpi = 96) { LoadUserSettings(m_settings, m_paths, m_profile, m_profiles, dpi); }
    // Reads the file directly and not through the loader. The marker text separates a key that was
    // not written from one written empty.
    CString UserValue(const wchar_t* key, const wchar_t* section = L"Configure") const
    {
        wchar_t buffer[512] = {};
        GetPrivateProfileStringW(section, key, L"<missing>", buffer, 512, CString(UserFile().c_str()));
        return CString(buffer);
    }

    // Declared first so that the override is in place before the other members are built and is
    // removed after they are gone. It can call ProgramDir because the base class with the
    // temporary folder is constructed earlier.
    ProgramFolderOverride m_program{ProgramDir()};
    CProfileManager m_profiles;
    UserBaseSettings m_settings;
    SettingsPaths m_paths;
    PROFILE_PARAM m_profile;
};

TEST_F(UserSettings, FirstStartCopiesTheProgramsDefaultAndReadsIt)
{
    ASSERT_FALSE(fs::exists(UserFile()));
    Load();
    ASSERT_TRUE(fs::exists(UserFile()));
    // The first start makes an exact copy; no key is added or rewritten on the way.
    EXPECT_EQ(ReadFile(UserFile()), ReadFile(ProgramDir() / "Profiles" / "UserBase.cfg"));
    EXPECT_EQ(m_settings.optionTime, 7);
    EXPECT_EQ(Resolved(m_paths.userSettingsFile), UserFile());
    EXPECT_EQ(m_paths.languageFile, m_paths.programFolder + L"\\Languages\\1English.ini");
    EXPECT_EQ(m_paths.colorScheme, L"Silver");
    EXPECT_EQ(m_paths.skinFile, m_paths.programFolder + L"\\Skin\\Silver\\skin.cfg");
    EXPECT_EQ(Resolved(m_paths.programFolder), ProgramDir());
    EXPECT_EQ(m_paths.skinImageFolder.Right(3), L"100");
}

TEST_F(UserSettings, MissingKeysFallBackToTheirDefaults)
{
    // An empty file still counts as existing, so the default is not copied over it and the option
    // time below is 3, not 7.
    WriteUser("");
    // Set before loading, because the loader uses the field's present value as the fallback for
    // this key.
    m_settings.snapshotDirectory = L"/home/someone/Snapshot";
    Load();
    const UserBaseSettings defaults;
    EXPECT_EQ(m_settings.deviceType, L"IDS_HD_VIDEO"); // an empty brand picks the start profile
    EXPECT_EQ(m_settings.brand, L"IDS_HD_VIDEO_MP4");
    EXPECT_EQ(m_settings.model, L"IDS_HD_MP4_BASED_ORIGINAL");
    EXPECT_EQ(m_settings.original, 1);
    EXPECT_EQ(m_settings.snapshotDirectory, L"/home/someone/Snapshot");
    EXPECT_EQ(m_settings.playVolume, 128);
    EXPECT_EQ(m_settings.maxProcessNum, 10);
    EXPECT_EQ(m_settings.maxProcessNumber, 2);
    EXPECT_EQ(m_settings.optionTime, 3);
    EXPECT_EQ(m_settings.soundPath, L"Sounds\\orvkvCompleted.wav");
    EXPECT_EQ(m_settings.category, -1);
    EXPECT_EQ(m_settings.qualityMode, 1);
    EXPECT_EQ(m_settings.unsupportedFormatWarning, 1);
    EXPECT_EQ(m_profile.splitSize, 0);
    EXPECT_EQ(m_profile.splitTime, 0);
    EXPECT_EQ(m_profile.FileExt, L"mp4"); // the start profile was loaded
}

TEST_F(UserSettings, LanguagePathDifferingOnlyInCaseKeepsTheUsersFile)
{
    WriteUser("[Configure]\r\nLanguage Path=\\1ENGLISH.INI\r\nOption Time=9\r\n");
    Load();
    EXPECT_EQ(m_settings.optionTime, 9);
    // The unchanged capitals show that the names were compared without case and the file was not
    // rewritten.
    EXPECT_EQ(UserValue(L"Language Path"), L"\\1ENGLISH.INI");
}

TEST_F(UserSettings, AnotherShippedLanguageIsTakenOverAndOtherSettingsStay)
{
    WriteDefaults("[Configure]\r\nLanguage Path=\\2German.ini\r\nSelected language=1\r\nOption Time=7\r\n");
    WriteUser("[Configure]\r\nLanguage Path=\\1English.ini\r\nOption Time=9\r\nDefault Directory=/home/me/out\r\n");
    Load();
    EXPECT_EQ(m_settings.optionTime, 9);
    EXPECT_EQ(m_settings.defaultDirectory, L"/home/me/out");
    // The user's file had no index, so the 1 shows that it was copied along with the language
    // path.
    EXPECT_EQ(m_settings.selectedLanguage, 1);
    EXPECT_EQ(m_paths.languageFile, m_paths.programFolder + L"\\Languages\\2German.ini");
    EXPECT_EQ(UserValue(L"Language Path"), L"\\2German.ini");
}

TEST_F(UserSettings, EmptyLanguagePathUsesTheSelectedLanguage)
{
    // 2 and 3 have files of their own, while 7 and -1 lie outside the known range and must give
    // English.
    for (const auto& [index, name] : {std::pair{2, L"\\3French.ini"}, std::pair{7, L"\\1English.ini"},
                                      std::pair{3, L"\\4Japanese.ini"}, std::pair{-1, L"\\1English.ini"}}) {
        // The default needs the empty path too. Otherwise its "\1English.ini" would differ from
        // the user's empty value and be taken over, and the index would not be consulted.
        WriteDefaults("[Configure]\r\nLanguage Path=\r\n");
        WriteUser("[Configure]\r\nLanguage Path=\r\nSelected language=" + std::to_string(index) + "\r\n");
        Load();
        EXPECT_EQ(m_paths.languageFile, m_paths.programFolder + L"\\Languages" + name) << index;
    }
}

TEST_F(UserSettings, LanguagePathCannotLeaveTheLanguagesFolder)
{
    // Each value breaks a different part of the rule: further separators, no leading backslash,
    // the parent folder name, and a colon.
    for (const char* hostile : {"\\..\\..\\etc\\passwd", "\\../../x.ini", "no-backslash.ini", "\\..", "\\C:x"}) {
        // Both files get the same value, so no takeover replaces it and the check in
        // ChooseLanguage has to deal with it.
        WriteDefaults(std::string("[Configure]\r\nLanguage Path=") + hostile + "\r\n");
        WriteUser(std::string("[Configure]\r\nLanguage Path=") + hostile + "\r\n");
        Load();
        EXPECT_EQ(m_paths.languageFile, m_paths.programFolder + L"\\Languages\\1English.ini") << hostile;
    }
}

TEST_F(UserSettings, SplitValuesAreNonNegative64BitNumbers)
{
    // The unknown brand is not empty, so the start profile is not chosen, and no profile matches
    // either. The split values therefore reach the checks straight from the file.
    WriteUser("[Configure]\r\nSplit Size=-5\r\nSplit Time=5000000000\r\nModel=IDS_NONE\r\nBrand=IDS_NONE\r\n");
    Load();
    EXPECT_EQ(m_profile.splitSize, 0);
    // 5000000000 is beyond the 32-bit range, so it would not survive a plain integer read.
    EXPECT_EQ(m_profile.splitTime, 5000000000LL);

    m_profile.splitSize = 5000000000LL;
    ASSERT_TRUE(SaveGeneralSettings(m_settings, m_profile, m_paths));
    EXPECT_EQ(UserValue(L"Split Size"), L"5000000000");
    PROFILE_PARAM again;
    // Starts from a reset profile and new settings, so the values below can come only from the
    // saved file.
    ResetProfileParam(again);
    UserBaseSettings fresh;
    LoadUserSettings(fresh, m_paths, again, m_profiles, 96);
    EXPECT_EQ(again.splitSize, 5000000000LL);
    EXPECT_EQ(again.splitTime, 5000000000LL);
}

TEST_F(UserSettings, AddedMaxFilesIsNeverReadAndIsWrittenBackAs100)
{
    WriteUser("[Configure]\r\nAdded Max Files=500\r\n");
    Load();
    // The 500 in the file is ignored and the field keeps its initial 100, which the save then
    // writes over the 500.
    EXPECT_EQ(m_settings.addedMaxFiles, 100);
    ASSERT_TRUE(SaveGeneralSettings(m_settings, m_profile, m_paths));
    EXPECT_EQ(UserValue(L"Added Max Files"), L"100");
}

TEST_F(UserSettings, AProfileTheLibraryDoesNotKnowClearsTheDeviceType)
{
    // The brand exists in the library but the model does not, so the search runs through both keys
    // without a match.
    WriteUser("[Configure]\r\nDevice Type=IDS_HD_VIDEO\r\nBrand=IDS_HD_VIDEO_MP4\r\nModel=IDS_GONE\r\n");
    Load();
    EXPECT_EQ(m_settings.deviceType, L"");
    EXPECT_EQ(m_profile.FileExt, L"");
    // The profile is still as SetUp reset it, since nothing was loaded into it.
    EXPECT_EQ(m_profile.Size.choices.GetSize(), 1);

    WriteUser("[Configure]\r\nDevice Type=IDS_HD_VIDEO\r\nBrand=IDS_HD_VIDEO_MP4\r\nModel=IDS_HD_MP4_720P\r\n");
    UserBaseSettings known;
    // Clears the structure again so that the checks below see only what the second load put in.
    ResetProfileParam(m_profile);
    LoadUserSettings(known, m_paths, m_profile, m_profiles, 96);
    EXPECT_EQ(known.deviceType, L"IDS_HD_VIDEO");
    EXPECT_EQ(m_profile.LangID, L"IDS_HD_MP4_720P");
    EXPECT_EQ(m_profile.Size.choices.GetAt(m_profile.Size.selectedIndex), L"1280x720");
}

// Saves one half at a time and looks at the file in between, to show which keys belong to which
// function.
TEST_F(UserSettings, SaveHalvesWriteTheirOwnKeys)
{
    Load(120);
    EXPECT_EQ(m_paths.skinImageFolder.Right(3), L"125");
    m_settings.showStartedGuide = 0;
    m_settings.defaultUserName = L"n\u00e4me";
    m_settings.checkGpu = 1;
    m_settings.model = L"IDS_HD_MP4_720P";
    // Forces the save to create the file again, starting from the program's default.
    fs::remove(UserFile());

    ASSERT_TRUE(SaveGeneralSettings(m_settings, m_profile, m_paths));
    EXPECT_EQ(UserValue(L"Started Guide"), L"0");
    EXPECT_EQ(UserValue(L"Model"), L"IDS_HD_MP4_720P");
    EXPECT_EQ(UserValue(L"Language Path"), L"\\1English.ini");
    EXPECT_EQ(UserValue(L"Color", L"SkinInfo"), L"Silver");
    // The default file has neither of these two keys, so they must stay absent until the options
    // half is saved.
    EXPECT_EQ(UserValue(L"Check GPU"), L"<missing>");
    EXPECT_EQ(UserValue(L"Show Started Guide"), L"<missing>");
    EXPECT_EQ(UserValue(L"Option Time"), L"7"); // the file came from the program's default

    ASSERT_TRUE(SaveOptionSettings(m_settings, m_paths));
    EXPECT_EQ(UserValue(L"Show Started Guide"), L"0");
    EXPECT_EQ(UserValue(L"Check GPU"), L"1");
    EXPECT_EQ(UserValue(L"Defaule UserName"), L"n\u00e4me");
    EXPECT_EQ(UserValue(L"Option Time"), L"7"); // the live value read at the load
}

TEST_F(UserSettings, BaselinesFollowTheLiveValuesAfterLoading)
{
    WriteUser("[Configure]\r\nCheck Update=1\r\nSound Path=ding.wav\r\nDefault Directory=/out\r\nCPU State=1\r\n");
    // This option has a baseline of its own outside the group that loading resets, so that
    // baseline must stay 0.
    m_settings.shutDownAfterConversions = 1;
    Load();
    EXPECT_EQ(m_settings.baselines.checkUpdate, 1);
    EXPECT_EQ(m_settings.baselines.soundPath, L"ding.wav");
    EXPECT_EQ(m_settings.baselines.defaultDirectory, L"/out");
    EXPECT_EQ(m_settings.baselines.cpuState, 1);
    EXPECT_EQ(m_settings.shutDownAfterConversionsBaseline, 0);
    m_settings.optionTime = 11;
    // After a direct change the baseline follows only through this call.
    ResetOptionBaselines(m_settings);
    EXPECT_EQ(m_settings.baselines.optionTime, 11);
}

TEST_F(UserSettings, MissingDefaultLeavesEveryKeyAtItsDefault)
{
    // With nothing to copy, no user file is made. The option time of 3 and the start brand then
    // come from the code.
    fs::remove(ProgramDir() / "Profiles" / "UserBase.cfg");
    Load();
    EXPECT_FALSE(fs::exists(UserFile()));
    EXPECT_EQ(m_settings.optionTime, 3);
    EXPECT_EQ(m_settings.brand, L"IDS_HD_VIDEO_MP4");
}

TEST(ShippedSettings, DefaultFileSelectsAShippedProfileAndLanguage)
{
    testing_env::TempFolder folder;
    // Points the program folder at the shipped resources, so the test covers the real default
    // file, profile library and skin.
    ProgramFolderOverride program{ORV_SHIPPED_RESOURCES};
    CProfileManager profiles;
    ASSERT_TRUE(profiles.Load());
    UserBaseSettings settings;
    SettingsPaths paths;
    PROFILE_PARAM profile;
    ResetProfileParam(profile);
    LoadUserSettings(settings, paths, profile, profiles, 96);
    EXPECT_EQ(settings.deviceType, L"IDS_HD_VIDEO");
    EXPECT_EQ(profile.LangID, L"IDS_HD_MP4_BASED_ORIGINAL");
    EXPECT_EQ(profile.ffmpegTranscoder, 1);
    EXPECT_EQ(settings.maxProcessNumber, 2);
    EXPECT_EQ(settings.soundPath, L"Sounds\\orvkvCompleted.wav");
    // The names built from the shipped settings must lead to files that are really there.
    EXPECT_TRUE(fs::exists(Resolved(paths.languageFile)));
    EXPECT_TRUE(fs::exists(Resolved(paths.skinFile)));
}

} // namespace
