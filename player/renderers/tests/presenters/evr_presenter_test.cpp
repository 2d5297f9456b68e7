// The EVR presenter and its renderer filter on the software device and a headless window:
// the sample count, the mixer output negotiation against a scripted mixer, rates, messages,
// the creator and its failure text, and the outer EVR's own interfaces and pin wrapper.
#include "evr_outer.h"
#include "evr_presenter.h"
#include "evr_test_clock.h"
#include "subpic_test_support.h"

#include "api/app_settings.h"
#include "api/library_state.h"
#include "d3d_texts.h"
#include "dshow/errors.h"
#include "dshow/samples.h"

#include "com/ref_object.h"

#include <cfloat>
#include <chrono>
#include <thread>

using namespace presentertest;
using renderers::CEVRAllocatorPresenter;
using renderers::CEvrScheduler;

namespace {

// One output type for the scripted mixer to offer. The tests fill it by position, so the order of
// the members matters, and {code} alone means 320x240 with square pixels at 25 frames per second.
struct MixerType {
    DWORD code; // FourCC or D3DFORMAT
    UINT32 width = 320, height = 240;
    UINT32 parX = 1, parY = 1;
    UINT32 fpsNumerator = 25, fpsDenominator = 1;
    UINT32 interlace = 2;
};

// Builds a fresh media type on each call by filling an MFVIDEOFORMAT and letting Media Foundation
// turn it into attributes, so one negotiation cannot alter the type another one sees.
com::ComPtr<IMFMediaType> MakeType(const MixerType& t)
{
    MFVIDEOFORMAT format{};
    // Media Foundation expects the structure to state its own size.
    format.dwSize = sizeof(format);
    format.videoInfo.dwWidth = t.width;
    format.videoInfo.dwHeight = t.height;
    format.videoInfo.PixelAspectRatio = {t.parX, t.parY};
    format.videoInfo.FramesPerSecond = {t.fpsNumerator, t.fpsDenominator};
    format.videoInfo.InterlaceMode = t.interlace;
    format.guidFormat = MFVideoFormatGuid(t.code);
    com::ComPtr<IMFVideoMediaType> video;
    MFCreateVideoMediaType(&format, &video);
    com::ComPtr<IMFMediaType> type;
    // The query adds a reference for the returned pointer, which keeps the object alive when the
    // local video pointer goes out of scope.
    video->QueryInterface(IID_IMFMediaType, type.AsVoid());
    return type;
}

// Offers the scripted output types; never has a frame.
class ScriptedMixer final : public com::RefObject<IMFTransform> {
public:
    // The list is not changed after construction, so it is read without the lock.
    explicit ScriptedMixer(std::vector<MixerType> types) : m_types(std::move(types)) {}
    HRESULT GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    HRESULT GetAttributes(IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT GetOutputAvailableType(DWORD, DWORD index, IMFMediaType** type) override
    {
        // Running off the end is how the presenter learns that it has seen all the types. An empty
        // script says so at index 0.
        if (index >= m_types.size())
            return MF_E_NO_MORE_TYPES;
        *type = MakeType(m_types[index]).Detach();
        return S_OK;
    }
    HRESULT SetInputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    // Accepts whatever it is given but notes only real settings, not mere trials, so Set() shows
    // what the presenter finally settled on. The first field of the subtype GUID holds the FourCC
    // or D3DFORMAT, which is what the tests compare.
    HRESULT SetOutputType(DWORD, IMFMediaType* type, DWORD flags) override
    {
        if (!(flags & MFT_SET_TYPE_TEST_ONLY)) {
            GUID subtype{};
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            // The present thread sets types while the test thread may be reading the list.
            std::lock_guard lock(m_lock);
            set.push_back(subtype.Data1);
        }
        return S_OK;
    }
    HRESULT GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT GetOutputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    HRESULT ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override { return S_OK; }
    HRESULT ProcessInput(DWORD, IMFSample*, DWORD) override { return E_NOTIMPL; }
    // Always asking for more input means no sample is ever filled, so after a negotiation the free
    // samples can be compared with the number of surfaces.
    HRESULT ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER*, DWORD*) override
    {
        return MF_E_TRANSFORM_NEED_MORE_INPUT;
    }
    // Returns a copy made under the lock, so the caller can compare it at leisure.
    std::vector<DWORD> Set()
    {
        std::lock_guard lock(m_lock);
        return set;
    }

private:
    std::vector<MixerType> m_types;
    std::mutex m_lock;
    std::vector<DWORD> set;
};

class RecordingSink final : public com::RefObject<IMediaEventSink> {
public:
    // Latency reports are dropped because they are not what the tests look for and would upset
    // comparisons with an exact list of events. The second parameter is not kept.
    HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR) override
    {
        std::lock_guard lock(m_lock);
        if (code != EC_PROCESSING_LATENCY)
            events.push_back({code, p1});
        return S_OK;
    }
    std::vector<std::pair<LONG, LONG_PTR>> Events()
    {
        std::lock_guard lock(m_lock);
        return events;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<LONG, LONG_PTR>> events;
};

// The graph's clock before it starts: stopped at 0.
com::ComPtr<evrtest::TestClock> StillClock()
{
    auto clock = com::ComPtr<evrtest::TestClock>::Attach(new evrtest::TestClock);
    clock->state = MFCLOCK_STATE_STOPPED;
    return clock;
}

// Hands out the scripted services, each left out when null.
class Lookup final : public com::RefObject<IMFTopologyServiceLookup> {
public:
    HRESULT LookupService(MF_SERVICE_LOOKUP_TYPE, DWORD, REFGUID service, REFIID riid, LPVOID* objects,
                          DWORD* count) override
    {
        // Both the service and the interface must match before an object is chosen. A field left
        // null ends in MF_E_NOT_FOUND with a count of zero, which is how a test takes one service
        // away.
        IUnknown* object = nullptr;
        if (service == MR_VIDEO_MIXER_SERVICE && riid == IID_IMFTransform)
            object = mixer;
        else if (service == MR_VIDEO_RENDER_SERVICE && riid == IID_IMediaEventSink)
            object = sink;
        else if (service == MR_VIDEO_RENDER_SERVICE && riid == IID_IMFClock)
            object = clock;
        if (!object) {
            *count = 0;
            return MF_E_NOT_FOUND;
        }
        *count = 1;
        // The query adds the reference that the caller of LookupService then owns.
        return object->QueryInterface(riid, objects);
    }
    // These plain pointers hold no reference; whoever fills them keeps the objects alive while the
    // lookup is in use.
    IUnknown* mixer = nullptr;
    IUnknown* sink = nullptr;
    IUnknown* clock = nullptr;
};

// Copies the global renderer settings when constructed and puts them back when destroyed, so a
// test may change them freely. It also clears the forced creation failure, which would otherwise
// make later tests fail to create a presenter.
class ScopedSettings {
public:
    ScopedSettings() : m_settings(GetRendererSettings()) {}
    ~ScopedSettings()
    {
        GetRendererSettings() = m_settings;
        renderers::SetEvrPresenterFailure(L"");
    }

private:
    RendererSettings m_settings;
};

class EvrPresenter : public ::testing::Test {
protected:
    void SetUp() override { m_window = HeadlessWindow(320, 240); }
    void TearDown() override
    {
        // The services are released first, which stops the presenter's threads, then the presenter
        // goes, and the window it was made for goes last. The check for null covers a test that
        // did not get as far as making a presenter.
        if (m_presenter)
            m_presenter->ReleaseServicePointers();
        m_presenter.Reset();
        DestroyWindow(m_window);
    }
    void Make()
    {
        HRESULT hr = E_FAIL;
        std::wstring error;
        m_presenter = presentertest::Make<CEVRAllocatorPresenter>(m_window, false, hr, error);
        // The wide error text is narrowed character by character, good enough for a test message.
        ASSERT_EQ(hr, S_OK) << std::string(error.begin(), error.end());
    }
    // Joins a topology of the scripted mixer and has the present thread negotiate.
    void Negotiate(std::vector<MixerType> types)
    {
        // Each negotiation gets a new mixer, so Set() starts out empty.
        m_mixer = com::ComPtr<ScriptedMixer>::Attach(new ScriptedMixer(std::move(types)));
        Lookup lookup;
        lookup.mixer = m_mixer.Get();
        lookup.sink = m_sink.Get();
        lookup.clock = m_clock.Get();
        // The presenter must have its mixer, sink and clock before it can be told to renegotiate.
        ASSERT_EQ(m_presenter->InitServicePointers(&lookup), S_OK);
        // The tests look at the chosen type and the free samples straight after this call, so they
        // rely on the negotiation being finished when the message returns.
        EXPECT_EQ(m_presenter->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), S_OK);
    }
    // Gives the format code of the type in force, or 0 when the presenter reports none.
    DWORD CurrentSubtype()
    {
        com::ComPtr<IMFVideoMediaType> type;
        if (FAILED(m_presenter->GetCurrentMediaType(&type)))
            return 0;
        GUID subtype{};
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        return subtype.Data1;
    }

