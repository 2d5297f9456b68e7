/*
 * Holds the presenter's video samples in a free and a scheduled list and decides, against the
 * presentation clock, when each scheduled one is presented or dropped. TakeFreeSample hands a
 * sample out to be filled, MoveToScheduledList queues it and may correct its time, and PresentNext
 * takes it from the front and presents it, drops it or puts it back. Samples used up return
 * through ReturnLocked, which also detects the end of the stream. All state is shared under
 * m_lock; methods ending in Locked expect the caller to hold it. Events are gathered under the
 * lock and sent after it is released.
 */
#include "evr_scheduler.h"

#include "dshow/errors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace renderers {
namespace {

constexpr double kStandardRates[] = {60.0, 59.94, 50.0, 48.0, 47.952, 30.0, 29.97, 25.0, 24.0, 23.976};
// Exact comparison works because DetectFrameRateLocked replaces a measured rate close to a table
// entry with that entry itself.
bool IsStandardRate(double rate)
{
    return std::find(std::begin(kStandardRates), std::end(kStandardRates), rate) != std::end(kStandardRates);
}

// A critically damped step of `value` towards `target`.
void SmoothTowards(double& value, double target, double& velocity, double gain)
{
    // With a gain of 0.1 the velocity loses a tenth per step and gains 0.0025 of the remaining
    // error, so one bad measurement barely moves the value.
    velocity = velocity - gain * velocity - gain * gain / 4 * (value - target);
    value += velocity;
}

} // namespace

CEvrScheduler::CEvrScheduler(PresentFn present, NotifyFn notify)
    : m_present(std::move(present)), m_notify(std::move(notify))
{
    // The counts must agree with the ring of rates: DetectFrameRateLocked lowers the count of the
    // value in each slot it overwrites, and every slot counts as 0.0 at first.
    m_rateCounts[0.0] = static_cast<int>(m_rates.size());
}

void CEvrScheduler::SetClock(IMFClock* clock)
{
    std::lock_guard lock(m_lock);
    m_clock = clock;
    // The clock ratio was measured on the old clock, so the next clock reading has to start its
    // history again.
    ForgetClockReference();
}

void CEvrScheduler::SetSurfaceCount(int count)
{
    std::lock_guard lock(m_lock);
    // At least 1, since TakeFreeSample derives its reserve and ReportPendingState its refill level
    // from this count.
    m_surfaceCount = std::max(count, 1);
}

void CEvrScheduler::SetFrameTimeCorrection(bool on)
{
    std::lock_guard lock(m_lock);
    m_correction = on;
}

// Duration in 100 ns units. While it is 0, QueueLocked measures no frame rate and
// AfterVerticalBlank records no offsets.
void CEvrScheduler::SetFrameDuration(int64_t duration)
{
    std::lock_guard lock(m_lock);
    m_frameDuration = duration;
}

int64_t CEvrScheduler::FrameDuration() const
{
    std::lock_guard lock(m_lock);
    return m_frameDuration;
}

// Unlike the OnClock methods, this leaves the clock reference and its measured ratio in place.
void CEvrScheduler::SetRenderState(int state)
{
    std::lock_guard lock(m_lock);
    m_renderState = state;
}

int CEvrScheduler::GetRenderState() const
{
    std::lock_guard lock(m_lock);
    return m_renderState;
}

void CEvrScheduler::OnClockStart()
{
    std::lock_guard lock(m_lock);
    m_renderState = Started;
    ForgetClockReference();
}

void CEvrScheduler::OnClockStop()
{
    std::lock_guard lock(m_lock);
    m_renderState = Stopped;
    ForgetClockReference();
}

void CEvrScheduler::OnClockPause()
{
    std::lock_guard lock(m_lock);
    // While starving the state stays as it was, so if it was Started, PresentNext goes on handling
    // samples during the pause.
    if (!m_s.starving)
        m_renderState = Paused;
    ForgetClockReference();
}

void CEvrScheduler::OnClockRestart()
{
    std::lock_guard lock(m_lock);
    m_renderState = Started;
    ForgetClockReference();
}

