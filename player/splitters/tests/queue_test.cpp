/*
 * Checks how packets are joined, held back and delivered on a splitter's output pins. The first
 * test works on a bare queue; the others go through Rig, which connects a FakeSplitter to sinks.
 * Closing a sink's gate stalls delivery at the first packet, so the queue count then changes only
 * through the test's own calls. Calls that are expected to wait run in std::async, and a 200 ms
 * timeout serves as proof that they are waiting. Gates must be closed before Run, and packets are
 * accepted only after it.
 */
#include "splitter_test_support.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace splitter_test;

// Makes a packet of the given size, one time unit long. An untimed packet gets NoTime at both
// ends, because NoTime + 1 would pass for a real stop time.
std::unique_ptr<Packet> MakePacket(REFERENCE_TIME start, size_t size, bool appendable = false)
{
    auto p = std::make_unique<Packet>();
    p->StartTime = start;
    p->StopTime = start == Packet::NoTime ? Packet::NoTime : start + 1;
    p->Appendable = appendable;
    p->resize(size, 0xAB);
    return p;
}

TEST(SplitterQueue, AppendableUntimedPacketsJoinATimedTail)
{
    struct Case {
        const char* name;
        bool tailTimed;
        bool haveTail;
        int expectedCount;
    };
    // A join leaves the count at 1. An untimed tail gives 2, and an empty queue has nothing to
    // join, so its single packet also gives 1.
    const Case cases[] = {
        {"behind a timed packet", true, true, 1},
        {"behind an untimed packet", false, true, 2},
        {"into an empty queue", false, false, 1},
    };
    for (const Case& c : cases) {
        CSplitterPacketQueue queue;
        if (c.haveTail)
            queue.Add(MakePacket(c.tailTimed ? 100 : Packet::NoTime, 10));
        queue.Add(MakePacket(Packet::NoTime, 7, true));
        EXPECT_EQ(queue.GetCount(), c.expectedCount) << c.name;
        // The byte total grows by 7 whether or not the packets join: 17 with a tail, 7 without.
        EXPECT_EQ(queue.GetSize(), (c.haveTail ? 10 : 0) + 7) << c.name;
    }
    // A discontinuity or a media type keeps the packet apart.
    CSplitterPacketQueue queue;
    queue.Add(MakePacket(0, 10));
    auto d = MakePacket(Packet::NoTime, 5, true);
    d->Discontinuity = TRUE;
    queue.Add(std::move(d));
    auto t = MakePacket(Packet::NoTime, 5, true);
    t->SetMediaType(MakeType(MEDIATYPE_Video, kSubtypeB));
    queue.Add(std::move(t));
    EXPECT_EQ(queue.GetCount(), 3);

    std::unique_ptr<Packet> head;
    ASSERT_TRUE(queue.Take(head));
    // The head still has its own 10 bytes, so neither 5-byte packet was merged into it. Taking it
    // lowers the total from 20 to 10.
    EXPECT_EQ(head->size(), 10u);
    EXPECT_EQ(queue.GetSize(), 10);
    // Puts a null packet in the way of RemoveAll, which must still bring both counts back to zero.
    queue.Add(nullptr);
    queue.RemoveAll();
    EXPECT_EQ(queue.GetCount(), 0);
    EXPECT_EQ(queue.GetSize(), 0);
    EXPECT_FALSE(queue.Take(head));
}