    // Declared first and therefore destroyed last, so the settings come back only after the other
    // members are gone.
    ScopedSettings m_restore;
    HWND m_window = nullptr;
    ComPtr<CEVRAllocatorPresenter> m_presenter;
    com::ComPtr<ScriptedMixer> m_mixer;
    // Sink and clock last for the whole test, while the mixer is replaced by each Negotiate.
    com::ComPtr<RecordingSink> m_sink = com::ComPtr<RecordingSink>::Attach(new RecordingSink);
    com::ComPtr<evrtest::TestClock> m_clock = StillClock();
};

constexpr DWORD kNV12 = MAKEFOURCC('N', 'V', '1', '2');

TEST_F(EvrPresenter, SampleCountsByBuffersAndSurfaceUsage)
{
    struct Case {
        int usage, buffers, want;
    } cases[] = {{2, 3, 4}, {2, 100, 60}, {2, 5, 5}, {1, 5, 1}};
    // With a surface usage of 2 the buffer count is held between 4 and 60: 3 becomes 4, 100
    // becomes 60 and 5 stays. With a usage of 1 there is a single surface whatever the setting
    // says.
    for (const Case& c : cases) {
        GetRendererSettings().APSurfaceUsage = c.usage;
        GetRendererSettings().EVRBuffers = c.buffers;
        // The settings are written before the presenter is made, so that it is built with them.
        Make();
        EXPECT_EQ(m_presenter->SurfaceCount(), c.want) << c.usage << " " << c.buffers;
        Negotiate({{kNV12}});
        EXPECT_EQ(m_presenter->Scheduler().FreeCount(), c.want) << "one sample per surface";
        EXPECT_EQ(m_presenter->GetNativeVideoSize().cx, 320);
        m_presenter->ReleaseServicePointers();
    }
}

