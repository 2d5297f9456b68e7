// Images of each kind written through the SDK's calls, then read by other programs: isoinfo
// and xorriso list them, 7-Zip extracts them, udfinfo reads the UDF descriptors.
#include "discsdk/starburn.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the disc image calls from end to end. The helpers write a source tree to a temporary
// folder, describe it entry by entry to the SDK, turn the description into a volume and copy that
// volume sector by sector into an image file. Command line tools then list or extract the image,
// and the tests compare their output, error messages included, with the source tree. Further tests
// call the SDK directly to check refused entries, sources that change, the name rules and the
// release of handles.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buffer{};
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), got);
    }
    pclose(pipe);
    return out;
}

// Single quotes keep spaces and non-ASCII characters away from the shell's parsing; the path
// itself must not contain a single quote.
std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A file that is missing or empty gives an empty string, so a comparison with expected non-empty
// content also notices a file that was not extracted.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first and replaces existing content, which the test of changed
// sources uses to swap a file under a finished volume.
void WriteFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Decodes UTF-8 into one wchar_t per code point, which needs the 32-bit wchar_t of Linux for
// characters above U+FFFF. The input must be well formed, as continuation bytes are not checked.
std::wstring Wide(const std::string& utf8) {
    std::wstring out;
    std::mbstate_t state{};
    (void)state;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // The mask keeps the payload bits of the lead byte. For "ä", C3 A4, one byte follows: 0xC3
        // & 0x1F is 3, and the loop makes (3 << 6) | 0x24 = 0xE4.
        uint32_t c = extra > 0 ? (b & (0x3F >> extra)) : b;
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// Chooses the family of SDK calls and, for the ISO types, the level given to the root folder.
enum class Type { Level1, Level2, Joliet, Udf };

// A fixed date keeps the listings predictable. The zone goes in as 12-bit two's complement, so
// -300 minutes is stored as 0xED4.
StarBurnVolumeTime Time(int zoneMinutes) {
    StarBurnVolumeTime t{2026, 12, 17, 10, 20, 30, 0, static_cast<uint16_t>(zoneMinutes & 0xFFF)};
    return t;
}

// Describes folder `from` below `parent`, as the image job does.
void Describe(Type type, const fs::path& from, void* parent) {
    // The iteration order is unspecified, so no test may depend on the order in which entries
    // reach the SDK.
    for (const auto& item : fs::directory_iterator(from)) {
        std::string name = item.path().filename().string();
        std::wstring wname = Wide(name);
        std::wstring path = Wide(item.path().string());
        void* made = nullptr;
        int32_t dummy = 0;
        int32_t result = 0;
        bool folder = item.is_directory();
        switch (type) {
        // Both levels use the same calls with narrow names; which rules apply was settled when the
        // root was created.
        case Type::Level1:
        case Type::Level2:
            result = folder ? StarBurn_ISO2_DirectoryCreate(&made, name.c_str(), 1, parent)
                            : StarBurn_ISO2_FileCreate(&made, name.c_str(), path.c_str(), 1, parent);
            break;
        case Type::Joliet:
            result = folder ? StarBurn_ISO2_DirectoryUnicodeCreate(&made, wname.c_str(), 1, parent)
                            : StarBurn_ISO2_FileUnicodeCreate(&made, wname.c_str(), path.c_str(), 1, parent);
            break;
        case Type::Udf:
            result = folder ? StarBurn_UDF2_DirectoryUnicodeCreate(&made, wname.c_str(), &dummy, parent)
                            : StarBurn_UDF2_FileUnicodeCreate(&made, wname.c_str(), path.c_str(), &dummy,
                                                              parent);
            break;
        }
        // A failed ASSERT leaves only this call of Describe. The callers carry on with an
        // incomplete tree, but the test is already marked as failed.
        ASSERT_EQ(result, STARBURN_OK) << item.path();
        if (folder) {
            // The handle just made becomes the parent for the next level down.
            Describe(type, item.path(), made);
        }
    }
}

// Creates the root, describes the source below it and only then makes the volume, because the
// layout is computed from the finished tree. EXPECT is used since the ASSERT macros cannot appear
// in a function that returns a value.
void* MakeVolume(Type type, const fs::path& source, int zoneMinutes = 0) {
    void* root = nullptr;
    void* volume = nullptr;
    StarBurnVolumeTime time = Time(zoneMinutes);
    int32_t b = 0;
    if (type == Type::Udf) {
        EXPECT_EQ(StarBurn_UDF2_DirectoryRootCreate(&root, &b), STARBURN_OK);
        Describe(type, source, root);
        EXPECT_EQ(StarBurn_UDF2_VolumeUnicodeCreate(&volume, root, L"", 1, 0, &time, 5, 0), STARBURN_OK);
        return volume;
    }
    // The SDK's level numbers: 0 for level 1, 1 for level 2 and 12 for Joliet.
    int32_t level = type == Type::Level1 ? 0 : type == Type::Level2 ? 1 : 12;
    EXPECT_EQ(StarBurn_ISO2_DirectoryRootCreate(&root, 0, level), STARBURN_OK);
    Describe(type, source, root);
    if (type == Type::Joliet) {
        EXPECT_EQ(StarBurn_ISO2_VolumeCreateUnicode(&volume, root, L"", 1, &time, 0, L"SystemID", L"VolumeID",
                                                    L"PublisherID", L"DataPreparerID", L"ApplicationID",
                                                    L"", L"", L""),
                  STARBURN_OK);
    } else {
        // The level test looks for these identifiers again in the output of isoinfo -d.
        EXPECT_EQ(StarBurn_ISO2_VolumeCreate(&volume, root, "", 1, &time, 0, "SystemID", "VolumeID",
                                             "PublisherID", "DataPreparerID", "ApplicationID", "", "", ""),
                  STARBURN_OK);
    }
    return volume;
}

// Reads the whole volume into the image file in chunks, as the image job does.
void WriteImage(Type type, void* volume, const fs::path& image) {
    uint64_t size = 0;
    // The UDF and ISO calls share their signatures, so one reading loop serves both.
    auto sizeOf = type == Type::Udf ? StarBurn_UDF2_VolumeSizeInUCHARsGet : StarBurn_ISO2_VolumeSizeInUCHARsGet;
    auto readOf = type == Type::Udf ? StarBurn_UDF2_VolumeSeekRead : StarBurn_ISO2_VolumeSeekRead;
    ASSERT_EQ(sizeOf(volume, &size), STARBURN_OK);
    // Reads are addressed in sectors of 2048 bytes, so a size that is not a whole number of them
    // could not be read to its end.
    ASSERT_EQ(size % 2048, 0u);
    std::vector<char> buffer(640 * 2048);
    std::ofstream out(image, std::ios::binary);
    for (uint64_t at = 0; at < size;) {
        // The last chunk may be shorter. Both `size` and the buffer are multiples of 2048, so the
        // divisions below lose nothing.
        uint64_t chunk = std::min<uint64_t>(buffer.size(), size - at);
        ASSERT_EQ(readOf(volume, buffer.data(), static_cast<uint32_t>(chunk / 2048), static_cast<uint32_t>(at / 2048)),
                  STARBURN_OK);
        out.write(buffer.data(), static_cast<std::streamsize>(chunk));
        at += chunk;
    }
}

// Every regular file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> Files(const fs::path& root) {
    // Folders are left out, which is why the tests check the empty folder separately. The map is
    // sorted by path, so two trees compare equal whatever order they were walked in.
    std::map<std::string, std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (item.is_regular_file()) {
            out[fs::relative(item.path(), root).string()] = ReadAll(item.path());
        }
    }
    return out;
}

