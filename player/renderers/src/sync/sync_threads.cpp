/*
 * Runs the presenter's two worker threads and the hand-over of frames between them. The mixer
 * thread takes free samples, lets the mixer draw into them and queues them in m_scheduledSamples;
 * the present thread takes them from the front, asks m_scheduler how long to wait, paints them and
 * gives them back for mixing. The queue is shared under m_sampleQueueLock. Quit, flush and skip
 * requests reach the present thread as a flag paired with an event. StartWorkerThreads acts only
 * in render state 3 and StopWorkerThreads returns to it, so the two must alternate.
 */
#include "sync_presenter.h"

#include "api/app_settings.h"

#include "dshow/errors.h"
#include "win/thread.h"
#include "win/time.h"
#include "win/wait.h"


namespace TempoSync {
namespace {

inline constexpr GUID kSurfaceIndex = {0x30C8E9F6, 0x0415, 0x4B81, {0xA3, 0x15, 0x01, 0x0A, 0xC6, 0xA9, 0xDA, 0x19}};

// The result must go to timeBeginPeriod and, unchanged, to the matching timeEndPeriod. A reported
// minimum of 0 becomes 1, and the value never exceeds the reported maximum.
UINT TimerResolution()
{
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) != 0)
        return 1;
    return std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
}

// Threads are joined, never terminated: both see the quit event within a second.
void StopThread(std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}

} // namespace

void CSyncAP::StartWorkerThreads()
{
    // State 3 means that no threads run, so a second start neither creates new events nor
    // overwrites a joinable thread object, which would end the process.
    if (m_renderState != 3)
        return;
    // The events are manual-reset because one quit signal has to end both threads. They exist
    // before the threads do, since PresentThread copies the handles as it starts.
    m_quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_flushEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_skipEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_renderState = 0;
    m_mixerThread = std::thread([this] {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        MixerThread();
    });
    m_presentThread = std::thread([this] {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        PresentThread();
    });
}

void CSyncAP::StopWorkerThreads()
{
    if (m_renderState == 3)
        return;
    // With all three events set, the present thread wakes at once whatever its wait was.
    m_flush = m_quit = m_skip = true;
    SetEvent(m_flushEvent);
    SetEvent(m_quitEvent);
    SetEvent(m_skipEvent);
    // Both threads wait on these handles, so they are joined before the handles are closed.
    StopThread(m_presentThread);
    StopThread(m_mixerThread);
    for (HANDLE* event : {&m_quitEvent, &m_flushEvent, &m_skipEvent}) {
        CloseHandle(*event);
        *event = nullptr;
    }
    m_flush = m_quit = m_skip = false;
    m_renderState = 3;
}

// Mixes until no free sample is left or the mixer gives no more output. A failure code is
// therefore the normal end of a pass, and MixerThread ignores it.
HRESULT CSyncAP::MixOnce()
{
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr)) {
        com::ComPtr<IMFSample> sample;
        if (!m_mixer || !TakeFreeSample(sample))
            return MF_E_SAMPLEALLOCATOR_EMPTY;
        // A sample without the surface attribute counts as surface 0.
        UINT32 index = 0;
        sample->GetUINT32(kSurfaceIndex, &index);
        MFT_OUTPUT_DATA_BUFFER buffer{0, sample.Get(), 0, nullptr};
        DWORD status = 0;
        const int64_t start = CRendererData::GetPreciseTime();
        hr = m_mixer->ProcessOutput(0, 1, &buffer, &status);
        int64_t latency = CRendererData::GetPreciseTime() - start;
        // The mixer has used up its input. The untouched sample goes back, or each such pass would
        // cost the pool one sample.
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) {
            ReturnSample(std::move(sample), false);
            return hr;
        }
        if (FAILED(hr)) {
            // Nothing was mixed into it: the sample is not shown.
            ReturnSample(std::move(sample), false);
            return hr;
        }
        Notify(EC_PROCESSING_LATENCY, reinterpret_cast<LONG_PTR>(&latency), 0);
        CRendererData& data = GetRendererData();
        const int width = m_nativeVideoSize.cx;
        // Draws two red bars, 4 pixels wide and 15 apart, that move 7 pixels a frame and wrap at
        // the video width. At width 1920 and position 1918 the second bar starts at 13 and the
        // next position is 5. The width test also keeps the modulo from dividing by 0.
        if (data.tearingTest && width > 0 && index < m_videoSurfaces.size() && m_videoSurfaces[index]) {
            RECT bar = {m_tearingPosition, 0, m_tearingPosition + 4, m_nativeVideoSize.cy};
            m_device->ColorFill(m_videoSurfaces[index].Get(), &bar, 0xFFFF0000);
            const int second = (m_tearingPosition + 15) % width;
            bar = {second, 0, second + 4, m_nativeVideoSize.cy};
            m_device->ColorFill(m_videoSurfaces[index].Get(), &bar, 0xFFFF0000);
            m_tearingPosition = (m_tearingPosition + 7) % width;
        }
        CAutoLock lock(&m_sampleQueueLock);
        m_scheduledSamples.push_back(std::move(sample));
    }
    return hr;
}