// The caller holds the lock. The -1 values make the next CorrectedClockTimeLocked reset the ratio
// to 1 and empty its history.
void CEvrScheduler::ForgetClockReference()
{
    m_referencePerformance = -1;
    m_referenceClock = -1;
}

void CEvrScheduler::AddFreeSample(IMFSample* sample)
{
    std::lock_guard lock(m_lock);
    // Only samples registered here are accepted by ReturnLocked and MoveToScheduledList;
    // DiscardSamples ends the registration.
    m_known.insert(sample);
    m_free.emplace_back(sample);
}

com::ComPtr<IMFSample> CEvrScheduler::TakeFreeSample()
{
    std::lock_guard lock(m_lock);
    // One sample stays in reserve, except when there is only one: the mixer then fills it.
    const size_t reserve = m_surfaceCount > 1 ? 1 : 0;
    if (m_free.size() <= reserve || m_free.empty()) {
        // Stays set until PresentNext next gives a sample back to the free list.
        m_s.mixerStarved = true;
        return {};
    }
    com::ComPtr<IMFSample> sample = std::move(m_free.front());
    m_free.pop_front();
    // Counts samples that are handed out and not yet returned, whether being filled, scheduled or
    // presented. ReturnLocked lowers it, and the end of the stream is judged by it.
    ++m_s.buffered;
    return sample;
}

void CEvrScheduler::ReturnLocked(IMFSample* sample, bool tail, std::vector<Event>& events)
{
    // A sample handed out before DiscardSamples may come back late. It must neither enter the new
    // free list nor lower the new count.
    if (!m_known.count(sample))
        return;
    m_s.buffered = std::max(m_s.buffered - 1, 0);
    // The end of the stream was announced while samples were still out; the last one to return
    // completes it.
    if (m_endOfStreamPending && m_s.buffered == 0) {
        m_endOfStreamPending = false;
        events.push_back({EC_COMPLETE, 0, 0});
    }
    if (tail)
        m_free.emplace_back(sample);
    else
        m_free.emplace_front(sample);
}

// With tail false the sample goes to the front and is the next one TakeFreeSample hands out.
void CEvrScheduler::ReturnToFreeList(IMFSample* sample, bool tail)
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_lock);
        ReturnLocked(sample, tail, events);
    }
    Send(events);
}

// Call without holding m_lock, so that a callback which calls back into the scheduler does not
// meet a held lock.
void CEvrScheduler::Send(const std::vector<Event>& events)
{
    if (!m_notify)
        return;
    for (const Event& e : events)
        m_notify(e.code, e.p1, e.p2);
}

void CEvrScheduler::MoveToScheduledList(IMFSample* sample, bool requeue)
{
    std::lock_guard lock(m_lock);
    if (!m_known.count(sample))
        return;
    // A requeued sample was already timed by QueueLocked. It goes back to the front to keep its
    // turn, without being measured as a new frame.
    if (requeue) {
        m_scheduled.emplace_front(sample);
        return;
    }
    QueueLocked(sample);
}

// Averages up to 60 recent deltas into a rate and lets the last 500 such estimates vote.
// QueueLocked calls it only from 10 deltas on, so n is not zero.
void CEvrScheduler::DetectFrameRateLocked()
{
    const int n = std::min(m_deltaCount, 60);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += static_cast<double>(m_deltas[i]);
    const double mean = sum / n;
    double squares = 0;
    for (int i = 0; i < n; ++i)
        squares += (m_deltas[i] - mean) * (m_deltas[i] - mean);
    m_s.frameTimeDeviation = std::sqrt(squares / n);
    double rate = sum != 0 ? 10000000.0 * n / sum : 0;
    // Snaps to a standard rate within 0.03 %. A mean delta of 417083 gives 23.97604, which becomes
    // 23.976; 24.0 is 0.1 % away and does not match.
    for (double r : kStandardRates)
        if (std::fabs(1 - rate / r) < 0.0003) {
            rate = r;
            break;
        }
    // The new estimate replaces the one in its slot, and the counts follow, so they describe just
    // what the ring holds.
    double& slot = m_rates[m_deltaCount % 500];
    if (--m_rateCounts[slot] == 0)
        m_rateCounts.erase(slot);
    slot = rate;
    ++m_rateCounts[rate];
    double best = 0;
    int bestCount = 0;
    for (const auto& [value, count] : m_rateCounts)
        if (value != 0.0 && count > bestCount) {
            best = value;
            bestCount = count;
        }
    // A rate needs at least six votes. Without a winner detected becomes false, but the last
    // detected rate and frame time stay.
    if (bestCount <= 5)
        best = 0;
    m_s.detected = IsStandardRate(best);
    if (best != 0) {
        m_s.detectedFrameRate = best;
        m_s.detectedFrameTime = 1.0 / best;
    }
}

