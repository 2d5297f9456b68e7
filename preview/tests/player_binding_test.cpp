// The player library binding: routing, volume scale, system check, loading and unloading.
#include "binding_support.h"

#include <gtest/gtest.h>

using preview_test::PlayerFolder;
using testing_env::ScopedEnv;
using testing_env::TempFolderTest;

namespace {

class PlayerBinding : public TempFolderTest {};

// Shared by the tests in this file: Load passes it to the binding, and the caller reads the error
// text from it afterwards.
wchar_t g_error[kPlayerLibraryErrorChars];

int Load(const wchar_t* path = L"/media/a.ts", int volume = 128)
{
    // Emptied first, so text found after the call belongs to this load and not to an earlier one.
    g_error[0] = L'\0';
    // The handle is made up and shows as 81 in the record. The volume is on the 0 to 255 scale, so
    // the default 128 is recorded as 50.
    return LoadPlayerLibrary(reinterpret_cast<HWND>(0x51), g_error, CString(path), volume);
}

} // namespace

TEST(PlayerBindingRouting, ByExtensionWithItsDot)
{
    // A failed mark left by an earlier test would turn every expected true below into false.
    ResetPlayerLibraryForTests();
    // The last extension decides, with its dot and in any case: d.ts.mp4 counts as .mp4, and
    // neither "ts" nor "shorts" has a dot. The whole extension must match, so .xts is refused.
    const struct {
        const wchar_t* path;
        bool library;
    } cases[] = {
        {L"a.ts", true},    {L"B.MTS", true},    {L"c.m2ts", true},  {L"/x/y.Ts", true}, {L"d.ts.mp4", false},
        {L"shorts", false}, {L"/x/shorts", false}, {L"e.mp4", false}, {L"ts", false},     {L"f.xts", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsePlayerLibraryFor(CString(c.path)), c.library) << win::ToUtf8(c.path);
    MarkPlayerLibraryFailed();
    EXPECT_FALSE(UsePlayerLibraryFor(CString(L"a.m2ts")));
    // The mark set above is state of the whole process and is cleared for the tests that follow.
    ResetPlayerLibraryForTests();
}

TEST(PlayerBindingVolume, LibraryScale)
{
    // The pairs agree with v * 100 / 256 cut to a whole number: 255 gives 99.6, so 99, and 1 gives
    // 0.39, so 0. Only 256 reaches 100.
    const int cases[][2] = {{255, 99}, {128, 50}, {1, 0}, {0, 0}, {256, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(PlayerLibraryVolume(c[0]), c[1]) << c[0];
}

namespace {

// The query itself fails, which is expected to give kind -1 and no load.
BOOL Fails(LPOSVERSIONINFOW) { return FALSE; }
BOOL Win9x(LPOSVERSIONINFOW info)
{
    info->dwPlatformId = 1;
    info->dwMajorVersion = 4;
    return TRUE;
}
BOOL Nt5(LPOSVERSIONINFOW info)
{
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = 5;
    return TRUE;
}
BOOL Nt10(LPOSVERSIONINFOW info)
{
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = 10;
    return TRUE;
}
// The major version is 6 as in Nt6, but the platform is another one. The expected kind 0 shows
// that the version alone does not let the library load.
BOOL OtherPlatform(LPOSVERSIONINFOW info)
{
    info->dwPlatformId = 3;
    info->dwMajorVersion = 6;
    return TRUE;
}

} // namespace

TEST_F(PlayerBinding, PlatformKindsAndWhichLoad)
{
    PlayerFolder folder(Folder().Path());
    const struct {
        VersionQuery query;
        int kind;
        int loads;
    } cases[] = {
        {&Fails, -1, 0}, {&Win9x, 1, 0}, {&Nt5, 2, 0}, {&preview_test::Nt6, 3, 1}, {&Nt10, 3, 1}, {&OtherPlatform, 0, 0},
    };
    for (const auto& c : cases) {
        // A library loaded or marked failed in one case would decide the next. The reset comes
        // before the new query is set, the same order as in PlayerFolder.
        ResetPlayerLibraryForTests();
        SetPlayerVersionQueryForTests(c.query);
        EXPECT_EQ(GetWindowsPlatformKind(), c.kind);
        // Kind 3 is the one that loads. For the others the call returns 0 and nothing is left
        // loaded.
        EXPECT_EQ(Load(), c.loads) << c.kind;
        EXPECT_EQ(IsPlayerLibraryLoaded(), c.loads == 1);
    }
    // The system's own answer is NT 6.1.
    SetPlayerVersionQueryForTests(nullptr);
    EXPECT_EQ(GetWindowsPlatformKind(), 3);
}

TEST_F(PlayerBinding, LoadsOnceFromTheProgramFolderAndUnloadsClean)
{
    PlayerFolder folder(Folder().Path());
    EXPECT_EQ(Load(L"/m/a.ts", 255), 1);
    // A second load while the library is bound succeeds and opens the new file. The "close" is
    // recorded at the unload, not between the two loads.
    EXPECT_EQ(Load(L"/m/b.mts", 1), 1);
    EXPECT_TRUE(IsPlayerLibraryLoaded());
    PlayWithPlayerLibrary(CString(L"/m/b.mts"), RECT{1, 2, 3, 4}, RECT{0, 0, 2, 2});
    PausePlayerLibrary();
    RunPlayerLibrary();
    StopPlayerLibrary();
    // Passed on unscaled as "volume 42", whereas the volumes given to Load are converted first:
    // 255 to 99 and 1 to 0.
    SetPlayerLibraryVolume(42);
    UnloadPlayerLibrary();
    EXPECT_FALSE(IsPlayerLibraryLoaded());
    const PlayerLibraryExports e = BoundPlayerExports();
    // All twelve bound pointers must be null after the unload, since the library's code may be
    // gone from memory.
    EXPECT_TRUE(!e.load && !e.close && !e.getTmValue && !e.getTmInfo && !e.play && !e.seek && !e.pause && !e.run &&
                !e.stop && !e.snap && !e.volume && !e.changeSkin);
    // Calls after the unload reach nothing.
    StopPlayerLibrary();
    // 81 is the handle 0x51 in decimal. The list ends with "close": the stop made after the unload
    // adds no line.
    const std::vector<std::string> expected = {
        "load 81 /m/a.ts", "volume 99", "load 81 /m/b.mts", "volume 0", "play /m/b.mts 1,2,3,4 0,0,2,2",
        "pause",           "run",       "stop",             "volume 42", "close",
    };
    EXPECT_EQ(folder.Calls(), expected);
}

TEST_F(PlayerBinding, LoadFailureAndErrorTextComeBack)
{
    PlayerFolder folder(Folder().Path());
    // Set after the folder is made and before the load. Being declared later, both are released
    // before the folder's destructor runs.
    ScopedEnv result("ORVMP_LOAD_RESULT", "0");
    ScopedEnv error("ORVMP_LOAD_ERROR", "no renderer");
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(std::wstring(g_error), L"no renderer");
    // The volume call is still made.
    EXPECT_EQ(folder.Calls().back(), "volume 50");
}

TEST_F(PlayerBinding, LibraryLackingAnExportIsFreedAndMarkedFailed)
{
    PlayerFolder folder(Folder().Path(), ORVMP_NOSKIN);
    EXPECT_EQ(Load(), 0);
    EXPECT_FALSE(IsPlayerLibraryLoaded());
    EXPECT_TRUE(IsPlayerLibraryFailed());
    EXPECT_FALSE(UsePlayerLibraryFor(CString(L"a.ts")));
    // No "load" line, so the exports are checked before any of them is called.
    EXPECT_TRUE(folder.Calls().empty());
}

TEST_F(PlayerBinding, LibraryOutsideTheProgramFolderIsIgnored)
{
    // The empty name leaves the program folder without a library, so a successful load could come
    // only from somewhere else.
    PlayerFolder folder(Folder().Path(), "");
    // A library of the same name in the working folder; the tests' run path (the build's
    // program folder) may hold one too.
    const std::filesystem::path planted = Folder().Path() / "planted";
    std::filesystem::create_directories(planted);
    std::filesystem::copy_file(ORVMP_RECORDING, planted / "liborvmp.so");
    const std::filesystem::path before = std::filesystem::current_path();
    // Makes the planted copy the one a search of the working folder would find. The old folder is
    // put back right after the load, because this one is temporary.
    std::filesystem::current_path(planted);
    EXPECT_EQ(Load(), 0);
    std::filesystem::current_path(before);
    EXPECT_FALSE(IsPlayerLibraryLoaded());
    EXPECT_TRUE(folder.Calls().empty());
}
