/*
 * Runs small filter graphs, made of a source, a transform and a recording renderer, and checks
 * when samples are rendered and how control calls travel. A clock moved by hand makes timing
 * exact: later frames do not become due until the test advances it, and the test then waits for
 * the renderer to catch up. Some tests remove the clock so that samples render at once, and one
 * runs on the system clock. The renderer's records and a shared call log supply the evidence.
 */
#include "support/test_filters.h"
#include "support/tiny_graph.h"

#include <gtest/gtest.h>

#include <thread>

using com::ComPtr;
using namespace dshow_test;

TEST(PlatformDShowGraph, HandMovedClockRendersEachSampleExactlyAtItsTime)
{
    ManualClock* clock = new ManualClock;
    ComPtr<IReferenceClock> clockRef(clock->Clock());
    TinyGraph g;
    g.UseClock(clockRef);
    ASSERT_EQ(g.control->Run(), S_OK);
    for (int frame = 0; frame < 25; ++frame) {
        // Not before its time: one tick short of it, it has not rendered.
        if (frame > 0) {
            // Frame n is due at n * kFrame. Stopping one unit short must leave the count at n, and
            // the last unit must release the frame; frame 0 is due at once and needs no step.
            clock->Advance(kFrame - 1);
            EXPECT_EQ(g.renderer->Samples().size(), static_cast<size_t>(frame));
            clock->Advance(1);
        }
        ASSERT_TRUE(g.renderer->WaitForCount(static_cast<size_t>(frame + 1))) << frame;
    }
    std::vector<Rendered> samples = g.renderer->Samples();
    ASSERT_EQ(samples.size(), 25u);
    for (int frame = 0; frame < 25; ++frame) {
        EXPECT_EQ(samples[frame].frame, frame);
        EXPECT_EQ(samples[frame].sampleStart, frame * kFrame);
        EXPECT_EQ(samples[frame].streamTimeAt, frame * kFrame) << frame; // exactly due, never early
    }
    // The last frame starts at 24 * kFrame, so this step takes the clock to its end at 25 * kFrame
    // before completion is expected.
    clock->Advance(kFrame);
    EXPECT_TRUE(g.WaitForEvent(EC_COMPLETE, 10000));
}

TEST(PlatformDShowGraph, WithoutClockEverySampleRendersAtOnce)
{
    TinyGraph g;
    g.UseClock(nullptr);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    std::vector<Rendered> samples = g.renderer->Samples();
    ASSERT_EQ(samples.size(), 25u);
    for (int frame = 0; frame < 25; ++frame) {
        EXPECT_EQ(samples[frame].frame, frame);
        EXPECT_FALSE(samples[frame].hadClock);
    }
}

TEST(PlatformDShowGraph, SystemClockIsChosenAndNeverEarly)
{
    TinyGraph g(10);
    ASSERT_EQ(g.control->Run(), S_OK);
    ComPtr<IReferenceClock> chosen;
    ASSERT_EQ(g.filter->GetSyncSource(&chosen), S_OK);
    ASSERT_TRUE(chosen);
    ComPtr<IPersist> persist = chosen.As<IPersist>();
    CLSID clsid{};
    ASSERT_TRUE(persist);
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_SystemClock);

    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(20000, &code), S_OK);
    // A real clock can wake the renderer late, so the check below is a lower bound, not equality.
    std::vector<Rendered> samples = g.renderer->Samples();
    ASSERT_EQ(samples.size(), 10u);
    for (const Rendered& sample : samples)
        EXPECT_GE(sample.streamTimeAt, sample.sampleStart) << sample.frame;
}

TEST(PlatformDShowGraph, StateChangesReachFiltersDownstreamFirst)
{
    TinyGraph g;
    g.UseClock(nullptr);
    g.source->CloseGate();
    // Empties the log so that calls made while building the graph do not count.
    g.log.Take();
    g.control->Pause();
    g.control->Run();
    g.source->OpenGate();
    g.control->Stop();
    std::vector<std::wstring> expected = {L"renderer pause", L"transform pause", L"source pause",
                                          L"renderer run",   L"transform run",   L"source run",
                                          L"renderer stop",  L"transform stop",  L"source stop"};
    // Seek entries are removed because the test is about state changes. In the rest the renderer
    // comes first, so that it is ready before the source starts to push.
    std::vector<std::wstring> calls = g.log.Take();
    calls.erase(std::remove_if(calls.begin(), calls.end(), [](const std::wstring& c) { return c.ends_with(L"seek"); }),
                calls.end());
    EXPECT_EQ(calls, expected);
}