TEST_F(EvrPresenter, SubtypeRatingsAndTheNegotiatedOutput)
{
    // A higher rating wins and 0 rules a format out. X8R8G8B8 is a last resort at 1, below even an
    // unknown code at 2, but leads with 63 when ten-bit output is wanted.
    struct Rating {
        DWORD code;
        bool tenBit;
        int want;
    } ratings[] = {{D3DFMT_X8R8G8B8, false, 1}, {D3DFMT_X8R8G8B8, true, 63}, {D3DFMT_A8R8G8B8, false, 0},
                   {kNV12, false, 19},          {MAKEFOURCC('Y', 'V', '1', '2'), false, 20},
                   {MAKEFOURCC('Y', 'U', 'Y', '2'), false, 0},
                   {MAKEFOURCC('A', 'Y', 'U', 'V'), false, 3}, {MAKEFOURCC('Z', 'Z', 'Z', 'Z'), false, 2}};
    for (const Rating& r : ratings)
        EXPECT_EQ(CEVRAllocatorPresenter::RateMixerSubtype(r.code, r.tenBit), r.want) << std::hex << r.code;

    // The first case offers only a format rated 0, so nothing is chosen. The second lists X8R8G8B8
    // (1) before NV12 (19), showing that the rating decides and not the order. In the third NV12
    // would win by rating, but its interlace mode of 3 rules it out.
    struct Case {
        std::vector<MixerType> offered;
        DWORD want; // 0: no candidate
    } cases[] = {
        {{{D3DFMT_A8R8G8B8}}, 0},
        {{{D3DFMT_X8R8G8B8}, {kNV12}}, kNV12},
        {{{kNV12, 320, 240, 1, 1, 25, 1, 3}, {D3DFMT_X8R8G8B8}}, D3DFMT_X8R8G8B8}, // interlaced NV12 refused
    };
    for (const Case& c : cases) {
        Make();
        Negotiate(c.offered);
        EXPECT_EQ(CurrentSubtype(), c.want);
        // Exactly one type may be committed to the mixer, or none at all without a candidate.
        EXPECT_EQ(m_mixer->Set(), c.want ? std::vector<DWORD>{c.want} : std::vector<DWORD>{});
        // Samples are handed to the scheduler only once a type has been agreed, so a failed
        // negotiation leaves none free.
        EXPECT_EQ(m_presenter->Scheduler().FreeCount(), c.want ? m_presenter->SurfaceCount() : 0);
        m_presenter->ReleaseServicePointers();
    }
}