// A set makes the check independent of listing order; blank lines and repeated lines disappear.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            out.insert(line);
        }
    }
    return out;
}

// Every path lies below the test's temporary folder. A test that writes several images reuses the
// one image path, so each image replaces the one before.
class DiscImage : public testing_env::TempFolderTest {
protected:
    fs::path Source() const { return TempPath() / "source"; }
    fs::path Image() const { return TempPath() / "out.iso"; }
    std::string Extract7z() const {
        fs::path into = TempPath() / "extracted";
        // The switch -y answers every prompt with yes, so files from an earlier extraction are
        // overwritten instead of leaving the command waiting for input.
        return Shell("7zz x -y -o" + Quote(into) + " " + Quote(Image()));
    }
};

// A tree with nested folders, long, mixed-case and non-ASCII names and an empty file.
void MakeRichTree(const fs::path& root) {
    WriteFile(root / "Readme.txt", "top level\n");
    WriteFile(root / "empty.bin", "");
    // 5000 bytes fill two sectors and part of a third, so the padding after a file is exercised
    // too.
    WriteFile(root / "Ein ziemlich langer Dateiname mit Umlauten äöü.text", std::string(5000, 'x'));
    // 1310720 bytes is the 640-sector buffer of WriteImage. The file is 17 bytes longer than three
    // of them, so its data has to be joined correctly across at least three chunk boundaries.
    WriteFile(root / "Nested" / "Deeper" / "Große Datei.dat", std::string(3 * 1310720 + 17, 'q'));
    WriteFile(root / "Nested" / "日本語のファイル名.txt", "unicode\n");
    WriteFile(root / "Nested" / "MiXeD CaSe Name.Md", "mixed\n");
    // WriteFile creates only folders that hold a file, so this one is made directly.
    fs::create_directories(root / "Empty Folder");
}

