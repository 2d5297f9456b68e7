// The synchronising presenter: its creator, buffer count, mixer-type merits and rates, and
// numbered frames played through a filter graph into its window.
#include "sync_playback.h"

#include "subpic_test_support.h"

#include "api/app_settings.h"
#include "dshow/ks_property_set.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <chrono>
#include <thread>

using namespace synctest;
using TempoSync::CSyncAP;

namespace {

// Settings and statistics level are global, so they are reset both before and after each test: a
// changed setting neither leaks in nor out. The window is destroyed in TearDown, after the test
// body has ended and its local SyncPlayback is gone.
class SyncPresenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetRendererSettings() = RendererSettings{};
        GetRendererData().statsLevel = 0;
        m_window = presentertest::HeadlessWindow(320, 240);
    }
    void TearDown() override
    {
        GetRendererSettings() = RendererSettings{};
        GetRendererData().statsLevel = 0;
        DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
};

TEST_F(SyncPresenter, CreatorAnswersOnlyItsIdentifierAndReportsFailures)
{
    // A marker text: a foreign identifier must leave both the error text and the out pointer
    // alone, so that other creators can be tried without losing an earlier message.
    g_RendererCreateError = L"untouched";
    ISubPicAllocatorPresenter* made = nullptr;
    EXPECT_EQ(CreateSyncAllocatorPresenter(CLSID_EVRAllocatorPresenter, m_window, false, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(g_RendererCreateError, L"untouched");

    ASSERT_EQ(CreateSyncAllocatorPresenter(CLSID_SyncAllocatorPresenter, m_window, false, &made), S_OK)
        << [] { std::string s; for (wchar_t c : g_RendererCreateError) s += static_cast<char>(c); return s; }();
    ASSERT_NE(made, nullptr);
    com::ComPtr<ISyncClockAdviser> adviser;
    EXPECT_EQ(made->QueryInterface(IID_ISyncClockAdviser, adviser.AsVoid()), S_OK);
    // made is a plain pointer that owns one reference, so the adviser's reference goes first and
    // the Release below gives up the creator's.
    adviser.Reset();
    made->Release();

    // No window: the base fails and the text carries every line and the result's name.
    made = nullptr;
    // The handle is a made-up number, not the result of creating a window, so construction has to
    // fail inside the base class.
    const HRESULT hr = CreateSyncAllocatorPresenter(CLSID_SyncAllocatorPresenter, reinterpret_cast<HWND>(0x7777),
                                                    false, &made);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(g_RendererCreateError.find(L"ISubPicAllocatorPresenterImpl failed\n"), std::wstring::npos)
        << [] { std::string s; for (wchar_t c : g_RendererCreateError) s += static_cast<char>(c); return s; }();
    EXPECT_NE(g_RendererCreateError.find(L"SyncAP failed\n\n"), std::wstring::npos);
}

TEST_F(SyncPresenter, BufferCountsMeritsAndRates)
{
    struct Buffers {
        int usage, requested, count;
    } buffers[] = {{2, 3, 4}, {2, 61, 60}, {2, 5, 5}, {2, 59, 59}, {1, 5, 1}, {0, 2, 1}, {3, 10, 1}};
    // With usage 2 the request is held between 4 and 60: 3 becomes 4, 61 becomes 60, and 5 and 59
    // pass unchanged. The other usages in the table give one buffer whatever was requested, even
    // 10.
    for (const Buffers& b : buffers)
        EXPECT_EQ(CSyncAP::BufferCountFor(b.usage, b.requested), b.count) << b.usage << " " << b.requested;

    // A higher merit is preferred: NV12 before YV12 before YUY2. The RGB types have merit 0, which
    // leaves them as the last resort, and AYUV gets 1000.
    EXPECT_GT(CSyncAP::SubtypeMerit(MFVideoFormat_NV12), CSyncAP::SubtypeMerit(MFVideoFormat_YV12));
    EXPECT_GT(CSyncAP::SubtypeMerit(MFVideoFormat_YV12), CSyncAP::SubtypeMerit(MFVideoFormat_YUY2));
    EXPECT_EQ(CSyncAP::SubtypeMerit(MFVideoFormat_RGB32), 0);
    EXPECT_EQ(CSyncAP::SubtypeMerit(MFVideoFormat_ARGB32), 0);
    EXPECT_EQ(CSyncAP::SubtypeMerit(MFVideoFormatGuid(MAKEFOURCC('A', 'Y', 'U', 'V'))), 1000);

    // Nothing is fed here. Connecting the pins already negotiates the mixer's output type, which
    // is all the checks below need.
    SyncPlayback play(m_window, {64, 48}, 1);
    ASSERT_EQ(play.created, S_OK);
    ASSERT_EQ(play.connected, S_OK);
    // The mixer offers NV12 first here, then RGB: NV12 wins by merit.
    EXPECT_EQ(play.sync->StatusMessages()[1], L"Mixer output : NV12");
    com::ComPtr<IMFRateSupport> rates;
    ASSERT_EQ(play.presenter->QueryInterface(IID_IMFRateSupport, rates.AsVoid()), S_OK);
    float nearest = 0;
    // The first argument asks for thinned playback, which has no limit: 100 is accepted and
    // returned as the nearest rate, and the fastest rate is FLT_MAX with the sign of the
    // direction.
    EXPECT_EQ(rates->IsRateSupported(TRUE, 100.0f, &nearest), S_OK);
    EXPECT_EQ(nearest, 100.0f);
    float fastest = 0;
    EXPECT_EQ(rates->GetFastestRate(MFRATE_FORWARD, TRUE, &fastest), S_OK);
    EXPECT_EQ(fastest, FLT_MAX);
    EXPECT_EQ(rates->GetFastestRate(MFRATE_REVERSE, TRUE, &fastest), S_OK);
    EXPECT_EQ(fastest, -FLT_MAX);
    // 25 fps on the display's refresh: the maximum is refresh / 25.
    EXPECT_EQ(rates->GetFastestRate(MFRATE_FORWARD, FALSE, &fastest), S_OK);
    EXPECT_GT(fastest, 0);
    // A rate beyond the limit is refused and the limit itself is offered instead. At 60 Hz the
    // limit would be 60 / 25 = 2.4, so 2.9 is refused with 2.4 as the nearest. Reverse rates
    // mirror this with a minus sign, and the limit itself is still accepted.
    EXPECT_EQ(rates->IsRateSupported(FALSE, fastest + 0.5f, &nearest), MF_E_UNSUPPORTED_RATE);
    EXPECT_EQ(nearest, fastest);
    EXPECT_EQ(rates->IsRateSupported(FALSE, -fastest - 0.5f, &nearest), MF_E_UNSUPPORTED_RATE);
    EXPECT_EQ(nearest, -fastest);
    EXPECT_EQ(rates->IsRateSupported(FALSE, fastest, &nearest), S_OK);
}

TEST_F(SyncPresenter, NumberedFramesPlayInOrderAndTheLastStays)
{
    GetRendererData().statsLevel = 1;
    SyncPlayback play(m_window, {64, 48}, 25);
    ASSERT_EQ(play.created, S_OK);
    ASSERT_EQ(play.filterResult, S_OK);
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_TRUE(play.PlayToEnd());
    const std::vector<int64_t> painted = play.Painted();
    ASSERT_FALSE(painted.empty());
    // Equal neighbours are allowed, because a frame may be painted more than once, and gaps are
    // allowed, because frames may be dropped. Going back in time is not.
    for (size_t i = 1; i < painted.size(); ++i)
        EXPECT_GE(painted[i], painted[i - 1]) << i;
    // The last of 25 frames starts at 24 x 400000 = 9600000. It has to be painted even if earlier
    // ones were dropped.
    EXPECT_EQ(painted.back(), 24 * kFrame);
    // How many frames are drawn and how many are dropped depends on the machine's timing, so the
    // two counts are added and just one frame is demanded.
    EXPECT_GE(play.sync->FramesDrawn() + play.sync->FramesDropped(), 1);

    // The current image is the last frame.
    DWORD size = 0;
    // Without a buffer the call reports the size needed: 64 x 48 pixels of 4 bytes plus a 40-byte
    // header, 12328 in all.
    ASSERT_EQ(play.presenter->GetCurrentImage(nullptr, &size), S_OK);
    EXPECT_EQ(size, 64u * 48u * 4u + 40u);
    std::vector<BYTE> dib(size);
    ASSERT_EQ(play.presenter->GetCurrentImage(dib.data(), &size), S_OK);
    // One byte too few must be refused.
    DWORD smaller = size - 1;
    EXPECT_EQ(play.presenter->GetCurrentImage(dib.data(), &smaller), E_OUTOFMEMORY);
    // Row 24, column 32 is the middle of the picture: 40 + (24 x 64 + 32) x 4 = 6312. The green
    // byte should be near 224, the grey level of frame 24.
    const BYTE* pixel = dib.data() + 40 + (24 * 64 + 32) * 4;
    EXPECT_EQ(FrameOfGrey(pixel[1]), 24) << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);

    com::ComPtr<IQualProp> quality;
    ASSERT_EQ(play.presenter->QueryInterface(IID_IQualProp, quality.AsVoid()), S_OK);
    // Starts at a value no count can have, so a call that writes nothing would be noticed.
    int drawn = -1;
    quality->get_FramesDrawn(&drawn);
    EXPECT_EQ(drawn, play.sync->FramesDrawn());
    // No scan line here: the report says so.
    EXPECT_FALSE(play.sync->ScanLineReadable());
}

} // namespace

