// "manifest.xml": writing, reading and the folder operations.
#include "services_test_support.h"

#include "orvid/update_manifest.h"

#include "win/text.h"

#include <unistd.h>

using namespace orvID;
using namespace services_test;

namespace {

// Checks the manifest at two levels: XmlUpdateSerializer turns records into text and back, and
// UpdateFolder stores that text and clears old content next to it. The serializer tests work on
// strings alone, building input with Wrap and kFields and reading it through ReadText. The folder
// tests work on real directories and links below the temporary folder, because what must not be
// touched matters there as much as what is removed.
class UpdateManifest : public testing_env::TempFolderTest {};

// The title holds each character that the writer turns into a reference. Three addresses stay
// empty to show how empty elements are written, and the negative reminder checks that the sign
// survives.
UpdateRecord Sample()
{
    UpdateRecord r;
    r.productId = L"ORVKV5";
    r.id = L"U1";
    r.title = L"Tom & Jerry <b> \"x\" 'y'";
    r.downloadUrl = L"https://d.example/setup";
    r.date = L"2026-1-1";
    r.version = L"1200";
    r.status = 2;
    r.reminder = -5;
    return r;
}

std::vector<UpdateRecord> ReadText(const std::string& text, bool* ok = nullptr)
{
    std::vector<UpdateRecord> out;
    bool result = XmlUpdateSerializer().Read(text, out);
    if (ok)
        *ok = result;
    return out;
}

// Inserts the text as it is, without escaping, so that a case can supply entities, CDATA or stray
// elements.
std::string Wrap(const std::string& inner) { return "<updates><update>" + inner + "</update></updates>"; }

// The fields that come before status, in the order the reader insists on; a case appends status
// and reminder itself.
const std::string kFields = "<pid>P</pid><id>I</id><title>T</title><download-url>D</download-url><date>1</date>"
                            "<version>5</version>";

} // namespace

TEST_F(UpdateManifest, WrittenExactlyAndReadBackWhole)
{
    std::string out;
    ASSERT_TRUE(XmlUpdateSerializer().Write({Sample()}, out));
    // Blanks, ampersands, angle brackets and quotes become three-digit decimal references, so a
    // space is written as &#032;. Slashes and colons stay, and empty fields still get their
    // element.
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<updates>\r\n\t<update>\r\n"
                   "\t\t<pid>ORVKV5</pid>\r\n\t\t<id>U1</id>\r\n"
                   "\t\t<title>Tom&#032;&#038;&#032;Jerry&#032;&#060;b&#062;&#032;&#034;x&#034;&#032;&#039;y&#039;"
                   "</title>\r\n\t\t<content-url></content-url>\r\n\t\t<download-url>https://d.example/setup"
                   "</download-url>\r\n\t\t<date>2026-1-1</date>\r\n\t\t<url></url>\r\n\t\t<version>1200</version>\r\n"
                   "\t\t<status>2</status>\r\n\t\t<reminder>-5</reminder>\r\n\t\t<change-log-url></change-log-url>\r\n"
                   "\t</update>\r\n</updates>\r\n");
    // Read first with the tests' own helper, so that an error made alike by the serializer's
    // writer and reader would still be noticed.
    auto oracle = ReadBack(out);
    ASSERT_EQ(oracle.size(), 1u);
    EXPECT_EQ(oracle[0]["title"], "Tom & Jerry <b> \"x\" 'y'");
    std::vector<UpdateRecord> back = ReadText(out);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].title, Sample().title);
    EXPECT_EQ(back[0].url, L"");
    EXPECT_EQ(back[0].status, 2);
    EXPECT_EQ(back[0].reminder, -5);
}