// Reads both trees of a Joliet image: the Unicode names, then the short primary names. The
// extracted files must match the source byte for byte.
TEST_F(DiscImage, JolietImageListsAndExtractsEveryFile) {
    MakeRichTree(Source());
    WriteImage(Type::Joliet, MakeVolume(Type::Joliet, Source()), Image());

    // isoinfo shows Joliet names in single-byte character sets only; xorriso shows them all.
    std::set<std::string> listed = Lines(Shell("isoinfo -J -f -i " + Quote(Image())));
    for (const char* want : {"/Readme.txt", "/empty.bin", "/Nested/MiXeD CaSe Name.Md", "/Empty Folder",
                             "/Nested/Deeper"}) {
        EXPECT_TRUE(listed.count(want)) << want << "\n" << Shell("isoinfo -J -f -i " + Quote(Image()));
    }
    std::string xorriso = Shell("xorriso -charset UTF-8 -indev " + Quote(Image()) + " -find / -exec lsdl --");
    // The inner single quotes belong to the expected text, since xorriso prints each path in
    // quotes.
    for (const char* want : {"'/Nested/Deeper/Große Datei.dat'", "'/Nested/日本語のファイル名.txt'",
                             "'/Ein ziemlich langer Dateiname mit Umlauten äöü.text'"}) {
        EXPECT_NE(xorriso.find(want), std::string::npos) << want << "\n" << xorriso;
    }
    // The primary tree holds unique 8.3 names.
    std::set<std::string> primary = Lines(Shell("isoinfo -f -i " + Quote(Image())));
    EXPECT_TRUE(primary.count("/README.TXT;1")) << Shell("isoinfo -f -i " + Quote(Image()));
    EXPECT_TRUE(primary.count("/NESTED/DEEPER")) << Shell("isoinfo -f -i " + Quote(Image()));

    Extract7z();
    EXPECT_EQ(Files(TempPath() / "extracted"), Files(Source()));
    EXPECT_TRUE(fs::is_directory(TempPath() / "extracted" / "Empty Folder"));
}

