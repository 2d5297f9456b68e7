/*
 * Exercises the switcher's pins, stream selection, seeking and blocking in a graph whose sources
 * and sink record what reaches them. Pin 0 is the output and the inputs follow from 1, so stream
 * index i belongs to pin i + 1. Where a test needs a special upstream filter, with a second pin, a
 * class id or a file name, it builds a PushSource by hand and connects it directly. Push runs on
 * the caller's thread and does not return while an input holds it, so the blocking test pushes
 * from two threads. Samples are sent once the output is connected and the graph is paused or
 * running.
 */
#include "switcher_support.h"

#include "com/ref_object.h"
#include "com/task_mem.h"
#include "dshow/errors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace switcher_test;
using Clock = std::chrono::steady_clock;

namespace {

// QueryPinInfo hands out a counted reference to the owning filter. It has to be released here, or
// the filter would outlive its test.
std::wstring PinName(IPin* pin)
{
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

// The parts of a stream's description that the tests compare. The defaults remain if the query
// fails.
struct StreamInfo {
    DWORD flags = 0;
    std::wstring name;
    DWORD channels = 0;
};

StreamInfo Info(IAMStreamSelect* select, LONG index)
{
    StreamInfo s;
    AM_MEDIA_TYPE* mt = nullptr;
    WCHAR* name = nullptr;
    if (FAILED(select->Info(index, &mt, &s.flags, nullptr, nullptr, &name, nullptr, nullptr)))
        return s;
    if (mt && mt->pbFormat)
        s.channels = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat)->nChannels;
    // The caller owns both the type and the name that Info returns. The channel count has to be
    // read before this call, which also frees the format block.
    DeleteMediaType(mt);
    s.name = name ? name : L"";
    // Freed after the text has been copied into s.name.
    CoTaskMemFree(name);
    return s;
}

TEST(StreamSwitcher, PinsNamesAndTheOneFreeInput)
{
    SwitchGraph g;
    // One unconnected input is kept ready. Connecting it adds the next, so two sources lead to
    // three inputs, four pins with the output.
    EXPECT_EQ(g.switcher->GetPinCount(), 2);
    EXPECT_EQ(PinName(g.switcher->GetPin(0)), L"Out");
    EXPECT_EQ(PinName(g.switcher->GetPin(1)), L"Channel 1");
    EXPECT_EQ(g.switcher->GetPin(2), nullptr);
    EXPECT_EQ(g.switcher->GetPin(-1), nullptr);
    ASSERT_TRUE(g.AddSource(PcmType(48000, 2, 16)));
    ASSERT_EQ(g.switcher->GetPinCount(), 3);
    EXPECT_EQ(PinName(g.switcher->GetPin(2)), L"Channel 2");
    ASSERT_TRUE(g.AddSource(PcmType(44100, 1, 16)));
    ASSERT_EQ(g.switcher->GetPinCount(), 4);
    EXPECT_EQ(PinName(g.switcher->GetPin(3)), L"Channel 3");
    EXPECT_FALSE(g.switcher->GetPin(3)->IsConnected());
    // The first input to be connected becomes the active one and stays so when a second source
    // arrives.
    EXPECT_EQ(g.switcher->GetActiveInput(), g.switcher->GetPin(1));

    DWORD count = 0;
    EXPECT_EQ(g.switcher->Count(nullptr), E_POINTER);
    ASSERT_EQ(g.switcher->Count(&count), S_OK);
    // The free input is not a stream, so the count is 2 and not 3.
    EXPECT_EQ(count, 2u);
    // Each input reports its own type.
    EXPECT_EQ(Info(g.switcher, 0).channels, 2u);
    EXPECT_EQ(Info(g.switcher, 1).channels, 1u);
    // The exclusive flag marks the active stream, while the inactive one reports 0.
    EXPECT_EQ(Info(g.switcher, 0).flags, static_cast<DWORD>(AMSTREAMSELECTINFO_EXCLUSIVE));
    EXPECT_EQ(Info(g.switcher, 1).flags, 0u);
    EXPECT_EQ(g.switcher->Info(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(g.switcher->Enable(5, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
    // A call without the enable flag is refused and must leave the selection as it was.
    EXPECT_EQ(g.switcher->Enable(1, 0), E_NOTIMPL);
    EXPECT_EQ(Info(g.switcher, 1).flags, 0u);
}

TEST(StreamSwitcher, CanBlockDependsOnTheUpstreamFilters)
{
    // A held input stops the thread that delivers to it. That is harmless on a branch of its own,
    // but a source with two pins may feed both from one thread, and holding one would starve the
    // other. The two class ids in the table may block in spite of a second pin.
    struct Case { CLSID clsid; bool twoPins; bool canBlock; const char* what; };
    const Case cases[] = {
        {GUID_NULL, false, true, "a branch of its own"},
        {GUID_NULL, true, false, "a splitter's branch"},
        {CLSID_AviSplitter, true, true, "the system AVI splitter"},
        {CLSID_BlockingSource, true, true, "the other trusted source"},
    };
    for (const Case& c : cases) {
        SwitchGraph g;
        auto* source = new PushSource(PcmType(48000, 2, 16), c.clsid);
        // The second pin is added before the connection, because CanBlock is read right after it.
        if (c.twoPins)
            source->AddSecondPin();
        source->NonDelegatingAddRef();
        g.sources.push_back(source);
        g.graph->AddFilter(source, L"Source");
        ASSERT_EQ(g.graph->ConnectDirect(source->Pin(), g.switcher->GetPin(1), nullptr), S_OK) << c.what;
        EXPECT_EQ(g.switcher->GetInputs()[0]->CanBlock(), c.canBlock) << c.what;
    }
}

TEST(StreamSwitcher, DisplayNamesAndTrustedPinConnection)
{
    // A single-pin source with a file gives the part of its path after the last slash or
    // backslash, and without a file the switcher's own pin name is used. A source with two pins
    // gives its pin's name, trailing space included, even though a file name is set.
    struct Case { std::wstring file; bool twoPins; CLSID clsid; std::wstring name; bool pinConnection; };
    const Case cases[] = {
        {L"", false, GUID_NULL, L"Channel 1", false},
        {L"C:\\media\\Film Night.mkv", false, GUID_NULL, L"Film Night.mkv", false},
        {L"/home/user/clips/tone.mp4", false, CLSID_PinConnectionTrusted, L"tone.mp4", true},
        {L"/home/user/clips/tone.mp4", true, GUID_NULL, L"Out ", false}, // a splitter's pin name
    };
    for (const Case& c : cases) {
        SwitchGraph g;
        auto* source = new PushSource(PcmType(48000, 2, 16), c.clsid);
        source->m_fileName = c.file;
        if (c.twoPins)
            source->AddSecondPin();
        source->NonDelegatingAddRef();
        g.sources.push_back(source);
        g.graph->AddFilter(source, L"Source");
        ASSERT_EQ(g.graph->ConnectDirect(source->Pin(), g.switcher->GetPin(1), nullptr), S_OK);
        EXPECT_EQ(Info(g.switcher, 0).name, c.name);
        com::ComPtr<IPinConnection> connection;
        // Whether the input offers IPinConnection depends on the class id of the filter connected
        // to it, so the query has to follow the connection.
        const HRESULT hr = g.switcher->GetPin(1)->QueryInterface(IID_IPinConnection, connection.AsVoid());
        EXPECT_EQ(SUCCEEDED(hr), c.pinConnection);
        if (connection)
            EXPECT_EQ(connection->IsEndPin(), S_OK);
    }
}

TEST(StreamSwitcher, OutputConnectsOnlyToAudioRenderers)
{
    SwitchGraph g;
    ASSERT_TRUE(g.AddSource(PcmType(48000, 2, 16)));
    // Another switcher's input is no renderer.
    HRESULT hr = S_OK;
    auto* other = new CAudioSwitcherFilter(nullptr, &hr);
    other->NonDelegatingAddRef();
    g.graph->AddFilter(other, L"Other");
    // CheckConnect tests the rule on the pin itself, ConnectDirect the way through the graph. Both
    // refusals must leave the output free, since ConnectOutput needs it below.
    EXPECT_EQ(g.switcher->GetOutputPin()->CheckConnect(other->GetPin(1)), E_FAIL);
    EXPECT_TRUE(FAILED(g.graph->ConnectDirect(g.switcher->GetOutputPin(), other->GetPin(1), nullptr)));
    g.graph->RemoveFilter(other);
    other->NonDelegatingRelease();
    EXPECT_EQ(g.ConnectOutput(), S_OK);
    // Its own output into one of its inputs is refused as well.
    EXPECT_EQ(static_cast<CStreamSwitcherInputPin*>(g.switcher->GetPin(2))->CheckConnect(g.switcher->GetOutputPin()),
              E_FAIL);
}

TEST(StreamSwitcher, SeekingFansOutAndAnswersWithTheActiveBranch)
{
    SwitchGraph g;
    PushSource* a = g.AddSource(PcmType(48000, 2, 16));
    PushSource* b = g.AddSource(PcmType(48000, 2, 16));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // The inactive branch fails from here on. It must still get the calls, but the answer stays
    // S_OK because the active branch's result is the one returned.
    b->m_seekResult = E_FAIL;
    auto seeking = com::QueryAs<IMediaSeeking>(static_cast<IPin*>(g.switcher->GetOutputPin()));
    ASSERT_TRUE(seeking);
    LONGLONG to = 20000000;
    EXPECT_EQ(seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(a->m_positions, std::vector<LONGLONG>{20000000});
    EXPECT_EQ(b->m_positions, std::vector<LONGLONG>{20000000});
    // A rate of 0 is refused before it reaches either branch, as the empty lists show.
    EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
    EXPECT_TRUE(a->m_rates.empty());
    EXPECT_TRUE(b->m_rates.empty());
    EXPECT_EQ(seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(b->m_rates, std::vector<double>{2.0});

    // With b active, its failure becomes the answer to the same calls.
    g.switcher->ActivateInput(static_cast<CStreamSwitcherInputPin*>(g.switcher->GetPin(2)));
    EXPECT_EQ(seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), E_FAIL);
    EXPECT_EQ(seeking->SetRate(1.0), E_FAIL);
    LONGLONG duration = 0;
    // Set after the change of input: 3 s in 100 ns units must come from b, not from a.
    b->m_duration = 30000000;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 30000000);

    // IMediaPosition is a second way to set the rate and must refuse 0 as well.
    auto position = com::QueryAs<IMediaPosition>(static_cast<IPin*>(g.switcher->GetOutputPin()));
    ASSERT_TRUE(position);
    EXPECT_EQ(position->put_Rate(0.0), E_INVALIDARG);
}

TEST(StreamSwitcher, EnablePausesSwitchesSeeksBackAndRuns)
{
    SwitchGraph g;
    PushSource* a = g.AddSource(PcmType(48000, 1, 16));
    PushSource* b = g.AddSource(PcmType(48000, 1, 16));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // The graph has to be running, so that there is a running state for Enable to restore.
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    // Starting the graph may already have caused flushes, so the count is compared with this value
    // and not with 0.
    const int flushesBefore = g.sink->Flushes();
    ASSERT_EQ(g.switcher->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(g.switcher->GetActiveInput(), g.switcher->GetPin(2));
    EXPECT_EQ(Info(g.switcher, 0).flags, 0u);
    EXPECT_EQ(Info(g.switcher, 1).flags, static_cast<DWORD>(AMSTREAMSELECTINFO_EXCLUSIVE));
    EXPECT_GT(g.sink->Flushes(), flushesBefore);
    // The graph was sought back to where it was, on every branch, and runs again.
    EXPECT_FALSE(a->m_positions.empty());
    EXPECT_FALSE(b->m_positions.empty());
    auto control = com::QueryAs<IMediaControl>(g.graph);
    // Starts as stopped, so a failed query cannot pass. GetState waits up to 1000 ms for a state
    // change still under way.
    OAFilterState state = State_Stopped;
    control->GetState(1000, &state);
    EXPECT_EQ(state, State_Running);

    // Only the active input's samples go on.
    const std::vector<int16_t> block(480, 1234);
    EXPECT_EQ(b->Push(block.data(), block.size() * 2), S_OK);
    // Nothing was pushed before, so the single sample at the sink is the one b just sent.
    EXPECT_EQ(g.sink->Samples().size(), 1u);
}

// Two producers on two inputs of their own (so both may block): the inactive one is held
// until a flush or a stop releases it, well within 100 ms.
TEST(StreamSwitcher, BlockedInactiveInputIsReleasedByFlushOrStop)
{
    for (const bool byFlush : {true, false}) {
        SwitchGraph g;
        PushSource* a = g.AddSource(PcmType(48000, 1, 16));
        PushSource* b = g.AddSource(PcmType(48000, 1, 16));
        ASSERT_TRUE(a && b);
        ASSERT_EQ(g.ConnectOutput(), S_OK);
        ASSERT_TRUE(g.switcher->GetInputs()[1]->CanBlock());
        ASSERT_TRUE(SUCCEEDED(g.Pause()));
        const std::vector<int16_t> block(480, 7);
        // Each push has a thread of its own, because the second is meant to be held. The futures
        // are declared after g and so are destroyed first; their destructors wait for the threads,
        // which keeps the graph alive as long as a push is using it.
        auto active = std::async(std::launch::async, [&] { return a->Push(block.data(), block.size() * 2); });
        auto blocked = std::async(std::launch::async, [&] { return b->Push(block.data(), block.size() * 2); });
        // The 10 s are just a bound for a hang; the delay that counts is measured further down.
        ASSERT_EQ(active.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(active.get(), S_OK);
        // Still held after a while.
        EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        // Taken before the releasing call, so the time that call needs counts towards the 100 ms.
        const auto released = Clock::now();
        if (byFlush)
            g.switcher->GetInputs()[1]->BeginFlush();
        else
            g.Stop();
        ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released);
        EXPECT_LT(took.count(), 100) << (byFlush ? "flush" : "stop");
        // The released push must report that its sample was not delivered, and the sink still
        // holds just the one from the active input.
        const HRESULT hr = blocked.get();
        EXPECT_TRUE(hr == S_FALSE || FAILED(hr)) << std::hex << hr;
        EXPECT_EQ(g.sink->Samples().size(), 1u);
        // Ends the flush begun above. After a stop there is no flush to end.
        if (byFlush)
            g.switcher->GetInputs()[1]->EndFlush();
    }
}

TEST(StreamSwitcher, InactiveInputThatCannotBlockRefusesSamples)
{
    SwitchGraph g;
    PushSource* a = g.AddSource(PcmType(48000, 1, 16));
    auto* b = new PushSource(PcmType(48000, 1, 16));
    // With two pins this source counts as a splitter's branch, so the input it feeds may not hold
    // its thread.
    b->AddSecondPin();
    b->NonDelegatingAddRef();
    g.sources.push_back(b);
    g.graph->AddFilter(b, L"Splitter-like");
    ASSERT_EQ(g.graph->ConnectDirect(b->Pin(), g.switcher->GetPin(2), nullptr), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    const std::vector<int16_t> block(480, 7);
    // Pushed first and on this thread: if the inactive input blocked, the test would hang here and
    // the push from a would not run. The refusal must also leave the active path working.
    EXPECT_EQ(b->Push(block.data(), block.size() * 2), E_FAIL);
    EXPECT_EQ(a->Push(block.data(), block.size() * 2), S_OK);
    auto pin = com::QueryAs<IStreamSwitcherInputPin>(static_cast<IPin*>(g.switcher->GetPin(2)));
    ASSERT_TRUE(pin);
    EXPECT_FALSE(pin->IsActive());
    EXPECT_EQ(g.sink->Samples().size(), 1u);
}

TEST(StreamSwitcher, OwnAllocatorTellsItsCallback)
{
    SwitchGraph g;
    ASSERT_TRUE(g.AddSource(PcmType(48000, 1, 16)));
    IMemAllocator* allocator = g.switcher->GetInputs()[0]->Allocator();
    ASSERT_TRUE(allocator);
    auto callback = com::QueryAs<IMemAllocatorCallbackTemp>(allocator);
    ASSERT_TRUE(callback);
    // Counts the calls the allocator makes when a sample comes back to it.
    struct Notify final : com::RefObject<IMemAllocatorNotifyCallbackTemp> {
        HRESULT NotifyRelease() override
        {
            ++count;
            return S_OK;
        }
        int count = 0;
    };
    auto* notify = new Notify();
    ASSERT_EQ(callback->SetNotify(notify), S_OK);
    IMediaSample* sample = nullptr;
    // An allocator hands out buffers only between Commit and Decommit, so this request fails
    // instead of waiting.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    LONG free = 0;
    ASSERT_EQ(callback->GetFreeCount(&free), S_OK);
    // The count after Commit serves as the reference, so the test does not depend on how many
    // buffers there are.
    const LONG all = free;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    callback->GetFreeCount(&free);
    EXPECT_EQ(free, all - 1);
    sample->Release();
    // Read straight after Release without any waiting, so the callback has to come from within
    // that call.
    EXPECT_EQ(notify->count, 1);
    // The allocator lets go of the callback before the test gives up its own reference, so it
    // cannot call an object that is gone.
    callback->SetNotify(nullptr);
    notify->Release();
    allocator->Decommit();
}

} // namespace