void CEvrScheduler::QueueLocked(IMFSample* sample)
{
    const int64_t previous = m_lastSampleTime;
    LONGLONG t = 0, duration = 0;
    sample->GetSampleTime(&t);
    sample->GetSampleDuration(&duration);
    // How far the raw time of the previous sample has moved from the corrected time it was given.
    const int64_t predictedGap = previous - static_cast<int64_t>(m_lastCorrectedTime * 10000000.0);
    m_lastSampleTime = t;
    m_s.corrected = false;
    const int64_t delta = previous == -1 ? 0 : t - previous;
    // Eight frames: at 25 fps, 8 * 400000 = 3200000, or 0.32 s. A time jump or a correction drift
    // of that size makes the raw sample time the new starting point.
    const int64_t limit = 8 * m_frameDuration;
    // The first sample after a discard has no delta (a 0 in the ring would skew every estimate).
    if (previous == -1 || std::llabs(delta) >= limit || m_frameDuration == 0 || std::llabs(predictedGap) >= limit) {
        m_lastCorrectedTime = t / 10000000.0;
        // The time line has jumped, so the deltas collected before it no longer describe the
        // stream, and starvation measured on the old times ends.
        if (std::llabs(delta) > limit) {
            m_s.starving = false;
            m_deltaCount = 0;
            m_s.detected = false;
        }
    } else {
        m_deltas[m_deltaCount % 60] = delta;
        ++m_deltaCount;
        if (m_deltaCount >= 10)
            DetectFrameRateLocked();
        if (m_s.detectedFrameTime != 0 && m_s.detected && m_correction) {
            const double predicted = m_lastCorrectedTime + m_s.detectedFrameTime;
            // Times within 1.5 ms of the prediction are kept. At 25 fps after a sample at 1.000 s,
            // one stamped 1.043 s is 3 ms off the predicted 1.040 s and is set to 1.040 s, which
            // evens out jittery time stamps.
            if (std::fabs(predicted - t / 10000000.0) > 0.0015) {
                sample->SetSampleTime(static_cast<LONGLONG>(predicted * 10000000.0));
                sample->SetSampleDuration(static_cast<LONGLONG>(m_s.detectedFrameTime * 10000000.0));
                m_lastCorrectedTime = predicted;
                m_s.corrected = true;
                m_s.correctedCountdown = 30;
            } else {
                m_lastCorrectedTime = t / 10000000.0;
            }
        } else {
            m_lastCorrectedTime = t / 10000000.0;
        }
    }
    // The countdown stays above zero for up to 30 uncorrected samples after a correction.
    if (!m_s.corrected && m_s.correctedCountdown > 0)
        --m_s.correctedCountdown;
    LONGLONG now = t;
    // Read back because the correction above may have changed the sample's time.
    sample->GetSampleTime(&now);
    m_s.lastScheduledTime = now;
    m_scheduled.emplace_back(sample);
}

HRESULT CEvrScheduler::TakeScheduledSample(com::ComPtr<IMFSample>& sample, int& remaining)
{
    std::lock_guard lock(m_lock);
    // On success remaining counts the samples still queued behind the one taken; PresentNext drops
    // a late sample only if there is one.
    remaining = static_cast<int>(m_scheduled.size());
    if (m_scheduled.empty())
        return MF_E_SAMPLEALLOCATOR_EMPTY;
    sample = std::move(m_scheduled.front());
    m_scheduled.pop_front();
    --remaining;
    return S_OK;
}

