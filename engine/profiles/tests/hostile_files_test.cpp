// Malformed, truncated and hostile library files give the failure results, never a crash.
#include "profile_fixture.h"

using namespace profile_test;

namespace {

// Feeds damaged and hostile index and parameter files to CProfileManager and checks that each ends
// in a defined failure or a bounded recovery. Two builders make documents with nested and external
// entities; the tests keep the other inputs in tables whose names label a failing case. Every
// input is written into the temporary user or program folder before the manager loads it, and each
// case uses a fresh manager so that nothing carries over from the one before.
std::string BillionLaughs()
{
    std::string dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE Envelope [\n<!ENTITY l0 \"lol\">\n";
    // Each level refers ten times to the level below, so l9 stands for 10^9 copies of "lol", about
    // 3 GB if fully expanded.
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">\n";
    }
    dtd += "]>\n";
    return dtd + "<Envelope><Body><SendRequestResponse><SendRequestResult><ProfileLib>"
                 "<Category LangID=\"&l9;\"/></ProfileLib></SendRequestResult></SendRequestResponse>"
                 "</Body></Envelope>";
}

std::string ExternalEntity(const std::string& secretPath)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE Envelope [<!ENTITY secret SYSTEM \"file://" + secretPath +
           "\">]>\n<Envelope><Body><SendRequestResponse><SendRequestResult><ProfileLib>"
           "<Category LangID=\"x\">&secret;</Category></ProfileLib></SendRequestResult>"
           "</SendRequestResponse></Body></Envelope>";
}

struct IndexCase {
    const char* name;
    std::string bytes;
    // When false, Load must fail and the queries and edits with it; when true, only the checks
    // common to all cases apply.
    bool opens;
};

class HostileIndex : public ProfileTest {};

TEST_F(HostileIndex, BrokenIndexFilesFailToLoadAndQueriesFindNothing)
{
    const std::string good = Envelope("<ProfileLib><Category LangID=\"IDS_A\" Icon=\"i\"/></ProfileLib>");
    // The binary case passes its length, 5 bytes plus the 7 of "garbage", since a plain literal
    // would end at the leading zero. The two truncated cases stop after "<Send" and after
    // "<Category La".
    const std::vector<IndexCase> cases = {
        {"empty file", "", false},
        {"binary garbage", std::string("\x00\xff\xfe\x01\x02garbage", 12), false},
        {"not xml", "this is not a profile library\n", false},
        {"truncated inside the chain", good.substr(0, good.find("<SendRequestResult>") + 5), false},
        // Recovery keeps what stands before the cut, as the chain is complete.
        {"truncated after the chain", good.substr(0, good.find("<Category") + 12), true},
        {"wrong root", "<Other><Body/></Other>", false},
        {"no Body", "<Envelope><SendRequestResponse/></Envelope>", false},
        {"no SendRequestResult", "<Envelope><Body><SendRequestResponse/></Body></Envelope>", false},
        {"no ProfileLib", Envelope("<Category LangID=\"IDS_A\"/>"), false},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NO-SUCH-CODEC\"?>\n" + good.substr(good.find('\n') + 1),
         false},
        {"enormous attribute", Envelope("<ProfileLib><Category LangID=\"IDS_A\" Icon=\"" +
                                        std::string(12 * 1024 * 1024, 'x') + "\"/></ProfileLib>"),
         true},
        {"billion laughs", BillionLaughs(), true},
        {"intact", good, true},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This fixture writes no shipped index, so the outcome depends on this user file alone.
        WriteUserFile("index.xml", c.bytes);
        CProfileManager library;
        const bool opened = library.Load();
        CStringArray keys, icons, ids;
        library.GetCategories(keys, icons);
        // No case contains this subcategory, so after a successful load the category keys stay in
        // the array for the length check below.
        library.GetProfiles(L"IDS_USER_DEFINE_BRAND", keys, ids, icons);
        // IDS_A names a category, not a subcategory, so even the intact file gives no definition
        // id.
        EXPECT_EQ(library.GetDefinitionId(L"IDS_A"), L"");
        if (!c.opens) {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(keys.IsEmpty());
            PROFILE_PARAM param;
            ResetProfileParam(param);
            // The two calls report failure differently: saving gives 0, deleting gives -1.
            EXPECT_EQ(library.SaveUserProfile(param, false), 0);
            EXPECT_EQ(library.DeleteUserProfile(L"x"), -1);
        }
        // The billion laughs either fails or stays small: never a gigabyte of text.
        for (int i = 0; i < keys.GetSize(); ++i)
            EXPECT_LT(keys[i].GetLength(), 1000000);
    }
}

