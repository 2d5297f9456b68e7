// VerifyVersionInfoW against the reported version (6.1.7601 SP1) and _wsplitpath.
#include "win/error.h"
#include "win/split_path.h"
#include "win/version_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The version fields hold the request; typeMask picks the fields to compare and condition applies
// to each picked one.
struct VersionCase {
    DWORD major, minor;
    WORD spMajor;
    DWORD typeMask;
    BYTE condition;
    bool expected;
};

} // namespace

TEST(VersionCheck, ComparesAsWindows61Sp1)
{
    const DWORD version = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR;
    // The system's 6.1 SP1 stands on the left of each comparison, and a lower field counts when
    // the higher ones are equal. Against 6.1 SP2 with VER_GREATER_EQUAL, major and minor tie and 1
    // >= 2 fails. Against 5.9 with VER_GREATER, 6 > 5 settles it.
    const VersionCase cases[] = {
        {6, 0, 0, VER_MAJORVERSION, VER_GREATER_EQUAL, true},  // Vista or later
        {7, 0, 0, VER_MAJORVERSION, VER_GREATER_EQUAL, false},
        {6, 2, 0, version, VER_GREATER_EQUAL, false},           // 8 or later
        {6, 1, 0, version, VER_GREATER_EQUAL, true},
        {6, 1, 1, version, VER_GREATER_EQUAL, true},
        {6, 1, 2, version, VER_GREATER_EQUAL, false},
        {5, 9, 9, version, VER_GREATER, true},                  // minor does not count alone
        {6, 1, 1, version, VER_EQUAL, true},
        {6, 1, 0, version, VER_LESS, false},
        {7, 0, 0, VER_MAJORVERSION | VER_MINORVERSION, VER_LESS, true},
    };
    for (const auto& c : cases) {
        OSVERSIONINFOEXW info {};
        info.dwOSVersionInfoSize = sizeof(info);
        info.dwMajorVersion = c.major;
        info.dwMinorVersion = c.minor;
        info.wServicePackMajor = c.spMajor;
        ULONGLONG mask = 0;
        // VerSetConditionMask takes one type bit at a time here, so the loop walks the bits up to
        // VER_PRODUCT_TYPE, the highest, and adds the condition for those in typeMask.
        for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1)
            if (c.typeMask & bit)
                mask = VerSetConditionMask(mask, bit, c.condition);
        SetLastError(0);
        EXPECT_EQ(VerifyVersionInfoW(&info, c.typeMask, mask) != FALSE, c.expected)
            << c.major << "." << c.minor << " sp" << c.spMajor << " cond " << int(c.condition);
        // The last error is checked for a mismatch, where it tells an unmet condition from bad
        // arguments.
        if (!c.expected) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
        }
    }
}

TEST(VersionCheck, PlatformProductAndArguments)
{
    OSVERSIONINFOEXW info {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwPlatformId = VER_PLATFORM_WIN32_NT;
    info.wProductType = VER_NT_WORKSTATION;
    ULONGLONG mask = VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL);
    mask = VerSetConditionMask(mask, VER_PRODUCT_TYPE, VER_EQUAL);
    EXPECT_TRUE(VerifyVersionInfoW(&info, VER_PLATFORMID | VER_PRODUCT_TYPE, mask));
    info.dwBuildNumber = 7601;
    EXPECT_TRUE(VerifyVersionInfoW(&info, VER_BUILDNUMBER, VerSetConditionMask(0, VER_BUILDNUMBER, VER_EQUAL)));
    // The condition mask puts three bits per field in the order of the type bits.
    EXPECT_EQ(VerSetConditionMask(0, VER_MINORVERSION, VER_LESS), 4ull);
    // VER_BUILDNUMBER is 4, the third type bit, so its condition sits 2 * 3 = 6 bits up;
    // VER_GREATER_EQUAL is 3.
    EXPECT_EQ(VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER_EQUAL), 3ull << 6);
    // Naming no field is an error, not a comparison that trivially holds.
    EXPECT_FALSE(VerifyVersionInfoW(&info, 0, mask));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
    EXPECT_FALSE(VerifyVersionInfoW(&info, VER_MAJORVERSION, 0)); // named without a condition
    EXPECT_FALSE(VerifyVersionInfoW(nullptr, VER_MAJORVERSION, mask));
}

TEST(SplitPath, PartsOfPaths)
{
    struct Case {
        const wchar_t* path;
        const wchar_t *drive, *dir, *fname, *ext;
    };
    // The drive keeps its colon, the directory its last separator and the extension its dot. The
    // last dot splits name from extension unless it lies in the directory, as in dir.d/noext; a
    // leading dot makes the whole name an extension.
    const Case cases[] = {
        {L"C:\\Videos\\clip.part.mp4", L"C:", L"\\Videos\\", L"clip.part", L".mp4"},
        {L"/home/u/movie.TS", L"", L"/home/u/", L"movie", L".TS"},
        {L"name", L"", L"", L"name", L""},
        {L"D:file.", L"D:", L"", L"file", L"."},
        {L"dir.d/noext", L"", L"dir.d/", L"noext", L""},
        {L".hidden", L"", L"", L"", L".hidden"},
        {L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _wsplitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    wchar_t ext[_MAX_EXT];
    _wsplitpath(L"a\\b.c", nullptr, nullptr, nullptr, ext); // null parts are skipped
    EXPECT_STREQ(ext, L".c");
    const std::wstring longName(300, L'x');
    wchar_t fname[_MAX_FNAME];
    // A part too long for its buffer is cut to leave room for the terminator.
    _wsplitpath(longName.c_str(), nullptr, nullptr, fname, nullptr);
    EXPECT_EQ(std::wstring(fname), std::wstring(_MAX_FNAME - 1, L'x'));
}
