// CpuUsageSampler: the total processor load in percent from the per-processor time counters
// of the native system query (class 8). At most one new sample per 200 ms; the result is the
// mean of the last m total loads, m the smaller of the processor count and 12, so the value
// rises gently from 0. Any thread; GetUsage is serialised by the sampler's lock.
#pragma once

#include "mfc/sync.h"
#include "win/nt_system_info.h"

#include <array>
#include <functional>
#include <vector>

class CpuUsageSampler {
public:
    using Query = std::function<NTSTATUS(int infoClass, void* buffer, ULONG length, ULONG* returnLength)>;
    using Ticks = std::function<DWORD()>;

    // Resolves "NtQuerySystemInformation" from "ntdll.dll"; without it every reading is 0.
    void Init();
    // The same with a query and a tick count of the caller's (tests script both).
    void Init(Query query, Ticks ticks);
    double GetUsage();
    int GetProcessorCount() const { return m_count; }

    static constexpr int kRingSize = 12;
    static constexpr DWORD kMinimumIntervalMs = 200;

private:
    struct Slot {
        int64_t idle = 0, kernel = 0, user = 0;
        int64_t previousIdle = 0, previousKernel = 0, previousUser = 0;
        double previousLoad = 0, currentLoad = 0;
    };
    void RefreshCounters();

    CCriticalSection m_lock;
    Query m_query;
    Ticks m_ticks;
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> m_records;
    ULONG m_byteLength = 0;
    int m_count = 0;
    std::vector<Slot> m_slots;
    DWORD m_lastTick = 0;
    bool m_sampled = false; // a first sample was taken: loads are differences from now on
    std::array<double, kRingSize> m_ring{};
    unsigned m_written = 0;
};