// Names that shorten to one 8.3 name get a numbered tail in the primary tree.
TEST_F(DiscImage, JolietPrimaryNamesAreUnique) {
    WriteFile(Source() / "Long name one.txt", "1");
    WriteFile(Source() / "Long name two.txt", "2");
    WriteFile(Source() / "Long name three.txt", "3");
    WriteFile(Source() / "Long name folder" / "x", "x");
    WriteImage(Type::Joliet, MakeVolume(Type::Joliet, Source()), Image());
    std::set<std::string> primary = Lines(Shell("isoinfo -f -i " + Quote(Image())));
    std::set<std::string> names;
    for (const std::string& line : primary) {
        // Cuts the version suffix: "/LONG_NAM.TXT;1" becomes "/LONG_NAM.TXT". A folder has no
        // semicolon, so find returns npos and the whole line is kept.
        names.insert(line.substr(0, line.find(';')));
    }
    // Three text files, the folder and the file inside it. Two equal names would merge in the set
    // and make the count smaller.
    EXPECT_EQ(names.size(), 5u);
    // The three text files all shorten to LONG_NAM.TXT, so two of them get a number. The folder
    // has no extension and keeps LONG_NAM without a clash.
    for (const char* want : {"/LONG_NAM.TXT", "/LONG_N~1.TXT", "/LONG_N~2.TXT", "/LONG_NAM", "/LONG_NAM/X."}) {
        EXPECT_TRUE(names.count(want)) << want << "\n" << Shell("isoinfo -f -i " + Quote(Image()));
    }
}

// Two independent readers are used: udfinfo for the descriptors and their counts, 7-Zip for the
// names and contents.
TEST_F(DiscImage, UdfImageIsReadByUdfinfoAnd7zip) {
    MakeRichTree(Source());
    WriteImage(Type::Udf, MakeVolume(Type::Udf, Source()), Image());

    std::string info = Shell("udfinfo " + Quote(Image()));
    EXPECT_NE(info.find("udfrev=1.02"), std::string::npos) << info;
    EXPECT_NE(info.find("blocksize=2048"), std::string::npos) << info;
    EXPECT_NE(info.find("numfiles=6"), std::string::npos) << info;
    // The root counts as a folder beside Nested, Deeper and Empty Folder.
    EXPECT_NE(info.find("numdirs=4"), std::string::npos) << info;

    std::string log = Extract7z();
    EXPECT_EQ(Files(TempPath() / "extracted"), Files(Source())) << log;
    EXPECT_TRUE(fs::is_directory(TempPath() / "extracted" / "Empty Folder"));
}

// One ISO level with the files to write for it and the names the image must then show.
struct LevelCase {
    Type type;
    std::vector<std::pair<std::string, std::string>> files;  // source path, listed path
};

TEST_F(DiscImage, IsoLevelsWriteUpperCaseNames) {
    const LevelCase cases[] = {
        {Type::Level1, {{"readme.txt", "/README.TXT;1"}, {"sub/a_1.c", "/SUB/A_1.C;1"}, {"noext", "/NOEXT.;1"}}},
        {Type::Level2,
         {{"a_long_level_two_name.text", "/A_LONG_LEVEL_TWO_NAME.TEXT;1"},
          {"folder_with_a_long_name/x.y", "/FOLDER_WITH_A_LONG_NAME/X.Y;1"}}},
    };
    for (const LevelCase& c : cases) {
        // Both folders are cleared for each case; otherwise files of the previous level would
        // enter the new image or pass for freshly extracted ones.
        fs::remove_all(Source());
        fs::remove_all(TempPath() / "extracted");
        for (const auto& [path, listed] : c.files) {
            WriteFile(Source() / path, "content of " + path);
        }
        WriteImage(c.type, MakeVolume(c.type, Source()), Image());
        std::string listing = Shell("isoinfo -f -i " + Quote(Image()));
        std::set<std::string> lines = Lines(listing);
        for (const auto& [path, listed] : c.files) {
            EXPECT_TRUE(lines.count(listed)) << listed << "\n" << listing;
        }
        std::string xorriso = Shell("xorriso -indev " + Quote(Image()) + " -find / -type f");
        std::string check = Shell("isoinfo -d -i " + Quote(Image()));
        for (const char* word : {"System id: SystemID", "Volume id: VolumeID", "Publisher id: PublisherID",
                                 "Data preparer id: DataPreparerID", "Application id: ApplicationID"}) {
            EXPECT_NE(check.find(word), std::string::npos) << word << "\n" << check;
        }
        Extract7z();
        for (const auto& [path, listed] : c.files) {
            // Turns a listed name into the extracted path: in "/README.TXT;1" the semicolon is at
            // 11, so 10 characters from position 1 give "README.TXT".
            std::string inside = listed.substr(1, listed.find(';') - 1);
            // A name without an extension is listed with a trailing dot, which the extracted file
            // lacks: "NOEXT." is looked up as "NOEXT".
            if (inside.back() == '.') {
                inside.pop_back();
            }
            EXPECT_EQ(ReadAll(TempPath() / "extracted" / inside), "content of " + path) << inside;
        }
    }
}

