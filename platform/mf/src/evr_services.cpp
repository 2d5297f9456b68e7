// The EVR's services for its presenter: the presentation clock, the event sink, the lookup.
#include "evr_services.h"

#include "com/ref_object.h"
#include "win/time.h"

#include <algorithm>

namespace mf {

namespace {

using com::ComPtr;

// Keeps no time of its own. The timing block is shared with whoever built the clock, so a change
// of state, start or held position shows up in the next call here.
class PresentationClock final : public com::RefObject<IMFClock> {
public:
    explicit PresentationClock(std::shared_ptr<StreamTiming> timing) : m_timing(std::move(timing)) {}

    HRESULT GetClockCharacteristics(DWORD* characteristics) override
    {
        if (!characteristics)
            return E_POINTER;
        *characteristics = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
        return S_OK;
    }
    // Both outputs come from one counter reading, so the pair describes a single instant. With no
    // reference clock, state Running, start 1000 and a counter of 1500, systemTime is 1500 and
    // clockTime is 500.
    HRESULT GetCorrelatedTime(DWORD, LONGLONG* clockTime, MFTIME* systemTime) override
    {
        if (!clockTime || !systemTime)
            return E_POINTER;
        // Held across both StreamTiming calls, which take no lock themselves; without it, state
        // and start could change between the reads.
        std::lock_guard guard(m_timing->lock);
        MFTIME now = SystemNow();
        *systemTime = now;
        *clockTime = m_timing->StreamTimeAt(m_timing->ReferenceNow(now));
        return S_OK;
    }
    HRESULT GetContinuityKey(DWORD* key) override
    {
        if (!key)
            return E_POINTER;
        *key = 0;
        return S_OK;
    }
    HRESULT GetState(DWORD, MFCLOCK_STATE* state) override
    {
        if (!state)
            return E_POINTER;
        // Any state other than Running or Paused reports as stopped, in step with StreamTimeAt,
        // which gives 0 for the same states.
        std::lock_guard guard(m_timing->lock);
        *state = m_timing->state == State_Running  ? MFCLOCK_STATE_RUNNING
                 : m_timing->state == State_Paused ? MFCLOCK_STATE_PAUSED
                                                   : MFCLOCK_STATE_STOPPED;
        return S_OK;
    }
    HRESULT GetProperties(MFCLOCK_PROPERTIES* properties) override
    {
        if (!properties)
            return E_POINTER;
        *properties = MFCLOCK_PROPERTIES{};
        // Hundred-nanosecond units, in agreement with the 10 MHz flag from
        // GetClockCharacteristics.
        properties->qwClockFrequency = MFCLOCK_FREQUENCY_HNS;
        properties->dwClockTolerance = MFCLOCK_TOLERANCE_UNKNOWN;
        properties->dwClockJitter = MFCLOCK_JITTER_DPC;
        return S_OK;
    }

private:
    std::shared_ptr<StreamTiming> m_timing;
};

class EventSink final : public com::RefObject<IMediaEventSink> {
public:
    explicit EventSink(std::shared_ptr<EventTarget> target) : m_target(std::move(target)) {}
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override
    {
        // Stays held while forward runs, so code that clears forward under this lock can't do so
        // in the middle of a call. The callback therefore must not wait on a thread that needs
        // this lock.
        std::lock_guard guard(m_target->lock);
        // An empty forward means nobody is listening, and the event is refused rather than queued.
        if (!m_target->forward)
            return E_UNEXPECTED;
        m_target->forward(code, param1, param2);
        return S_OK;
    }

private:
    std::shared_ptr<EventTarget> m_target;
};

class ServiceLookup final : public com::RefObject<IMFTopologyServiceLookup> {
public:
    ServiceLookup(IMFTransform* mixer, IMediaEventSink* sink, IMFClock* clock) : m_mixer(mixer), m_sink(sink), m_clock(clock)
    {
    }
    HRESULT LookupService(MF_SERVICE_LOOKUP_TYPE, DWORD index, REFGUID service, REFIID riid, LPVOID* objects,
                          DWORD* count) override
    {
        if (!objects || !count)
            return E_POINTER;
        // count is in-out: capacity on entry, number of pointers written on return. It drops to 0
        // before the lookup, so every later failure reports no objects.
        if (*count == 0)
            return E_INVALIDARG;
        *count = 0;
        objects[0] = nullptr;
        if (index != 0)
            return MF_E_NOT_FOUND;
        HRESULT hr = MF_E_UNSUPPORTED_SERVICE;
        // The mixer may be null and is asked for whatever interface the caller wants. The render
        // service answers for just two interfaces, and its sink and clock are used without a null
        // test, so both must be supplied.
        if (service == MR_VIDEO_MIXER_SERVICE)
            hr = m_mixer ? m_mixer->QueryInterface(riid, objects) : E_NOINTERFACE;
        else if (service == MR_VIDEO_RENDER_SERVICE && riid == IID_IMediaEventSink)
            hr = m_sink->QueryInterface(riid, objects);
        else if (service == MR_VIDEO_RENDER_SERVICE && riid == IID_IMFClock)
            hr = m_clock->QueryInterface(riid, objects);
        else if (service == MR_VIDEO_RENDER_SERVICE)
            hr = E_NOINTERFACE;
        if (SUCCEEDED(hr))
            *count = 1;
        return hr;
    }

private:
    ComPtr<IMFTransform> m_mixer;
    ComPtr<IMediaEventSink> m_sink;
    ComPtr<IMFClock> m_clock;
};

} // namespace

MFTIME SystemNow()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Seeding the result with systemNow makes the system time the fallback when no reference clock is
// set. Call it with the lock held.
REFERENCE_TIME StreamTiming::ReferenceNow(MFTIME systemNow)
{
    REFERENCE_TIME now = systemNow;
    if (clock)
        clock->GetTime(&now);
    return now;
}

// While running, time is counted from start and clamped at zero: with start 1000, now 1500 gives
// 500 and now 900 gives 0. While paused, now is ignored and the held position is returned.
REFERENCE_TIME StreamTiming::StreamTimeAt(REFERENCE_TIME now) const
{
    if (state == State_Running)
        return std::max<REFERENCE_TIME>(0, now - start);
    return state == State_Paused ? held : 0;
}

ComPtr<IMFClock> MakePresentationClock(std::shared_ptr<StreamTiming> timing)
{
    return ComPtr<IMFClock>::Attach(new PresentationClock(std::move(timing)));
}

ComPtr<IMediaEventSink> MakeEventSink(std::shared_ptr<EventTarget> target)
{
    return ComPtr<IMediaEventSink>::Attach(new EventSink(std::move(target)));
}

// A null mixer is accepted, and mixer lookups then return E_NOINTERFACE.
ComPtr<IMFTopologyServiceLookup> MakeServiceLookup(IMFTransform* mixer, IMediaEventSink* sink, IMFClock* clock)
{
    return ComPtr<IMFTopologyServiceLookup>::Attach(new ServiceLookup(mixer, sink, clock));
}

} // namespace mf
