// The renderless VMR-7 presenter driven as the VMR-7 drives it, by a fake notify object and
// a fake default allocator that the test registers under the allocator's class identifier;
// and without them, as on this platform, where the renderer is reported unavailable.
#include "vmr7_presenter.h"
#include "ddraw_test_support.h"
#include "subpic_test_support.h"

#include "api/library_state.h"
#include "com/class_objects.h"

#include <cstring>

using namespace presentertest;

namespace {

// Drives the VMR-7 presenter from both sides: the tests call it as the renderer would, while fakes
// stand behind it as notify object and default allocator. The fixture registers a class factory
// for the allocator's identifier, and that factory returns the fixture's own fake through a global
// pointer, so a test can read the counters of the very object the presenter uses. The usual order
// is Make, AdviseNotify, an allocation, then PresentImage. One test runs outside the fixture,
// without the registration, to see the renderer reported as missing.
struct FakeNotify final : StackObject<IVMRSurfaceAllocatorNotify> {
    HRESULT AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator*) override { return S_OK; }
    // Counted apart from ChangeDDrawDevice, so a test can tell the first hand-over of a device
    // from a later replacement. A null object is refused but still counted.
    HRESULT SetDDrawDevice(IDirectDraw7* directDraw, HMONITOR) override
    {
        ++setDevice;
        return directDraw ? S_OK : E_POINTER;
    }
    HRESULT ChangeDDrawDevice(IDirectDraw7*, HMONITOR) override
    {
        ++changeDevice;
        return S_OK;
    }
    HRESULT RestoreDDrawSurfaces() override { return S_OK; }
    HRESULT NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetBorderColor(COLORREF) override { return S_OK; }
    int setDevice = 0, changeDevice = 0;
};

// The VMR-7's own allocator: makes the frame surface the VMR-7 decodes into.
struct FakeDefaultAllocator final : StackObject<IVMRSurfaceAllocator> {
    HRESULT AllocateSurface(DWORD_PTR userId, VMRALLOCATIONINFO* info, DWORD* buffers,
                            IDirectDrawSurface7** surface) override
    {
        ++allocations;
        lastUser = userId;
        // The DirectDraw object is made on first use and kept, so repeated allocations share it.
        if (!directDraw)
            directDraw = ddrawtests::MakeDirectDraw();
        // A negative height marks a top-down bitmap, so the size is taken without sign: 64 x -48
        // gives a 64 x 48 surface.
        frame = ddrawtests::MakeSurface(directDraw.Get(),
                                        ddrawtests::PlainDesc(static_cast<DWORD>(std::abs(info->lpHdr->biWidth)),
                                                              static_cast<DWORD>(std::abs(info->lpHdr->biHeight)),
                                                              ddrawtests::Rgb32(false)));
        *buffers = 1;
        *surface = frame.Get();
        // The raw out pointer needs a reference of its own for the caller, since frame keeps the
        // other one.
        frame->AddRef();
        return S_OK;
    }
    // Only records the call; the fake holds its surface until the next allocation replaces it.
    HRESULT FreeSurface(DWORD_PTR userId) override
    {
        ++frees;
        lastUser = userId;
        return S_OK;
    }
    HRESULT PrepareSurface(DWORD_PTR, IDirectDrawSurface7*, DWORD) override { return S_OK; }
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify* notify) override
    {
        // Stored without a reference, just to be compared with the notify object the test passed
        // in.
        advised = notify;
        return S_OK;
    }
    ComPtr<IDirectDraw7> directDraw;
    ComPtr<IDirectDrawSurface7> frame;
    int allocations = 0, frees = 0;
    DWORD_PTR lastUser = 0;
    IVMRSurfaceAllocatorNotify* advised = nullptr;
};

// Lets the factory reach the current fixture's allocator; SetUp points it there before the class
// is registered.
FakeDefaultAllocator* g_defaultAllocator = nullptr;