namespace {

TEST_F(SyncPresenter, StepsPaintTheirFramesAndCompleteOnce)
{
    SyncPlayback play(m_window, {64, 48}, 25);
    ASSERT_EQ(play.connected, S_OK);
    // Pausing may report that the change is still pending, which counts as success here. The
    // change completes once a frame arrives, so feeding comes next and GetState then waits for the
    // paused state.
    ASSERT_TRUE(SUCCEEDED(play.control->Pause()));
    play.Feed();
    OAFilterState state = -1;
    ASSERT_EQ(play.control->GetState(20000, &state), S_OK);
    ASSERT_EQ(state, State_Paused);
    // The first frame is shown while paused.
    const auto start = std::chrono::steady_clock::now();
    // The paused state does not promise that the frame has been painted yet, so this polls for up
    // to 20 seconds.
    while (play.Painted().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The frames painted so far are the base for the counts below, since the number need not be
    // exactly one.
    const size_t before = play.Painted().size();
    ASSERT_GE(before, 1u);

    com::ComPtr<IKsPropertySet> step = play.filter.As<IKsPropertySet>();
    ASSERT_TRUE(step);
    AM_FRAMESTEP_STEP three{3};
    // The step is requested while paused and carried out once the graph runs.
    ASSERT_EQ(step->Set(AM_KSPROPSETID_FrameStep, AM_PROPERTY_FRAMESTEP_STEP, nullptr, 0, &three, sizeof three), S_OK);
    ASSERT_EQ(play.control->Run(), S_OK);
    ASSERT_TRUE(play.WaitForEvent(EC_STEP_COMPLETE));
    const std::vector<int64_t> painted = play.Painted();
    // Exactly three more paints, each one frame on. If just frame 0 was painted before, the list
    // now reads 0, 400000, 800000, 1200000.
    ASSERT_EQ(painted.size(), before + 3);
    EXPECT_EQ(painted.back(), painted[before - 1] + 3 * kFrame);

    // While stepping with no steps left the next frame waits; a negative count drops one.
    com::ComPtr<IMFVideoPresenter> presenter;
    ASSERT_EQ(play.presenter->QueryInterface(IID_IMFVideoPresenter, presenter.AsVoid()), S_OK);
    // Read before the message is sent; afterwards the drop might already be counted and the loop
    // below would wait in vain.
    const int dropped = play.sync->FramesDropped();
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_STEP, static_cast<ULONG_PTR>(-1)), S_OK);
    const auto wait = std::chrono::steady_clock::now();
    while (play.sync->FramesDropped() == dropped && std::chrono::steady_clock::now() - wait < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(play.sync->FramesDropped(), dropped + 1);
    // The dropped frame is not painted, so the list is as long as after the three steps.
    EXPECT_EQ(play.Painted().size(), before + 3);
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_CANCELSTEP, 0), S_OK);
}

