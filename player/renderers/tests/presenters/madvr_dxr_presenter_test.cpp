// The two outside-renderer presenters against a fake renderer that the test registers
// under their class identifiers: aggregation, the callback registration and its calls, the
// forwarding to the renderer's video faces, and the answers once the presenter is gone.
#include "outside_renderers.h"
#include "subpic_test_support.h"

#include "api/library_state.h"
#include "com/class_objects.h"
#include "dshow/video_window.h"

using namespace presentertest;

namespace {

// The identifiers are written out as values, so a creator that stops recognising one of them fails
// in Create instead of silently following the change.
constexpr CLSID kDXRPresenter = {0xB72EBDD4, 0x831D, 0x440F, {0xA6, 0x56, 0xB4, 0x8F, 0x54, 0x86, 0xCD, 0x82}};
constexpr CLSID kMadVRPresenter = {0xC7ED3100, 0x9002, 0x4595, {0x9D, 0xCA, 0xB3, 0x0B, 0x30, 0x41, 0x34, 0x29}};

// What the fake renderer saw and answers.
struct RendererLog {
    // Holds a reference, so the callback can still be called after the presenter that registered
    // it has been released.
    ComPtr<ISubRenderCallback> callback;
    // What SetCallback answers. Set it after a ScopedRenderer has been built, because that
    // constructor replaces the whole log.
    HRESULT registration = S_OK;
    RECT destination{};
    RECT windowPosition{};
    bool defaultSource = false;
    // The stored size and the aspect ratio disagree on purpose: 720/480 is 1.5 while 16/9 is about
    // 1.78, so a corrected width cannot be mistaken for the raw one.
    LONG videoWidth = 720, videoHeight = 480, aspectX = 16, aspectY = 9;
    int made = 0;
};
// Global because the class factory builds the renderer and the tests never hold a FakeRenderer
// pointer of their own.
RendererLog g_log;

// Meant to be built as the inner object of an aggregation. DECLARE_IUNKNOWN sends the IUnknown
// calls of every interface here to the outer object, and the outer object reaches the renderer's
// own faces through NonDelegatingQueryInterface.
class FakeRenderer final : public CUnknown, public ISubRender, public dshow::BasicVideo2Stub,
                           public dshow::VideoWindowStub {
public:
    explicit FakeRenderer(IUnknown* outer) : CUnknown(L"FakeRenderer", outer) { ++g_log.made; }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // Several bases derive from IUnknown, so each branch casts to the exact interface to hand
        // out the right base pointer.
        if (riid == IID_ISubRender)
            return GetInterface(static_cast<ISubRender*>(this), ppv);
        // IBasicVideo2 extends IBasicVideo, so one pointer serves both identifiers.
        if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
            return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
        if (riid == IID_IVideoWindow)
            return GetInterface(static_cast<IVideoWindow*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT SetCallback(ISubRenderCallback* callback) override
    {
        // The callback is stored even when the scripted registration fails, so a test of that
        // failure has to drop the reference itself.
        g_log.callback = callback;
        return g_log.registration;
    }
    HRESULT SetDefaultSourcePosition() override
    {
        g_log.defaultSource = true;
        return S_OK;
    }
    HRESULT SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override
    {
        // Turns position and size into edges: 10, 20, 100, 60 is logged as left 10, top 20, right
        // 110, bottom 80.
        g_log.destination = {l, t, l + w, t + h};
        return S_OK;
    }
    HRESULT SetWindowPosition(LONG l, LONG t, LONG w, LONG h) override
    {
        g_log.windowPosition = {l, t, l + w, t + h};
        return S_OK;
    }
    HRESULT GetVideoSize(LONG* w, LONG* h) override
    {
        *w = g_log.videoWidth;
        *h = g_log.videoHeight;
        return S_OK;
    }
    HRESULT GetPreferredAspectRatio(LONG* x, LONG* y) override
    {
        *x = g_log.aspectX;
        *y = g_log.aspectY;
        return S_OK;
    }
    HRESULT GetCurrentImage(LONG* size, LONG* dib) override
    {
        // A null buffer is a size query and writes only the size; with a buffer the size is left
        // alone and only the first element is written.
        if (!dib) {
            *size = 44;
            return S_OK;
        }
        dib[0] = 40;
        return S_OK;
    }
};

using FakeRendererFactory = AggregatingFactory<FakeRenderer>;

// One row per presenter, so each test runs the same steps for both. The madVR flag selects the
// expectations that differ: the extended callback and the answer to a null device.
struct Kind {
    const char* name;
    const CLSID* presenter;
    const CLSID* renderer;
    bool madVR;
};
const Kind kKinds[] = {{"madVR", &kMadVRPresenter, &CLSID_madVR, true}, {"DXR", &kDXRPresenter, &CLSID_DXR, false}};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; callers therefore
// check the result for null themselves. Attach takes over the reference the creator handed out
// without adding another.
ComPtr<ISubPicAllocatorPresenter> Create(const Kind& kind, HWND window)
{
    ISubPicAllocatorPresenter* made = nullptr;
    EXPECT_EQ(CreateDX9AllocatorPresenter(*kind.presenter, window, false, &made), S_OK);
    return ComPtr<ISubPicAllocatorPresenter>::Attach(made);
}

// Unchecked downcasts through the implementation base, valid only for presenters that Create made
// from a row of kKinds.
renderers::CSubRenderPresenter* Inner(ISubPicAllocatorPresenter* presenter)
{
    return static_cast<renderers::CSubRenderPresenter*>(static_cast<renderers::CSubPicAllocatorPresenterImpl*>(presenter));
}

// Registers the fake renderer under a class identifier for the test's duration.
class ScopedRenderer {
public:
    explicit ScopedRenderer(const CLSID& clsid)
    {
        // The factory is a member and the destructor body revokes it before members are destroyed,
        // so COM never holds a dead factory. Multiple use lets one registration serve repeated
        // creations, which the retry after a failed registration needs.
        EXPECT_EQ(CoRegisterClassObject(clsid, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie), S_OK);
        // Each kind in a test's loop starts with a fresh log, so counts such as made do not carry
        // over from the previous kind.
        g_log = RendererLog{};
    }
    ~ScopedRenderer()
    {
        // The log is global and would otherwise keep the callback alive past the end of the test.
        g_log.callback.Reset();
        CoRevokeClassObject(m_cookie);
    }

private:
    FakeRendererFactory m_factory;
    DWORD m_cookie = 0;
};

TEST(MadvrDxrPresenter, UnavailableWithoutTheRenderer)
{
    HWND window = HeadlessWindow();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        // Emptied first, so any text found below must come from this attempt.
        g_RendererCreateError.clear();
        // A non-null junk value shows that the failing call really writes null; a pointer that
        // started as null would prove nothing.
        IUnknown* renderer = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(presenter->CreateRendererFilter(&renderer), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(renderer, nullptr);
        EXPECT_FALSE(g_RendererCreateError.empty());
        EXPECT_EQ(presenter->CreateRendererFilter(nullptr), E_POINTER);
        EXPECT_FALSE(presenter->PaintFrame(true));
        EXPECT_FALSE(presenter->ResetDevice());
        DWORD size = 0;
        // Without a renderer there is nobody to forward to; the same call answers S_OK in the next
        // test, where one is present.
        EXPECT_EQ(presenter->GetCurrentImage(nullptr, &size), E_NOTIMPL);
    }
    DestroyWindow(window);
}

TEST(MadvrDxrPresenter, AggregatesTheRendererAndForwardsItsFaces)
{
    HWND window = HeadlessWindow();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ScopedRenderer registered(*kind.renderer);
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        IUnknown* renderer = nullptr;
        ASSERT_EQ(presenter->CreateRendererFilter(&renderer), S_OK);
        ComPtr<IUnknown> filter = ComPtr<IUnknown>::Attach(renderer);
        // The renderer is aggregated, so its identity is the presenter's: the filter handed out is
        // the presenter's own address, not that of the fake.
        EXPECT_EQ(static_cast<void*>(renderer), static_cast<void*>(presenter.Get()));
        IUnknown* second = nullptr;
        // A presenter takes one renderer only. The count below shows that the refused call did not
        // build another one first.
        EXPECT_EQ(presenter->CreateRendererFilter(&second), E_UNEXPECTED);
        EXPECT_EQ(g_log.made, 1);
        ASSERT_TRUE(g_log.callback);
        EXPECT_EQ(Inner(presenter.Get())->ScreenSize().cx > 0, true);

        // Own interfaces first, then the renderer's.
        void* own = nullptr;
        ASSERT_EQ(presenter->QueryInterface(IID_ISubPicAllocatorPresenter, &own), S_OK);
        EXPECT_EQ(own, static_cast<void*>(presenter.Get()));
        static_cast<IUnknown*>(own)->Release();
        IBasicVideo* basic = nullptr;
        // The fake renderer is what implements this face, so success shows that the presenter
        // passes unknown identifiers on to the inner object.
        ASSERT_EQ(presenter->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic)), S_OK);
        basic->Release();
        void* callback2 = nullptr;
        // The extended callback is offered for madVR only; for DXR the query has to fail.
        EXPECT_EQ(g_log.callback->QueryInterface(IID_ISubRenderCallback2, &callback2) == S_OK, kind.madVR);
        if (callback2)
            static_cast<IUnknown*>(callback2)->Release();