// A splitter in manual mode with its pins connected to sinks that hold samples back.
struct Rig {
    explicit Rig(std::vector<PinPlan> pins) : splitter(new FakeSplitter(std::move(pins)))
    {
        splitter->manual = true;
        EXPECT_EQ(splitter->BuildOutputPins(nullptr), S_OK);
        // There are two sinks, so at most two pins are connected, and fewer if the splitter has
        // fewer.
        for (size_t i = 0; i < 2 && i < static_cast<size_t>(splitter->GetQueueCount()); ++i)
            EXPECT_EQ(Connect(splitter->OutputPin(i), sinks[i]), S_OK);
    }
    // The gates open first, so that a sample held at a sink no longer blocks the thread delivering
    // it when the splitter is stopped. The pins are disconnected only once both sides have
    // stopped.
    ~Rig()
    {
        for (auto& s : sinks)
            s.OpenGate();
        splitter->Stop();
        for (size_t i = 0; i < 2; ++i) {
            sinks[i].Stop();
            if (i < static_cast<size_t>(splitter->GetQueueCount())) {
                // In DirectShow, Disconnect breaks only the side it is called on, so both pins
                // need the call.
                sinks[i].Input()->Disconnect();
                splitter->OutputPin(i)->Disconnect();
            }
        }
        splitter->NonDelegatingRelease();
    }
    // Pauses the sinks before the splitter, so they are ready when the first sample arrives. The
    // ASSERT leaves only this method on failure; the calling test goes on.
    void Run()
    {
        for (auto& s : sinks)
            s.Pause();
        ASSERT_EQ(splitter->Pause(), S_OK);
    }
    FakeSplitter* splitter;
    SinkFilter sinks[2];
};