TEST_F(SyncPresenter, MessagesServicesAndARangeChange)
{
    SyncPlayback play(m_window, {64, 48}, 25);
    ASSERT_EQ(play.connected, S_OK);
    com::ComPtr<IMFVideoPresenter> presenter;
    ASSERT_EQ(play.presenter->QueryInterface(IID_IMFVideoPresenter, presenter.AsVoid()), S_OK);
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_PROCESSINPUTNOTIFY, 0), S_OK);
    com::ComPtr<IMFVideoMediaType> type;
    ASSERT_EQ(presenter->GetCurrentMediaType(&type), S_OK);
    UINT32 range = 0;
    // With default settings the type carries range 1, which Media Foundation defines as 0 to 255.
    // The change further down leads to 2, which is 16 to 235.
    type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range);
    EXPECT_EQ(range, 1u);
    UINT32 w = 0, h = 0;
    MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 48u);
    type.Reset();

    // The acceleration service is the device manager whatever was asked for.
    com::ComPtr<IMFGetService> services;
    ASSERT_EQ(play.presenter->QueryInterface(IID_IMFGetService, services.AsVoid()), S_OK);
    com::ComPtr<IUnknown> manager;
    EXPECT_EQ(services->GetService(MR_VIDEO_ACCELERATION_SERVICE, IID_IMFVideoPresenter, manager.AsVoid()), S_OK);
    EXPECT_TRUE(manager.As<IDirect3DDeviceManager9>());
    com::ComPtr<IUnknown> none;
    EXPECT_EQ(services->GetService(MR_VIDEO_MIXER_SERVICE, IID_IUnknown, none.AsVoid()), E_NOINTERFACE);

    // Another output range: the presentation thread negotiates again at its next idle round.
    ASSERT_EQ(play.control->Run(), S_OK);
    // Changed while the graph runs with no frames fed, so the presentation thread has idle rounds
    // in which to notice it.
    GetRendererSettings().Presenter.EVROutputRange = 1;
    const auto start = std::chrono::steady_clock::now();
    while (range != 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Asking may fail while the type is being replaced. range then keeps its last value and
        // the loop tries again until 20 seconds are over.
        if (SUCCEEDED(presenter->GetCurrentMediaType(&type)))
            type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range);
        // Emptied in each round, so that the pointer is free to receive the next type.
        type.Reset();
    }
    EXPECT_EQ(range, 2u);
    ASSERT_TRUE(SUCCEEDED(play.control->Pause()));
    // A flush is handled by the presentation thread within its bound.
    const auto flush = std::chrono::steady_clock::now();
    EXPECT_EQ(presenter->ProcessMessage(MFVP_MESSAGE_FLUSH, 0), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - flush, std::chrono::seconds(5));
}

} // namespace

