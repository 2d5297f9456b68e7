// The profile library over small libraries that each test writes.
#include "profile_fixture.h"

using namespace profile_test;

namespace {

// Exercises CProfileManager against a small shipped library that SetUp writes into a temporary
// program folder. Tests call Load, which gives the user an own copy of the index, then query, save
// or delete, and often repeat the query through a second manager to prove that the change reached
// the disk. This index repeats keys on purpose: IDS_CAT_A and IDS_P1 occur twice and
// IDS_SUB_SHARED stands in two categories, so the expectations fix whether the first or the last
// match wins for each query.
const char* kIndexBody = R"(<ProfileLib>
  <Category LangID="IDS_CAT_A" Icon="a.png">
    <SubCategory LangID="IDS_SUB_A1" Icon="a1.png" DefID="A1.xml" Appearance="subA1.png" Button="subA1b.png">
      <ProfileID LangID="IDS_P1" ProfID="P1" Icon="p1.png" Appearance="first.png" Button="firstb.png"/>
      <ProfileID LangID="IDS_P2" ProfID="P2" Icon="p2.png" Appearance="p2.png" Button="p2b.png"/>
      <ProfileID LangID="IDS_P1" ProfID="P1b" Icon="p1b.png" Appearance="last.png" Button="lastb.png"/>
    </SubCategory>
    <SubCategory LangID="IDS_SUB_SHARED" Icon="s.png" DefID="First.xml"/>
  </Category>
  <Category LangID="IDS_CAT_A" Icon="again.png">
    <SubCategory LangID="IDS_SUB_OTHER" Icon="o.png" DefID="Other.xml"/>
  </Category>
  <Category LangID="IDS_USER_DEFINE" Icon="u.png">
    <SubCategory LangID="IDS_USER_DEFINE_BRAND" Icon="ub.png" DefID="UserDefined.xml" Appearance="user.png" Button="userb.png"/>
    <SubCategory LangID="IDS_SUB_SHARED" Icon="s2.png" DefID="Last.xml"/>
  </Category>
</ProfileLib>)";

// DefID counts from 1, so DefID 2 in "mpeg4,h264" selects index 1. The odd values are deliberate:
// Size has a default beyond its list, AudioBitrate has DefID 0, AudioSampleRate is split over two
// elements, and P2 lacks the audio part that a load requires.
const char* kA1Body = R"(<P1 LangID="IDS_P1">
  <Parameter FileExt="mp4" DefTranscoder="FFmpeg">
    <Videoparam>
      <VideoCodec DefID="2" Value="mpeg4,h264"/>
      <VideoBitrate DefID="1" Value="1500"/>
      <VideoFramRate DefID="1" Value="29.97"/>
      <Size DefID="5" Value="a,b,"/>
    </Videoparam>
    <AudioParam>
      <AudioCodec DefID="1" Value="aac"/>
      <AudioChannels DefID="2" Value="1,2"/>
      <AudioBitrate DefID="0" Value="128"/>
      <AudioSampleRate Value="44100"/>
      <AudioSampleRate DefID="2" Value="48000"/>
    </AudioParam>
  </Parameter>
</P1>
<P2 LangID="IDS_P2"><Parameter FileExt="avi" DefTranscoder="Other"><Videoparam/></Parameter></P2>)";

// The library member is left unloaded so that a test can change the files before it calls Load.
class ProfileLibrary : public ProfileTest {
protected:
    void SetUp() override
    {
        WriteProgramFile("index.xml", Envelope(kIndexBody));
        WriteProgramFile("A1.xml", Envelope(kA1Body));
        // An empty but valid template; the first save copies it into the user folder and adds the
        // profile there.
        WriteProgramFile("UserDefined.xml", Envelope(""));
    }
    // Copies the list into standard strings so that whole lists can be compared in one
    // expectation.
    static std::vector<std::wstring> Items(const CStringArray& list)
    {
        std::vector<std::wstring> items;
        for (int i = 0; i < list.GetSize(); ++i)
            items.emplace_back(list[i].View());
        return items;
    }
    static PROFILE_PARAM SampleProfile(const CString& name)
    {
        PROFILE_PARAM param;
        ResetProfileParam(param);
        param.LangID = name;
        param.FileExt = L"mkv";
        param.ffmpegTranscoder = 1;
        // A reset item already holds one empty choice, which would otherwise stay in front of the
        // codecs.
        param.VideoCodec.choices.RemoveAll();
        param.VideoCodec.choices.Add(L"h264");
        param.VideoCodec.choices.Add(L"mpeg4");
        // Selecting the second choice lets a round trip show that the selection was stored, since
        // 0 is also the fallback.
        param.VideoCodec.selectedIndex = 1;
        return param;
    }
    CProfileManager m_library;
};