TEST(SplitterQueue, LimitsOfOnePinAgainstTheFiltersJudgement)
{
    Rig rig({{1, MakeType(MEDIATYPE_Video, kSubtypeA)}});
    rig.sinks[0].CloseGate();
    rig.Run();
    CBaseSplitterOutputPin* pin = rig.splitter->OutputPin(0);
    // The first packet waits at the sink, so the queue then holds exactly what follows.
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(0, 4)), S_OK);
    ASSERT_TRUE(rig.sinks[0].WaitForBlocked());
    // The delivery thread has to take the first packet out before counting starts, or the counts
    // below would be off by one.
    while (pin->QueueCount() != 0)
        Sleep(1);

    // The filter would now refuse if asked. Accepted packets together with zero roomCalls show
    // that the pin decides alone up to its limit.
    rig.splitter->fakeRoom = false;
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(pin->EnqueuePacket(MakePacket(i + 1, 4)), S_OK);
    EXPECT_EQ(rig.splitter->roomCalls, 0);
    // Exactly 1000 queued: the next still goes in on the pin's own limit.
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(2000, 4)), S_OK);
    EXPECT_EQ(rig.splitter->roomCalls, 0);
    EXPECT_EQ(pin->QueueCount(), 1001);

    // Above the limit the filter decides.
    rig.splitter->fakeRoom = true;
    while (pin->QueueCount() < 1200)
        ASSERT_EQ(pin->EnqueuePacket(MakePacket(3000, 4)), S_OK);
    EXPECT_GT(rig.splitter->roomCalls, 0);
    // The call made at a count of 1500 still succeeds, so the loop ends with 1501 queued, just
    // past 1.5 * 1000.
    while (pin->QueueCount() <= 1500)
        ASSERT_EQ(pin->EnqueuePacket(MakePacket(4000, 4)), S_OK);

    // Past 1.5 times the limit nothing goes in, whatever the filter says; a flush
    // releases the waiting call, which drops its packet.
    auto blocked = std::async(std::launch::async, [pin] { return pin->EnqueuePacket(MakePacket(5000, 4)); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    pin->DeliverBeginFlush();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(blocked.get(), S_FALSE);
    EXPECT_EQ(pin->QueueCount(), 0);
    // Between the begin and the end of a flush the pin turns packets away with S_FALSE. It accepts
    // them again after DeliverEndFlush.
    EXPECT_EQ(pin->EnqueuePacket(MakePacket(6000, 4)), S_FALSE);
    rig.sinks[0].OpenGate();
    pin->DeliverEndFlush();
    EXPECT_EQ(pin->EnqueuePacket(MakePacket(7000, 4)), S_OK);
}

TEST(SplitterQueue, AFullPinWaitsUnlessAnotherActivePinIsShort)
{
    // The real judgement: a video pin over its limit may go on only while the audio pin
    // holds fewer than 100 packets.
    Rig rig({{1, MakeType(MEDIATYPE_Video, kSubtypeA)}, {2, MakeType(MEDIATYPE_Audio, kSubtypeA)}});
    rig.sinks[0].CloseGate();
    rig.sinks[1].CloseGate();
    rig.Run();
    CBaseSplitterOutputPin* video = rig.splitter->OutputPin(0);
    CBaseSplitterOutputPin* audio = rig.splitter->OutputPin(1);
    // The filter's judgement compares the pins given here, so both must be listed for audio to
    // affect video.
    rig.splitter->SetActivePins({video, audio});
    for (CBaseSplitterOutputPin* pin : {video, audio})
        ASSERT_EQ(pin->EnqueuePacket(MakePacket(0, 4)), S_OK);
    ASSERT_TRUE(rig.sinks[0].WaitForBlocked());
    ASSERT_TRUE(rig.sinks[1].WaitForBlocked());
    while (video->QueueCount() != 0 || audio->QueueCount() != 0)
        Sleep(1);

    // 300-byte packets: 1200 of them are well fed by both counts.
    while (video->QueueCount() < 1200)
        ASSERT_EQ(video->EnqueuePacket(MakePacket(1, 300)), S_OK);
    EXPECT_GT(rig.splitter->roomCalls, 0);

    // Audio well fed (100 packets, 256 KiB): video waits.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(audio->EnqueuePacket(MakePacket(1, 2622)), S_OK);
    auto blocked = std::async(std::launch::async, [video] { return video->EnqueuePacket(MakePacket(2, 300)); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // A subtitle-like sparse pin would not count; here the audio pin is emptied instead.
    audio->DeliverBeginFlush();
    audio->DeliverEndFlush();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Video was not flushed itself, so its waiting packet is queued and the call returns S_OK,
    // unlike the S_FALSE of a flushed pin.
    EXPECT_EQ(blocked.get(), S_OK);
    EXPECT_EQ(rig.splitter->GetDeliveryPriority(), static_cast<DWORD>(-1));
}

TEST(SplitterQueue, SparsePinsNeverHoldOthersBack)
{
    Rig rig({{1, MakeType(MEDIATYPE_Video, kSubtypeA)}, {3, MakeType(MEDIATYPE_Subtitle, kSubtypeA)}});
    rig.sinks[0].CloseGate();
    rig.Run();
    CBaseSplitterOutputPin* video = rig.splitter->OutputPin(0);
    CBaseSplitterOutputPin* subtitle = rig.splitter->OutputPin(1);
    EXPECT_TRUE(subtitle->IsDiscontinuousStream());
    EXPECT_FALSE(video->IsDiscontinuousStream());
    rig.splitter->SetActivePins({video, subtitle});
    ASSERT_EQ(video->EnqueuePacket(MakePacket(0, 4)), S_OK);
    ASSERT_TRUE(rig.sinks[0].WaitForBlocked());
    while (video->QueueCount() != 0)
        Sleep(1);
    // The subtitle pin holds nothing, yet counts as fed: video stops at its own limit.
    while (video->QueueCount() <= 1000)
        ASSERT_EQ(video->EnqueuePacket(MakePacket(1, 300)), S_OK);
    auto blocked = std::async(std::launch::async, [video] { return video->EnqueuePacket(MakePacket(2, 300)); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    video->DeliverBeginFlush();
    // The flush of the video pin ends the wait, and get() blocks until the call has returned.
    EXPECT_EQ(blocked.get(), S_FALSE);
}

TEST(SplitterQueue, DeliveredSamplesCarryTimesFlagsAndTypes)
{
    Rig rig({{1, MakeType(MEDIATYPE_Video, kSubtypeA)}});
    rig.Run();
    CBaseSplitterOutputPin* pin = rig.splitter->OutputPin(0);
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(Packet::NoTime, 0)), S_OK); // empty: dropped
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(-5000, 8)), S_OK);           // before the segment
    auto typed = MakePacket(20000000, 8);
    typed->SetMediaType(MakeType(MEDIATYPE_Video, kSubtypeB));
    ASSERT_EQ(pin->EnqueuePacket(std::move(typed)), S_OK);
    // Both samples must arrive before the rate changes, or their times could be scaled too and
    // -5000 would come out as -2500.
    ASSERT_TRUE(rig.sinks[0].WaitForSamples(2));
    ASSERT_EQ(rig.splitter->SetRate(2.0), S_OK);
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(10000000, 8)), S_OK);
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(Packet::NoTime, 20000)), S_OK); // regrows the buffer
    // A null packet marks the end of the stream; the sink reports it after the samples queued
    // before it.
    ASSERT_EQ(pin->EnqueuePacket(nullptr), S_OK);
    ASSERT_TRUE(rig.sinks[0].WaitForEndOfStream());

    auto samples = rig.sinks[0].Samples();
    // Five packets went in and four samples come out, as the empty one is dropped. Index 0 is
    // therefore the packet at -5000.
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_TRUE(samples[0].preroll);
    EXPECT_EQ(samples[0].start, -5000);
    EXPECT_TRUE(samples[1].typeChanged);
    // The test does not mark this packet as a discontinuity, yet expects the flag on the sample
    // that brings the new type.
    EXPECT_TRUE(samples[1].discontinuity);
    EXPECT_EQ(samples[1].subtype, kSubtypeB);
    // The start time is divided by the rate: 10000000 / 2.0.
    EXPECT_EQ(samples[2].start, 5000000); // rate 2.0
    EXPECT_FALSE(samples[3].timed);
    EXPECT_EQ(samples[3].data.size(), 20000u);
    // Only the new type is accepted from now on.
    CMediaType a = MakeType(MEDIATYPE_Video, kSubtypeA), b = MakeType(MEDIATYPE_Video, kSubtypeB);
    EXPECT_EQ(pin->CheckMediaType(&a), E_INVALIDARG);
    EXPECT_EQ(pin->CheckMediaType(&b), S_OK);
}

