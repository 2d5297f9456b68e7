// Drive letters on folders, optical drives, free space, ejects; canonical paths; time zones.
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"
#include "win/drives.h"
#include "win/error.h"
#include "win/file.h"
#include "win/folder.h"
#include "win/handle.h"
#include "win/path.h"
#include "win/shell_path.h"
#include "win/text.h"
#include "win/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// Fills the drive table with two known drives, so that results do not depend on the machine: a
// fixed D: on a real folder and a virtual optical E:. TearDown resets the table, or later tests
// would still see these entries.
class Drives : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(TempPath() / "fixed");
        win::DriveEntry fixed;
        fixed.letter = L'd';
        fixed.folder = TempPath() / "fixed";
        fixed.deviceNumber = 3;
        win::DriveEntry burner;
        burner.letter = L'E';
        burner.type = DRIVE_CDROM;
        burner.deviceNumber = 1;
        burner.isVirtual = true;
        burner.disc.image = TempPath() / "disc.img";
        burner.disc.discType = 6;
        win::SetDrives({fixed, burner});
    }
    void TearDown() override { win::ResetDrives(); }
};

// A root is a letter, a colon and at most one slash of either kind. A path below the root, an
// empty string and an unlisted letter give DRIVE_NO_ROOT_DIR.
TEST_F(Drives, TypesFollowTheTable)
{
    struct Case {
        const wchar_t* root;
        UINT type;
    } cases[] = {{L"D:", DRIVE_FIXED},   {L"d:\\", DRIVE_FIXED}, {L"E:/", DRIVE_CDROM},
                 {L"C:", DRIVE_NO_ROOT_DIR}, {L"Z:\\", DRIVE_NO_ROOT_DIR}, {L"D:\\sub", DRIVE_NO_ROOT_DIR},
                 {L"", DRIVE_NO_ROOT_DIR}};
    for (const Case& c : cases)
        EXPECT_EQ(GetDriveTypeW(c.root), c.type) << win::ToUtf8(c.root);
    // One bit per letter, counted from A: D is bit 3 and E is bit 4, so the mask is 8 + 16 = 24.
    EXPECT_EQ(GetLogicalDrives(), (1u << 3) | (1u << 4));
}

TEST_F(Drives, ListedLettersResolveBelowTheirFolder)
{
    std::ofstream(TempPath() / "fixed" / "Movie.vob") << "x";
    EXPECT_EQ(win::ResolvePath(L"D:\\KvTemp\\a.vob"), TempPath() / "fixed" / "KvTemp" / "a.vob");
    // Movie.vob exists, so it is found although the request differs in case. Nothing named KvTemp
    // exists yet, so the path above keeps the spelling it was given.
    EXPECT_EQ(win::ResolvePath(L"d:\\movie.VOB"), TempPath() / "fixed" / "Movie.vob");
    EXPECT_EQ(win::ResolvePath(L"D:"), TempPath() / "fixed" / "");
    // Unlisted letters keep their old meaning.
    EXPECT_EQ(win::NormalizeSeparators(L"C:\\data\\x"), L"/data/x");
    ASSERT_TRUE(CreateDirectoryW(L"D:\\KvTemp", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(TempPath() / "fixed" / "KvTemp"));
}

TEST_F(Drives, DosDeviceNamesAndBuffers)
{
    char target[64] = {};
    // The count includes two terminators: 14 characters plus 2 is 16, and for D: 23 plus 2 is 25.
    // That is why a buffer of 15 is one too small below.
    EXPECT_EQ(QueryDosDeviceA("E:", target, sizeof target), 16u);
    EXPECT_STREQ(target, "\\Device\\CdRom1");
    EXPECT_EQ(QueryDosDeviceA("D:", target, sizeof target), 25u);
    EXPECT_STREQ(target, "\\Device\\HarddiskVolume3");
    EXPECT_EQ(QueryDosDeviceA("F:", target, sizeof target), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(QueryDosDeviceA("E:", target, 15), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    win::DriveEntry found;
    ASSERT_TRUE(win::FindCdRom(1, &found));
    EXPECT_EQ(found.letter, L'E');
    // Number 3 belongs to the fixed drive, so a search among optical drives must not return it.
    EXPECT_FALSE(win::FindCdRom(3, nullptr));
}

TEST_F(Drives, FreeSpaceIsTheTestsOrTheFolders)
{
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"D:\\", &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // Before this update the entry has no sizes set, so only a nonzero total can be expected.
    // Afterwards the exact figures must come back, also for a path below the root.
    win::UpdateDrive(L'D', [](win::DriveEntry& e) {
        e.freeBytes = 6ull << 30;
        e.totalBytes = 100ull << 30;
    });
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"D:\\KvTemp", &available, &total, &free));
    EXPECT_EQ(available.QuadPart, 6ull << 30);
    EXPECT_EQ(total.QuadPart, 100ull << 30);
    DWORD perCluster = 0, perSector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(L"D:", &perCluster, &perSector, &freeClusters, &clusters));
    // 6 GiB does not fit in 32 bits, so the product is widened before multiplying. The equality
    // also needs a cluster size that divides 6 GiB without a remainder.
    EXPECT_EQ(static_cast<ULONGLONG>(perCluster) * perSector * freeClusters, 6ull << 30);
    // A blank virtual disc offers its capacity.
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"E:", &available, &total, &free));
    // SetUp leaves the capacity alone, so the default of a new VirtualDisc is the expected figure.
    EXPECT_EQ(available.QuadPart, win::VirtualDisc{}.capacity);
}