        // Sizes: the aspect-corrected width, or the renderer's video size.
        const SIZE corrected = presenter->QueryVideoSize(true);
        // 480 * 16 / 9 is 853.33, which gives 853; the height stays as it is.
        EXPECT_EQ(corrected.cx, 853);
        EXPECT_EQ(corrected.cy, 480);
        EXPECT_EQ(presenter->QueryVideoSize(false).cx, 720);

        // The first rectangle is the window, the second the video. The renderer takes sizes, not
        // edges: {10, 20, 110, 80} must arrive as width 100 and height 60. Passing the edges
        // through would log a bottom of 20 + 80 = 100 instead of 80.
        presenter->SetVideoPosition(RECT{5, 6, 325, 246}, RECT{10, 20, 110, 80});
        EXPECT_TRUE(g_log.defaultSource);
        EXPECT_EQ(g_log.destination.left, 10);
        EXPECT_EQ(g_log.destination.bottom, 80);
        EXPECT_EQ(g_log.windowPosition.left, 5);
        EXPECT_EQ(g_log.windowPosition.right, 325);
        DWORD size = 0;
        EXPECT_EQ(presenter->GetCurrentImage(nullptr, &size), S_OK);
        EXPECT_EQ(size, 44u);
    }
    DestroyWindow(window);
}