TEST(PlatformDShowGraph, PauseStaysIntermediateUntilTheFirstSample)
{
    TinyGraph g;
    g.source->CloseGate();
    EXPECT_EQ(g.control->Pause(), S_FALSE);
    OAFilterState state = -1;
    // With the gate shut no sample reaches the renderer, so the pause cannot finish: the call
    // times out after 50 ms but still reports the target state.
    EXPECT_EQ(g.control->GetState(50, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    g.source->OpenGate();
    EXPECT_EQ(g.control->GetState(10000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_TRUE(g.renderer->Samples().empty()); // paused: held, not rendered
}

TEST(PlatformDShowGraph, SeekFlushesSendsNewSegmentAndRestartsStreamTime)
{
    ManualClock* clock = new ManualClock;
    ComPtr<IReferenceClock> clockRef(clock->Clock());
    TinyGraph g;
    g.UseClock(clockRef);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.renderer->WaitForCount(1));
    // Frames 0, 1 and 2 are due by 2 * kFrame, which makes three samples.
    clock->Advance(2 * kFrame);
    ASSERT_TRUE(g.renderer->WaitForCount(3));
    LONGLONG position = 0;
    EXPECT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 2 * kFrame);

    LONGLONG target = 10 * kFrame;
    ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_GE(g.renderer->Flushes(), 1);
    EXPECT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 10 * kFrame);
    // The count runs on across the seek, so the first sample of the new segment is the fourth, at
    // index 3.
    ASSERT_TRUE(g.renderer->WaitForCount(4));
    std::vector<Rendered> samples = g.renderer->Samples();
    EXPECT_EQ(samples[3].frame, 10);
    EXPECT_EQ(samples[3].sampleStart, 0);   // times restart in the new segment
    EXPECT_EQ(samples[3].streamTimeAt, 0);  // and so does stream time
    EXPECT_EQ(g.renderer->SegmentStart(), 10 * kFrame);

    clock->Advance(2 * kFrame);
    ASSERT_TRUE(g.renderer->WaitForCount(6));
    EXPECT_EQ(g.renderer->Samples()[5].frame, 12);
    EXPECT_EQ(g.seeking->GetCurrentPosition(&position), S_OK);
    // Position is the segment start plus stream time: 10 + 2 = 12 frames.
    EXPECT_EQ(position, 12 * kFrame);
}

TEST(PlatformDShowGraph, CompleteOnlyAfterEveryRendererEnded)
{
    ManualClock* clock = new ManualClock;
    ComPtr<IReferenceClock> clockRef(clock->Clock());
    TinyGraph g(25);
    // A second, shorter chain in the same graph.
    auto* shortSource = new PushSource(5, &g.log, L"short source");
    auto* shortRenderer = new RecordingRenderer(&g.log, L"short renderer");
    ComPtr<IBaseFilter> shortSourceRef(shortSource), shortRendererRef(shortRenderer);
    ASSERT_EQ(g.graph->AddFilter(shortSourceRef, L"Short source"), S_OK);
    ASSERT_EQ(g.graph->AddFilter(shortRendererRef, L"Short renderer"), S_OK);
    ASSERT_EQ(g.graph->Connect(PinOf(shortSourceRef, PINDIR_OUTPUT), PinOf(shortRendererRef, PINDIR_INPUT)), S_OK);
    g.UseClock(clockRef);
    ASSERT_EQ(g.control->Run(), S_OK);
    clock->Advance(5 * kFrame);
    ASSERT_TRUE(shortRenderer->WaitForCount(5));
    // Polls for about five seconds, 1000 tries of 5 ms, because the end of stream may arrive after
    // the last sample has been counted.
    for (int i = 0; i < 1000 && shortRenderer->EndOfStreams() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(shortRenderer->EndOfStreams(), 1);
    EXPECT_FALSE(g.WaitForEvent(EC_COMPLETE, 100));
    // The clock now moves to 30 * kFrame, past the end of the longer chain at 25 * kFrame.
    clock->Advance(25 * kFrame);
    ASSERT_TRUE(g.renderer->WaitForCount(25));
    EXPECT_TRUE(g.WaitForEvent(EC_COMPLETE, 10000));
    EXPECT_FALSE(g.WaitForEvent(EC_COMPLETE, 100)); // once
}

TEST(PlatformDShowGraph, SampleCarryingNewMediaTypeReachesRenderer)
{
    TinyGraph g(6);
    g.UseClock(nullptr);
    // Frames 0 to 2 keep the first subtype and frames 3 to 5 have the second, which has to pass
    // through the transform to the renderer.
    g.source->ChangeTypeAt(3);
    ASSERT_EQ(g.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(g.events->WaitForCompletion(10000, &code), S_OK);
    std::vector<Rendered> samples = g.renderer->Samples();
    ASSERT_EQ(samples.size(), 6u);
    for (const Rendered& sample : samples)
        EXPECT_EQ(sample.subtype, sample.frame < 3 ? kSubtypeA : kSubtypeB) << sample.frame;
}