struct DefaultAllocatorFactory final : StackObject<IClassFactory> {
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        // The shared object cannot become part of an outer one, so aggregation is refused with the
        // COM error for it.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Hands out the same object on every call instead of making one; that works because
        // StackObject ignores reference counts.
        return g_defaultAllocator->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Holds the fakes as members, so they live longer than the presenter, which TearDown releases
// explicitly.
class Vmr7Presenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = HeadlessWindow(160, 120);
        g_defaultAllocator = &m_default;
        ASSERT_EQ(CoRegisterClassObject(CLSID_AllocPresenter, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
    }
    void TearDown() override
    {
        // The presenter goes first, while the fakes, the class registration and the window it may
        // still use are all there.
        m_presenter.Reset();
        CoRevokeClassObject(m_cookie);
        DestroyWindow(m_window);
    }
    // Hides the free function of the same name inside the fixture, hence the qualified call. A
    // failed assertion here leaves only this helper, not the calling test.
    void Make()
    {
        // Starts as a failure, so the constructor has to report success itself.
        HRESULT hr = E_FAIL;
        m_presenter = presentertest::Make<renderers::CVMR7AllocatorPresenter>(m_window, hr);
        ASSERT_EQ(hr, S_OK);
    }
    // Builds the allocation request the VMR-7 would send. The structures live only for the call,
    // and on failure frame ends up empty unless the presenter wrote a surface.
    HRESULT Allocate(int width, int height, int bits, SIZE aspect, ComPtr<IDirectDrawSurface7>& frame)
    {
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biWidth = width;
        header.biHeight = height;
        header.biBitCount = static_cast<WORD>(bits);
        VMRALLOCATIONINFO info{};
        info.lpHdr = &header;
        info.szAspectRatio = aspect;
        info.szNativeSize = {width, height};
        DWORD buffers = 1;
        IDirectDrawSurface7* surface = nullptr;
        const HRESULT hr = m_presenter->AllocateSurface(renderers::kVmrUserId, &info, &buffers, &surface);
        // Attach takes over the reference that comes with the surface, and the assignment releases
        // the frame of an earlier call.
        frame = ComPtr<IDirectDrawSurface7>::Attach(surface);
        return hr;
    }

    HWND m_window = nullptr;
    FakeDefaultAllocator m_default;
    DefaultAllocatorFactory m_factory;
    DWORD m_cookie = 0;
    FakeNotify m_notify;
    ComPtr<renderers::CVMR7AllocatorPresenter> m_presenter;
};

// Stands apart from the fixture so that no allocator class is registered by the test and creating
// the renderer has to fail.
TEST(Vmr7PresenterUnavailable, CreateRendererFilterReportsTheMissingRenderer)
{
    HWND window = HeadlessWindow();
    ISubPicAllocatorPresenter* made = nullptr;
    ASSERT_EQ(CreateDX7AllocatorPresenter(CLSID_DXRAllocatorPresenter7, window, &made), S_OK);
    // Emptied first, so that any text found afterwards comes from the call below.
    g_RendererCreateError.clear();
    // A pointer that is not null shows that the failing call really writes null into it.
    IUnknown* renderer = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(made->CreateRendererFilter(&renderer), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(renderer, nullptr);
    EXPECT_FALSE(g_RendererCreateError.empty());
    EXPECT_EQ(made->CreateRendererFilter(nullptr), E_POINTER);
    void* face = nullptr;
    // The interfaces the renderer would ask for must be there even though the renderer is not.
    // Each successful query adds a reference, which is released at once.
    for (const IID* iid : {&IID_IVMRSurfaceAllocator, &IID_IVMRImagePresenter, &IID_IVMRWindowlessControl}) {
        ASSERT_EQ(made->QueryInterface(*iid, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
    }
    made->Release();
    DestroyWindow(window);
}

TEST_F(Vmr7Presenter, AdviseNotifyHandsTheDirectDrawObjectOn)
{
    Make();
    EXPECT_EQ(m_presenter->AdviseNotify(&m_notify), S_OK);
    EXPECT_EQ(m_notify.setDevice, 1);
    // The presenter must also pass the notify object on to the default allocator, not just keep
    // it.
    EXPECT_EQ(m_default.advised, &m_notify);
    // A rebuilt device goes to the VMR too.
    EXPECT_TRUE(m_presenter->ResetDevice());
    EXPECT_EQ(m_notify.changeDevice, 1);
}

TEST_F(Vmr7Presenter, AllocationsBySurfaceDepthAndAspect)
{
    Make();
    ComPtr<IDirectDrawSurface7> frame;
    // Without a notify object the allocation is refused; the same request is possible once
    // AdviseNotify has been called below.
    EXPECT_EQ(Allocate(64, 48, 32, {0, 0}, frame), E_FAIL); // no notify object yet
    ASSERT_EQ(m_presenter->AdviseNotify(&m_notify), S_OK);
    DWORD buffers = 0;
    IDirectDrawSurface7* surface = nullptr;
    VMRALLOCATIONINFO info{};
    // The notify object is set by now, so these errors can only come from the missing arguments,
    // each tried alone.
    EXPECT_EQ(m_presenter->AllocateSurface(renderers::kVmrUserId, nullptr, &buffers, &surface), E_POINTER);
    EXPECT_EQ(m_presenter->AllocateSurface(renderers::kVmrUserId, &info, nullptr, &surface), E_POINTER);
    EXPECT_EQ(m_presenter->AllocateSurface(renderers::kVmrUserId, &info, &buffers, nullptr), E_POINTER);
    struct Case {
        int bits;
        SIZE aspect;
        HRESULT want;
        bool asked; // the default allocator
        SIZE wantAspect;
    } cases[] = {
        {8, {0, 0}, E_FAIL, false, {}},
        {15, {0, 0}, E_FAIL, false, {}},
        {16, {0, 0}, S_OK, true, {64, 48}},
        {32, {16, 9}, S_OK, true, {16, 9}},
        {32, {16, 0}, S_OK, true, {64, 48}},
    };
    // Depths 8 and 15 fail before the default allocator is asked, while 16 and 32 pass through to
    // it. An aspect ratio with a zero side, {0, 0} or {16, 0}, is replaced by the picture size 64
    // x 48.
    for (const Case& c : cases) {
        // The counter is compared with its value before the call, as it runs on through all cases.
        const int before = m_default.allocations;
        EXPECT_EQ(Allocate(64, -48, c.bits, c.aspect, frame), c.want) << c.bits;
        EXPECT_EQ(m_default.allocations - before, c.asked ? 1 : 0) << c.bits;
        if (SUCCEEDED(c.want)) {
            EXPECT_EQ(m_default.lastUser, renderers::kVmrUserId);
            // The request gave -48; the presenter must report the height without its sign.
            EXPECT_EQ(m_presenter->GetNativeVideoSize().cy, 48);
            LONG w = 0, h = 0, ax = 0, ay = 0;
            EXPECT_EQ(m_presenter->GetNativeVideoSize(&w, &h, &ax, &ay), S_OK);
            EXPECT_EQ(ax, c.wantAspect.cx);
            EXPECT_EQ(ay, c.wantAspect.cy);
            // The height stays and the width follows the aspect ratio: 48 x 16 / 9 = 85 in whole
            // numbers, or 64 for 64 x 48.
            EXPECT_EQ(w, 48 * c.wantAspect.cx / c.wantAspect.cy) << c.bits;
            EXPECT_NE(m_presenter->VideoSurface(), nullptr);
        }
    }
    // Taken as a baseline because the earlier allocations may already have freed surfaces.
    const int frees = m_default.frees;
    EXPECT_EQ(m_presenter->FreeSurface(renderers::kVmrUserId), S_OK);
    EXPECT_EQ(m_default.frees, frees + 1);
    // Freeing must also drop the presenter's own video surface, not only tell the default
    // allocator.
    EXPECT_EQ(m_presenter->VideoSurface(), nullptr);
}

TEST_F(Vmr7Presenter, PresentedFramesShowAndSetTheFrameRate)
{
    Make();
    // Before any allocation the aspect height is 0: the native size stands unscaled.
    LONG w = -1, h = -1;
    // The aspect pointers are optional, and the -1 values above show that width and height are
    // really written.
    EXPECT_EQ(m_presenter->GetNativeVideoSize(&w, &h, nullptr, nullptr), S_OK);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    ASSERT_EQ(m_presenter->AdviseNotify(&m_notify), S_OK);
    ComPtr<IDirectDrawSurface7> frame;
    ASSERT_EQ(Allocate(64, 48, 32, {4, 3}, frame), S_OK);
    // One colour throughout, so the pixel read back later does not depend on row order.
    std::vector<uint32_t> pixels(64 * 48, 0x00336699u);
    ddrawtests::Write(frame.Get(), pixels.data(), 64 * 4, 48);
    m_presenter->SetVideoPosition(RECT{0, 0, 160, 120}, RECT{0, 0, 160, 120});

    VMRPRESENTATIONINFO info{};
    // The structure still has no surface, which is reported like a null argument.
    EXPECT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, &info), E_POINTER);
    info.lpSurf = frame.Get();
    info.rtStart = 0;
    // 400000 units of 100 ns are 40 ms, so the expected rate is 10000000 / 400000 = 25 frames per
    // second.
    info.rtEnd = 400000;
    info.szAspectRatio = {4, 3};
    EXPECT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, &info), S_OK);
    EXPECT_DOUBLE_EQ(m_presenter->GetFrameRate(), 25.0);
    DWORD size = 0;
    // A first call without a buffer asks for the size, and the second fills a buffer of that size.
    // The cast selects the interface whose GetCurrentImage works this way.
    ASSERT_EQ(static_cast<ISubPicAllocatorPresenter*>(m_presenter.Get())->GetCurrentImage(nullptr, &size), S_OK);
    std::vector<uint8_t> dib(size);
    ASSERT_EQ(static_cast<ISubPicAllocatorPresenter*>(m_presenter.Get())->GetCurrentImage(dib.data(), &size), S_OK);
    uint32_t pixel = 0;
    // Skips the 40-byte header, then takes column 10 of stored row 10: 40 + 650 x 4 = byte 2640.
    std::memcpy(&pixel, dib.data() + 40 + (10 * 64 + 10) * 4, 4);
    EXPECT_EQ(pixel & 0xFFFFFFu, 0x336699u);