TEST_F(EvrPresenter, AspectRatioFromThePixelAspect)
{
    Make();
    com::ComPtr<IMFMediaType> out;
    // The picture shape is frame size times pixel shape: 720 * 16 = 11520 to 576 * 15 = 8640,
    // which reduces to 4:3. No mixer is needed, since the type is passed in directly.
    ASSERT_EQ(m_presenter->BuildOutputType(MakeType({kNV12, 720, 576, 16, 15}).Get(), &out), S_OK);
    EXPECT_EQ(m_presenter->AspectRatio().cx, 4);
    EXPECT_EQ(m_presenter->AspectRatio().cy, 3);
    UINT32 w = 0, h = 0, range = 0;
    MFGetAttributeSize(out.Get(), MF_MT_FRAME_SIZE, &w, &h);
    out->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range);
    EXPECT_EQ(w, 720u);
    EXPECT_EQ(h, 576u);
    EXPECT_EQ(range, 1u) << "0-255 by default";
}

TEST_F(EvrPresenter, RatesFollowTheRefreshOverTheFrameRate)
{
    Make();
    D3DDISPLAYMODE mode{};
    ComPtr<IDirect3D9> d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    d3d->GetAdapterDisplayMode(0, &mode);
    // The maxima expected below are worked out from 60 Hz, so another refresh rate stops the test
    // here.
    ASSERT_EQ(mode.RefreshRate, 60u) << "the software adapter's mode";
    float nearest = 0, fastest = 0;
    // Before the presenter has joined a topology, questions about rates are refused as after a
    // shutdown.
    EXPECT_EQ(m_presenter->IsRateSupported(FALSE, 1.0f, &nearest), MF_E_SHUTDOWN);
    // The fastest rate is the refresh rate over the frame rate, as a whole number: 60 / 30 = 2,
    // and 60 / 23.976, about 2.5, comes out as 3. A type with no frame rate sets no limit, hence
    // FLT_MAX.
    struct Case {
        UINT32 numerator, denominator;
        float maximum;
    } cases[] = {{24000, 1001, 3.0f}, {30, 1, 2.0f}, {0, 0, FLT_MAX}};
    for (const Case& c : cases) {
        Negotiate({{kNV12, 320, 240, 1, 1, c.numerator, c.denominator}});
        EXPECT_EQ(m_presenter->GetFastestRate(MFRATE_FORWARD, FALSE, &fastest), S_OK);
        EXPECT_EQ(fastest, c.maximum);
        // Reverse playback has the same limit with the sign turned.
        EXPECT_EQ(m_presenter->GetFastestRate(MFRATE_REVERSE, FALSE, &fastest), S_OK);
        EXPECT_EQ(fastest, -c.maximum);
        // With thinning, frames may be left out, so the refresh rate no longer limits the speed.
        EXPECT_EQ(m_presenter->GetFastestRate(MFRATE_FORWARD, TRUE, &fastest), S_OK);
        EXPECT_EQ(fastest, FLT_MAX) << "thinning";
        m_presenter->ReleaseServicePointers();
    }
    Negotiate({{kNV12, 320, 240, 1, 1, 30, 1}});
    // At 30 frames per second the limit is 2, so -3 is refused and the nearest rate offered is -2:
    // the size is cut back and the direction kept.
    EXPECT_EQ(m_presenter->IsRateSupported(FALSE, -3.0f, &nearest), MF_E_UNSUPPORTED_RATE);
    EXPECT_EQ(nearest, -2.0f);
    EXPECT_EQ(m_presenter->IsRateSupported(FALSE, 1.5f, &nearest), S_OK);
    EXPECT_EQ(nearest, 1.5f);
    // The place for the nearest rate is required even when the rate itself would be fine.
    EXPECT_EQ(m_presenter->IsRateSupported(FALSE, 1.5f, nullptr), E_POINTER);
    // Starts at 1 so that the 0 expected afterwards must have been written by the call.
    float slowest = 1;
    EXPECT_EQ(m_presenter->GetSlowestRate(MFRATE_FORWARD, FALSE, &slowest), S_OK);
    EXPECT_EQ(slowest, 0.0f);
}