namespace {

TEST_F(SyncPresenter, ResetInPlacePutsThePinsBackAlsoWhenItFails)
{
    SyncPlayback play(m_window, {64, 48}, 1);
    ASSERT_EQ(play.connected, S_OK);
    // Asks the pin itself for its partner. play.connected would not do, as it holds the result
    // from the time of construction.
    auto connected = [&] {
        com::ComPtr<IPin> input, other;
        play.filter->FindPin(L"EVR Input0", &input);
        return input && SUCCEEDED(input->ConnectedTo(&other)) && other;
    };
    std::wstring error;
    EXPECT_EQ(play.sync->ResetDevice3D(error), S_OK) << std::string(error.begin(), error.end());
    EXPECT_TRUE(connected());
    // 10-bit output is not available on this device: the reset fails after the pins left.
    GetRendererSettings().Presenter.EVRHighColorRes = true;
    // Cleared so that the exact comparison below sees the text of this call alone.
    error.clear();
    EXPECT_EQ(play.sync->ResetDevice3D(error), E_FAIL);
    EXPECT_EQ(error, L"10 bit RGB is not supported by this graphics device in windowed mode.\n");
    EXPECT_TRUE(connected());
    GetRendererSettings().Presenter.EVRHighColorRes = false;
    // After a failed reset the presenter must still be usable: with the setting undone the same
    // call succeeds, and the forced paint shows that the device works again.
    EXPECT_EQ(play.sync->ResetDevice3D(error), S_OK);
    EXPECT_TRUE(play.presenter->PaintFrame(true));
}

} // namespace

