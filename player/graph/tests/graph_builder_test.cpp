// The graph builder with fake filters: connection search, rendering, dead ends, guards.
#include "fake_filters.h"
#include "graph/fg_manager.h"
#include "graph/renderer_controls.h"
#include "com/ref_object.h"
#include "mf/mfobjects.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using com::ComPtr;
using namespace graph_test;

const GUID kVideo = MEDIATYPE_Video;
const GUID kStream = MEDIATYPE_Stream;

// A bare graph builder (no own filters) with its own reference.
class PlayerGraph : public testing_env::TempFolderTest {
protected:
    void SetUp() override
    {
        // The test owns one reference to the manager itself, taken and given back through the
        // non-delegating calls, so the pairing with TearDown holds whatever the aggregated
        // interfaces do.
        m_manager = new CFGManager();
        m_manager->NonDelegatingAddRef();
    }
    void TearDown() override { m_manager->NonDelegatingRelease(); }
    IBaseFilter* Add(const FilterPlan& plan)
    {
        // Attach takes over the reference that MakeFakeFilter returns instead of adding one. When
        // `f` goes out of scope the graph's reference keeps the filter alive, so the returned raw
        // pointer is good until the filter is removed.
        ComPtr<IBaseFilter> f = ComPtr<IBaseFilter>::Attach(MakeFakeFilter(plan));
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(SUCCEEDED(m_manager->AddFilter(f, plan.name.c_str())));
        return f.Get(); // the graph holds it
    }
    IPin* Pin(IBaseFilter* f, const wchar_t* name)
    {
        IPin* pin = nullptr;
        // FindPin hands out a counted reference, or leaves `pin` null when no pin has that name;
        // the raw pointer returned must not outlive its filter.
        f->FindPin(name, &pin);
        if (pin)
            pin->Release(); // the filter holds it
        return pin;
    }
    // Registers a filter the connection search may create on demand, unlike Add, which puts one
    // into the graph at once. Tests keep the returned description to read its `created` count.
    FakeDescription* Transform(FilterPlan plan, uint64_t merit = MeritPreferred)
    {
        auto* d = new FakeDescription(std::move(plan), merit);
        m_manager->m_transform.push_back(d);
        return d;
    }
    CFGManager* m_manager = nullptr;
};

FilterPlan Source(std::vector<PinPlan> outputs)
{
    return {TestClsid(1), L"Source", std::move(outputs)};
}

FilterPlan Renderer(int n, std::vector<GUID> accepts)
{
    // `n` goes into both the class and the name, so renderers of one test stay distinct: 1 gives
    // TestClsid(101) and "Renderer 1". There is one input pin and no output, so a chain ends here.
    return {TestClsid(100 + n), L"Renderer " + std::to_wstring(n), {{L"In", false, std::move(accepts)}}};
}

TEST_F(PlayerGraph, ConnectDirectGuardsCirclesAndRepeatedClasses)
{
    // A and C share class 10 on purpose. The empty accept lists do not refuse the offered type, as
    // the first connection shows, so the two refusals after it come from the guards and not from
    // the media type.
    IBaseFilter* a = Add({TestClsid(10), L"A", {{L"In", false, {}}, {L"Out", true, {kVideo, Sub("TSTA")}}}});
    IBaseFilter* b = Add({TestClsid(11), L"B", {{L"In", false, {}}, {L"Out", true, {kVideo, Sub("TSTA")}}}});
    IBaseFilter* c = Add({TestClsid(10), L"C", {{L"In", false, {}}}});
    ASSERT_EQ(m_manager->ConnectDirect(Pin(a, L"Out"), Pin(b, L"In"), nullptr), S_OK);
    // A already feeds B, so this link would close the loop A, B, A.
    EXPECT_EQ(m_manager->ConnectDirect(Pin(b, L"Out"), Pin(a, L"In"), nullptr), VFW_E_CIRCULAR_GRAPH);
    // C has A's class, and A is upstream of B.
    EXPECT_EQ(m_manager->ConnectDirect(Pin(b, L"Out"), Pin(c, L"In"), nullptr), VFW_E_CANNOT_CONNECT);
}

