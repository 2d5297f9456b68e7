// Known folders land in the XDG folders that the fixture points into its temporary folder.
#include "com/task_mem.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/error.h"
#include "win/known_folders.h"
#include "win/program_folder.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace {

// The tests ask for folders by CSIDL or by folder id and compare the answers with the paths the
// fixture set up. Known is the short way for folders that must already exist, as it passes no
// create flag. Other tests call the functions directly to check error codes, creation and the
// defaults used when variables are unset. The cases without HOME stand outside this fixture and
// change the user in child processes, so the test process keeps its own.
class KnownFolder : public testing_env::TempFolderTest {
protected:
    std::filesystem::path Known(int csidl)
    {
        WCHAR path[MAX_PATH];
        HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
        // EXPECT and not ASSERT, because ASSERT can only stand in a function that returns void.
        EXPECT_EQ(result, S_OK) << csidl;
        return std::filesystem::path(win::ToUtf8(path));
    }
};

} // namespace

TEST_F(KnownFolder, CsidlMapsToXdgFolders)
{
    EXPECT_EQ(Known(CSIDL_APPDATA), Folder().ConfigHome());
    EXPECT_EQ(Known(CSIDL_LOCAL_APPDATA), Folder().DataHome());
    EXPECT_EQ(Known(CSIDL_PERSONAL), Folder().Documents());
    EXPECT_EQ(Known(CSIDL_MYDOCUMENTS), Folder().Documents());
    // Program files is the folder above the program's own, brought to normal form so that the
    // paths compare part by part.
    EXPECT_EQ(Known(CSIDL_PROGRAM_FILES), win::ProgramFolder().parent_path().lexically_normal());
}

TEST_F(KnownFolder, MissingFolderFailsUnlessCreateIsAsked)
{
    WCHAR path[MAX_PATH];
    // These two lookups have to come before the one with the create flag, which makes the folder
    // for the rest of the test.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYVIDEO, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYVIDEO, FALSE));
    // The create flag is added to the folder number itself; SHGetSpecialFolderPathW takes it as
    // its last argument instead.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYVIDEO | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().Home() / "Videos");
    EXPECT_TRUE(std::filesystem::is_directory(Folder().Home() / "Videos"));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_DESKTOPDIRECTORY, TRUE));
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().Home() / "Desktop");
    // The data folder for all users lies within the user's own data folder.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().DataHome() / "ProgramData");
    // An unknown folder number is an invalid argument, which differs from a known folder that is
    // missing.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
}

TEST_F(KnownFolder, KnownFolderIdsGiveTheSameFolders)
{
    PWSTR path = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path), S_OK);
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().ConfigHome());
    // The path is allocated by the call and belongs to the caller, so it is freed before the
    // pointer is used for the next one.
    CoTaskMemFree(path);
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().DataHome());
    CoTaskMemFree(path);
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_Music, 0, nullptr, &path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The pointer still held the freed address from before, so the failing call must have set it
    // to null.
    EXPECT_EQ(path, nullptr);
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_Music, KF_FLAG_CREATE, nullptr, &path), S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(win::ToUtf8(path)));
    CoTaskMemFree(path);
}

TEST_F(KnownFolder, DefaultsWithoutXdgVariables)
{
    unsetenv("XDG_CONFIG_HOME"); // the fixture restores them
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    WCHAR path[MAX_PATH];
    // The create flag is given because a lookup without it fails when the default folder is not
    // there yet.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().Home() / ".config");
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().Home() / ".local" / "share");
    // Asked without the create flag, so Documents must already exist under the home folder.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::filesystem::path(win::ToUtf8(path)), Folder().Home() / "Documents");
}

TEST_F(KnownFolder, CreateDirectoryExMakesParents)
{
    std::wstring deep = win::FromUtf8((TempPath() / "a" / "b" / "c").string());
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_directory(TempPath() / "a" / "b" / "c"));
    // An existing folder and an existing file give different codes: the second call for the same
    // path reports ERROR_ALREADY_EXISTS, a plain file in the way ERROR_FILE_EXISTS.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, deep.c_str(), nullptr), ERROR_ALREADY_EXISTS);
    std::ofstream(TempPath() / "file") << "x";
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, win::FromUtf8((TempPath() / "file").string()).c_str(), nullptr),
              ERROR_FILE_EXISTS);
}