TEST_F(EvrPresenter, MessagesStepsAndServices)
{
    Make();
    Negotiate({{kNV12}});
    // Cancelling with no step under way must stay silent, or the graph would be told of a step
    // that nobody asked for.
    EXPECT_EQ(m_presenter->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0), S_OK);
    EXPECT_TRUE(m_sink->Events().empty()) << "no step pending";
    // The mixer never delivers a frame, so the two steps are still outstanding when the cancel
    // arrives. It then reports a single completion whose first parameter, 1, marks the step as
    // cancelled.
    m_presenter->ProcessMessage(MFVP_MESSAGE_STEP, 2);
    m_presenter->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0);
    EXPECT_EQ(m_sink->Events(), (std::vector<std::pair<LONG, LONG_PTR>>{{EC_STEP_COMPLETE, 1}}));
    // A flush and a renegotiation are taken by the running present thread.
    EXPECT_EQ(m_presenter->ProcessMessage(MFVP_MESSAGE_FLUSH, 0), S_OK);
    IID device{};
    EXPECT_EQ(m_presenter->GetDeviceID(&device), S_OK);
    EXPECT_EQ(device, IID_IDirect3DDevice9);
    // The device manager is what a decoder asks for to share the presenter's Direct3D device.
    com::ComPtr<IDirect3DDeviceManager9> manager;
    EXPECT_EQ(m_presenter->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IDirect3DDeviceManager9, manager.AsVoid()),
              S_OK);
    com::ComPtr<IMFVideoDisplayControl> display;
    EXPECT_EQ(m_presenter->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl, display.AsVoid()), S_OK);
    SIZE minimum{}, maximum{};
    EXPECT_EQ(display->GetIdealVideoSize(&minimum, &maximum), S_OK);
    EXPECT_EQ(minimum.cx, 1);
    EXPECT_GT(maximum.cx, 1);
    DWORD mode = 0;
    display->GetAspectRatioMode(&mode);
    EXPECT_EQ(mode, static_cast<DWORD>(MFVideoARMode_PreservePicture));
    display.Reset();
    // A service identifier the presenter does not know is refused even for IUnknown, which the
    // object itself certainly has.
    EXPECT_EQ(m_presenter->GetService(GUID_NULL, IID_IUnknown, manager.AsVoid()), E_NOINTERFACE);
    m_presenter->ReleaseServicePointers();
    // Releasing the services ends the threads before it returns, and from then on the media type
    // is reported as shut down.
    EXPECT_FALSE(m_presenter->PresenterThreadsRunning());
    com::ComPtr<IMFVideoMediaType> type;
    EXPECT_EQ(m_presenter->GetCurrentMediaType(&type), MF_E_SHUTDOWN);
}

TEST_F(EvrPresenter, ServicePointersFailWithoutMixerClockOrSink)
{
    Make();
    com::ComPtr<ScriptedMixer> mixer = com::ComPtr<ScriptedMixer>::Attach(new ScriptedMixer({}));
    // Each round takes one service away: the mixer in round 0, the sink in round 1, the clock in
    // round 2. A refused start must not leave a thread running.
    for (int missing = 0; missing < 3; ++missing) {
        Lookup lookup;
        lookup.mixer = missing == 0 ? nullptr : mixer.Get();
        lookup.sink = missing == 1 ? nullptr : m_sink.Get();
        lookup.clock = missing == 2 ? nullptr : m_clock.Get();
        EXPECT_TRUE(FAILED(m_presenter->InitServicePointers(&lookup))) << missing;
        EXPECT_FALSE(m_presenter->PresenterThreadsRunning());
    }
}

TEST_F(EvrPresenter, TheCreatorServesItsIdentifierAndReportsAForcedFailure)
{
    ISubPicAllocatorPresenter* p = nullptr;
    ASSERT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, m_window, false, &p), S_OK);
    ASSERT_NE(p, nullptr);
    com::ComPtr<IMFVideoPresenter> video;
    EXPECT_EQ(p->QueryInterface(IID_IMFVideoPresenter, video.AsVoid()), S_OK);
    // The extra interface is given up before the creator's reference, so that the Release below
    // drops the last one.
    video.Reset();
    p->Release();
    EXPECT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, m_window, false, nullptr), E_POINTER);

    // The error text is a global that may still hold an earlier failure, and the check that
    // follows wants the new message at position 0.
    g_RendererCreateError.clear();
    EXPECT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, nullptr, false, &p), E_INVALIDARG);
    // The text builds up from the inside out: the base class names its reason first and the
    // Direct3D 9 layer adds its own line after it.
    EXPECT_EQ(g_RendererCreateError.find(L"Invalid window handle in ISubPicAllocatorPresenterImpl\n"), 0u);
    EXPECT_NE(g_RendererCreateError.find(L"DX9AllocatorPresenter failed\n"), std::wstring::npos);

    renderers::SetEvrPresenterFailure(L"No Direct3D here\n");
    EXPECT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, m_window, false, &p), E_FAIL);
    // The pointer was filled by the first creation, so a null here shows that a failed creator
    // clears it.
    EXPECT_EQ(p, nullptr);
    // The failure text is followed by one more line break and the description of the error code.
    EXPECT_EQ(g_RendererCreateError, L"No Direct3D here\n\n" + renderers::GetD3DErrorText(E_FAIL, nullptr));
}

