/*
 * Drives a fake splitter through its COM interfaces and checks return codes, pin and track
 * bookkeeping, playlist loading, chapters and behaviour under threads. The static tests use a bare
 * splitter in a holder; the streaming ones connect its two output pins to sinks, start both sides
 * and judge by the samples, flushes and segments the sinks recorded. Calls that join worker
 * threads, such as Stop, go through a deadline helper in the fixture's teardown and the deadlock
 * test, since a hang there is itself the fault being looked for. Track numbers (1 and 2) and pin
 * indexes (0 and 1) are different things throughout.
 */
#include "splitter_test_support.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

namespace {

using namespace splitter_test;

// REFERENCE_TIME counts units of 100 ns, so ten million of them make a second.
constexpr REFERENCE_TIME kSecond = 10000000;

// Drops the test's reference when the scope ends, also when a failed ASSERT returns early. The
// pointer is raw, so a copy of the holder would release the same splitter a second time.
struct SplitterHolder {
    explicit SplitterHolder(FakeSplitter* s) : splitter(s) {}
    ~SplitterHolder() { splitter->NonDelegatingRelease(); }
    FakeSplitter* operator->() const { return splitter; }
    FakeSplitter* splitter;
};

// The first member is the track number that packets and scripts name. Index 0 is therefore track 1
// and index 1 is track 2.
std::vector<PinPlan> TwoPins()
{
    return {{1, MakeType(MEDIATYPE_Video, kSubtypeA)}, {2, MakeType(MEDIATYPE_Audio, kSubtypeA)}};
}

// Runs `what` and fails the whole binary rather than hanging when it does not return.
template <class F> auto WithinPatience(F what, const char* label)
{
    // The launch policy forces a real thread; with the default policy the call could be deferred
    // and wait_for would never report ready.
    auto result = std::async(std::launch::async, what);
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << label << " did not return: deadlock";
        std::fflush(nullptr);
        // Leaving by return or exception would destroy the future, and the destructor of a future
        // from std::async waits for its task, so the hang would come back. _Exit runs no
        // destructors, and the flush before it keeps the failure text from being lost.
        std::_Exit(1);
    }
    return result.get();
}