namespace {

TEST_F(SyncPresenter, OneBufferStillPlays)
{
    // Usages 1 and 0 both lead to a single buffer. The setting is made before the playback is
    // built, and each round's graph is gone before the next one uses the same window.
    for (int usage : {1, 0}) {
        GetRendererSettings().APSurfaceUsage = usage;
        SyncPlayback play(m_window, {64, 48}, 10);
        ASSERT_EQ(play.connected, S_OK) << usage;
        EXPECT_EQ(play.sync->BufferCount(), 1);
        ASSERT_TRUE(play.PlayToEnd()) << usage;
        const std::vector<int64_t> painted = play.Painted();
        ASSERT_FALSE(painted.empty());
        // Ten frames, so the last one starts at 9 x 400000 = 3600000.
        EXPECT_EQ(painted.back(), 9 * kFrame) << usage;
    }
}

TEST_F(SyncPresenter, TheWrapperAnswersTheOverlayAndItsOwnInterfaces)
{
    SyncPlayback play(m_window, {64, 48}, 1);
    ASSERT_EQ(play.connected, S_OK);
    com::ComPtr<IVMRMixerBitmap9> bitmap;
    ASSERT_EQ(play.filter->QueryInterface(IID_IVMRMixerBitmap9, bitmap.AsVoid()), S_OK);
    EXPECT_EQ(bitmap->SetAlphaBitmap(nullptr), E_POINTER);
    EXPECT_EQ(bitmap->GetAlphaBitmapParameters(nullptr), E_POINTER);
    // A disabled bitmap needs no image. Its parameters must be kept all the same, so the alpha of
    // 0.5 and the disable flag are read back.
    VMR9AlphaBitmap disabled{};
    disabled.dwFlags = VMR9AlphaBitmap_Disable;
    disabled.fAlpha = 0.5f;
    EXPECT_EQ(bitmap->UpdateAlphaBitmapParameters(&disabled), S_OK);
    VMR9AlphaBitmap read{};
    EXPECT_EQ(bitmap->GetAlphaBitmapParameters(&read), S_OK);
    EXPECT_EQ(read.fAlpha, 0.5f);
    // Masked, because the stored flags may hold other bits besides this one.
    EXPECT_EQ(read.dwFlags & VMR9AlphaBitmap_Disable, static_cast<DWORD>(VMR9AlphaBitmap_Disable));
    com::ComPtr<IVMRDecoderQueueing9> sampleTimes;
    ASSERT_EQ(play.filter->QueryInterface(IID_IVMRDecoderQueueing9, sampleTimes.AsVoid()), S_OK);
    EXPECT_EQ(sampleTimes->EnableQueueing(), S_OK);
    // The call turns on a global switch for recording sample times, and the test reads that switch
    // directly.
    EXPECT_TRUE(TempoSync::g_recordSampleTimes.load());
    // Everything else is the inner renderer's.
    com::ComPtr<IEVRFilterConfig> config;
    ASSERT_EQ(play.filter->QueryInterface(IID_IEVRFilterConfig, config.AsVoid()), S_OK);
    DWORD streams = 0;
    config->GetNumberOfStreams(&streams);
    EXPECT_EQ(streams, 3u);
    CLSID clsid{};
    EXPECT_EQ(play.filter->GetClassID(&clsid), S_OK);
    // The filter passes for the system renderer: its class identifier is the inner one, not one of
    // the wrapper's own.
    EXPECT_EQ(clsid, CLSID_EnhancedVideoRenderer);
}

TEST_F(SyncPresenter, ResizerChoice)
{
    // Equal sizes win over any choice: resizer 4 with same set gives point sampling. Otherwise 0
    // means point and 1 linear, and 2 and above need the shaders; while these are not ready they
    // fall back to linear.
    struct Case {
        int resizer;
        bool same, ready;
        D3DTEXTUREFILTERTYPE filter;
    } cases[] = {
        {0, false, true, D3DTEXF_POINT},  {1, false, true, D3DTEXF_LINEAR}, {2, false, false, D3DTEXF_LINEAR},
        {3, false, false, D3DTEXF_LINEAR}, {7, false, false, D3DTEXF_LINEAR}, {0, false, false, D3DTEXF_POINT},
        {1, true, true, D3DTEXF_POINT},   {4, true, false, D3DTEXF_POINT},
    };
    for (const Case& c : cases) {
        // Starts at -1 to prove that the function sets it. Path 0 means no resizing shader takes
        // part.
        int path = -1;
        EXPECT_EQ(renderers::CDX9RenderingEngine::ResizeFilter(c.resizer, c.same, c.ready, &path), c.filter)
            << c.resizer << c.same << c.ready;
        EXPECT_EQ(path, 0);
    }
    // With the shader resizers ready: 2 the bilinear shader, anything above the one-pass bicubic.
    for (auto [resizer, shader] : {std::pair{2, 2}, {3, 3}, {5, 3}, {9, 3}}) {
        int path = -1;
        // The shader does the filtering itself and needs unblended texels, hence point sampling
        // together with a path other than 0.
        EXPECT_EQ(renderers::CDX9RenderingEngine::ResizeFilter(resizer, false, true, &path), D3DTEXF_POINT);
        EXPECT_EQ(path, shader) << resizer;
    }
}

} // namespace

