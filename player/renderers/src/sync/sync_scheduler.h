// How long the synchronising presenter's presentation thread waits for a sample, and when
// it skips one: against the presentation clock, optionally moved to a fixed point before
// the vertical blank with a hysteresis. The clock is injected.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace renderers::sync {

class CSyncScheduler {
public:
    struct Clocks {
        std::function<int64_t()> presentation; // the correlated presentation-clock time (100 ns)
        std::function<int64_t()> reference;    // the graph's reference clock (100 ns)
    };
    struct Inputs {
        double displayCycle = 0; // ms
        double targetSyncOffset = 0;
        bool synchronizeNearest = false;
        bool snapToVsync = false;
        int64_t estimatedVBlank = 0;
        bool stepping = false;
    };
    struct Decision {
        int waitMs = 1;
        bool skip = false;
        bool drop = false; // the same time as the previous sample: dropped without counting
    };

    explicit CSyncScheduler(Clocks clocks) : m_clocks(std::move(clocks)) {}

    // A sample taken from the scheduled list; `time` absent when the sample has none.
    Decision Schedule(std::optional<int64_t> time, const Inputs& in);
    // A skipped sample: the previous time comes back (the caller counts the drop).
    void Skipped();
    void Flushed();

    bool Prerolled() const { return m_prerolled; }
    int64_t SampleTime() const { return m_sampleTime; }
    int64_t PreviousSampleTime() const { return m_previousSampleTime; }
    int64_t Hysteresis() const { return m_hysteresis; }
    int Shift() const { return m_shift; }
    void ResetForStreaming()
    {
        m_hysteresis = 0;
        m_shift = 0;
    }
    // Tests start from a known shift.
    void SetShift(int shift) { m_shift = shift; }
    void SetPrerolled(bool prerolled) { m_prerolled = prerolled; }

private:
    Clocks m_clocks;
    bool m_prerolled = false;
    int64_t m_sampleTime = 0, m_previousSampleTime = 0;
    int64_t m_hysteresis = 0;
    int m_shift = 0, m_previousShift = 0;
};

} // namespace renderers::sync