// Adds the renderer filter to the presenter fixture. The filter is created by the presenter and
// hands it the mixer, clock and sink, so these tests do not call Negotiate.
class OuterEvr : public EvrPresenter {
protected:
    void MakeFilter()
    {
        Make();
        ASSERT_EQ(m_presenter->CreateRendererFilter(&m_renderer), S_OK);
        ASSERT_EQ(m_renderer->QueryInterface(IID_IBaseFilter, m_filter.AsVoid()), S_OK);
    }
    void TearDown() override
    {
        // The filter and its renderer are let go first, before the base class shuts the presenter
        // down and destroys the window.
        m_filter.Reset();
        m_renderer.Reset();
        EvrPresenter::TearDown();
    }
    com::ComPtr<IUnknown> m_renderer;
    com::ComPtr<IBaseFilter> m_filter;
};

TEST_F(OuterEvr, OwnInterfacesAndTheEvrsBehind)
{
    MakeFilter();
    com::ComPtr<IVMRDecoderQueueing9> queueing;
    EXPECT_EQ(m_filter->QueryInterface(IID_IVMRDecoderQueueing9, queueing.AsVoid()), S_OK);
    EXPECT_EQ(queueing->EnableQueueing(), S_OK);
    com::ComPtr<IEVRFilterConfig> config;
    ASSERT_EQ(m_filter->QueryInterface(IID_IEVRFilterConfig, config.AsVoid()), S_OK);
    DWORD streams = 0;
    config->GetNumberOfStreams(&streams);
    EXPECT_EQ(streams, 3u);
    CLSID clsid{};
    // Towards the graph the outer filter passes itself off as the standard EVR by giving its class
    // identifier.
    EXPECT_EQ(m_filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_EnhancedVideoRenderer);
    EXPECT_TRUE(m_presenter->PresenterThreadsRunning()) << "the EVR handed its services over";
    // Starts as running so that the stopped state must have come from the call.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(m_filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(OuterEvr, QualityIsThePresentersCount)
{
    MakeFilter();
    com::ComPtr<IQualProp> quality;
    ASSERT_EQ(m_filter->QueryInterface(IID_IQualProp, quality.AsVoid()), S_OK);
    // Starting at -1 tells a count of zero that was written from a value nobody touched.
    int drawn = -1, dropped = -1;
    EXPECT_EQ(quality->get_FramesDrawn(&drawn), S_OK);
    EXPECT_EQ(quality->get_FramesDroppedInRenderer(&dropped), S_OK);
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(dropped, 0);
}

TEST_F(OuterEvr, TheAlphaBitmapComesBackMarkedUpdated)
{
    MakeFilter();
    com::ComPtr<IVMRMixerBitmap9> bitmap;
    ASSERT_EQ(m_filter->QueryInterface(IID_IVMRMixerBitmap9, bitmap.AsVoid()), S_OK);
    VMR9AlphaBitmap in{};
    // The top bit is clear in these flags, so the sum expected below is the same as setting that
    // bit. The other flags have to come back unchanged.
    in.dwFlags = VMR9AlphaBitmap_Disable | 0x8;
    in.fAlpha = 0.5f;
    in.rSrc = {1, 2, 3, 4};
    EXPECT_EQ(bitmap->SetAlphaBitmap(nullptr), E_POINTER);
    EXPECT_EQ(bitmap->SetAlphaBitmap(&in), S_OK);
    VMR9AlphaBitmap out{};
    EXPECT_EQ(bitmap->GetAlphaBitmapParameters(&out), S_OK);
    EXPECT_EQ(out.dwFlags, in.dwFlags + 0x80000000u);
    EXPECT_EQ(out.fAlpha, 0.5f);
    // The rectangle was filled as left, top, right, bottom, so right is 3.
    EXPECT_EQ(out.rSrc.right, 3);
    in.fAlpha = 0.25f;
    // Updating the parameters must replace the stored alpha without a new bitmap being set.
    EXPECT_EQ(bitmap->UpdateAlphaBitmapParameters(&in), S_OK);
    bitmap->GetAlphaBitmapParameters(&out);
    EXPECT_EQ(out.fAlpha, 0.25f);
}

TEST_F(OuterEvr, TheFirstPinIsAWrapperThatRecordsTimes)
{
    MakeFilter();
    com::ComPtr<IEnumPins> pins;
    ASSERT_EQ(m_filter->EnumPins(&pins), S_OK);
    std::vector<com::ComPtr<IPin>> all;
    IPin* pin = nullptr;
    // Next hands over a counted reference each time and Attach takes it without adding one. The
    // loop ends when no further pin is returned.
    while (pins->Next(1, &pin, nullptr) == S_OK)
        all.push_back(com::ComPtr<IPin>::Attach(pin));
    ASSERT_EQ(all.size(), 3u);
    // The cast holds because the filter pointer is the outer object's own IBaseFilter, not one
    // from the EVR inside.
    auto* outer = static_cast<renderers::COuterEVR*>(static_cast<IBaseFilter*>(m_filter.Get()));
    EXPECT_EQ(all[0].Get(), outer->InputPin());
    com::ComPtr<IPin> found;
    ASSERT_EQ(m_filter->FindPin(L"EVR Input0", &found), S_OK);
    EXPECT_EQ(found.Get(), all[0].Get());
    PIN_INFO info{};
    ASSERT_EQ(found->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), L"EVR Input0");
    // COM promises a stable pointer only for IUnknown, so two interfaces are the same object
    // exactly when their IUnknown pointers agree.
    com::ComPtr<IUnknown> pinFilter, outerIdentity;
    info.pFilter->QueryInterface(IID_IUnknown, pinFilter.AsVoid());
    m_filter->QueryInterface(IID_IUnknown, outerIdentity.AsVoid());
    EXPECT_EQ(pinFilter.Get(), outerIdentity.Get()) << "the outer filter, as the EVR is aggregated";
    // QueryPinInfo returns the filter with a reference that the caller has to release.
    info.pFilter->Release();
    com::ComPtr<IMemInputPin> memory;
    // The memory input interface must be the wrapper's own. Were it the inner pin's, samples would
    // go past the wrapper and their times would not be seen.
    ASSERT_EQ(found->QueryInterface(IID_IMemInputPin, memory.AsVoid()), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(memory.Get()), static_cast<IUnknown*>(static_cast<IMemInputPin*>(
                                                        static_cast<renderers::CTimingPin*>(found.Get()))));
    // The start of the segment is passed on to the outer filter, and three different values make
    // sure that the right one is kept.
    found->NewSegment(123456, 999999, 1.0);
    EXPECT_EQ(outer->SegmentStart(), 123456);
    // Looking a pin up by name and enumerating the pins must give the same object for the second
    // input too.
    com::ComPtr<IPin> second;
    ASSERT_EQ(m_filter->FindPin(L"EVR Input1", &second), S_OK);
    EXPECT_EQ(second.Get(), all[1].Get());
}