TEST(BaseSplitter, SeekingCapabilitiesAndFormats)
{
    SplitterHolder s(new FakeSplitter(TwoPins()));
    struct Case {
        DWORD asked;
        HRESULT result;
    };
    // The supported set is 0x37. Bit 0x1 lies inside it and 0x8 outside, so 0x9 is only partly met
    // and gives S_FALSE, while 0x8 alone gives E_FAIL. Asking for nothing counts as met.
    for (Case c : {Case{0x1, S_OK}, Case{0x8, E_FAIL}, Case{0x9, S_FALSE}, Case{0, S_OK}, Case{0x37, S_OK}}) {
        // The call takes a pointer to the mask, so it gets a copy and the case keeps its value for
        // the failure message.
        DWORD caps = c.asked;
        EXPECT_EQ(s->CheckCapabilities(&caps), c.result) << c.asked;
    }
    EXPECT_EQ(s->CheckCapabilities(nullptr), E_POINTER);
    DWORD caps = 0;
    s->GetCapabilities(&caps);
    EXPECT_EQ(caps, 0x37u);
    EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    EXPECT_EQ(s->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
    // A rate must be greater than zero; stopping and reverse play are both refused.
    EXPECT_EQ(s->SetRate(0), E_INVALIDARG);
    EXPECT_EQ(s->SetRate(-1), E_INVALIDARG);
    LONGLONG v = 0;
    EXPECT_EQ(s->GetCurrentPosition(&v), E_NOTIMPL);
    EXPECT_EQ(s->GetDuration(nullptr), E_POINTER);
    EXPECT_EQ(s->GetPreroll(&v), S_OK);
}

TEST(BaseSplitter, PinsInterfacesAndQueues)
{
    SplitterHolder s(new FakeSplitter(TwoPins()));
    IFileSourceFilter* source = nullptr;
    // Built without the source flag, the splitter reads through an input pin and so does not offer
    // file loading.
    EXPECT_EQ(s->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)), E_NOINTERFACE);
    ASSERT_EQ(s->BuildOutputPins(nullptr), S_OK);
    // Two outputs and the input. The input is numbered after the outputs, which puts it at index 2
    // and makes 3 the first index out of range.
    EXPECT_EQ(s->GetPinCount(), 3);
    CBasePin* input = s->GetPin(2);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(std::wstring(input->Name()), L"Input");
    EXPECT_EQ(s->GetPin(3), nullptr);
    EXPECT_EQ(s->GetQueueCount(), 2);
    int packets = -1, bytes = -1;
    EXPECT_EQ(s->GetQueueStatus(0, &packets, &bytes), S_FALSE); // not connected
    // Only output pins have queues, so index 2 is refused here although GetPin accepts it.
    EXPECT_EQ(s->GetQueueStatus(2, &packets, &bytes), E_INVALIDARG);
    for (REFIID iid : {IID_IMediaSeeking, IID_IAMOpenProgress, IID_IAMMediaContent, IID_IAMExtendedSeeking,
                       IID_IKeyFrameInfo, IID_IBufferInfo, IID_IPropertyBag, IID_IPropertyBag2, IID_IDSMPropertyBag,
                       IID_IDSMResourceBag, IID_IDSMChapterBag}) {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(s->QueryInterface(iid, reinterpret_cast<void**>(&unknown)), S_OK);
        // A failed query is recorded but does not end the loop, so the pointer can still be null
        // here.
        if (unknown)
            unknown->Release();
    }
    UINT count = 0;
    EXPECT_EQ(s->GetKeyFrameCount(&count), E_NOTIMPL);
    EXPECT_EQ(s->RegisterOutputPin(9, nullptr), E_INVALIDARG);
    // No pin has track 7, so there is nothing to move.
    EXPECT_EQ(s->ReassignOutputPin(7, 8, nullptr), E_FAIL);
    // The pin keeps its place and changes its track number: afterwards it is found under 8 and no
    // longer under 2. The null type means no format change goes with it.
    EXPECT_EQ(s->ReassignOutputPin(2, 8, nullptr), S_OK);
    EXPECT_EQ(s->FindOutputPin(2), nullptr);
    EXPECT_NE(s->FindOutputPin(8), nullptr);

    LONGLONG total = 0, current = 0;
    EXPECT_EQ(s->QueryProgress(&total, &current), S_OK);
    EXPECT_EQ(total, 100);
    EXPECT_EQ(current, 100);
    s->SetProperty(L"TITL", L"A");
    s->SetProperty(L"TITL", L"B");
    BSTR title = nullptr;
    ASSERT_EQ(s->get_Title(&title), S_OK);
    EXPECT_EQ(std::wstring(title), L"B");
    SysFreeString(title);
    BSTR author = nullptr;
    // A property that was never set gives E_FAIL, while a getter that is not supported gives
    // E_NOTIMPL.
    EXPECT_EQ(s->get_AuthorName(&author), E_FAIL);
    EXPECT_EQ(s->get_BaseURL(&author), E_NOTIMPL);
}