TEST_F(ProfileLibrary, FirstLoadCopiesTheShippedIndexAndLaterLoadsKeepTheUsersCopy)
{
    ASSERT_TRUE(m_library.Load());
    EXPECT_EQ(ReadFile(UserDir() / "index.xml"), ReadFile(ProgramProfiles() / "index.xml"));

    // Replaces the user's index with different content; a second manager must read it and not copy
    // the shipped one over it again.
    WriteUserFile("index.xml", Envelope("<ProfileLib><Category LangID=\"IDS_MINE\"/></ProfileLib>"));
    CProfileManager again;
    ASSERT_TRUE(again.Load());
    CStringArray keys, icons;
    again.GetCategories(keys, icons);
    EXPECT_EQ(Items(keys), std::vector<std::wstring>{L"IDS_MINE"});
    EXPECT_NE(ReadFile(UserDir() / "index.xml"), ReadFile(ProgramProfiles() / "index.xml"));
}

TEST_F(ProfileLibrary, QueriesAnswerInDocumentOrder)
{
    ASSERT_TRUE(m_library.Load());
    CStringArray keys, icons, ids;
    // The stale entry shows that GetCategories replaces the contents of the array instead of
    // adding to them.
    keys.Add(L"stale");
    m_library.GetCategories(keys, icons);
    EXPECT_EQ(Items(keys), (std::vector<std::wstring>{L"IDS_CAT_A", L"IDS_CAT_A", L"IDS_USER_DEFINE"}));
    EXPECT_EQ(Items(icons), (std::vector<std::wstring>{L"a.png", L"again.png", L"u.png"}));

    m_library.GetSubCategories(L"IDS_CAT_A", keys, icons); // the first category with the key
    EXPECT_EQ(Items(keys), (std::vector<std::wstring>{L"IDS_SUB_A1", L"IDS_SUB_SHARED"}));
    // Keys are compared with case, and a category that is not found empties the array, which held
    // two keys before.
    m_library.GetSubCategories(L"ids_cat_a", keys, icons);
    EXPECT_TRUE(keys.IsEmpty());

    keys.RemoveAll();
    icons.RemoveAll();
    m_library.GetProfiles(L"IDS_SUB_A1", keys, ids, icons);
    EXPECT_EQ(Items(keys), (std::vector<std::wstring>{L"IDS_P1", L"IDS_P2", L"IDS_P1"}));
    EXPECT_EQ(Items(ids), (std::vector<std::wstring>{L"P1", L"P2", L"P1b"}));
    // Unlike GetSubCategories, an unknown subcategory leaves the arrays as they are, so the three
    // earlier keys remain.
    m_library.GetProfiles(L"IDS_NONE", keys, ids, icons);
    EXPECT_EQ(keys.GetSize(), 3);

    EXPECT_EQ(m_library.GetDefinitionId(L"IDS_SUB_A1"), L"A1.xml");
    EXPECT_EQ(m_library.GetDefinitionId(L"IDS_SUB_SHARED"), L"Last.xml"); // the last category counts
    EXPECT_EQ(m_library.GetDefinitionId(L"IDS_NONE"), L"");
    // Two profiles share the key IDS_P1: the appearance comes from the last of them, the button
    // image from the first.
    EXPECT_EQ(m_library.GetAppearance(L"IDS_SUB_A1", L"IDS_P1"), L"last.png");
    EXPECT_EQ(m_library.GetButtonImage(L"IDS_SUB_A1", L"IDS_P1"), L"firstb.png");
    EXPECT_EQ(m_library.GetAppearance(L"IDS_SUB_A1", L"IDS_NONE"), L"");
    // For the user's own subcategory the pictures come from the subcategory element, so the
    // profile name does not matter.
    EXPECT_EQ(m_library.GetAppearance(L"IDS_USER_DEFINE_BRAND", L"anything"), L"user.png");
    EXPECT_EQ(m_library.GetButtonImage(L"IDS_USER_DEFINE_BRAND", L"anything"), L"userb.png");
}