TEST_F(UpdateManifest, ReadingRulesTable)
{
    struct Case {
        std::string text;
        bool ok;
        size_t records;
        int status = 0;
        long long reminder = 0;
        std::wstring title = L"T";
    };
    // A record with a field out of order or an empty id is dropped, yet the read succeeds; an
    // unknown element in between is skipped. Status 7 or -1 becomes 0, and "2x" counts as 2.
    // References are decoded even inside CDATA, where XML itself leaves them as text. The root's
    // name doesn't matter. Blank input and a document type declaration make the whole read fail.
    const Case cases[] = {
        {Wrap(kFields + "<status>1</status>"), true, 1, 1},
        {Wrap("<version>5</version><pid>P</pid><id>I</id><title>T</title><download-url>D</download-url>"
              "<date>1</date><status>1</status>"),
         true, 0},
        {Wrap("<pid>P</pid><id></id><title>T</title><download-url>D</download-url><date>1</date><version>5</version>"
              "<status>1</status>"),
         true, 0},
        {Wrap("<pid>P</pid><id>I</id><title>T</title><x>extra</x><download-url>D</download-url><date>1</date>"
              "<version>5</version><status>1</status>"),
         true, 1, 1},
        {Wrap(kFields + "<status>7</status>"), true, 1, 0},
        {Wrap(kFields + "<status>-1</status>"), true, 1, 0},
        {Wrap(kFields + "<status>2x</status><reminder>86400</reminder>"), true, 1, 2, 86400},
        {Wrap(kFields + "<status>1</status><reminder></reminder>"), true, 1, 1, 0},
        {Wrap("<pid>P</pid><id>I</id><title>A&amp;B&#038;C <![CDATA[&#038;]]></title><download-url>D</download-url>"
              "<date>1</date><version>5</version><status>1</status>"),
         true, 1, 1, 0, L"A&B&C &"},
        {"<root/>", true, 0},
        {"<other><update>" + kFields + "<status>1</status></update></other>", true, 1, 1},
        {"", false, 0},
        {"   \r\n ", false, 0},
        {"<!DOCTYPE updates [<!ENTITY x \"boom\">]><updates><update>" + kFields + "</update></updates>", false, 0},
    };
    for (const Case& c : cases) {
        bool ok = false;
        auto records = ReadText(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Must stop the test on a mismatch, because records[0] is used below.
        ASSERT_EQ(records.size(), c.records) << c.text;
        if (c.records) {
            EXPECT_EQ(records[0].status, c.status) << c.text;
            EXPECT_EQ(records[0].reminder, c.reminder) << c.text;
            EXPECT_EQ(records[0].title, c.title) << c.text;
        }
    }
}

TEST_F(UpdateManifest, WriteGoesThroughATemporaryFileAndReadsBack)
{
    fs::path folder = TempPath() / "upd";
    // The test doesn't create this folder; UpdateFolder has to do so by the first write.
    UpdateFolder updates(folder.wstring());
    std::string bytes;
    EXPECT_FALSE(updates.ReadManifest(bytes));
    ASSERT_TRUE(updates.WriteManifest("one\r\n"));
    // The second write has to replace a file that already exists.
    ASSERT_TRUE(updates.WriteManifest("two\r\n"));
    EXPECT_TRUE(updates.ReadManifest(bytes));
    EXPECT_EQ(bytes, "two\r\n");
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u); // no temporary file is left
}

TEST_F(UpdateManifest, StaleContentGoesOnlyInsideItsOwnFolder)
{
    fs::path root = TempPath() / "update";
    fs::path outside = TempPath() / "precious";
    WriteBytes(outside / "keep.txt", "keep");
    // Each name becomes a directory with a file in it. "a1" differs from the kept "A1" by case
    // alone and has to go, while "MANIFEST.xml" stays although it isn't in the keep list and is
    // spelled differently from the real file.
    for (const char* name : {"A1", "B2", "C3", "a1", "MANIFEST.xml"})
        WriteBytes(root / "P" / name / "f", "x");
    UpdateFolder updates(root.wstring());
    updates.RemoveStaleContent(L"P", {L"A1", L"B2"});
    EXPECT_TRUE(fs::exists(root / "P" / "A1"));
    EXPECT_TRUE(fs::exists(root / "P" / "B2"));
    EXPECT_TRUE(fs::exists(root / "P" / "MANIFEST.xml"));
    EXPECT_FALSE(fs::exists(root / "P" / "C3"));
    EXPECT_FALSE(fs::exists(root / "P" / "a1"));

    // Product ids that would leave the folder, and a product folder that is a link.
    fs::create_directories(root);
    fs::create_directory_symlink(outside, root / "Linked");
    // The keep list is empty, so an id that was wrongly accepted would lose everything in the
    // folder it leads to: "Linked" would cost keep.txt, and "." or an empty id would cost "P"
    // itself. The 32-character id is refused for its length.
    for (const std::wstring& pid : {std::wstring(L".."), std::wstring(L"../x"), std::wstring(L"a/b"),
                                    std::wstring(L"a\\b"), std::wstring(L"."), std::wstring(L""),
                                    std::wstring(32, L'p'), std::wstring(L"Linked")})
        updates.RemoveStaleContent(pid, {});
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(root / "P" / "A1"));

    // A link inside a product folder goes; its target stays.
    fs::create_directory_symlink(outside, root / "P" / "Z9");
    updates.RemoveStaleContent(L"P", {L"A1", L"B2"});
    // symlink_status looks at the link itself; a plain exists would follow it and report on the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "P" / "Z9")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}