// Without the variable, the user's user-dirs.dirs names the folder (as a desktop session
// writes it); a value of another form, or no line, leaves the default.
TEST_F(KnownFolder, UserDirsFileNamesTheFolderWhenTheEnvironmentDoesNot)
{
    const std::filesystem::path home = Folder().Home();
    struct Case {
        std::string lines;
        std::filesystem::path expected;
    };
    // A value counts if it is quoted, closed, and either absolute or starting with $HOME; spaces
    // around the parts and a comment after it are allowed. The last of several lines wins, and \"
    // stands for a plain quote. A relative or unclosed value gives the default, as does a name
    // that merely begins alike, such as XDG_DOCUMENTS_DIRS.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
        {"# written by the session\n  XDG_DOCUMENTS_DIR = \"$HOME/Mes documents\"  # comment\n", home / "Mes documents"},
        {"XDG_DOCUMENTS_DIR=\"" + (TempPath() / "elsewhere").string() + "\"\n", TempPath() / "elsewhere"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/first\"\nXDG_DOCUMENTS_DIR=\"$HOME/second\"\n", home / "second"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Quote\\\"d\"\n", home / "Quote\"d"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\u00C9t\u00E9\"\n", home / "\u00C9t\u00E9"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", home},
        {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\n", home / "Documents"},
        {"XDG_DOCUMENTS_DIRS=\"$HOME/other\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home / "Documents"},
        {"", home / "Documents"},
    };
    unsetenv("XDG_DOCUMENTS_DIR"); // the fixture restores it
    // Unset for the check of the videos folder at the end, where the file and not the environment
    // has to name it.
    testing_env::ScopedEnv noVideos("XDG_VIDEOS_DIR", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Known asks without the create flag, so the expected folder has to exist before the
        // lookup.
        std::filesystem::create_directories(c.expected);
        // Opening the stream empties the file, so each case sees its own lines alone, and the
        // temporary closes it before the lookup. A new lookup must therefore read the file again.
        std::ofstream(Folder().ConfigHome() / "user-dirs.dirs") << c.lines;
        EXPECT_EQ(Known(CSIDL_PERSONAL), c.expected.lexically_normal());
    }
    // The environment's absolute path wins over the file.
    std::ofstream(Folder().ConfigHome() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    setenv("XDG_DOCUMENTS_DIR", Folder().Documents().c_str(), 1);
    EXPECT_EQ(Known(CSIDL_PERSONAL), Folder().Documents());
    // Other user folders read the same file.
    std::ofstream(Folder().ConfigHome() / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    std::filesystem::create_directories(home / "Filme");
    EXPECT_EQ(Known(CSIDL_MYVIDEO), home / "Filme");
}

// Without HOME the folders come from the password database, never from a shared folder;
// without either the process ends with a message rather than use one. Each case runs as
// another user in a child process.
TEST(KnownFolderHome, WithoutHomeThePasswordDatabaseHoldsAndWithoutEitherTheProgramEnds)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "becoming another user needs root";
    testing_env::ScopedEnv noHome("HOME", nullptr);
    testing_env::ScopedEnv noData("XDG_DATA_HOME", nullptr);
    testing_env::ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    // In this style each death test starts the program anew and runs the test up to its own
    // statement, instead of going on in a forked copy of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    // A user with an entry: its home, or a failure where that cannot be made; never /tmp.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_TRUE(nobody && nobody->pw_dir);
    // The user number and the folder are copied out here, because later password lookups may
    // overwrite the entry that the pointer refers to.
    const uid_t listed = nobody->pw_uid;
    const std::filesystem::path expected = std::filesystem::path(nobody->pw_dir) / ".local/share";
    // The child ends with 99 if it cannot change the user, with 1 if it is given any other folder,
    // and with 0 for the expected folder or a failed call. Just 0 passes.
    EXPECT_EXIT(
        {
            if (setuid(listed) != 0)
                std::_Exit(99);
            WCHAR path[MAX_PATH];
            HRESULT result = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                              SHGFP_TYPE_CURRENT, path);
            std::_Exit(FAILED(result) || std::filesystem::path(win::ToUtf8(path)) == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // Counts up from an arbitrary number until one has no entry in the password database, so that
    // neither source can name a home.
    uid_t stranger = 54321;
    while (getpwuid(stranger))
        ++stranger;
    // The exit with 0 is reached only if the lookup returns. The test wants the lookup itself to
    // end the process, with the failure code and the message.
    EXPECT_EXIT(
        {
            if (setuid(stranger) != 0)
                std::_Exit(99);
            WCHAR path[MAX_PATH];
            SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "No private folder for user");
    // Opening a key under the current user needs a private folder too, so it must end the process
    // in the same way and not store the key elsewhere.
    EXPECT_EXIT(
        {
            if (setuid(stranger) != 0)
                std::_Exit(99);
            HKEY key = nullptr;
            RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Probe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "No private folder for user");
}