// Local 10:20 in Kolkata and New York is 04:50 and 15:20 UTC, read back by programs in UTC.
TEST_F(DiscImage, RecordedTimesCarryTheZone) {
    WriteFile(Source() / "a.txt", "a");
    // ISO 9660 records the zone in quarter hours, and both offsets are multiples of 15 minutes: 22
    // and -20 steps.
    const std::pair<int, std::string> zones[] = {{330, "04:50"}, {-300, "15:20"}};
    for (const auto& [minutes, utc] : zones) {
        WriteImage(Type::Joliet, MakeVolume(Type::Joliet, Source(), minutes), Image());
        // TZ=UTC makes the result independent of the time zone of the machine that runs the test.
        std::string listing = Shell("TZ=UTC 7zz l -slt " + Quote(Image()));
        EXPECT_NE(listing.find("Modified = 2026-12-17 " + utc + ":30"), std::string::npos) << minutes << "\n" << listing;
        WriteImage(Type::Udf, MakeVolume(Type::Udf, Source(), minutes), Image());
        std::string udf = Shell("TZ=UTC 7zz l -slt " + Quote(Image()));
        EXPECT_NE(udf.find("Modified = 2026-12-17 " + utc + ":30"), std::string::npos) << minutes << "\n" << udf;
    }
}

TEST_F(DiscImage, FilesOf4GiBAreRefusedByIso9660AndHeldByUdf) {
    fs::create_directories(Source());
    fs::path big = Source() / "big.bin";
    { std::ofstream(big, std::ios::binary); }
    // Sets the length without writing 4 GiB of data; on file systems with sparse files it takes
    // almost no space. 2^32 is one byte more than a 32-bit length can hold.
    fs::resize_file(big, (uint64_t{1} << 32));
    std::wstring path = Wide(big.string());
    for (int32_t level : {0, 1, 12}) {
        void* root = nullptr;
        void* file = nullptr;
        ASSERT_EQ(StarBurn_ISO2_DirectoryRootCreate(&root, 0, level), STARBURN_OK);
        // The refusal comes when the file is added, before any volume exists.
        EXPECT_EQ(StarBurn_ISO2_FileUnicodeCreate(&file, L"big.bin", path.c_str(), 1, root), STARBURN_ERROR_TOO_LARGE);
    }
    void* root = nullptr;
    void* file = nullptr;
    void* volume = nullptr;
    int32_t b = 0;
    StarBurnVolumeTime time = Time(0);
    ASSERT_EQ(StarBurn_UDF2_DirectoryRootCreate(&root, &b), STARBURN_OK);
    ASSERT_EQ(StarBurn_UDF2_FileUnicodeCreate(&file, L"big.bin", path.c_str(), &b, root), STARBURN_OK);
    ASSERT_EQ(StarBurn_UDF2_VolumeUnicodeCreate(&volume, root, L"", 1, 0, &time, 5, 0), STARBURN_OK);
    uint64_t size = 0;
    ASSERT_EQ(StarBurn_UDF2_VolumeSizeInUCHARsGet(volume, &size), STARBURN_OK);
    // Only the computed size is checked. No image is written, which keeps the test quick and
    // small.
    EXPECT_GT(size, uint64_t{1} << 32);
}