namespace {

TEST_F(SyncPresenter, AReadableScanLineGivesTheSyncOffset)
{
    SyncPlayback play(m_window, {64, 48}, 1);
    ASSERT_EQ(play.connected, S_OK);
    int screenHeight = 0;
    for (int line : {100, 540}) {
        play.sync->SetRasterReader([line](D3DRASTER_STATUS* status) {
            status->ScanLine = static_cast<UINT>(line);
            status->InVBlank = FALSE;
            return S_OK;
        });
        // A made-up duration of 0.01 ms a line, so that the result does not depend on the real
        // display mode.
        play.sync->Timing().scanLineDuration = 0.01;
        const double before = play.sync->Controller().AverageSyncOffset();
        ASSERT_TRUE(play.presenter->PaintFrame(true));
        EXPECT_TRUE(play.sync->ScanLineReadable());
        // One more value in the 64-frame window: (screen height - line) x 0.01 ms.
        const double added = (play.sync->Controller().AverageSyncOffset() - before) * 64;
        if (line == 100)
            screenHeight = static_cast<int>(std::lround(added / 0.01)) + 100;
        else
            EXPECT_NEAR(added, (screenHeight - 540) * 0.01, 1e-6);
    }
    // Also proves that the first round added something: with no offset the height would come out
    // as 100.
    EXPECT_GT(screenHeight, 540);
    // An unreadable raster: no offset.
    play.sync->SetRasterReader([](D3DRASTER_STATUS*) { return D3DERR_INVALIDCALL; });
    const double before = play.sync->Controller().AverageSyncOffset();
    ASSERT_TRUE(play.presenter->PaintFrame(true));
    EXPECT_FALSE(play.sync->ScanLineReadable());
    // The paint itself succeeds, and the average stays as it was.
    EXPECT_NEAR(play.sync->Controller().AverageSyncOffset(), before, 1e-9);
}

} // namespace

namespace {

TEST_F(SyncPresenter, DisplayControlAndCustomShaders)
{
    SyncPlayback play(m_window, {64, 48}, 1);
    ASSERT_EQ(play.connected, S_OK);
    com::ComPtr<IMFVideoDisplayControl> display;
    ASSERT_EQ(play.presenter->QueryInterface(IID_IMFVideoDisplayControl, display.AsVoid()), S_OK);
    SIZE video{}, aspect{};
    // Either pointer may be null as long as the other is given, so size and ratio are fetched
    // separately.
    EXPECT_EQ(display->GetNativeVideoSize(&video, nullptr), S_OK);
    EXPECT_EQ(video.cx, 64);
    EXPECT_EQ(video.cy, 48);
    EXPECT_EQ(display->GetNativeVideoSize(nullptr, &aspect), S_OK);
    // The native size times the reduced picture ratio (square pixels of 64 x 48: 4 : 3).
    EXPECT_EQ(aspect.cx, 64 * 4);
    EXPECT_EQ(aspect.cy, 48 * 3);
    SIZE minimum{}, maximum{};
    EXPECT_EQ(display->GetIdealVideoSize(&minimum, &maximum), S_OK);
    EXPECT_EQ(minimum.cx, 1);
    EXPECT_GT(maximum.cx, 0);
    DWORD mode = 0;
    EXPECT_EQ(display->GetAspectRatioMode(&mode), S_OK);
    // Mode 1 is the one that keeps the picture's proportions.
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(display->GetAspectRatioMode(nullptr), E_POINTER);
    EXPECT_EQ(display->SetBorderColor(0x123456), S_OK);
    COLORREF colour = 0;
    EXPECT_EQ(display->GetBorderColor(&colour), S_OK);
    EXPECT_EQ(colour, 0x123456u);
    HWND window = nullptr;
    EXPECT_EQ(display->GetVideoWindow(&window), S_OK);
    EXPECT_EQ(window, m_window);
    // This call is not implemented, and that answer comes before any complaint about the null
    // pointer.
    EXPECT_EQ(display->GetFullscreen(nullptr), E_NOTIMPL);
    MFVideoNormalizedRect source{};
    RECT destination{};
    EXPECT_EQ(display->GetVideoPosition(&source, &destination), S_OK);
    // The source is given in fractions, so 1.0 is the full width. The destination is in pixels and
    // matches the 320-wide client area that SyncPlayback set.
    EXPECT_EQ(source.right, 1.0f);
    EXPECT_EQ(destination.right, 320);

    auto* shaders = static_cast<ISubPicAllocatorPresenter2*>(play.presenter.Get());
    // Source and profile must come together: either one alone is refused, while both null means
    // clearing the list, which succeeds even when it is empty.
    EXPECT_EQ(shaders->SetCustomPixelShaderEx("float4 main() : COLOR { return 0; }", nullptr, true), E_INVALIDARG);
    EXPECT_EQ(shaders->SetCustomPixelShaderEx(nullptr, "ps_2_0", false), E_INVALIDARG);
    EXPECT_EQ(shaders->SetCustomPixelShaderEx(nullptr, nullptr, false), S_OK); // empty already
    EXPECT_EQ(play.presenter->SetCustomPixelShader(nullptr, nullptr), S_OK);
    EXPECT_TRUE(play.presenter->RequestDeviceReset());
    EXPECT_TRUE(play.presenter->PaintFrame(true)); // the request changed nothing
}

} // namespace