TEST_F(Drives, EjectGoesToTheOpticalDevice)
{
    HANDLE device = CreateFileW(L"\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // Starting from 7 shows that the call itself writes the 0.
    DWORD returned = 7;
    EXPECT_TRUE(DeviceIoControl(device, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(returned, 0u);
    EXPECT_FALSE(DeviceIoControl(device, 0x70000, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_TRUE(CloseHandle(device));
    win::DriveEntry e;
    ASSERT_TRUE(win::FindDrive(L'e', &e));
    // Just the accepted eject is counted; the refused control code leaves the count at 1.
    EXPECT_EQ(e.ejects, 1u);

    HANDLE fixed = CreateFileW(L"\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(fixed, INVALID_HANDLE_VALUE);
    // A fixed drive can be opened as a device too, but it refuses the eject.
    EXPECT_FALSE(DeviceIoControl(fixed, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned, nullptr));
    CloseHandle(fixed);
    EXPECT_EQ(CreateFileW(L"\\\\.\\Q:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(DriveTable, DefaultIsOnePerUserWorkFolderNeverTheRoot)
{
    testing_env::TempFolder temp;
    win::ResetDrives();
    win::DriveEntry work;
    ASSERT_TRUE(win::FindDrive(L'W', &work));
    EXPECT_EQ(work.type, DRIVE_FIXED);
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(work.folder, std::filesystem::path(data) / "orvkv" / "WorkDrive");
    EXPECT_TRUE(std::filesystem::is_directory(work.folder));
    for (const win::DriveEntry& e : win::Drives()) {
        EXPECT_NE(e.folder, std::filesystem::path("/"));
        // The optical drives listed depend on the machine, so the loop checks how path and number
        // belong together and passes when there are none.
        if (e.type == DRIVE_CDROM) {
            EXPECT_EQ(e.devicePath, "/dev/sr" + std::to_string(e.deviceNumber));
        }
    }
    win::ResetDrives();
}

TEST(PathCanonicalize, FoldsDotsAsText)
{
    // In the first case the single dot is dropped and the double dot takes b away, which leaves
    // C:\a\c. A double dot at the root has nothing to remove and is dropped, and empty input gives
    // a lone backslash.
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {{L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"}, {L"\\a\\..\\..\\b", L"\\b"}, {L"/x/./y/", L"/x/y/"},
                 {L"a\\b\\..", L"a"},                {L"W:\\..", L"W:\\"},        {L"", L"\\"}};
    for (const Case& c : cases) {
        WCHAR buffer[MAX_PATH] = {};
        ASSERT_TRUE(PathCanonicalizeW(buffer, c.in)) << win::ToUtf8(c.in);
        EXPECT_EQ(std::wstring(buffer), c.out) << win::ToUtf8(c.in);
    }
    // MAX_PATH is 260 with the terminator, so 265 characters cannot fit.
    std::wstring tooLong(MAX_PATH + 5, L'a');
    WCHAR buffer[MAX_PATH];
    EXPECT_FALSE(PathCanonicalizeW(buffer, tooLong.c_str()));
}

TEST(TimeZoneInformation, BiasInMinutesForEveryZone)
{
    // Bias is UTC minus local standard time in minutes: five and a half hours ahead of UTC is
    // -330, five hours behind is 300. It leaves out daylight saving, so New York stays at 300 in
    // summer, when DaylightBias brings the offset to 300 - 60 = 240.
    struct Case {
        const char* zone;
        LONG bias;
        DWORD kind;  // in January
        LONG daylightBias;
    } cases[] = {{"Asia/Kolkata", -330, TIME_ZONE_ID_UNKNOWN, 0},
                 {"America/New_York", 300, TIME_ZONE_ID_STANDARD, -60},
                 {"Pacific/Kiritimati", -840, TIME_ZONE_ID_UNKNOWN, 0},
                 {"UTC", 0, TIME_ZONE_ID_UNKNOWN, 0}};
    for (const Case& c : cases) {
        testing_env::ScopedEnv zone("TZ", c.zone);
        TIME_ZONE_INFORMATION info{};
        DWORD kind = GetTimeZoneInformation(&info);
        EXPECT_EQ(info.Bias, c.bias) << c.zone;
        EXPECT_EQ(info.DaylightBias, c.daylightBias) << c.zone;
        // A zone with daylight saving reports standard or daylight time depending on the day the
        // test runs, so the check just rules out UNKNOWN.
        if (c.kind == TIME_ZONE_ID_UNKNOWN)
            EXPECT_EQ(kind, TIME_ZONE_ID_UNKNOWN) << c.zone;
        else
            EXPECT_NE(kind, TIME_ZONE_ID_UNKNOWN) << c.zone;
    }
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

} // namespace