void CEvrScheduler::FlushLocked(std::vector<Event>& events)
{
    while (!m_scheduled.empty()) {
        com::ComPtr<IMFSample> sample = std::move(m_scheduled.front());
        m_scheduled.pop_front();
        // Going through ReturnLocked keeps the buffered count right and lets a pending end of
        // stream complete during a flush.
        ReturnLocked(sample.Get(), true, events);
    }
    m_s.lastDifference = 0;
    // Until another sample has been timed, an empty queue is not taken for starvation.
    m_differenceValid = false;
    m_s.starving = false;
}

void CEvrScheduler::FlushScheduled(bool forgetLastScheduled)
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_lock);
        FlushLocked(events);
        if (forgetLastScheduled)
            m_s.lastScheduledTime = -1;
    }
    Send(events);
}

void CEvrScheduler::DiscardSamples()
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_lock);
        // Flush before m_known is cleared, since ReturnLocked ignores unknown samples and a
        // pending completion would then not be raised.
        FlushLocked(events);
        m_s.lastScheduledTime = -1;
        m_free.clear();
        m_scheduled.clear();
        m_known.clear();
        // Marks the next queued sample as the first, so no delta is taken across the discard.
        m_lastSampleTime = -1;
        m_s.buffered = 0;
    }
    Send(events);
}

int64_t CEvrScheduler::CorrectedClockTime(int64_t performanceTime)
{
    std::lock_guard lock(m_lock);
    return CorrectedClockTimeLocked(performanceTime);
}

// Extrapolates the presentation clock to the system time p, in 100 ns units, and updates the
// measured ratio of clock speed to system time. Without a clock, c and s stay 0 and the result is
// p times the ratio.
int64_t CEvrScheduler::CorrectedClockTimeLocked(int64_t p)
{
    LONGLONG c = 0;
    MFTIME s = 0;
    DWORD characteristics = 0;
    MFCLOCK_STATE state = MFCLOCK_STATE_INVALID;
    if (m_clock) {
        if (FAILED(m_clock->GetCorrelatedTime(0, &c, &s))) {
            c = 0;
            s = 0;
        }
        if (FAILED(m_clock->GetClockCharacteristics(&characteristics)))
            characteristics = 0;
        if (FAILED(m_clock->GetState(0, &state)))
            state = MFCLOCK_STATE_INVALID;
        MFCLOCK_PROPERTIES properties{};
        // Clocks with another frequency are converted to 100 ns units: 96000 ticks at 48000 Hz
        // become 20000000, or 2 s.
        if (!(characteristics & MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ) &&
            SUCCEEDED(m_clock->GetProperties(&properties)) && properties.qwClockFrequency != 0)
            c = static_cast<LONGLONG>(static_cast<double>(c) * 10000000.0 /
                                      static_cast<double>(properties.qwClockFrequency));
    }
    // With c = 5000000, p - s = 10000 and a ratio of 1.001 the result is 5010010. It is computed
    // before the reset and update below, so a new ratio counts from the next call.
    const auto result = static_cast<int64_t>(static_cast<double>(c) + static_cast<double>(p - s) * m_s.clockRatio);
    if (m_referencePerformance < 0 || m_referenceClock < 0 || state != m_referenceState) {
        m_referencePerformance = p;
        m_referenceClock = c;
        m_referenceState = state;
        m_s.clockRatio = 1.0;
        m_clockVelocity = 0;
        m_historyCount = 0;
        m_historyPerformance.fill(0);
        m_historyClock.fill(0);
    }
    const int64_t dp = p - m_referencePerformance;
    m_referencePerformance = p;
    m_referenceClock = c;
    // A repeated call for the same time adds nothing to the history, which would otherwise fill
    // with entries of no span.
    if (dp != 0) {
        const int k = std::min(m_historyCount, 100);
        const int index = m_historyCount % 100;
        ++m_historyCount;
        // The ratio stays at 1 until more than 50 readings are stored, because a short span would
        // give a noisy slope.
        if (k > 50) {
            // Once the ring is full, this is the slot about to be overwritten: at count 250, index
            // is 50 and (50 - 100) % 100 + 100 is 50, the reading 100 entries back.
            int oldest = (index - k) % 100;
            if (oldest < 0)
                oldest += 100;
            const int64_t span = p - m_historyPerformance[oldest];
            if (span != 0) {
                const double measured = (static_cast<double>(c) - m_historyClock[oldest]) / static_cast<double>(span);
                SmoothTowards(m_s.clockRatio, measured, m_clockVelocity, 0.1);
            }
        }
        m_historyPerformance[index] = p;
        m_historyClock[index] = static_cast<double>(c);
    }
    return result;
}