TEST_F(DiscImage, EntriesThatCannotBeWrittenAreRefused) {
    WriteFile(Source() / "a.txt", "a");
    std::wstring path = Wide((Source() / "a.txt").string());
    std::wstring missing = Wide((Source() / "missing").string());
    void* root = nullptr;
    void* made = nullptr;
    ASSERT_EQ(StarBurn_ISO2_DirectoryRootCreate(&root, 0, 0), STARBURN_OK);
    EXPECT_EQ(StarBurn_ISO2_FileCreate(&made, "a.txt", path.c_str(), 1, root), STARBURN_OK);
    // The first entry was given in lower case, so this clash shows that the ISO calls compare
    // names without regard to case, unlike CreateUdfEntry.
    EXPECT_EQ(StarBurn_ISO2_FileCreate(&made, "A.TXT", path.c_str(), 2, root), STARBURN_ERROR_NAME_EXISTS);
    EXPECT_EQ(StarBurn_ISO2_FileCreate(&made, "b.txt", missing.c_str(), 3, root), STARBURN_ERROR_SOURCE);
    // "toolongname" has 11 characters, and level 1 allows 8 before the dot.
    EXPECT_EQ(StarBurn_ISO2_FileCreate(&made, "toolongname.txt", path.c_str(), 4, root), STARBURN_ERROR_INVALID_NAME);
    EXPECT_EQ(StarBurn_ISO2_DirectoryRootCreate(&root, 0, 7), STARBURN_ERROR_INVALID_PARAMETER);
}

TEST_F(DiscImage, ASourceChangedAfterItWasAddedFailsTheRead) {
    WriteFile(Source() / "a.txt", std::string(3000, 'a'));
    void* volume = MakeVolume(Type::Udf, Source());
    uint64_t size = 0;
    ASSERT_EQ(StarBurn_UDF2_VolumeSizeInUCHARsGet(volume, &size), STARBURN_OK);
    // Holds the whole volume, so that each read below passes over the file's data and not just the
    // metadata.
    std::vector<char> buffer(size);
    ASSERT_EQ(StarBurn_UDF2_VolumeSeekRead(volume, buffer.data(), static_cast<uint32_t>(size / 2048), 0), STARBURN_OK);
    // One byte more changes the size, so the test does not hang on how finely the file system
    // records times.
    WriteFile(Source() / "a.txt", std::string(3001, 'b'));
    EXPECT_EQ(StarBurn_UDF2_VolumeSeekRead(volume, buffer.data(), static_cast<uint32_t>(size / 2048), 0),
              STARBURN_ERROR_SOURCE_CHANGED);
    fs::remove(Source() / "a.txt");
    EXPECT_EQ(StarBurn_UDF2_VolumeSeekRead(volume, buffer.data(), static_cast<uint32_t>(size / 2048), 0),
              STARBURN_ERROR_SOURCE_CHANGED);
    // Sectors count from 0, so size / 2048 is the first one past the end.
    EXPECT_EQ(StarBurn_UDF2_VolumeSeekRead(volume, buffer.data(), 1, static_cast<uint32_t>(size / 2048)),
              STARBURN_ERROR_OUT_OF_RANGE);
}

// `level1` and `level2` are the expected return values of the two check calls, 1 for a valid name
// and 0 for a refused one.
struct NameCase {
    const char* name;
    int folder;
    int level1;
    int level2;
};

