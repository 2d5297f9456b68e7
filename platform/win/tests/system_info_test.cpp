// System information and environment calls.
#include "win/environment.h"
#include "win/error.h"
#include "win/system_info.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <unistd.h>

TEST(SystemInfo, ProcessorsAndPageSize)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // The expected figures come from the host itself; processors that are offline are left out on
    // this side.
    EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_EQ(info.dwPageSize, static_cast<DWORD>(sysconf(_SC_PAGESIZE)));
    EXPECT_NE(info.dwActiveProcessorMask, 0u);
}

TEST(SystemInfo, MemoryStatusIsConsistent)
{
    MEMORYSTATUSEX status{};
    EXPECT_FALSE(GlobalMemoryStatusEx(&status)); // dwLength not set
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    // Equality is allowed because the page-file total also counts physical memory and a host may
    // have no swap.
    EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
    EXPECT_GT(status.ullAvailVirtual, 0u);
}

TEST(SystemInfo, SystemTimesCountKernelWithIdle)
{
    FILETIME idle, kernel, user;
    ASSERT_TRUE(GetSystemTimes(&idle, &kernel, &user));
    // Joins the two halves; the widening cast must come before the shift, as shifting a 32-bit
    // value by 32 is undefined. High 1 and low 5 give 4294967301.
    auto value = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    EXPECT_GT(value(idle), 0u);
    // Kernel time contains idle time, so callers get busy time as kernel + user - idle.
    EXPECT_GE(value(kernel), value(idle));
    FILETIME idle2, kernel2, user2;
    ASSERT_TRUE(GetSystemTimes(&idle2, &kernel2, &user2));
    EXPECT_GE(value(kernel2) + value(user2), value(kernel) + value(user));
}

TEST(SystemInfo, VersionIsWindows7Sp1)
{
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(info.dwBuildNumber, 7601u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.wServicePackMajor, 1);
    OSVERSIONINFOW bad{};
    bad.dwOSVersionInfoSize = 3;
    EXPECT_FALSE(GetVersionExW(&bad));
}

TEST(SystemInfo, ComputerAndUserNamesFollowSizeRules)
{
    // The zeroed last byte is kept out of gethostname's reach, so a truncated name still ends in a
    // terminator.
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    WCHAR name[256];
    DWORD size = 256;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    // On success the count leaves out the terminator; on failure, below, it includes it. A host
    // named box gives 3 here and 4 in tiny.
    EXPECT_EQ(std::wstring(name, size), win::FromUtf8(host));
    DWORD tiny = 1;
    EXPECT_FALSE(GetComputerNameW(name, &tiny));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(tiny, size + 1);

    // size now holds the computer name's length and must be the buffer's capacity again.
    size = 256;
    ASSERT_TRUE(GetUserNameW(name, &size));
    EXPECT_EQ(size, std::wcslen(name) + 1); // the count includes the terminator
    tiny = 1;
    EXPECT_FALSE(GetUserNameW(name, &tiny));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tiny, size);
}

TEST(SystemInfo, DebugOutputOnlyWhenSwitchedOn)
{
    unsetenv("ORV_DEBUG_OUTPUT");
    testing::internal::CaptureStderr();
    OutputDebugStringW(L"hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The switch changes within one process, so a setting cached by the first call would fail the
    // second half.
    setenv("ORV_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    OutputDebugStringW(L"shown ü\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown \xC3\xBC\n");
    unsetenv("ORV_DEBUG_OUTPUT");
}

TEST(SystemInfo, EnvironmentVariablesAndExpansion)
{
    std::wstring name = L"ORV_ENV_TEST_" + std::to_wstring(getpid());
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L"välue"));
    WCHAR buffer[64];
    // A value that fits returns its length without the terminator, 5; one that does not fit
    // returns the size needed with it, 5 + 1 = 6.
    EXPECT_EQ(GetEnvironmentVariableW(name.c_str(), buffer, 64), 5u);
    EXPECT_EQ(std::wstring(buffer), L"välue");
    EXPECT_EQ(GetEnvironmentVariableW(name.c_str(), buffer, 3), 6u); // size needed
    std::wstring lower = name;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    EXPECT_EQ(GetEnvironmentVariableW(lower.c_str(), buffer, 64), 5u); // names ignore case

    // Covers a known name, an unknown one that stays with its percent signs, and a lone percent
    // that is plain text.
    std::wstring source = L"a=%" + name + L"%;b=%NO_SUCH_VAR_ORV%;c=100%";
    DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
    std::wstring expected = L"a=välue;b=%NO_SUCH_VAR_ORV%;c=100%";
    EXPECT_EQ(needed, expected.size() + 1);
    EXPECT_EQ(ExpandEnvironmentStringsW(source.c_str(), buffer, 64), expected.size() + 1);
    EXPECT_EQ(std::wstring(buffer), expected);

    // A null value deletes the variable. The last error is then needed to tell a missing variable
    // from one with an empty value, as both return 0.
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(name.c_str(), buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
}