TEST_F(HostileIndex, ExternalEntitiesAreNotRead)
{
    WriteFile(TempPath() / "secret.txt", "TOP-SECRET");
    WriteUserFile("index.xml", ExternalEntity((TempPath() / "secret.txt").string()));
    CProfileManager library;
    library.Load();
    const std::string saved = ReadFile(UserDir() / "index.xml");
    library.DeleteUserProfile(L"x");
    // If the entity had been expanded into the tree, a rewrite of the index would carry its text
    // to disk, so the file is searched after the delete call.
    EXPECT_EQ(ReadFile(UserDir() / "index.xml").find("TOP-SECRET"), std::string::npos);
    (void)saved;
}

TEST_F(HostileIndex, BrokenParameterFilesFailWithDefaults)
{
    // A valid but empty index lets Load succeed, so a failure below can only come from the
    // parameter file.
    WriteUserFile("index.xml", Envelope("<ProfileLib/>"));
    const std::string audio = "<AudioParam><AudioCodec Value=\"aac\"/></AudioParam>";
    const std::string video = "<Videoparam><VideoCodec Value=\"h264\"/></Videoparam>";
    // The truncated case keeps a third of this text, which ends inside the P1 start tag, before
    // any parameters.
    const std::string good = Envelope("<P1 LangID=\"IDS_P1\"><Parameter FileExt=\"mp4\">" + video + audio +
                                      "</Parameter></P1>");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty file", ""},
        {"truncated", good.substr(0, good.size() / 3)},
        {"wrong root", "<P1 LangID=\"IDS_P1\"/>"},
        {"missing chain", "<Envelope><Body><P1 LangID=\"IDS_P1\"/></Body></Envelope>"},
        {"profile without LangID", Envelope("<P1><Parameter>" + video + audio + "</Parameter></P1>")},
        {"no Parameter", Envelope("<P1 LangID=\"IDS_P1\">" + video + audio + "</P1>")},
        {"no AudioParam", Envelope("<P1 LangID=\"IDS_P1\"><Parameter>" + video + "</Parameter></P1>")},
        {"empty Videoparam", Envelope("<P1 LangID=\"IDS_P1\"><Parameter><Videoparam/>" + audio + "</Parameter></P1>")},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"X-NO-SUCH-CODEC\"?>\n" + good.substr(good.find('\n') + 1)},
        {"huge DefID", Envelope("<P1 LangID=\"IDS_P1\"><Parameter><Videoparam><VideoCodec DefID=\"99999999999999999999\" "
                                "Value=\"a\"/></Videoparam><AudioParam><AudioCodec DefID=\"-99999999999999999999\" "
                                "Value=\"b\"/></AudioParam></Parameter></P1>")},
        {"a million commas", Envelope("<P1 LangID=\"IDS_P1\"><Parameter><Videoparam><Size Value=\"" +
                                      std::string(1000000, ',') + "\"/></Videoparam>" + audio + "</Parameter></P1>")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteProgramFile("P.xml", bytes);
        CProfileManager library;
        ASSERT_TRUE(library.Load());
        PROFILE_PARAM param;
        ResetProfileParam(param);
        const bool loaded = library.LoadProfileParam(L"P1", L"P.xml", param);
        const std::string n = name;
        // A number too large for an int must end at index 0, like any other default outside the
        // choices.
        if (n == "huge DefID") {
            ASSERT_TRUE(loaded);
            EXPECT_EQ(param.VideoCodec.selectedIndex, 0);
            EXPECT_EQ(param.AudioCodec.selectedIndex, 0);
        } else if (n == "a million commas") {
            ASSERT_TRUE(loaded);
            // Empty items count as choices, so 1,000,000 commas separate 1,000,001 of them.
            EXPECT_EQ(param.Size.choices.GetSize(), 1000001);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(param.LangID, L"");
            EXPECT_EQ(param.splitSize, 200);
            // A failed load leaves one choice in the item, not none, so index 0 stays readable.
            EXPECT_EQ(param.VideoCodec.choices.GetSize(), 1);
        }
    }
}

} // namespace