TEST_F(ProfileLibrary, LoadsChoicesWithTrailingCommaAndOutOfRangeDefaults)
{
    ASSERT_TRUE(m_library.Load());
    PROFILE_PARAM param;
    ResetProfileParam(param);
    ASSERT_TRUE(m_library.LoadProfileParam(L"P1", L"A1.xml", param));
    EXPECT_EQ(param.LangID, L"IDS_P1");
    EXPECT_EQ(param.FileExt, L"mp4");
    EXPECT_EQ(param.ffmpegTranscoder, 1);
    // The comma at the end of "a,b," opens a third, empty choice.
    EXPECT_EQ(Items(param.Size.choices), (std::vector<std::wstring>{L"a", L"b", L""}));
    EXPECT_EQ(param.Size.selectedIndex, 0); // DefID 5 lies beyond the three choices
    EXPECT_EQ(param.VideoCodec.selectedIndex, 1);
    // DefID 2 becomes the zero-based index 1, stored both as the selection and as the default to
    // return to.
    EXPECT_EQ(param.VideoCodec.defaultIndex, 1);
    EXPECT_EQ(param.AudioBitrate.selectedIndex, 0); // DefID 0 gives -1
    EXPECT_EQ(param.AudioChannels.selectedIndex, 1);
    // Siblings of one name add up; the last DefID counts.
    EXPECT_EQ(Items(param.AudioSampleRate.choices), (std::vector<std::wstring>{L"44100", L"48000"}));
    // DefID 2 stands on the second element, which has one value, yet it counts in the joined list
    // and selects 48000.
    EXPECT_EQ(param.AudioSampleRate.selectedIndex, 1);
}

TEST_F(ProfileLibrary, FailedParameterLoadLeavesDefaults)
{
    ASSERT_TRUE(m_library.Load());
    PROFILE_PARAM param;
    ResetProfileParam(param);
    // A value other than the default, set so that the failed load below can be seen to clear it.
    param.split = 1;
    ASSERT_TRUE(m_library.LoadProfileParam(L"P1", L"A1.xml", param));
    // The param still holds P1 at this point, so the checks that follow prove that a failure
    // resets everything and leaves no mix of two profiles.
    EXPECT_FALSE(m_library.LoadProfileParam(L"P2", L"A1.xml", param)); // no audio parameters
    EXPECT_EQ(param.LangID, L"");
    EXPECT_EQ(param.FileExt, L"");
    EXPECT_EQ(param.ffmpegTranscoder, 0);
    EXPECT_EQ(param.split, 0);
    EXPECT_EQ(param.splitTime, 10);
    EXPECT_EQ(param.splitSize, 200);
    EXPECT_EQ(Items(param.VideoCodec.choices), std::vector<std::wstring>{L""});
    // Three more ways to fail: an id the file lacks, a file that does not exist and an empty id.
    EXPECT_FALSE(m_library.LoadProfileParam(L"P9", L"A1.xml", param));
    EXPECT_FALSE(m_library.LoadProfileParam(L"P1", L"Missing.xml", param));
    EXPECT_FALSE(m_library.LoadProfileParam(L"", L"A1.xml", param));
}

