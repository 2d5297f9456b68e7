// Path spelling: separators, case-insensitive resolution, listings, shell helpers.
#include "testing/temp_folder.h"
#include "win/error.h"
#include "win/file.h"
#include "win/find.h"
#include "win/path.h"
#include "win/shell_path.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// Builds small file trees in a temporary folder and checks that Windows-style paths reach them
// whatever their separators or letter case. Touch creates the files, Root gives the folder as a
// wide string to build patterns from, and List walks a search from first to last entry. The tests
// go from plain separator rewriting through resolving and opening files to listings, wildcards and
// the shell helpers.
class Path : public testing_env::TempFolderTest {
protected:
    std::wstring Root() const { return win::FromUtf8(TempPath().string()); }
    // The file's content is its own relative name, so a test can tell by text or size which file
    // it has reached.
    void Touch(const std::string& name) const
    {
        std::filesystem::create_directories((TempPath() / name).parent_path());
        std::ofstream(TempPath() / name) << name;
    }
    // Returns an empty list when the search cannot start. The loop runs its body first because
    // FindFirstFileW has already filled in one entry, and the last error is read before FindClose
    // can change it.
    std::vector<std::wstring> List(const std::wstring& pattern) const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(data.cFileName);
        while (FindNextFileW(find, &data));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(find));
        return names;
    }
};

} // namespace

TEST_F(Path, BackslashesAndDrivePrefixBecomePosix)
{
    EXPECT_EQ(win::NormalizeSeparators(L"a\\b/c\\d.txt"), L"a/b/c/d.txt");
    // The drive letter is dropped and the rest becomes an absolute path; the long-path prefix in
    // the next case goes as well.
    EXPECT_EQ(win::NormalizeSeparators(L"C:\\data\\x"), L"/data/x");
    EXPECT_EQ(win::NormalizeSeparators(L"\\\\?\\C:\\long"), L"/long");
}

TEST_F(Path, MixedCaseSpellingFindsTheFile)
{
    Touch("Skin/abc.png");
    std::filesystem::path resolved = win::ResolvePath(Root() + L"\\SKin\\abc.PNG");
    EXPECT_EQ(resolved, TempPath() / "Skin" / "abc.png");
    HANDLE file = CreateFileW((Root() + L"/SKIN/ABC.png").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[32] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, text, sizeof(text), &read, nullptr));
    EXPECT_EQ(std::string(text, read), "Skin/abc.png");
    CloseHandle(file);
}