TEST_F(PlayerGraph, RenderResultsAndHiddenPins)
{
    struct Case {
        std::vector<PinPlan> outputs;
        HRESULT expected;
    };
    // In order: one pin of two renders, the sole pin renders, the sole pin is skipped for the
    // leading "~" in its name, and the sole pin finds no taker. A skipped pin is no failure, hence
    // S_FALSE and not an error.
    const Case cases[] = {
        {{{L"Video", true, {kVideo, Sub("TSTA")}}, {L"Other", true, {kVideo, Sub("NONE")}}}, VFW_S_PARTIAL_RENDER},
        {{{L"Video", true, {kVideo, Sub("TSTA")}}}, S_OK},
        {{{L"~Hidden", true, {kVideo, Sub("TSTA")}}}, S_FALSE},
        {{{L"Other", true, {kVideo, Sub("NONE")}}}, VFW_E_CANNOT_RENDER},
    };
    Transform(Renderer(1, {Sub("TSTA")}));
    for (const Case& c : cases) {
        IBaseFilter* source = Add(Source(c.outputs));
        EXPECT_EQ(m_manager->RenderFilterOutputs(source, nullptr), c.expected);
        // Goes before RemoveFilter, since the renderer is found through the source's connections.
        // Leaving it in the graph would let the next case start with a filter from this one.
        m_manager->RemoveDownstream(source);
        m_manager->RemoveFilter(source);
    }
}

TEST_F(PlayerGraph, DeadEndsNameTheTrailAndLeaveOutPlainStreams)
{
    // No filter is registered, so neither pin can render. "Bytes" offers the stream type with a
    // null subtype and gets no record; "Video" names a subtype and gets the single one.
    IBaseFilter* source = Add(Source({{L"Bytes", true, {kStream, GUID_NULL}}, {L"Video", true, {kVideo, Sub("NONE")}}}));
    EXPECT_EQ(m_manager->RenderFilterOutputs(source, nullptr), VFW_E_CANNOT_RENDER);
    ASSERT_EQ(m_manager->GetDeadEndCount(), 1u);
    std::list<std::wstring> path;
    std::list<CMediaType> types;
    ASSERT_EQ(m_manager->GetDeadEnd(0, path, types), S_OK);
    // A step of the trail reads filter name, "::", pin name.
    EXPECT_EQ(path, std::list<std::wstring>{L"Source::Video"});
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types.front().subtype, Sub("NONE"));
    // With one record, index 0 is the sole valid one; this checks one past the end, and the next
    // line a negative index.
    EXPECT_EQ(m_manager->GetDeadEnd(1, path, types), E_FAIL);
    EXPECT_EQ(m_manager->GetDeadEnd(-1, path, types), E_FAIL);
}

TEST_F(PlayerGraph, ARenderedPinClearsTheDeadEndsBelowIt)
{
    // The first splitter tried for "Out" leaves a dead end below it; the second renders, so
    // that record goes, while the record of the sibling pin "Sib" stays.
    Transform({TestClsid(20), L"First", {{L"In", false, {Sub("SPLT")}}, {L"Bad", true, {kVideo, Sub("NONE")}}}},
              MeritPreferred + 1);
    // Keeps the default merit, one below First's, so First is tried before it and fails at "Bad".
    // "Good" then reaches Renderer 1 through TSTA.
    Transform({TestClsid(21), L"Second", {{L"In", false, {Sub("SPLT")}}, {L"Good", true, {kVideo, Sub("TSTA")}}}});
    Transform(Renderer(1, {Sub("TSTA")}));
    IBaseFilter* source = Add(Source({{L"Out", true, {kStream, Sub("SPLT")}}, {L"Sib", true, {kVideo, Sub("NONE")}}}));
    EXPECT_EQ(m_manager->RenderFilterOutputs(source, nullptr), VFW_S_PARTIAL_RENDER);
    ASSERT_EQ(m_manager->GetDeadEndCount(), 1u);
    std::list<std::wstring> path;
    std::list<CMediaType> types;
    ASSERT_EQ(m_manager->GetDeadEnd(0, path, types), S_OK);
    EXPECT_EQ(path, std::list<std::wstring>{L"Source::Sib"});
}

TEST_F(PlayerGraph, CandidatesByMeritAndUsableOnly)
{
    // All three accept the same subtype, so merit alone decides. The low one is registered first,
    // which shows that the order of registration does not win.
    FakeDescription* low = Transform(Renderer(1, {Sub("TSTA")}), MeritUsable);
    FakeDescription* high = Transform(Renderer(2, {Sub("TSTA")}), MeritPreferred);
    FakeDescription* never = Transform(Renderer(3, {Sub("TSTA")}), MeritDoNotUse);
    IBaseFilter* source = Add(Source({{L"Video", true, {kVideo, Sub("TSTA")}}}));
    EXPECT_EQ(m_manager->Connect(Pin(source, L"Video"), nullptr), S_FALSE);
    // One creation in total: the search stops at the first candidate that connects and does not
    // create the others.
    EXPECT_EQ(high->created, 1);
    EXPECT_EQ(low->created, 0);
    EXPECT_EQ(never->created, 0);
}