// Handles at most one scheduled sample and returns the wait before the next call: 0 after a timed
// present or a drop, 1 ms if the sample is early, and otherwise waitMode unchanged.
int CEvrScheduler::PresentNext(int64_t now, const EvrDisplayTiming& timing, int waitMode)
{
    std::vector<Event> events;
    com::ComPtr<IMFSample> sample;
    int remaining = 0;
    if (FAILED(TakeScheduledSample(sample, remaining))) {
        std::lock_guard lock(m_lock);
        // Nothing queued more than 1 s after the last sample's time: starving (told once).
        if (m_differenceValid && m_s.lastDifference < -10000000 && m_renderState == Started && !m_s.starving) {
            m_s.starving = true;
            events.push_back({EC_STARVATION, 0, 0});
        }
    }
    if (!sample) {
        Send(events);
        return waitMode;
    }
    LONGLONG sampleTime = 0, duration = 0;
    // A time of 0 counts as no time; such a sample is presented at once when the clock is started.
    const bool hasTime = SUCCEEDED(sample->GetSampleTime(&sampleTime)) && sampleTime != 0;
    if (!hasTime)
        sampleTime = 0;
    if (FAILED(sample->GetSampleDuration(&duration)))
        duration = 0;

    enum { Keep, Drop, Present, PresentUntimed } decision = Keep;
    bool started = false;
    int64_t lateness = 0;
    bool track = false;
    int64_t refresh = 0;
    {
        std::lock_guard lock(m_lock);
        // A negative step count drops this one sample in whatever render state, then clears
        // itself.
        if (m_stepCount < 0) {
            ++m_s.dropped;
            m_stepCount = 0;
            decision = Drop;
        } else if (m_renderState == Started) {
            started = true;
            // During starvation the clock time stays frozen at its last value, so samples that
            // arrive late are not all judged hopelessly late.
            const int64_t clock = m_s.starving ? m_storedClock : (m_storedClock = CorrectedClockTimeLocked(now));
            if (!hasTime) {
                decision = PresentUntimed;
            } else {
                const double frameTime = m_s.detected ? m_s.detectedFrameTime : m_frameDuration / 10000000.0;
                int64_t period = static_cast<int64_t>(frameTime * 10000000.0);
                int64_t diff = 0;
                if (timing.vsync) {
                    track = true;
                    refresh = static_cast<int64_t>(timing.refreshPeriod * 10000000.0);
                    // With vertical sync the sample is compared with the clock time aheadSeconds
                    // from now. A positive difference means it is early.
                    diff = sampleTime -
                           static_cast<int64_t>(timing.aheadSeconds * 10000000.0 * m_s.clockRatio + static_cast<double>(clock));
                } else {
                    diff = sampleTime - clock;
                }
                // Without a detected rate the sample's own duration is a better period than the
                // nominal one.
                if (duration > 1 && !m_s.detected)
                    period = duration;
                const auto minTolerance = static_cast<int64_t>(std::min(m_s.frameTimeDeviation, 20000.0) + 15000.0);
                // The tolerance is 2 % of the period, raised to at least 1.5 ms plus the measured
                // jitter (jitter counted up to 2 ms), but not above 11 % of the period. At 25 fps
                // without jitter: 8000 is raised to 15000, below the cap of 44000.
                const auto tolerance = static_cast<int64_t>(
                    std::min(0.11 * static_cast<double>(period),
                             std::max(0.02 * static_cast<double>(period), static_cast<double>(minTolerance))));
                const int64_t half = tolerance / 2;
                if (m_s.detected)
                    refresh = std::min(refresh, period);
                // Mode 1 presents one tolerance later and mode 2 one tolerance earlier, which
                // moves the decision away from the point where it flips between two refreshes.
                const int64_t offset = m_s.syncOffsetMode == 1 ? -tolerance : m_s.syncOffsetMode == 2 ? tolerance : 0;
                m_s.lastDifference = diff;
                m_differenceValid = true;
                // At 25 fps with offset 0 and tolerance 15000, a sample is dropped when more than
                // 407500 (40.75 ms) late. The last queued sample is shown however late it is, so
                // the picture does not stand still.
                if (diff < offset - half - period && remaining >= 1) {
                    ++m_s.dropped;
                    ++m_s.consecutiveDrops;
                    decision = Drop;
                } else if (diff >= offset) {
                    decision = Keep;
                } else {
                    decision = Present;
                    if (track)
                        lateness = -diff;
                }
                if (decision == Present && track) {
                    // The sync-offset mode follows the lateness of the last five presents.
                    int64_t lo = std::numeric_limits<int64_t>::max(), hi = std::numeric_limits<int64_t>::min();
                    for (int64_t l : m_lateness) {
                        lo = std::min(lo, l);
                        hi = std::max(hi, l);
                    }
                    lo = std::clamp<int64_t>(lo, -30000000000000LL, 30000000000000LL);
                    hi = std::clamp<int64_t>(hi, -30000000000000LL, 30000000000000LL);
                    m_lateness[m_latenessIndex] = lateness;
                    m_latenessIndex = (m_latenessIndex + 1) % 5;
                    int& mode = m_s.syncOffsetMode;
                    // Lateness jumping between about 0 and a whole refresh means the samples fall
                    // right at a refresh boundary. At 60 Hz with tolerance 15000, a lateness of
                    // 5000 after one of 160000 (above 151666) selects mode 2. The mode ends only
                    // when the stored values have all left the edge.
                    if (mode == 0) {
                        if (lateness < tolerance && hi > refresh - tolerance)
                            mode = 2;
                        else if (lateness > refresh - tolerance && lo < tolerance)
                            mode = 1;
                    } else if (mode == 2) {
                        if (lo > tolerance)
                            mode = 0;
                    } else if (mode == 1) {
                        if (hi < refresh - tolerance)
                            mode = 0;
                    }
                }
            }
        }
        if (decision == Present) {
            m_s.consecutiveDrops = 0;
            m_s.presentedInterval = sampleTime - m_s.lastPresentedTime;
            m_s.lastPresentedTime = sampleTime;
            m_s.lastLateness = lateness;
            // Only timed presents count as steps; untimed ones leave the step count alone.
            if (m_stepCount > 0 && --m_stepCount == 0)
                events.push_back({EC_STEP_COMPLETE, 0, 0});
        }
        // Set only for the duration of the present call, which is when AfterVerticalBlank has a
        // sample to measure.
        if (decision == Present || decision == PresentUntimed)
            m_current = sample.Get();
    }
    Send(events);
    events.clear();
    if (decision == Present || decision == PresentUntimed) {
        // Called without the lock, so a vertical blank reported during the present can enter
        // AfterVerticalBlank.
        if (m_present)
            m_present(sample.Get(), sampleTime);
        std::lock_guard lock(m_lock);
        m_current = nullptr;
        if (decision == Present)
            ++m_s.drawn;
    }
    if (decision == Keep) {
        // If the samples were discarded meanwhile, this one is unknown and is let go instead of
        // queued.
        MoveToScheduledList(sample.Get(), true);
        // Too early: wait 1 ms; not started: the wait goes on as it was.
        return started ? 1 : waitMode;
    }
    {
        std::lock_guard lock(m_lock);
        ReturnLocked(sample.Get(), true, events);
        m_s.mixerStarved = false;
        m_s.largestDuration = std::max<int64_t>(m_s.largestDuration, duration);
    }
    Send(events);
    return decision == PresentUntimed ? waitMode : 0;
}

