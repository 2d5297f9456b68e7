// System information from sysconf, /proc and the user database.
#include "win/system_info.h"

#include "win/error.h"
#include "win/text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Values of /proc/meminfo in bytes, by field name.
std::map<std::string, uint64_t> MemInfo()
{
    std::map<std::string, uint64_t> fields;
    std::ifstream in("/proc/meminfo");
    std::string name;
    uint64_t value = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream parts(line);
        if (!(parts >> name >> value))
            continue;
        // A line with no unit can reach end of input while its number is read, and the next
        // extraction then leaves the string untouched. Without the clear, the previous line's "kB"
        // would scale a plain count.
        unit.clear();
        parts >> unit;
        if (!name.empty() && name.back() == ':')
            name.pop_back();
        // Only "kB" values are scaled: 2048 kB is stored as 2097152, and a plain count is stored
        // as it is.
        fields[name] = unit == "kB" ? value * 1024 : value;
    }
    return fields;
}

uint64_t OwnVirtualSize()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        // The prefix is seven characters long, so parsing starts right after the colon. strtoull
        // skips the blanks and stops before the unit.
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    // With no VmSize line the caller reports the whole address range as available.
    return 0;
}

WORD Architecture()
{
#if defined(__x86_64__)
    return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__aarch64__)
    return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    return PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__arm__)
    return PROCESSOR_ARCHITECTURE_ARM;
#else
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

// Highest address reported to applications. It is inclusive, hence the + 1 where
// GlobalMemoryStatusEx computes the size of the range.
constexpr uint64_t kUserSpaceTop = 0x00007FFFFFFEFFFFull;

// Shared ending of the two name queries. `size` holds the buffer's capacity on entry; when that is
// too small or there is no buffer, it receives the needed length with terminator. On success the
// count depends on `countTerminator`: "abc" reports 3 without it and 4 with it, though the
// terminator is written both times.
bool CopyName(const std::wstring& name, LPWSTR buffer, LPDWORD size, DWORD shortError, bool countTerminator)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(shortError);
        return false;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
    *size = static_cast<DWORD>(name.size() + (countTerminator ? 1 : 0));
    return true;
}

} // namespace

void GetSystemInfo(LPSYSTEM_INFO info)
{
    std::memset(info, 0, sizeof(*info));
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    long page = sysconf(_SC_PAGESIZE);
    info->wProcessorArchitecture = Architecture();
    // sysconf returns -1 on failure, so page size and processor count both have a positive
    // fallback.
    info->dwPageSize = static_cast<DWORD>(page > 0 ? page : 4096);
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(kUserSpaceTop));
    info->dwNumberOfProcessors = static_cast<DWORD>(processors > 0 ? processors : 1);
    // Shifting a 64-bit value by 64 is undefined, so 64 or more processors get a full mask. Eight
    // processors give 0xFF.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0)
                                                                   : (DWORD_PTR(1) << info->dwNumberOfProcessors) - 1;
    info->dwAllocationGranularity = 65536;
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status)
{
    // The caller must fill in dwLength beforehand; any other size is refused before a field is
    // written.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::map<std::string, uint64_t> info = MemInfo();
    uint64_t total = info["MemTotal"];
    // Where the kernel reports no MemAvailable, free memory plus page cache stands in as an
    // estimate. The test uses count because operator[] would insert a zero and hide the absence.
    uint64_t available = info.count("MemAvailable") ? info["MemAvailable"] : info["MemFree"] + info["Cached"];
    // Zero means that meminfo could not be read or had no MemTotal. Leaving here also keeps the
    // division below from dividing by zero.
    if (total == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    status->ullTotalPhys = total;
    // The estimate could exceed the total, and the unsigned subtraction in the load would then
    // wrap. With 16000 in total and 4000 available, the load is 75 percent.
    status->ullAvailPhys = std::min(available, total);
    status->dwMemoryLoad = static_cast<DWORD>((total - status->ullAvailPhys) * 100 / total);
    status->ullTotalPageFile = total + info["SwapTotal"];
    status->ullAvailPageFile = status->ullAvailPhys + info["SwapFree"];
    status->ullTotalVirtual = kUserSpaceTop + 1 - 0x10000;
    uint64_t used = OwnVirtualSize();
    // Clamped at zero for the same reason, as both operands are unsigned.
    status->ullAvailVirtual = used < status->ullTotalVirtual ? status->ullTotalVirtual - used : 0;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

BOOL GetSystemTimes(LPFILETIME idleTime, LPFILETIME kernelTime, LPFILETIME userTime)
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    // The first line of /proc/stat sums up all processors and is labelled plain "cpu". Steal is
    // read separately, so a line without it still counts and leaves it at 0.
    if (!(in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq) || cpu != "cpu") {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    in >> steal;
    long hz = sysconf(_SC_CLK_TCK);
    // FILETIME counts units of 100 nanoseconds, so at 100 ticks per second one tick is 100000
    // units.
    uint64_t unit = 10000000ull / static_cast<uint64_t>(hz > 0 ? hz : 100);
    uint64_t idleTicks = idle + iowait;
    auto store = [unit](LPFILETIME out, uint64_t ticks) {
        if (out) {
            uint64_t value = ticks * unit;
            *out = FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
        }
    };
    store(idleTime, idleTicks);
    // Kernel time includes idle time, as on Windows. Callers get busy time from kernel plus user
    // minus idle, so dropping idleTicks here would skew their result.
    store(kernelTime, system + irq + softirq + steal + idleTicks);
    store(userTime, user + nice);
    return TRUE;
}

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    // The size field set by the caller tells which of the two structures it passed.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 7601;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    // The zero fill also terminates the service pack string, since the copy below leaves out its
    // terminator.
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    const wchar_t kServicePack[] = L"Service Pack 1";
    std::wmemcpy(info->szCSDVersion, kServicePack, std::wcslen(kServicePack));
    // These fields exist only in the larger structure; writing them for the smaller one would run
    // past the caller's memory.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        auto* ex = static_cast<OSVERSIONINFOEXW*>(info);
        ex->wServicePackMajor = 1;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = VER_NT_WORKSTATION;
        ex->wReserved = 0;
    }
    return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    // The zeroed array and the length of one less keep the name terminated even if gethostname
    // cuts it short.
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) != 0) {
        win::SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return CopyName(win::FromUtf8(host), buffer, size, ERROR_BUFFER_OVERFLOW, false);
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    std::string name;
    passwd entry{};
    passwd* found = nullptr;
    char scratch[4096];
    // The strings in `entry` point into `scratch`, so the name is copied out at once. A user
    // without a database entry falls back to USER, then to the numeric id.
    if (getpwuid_r(geteuid(), &entry, scratch, sizeof(scratch), &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    else if (const char* user = std::getenv("USER"))
        name = user;
    else
        name = std::to_string(geteuid());
    return CopyName(win::FromUtf8(name), buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

void OutputDebugStringW(LPCWSTR text)
{
    const char* enabled = std::getenv("ORV_DEBUG_OUTPUT");
    // Output appears only when the variable is exactly "1"; unset or other values drop the text
    // silently.
    if (!text || !enabled || std::strcmp(enabled, "1") != 0)
        return;
    std::string narrow = win::ToUtf8(text);
    fwrite(narrow.data(), 1, narrow.size(), stderr);
    fflush(stderr);
}