TEST_F(OuterEvr, GetStateIsIntermediateWhileThePresenterStarves)
{
    MakeFilter();
    // Driven by hand: the presenter's threads are stopped first.
    m_presenter->ReleaseServicePointers();
    CEvrScheduler& scheduler = m_presenter->Scheduler();
    com::ComPtr<evrtest::TestClock> clock = com::ComPtr<evrtest::TestClock>::Attach(new evrtest::TestClock);
    // Times are in units of 100 ns, so the clock stands at 3 s.
    clock->clock = 30000000;
    scheduler.SetClock(clock.Get());
    // Five surfaces and five samples, so every sample is free at the start, as after a
    // negotiation.
    scheduler.SetSurfaceCount(5);
    for (int i = 0; i < 5; ++i) {
        com::ComPtr<IMFSample> sample;
        // The samples need no surface, as the test only deals in times and lists.
        MFCreateVideoSampleFromSurface(nullptr, &sample);
        scheduler.AddFreeSample(sample.Get());
    }
    // 400000 units are 40 ms, or 25 frames per second.
    scheduler.SetFrameDuration(400000);
    scheduler.OnClockStart();
    com::ComPtr<IMFSample> sample = scheduler.TakeFreeSample();
    // Due at 1 s while the clock shows 3 s, so the first PresentNext finds the sample two seconds
    // late and the second finds nothing left to show.
    sample->SetSampleTime(10000000);
    scheduler.MoveToScheduledList(sample.Get(), false);
    scheduler.PresentNext(0, {}, 1); // 2 s late
    scheduler.PresentNext(0, {}, 1); // starving
    FILTER_STATE state = State_Running;
    // While the presenter starves, the filter answers with paused and intermediate, although it
    // was never started. The graph takes this as a state change that is not complete yet.
    EXPECT_EQ(m_filter->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(state, State_Paused);
    // The flush ends the starving, and the filter's real state, stopped, shows again.
    scheduler.FlushScheduled(true);
    EXPECT_EQ(m_filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

// Moved from the interim presenter's suite: the creators and the settings records.
TEST(PlayerRenderers, EachCreatorServesOnlyItsIdentifiers)
{
    HWND window = HeadlessWindow(64, 48);
    // A made-up handle that belongs to no window. It differs from null, so a creator has to find
    // out for itself that no window is there.
    HWND none = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711));
    const CLSID* all[] = {&CLSID_DXRAllocatorPresenter7, &CLSID_VMR9AllocatorPresenter, &CLSID_RM9AllocatorPresenter,
                          &CLSID_QT9AllocatorPresenter, &CLSID_EVRAllocatorPresenter, &CLSID_SyncAllocatorPresenter};
    for (const CLSID* clsid : all) {
        // Set to null anew for each identifier, so that one creator's result cannot be mistaken
        // for another's.
        ISubPicAllocatorPresenter* p = nullptr;
        // A creator that serves the identifier constructs its presenter, which refuses the
        // window that is none (E_INVALIDARG); the others refuse the identifier (E_FAIL).
        const bool dx7 = *clsid == CLSID_DXRAllocatorPresenter7;
        const bool dx9 = *clsid == CLSID_VMR9AllocatorPresenter || *clsid == CLSID_RM9AllocatorPresenter ||
                         *clsid == CLSID_QT9AllocatorPresenter;
        EXPECT_EQ(CreateDX7AllocatorPresenter(*clsid, none, &p), dx7 ? E_INVALIDARG : E_FAIL);
        EXPECT_EQ(CreateDX9AllocatorPresenter(*clsid, none, false, &p), dx9 ? E_INVALIDARG : E_FAIL);
        EXPECT_EQ(p, nullptr);
        // The synchronising creator tries its own identifier (the window that is none fails it).
        if (*clsid != CLSID_SyncAllocatorPresenter)
            EXPECT_EQ(CreateSyncAllocatorPresenter(*clsid, none, false, &p), E_FAIL);
        else
            EXPECT_TRUE(FAILED(CreateSyncAllocatorPresenter(*clsid, none, false, &p)));
        EXPECT_EQ(p, nullptr);
        // Only this creator gets the real window, so its own identifier leads to a working
        // presenter and the others still fail on the identifier alone.
        HRESULT hr = CreateEVRAllocatorPresenter(*clsid, window, false, &p);
        if (*clsid == CLSID_EVRAllocatorPresenter) {
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(p, nullptr);
            // The creator returned the only reference the test holds, so this gives the presenter
            // up before the window is destroyed.
            p->Release();
        } else {
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(p, nullptr);
        }
    }
    DestroyWindow(window);
}

TEST(PlayerRenderers, NoImageBeforeTheFirstFrameAndARendererFilter)
{
    HWND window = HeadlessWindow(64, 48);
    ISubPicAllocatorPresenter* p = nullptr;
    ASSERT_EQ(CreateEVRAllocatorPresenter(CLSID_EVRAllocatorPresenter, window, false, &p), S_OK);
    DWORD size = 0;
    // A null buffer asks only for the size needed, and even that is refused while there is no
    // picture.
    EXPECT_EQ(p->GetCurrentImage(nullptr, &size), E_FAIL);
    IUnknown* renderer = nullptr;
    ASSERT_EQ(p->CreateRendererFilter(&renderer), S_OK);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(renderer->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    // Every reference is released by hand here: the filter and the renderer first, then the
    // presenter, then the window. In between, the presenter must still accept a rotation with its
    // renderer released.
    filter->Release();
    renderer->Release();
    EXPECT_EQ(p->SetVideoRotation(Vector3(0, 0, 0), true), S_OK);
    p->Release();
    DestroyWindow(window);
}

TEST(PlayerRenderers, SettingsRecordsCarryTheirDefaults)
{
    // Both records are made directly, so the values checked are those set at construction and not
    // anything from the stored settings. Changing a default means changing it here as well.
    PresenterSettingsEVR evr;
    EXPECT_TRUE(evr.VMRVSyncAccurate2);
    EXPECT_TRUE(evr.VMRVSync);
    EXPECT_EQ(evr.VMRFlushGPUBeforeVSync, 1);
    EXPECT_EQ(evr.SynchronizeNearest, 1);
    EXPECT_DOUBLE_EQ(evr.CycleDelta, 0.0012);
    EXPECT_DOUBLE_EQ(evr.TargetSyncOffset, 12.0);
    EXPECT_DOUBLE_EQ(evr.ControlLimit, 2.0);
    SubtitleStyle style;
    EXPECT_EQ(style.fontName, L"Arial");
    EXPECT_EQ(style.alignment, 2);
    EXPECT_EQ(style.weight, 700);
    EXPECT_EQ(style.alphas[3], 0x80);
    EXPECT_EQ(style.colors[1], 0x00FFFFu);
    EXPECT_EQ(style.relativeTo, 2);
}

} // namespace