namespace {

// Serves only the services it is given.
struct PartialLookup : IMFTopologyServiceLookup {
    // When set, a real mixer is handed out, while every other service is still refused, so
    // initialisation gets one step further before it fails.
    bool mixer = false;
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so references are not counted and a Release must not
    // delete it. A caller must not keep the pointer after its call.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT LookupService(MF_SERVICE_LOOKUP_TYPE, DWORD, REFGUID service, REFIID riid, LPVOID* objects,
                          DWORD* count) override
    {
        if (service == MR_VIDEO_MIXER_SERVICE && mixer)
            return mf::CreateVideoMixer(riid, objects);
        *count = 0;
        return MF_E_UNSUPPORTED_SERVICE;
    }
};

TEST_F(SyncPresenter, AMissingServiceFailsAndStartsNoThreads)
{
    ISubPicAllocatorPresenter* made = nullptr;
    ASSERT_EQ(CreateSyncAllocatorPresenter(CLSID_SyncAllocatorPresenter, m_window, false, &made), S_OK);
    com::ComPtr<ISubPicAllocatorPresenter> presenter = com::ComPtr<ISubPicAllocatorPresenter>::Attach(made);
    com::ComPtr<IMFTopologyServiceLookupClient> client;
    ASSERT_EQ(presenter->QueryInterface(IID_IMFTopologyServiceLookupClient, client.AsVoid()), S_OK);
    auto* sync = static_cast<CSyncAP*>(static_cast<ISubPicAllocatorPresenter2*>(presenter.Get()));
    // First the mixer is missing, then it is there but a later service is not. Both must end in
    // state 3, the one in which the presenter answers MF_E_SHUTDOWN further down. The second round
    // also shows that a failed attempt can be repeated.
    for (bool mixer : {false, true}) {
        PartialLookup lookup;
        lookup.mixer = mixer;
        EXPECT_TRUE(FAILED(client->InitServicePointers(&lookup))) << mixer;
        EXPECT_EQ(sync->RenderState(), 3) << mixer;
    }
    // Without the threads the messages do not wait.
    com::ComPtr<IMFVideoPresenter> video;
    ASSERT_EQ(presenter->QueryInterface(IID_IMFVideoPresenter, video.AsVoid()), S_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(video->ProcessMessage(MFVP_MESSAGE_FLUSH, 0), S_OK);
    EXPECT_EQ(video->ProcessMessage(MFVP_MESSAGE_INVALIDATEMEDIATYPE, 0), S_OK);
    // Both messages together must stay below 900 ms; waiting for a thread that was not started
    // would show up as a delay here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    com::ComPtr<IMFVideoMediaType> type;
    EXPECT_EQ(video->GetCurrentMediaType(&type), MF_E_SHUTDOWN);
    // Releasing must succeed even though no initialisation did.
    EXPECT_EQ(client->ReleaseServicePointers(), S_OK);
}

} // namespace
