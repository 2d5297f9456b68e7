/*
 * Turns a sample's time stamp into a wait in milliseconds, a skip or a drop. Schedule moves the
 * last sample time into the previous one on each call, so duplicates show up and Skipped can go
 * back one step. Shift and hysteresis also carry over between samples, so calls must follow sample
 * order.
 */
#include "sync_scheduler.h"

#include <cmath>
#include <cstdlib>

namespace renderers::sync {

// The first sample after a flush returns a wait of 0 and bypasses all later checks, including the
// duplicate test. Times are in 100 ns units, cycles and waits in milliseconds.
CSyncScheduler::Decision CSyncScheduler::Schedule(std::optional<int64_t> time, const Inputs& in)
{
    Decision d;
    const int D = static_cast<int>(in.displayCycle);
    const int D2 = static_cast<int>(in.displayCycle / 2);
    const int D4 = static_cast<int>(in.displayCycle / 4);
    m_previousSampleTime = m_sampleTime;
    if (!m_prerolled) {
        m_prerolled = true;
        d.waitMs = 0;
        if (time)
            m_sampleTime = *time;
        return d;
    }
    if (!time)
        return d; // painted at the next time-out with the previous time
    m_sampleTime = *time;
    if (m_sampleTime == m_previousSampleTime) {
        d.drop = true;
        d.waitMs = 0;
        return d;
    }
    const int64_t c = m_clocks.presentation();
    int64_t wait = (m_sampleTime - c) / 10000;
    if (in.stepping) {
        d.waitMs = 0;
        return d;
    }
    // Lateness beyond one cycle must be judged first, because wait is then replaced by the
    // distance to the chosen paint point.
    if (in.synchronizeNearest) {
        if (wait < -D)
            d.skip = true;
        // An estimate more than a cycle away is not usable as a phase, so it is replaced by one
        // full cycle back.
        double v = static_cast<double>(in.estimatedVBlank - m_clocks.reference()) / 10000.0;
        if (std::fabs(v) > D)
            v = -D;
        // With a 20 ms cycle, v = -5 and a target offset of 10, n starts at 5 ms. A sample due in
        // 12 ms moves it one cycle to 25 ms, giving a shift of 13.
        auto n = static_cast<int64_t>((in.displayCycle + v - in.targetSyncOffset) * 10000.0);
        // A cycle below 1 ms (or not finite) would loop for ever on the time-critical thread.
        const auto step = static_cast<int64_t>(in.displayCycle * 10000.0);
        if (std::isfinite(in.displayCycle) && in.displayCycle >= 1.0) {
            while (c + n < m_sampleTime + m_hysteresis)
                n += step;
        }
        wait = n / 10000;
        m_previousShift = m_shift;
        m_shift = static_cast<int>((c + n - m_sampleTime) / 10000);
        if (m_shift > D + 1)
            d.skip = true;
        // A shift that jumps by over half a cycle means the sample time sits near a paint point
        // and could flip between two blanks. The quarter-cycle bias holds the side just chosen: 0
        // to 13 with D = 20 sets +5 ms. The later tests clear it once the shift no longer fits its
        // sign.
        if (in.snapToVsync) {
            if (m_previousShift - m_shift > D2)
                m_hysteresis = -static_cast<int64_t>(D4) * 10000;
            else if (m_shift - m_previousShift > D2)
                m_hysteresis = static_cast<int64_t>(D4) * 10000;
            else if (m_shift > D4 && m_shift < 3 * D4)
                m_hysteresis = 0;
            if (m_shift < D2 && m_hysteresis > 0)
                m_hysteresis = 0;
            if (m_shift < 0)
                m_hysteresis = 0;
            if (m_shift > D2 && m_hysteresis < 0)
                m_hysteresis = 0;
        }
    }
    if (wait < 0)
        d.skip = true;
    // The cap bounds one wait to a second, however far ahead the sample is.
    d.waitMs = static_cast<int>(std::min<int64_t>(wait, 1000));
    return d;
}

void CSyncScheduler::Skipped()
{
    m_sampleTime = m_previousSampleTime;
}

// The hysteresis survives a flush; only ResetForStreaming clears it together with the shift.
void CSyncScheduler::Flushed()
{
    m_prerolled = false;
    m_shift = 0;
}

} // namespace renderers::sync