// Records how far the sample being presented is from the clock at the blank, positive when its
// time is still ahead, and recomputes the statistics over all 126 slots of the ring.
void CEvrScheduler::AfterVerticalBlank(int64_t performanceTime)
{
    std::lock_guard lock(m_lock);
    if (!m_current)
        return;
    const int64_t clock = m_s.starving ? m_storedClock : (m_storedClock = CorrectedClockTimeLocked(performanceTime));
    LONGLONG t = 0;
    if (FAILED(m_current->GetSampleTime(&t)))
        t = clock;
    if (m_frameDuration == 0)
        return;
    m_s.syncOffsetIndex = (m_s.syncOffsetIndex + 1) % 126;
    m_s.syncOffset[m_s.syncOffsetIndex] = t - clock;
    double sum = 0, lo = 1e300, hi = -1e300;
    for (int64_t v : m_s.syncOffset) {
        sum += static_cast<double>(v);
        lo = std::min(lo, static_cast<double>(v));
        hi = std::max(hi, static_cast<double>(v));
    }
    const double average = sum / 126;
    double squares = 0;
    for (int64_t v : m_s.syncOffset)
        squares += (v - average) * (v - average);
    m_s.syncOffsetMin = lo;
    m_s.syncOffsetMax = hi;
    m_s.syncOffsetAverage = average;
    m_s.syncOffsetDeviation = std::sqrt(squares / 126);
    m_s.syncOffsetValid = true;
}

