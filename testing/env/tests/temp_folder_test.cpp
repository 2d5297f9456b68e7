// The fixture points the per-user folders into itself and puts everything back.
#include "testing/temp_folder.h"

#include <cstdlib>
#include <fstream>

namespace {
// A null result cannot become a std::string, and the marker lets a comparison tell an unset
// variable from an empty one.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}
} // namespace

TEST(TempFolder, PointsUserFoldersInsideAndRestoresThem)
{
    // One variable starts with a value and the other without, so both the setenv and the unsetenv
    // branch of the restoring loop run.
    setenv("XDG_DATA_HOME", "/before", 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    const std::string home = Env("HOME");
    std::filesystem::path root;
    {
        // The inner scope ends the fixture before the checks on restoring, which is why its root
        // is copied out.
        testing_env::TempFolder folder;
        root = folder.Path();
        EXPECT_TRUE(std::filesystem::is_directory(root));
        EXPECT_EQ(Env("HOME"), folder.Home().string());
        EXPECT_EQ(Env("XDG_CONFIG_HOME"), folder.ConfigHome().string());
        EXPECT_EQ(Env("XDG_DATA_HOME"), folder.DataHome().string());
        EXPECT_EQ(Env("XDG_DOCUMENTS_DIR"), folder.Documents().string());
        EXPECT_TRUE(std::filesystem::is_directory(folder.Documents()));
        // The temporary stream closes at the end of the statement, leaving a non-empty folder that
        // only a recursive removal can delete.
        std::ofstream(root / "file.txt") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(Env("HOME"), home);
    EXPECT_EQ(Env("XDG_DATA_HOME"), "/before");
    EXPECT_EQ(Env("XDG_DOCUMENTS_DIR"), "<unset>");
    // Drops the test's own value so later tests in this process don't inherit it.
    unsetenv("XDG_DATA_HOME");
}

TEST(TempFolder, TwoFoldersAreDistinct)
{
    testing_env::TempFolder a;
    testing_env::TempFolder b;
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_NE(a.Path().filename().string().find(std::to_string(getpid())), std::string::npos);
}

class TempFolderFixture : public testing_env::TempFolderTest {};

TEST_F(TempFolderFixture, GivesEachTestAFolder)
{
    EXPECT_TRUE(std::filesystem::is_directory(TempPath()));
    EXPECT_EQ(Env("XDG_CONFIG_HOME"), Folder().ConfigHome().string());
}
