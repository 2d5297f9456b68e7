// System information: processors, memory, CPU times, version, names, debug output.
// Keeps: GetSystemInfo's processor count (online processors) and page size;
// GlobalMemoryStatusEx from /proc/meminfo (the page file is RAM plus swap, as Windows'
// commit limit); GetSystemTimes from /proc/stat as 100 ns durations, the kernel time
// including the idle time as on Windows; GetVersionExW reports Windows 7 SP1 (6.1.7601,
// VER_PLATFORM_WIN32_NT), the system the design targets; GetComputerNameW is the host name
// (not upper-cased or cut to 15 characters); GetUserNameW the login name, with Windows' size
// rule (the count includes the terminator). OutputDebugStringW writes to standard error
// only when ORV_DEBUG_OUTPUT=1 is set, since there is no debugger channel.
// Leaves out: processor topology, NUMA, version lies per manifest, product suites.
#pragma once

#include "win/types.h"

#pragma GCC visibility push(default)

using DWORDLONG = uint64_t;

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1
#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

struct MEMORYSTATUSEX {
    DWORD dwLength; // set to sizeof(MEMORYSTATUSEX) by the caller
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize; // sizeof(OSVERSIONINFOW) or sizeof(OSVERSIONINFOEXW)
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXW : OSVERSIONINFOW {
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

void GetSystemInfo(LPSYSTEM_INFO info);
void GetNativeSystemInfo(LPSYSTEM_INFO info);
// FALSE with ERROR_INVALID_PARAMETER when dwLength is not set.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
BOOL GetSystemTimes(LPFILETIME idleTime, LPFILETIME kernelTime, LPFILETIME userTime);
BOOL GetVersionExW(LPOSVERSIONINFOW info);
// *size: in, the buffer size; out, the length (ERROR_BUFFER_OVERFLOW and the size needed when short).
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
// *size: in, the buffer size; out, the count copied including the terminator
// (ERROR_INSUFFICIENT_BUFFER and the size needed when short).
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
void OutputDebugStringW(LPCWSTR text);

#pragma GCC visibility pop