void CSyncAP::MixerThread()
{
    const UINT period = TimerResolution();
    timeBeginPeriod(period);
    // The wait on the quit event is also the pause between passes. It lasts about 1 ms only
    // because the timer resolution was raised above.
    while (WaitForSingleObject(m_quitEvent, 1) == WAIT_TIMEOUT) {
        {
            CAutoLock lock(&m_mixerLock);
            MixOnce();
        }
        if (m_inputHooked && m_queue)
            m_queue->SetFrameRate(m_frameRate);
    }
    timeEndPeriod(period);
}

// Holds at most one frame, in pending. A frame is scheduled once, when it is taken from the queue,
// and is painted when the wait runs out without an event. Flush, skip, paint and a negative step
// count set stepForward, which gives the frame back at the end of the pass.
void CSyncAP::PresentThread()
{
    DWORD taskIndex = 0;
    // The function pointers may be null; the thread then keeps just the priority it was started
    // with.
    HANDLE task = m_avSetCharacteristics ? m_avSetCharacteristics(L"Playback", &taskIndex) : nullptr;
    if (task && m_avSetPriority)
        m_avSetPriority(task, 1);
    const UINT period = TimerResolution();
    timeBeginPeriod(period);
    // The order matters: when several events are set, the wait reports the lowest index, so quit
    // wins over flush and flush over skip.
    const HANDLE events[3] = {m_quitEvent, m_flushEvent, m_skipEvent};
    com::ComPtr<IMFSample> pending;
    auto release = [&](bool tail) {
        if (pending)
            ReturnSample(std::move(pending), tail);
        pending.Reset();
    };
    while (true) {
        // A pass that schedules nothing waits 1 ms. A frame held while stepping stays pending, and
        // step counts and reset requests are noticed on the next pass.
        int wait = 1;
        bool stepForward = false;
        if ((m_renderState == 2 || !m_scheduler.Prerolled()) && !pending) {
            {
                CAutoLock lock(&m_sampleQueueLock);
                if (!m_scheduledSamples.empty()) {
                    pending = std::move(m_scheduledSamples.front());
                    m_scheduledSamples.pop_front();
                }
            }
            if (pending) {
                LONGLONG time = 0;
                const bool timed = SUCCEEDED(pending->GetSampleTime(&time));
                renderers::sync::CSyncScheduler::Inputs in;
                const PresenterSettingsEVR& p = GetRendererSettings().Presenter;
                in.displayCycle = GetDisplayPeriod();
                in.targetSyncOffset = p.TargetSyncOffset;
                in.synchronizeNearest = p.SynchronizeNearest != 0;
                in.snapToVsync = m_snapToVsync;
                in.estimatedVBlank = m_estimatedVBlank;
                in.stepping = m_stepping;
                const auto decision = m_scheduler.Schedule(timed ? std::optional<int64_t>(time) : std::nullopt, in);
                m_paintPreviousSampleTime = m_scheduler.PreviousSampleTime();
                m_paintSampleTime = m_scheduler.SampleTime();
                m_shiftForReport = m_scheduler.Shift();
                m_hysteresisForReport = m_scheduler.Hysteresis();
                // With the frame gone and a wait of 0, the next pass can take the following frame
                // without delay.
                if (decision.drop) {
                    release(true);
                    wait = 0;
                } else {
                    wait = decision.waitMs;
                    // A late frame with no newer one queued behind it is shown rather than
                    // dropped: dropping it would leave an older picture on the screen (and
                    // at the end of the stream, not its last one). The end of the stream
                    // may be announced only after its last frame is scheduled.
                    if (decision.skip && ScheduledSamples() == 0) {
                        wait = 0;
                    } else if (decision.skip) {
                        // The event is already set when the wait below begins, so the skip branch
                        // runs at once and counts the frame as dropped.
                        m_skip = true;
                        SetEvent(m_skipEvent);
                    }
                }
            }
        }
        m_waitMs = wait;
        // A negative wait must become 0: cast to DWORD, -1 would be INFINITE.
        const DWORD result = WaitForMultipleObjects(3, events, FALSE, static_cast<DWORD>(std::max(wait, 0)));
        if (result == WAIT_OBJECT_0)
            break;
        if (result == WAIT_OBJECT_0 + 1) {
            release(true);
            {
                CAutoLock object(this);
                FlushScheduled();
            }
            // The event stays set until it is reset here; otherwise the next wait would flush
            // again.
            ResetEvent(m_flushEvent);
            m_flush = false;
            m_scheduler.Flushed();
            stepForward = true;
        } else if (result == WAIT_OBJECT_0 + 2) {
            ++m_framesDropped;
            m_scheduler.Skipped();
            ResetEvent(m_skipEvent);
            m_skip = false;
            stepForward = true;
        } else {
            const int range = GetRendererSettings().Presenter.EVROutputRange;
            // An m_lastOutputRange of -1 does not count as a change. The held and queued frames
            // were mixed under the old output type, so they go before a new one is negotiated.
            if (m_pendingRenegotiate || (m_lastOutputRange != -1 && m_lastOutputRange != range)) {
                release(true);
                {
                    CAutoLock object(this);
                    FlushScheduled();
                }
                NegotiateOutputType();
                m_pendingRenegotiate = false;
            }
            if (m_resetRequested) {
                // The held sample is given back first, so this thread keeps none while the reset
                // is answered.
                release(true);
                AnswerResetRequest();
            } else if (m_stepCount < 0) {
                m_stepCount = 0;
                ++m_framesDropped;
                stepForward = true;
            } else if (pending && (m_stepCount > 0 || !m_stepping)) {
                UINT32 index = 0;
                pending->GetUINT32(kSurfaceIndex, &index);
                // The index is clamped so that a bad attribute cannot point past the last surface
                // slot.
                m_currentSurface = static_cast<int>(std::min<UINT32>(index, renderers::CDX9RenderingEngine::kMaxSurfaces - 1));
                SetCurrentTime(m_scheduler.SampleTime());
                PaintFrame(true);
                // With a count of 3, three frames are painted and the third sends
                // EC_STEP_COMPLETE. After that, m_stepping keeps the next frame pending.
                if (m_stepCount > 0) {
                    if (m_stepCount == 1) {
                        Notify(EC_STEP_COMPLETE, 0, 0);
                        m_stepCount = 0;
                    } else {
                        --m_stepCount;
                    }
                }
                ++m_framesDrawn;
                stepForward = true;
            }
        }
        if (stepForward && pending)
            release(true);
    }
    release(true);
    timeEndPeriod(period);
    if (task && m_avRevert)
        m_avRevert(task);
}

} // namespace TempoSync