TEST_F(PlayerGraph, RenderExToExistingRenderers)
{
    Add({TestClsid(50), L"Existing", {{L"In", false, {Sub("TSTA")}}}});
    FakeDescription* fresh = Transform(Renderer(1, {Sub("TSTA")}));
    IBaseFilter* source = Add(Source({{L"Video", true, {kVideo, Sub("TSTA")}}}));
    // With the flag 1 the pin must end in a renderer already in the graph. The registered one
    // accepts the same type, yet its count stays 0.
    EXPECT_EQ(m_manager->RenderEx(Pin(source, L"Video"), 1, nullptr), S_OK);
    EXPECT_EQ(fresh->created, 0);
    EXPECT_EQ(m_manager->CheckPinConnected(Pin(source, L"Video")), S_OK);
}

TEST_F(PlayerGraph, PinChecks)
{
    IBaseFilter* source = Add(Source({{L"Video", true, {kVideo, Sub("TSTA")}}}));
    IBaseFilter* sink = Add(Renderer(1, {Sub("TSTA")}));
    IPin* out = Pin(source, L"Video");
    IPin* in = Pin(sink, L"In");
    EXPECT_EQ(m_manager->CheckPinDirection(out, PINDIR_OUTPUT), S_OK);
    EXPECT_EQ(m_manager->CheckPinDirection(out, PINDIR_INPUT), S_FALSE);
    EXPECT_EQ(m_manager->CheckPinDirection(nullptr, PINDIR_INPUT), E_POINTER);
    // The output pin has to come first; the same two pins connect in the next call, where the
    // order is right.
    EXPECT_EQ(m_manager->Connect(in, out), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(m_manager->Connect(out, in), S_OK);
    EXPECT_EQ(m_manager->Connect(out, in), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(m_manager->RemoveDownstream(nullptr), E_INVALIDARG);
    // Removes the sink from the graph but leaves the source, so `out` stays usable below while
    // `in` may dangle from here on.
    EXPECT_EQ(m_manager->RemoveDownstream(source), S_OK);
    EXPECT_EQ(m_manager->CheckPinConnected(out), S_FALSE);
    ComPtr<IBaseFilter> gone;
    EXPECT_NE(m_manager->FindFilterByName(L"Renderer 1", &gone), S_OK);
}

TEST_F(PlayerGraph, RunningObjectTableAndCreatedObjects)
{
    // Registering and revoking are both repeatable: a call that finds nothing to do answers
    // S_FALSE, not an error.
    EXPECT_EQ(m_manager->RevokeFromRunningObjectTable(), S_FALSE);
    EXPECT_EQ(m_manager->RegisterInRunningObjectTable(), S_OK);
    EXPECT_EQ(m_manager->RegisterInRunningObjectTable(), S_FALSE);
    EXPECT_EQ(m_manager->RevokeFromRunningObjectTable(), S_OK);
    EXPECT_EQ(m_manager->RevokeFromRunningObjectTable(), S_FALSE);
    void* p = nullptr;
    EXPECT_EQ(m_manager->FindCreatedInterface(IID_IBaseFilter, nullptr, TRUE), E_POINTER);
    EXPECT_EQ(m_manager->FindCreatedInterface(IID_IBaseFilter, &p, TRUE), E_NOINTERFACE);
}

TEST_F(PlayerGraph, GraphInterfacesComeFromTheInnerGraph)
{
    ComPtr<IMediaControl> control;
    EXPECT_EQ(m_manager->NonDelegatingQueryInterface(IID_IMediaControl, control.AsVoid()), S_OK);
    ComPtr<IGraphBuilderDeadEnd> deadEnds;
    EXPECT_EQ(m_manager->NonDelegatingQueryInterface(IID_IGraphBuilderDeadEnd, deadEnds.AsVoid()), S_OK);
    ComPtr<IGraphBuilder2> builder;
    // Asks through the control interface, not the manager: by COM's identity rule an interface of
    // the aggregate must lead back to the others.
    EXPECT_EQ(control->QueryInterface(IID_IGraphBuilder2, builder.AsVoid()), S_OK);
}

} // namespace

COM_DECLARE_IID(IMixerPinConfigControl, IID_IMixerPinConfig);
COM_DECLARE_IID(IVMRAspectRatioControlCalls, IID_IVMRAspectRatioControl9);

namespace {

// Records the aspect ratio mode and refuses all other calls. The initial -1 is no valid mode, so a
// call that never came shows up.
struct MixerPin final : com::RefObject<IMixerPinConfigControl> {
    int mode = -1;
    HRESULT SetRelativePosition(DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetRelativePosition(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetZOrder(DWORD) override { return E_NOTIMPL; }
    HRESULT GetZOrder(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetColorKey(void*) override { return E_NOTIMPL; }
    HRESULT GetColorKey(void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetBlendingParameter(DWORD) override { return E_NOTIMPL; }
    HRESULT GetBlendingParameter(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetAspectRatioMode(int m) override { return mode = m, S_OK; }
    HRESULT GetAspectRatioMode(int*) override { return E_NOTIMPL; }
    HRESULT SetStreamTransparent(BOOL) override { return E_NOTIMPL; }
    HRESULT GetStreamTransparent(BOOL*) override { return E_NOTIMPL; }
};

struct AspectControl final : com::RefObject<IVMRAspectRatioControlCalls> {
    // Must differ from VMR_ARMODE_NONE, which is 0: starting at 0 would let the test pass without
    // any call.
    DWORD mode = 99;
    HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetAspectRatioMode(DWORD m) override { return mode = m, S_OK; }
};

struct Plain final : com::RefObject<IUnknown> {};

struct Services final : com::RefObject<IMFGetService> {
    std::vector<std::pair<GUID, IID>> asked;
    HRESULT GetService(REFGUID service, REFIID riid, LPVOID* object) override
    {
        // Kept in order of arrival, so the test checks the sequence of requests too. The object
        // handed out is a bare IUnknown whatever `riid` asks for, so the receiver may hold and
        // release it but not call the requested interface.
        asked.emplace_back(service, riid);
        *object = static_cast<IUnknown*>(new Plain);
        return S_OK;
    }
};

} // namespace

TEST_F(PlayerGraph, ANewVideoRendererIsTunedAndItsServicesKept)
{
    // Each `new` here leaves the test with a reference of its own, given back in the last loop, so
    // the recorded modes can still be read whatever the graph releases.
    auto* vmr7 = new AspectControl;
    auto* vmr9 = new AspectControl;
    auto* services = new Services;
    auto* mixerPin = new MixerPin;
    auto* mixerControl = new Plain;
    FilterPlan plan = Renderer(1, {Sub("TSTA")});
    plan.extras = {{IID_IVMRAspectRatioControl, vmr7},
                   {IID_IVMRAspectRatioControl9, vmr9},
                   {IID_IVMRMixerControl9, mixerControl},
                   {IID_IMFGetService, services}};
    FakeDescription* renderer = Transform(plan);
    // The mixer pin takes another route than the extras: it is handed over among the objects
    // created along with the filter, not queried from it.
    renderer->createdObjects.push_back(mixerPin);
    IBaseFilter* source = Add(Source({{L"Video", true, {kVideo, Sub("TSTA")}}}));
    EXPECT_EQ(m_manager->Connect(Pin(source, L"Video"), nullptr), S_FALSE); // a renderer has no outputs

    EXPECT_EQ(vmr7->mode, static_cast<DWORD>(VMR_ARMODE_NONE));
    EXPECT_EQ(vmr9->mode, static_cast<DWORD>(VMR_ARMODE_NONE));
    EXPECT_EQ(mixerPin->mode, AM_ARMODE_STRETCHED);
    const std::vector<std::pair<GUID, IID>> expected {{MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl},
                                                      {MR_VIDEO_MIXER_SERVICE, IID_IMFVideoMixerBitmap},
                                                      {MR_VIDEO_MIXER_SERVICE, IID_IMFVideoProcessor}};
    EXPECT_EQ(services->asked, expected);
    // The created objects hold the mixer pin, the mixer control and the three services.
    void* found = nullptr;
    // TRUE also takes the object off the list, and the caller gets a reference to release. Five
    // objects were kept, so four remain for the count below.
    ASSERT_EQ(m_manager->FindCreatedInterface(IID_IMixerPinConfig, &found, TRUE), S_OK);
    static_cast<IUnknown*>(found)->Release();
    int kept = 0;
    // Any COM object answers to IID_IUnknown, so this drains the list; it ends because each hit is
    // removed.
    while (m_manager->FindCreatedInterface(IID_IUnknown, &found, TRUE) == S_OK) {
        static_cast<IUnknown*>(found)->Release();
        ++kept;
    }
    EXPECT_EQ(kept, 4);
    m_manager->RemoveDownstream(source);
    for (IUnknown* object : std::initializer_list<IUnknown*> {vmr7, vmr9, services, mixerPin, mixerControl})
        object->Release();
}
