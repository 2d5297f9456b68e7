// The native processor-times query: reached through GetProcAddress, one record per processor,
// the length rule for short buffers, and times that only grow.
#include "win/error.h"
#include "win/module.h"
#include "win/nt_system_info.h"
#include "win/system_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fetches the processor-times query by name from the ntdll module and calls it through the
// resulting pointer, as a Windows program would. The tests first check the module and its export,
// then ask with a short buffer to learn the length, read one record per processor, burn some time
// and read again to compare.
PFN_NtQuerySystemInformation Query()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = GetProcAddress(ntdll, "NtQuerySystemInformation");
    return reinterpret_cast<PFN_NtQuerySystemInformation>(reinterpret_cast<void*>(proc));
}

} // namespace

TEST(NtSystemInfo, ReachedThroughTheModuleOfItsName)
{
    HMODULE ntdll = GetModuleHandleW(L"NTDLL.DLL");
    ASSERT_NE(ntdll, nullptr);
    EXPECT_EQ(LoadLibraryW(L"ntdll.dll"), ntdll);
    // This releases only the reference taken by LoadLibraryW, and the handle must go on working in
    // the lookups below.
    EXPECT_TRUE(FreeLibrary(ntdll));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")),
              reinterpret_cast<void*>(&NtQuerySystemInformation));
    EXPECT_EQ(GetProcAddress(ntdll, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    wchar_t name[260];
    EXPECT_EQ(GetModuleFileNameW(ntdll, name, 260), 0u);
}

TEST(NtSystemInfo, OneRecordPerOnlineProcessorAndTheNeededLengthForShortBuffers)
{
    PFN_NtQuerySystemInformation query = Query();
    ASSERT_NE(query, nullptr);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    ULONG needed = 0;
    SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION one{};
    // 47 is one byte short of a single 48-byte record. The call fails but still reports the full
    // length, for example 4 * 48 = 192 with four processors, and the later calls pass that length
    // on.
    NTSTATUS status = query(SystemProcessorPerformanceInformation, &one, 47, &needed);
    EXPECT_EQ(status, STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_EQ(needed, info.dwNumberOfProcessors * 48u);

    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> first(info.dwNumberOfProcessors);
    ULONG length = 0;
    ASSERT_EQ(query(SystemProcessorPerformanceInformation, first.data(), needed, &length), STATUS_SUCCESS);
    EXPECT_EQ(length, needed);
    for (const auto& r : first) {
        EXPECT_GE(r.KernelTime, r.IdleTime); // kernel time includes idle time
        EXPECT_GE(r.UserTime, 0);
    }
    // The volatile counter keeps the compiler from dropping the loop, so processor time really
    // passes between the two samples.
    volatile uint64_t spin = 0;
    for (int i = 0; i < 20000000; ++i)
        spin = spin + static_cast<uint64_t>(i);
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> second(info.dwNumberOfProcessors);
    ASSERT_EQ(query(SystemProcessorPerformanceInformation, second.data(), needed, &length), STATUS_SUCCESS);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_GE(second[i].KernelTime, first[i].KernelTime);
        EXPECT_GE(second[i].UserTime, first[i].UserTime);
    }
    // The buffer is large enough here, so the information class alone causes the refusal.
    EXPECT_EQ(query(5, first.data(), needed, &length), STATUS_INVALID_INFO_CLASS);
}
