// The system filter graph (CLSID_FilterGraph), which the player's graph builder aggregates.
// Keeps:
//  - The filter list: AddFilter (a taken name gets a number appended, VFW_S_DUPLICATE_NAME),
//    RemoveFilter (disconnects the filter's pins), EnumFilters, FindFilterByName;
//    ConnectDirect, Disconnect, Reconnect/ReconnectEx (at once, not on a worker thread).
//    Connect tries the direct connection only; Render, RenderFile, AddSourceFilter and
//    AddSourceFilterForMoniker answer E_NOTIMPL: the builder that aggregates the graph does
//    its own intelligent connect.
//  - State changes reach the filters downstream first. Run from stopped pauses first; the
//    stream starts at the clock's time at Run (paused stream time carried over). Stop
//    keeps the position: the renderers are told to start from it next time.
//  - The clock: set by IMediaFilter::SetSyncSource (any clock, none included), else on the
//    first pause the IReferenceClock of a filter (renderers first), else a system clock.
//  - GetState waits up to its time-out while a filter is intermediate and then answers
//    VFW_S_STATE_INTERMEDIATE.
//  - IMediaSeeking goes to the renderers (which pass it upstream); GetCurrentPosition is
//    the graph's own: the last seek position plus the stream time, within the duration.
//    A seek while running pauses, seeks, restarts the stream time and runs again.
//  - IMediaEventEx: a queue whose handle is set while it holds events; EC_COMPLETE is
//    reported once every renderer has sent it (each separately after
//    CancelDefaultHandling(EC_COMPLETE)); SetNotifyWindow posts the message per event.
//  - IBasicAudio goes to every filter that has it; IGraphConfig holds the filter cache only.
// Leaves out: graph files, IVideoWindow/IBasicVideo forwarding, the plug-in distributor's
// other interfaces, frame stepping, the quality manager.
#pragma once

#include "com/guid.h"

#pragma GCC visibility push(default)

struct IUnknown;

namespace dshow {
// The stock creator behind CLSID_FilterGraph.
HRESULT CreateFilterGraph(IUnknown* outer, REFIID riid, void** ppv);
} // namespace dshow

#pragma GCC visibility pop