// The pairs sit on either side of each limit. At level 2 a file name of 26 + 1 + 4 = 31
// characters, dot included, passes and one of 32 fails; a folder name may likewise have 31
// characters but not 32, and no dot.
TEST(DiscNames, IsoLevelRules) {
    const NameCase cases[] = {
        {"README.TXT", 0, 1, 1},       {"readme.txt", 0, 1, 1},        {"ABCDEFGH.ABC", 0, 1, 1},
        {"ABCDEFGHI.ABC", 0, 0, 1},    {"ABCDEFGH.ABCD", 0, 0, 1},     {"A.B.C", 0, 0, 0},
        {"", 0, 0, 0},                 {"A B", 0, 0, 0},               {"ÄPFEL", 0, 0, 0},
        {"NOEXT", 0, 1, 1},            {"FOLDER", 1, 1, 1},            {"FOLDER.X", 1, 0, 0},
        {"FOLDER_NAME", 1, 0, 1},      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123", 1, 0, 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_01234", 1, 0, 0},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.0123", 0, 0, 1},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ_.0123", 0, 0, 0},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(StarBurn_ISO2_CheckLevel1Name(c.name, c.folder), c.level1) << c.name;
        EXPECT_EQ(StarBurn_ISO2_CheckLevel2Name(c.name, c.folder), c.level2) << c.name;
    }
}

// The limit is 64 characters, not bytes: 64 times U+00E9 passes although it would take 128 bytes
// in UTF-8. A character outside the 16-bit range is refused.
TEST(DiscNames, JolietRules) {
    const std::pair<std::wstring, int> cases[] = {
        {L"Große Datei.dat", 1}, {std::wstring(64, L'a'), 1}, {std::wstring(65, L'a'), 0},
        {L"", 0},                {L"a*b", 0},                 {L"a/b", 0},
        {L"a:b", 0},             {L"a;1", 0},                 {L"a?b", 0},
        {L"a\\b", 0},            {L"tab\there", 0},           {L"日本語", 1},
        {std::wstring(64, L'\u00E9'), 1},       {L"smile \U0001F600", 0},
    };
    for (const auto& [name, valid] : cases) {
        // The length is printed on failure, as the narrow test output does not show wide text
        // readably.
        EXPECT_EQ(StarBurn_ISO2_CheckRelaxedJolietName(name.c_str(), 0), valid) << name.size();
    }
}

}  // namespace

namespace {

// Trees and volumes are released (the handles nulled); a null handle is left alone.
TEST(DiscObjects, DestroyReleasesTreesAndVolumes) {
    void* root = nullptr;
    int32_t reserved = 0;
    ASSERT_EQ(StarBurn_UDF2_DirectoryRootCreate(&root, &reserved), STARBURN_OK);
    void* folder = nullptr;
    ASSERT_EQ(StarBurn_UDF2_DirectoryUnicodeCreate(&folder, L"sub", &reserved, root), STARBURN_OK);
    const StarBurnVolumeTime time{2026, 12, 17, 11, 0, 0, 0, 0};
    void* volume = nullptr;
    ASSERT_EQ(StarBurn_UDF2_VolumeUnicodeCreate(&volume, root, L"", 1, 0, &time, 5, 0), STARBURN_OK);
    // Destroy takes the address of the handle so that it can null it; the second call below relies
    // on this to find nothing left to release.
    StarBurn_Destroy(&volume);
    EXPECT_EQ(volume, nullptr);
    StarBurn_Destroy(&volume);
    // "sub" belongs to the root that it was added to, so its handle is not destroyed separately.
    StarBurn_Destroy(&root);
    EXPECT_EQ(root, nullptr);
    void* iso = nullptr;
    ASSERT_EQ(StarBurn_ISO2_DirectoryRootCreate(&iso, 0, STARBURN_ISO_LEVEL2), STARBURN_OK);
    StarBurn_Destroy(&iso);
    EXPECT_EQ(iso, nullptr);
}

}  // namespace