TEST(BaseSplitter, LoadsAPlaylistAsOneSourceWithItsChapters)
{
    testing_env::TempFolder folder;
    std::wstring parts[2];
    for (int i = 0; i < 2; ++i) {
        std::string path = (folder.Path() / ("part" + std::to_string(i) + ".m2ts")).string();
        std::ofstream(path, std::ios::binary) << std::string(i == 0 ? 100 : 50, 'x');
        // Widening char by char is right only for ASCII paths.
        parts[i] = std::wstring(path.begin(), path.end());
    }
    SplitterHolder s(new FakeSplitter(TwoPins(), /*source*/ true));
    // Two items of five seconds each, so the second starts at 5 s on the joined timeline.
    s->playlist = {{parts[0], 0, 5 * kSecond}, {parts[1], 0, 5 * kSecond}};
    // The mark whose second value is 2 yields no chapter, which leaves two of the three. The last
    // mark's 6 s is already a time on the joined timeline and comes back unchanged.
    s->marks = {{0, 1, 0, 0, 0}, {0, 2, 3 * kSecond, 0, 0}, {1, 1, 6 * kSecond, 0, 0}};
    EXPECT_EQ(s->GetPinCount(), 0);
    IFileSourceFilter* source = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)), S_OK);
    ASSERT_EQ(source->Load(L"playlist.mpls", nullptr), S_OK);
    // 100 bytes and 50 bytes: both parts were opened and joined into one source.
    EXPECT_EQ(s->builtLength, 150);
    // A source has no input pin, so only the two outputs are counted.
    EXPECT_EQ(s->GetPinCount(), 2);
    LPWSTR name = nullptr;
    ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"playlist.mpls");
    CoTaskMemFree(name);

    LONG markers = 0;
    s->get_MarkerCount(&markers);
    ASSERT_EQ(markers, 2);
    const wchar_t* names[] = {L"Chapter 1", L"Chapter 2"};
    const double times[] = {0, 6};
    // Markers are numbered from 1, the arrays from 0.
    for (LONG m = 1; m <= 2; ++m) {
        BSTR text = nullptr;
        ASSERT_EQ(s->GetMarkerName(m, &text), S_OK);
        EXPECT_EQ(std::wstring(text), names[m - 1]);
        SysFreeString(text);
        double seconds = -1;
        ASSERT_EQ(s->GetMarkerTime(m, &seconds), S_OK);
        EXPECT_EQ(seconds, times[m - 1]);
    }
    // Marker 3 does not exist either, so this also fixes the order of the checks: the pointer
    // comes before the range.
    EXPECT_EQ(s->GetMarkerTime(3, nullptr), E_POINTER);
    double seconds = 0;
    EXPECT_EQ(s->GetMarkerTime(3, &seconds), E_FAIL);
    LONG capabilities = 0;
    s->get_ExSeekCapabilities(&capabilities);
    EXPECT_EQ(capabilities, 5);
    source->Release();
}