    // A frame without times keeps the rate; a new aspect ratio is taken.
    info.rtEnd = 0;
    info.szAspectRatio = {16, 9};
    EXPECT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, &info), S_OK);
    // Start and end are both 0 now, a length that gives no rate, so the former 25 must stand.
    EXPECT_DOUBLE_EQ(m_presenter->GetFrameRate(), 25.0);
    EXPECT_EQ(m_presenter->QueryVideoSize(true).cx, 48 * 16 / 9);

    RECT source{}, destination{};
    EXPECT_EQ(m_presenter->GetVideoPosition(&source, &destination), S_OK);
    // The source rectangle follows the new aspect ratio, 85 wide, while the destination keeps the
    // position set before.
    EXPECT_EQ(source.right, 48 * 16 / 9);
    EXPECT_EQ(destination.right, 160);
    EXPECT_EQ(m_presenter->PrepareSurface(renderers::kVmrUserId, nullptr, 0), E_POINTER);
    EXPECT_EQ(m_presenter->PrepareSurface(renderers::kVmrUserId, frame.Get(), 0), S_OK);
    EXPECT_EQ(m_presenter->StartPresenting(renderers::kVmrUserId), S_OK);
    EXPECT_EQ(m_presenter->StopPresenting(renderers::kVmrUserId), S_OK);
    DWORD mode = 7;
    COLORREF border = 7;
    EXPECT_EQ(m_presenter->GetAspectRatioMode(&mode), S_OK);
    EXPECT_EQ(m_presenter->GetBorderColor(&border), S_OK);
    // Both began at 7, so a sum of 0 proves that each call wrote 0.
    EXPECT_EQ(mode + border, 0u);
    EXPECT_EQ(m_presenter->SetColorKey(0), E_NOTIMPL);
}

} // namespace