TEST_F(Path, ExactSpellingWinsAndNewTailKeepsCallerSpelling)
{
    Touch("Dir/Name.txt");
    Touch("Dir/name.TXT"); // two spellings: the exact one is taken
    // "dir" has only "Dir" to match, but the file name has two candidates, and the one spelled
    // exactly as asked wins over Name.txt.
    EXPECT_EQ(win::ResolvePath(Root() + L"/dir/name.TXT"), TempPath() / "Dir" / "name.TXT");
    // "DIR" takes the spelling on disk, while "New" and "File.Txt" do not exist yet and so stay as
    // written.
    EXPECT_EQ(win::ResolvePath(Root() + L"/DIR/New/File.Txt"), TempPath() / "Dir" / "New" / "File.Txt");
    // Creating a file must reuse the existing "Dir" and not fail or make a second folder in lower
    // case.
    HANDLE file = CreateFileW((Root() + L"\\dir\\Created.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_TRUE(std::filesystem::exists(TempPath() / "Dir" / "Created.txt"));
}

TEST_F(Path, ListingsAreSortedIgnoringCaseWithDotsFirst)
{
    for (const char* name : {"b.txt", "A.txt", "c.TXT", "_under.txt", "a2.dat", "B2.txt"})
        Touch(std::string("list/") + name);
    std::filesystem::create_directory(TempPath() / "list" / "Zfolder");
    // The dot decides the close pairs: "." (0x2E) sorts before "2" (0x32), so A.txt precedes
    // a2.dat and b.txt precedes B2.txt.
    std::vector<std::wstring> all = List(Root() + L"\\LIST\\*");
    // NTFS order is by upper-cased name: "_" (0x5F) sorts after letters' upper case.
    std::vector<std::wstring> ntfs = {L".", L"..", L"A.txt", L"a2.dat", L"b.txt", L"B2.txt", L"c.TXT", L"Zfolder", L"_under.txt"};
    EXPECT_EQ(all, ntfs);
    EXPECT_EQ(List(Root() + L"/list/*.TXT"), (std::vector<std::wstring>{L"A.txt", L"b.txt", L"B2.txt", L"c.TXT", L"_under.txt"}));
    // "?" stands for exactly one character, which leaves out B2.txt and _under.txt.
    EXPECT_EQ(List(Root() + L"/list/?.txt"), (std::vector<std::wstring>{L"A.txt", L"b.txt", L"c.TXT"}));
    // "*.*" also matches names without a dot, so Zfolder counts: two dot entries, six files and
    // one folder make nine.
    EXPECT_EQ(List(Root() + L"/list/*.*").size(), 9u);
    EXPECT_EQ(List(Root() + L"/list/a.TXT"), (std::vector<std::wstring>{L"A.txt"}));
}

TEST_F(Path, FindReportsWindowsErrorsAndAttributes)
{
    Touch("f/one.bin");
    WIN32_FIND_DATAW data;
    // The folder exists but nothing matches, which is a different error from the missing folder in
    // the next search.
    EXPECT_EQ(FindFirstFileW((Root() + L"/f/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW((Root() + L"/missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    HANDLE find = FindFirstFileW((Root() + L"/F/ONE.*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(data.cFileName), L"one.bin");
    // Touch wrote the name "f/one.bin" into the file, and that is nine bytes.
    EXPECT_EQ(data.nFileSizeLow, 9u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    FindClose(find);
    find = FindFirstFileW((Root() + L"/f/*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(data.cFileName), L".");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(find);
}

TEST_F(Path, WildcardTable)
{
    struct Case {
        const wchar_t* pattern;
        const wchar_t* name;
        bool matches;
    };
    // The last row needs case folding beyond ASCII, and "*a*b" has to match up to the end of the
    // name, so a trailing "c" defeats it.
    const Case cases[] = {
        {L"*", L"anything", true},       {L"*.*", L"noext", true},      {L"*.png", L"A.PNG", true},
        {L"*.png", L"a.png.bak", false}, {L"a?c", L"abc", true},        {L"a?c", L"ac", false},
        {L"*a*b", L"xxaYYb", true},      {L"*a*b", L"xxaYYbc", false},  {L"file", L"FILE", true},
        {L"Ä*", L"äpfel", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(win::MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << L" " << c.name;
}

TEST_F(Path, ShellHelpers)
{
    Touch("shell/file.txt");
    EXPECT_TRUE(PathFileExistsW((Root() + L"\\Shell\\FILE.txt").c_str()));
    EXPECT_FALSE(PathFileExistsW((Root() + L"\\Shell\\none.txt").c_str()));
    EXPECT_TRUE(PathIsDirectoryW((Root() + L"/shell").c_str()));
    EXPECT_FALSE(PathIsDirectoryW((Root() + L"/shell/file.txt").c_str()));

    // The helpers below edit this buffer in place, so each expected value depends on the calls
    // before it.
    WCHAR buffer[MAX_PATH] = L"C:\\dir\\sub\\file.ext";
    EXPECT_EQ(std::wstring(PathFindFileNameW(buffer)), L"file.ext");
    EXPECT_EQ(std::wstring(PathFindExtensionW(buffer)), L".ext");
    // Without an extension the result points at the terminator and is not null; the dot in the
    // folder name does not count.
    EXPECT_EQ(*PathFindExtensionW(L"/a.b/noext"), L'\0');
    EXPECT_TRUE(PathRemoveFileSpecW(buffer));
    EXPECT_EQ(std::wstring(buffer), L"C:\\dir\\sub");
    // The leading backslash does not restart the path at the root. The two parts are joined with
    // one forward slash, while the older backslashes stay.
    EXPECT_TRUE(PathAppendW(buffer, L"\\more.txt"));
    EXPECT_EQ(std::wstring(buffer), L"C:\\dir\\sub/more.txt");
    PathStripPathW(buffer);
    EXPECT_EQ(std::wstring(buffer), L"more.txt");
    WCHAR root[MAX_PATH] = L"/file";
    EXPECT_TRUE(PathRemoveFileSpecW(root));
    EXPECT_EQ(std::wstring(root), L"/");
    WCHAR combined[MAX_PATH];
    EXPECT_EQ(std::wstring(PathCombineW(combined, L"/a/b", L"c.txt")), L"/a/b/c.txt");
    // MAX_PATH characters alone fill the buffer, so with "/a" in front and a terminator behind
    // they cannot fit.
    std::wstring tooLong(MAX_PATH, L'x');
    WCHAR small[MAX_PATH] = L"/a";
    EXPECT_FALSE(PathAppendW(small, tooLong.c_str()));
}