TEST(MadvrDxrPresenter, CallbackDeviceAndRenderCalls)
{
    HWND window = HeadlessWindow();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ScopedRenderer registered(*kind.renderer);
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        IUnknown* renderer = nullptr;
        ASSERT_EQ(presenter->CreateRendererFilter(&renderer), S_OK);
        // With aggregation this is a reference to the presenter itself. If it were kept,
        // presenter.Reset() at the end would not destroy the object and the last two checks would
        // fail.
        renderer->Release();
        renderers::CSubRenderPresenter* inner = Inner(presenter.Get());
        ISubRenderCallback* callback = g_log.callback.Get();
        ASSERT_TRUE(callback);

        auto device = MakeDevice(window);
        ASSERT_TRUE(device);
        EXPECT_EQ(callback->SetDevice(device.Get()), S_OK);
        // The queue and the allocator exist once the renderer has supplied a device.
        EXPECT_NE(inner->Queue(), nullptr);
        EXPECT_NE(inner->Allocator(), nullptr);
        EXPECT_EQ(callback->SetDevice(device.Get()), S_OK); // the allocator takes the new device

        // The time is in 100 ns units, so 4000000 is 0.4 s. The video's left edge 10 and the
        // window width 340 must end up in separate rectangles.
        EXPECT_EQ(callback->Render(4000000, 10, 20, 330, 260, 340, 280), S_OK);
        EXPECT_EQ(inner->WindowRect().right, 340);
        EXPECT_EQ(inner->VideoRect().left, 10);
        EXPECT_EQ(inner->SubtitleTime(), 4000000);

        if (kind.madVR) {
            ComPtr<ISubRenderCallback2> extended;
            ASSERT_EQ(callback->QueryInterface(IID_ISubRenderCallback2, reinterpret_cast<void**>(&extended)), S_OK);
            // The rate is 10000000 divided by the frame duration, so 400000 gives 25. A zero or
            // negative duration keeps the previous rate, which makes the order of the rows matter:
            // each bad value follows the good one whose rate it must preserve.
            struct Case {
                REFERENCE_TIME duration;
                double rate;
            } cases[] = {{400000, 25.0}, {0, 25.0}, {417083, 10000000.0 / 417083}, {-5, 10000000.0 / 417083}};
            for (const Case& c : cases) {
                EXPECT_EQ(extended->RenderEx(0, 1, c.duration, 0, 0, 320, 240, 320, 240), S_OK);
                EXPECT_DOUBLE_EQ(presenter->GetFrameRate(), c.rate) << c.duration;
            }
            // For madVR a null device is a valid call that drops the queue and the allocator.
            EXPECT_EQ(callback->SetDevice(nullptr), S_OK);
            EXPECT_EQ(inner->Queue(), nullptr);
            EXPECT_EQ(inner->Allocator(), nullptr);
        } else {
            // For DXR a null device is refused and the existing queue stays.
            EXPECT_EQ(callback->SetDevice(nullptr), E_POINTER);
            EXPECT_NE(inner->Queue(), nullptr);
        }

        // The renderer outlives the presenter's own object in real use: its callback then
        // answers E_UNEXPECTED.
        ComPtr<ISubRenderCallback> kept = g_log.callback;
        // Drops the last reference to the presenter, while `kept` holds on to the callback, which
        // has to notice the loss instead of reaching into the destroyed object.
        presenter.Reset();
        EXPECT_EQ(kept->Render(0, 0, 0, 10, 10, 10, 10), E_UNEXPECTED);
        EXPECT_EQ(kept->SetDevice(device.Get()), E_UNEXPECTED);
    }
    DestroyWindow(window);
}

TEST(MadvrDxrPresenter, FailedRegistrationReleasesTheRenderer)
{
    HWND window = HeadlessWindow();
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ScopedRenderer registered(*kind.renderer);
        g_log.registration = E_ACCESSDENIED;
        auto presenter = Create(kind, window);
        ASSERT_TRUE(presenter);
        IUnknown* renderer = reinterpret_cast<IUnknown*>(1);
        // The renderer's own code is not passed on: E_ACCESSDENIED comes back as E_FAIL.
        EXPECT_EQ(presenter->CreateRendererFilter(&renderer), E_FAIL);
        EXPECT_EQ(renderer, nullptr);
        g_log.callback.Reset();
        // A later attempt may try again.
        g_log.registration = S_OK;
        // A second call after a success answers E_UNEXPECTED, so success here shows that the
        // failed attempt left no renderer behind.
        ASSERT_EQ(presenter->CreateRendererFilter(&renderer), S_OK);
        renderer->Release();
    }
    DestroyWindow(window);
}

} // namespace
