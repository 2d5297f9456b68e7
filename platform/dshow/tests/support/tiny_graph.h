// The graph most base-class tests run: source -> transform -> recording renderer in a
// system filter graph, and finding a filter's pin by direction.
#pragma once

#include "support/test_filters.h"

#include <gtest/gtest.h>

namespace dshow_test {

// Returns the first pin with that direction, or null when the filter has none.
inline com::ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction)
{
    com::ComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK) {
        // Next hands over a reference; Attach takes it without adding another, so a pin that does
        // not match is released at the end of its turn.
        com::ComPtr<IPin> held = com::ComPtr<IPin>::Attach(pin);
        PIN_DIRECTION d;
        held->QueryDirection(&d);
        if (d == direction)
            return held;
    }
    return nullptr;
}

// Source -> transform -> recording renderer in a system filter graph.
class TinyGraph {
public:
    explicit TinyGraph(int frames = 25)
    {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.AsVoid()),
                  S_OK);
        source = new PushSource(frames, &log, L"source");
        transform = new PassTransform(&log);
        renderer = new RecordingRenderer(&log, L"renderer");
        // These references keep the filters alive; the plain pointers beside them own nothing and
        // serve to reach the test-only members.
        sourceRef = source;
        transformRef = transform;
        rendererRef = renderer;
        EXPECT_EQ(graph->AddFilter(sourceRef, L"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(transformRef, L"Transform"), S_OK);
        EXPECT_EQ(graph->AddFilter(rendererRef, L"Renderer"), S_OK);
        // The source side is connected first because the transform's output offers the type its
        // input has agreed on.
        EXPECT_EQ(graph->Connect(PinOf(sourceRef, PINDIR_OUTPUT), PinOf(transformRef, PINDIR_INPUT)), S_OK);
        // ConnectDirect puts no other filter in between, and the null type leaves the choice to
        // the two pins.
        EXPECT_EQ(graph->ConnectDirect(PinOf(transformRef, PINDIR_OUTPUT), PinOf(rendererRef, PINDIR_INPUT), nullptr),
                  S_OK);
        control = graph.As<IMediaControl>();
        seeking = graph.As<IMediaSeeking>();
        events = graph.As<IMediaEventEx>();
        filter = graph.As<IMediaFilter>();
    }
    ~TinyGraph()
    {
        // Stopped while the filters and the log still exist, since stopping calls back into both.
        if (control)
            control->Stop();
    }
    // A null clock leaves the graph without one, which the renderer records as hadClock false.
    void UseClock(IReferenceClock* clock) { EXPECT_EQ(filter->SetSyncSource(clock), S_OK); }
    // The next event of `code`, skipping others; false when none comes in time.
    bool WaitForEvent(LONG code, LONG milliseconds)
    {
        LONG got = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The timeout applies to each GetEvent call, so with 100 ms and two other events first the
        // wait can last almost 300 ms.
        while (events->GetEvent(&got, &p1, &p2, milliseconds) == S_OK)
            if (got == code)
                return true;
        return false;
    }

    // Declared first and so destroyed last: the filters write to it through a bare pointer until
    // they are gone.
    CallLog log;
    com::ComPtr<IGraphBuilder> graph;
    PushSource* source;
    PassTransform* transform;
    RecordingRenderer* renderer;
    com::ComPtr<IBaseFilter> sourceRef, transformRef, rendererRef;
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IMediaSeeking> seeking;
    com::ComPtr<IMediaEventEx> events;
    com::ComPtr<IMediaFilter> filter;
};

} // namespace dshow_test
