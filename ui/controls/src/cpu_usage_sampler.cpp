// Sampling the processor load.
#include "controls/cpu_usage_sampler.h"

#include "win/module.h"
#include "win/time.h"

#include <algorithm>

// Measures processor load as the share of non-idle time between two readings of the cumulative
// per-processor counters that NtQuerySystemInformation returns. Init must run first: it finds out
// how many processors answer and sizes the buffers, with one slot per processor and a last one for
// their average. GetUsage then does the work under the lock, calling RefreshCounters at most once
// per minimum interval and smoothing the average slot's load over a ring of recent readings. If
// the ntdll function is not found the query stays empty, the processor count is 0 and the usage
// stays 0.
void CpuUsageSampler::Init()
{
    Query query;
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    auto native = reinterpret_cast<PFN_NtQuerySystemInformation>(reinterpret_cast<void*>(proc));
    if (native)
        query = native;
    Init(std::move(query), [] { return GetTickCount(); });
}

// Resets every counter and the ring, so it can be called again to start afresh. The query and the
// clock are passed in, which lets a caller supply its own.
void CpuUsageSampler::Init(Query query, Ticks ticks)
{
    m_query = std::move(query);
    m_ticks = std::move(ticks);
    m_count = 0;
    m_records.clear();
    m_slots.clear();
    m_byteLength = 0;
    m_sampled = false;
    m_ring.fill(0);
    m_written = 0;
    if (m_query) {
        // Room for 12 processors first; a larger machine says how much it needs.
        std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> probe(kRingSize);
        ULONG length = 0;
        NTSTATUS status = m_query(SystemProcessorPerformanceInformation, probe.data(),
                                  static_cast<ULONG>(probe.size() * sizeof probe[0]), &length);
        // Retry only when the reply asks for more than was offered; any other failure leaves the
        // count at 0.
        if (status == STATUS_INFO_LENGTH_MISMATCH && length > probe.size() * sizeof probe[0]) {
            probe.resize(length / sizeof probe[0]);
            status = m_query(SystemProcessorPerformanceInformation, probe.data(),
                             static_cast<ULONG>(probe.size() * sizeof probe[0]), &length);
        }
        if (NT_SUCCESS(status)) {
            m_count = static_cast<int>(length / sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION));
            m_byteLength = static_cast<ULONG>(m_count * sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION));
        }
    }
    m_records.resize(static_cast<size_t>(m_count));
    // The extra last slot holds the average over all processors, and exists even when the count is
    // 0.
    m_slots.resize(static_cast<size_t>(m_count) + 1);
    m_lastTick = m_ticks ? m_ticks() : 0;
}

void CpuUsageSampler::RefreshCounters()
{
    if (!m_query || m_count == 0)
        return;
    ULONG length = 0;
    NTSTATUS status = m_query(SystemProcessorPerformanceInformation, m_records.data(), m_byteLength, &length);
    if (!NT_SUCCESS(status) || length == 0)
        return; // keep the previous counters
    // Never reads past the records or slots sized in Init, even if the reply reports more
    // processors.
    int n = std::min(m_count, static_cast<int>(length / sizeof(SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION)));
    int64_t idle = 0, kernel = 0, user = 0;
    for (int i = 0; i < n; ++i) {
        Slot& s = m_slots[static_cast<size_t>(i)];
        s.idle = m_records[static_cast<size_t>(i)].IdleTime;
        s.kernel = m_records[static_cast<size_t>(i)].KernelTime;
        s.user = m_records[static_cast<size_t>(i)].UserTime;
        idle += s.idle;
        kernel += s.kernel;
        user += s.user;
    }
    Slot& total = m_slots.back();
    total.idle = idle / n;
    total.kernel = kernel / n;
    total.user = user / n;
}

double CpuUsageSampler::GetUsage()
{
    if (m_slots.empty())
        return 0; // not initialised, or no processors: nothing to divide by
    double result = m_slots.back().currentLoad;
    CSingleLock guard(&m_lock, TRUE);
    DWORD now = m_ticks ? m_ticks() : 0;
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000100 is
    // 0x200, or 512 ms. Calls that come too soon get the last smoothed load.
    if (((now - m_lastTick) & 0x7FFFFFFFu) <= kMinimumIntervalMs)
        return result;
    RefreshCounters();
    // The counters are running totals, so the first reading only sets the baseline and reports 0.
    if (!m_sampled) {
        for (Slot& s : m_slots) {
            s.previousIdle = s.idle;
            s.previousKernel = s.kernel;
            s.previousUser = s.user;
            s.previousLoad = s.currentLoad = 0;
        }
        m_sampled = true;
        result = 0;
    } else {
        int ringUsed = std::min(m_count, kRingSize);
        for (size_t i = 0; i < m_slots.size(); ++i) {
            Slot& s = m_slots[i];
            // Kernel time includes idle time, so kernel plus user is the whole elapsed time and
            // idle is taken off to get the busy part. Kernel +80, user +20 and idle +75 give a
            // total of 100, busy 25 and a load of 25; fractions are cut off.
            int64_t total = (s.kernel - s.previousKernel) + (s.user - s.previousUser);
            int64_t busy = total - (s.idle - s.previousIdle);
            double load = total != 0 ? static_cast<double>(static_cast<int64_t>(busy * 100 / total)) : 0.0;
            if (i + 1 < m_slots.size()) {
                if (total != 0)
                    s.currentLoad = load;
                s.previousLoad = s.currentLoad;
            } else if (ringUsed > 0) {
                // The ring keeps the last min(processors, kRingSize) averages and starts as zeros,
                // so the result climbs at first: with 4 processors at a steady 40 it reports 10,
                // 20, 30, 40.
                m_ring[m_written % static_cast<unsigned>(ringUsed)] = load;
                ++m_written;
                double sum = 0;
                for (int k = 0; k < ringUsed; ++k)
                    sum += m_ring[static_cast<size_t>(k)];
                s.currentLoad = static_cast<double>(static_cast<int64_t>(sum / ringUsed));
                s.previousLoad = s.currentLoad;
                result = s.currentLoad;
            }
            s.previousIdle = s.idle;
            s.previousKernel = s.kernel;
            s.previousUser = s.user;
        }
    }
    m_lastTick = now;
    return result;
}