// Returns true while starving, reporting a paused state still in transition. It ends the
// starvation itself once enough samples are queued again.
bool CEvrScheduler::ReportPendingState(FILTER_STATE* state, HRESULT* result)
{
    std::lock_guard lock(m_lock);
    if (!m_s.starving)
        return false;
    const int needed = std::max(m_surfaceCount / 2, 1);
    // With 5 surfaces two samples must be queued, and at 25 fps the last one judged may be at most
    // 800000 (80 ms) late.
    if (static_cast<int>(m_scheduled.size()) >= needed && m_s.lastDifference >= -2 * m_frameDuration) {
        m_s.starving = false;
        return false;
    }
    if (state)
        *state = State_Paused;
    if (result)
        *result = VFW_S_STATE_INTERMEDIATE;
    return true;
}

// Clears the frame counters only; detected rate, clock history and sync offsets carry over.
void CEvrScheduler::BeginStreaming()
{
    std::lock_guard lock(m_lock);
    m_s.drawn = m_s.dropped = m_s.consecutiveDrops = 0;
    m_s.presentedInterval = m_s.lastLateness = 0;
}

void CEvrScheduler::EndOfStream()
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_lock);
        // Every sample may already be back (the last one presented before the message).
        if (m_s.buffered == 0)
            events.push_back({EC_COMPLETE, 0, 0});
        else
            m_endOfStreamPending = true;
    }
    Send(events);
}

// A positive count raises EC_STEP_COMPLETE after that many timed presents, and 0 means no
// stepping.
void CEvrScheduler::Step(int frames)
{
    std::lock_guard lock(m_lock);
    m_stepCount = frames;
}

void CEvrScheduler::CancelStep()
{
    std::vector<Event> events;
    {
        std::lock_guard lock(m_lock);
        // The first parameter of 1 marks the step as cancelled, where PresentNext sends 0 for a
        // finished one.
        if (m_stepCount > 0)
            events.push_back({EC_STEP_COMPLETE, 1, 0});
        m_stepCount = 0;
    }
    Send(events);
}

EvrSchedulerStats CEvrScheduler::Stats() const
{
    std::lock_guard lock(m_lock);
    EvrSchedulerStats s = m_s;
    // The list sizes are filled into the copy, so they match the other figures under the same
    // lock.
    s.scheduled = static_cast<int>(m_scheduled.size());
    s.free = static_cast<int>(m_free.size());
    return s;
}

// Includes the sample TakeFreeSample holds in reserve, so a count of 1 with several surfaces means
// none can be taken.
int CEvrScheduler::FreeCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_free.size());
}

int CEvrScheduler::ScheduledCount() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_scheduled.size());
}

} // namespace renderers
