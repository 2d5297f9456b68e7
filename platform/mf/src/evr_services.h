// What the EVR hands its presenter through the topology service lookup: the presentation
// clock over the graph clock, the event sink back into the filter, and the lookup itself.
// Each is its own small object, so a presenter that keeps them keeps no filter alive.
#pragma once

#include "mf/evr.h"

#include "com/com_ptr.h"
#include "dshow/clock.h"
#include "dshow/filters.h"
#include "dshow/graph.h"

#include <functional>
#include <memory>
#include <mutex>

namespace mf {

// The performance-counter time (100 ns) that the clock correlates with.
MFTIME SystemNow();

// The filter's timing, shared with its clock object. Threads: any, under `lock`.
struct StreamTiming {
    std::mutex lock;
    com::ComPtr<IReferenceClock> clock;
    FILTER_STATE state = State_Stopped;
    REFERENCE_TIME start = 0; // the run's start on the reference clock
    REFERENCE_TIME held = 0;  // the stream time a pause holds
    // The reference clock's time now (the system time when there is none); under `lock`.
    REFERENCE_TIME ReferenceNow(MFTIME systemNow);
    // The stream time at reference time `now`; under `lock`.
    REFERENCE_TIME StreamTimeAt(REFERENCE_TIME now) const;
};

com::ComPtr<IMFClock> MakePresentationClock(std::shared_ptr<StreamTiming> timing);

// Forwards the presenter's events while the filter lives (Clear at its end).
struct EventTarget {
    std::mutex lock;
    std::function<void(LONG, LONG_PTR, LONG_PTR)> forward;
    void Clear()
    {
        std::lock_guard guard(lock);
        forward = nullptr;
    }
};

com::ComPtr<IMediaEventSink> MakeEventSink(std::shared_ptr<EventTarget> target);

// MR_VIDEO_MIXER_SERVICE: the mixer; MR_VIDEO_RENDER_SERVICE: the sink and the clock.
com::ComPtr<IMFTopologyServiceLookup> MakeServiceLookup(IMFTransform* mixer, IMediaEventSink* sink, IMFClock* clock);

} // namespace mf
