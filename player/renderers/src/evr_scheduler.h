// The EVR presenter's sample scheduling without threads: the free and scheduled sample
// lists, frame-rate detection and frame-time correction as samples are queued, the
// corrected presentation clock, the present/keep/drop decision with its sync-offset modes,
// the sync-offset statistics taken at each vertical blank and the paused-state answer
// while the presenter starves. The presenter's mixer and present threads drive it; the
// clock is the IMFClock given to it, the painting and the graph events are callbacks.
// One lock (the sample lock) guards everything here; callbacks run without it.
#pragma once

#include "mf/mfidl.h"

#include "com/com_ptr.h"
#include "dshow/streams.h"

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace renderers {

// The 32-bit sample attribute holding the index of the sample's video surface.
inline constexpr GUID kSampleSurfaceIndex = {0x30C8E9F6, 0x0415, 0x4B81, {0xA3, 0x15, 0x01, 0x0A, 0xC6, 0xA9, 0xDA, 0x19}};

// The frame duration taken when the connection type gives none (23.971 frames per second).
inline constexpr int64_t kEvrDefaultFrameDuration = 417166;

// What the present thread knows of the display at one decision.
struct EvrDisplayTiming {
    double refreshPeriod = 0; // seconds per refresh
    double aheadSeconds = 0;  // until the next present can happen (0: the raster is not readable)
    bool vsync = false;       // VMRVSync: present against the next refresh and track lateness
};

// Counters and times the statistics and IQualProp read (a copy taken under the lock).
struct EvrSchedulerStats {
    int drawn = 0, dropped = 0, consecutiveDrops = 0;
    int buffered = 0, scheduled = 0, free = 0;
    bool mixerStarved = false, starving = false;
    int64_t lastScheduledTime = -1, lastPresentedTime = 0, presentedInterval = 0, lastLateness = 0;
    int64_t largestDuration = 0, lastDifference = 0;
    double frameTimeDeviation = 0, clockRatio = 1.0;
    double detectedFrameRate = 0, detectedFrameTime = 0;
    bool detected = false, corrected = false;
    int correctedCountdown = 0, syncOffsetMode = 0;
    bool syncOffsetValid = false;
    double syncOffsetMin = 0, syncOffsetMax = 0, syncOffsetAverage = 0, syncOffsetDeviation = 0;
    std::array<int64_t, 126> syncOffset{};
    int syncOffsetIndex = 0;
};

class CEvrScheduler {
public:
    enum RenderState { Stopped = 0, Paused = 1, Started = 2, ShutDown = 3 };
    // Paints a sample (its surface index read from kSampleSurfaceIndex by the callee) at
    // the given time (sample time, or 0 when it has none).
    using PresentFn = std::function<void(IMFSample* sample, int64_t sampleTime)>;
    using NotifyFn = std::function<void(long code, LONG_PTR p1, LONG_PTR p2)>;

    CEvrScheduler(PresentFn present, NotifyFn notify);

    void SetClock(IMFClock* clock);
    void SetSurfaceCount(int count);
    void SetFrameTimeCorrection(bool on);
    void SetFrameDuration(int64_t duration);
    int64_t FrameDuration() const;

    void SetRenderState(int state);
    int GetRenderState() const;
    // Each clock start, stop, pause and restart forgets the clock-correction reference.
    void OnClockStart();
    void OnClockStop();
    void OnClockPause();
    void OnClockRestart();

    // The lists.
    void AddFreeSample(IMFSample* sample);
    // The head of the free list for the mixer, counted as buffered; null (and the mixer
    // marked starved) when only one sample is free, unless there is only one at all.
    com::ComPtr<IMFSample> TakeFreeSample();
    void ReturnToFreeList(IMFSample* sample, bool tail);
    void MoveToScheduledList(IMFSample* sample, bool requeue);
    HRESULT TakeScheduledSample(com::ComPtr<IMFSample>& sample, int& remaining);
    // Scheduled samples back to the free list; the last scheduled time -1 when asked.
    void FlushScheduled(bool forgetLastScheduled);
    // Flushes, then lets every sample go.
    void DiscardSamples();

    int64_t CorrectedClockTime(int64_t performanceTime);

    // One pass of the present thread after its wait timed out: takes the oldest scheduled
    // sample and presents, keeps or drops it; reports starvation with nothing queued.
    // Returns the new wait mode (0: poll again at once, 1: wait 1 ms), given the current one.
    int PresentNext(int64_t now, const EvrDisplayTiming& timing, int waitMode);
    // From the paint of a sample being presented (`all`, with a new frame): the sync offset.
    void AfterVerticalBlank(int64_t performanceTime);
    bool ReportPendingState(FILTER_STATE* state, HRESULT* result);

    // Presenter messages.
    void BeginStreaming();
    void EndOfStream();
    void Step(int frames);
    void CancelStep();

    EvrSchedulerStats Stats() const;
    IMFSample* CurrentSample() const { return m_current; }
    int FreeCount() const;
    int ScheduledCount() const;

private:
    struct Event {
        long code;
        LONG_PTR p1, p2;
    };
    void ReturnLocked(IMFSample* sample, bool tail, std::vector<Event>& events);
    void FlushLocked(std::vector<Event>& events);
    void QueueLocked(IMFSample* sample);
    void DetectFrameRateLocked();
    int64_t CorrectedClockTimeLocked(int64_t performanceTime);
    void ForgetClockReference();
    void Send(const std::vector<Event>& events);

    PresentFn m_present;
    NotifyFn m_notify;
    mutable std::mutex m_lock;
    com::ComPtr<IMFClock> m_clock;
    int m_surfaceCount = 1;
    bool m_correction = true;
    int64_t m_frameDuration = 0;
    int m_renderState = ShutDown;
    int m_stepCount = 0;
    bool m_endOfStreamPending = false;
    std::deque<com::ComPtr<IMFSample>> m_free, m_scheduled;
    // The samples of the current surfaces: one made before a discard is let go when it comes back.
    std::set<IMFSample*> m_known;
    IMFSample* m_current = nullptr;
    EvrSchedulerStats m_s;
    // Frame-rate detection.
    int64_t m_lastSampleTime = -1;
    double m_lastCorrectedTime = 0;
    std::array<int64_t, 60> m_deltas{};
    int m_deltaCount = 0;
    std::array<double, 500> m_rates{};
    std::map<double, int> m_rateCounts; // how often each value stands in m_rates
    // Clock correction.
    double m_clockVelocity = 0;
    std::array<int64_t, 100> m_historyPerformance{};
    std::array<double, 100> m_historyClock{};
    int m_historyCount = 0;
    int64_t m_referencePerformance = -1, m_referenceClock = -1;
    MFCLOCK_STATE m_referenceState = MFCLOCK_STATE_INVALID;
    bool m_differenceValid = false;
    int64_t m_storedClock = 0;
    std::array<int64_t, 5> m_lateness{};
    int m_latenessIndex = 0;
};

} // namespace renderers