TEST_F(ProfileLibrary, SavingTwiceWithAndWithoutFailIfExists)
{
    ASSERT_TRUE(m_library.Load());
    // The result is 1 when saved, 2 when the name is taken and the second argument forbids
    // replacing it, and 0 on failure.
    ASSERT_EQ(m_library.SaveUserProfile(SampleProfile(L"Mine"), true), 1);
    CStringArray keys, ids, icons;
    m_library.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    ASSERT_EQ(Items(keys), std::vector<std::wstring>{L"Mine"});
    const CString firstId = ids[0];
    // The prefix "ID:" and a fourteen-digit timestamp make 17 characters.
    EXPECT_EQ(firstId.GetLength(), 17);
    EXPECT_EQ(firstId.Left(3), L"ID:");
    EXPECT_EQ(Items(icons), std::vector<std::wstring>{L"Profiles\\Icons\\Default.png"});

    // Kept to show that a refused save leaves the index file byte for byte the same.
    const std::string indexBefore = ReadFile(UserDir() / "index.xml");
    EXPECT_EQ(m_library.SaveUserProfile(SampleProfile(L"Mine"), true), 2);
    EXPECT_EQ(ReadFile(UserDir() / "index.xml"), indexBefore);

    // Replacing keeps one entry under the name but gives it a new id, so an id held from before
    // the save no longer leads to the profile.
    ASSERT_EQ(m_library.SaveUserProfile(SampleProfile(L"Mine"), false), 1);
    keys.RemoveAll(); ids.RemoveAll(); icons.RemoveAll();
    m_library.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    ASSERT_EQ(Items(keys), std::vector<std::wstring>{L"Mine"});
    EXPECT_NE(ids[0], firstId);

    // One parameter element remains, under the new id, and it reads back as saved.
    const std::string parameters = ReadFile(UserDir() / "UserDefined.xml");
    // Equal first and last positions mean that the name does not occur twice; the load below
    // proves that it occurs at all.
    EXPECT_EQ(parameters.find("LangID=\"Mine\""), parameters.rfind("LangID=\"Mine\""));
    PROFILE_PARAM loaded;
    ResetProfileParam(loaded);
    ASSERT_TRUE(m_library.LoadProfileParam(ids[0], L"UserDefined.xml", loaded));
    EXPECT_EQ(loaded.FileExt, L"mkv");
    EXPECT_EQ(loaded.ffmpegTranscoder, 1);
    EXPECT_EQ(Items(loaded.VideoCodec.choices), (std::vector<std::wstring>{L"h264", L"mpeg4"}));
    EXPECT_EQ(loaded.VideoCodec.selectedIndex, 1);
    // The old parameter element must be gone too, not only its entry in the index.
    EXPECT_FALSE(m_library.LoadProfileParam(firstId, L"UserDefined.xml", loaded));
}

TEST_F(ProfileLibrary, ProfilesSavedInOneSecondGetDistinctIds)
{
    ASSERT_TRUE(m_library.Load());
    // Ids carry a time in whole seconds, so quick saves would collide if the library did not make
    // them differ.
    for (const wchar_t* name : {L"One", L"Two", L"Three"})
        ASSERT_EQ(m_library.SaveUserProfile(SampleProfile(name), true), 1);
    CStringArray keys, ids, icons;
    m_library.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    ASSERT_EQ(ids.GetSize(), 3);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    for (int i = 0; i < 3; ++i) {
        PROFILE_PARAM loaded;
        ResetProfileParam(loaded);
        ASSERT_TRUE(m_library.LoadProfileParam(ids[i], L"UserDefined.xml", loaded));
        // Distinct ids are not enough: each must lead to the parameters saved under its own name.
        EXPECT_EQ(loaded.LangID, keys[i]);
    }
}

TEST_F(ProfileLibrary, DeleteRemovesFromTheIndexOnly)
{
    ASSERT_TRUE(m_library.Load());
    ASSERT_EQ(m_library.SaveUserProfile(SampleProfile(L"Mine"), true), 1);
    CStringArray keys, ids, icons;
    m_library.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    const CString id = ids[0];

    // Success gives a positive number, while a failed delete gives -1.
    EXPECT_GT(m_library.DeleteUserProfile(L"Mine"), 0);
    keys.RemoveAll(); ids.RemoveAll(); icons.RemoveAll();
    m_library.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    EXPECT_TRUE(keys.IsEmpty());
    // A second manager reads the files afresh, which shows that the deletion was written and not
    // just applied in memory.
    CProfileManager reloaded;
    ASSERT_TRUE(reloaded.Load());
    reloaded.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    EXPECT_TRUE(keys.IsEmpty());

    PROFILE_PARAM loaded;
    ResetProfileParam(loaded);
    // The parameter element stays in the user's file, so a caller that kept the id can still load
    // it after the deletion.
    EXPECT_TRUE(reloaded.LoadProfileParam(id, L"UserDefined.xml", loaded));
    EXPECT_EQ(loaded.LangID, L"Mine");
}