TEST(SplitterQueue, BitRatesAndTheStartUpFlush)
{
    Rig rig({{1, MakeType(MEDIATYPE_Audio, kSubtypeA)}});
    rig.Run();
    CBaseSplitterOutputPin* pin = rig.splitter->OutputPin(0);
    // 1000 bytes over two seconds of stream time: 4000 bit/s.
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(0, 1000)), S_OK);
    ASSERT_EQ(pin->EnqueuePacket(MakePacket(20000000, 1000)), S_OK);
    ASSERT_EQ(pin->EnqueuePacket(nullptr), S_OK);
    ASSERT_TRUE(rig.sinks[0].WaitForEndOfStream());
    // The second packet only closes the two-second span, so its own bytes do not count: 1000 * 8 /
    // 2 = 4000. Counting both packets would give 8000.
    EXPECT_EQ(pin->GetCurrentBitRate(), 4000u);
    EXPECT_EQ(pin->GetAverageBitRate(), 4000u);
    // The delivery thread flushed downstream once as it started.
    EXPECT_EQ(rig.sinks[0].Flushes(), 1);
}

// Run is not called here, so no delivery thread exists. Packets and segments are then answered
// with S_FALSE, which is a success code in COM, so a check with FAILED would not catch it.
TEST(SplitterQueue, PinAnswersWithoutDeliveryThread)
{
    Rig rig({{1, MakeType(MEDIATYPE_Video, kSubtypeA)}});
    CBaseSplitterOutputPin* pin = rig.splitter->OutputPin(0);
    EXPECT_EQ(pin->EnqueuePacket(MakePacket(0, 4)), S_FALSE);
    EXPECT_EQ(pin->DeliverNewSegment(0, 10, 1.0), S_FALSE);
    CMediaType type;
    // The pin offers one type, at index 0. A negative index is an error, while an index past the
    // end is the normal end of the enumeration.
    EXPECT_EQ(pin->GetMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(pin->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    IBitRateInfo* rates = nullptr;
    ASSERT_EQ(pin->QueryInterface(IID_IBitRateInfo, reinterpret_cast<void**>(&rates)), S_OK);
    EXPECT_EQ(rates->GetAverageBitRate(), 0u);
    // QueryInterface added a reference, which has to be given back before the Rig takes the
    // splitter down.
    rates->Release();
}

} // namespace
