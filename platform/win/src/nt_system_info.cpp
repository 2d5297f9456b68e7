// NtQuerySystemInformation class 8 from the per-processor lines of /proc/stat.
#include "win/nt_system_info.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reports how long each processor has been idle, in the kernel and in user code since boot. The
// query reads /proc/stat anew on every accepted call, builds one record per processor line in file
// order, and copies the records out if the caller's buffer is large enough.
std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> ReadProcessorTimes()
{
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> records;
    std::ifstream in("/proc/stat");
    long hz = sysconf(_SC_CLK_TCK);
    // Length of one clock tick in 100 ns units: at 100 ticks a second, 10000000 / 100 = 100000.
    int64_t unit = 10000000 / (hz > 0 ? hz : 100);
    std::string line;
    while (std::getline(in, line)) {
        // "cpuN user nice system idle iowait irq softirq steal ..."; "cpu " is the total.
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line);
        std::string name;
        int64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (!(fields >> name >> user >> nice >> system >> idle >> iowait >> irq >> softirq))
            continue;
        // Read apart from the required fields, because a line without it is still good; steal then
        // stays 0.
        fields >> steal;
        SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION r{};
        r.IdleTime = (idle + iowait) * unit;
        // Kernel time includes idle time, as on Windows, so callers get busy time as kernel plus
        // user minus idle. With idle and iowait at 800 ticks and the other four at 65, this is 865
        // ticks.
        r.KernelTime = (system + irq + softirq + steal) * unit + r.IdleTime;
        r.UserTime = (user + nice) * unit;
        r.DpcTime = softirq * unit;
        r.InterruptTime = irq * unit;
        records.push_back(r);
    }
    return records;
}

} // namespace

extern "C" NTSTATUS NtQuerySystemInformation(int infoClass, PVOID buffer, ULONG length, ULONG* returnLength)
{
    if (infoClass != SystemProcessorPerformanceInformation)
        return STATUS_INVALID_INFO_CLASS;
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> records = ReadProcessorTimes();
    ULONG needed = static_cast<ULONG>(records.size() * sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION));
    // Stored before the length check, so a caller can pass length 0 to learn the size it needs.
    if (returnLength)
        *returnLength = needed;
    if (length < needed)
        return STATUS_INFO_LENGTH_MISMATCH;
    if (!buffer)
        return STATUS_ACCESS_VIOLATION;
    if (needed)
        std::memcpy(buffer, records.data(), needed);
    return STATUS_SUCCESS;
}