TEST_F(ProfileLibrary, NonAsciiUserProfileNameSurvivesSaveAndLoad)
{
    // Mixes Latin, Japanese and an emoji outside the basic plane, which takes two units where
    // wchar_t has 16 bits.
    const CString name(L"Mein Profil f\u00fcr \u00c4rger \u65e5\u672c \U0001F3AC");
    ASSERT_TRUE(m_library.Load());
    ASSERT_EQ(m_library.SaveUserProfile(SampleProfile(name), true), 1);

    CProfileManager reloaded;
    ASSERT_TRUE(reloaded.Load());
    CStringArray keys, ids, icons;
    reloaded.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    ASSERT_EQ(keys.GetSize(), 1);
    EXPECT_EQ(keys[0], name);
    PROFILE_PARAM loaded;
    ResetProfileParam(loaded);
    ASSERT_TRUE(reloaded.LoadProfileParam(ids[0], L"UserDefined.xml", loaded));
    EXPECT_EQ(loaded.LangID, name);
    // The name read back from disk must also match in the duplicate check, so a second save is
    // refused with 2.
    EXPECT_EQ(reloaded.SaveUserProfile(SampleProfile(name), true), 2);
}

TEST_F(ProfileLibrary, ParameterFilesAreReadInTheEncodingTheyDeclare)
{
    WriteProgramFile("Latin.xml", Envelope("<L1 LangID=\"Caf\xe9\"><Parameter FileExt=\"\xe9xt\">"
                                           "<Videoparam><Size Value=\"1\"/></Videoparam>"
                                           "<AudioParam><AudioCodec Value=\"\xe0\"/></AudioParam>"
                                           "</Parameter></L1>",
                                           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"));
    ASSERT_TRUE(m_library.Load());
    PROFILE_PARAM param;
    ResetProfileParam(param);
    // Bytes such as E9 standing alone are malformed UTF-8, so these values come out right only if
    // the declared ISO-8859-1 is honoured.
    ASSERT_TRUE(m_library.LoadProfileParam(L"L1", L"Latin.xml", param));
    EXPECT_EQ(param.LangID, L"Caf\u00e9");
    EXPECT_EQ(param.FileExt, L"\u00e9xt");
    EXPECT_EQ(param.AudioCodec.choices[0], L"\u00e0");
}

TEST_F(ProfileLibrary, UserProfileNamesNeverReachOutsideTheUserFolder)
{
    ASSERT_TRUE(m_library.Load());
    // The saves succeed because a profile's name is stored as text inside the XML and does not
    // become part of a path.
    for (const wchar_t* name : {L"..\\..\\..\\escape", L"../../../escape.xml", L"/tmp/escape", L"C:\\escape"})
        EXPECT_EQ(m_library.SaveUserProfile(SampleProfile(name), true), 1) << name;
    // Searches the whole temporary tree: each regular file must lie directly in the user folder or
    // somewhere below the program folder.
    for (const auto& entry : fs::recursive_directory_iterator(TempPath())) {
        if (!entry.is_regular_file())
            continue;
        const fs::path relative = fs::relative(entry.path(), TempPath());
        const bool inUserFolder = entry.path().parent_path() == UserDir();
        const bool inProgram = relative.begin()->string() == "program";
        EXPECT_TRUE(inUserFolder || inProgram) << entry.path();
    }
    EXPECT_FALSE(fs::exists("/tmp/escape"));
}

TEST_F(ProfileLibrary, HostileParameterFileNamesFindNothing)
{
    // This file would load if it were reached, so the failures below show that the path was
    // refused and not that nothing was there. From program/Profiles, two steps up lead exactly to
    // it.
    WriteFile(TempPath() / "outside.xml", Envelope(kA1Body));
    ASSERT_TRUE(m_library.Load());
    PROFILE_PARAM param;
    ResetProfileParam(param);
    const std::wstring outside = fs::path(TempPath() / "outside.xml").wstring();
    for (const std::wstring& name : {std::wstring(L"..\\..\\outside.xml"), std::wstring(L"../../outside.xml"),
                                     outside, std::wstring(L"."), std::wstring(L"..")})
        EXPECT_FALSE(m_library.LoadProfileParam(L"P1", CString(name.c_str()), param)) << name;

    // A user index whose user subcategory names a file elsewhere: the save refuses.
    WriteUserFile("index.xml", Envelope("<ProfileLib><Category LangID=\"IDS_USER_DEFINE\"><SubCategory "
                                        "LangID=\"IDS_USER_DEFINE_BRAND\" DefID=\"../../../../evil.xml\"/>"
                                        "</Category></ProfileLib>"));
    CProfileManager hostile;
    ASSERT_TRUE(hostile.Load());
    EXPECT_EQ(hostile.SaveUserProfile(SampleProfile(L"Mine"), false), 0);
    // Four steps up from the user folder lead to the parent of the configuration folder; both
    // checks look for a file written on the way out.
    EXPECT_FALSE(fs::exists(TempPath() / "evil.xml"));
    EXPECT_FALSE(fs::exists(Folder().ConfigHome() / "evil.xml"));
}

TEST_F(ProfileLibrary, NamesXmlCannotHoldAreRefusedAndTheIndexStaysReadable)
{
    ASSERT_TRUE(m_library.Load());
    // XML 1.0 allows neither U+0001 nor, below, U+FFFE. Written out, either would leave a file
    // that is not well formed, so the save must refuse before it writes.
    EXPECT_EQ(m_library.SaveUserProfile(SampleProfile(L"bad\x01name"), true), 0);
    PROFILE_PARAM withBadChoice = SampleProfile(L"Fine");
    // The bad character sits in a choice this time, which shows that the check covers the values
    // and not just the name.
    withBadChoice.Size.choices.Add(L"\xFFFE");
    EXPECT_EQ(m_library.SaveUserProfile(withBadChoice, true), 0);
    // Saving the same name now gives 1, not 2, so the refused attempt left no entry behind in
    // memory.
    EXPECT_EQ(m_library.SaveUserProfile(SampleProfile(L"Fine"), true), 1);
    CProfileManager reloaded;
    ASSERT_TRUE(reloaded.Load());
    CStringArray keys, ids, icons;
    reloaded.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    EXPECT_EQ(Items(keys), std::vector<std::wstring>{L"Fine"});
}

TEST_F(ProfileLibrary, SaveCopiesTheTemplateWhenTheUserHasNoParameterFile)
{
    ASSERT_TRUE(m_library.Load());
    // Load copies only the index; the parameter file appears with the first save.
    ASSERT_FALSE(fs::exists(UserDir() / "UserDefined.xml"));
    ASSERT_EQ(m_library.SaveUserProfile(SampleProfile(L"Mine"), true), 1);
    EXPECT_TRUE(fs::exists(UserDir() / "UserDefined.xml"));
    // The shipped template must remain empty, as the profile belongs in the user's copy.
    EXPECT_EQ(ReadFile(ProgramProfiles() / "UserDefined.xml"), Envelope(""));
}

TEST_F(ProfileLibrary, SaveWithoutTemplateFailsAndChangesNothing)
{
    // With neither a user file nor a template there is nowhere to put the parameters.
    fs::remove(ProgramProfiles() / "UserDefined.xml");
    ASSERT_TRUE(m_library.Load());
    const std::string indexBefore = ReadFile(UserDir() / "index.xml");
    EXPECT_EQ(m_library.SaveUserProfile(SampleProfile(L"Mine"), true), 0);
    // An index entry without parameters would name a profile that cannot be loaded, so neither the
    // file nor the list in memory may change.
    EXPECT_EQ(ReadFile(UserDir() / "index.xml"), indexBefore);
    CStringArray keys, ids, icons;
    m_library.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
    EXPECT_TRUE(keys.IsEmpty());
}

TEST(ProfileTimestamp, FormatsLocalTimeAsFourteenDigits)
{
    tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 16;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    // A value of -1 lets mktime work out daylight saving itself. The time is built and formatted
    // in the same local zone, so the digits do not depend on where the test runs; 9, 5 and 7 come
    // out padded as 09, 05 and 07.
    local.tm_isdst = -1;
    EXPECT_EQ(FormatCompactTimestamp(mktime(&local)), L"20261216090507");
}

} // namespace