TEST(BaseSplitter, CurrentMarkerFollowsThePosition)
{
    SplitterHolder s(new FakeSplitter(TwoPins()));
    s->AppendChapter(2 * kSecond, L"two");
    s->AppendChapter(4 * kSecond, L"four");
    LONG marker = 0;
    EXPECT_EQ(s->get_CurrentMarker(&marker), E_FAIL); // position 0: before the first
    // Exactly the second chapter's time: a chapter already counts as current at its own start.
    LONGLONG at = 4 * kSecond;
    ASSERT_EQ(s->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(s->get_CurrentMarker(&marker), S_OK);
    EXPECT_EQ(marker, 2);
}

TEST(BaseSplitter, AFailedLoadLeavesNoNameAndNoPins)
{
    SplitterHolder s(new FakeSplitter(TwoPins(), true));
    EXPECT_EQ(s->Load(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(s->Load(L"/nonexistent/file.ts", nullptr), E_FAIL);
    LPWSTR name = nullptr;
    // Asking for the name still succeeds after a failed load, and returns an empty string that the
    // caller has to free.
    ASSERT_EQ(s->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"");
    CoTaskMemFree(name);
    EXPECT_EQ(s->GetPinCount(), 0);
}

// A running splitter with two pins connected to sinks.
struct Running {
    // Only builds and connects. Nothing streams until Start, so a test can set the script, gates
    // and sink flags in between. The checks are EXPECT because ASSERT cannot return from a
    // constructor.
    explicit Running(bool endless = true) : s(new FakeSplitter(TwoPins()))
    {
        s->endless = endless;
        EXPECT_EQ(s->BuildOutputPins(nullptr), S_OK);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Connect(s->OutputPin(static_cast<size_t>(i)), sinks[i]), S_OK);
    }
    void Start()
    {
        // Downstream goes first, so the sinks can already take samples when the splitter's threads
        // begin to deliver.
        for (auto& sink : sinks)
            sink.Pause();
        ASSERT_EQ(s->Pause(), S_OK);
    }
    ~Running()
    {
        // The splitter stops before the sinks, and everything is stopped before the pins are
        // parted, because CBasePin refuses to disconnect while its filter is active.
        WithinPatience([this] { return s->Stop(); }, "Stop");
        for (int i = 0; i < 2; ++i) {
            sinks[i].Stop();
            sinks[i].Input()->Disconnect();
            s->OutputPin(static_cast<size_t>(i))->Disconnect();
        }
    }
    // Declared before the splitter so that the sinks are destroyed after it.
    SinkFilter sinks[2];
    SplitterHolder s;
};

IMediaSeeking* Seeking(CBaseSplitterOutputPin* pin)
{
    return static_cast<IMediaSeeking*>(pin);
}

TEST(BaseSplitter, SeeksFromSeveralPinsRunOnceAndRestartTheSegment)
{
    Running r;
    // Held at the sinks, the demux thread stops once the queues are full, and with it the
    // current position.
    r.sinks[0].CloseGate();
    r.sinks[1].CloseGate();
    r.Start();
    // Polls for at least 30 seconds before giving up; the assertion below then tells a full queue
    // from a timeout.
    for (int i = 0; i < 30000 && r.s->OutputPin(1)->QueueCount() <= 1500; ++i)
        Sleep(1);
    ASSERT_GT(r.s->OutputPin(1)->QueueCount(), 1500);
    // Starting the stream counts as the first seek.
    ASSERT_EQ(r.s->Seeks().size(), 1u);
    LONGLONG current = 0, stop = 0;
    r.s->GetPositions(&current, &stop);
    // To the position it already has: nothing.
    r.s->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
    EXPECT_EQ(r.s->Seeks().size(), 1u);
    r.sinks[0].OpenGate();
    r.sinks[1].OpenGate();
    LONGLONG to = 5 * kSecond;
    LONGLONG end = 10 * kSecond;
    Seeking(r.s->OutputPin(0))->SetPositions(&to, AM_SEEKING_AbsolutePositioning, &end, AM_SEEKING_AbsolutePositioning);
    EXPECT_EQ(r.s->Seeks().size(), 2u);
    // Let playback move past the target, so it is no longer the current position.
    r.sinks[0].ClearSamples();
    ASSERT_TRUE(r.sinks[0].WaitForSamples(3));
    // The same target through the second pin is the same request.
    Seeking(r.s->OutputPin(1))->SetPositions(&to, AM_SEEKING_AbsolutePositioning, &end, AM_SEEKING_AbsolutePositioning);
    // A target is shared between pins: the second pin had not asked for it yet, so its request is
    // taken as an echo of the one already served. A pin that repeats its own request means it, as
    // the next step shows.
    EXPECT_EQ(r.s->Seeks().size(), 2u);
    // Through the first pin again it seeks again.
    r.sinks[0].ClearSamples();
    Seeking(r.s->OutputPin(0))->SetPositions(&to, AM_SEEKING_AbsolutePositioning, &end, AM_SEEKING_AbsolutePositioning);
    EXPECT_EQ(r.s->Seeks().size(), 3u);
    EXPECT_EQ(r.s->Seeks().back(), to);

    // After the seek each track's first sample is a discontinuity, timed from the new start.
    // The seek flushes before it returns: what the sink took after that flush is the new
    // segment, however far playback has already run.
    const int flushes = r.sinks[0].Flushes();
    ASSERT_TRUE(r.sinks[0].WaitForSamplesAfterFlush(flushes, 2));
    std::vector<Received> samples;
    for (const Received& sample : r.sinks[0].Samples())
        if (sample.flushesBefore >= flushes)
            samples.push_back(sample);
    ASSERT_GE(samples.size(), 2u);
    // Sample times are relative to the segment: the packet at 5 s arrives as 0.
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_FALSE(samples[1].discontinuity);
    EXPECT_EQ(r.sinks[1].Segments().back(), to);

    // Only a stop: the pass runs again from the current position.
    LONGLONG newStop = 8 * kSecond;
    r.s->SetPositions(nullptr, AM_SEEKING_NoPositioning, &newStop, AM_SEEKING_AbsolutePositioning);
    ASSERT_EQ(r.s->Seeks().size(), 4u);
    LONGLONG stopNow = 0;
    r.s->GetPositions(nullptr, &stopNow);
    EXPECT_EQ(stopNow, newStop);
}

TEST(BaseSplitter, InactiveStreamsAndUnknownTracksGetNothing)
{
    Running r(false);
    // Both flags are set before Start, so the stream is already inactive when the first packet is
    // routed.
    r.sinks[1].exposeSwitcher = true;
    r.sinks[1].switcherActive = false; // an audio switcher with another input selected
    for (int i = 0; i < 3; ++i) {
        r.s->script.push_back({1, i * kSecond});
        r.s->script.push_back({2, i * kSecond});
        r.s->script.push_back({7, i * kSecond}); // no pin
    }
    r.Start();
    ASSERT_TRUE(r.sinks[0].WaitForEndOfStream());
    EXPECT_EQ(r.sinks[0].Samples().size(), 3u);
    EXPECT_TRUE(r.sinks[1].Samples().empty());
    // An inactive stream is spared the end of stream too, not just the samples.
    EXPECT_EQ(r.sinks[1].EndOfStreams(), 0);
}

TEST(BaseSplitter, PendingTypeTravelsWithTheNextPacket)
{
    Running r(false);
    r.s->script = {{5, 0}};
    // The first two arguments are track numbers but OutputPin takes an index, so the video pin
    // moves to track 5 and is given the audio pin's type, which is sure to differ from its own.
    ASSERT_EQ(r.s->ReassignOutputPin(1, 5, &r.s->OutputPin(1)->CurrentMediaType()), S_OK);
    r.Start();
    ASSERT_TRUE(r.sinks[0].WaitForEndOfStream());
    auto samples = r.sinks[0].Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(samples[0].typeChanged);
    EXPECT_TRUE(samples[0].discontinuity);
}

TEST(BaseSplitter, SeeksAndStopsNeverWaitForADownstreamThatCallsBack)
{
    // The downstream filter queries the splitter's pin while it handles samples, flushes
    // and new segments; seeks and stops on the application's thread hold the filter lock
    // while they wait for the demux and delivery threads.
    Running r;
    // Atomic because the sinks call back from the splitter's threads while the test thread reads
    // it.
    std::atomic<int> calls{0};
    for (auto& sink : r.sinks) {
        sink.callBack = [&calls](IPin* upstream) {
            IMediaSeeking* seeking = nullptr;
            if (upstream && SUCCEEDED(upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
                LONGLONG value = 0, other = 0;
                double rate = 0;
                // If one of these queries waited for the filter lock, it would block the very
                // thread that the seek or stop holding that lock is waiting for.
                seeking->GetDuration(&value);
                seeking->GetRate(&rate);
                seeking->GetPositions(&value, &other);
                seeking->GetAvailable(&value, &other);
                seeking->GetStopPosition(&value);
                seeking->Release();
                ++calls;
            }
        };
    }
    r.Start();
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(r.sinks[round % 2].WaitForSamples(1));
        // A new target each round, from 1 s to 20 s, so that no seek is dropped as a repeat.
        LONGLONG to = (round + 1) * kSecond;
        WithinPatience(
            [&] { return Seeking(r.s->OutputPin(round % 2))->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, 0); },
            "SetPositions");
        r.sinks[round % 2].ClearSamples();
        // Rounds 4, 9, 14 and 19 also stop and restart the stream.
        if (round % 5 == 4) {
            WithinPatience([&] { return r.s->Stop(); }, "Stop");
            ASSERT_EQ(WithinPatience([&] { return r.s->Pause(); }, "Pause"), S_OK);
        }
    }
    // Without this the test would pass even if the sinks had never called back.
    EXPECT_GT(calls.load(), 0);
}

TEST(BaseSplitter, ForwardPacketDropsWhatHasNoActivePin)
{
    SplitterHolder s(new FakeSplitter(TwoPins()));
    s->manual = true;
    ASSERT_EQ(s->BuildOutputPins(nullptr), S_OK);
    auto packet = std::make_unique<Packet>();
    packet->Track = 9;
    // S_FALSE rather than an error: the packet is dropped and demuxing can go on. Ownership has
    // moved into the call, so the next check needs a new packet.
    EXPECT_EQ(s->ForwardPacket(std::move(packet)), S_FALSE);
    packet = std::make_unique<Packet>();
    packet->Track = 1; // a pin, but not connected
    EXPECT_EQ(s->ForwardPacket(std::move(packet)), S_FALSE);
}

} // namespace
