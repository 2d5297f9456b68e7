// The renderless VMR-9 presenter driven as the VMR-9 drives it, by a fake notify object that
// makes the surfaces on the presenter's device; COuterVMR9's routing over a fake VMR-9 the
// test registers under its class identifier; and without it, as on this platform, where the
// renderer is reported unavailable.
#include "vmr9_presenter.h"
#include "subpic_test_support.h"

#include "api/library_state.h"
#include "com/class_objects.h"

#include <cstring>
#include <set>

using namespace presentertest;
using renderers::COuterVMR9;
using renderers::CVMR9AllocatorPresenter;

namespace {

// Drives the presenter in the order a VMR-9 would and checks what comes back. AdviseNotify hands
// the presenter's device to FakeNotify9; InitializeDevice then calls back into its
// AllocateSurfaceHelper, and GetSurface and PresentImage work on the surfaces made there. The
// outer-object tests build COuterVMR9 on the same presenter with MakeOuter and use Ask to see
// which interfaces it answers and with what result. FakeVmr9 takes its behaviour from the global
// g_inner, so a test sets that before it asks.
constexpr int kW = 64, kH = 48;

// Plays the VMR-9's side of surface allocation and records what the presenter asked for. asked and
// flags are overwritten by each AllocateSurfaceHelper call, so a test must read them before the
// next InitializeDevice.
struct FakeNotify9 final : StackObject<IVMRSurfaceAllocatorNotify9> {
    HRESULT AdviseSurfaceAllocator(DWORD_PTR, IVMRSurfaceAllocator9*) override { return S_OK; }
    HRESULT SetD3DDevice(IDirect3DDevice9* d, HMONITOR) override
    {
        device = d;
        return d ? S_OK : E_POINTER;
    }
    HRESULT ChangeD3DDevice(IDirect3DDevice9* d, HMONITOR) override
    {
        device = d;
        ++changes;
        return S_OK;
    }
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* buffers, IDirect3DSurface9** surfaces) override
    {
        asked = *buffers;
        flags = info->dwFlags;
        for (DWORD i = 0; i < *buffers; ++i) {
            if (info->dwFlags & VMR9AllocFlag_TextureSurface) {
                // The slot gets level 0 of a one-level texture. That surface reference keeps the
                // texture alive after the local pointer lets go at the end of the block.
                ComPtr<IDirect3DTexture9> texture;
                if (FAILED(device->CreateTexture(info->dwWidth, info->dwHeight, 1, D3DUSAGE_RENDERTARGET,
                                                 D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)))
                    return E_FAIL;
                texture->GetSurfaceLevel(0, &surfaces[i]);
            } else if (FAILED(device->CreateOffscreenPlainSurface(info->dwWidth, info->dwHeight, D3DFMT_X8R8G8B8,
                                                                   D3DPOOL_DEFAULT, &surfaces[i], nullptr))) {
                return E_FAIL;
            }
        }
        return S_OK;
    }
    HRESULT NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    IDirect3DDevice9* device = nullptr;
    DWORD asked = 0, flags = 0;
    int changes = 0;
};

VMR9AllocationInfo Info(DWORD flags, SIZE aspect = {0, 0})
{
    VMR9AllocationInfo info{};
    info.dwFlags = flags;
    info.dwWidth = kW;
    info.dwHeight = kH;
    info.Format = D3DFMT_X8R8G8B8;
    info.Pool = D3DPOOL_DEFAULT;
    info.MinBuffers = 1;
    info.szAspectRatio = aspect;
    info.szNativeSize = {kW, kH};
    return info;
}

class Vmr9Presenter : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = HeadlessWindow(160, 120);
        HRESULT hr = E_FAIL;
        std::wstring error;
        m_presenter = Make<CVMR9AllocatorPresenter>(m_window, false, hr, error);
        ASSERT_EQ(hr, S_OK);
    }
    void TearDown() override
    {
        // The presenter was made on this window and goes first, while the window and m_notify are
        // both still there.
        m_presenter.Reset();
        DestroyWindow(m_window);
    }
    HWND m_window = nullptr;
    FakeNotify9 m_notify;
    ComPtr<CVMR9AllocatorPresenter> m_presenter;
};

TEST(Vmr9PresenterUnavailable, CreateRendererFilterReportsTheMissingRenderer)
{
    HWND window = HeadlessWindow();
    ISubPicAllocatorPresenter* made = nullptr;
    ASSERT_EQ(CreateDX9AllocatorPresenter(CLSID_VMR9AllocatorPresenter, window, false, &made), S_OK);
    // A global that outlasts single tests: emptied here so that the text found below must come
    // from this call.
    g_RendererCreateError.clear();
    // A non-null start value, never dereferenced, shows that the failing call writes null to its
    // output.
    IUnknown* renderer = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(made->CreateRendererFilter(&renderer), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(renderer, nullptr);
    EXPECT_FALSE(g_RendererCreateError.empty());
    void* face = nullptr;
    for (const IID* iid : {&IID_IVMRSurfaceAllocator9, &IID_IVMRImagePresenter9, &IID_IVMRWindowlessControl9}) {
        ASSERT_EQ(made->QueryInterface(*iid, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
    }
    made->Release();
    DestroyWindow(window);
}

TEST_F(Vmr9Presenter, OneBufferAskedGetsFourSurfacesHandedOutInTurn)
{
    VMR9AllocationInfo info = Info(0);
    DWORD buffers = 1;
    EXPECT_EQ(m_presenter->InitializeDevice(renderers::kVmrUserId, &info, &buffers), E_FAIL); // no notify
    EXPECT_EQ(m_presenter->InitializeDevice(renderers::kVmrUserId, nullptr, &buffers), E_POINTER);
    EXPECT_EQ(m_presenter->InitializeDevice(renderers::kVmrUserId, &info, nullptr), E_POINTER);
    ASSERT_EQ(m_presenter->AdviseNotify(&m_notify), S_OK);
    EXPECT_EQ(m_notify.device, m_presenter->Device());

    struct Case {
        DWORD asked;
        // helperAsked is the count the fake saw, told the count left in the caller's variable.
        // Asking for 1 allocates 4 yet still reads back 1; asking for 3 gives 3 throughout.
        DWORD helperAsked, told;
        size_t surfaces;
    } cases[] = {{1, 4, 1, 4}, {3, 3, 3, 3}};
    for (const Case& c : cases) {
        buffers = c.asked;
        ASSERT_EQ(m_presenter->InitializeDevice(renderers::kVmrUserId, &info, &buffers), S_OK) << c.asked;
        EXPECT_EQ(m_notify.asked, c.helperAsked);
        EXPECT_EQ(buffers, c.told);
        EXPECT_EQ(m_presenter->SurfaceCount(), c.surfaces);
        // The pointers are only compared, so each reference can be released at once; the
        // presenter's own references keep the surfaces alive and their addresses distinct.
        std::vector<IDirect3DSurface9*> handed;
        for (size_t i = 0; i < 8; ++i) {
            IDirect3DSurface9* surface = nullptr;
            // A caller told of 1 buffer knows only index 0, so the presenter has to do the
            // turning. With 3 buffers the index itself walks 0, 1, 2, 0 and so on.
            const DWORD index = c.asked == 1 ? 0 : static_cast<DWORD>(i % c.surfaces);
            ASSERT_EQ(m_presenter->GetSurface(renderers::kVmrUserId, index, 0, &surface), S_OK);
            handed.push_back(surface);
            surface->Release();
        }
        // In turn: every surface once in each round.
        EXPECT_EQ(std::set<IDirect3DSurface9*>(handed.begin(), handed.begin() + c.surfaces).size(), c.surfaces);
        EXPECT_EQ(handed[0], handed[c.surfaces]);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(m_presenter->GetSurface(renderers::kVmrUserId, static_cast<DWORD>(c.surfaces), 0, &surface), E_FAIL);
        EXPECT_EQ(m_presenter->GetSurface(renderers::kVmrUserId, 0, 0, nullptr), E_POINTER);
    }
    // A 3-D render target is made a texture surface too.
    info = Info(VMR9AllocFlag_3DRenderTarget);
    buffers = 2;
    ASSERT_EQ(m_presenter->InitializeDevice(renderers::kVmrUserId, &info, &buffers), S_OK);
    // The request had only the 3-D flag, so the texture flag was added by the presenter before it
    // called the helper.
    EXPECT_TRUE(m_notify.flags & VMR9AllocFlag_TextureSurface);
    EXPECT_EQ(m_presenter->TerminateDevice(renderers::kVmrUserId), S_OK);
    EXPECT_EQ(m_presenter->SurfaceCount(), 0u);
}

TEST_F(Vmr9Presenter, SizesAndAspectsWithZerosGuarded)
{
    ASSERT_EQ(m_presenter->AdviseNotify(&m_notify), S_OK);
    LONG w = -1, h = -1, ax = -1, ay = -1;
    EXPECT_EQ(m_presenter->GetNativeVideoSize(&w, &h, &ax, &ay), S_OK);
    EXPECT_EQ(w + h + ax + ay, 0);
    struct Case {
        // A 0 on either side discards the pair as a whole: {0, 9} becomes 64x48, not 64x9.
        SIZE aspect, want;
    } cases[] = {{{16, 9}, {16, 9}}, {{0, 9}, {kW, kH}}, {{0, 0}, {kW, kH}}};
    for (const Case& c : cases) {
        VMR9AllocationInfo info = Info(0, c.aspect);
        DWORD buffers = 2;
        ASSERT_EQ(m_presenter->InitializeDevice(renderers::kVmrUserId, &info, &buffers), S_OK);
        EXPECT_EQ(m_presenter->GetNativeVideoSize(&w, &h, &ax, &ay), S_OK);
        EXPECT_EQ(w, kW); // unscaled, unlike the VMR-7 face
        EXPECT_EQ(h, kH);
        EXPECT_EQ(ax, c.want.cx);
        EXPECT_EQ(ay, c.want.cy);
    }
    // A presentation whose aspect has a 0 leaves the stored pair standing in for it.
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_presenter->GetSurface(renderers::kVmrUserId, 0, 0, &surface), S_OK);
    ComPtr<IDirect3DSurface9> frame = ComPtr<IDirect3DSurface9>::Attach(surface);
    VMR9PresentationInfo present{};
    present.lpSurf = frame.Get();
    present.szAspectRatio = {4, 0};
    EXPECT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, &present), S_OK);
    present.szAspectRatio = {0, 3};
    EXPECT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, &present), S_OK);
}

TEST_F(Vmr9Presenter, PresentedFramesTheDefaultRateAndTextureSurfacesWithoutACopy)
{
    VMR9PresentationInfo present{};
    EXPECT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, &present), E_UNEXPECTED); // no notify
    ASSERT_EQ(m_presenter->AdviseNotify(&m_notify), S_OK);
    EXPECT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, nullptr), E_POINTER);
    m_presenter->SetVideoPosition(RECT{0, 0, 160, 120}, RECT{0, 0, 160, 120});

    // A plain surface is copied before it is shown, while a texture surface becomes the current
    // video surface itself; both go through the same steps.
    for (DWORD flags : {DWORD{0}, DWORD{VMR9AllocFlag_TextureSurface}}) {
        SCOPED_TRACE(flags);
        VMR9AllocationInfo info = Info(flags);
        DWORD buffers = 2;
        ASSERT_EQ(m_presenter->InitializeDevice(renderers::kVmrUserId, &info, &buffers), S_OK);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(m_presenter->GetSurface(renderers::kVmrUserId, 1, 0, &surface), S_OK);
        ComPtr<IDirect3DSurface9> frame = ComPtr<IDirect3DSurface9>::Attach(surface);
        ASSERT_EQ(m_notify.device->ColorFill(frame.Get(), nullptr, 0xFF225588), S_OK);
        present.lpSurf = frame.Get();
        present.rtStart = 0;
        // 40 ms in 100 ns units, which would be 25 frames a second. The rate expected below is
        // about 23.97, so it does not come from these times.
        present.rtEnd = 400000;
        ASSERT_EQ(m_presenter->PresentImage(renderers::kVmrUserId, &present), S_OK);
        // The notify object is no filter: no media type, so the default frame duration.
        EXPECT_DOUBLE_EQ(m_presenter->GetFrameRate(), 10000000.0 / 417166);
        EXPECT_EQ(m_presenter->CurrentVideoSurface() == frame.Get(), flags != 0);
        DWORD size = 0;
        ISubPicAllocatorPresenter* base = m_presenter.Get();
        ASSERT_EQ(base->GetCurrentImage(nullptr, &size), S_OK);
        std::vector<uint8_t> dib(size);
        ASSERT_EQ(base->GetCurrentImage(dib.data(), &size), S_OK);
        uint32_t pixel = 0;
        // Skips the 40-byte header, then goes to row 20, column 30 at 4 bytes a pixel: 40 + (20 *
        // 64 + 30) * 4 = 5280. The frame is one colour, so the row order does not matter.
        std::memcpy(&pixel, dib.data() + 40 + (20 * kW + 30) * 4, 4);
        EXPECT_EQ(pixel & 0xFFFFFFu, 0x225588u);
        // The slot's reference is the presenter's own: after the surfaces go, ours is the last.
        EXPECT_EQ(m_presenter->TerminateDevice(renderers::kVmrUserId), S_OK);
        // The pair leaves the count as it was; Release returns what remains, and 1 means that only
        // frame holds the surface.
        frame->AddRef();
        EXPECT_EQ(frame->Release(), 1u);
    }
}

// A VMR-9 stand-in, aggregated under the outer object: the windowless control and, when
// asked, its own IVideoWindow.
struct InnerLog {
    // When set, the fake answers IID_IVideoWindow itself, and the outer object must let that
    // answer win over its own.
    bool ownVideoWindow = false;
    // Left 10, top 20, right 330, bottom 200: a width of 320 and a height of 180.
    RECT destination{10, 20, 330, 200};
};
// Global because the class factory creates the FakeVmr9 and the test has no pointer to it.
InnerLog g_inner;

// Ordinary queries and reference counts go to the outer object; this one's own interfaces are
// reached through NonDelegatingQueryInterface. The stub bases supply the methods not overridden
// here.
class FakeVmr9 final : public CUnknown, public dshow::WindowlessControlStub<IVMRWindowlessControl9>,
                       public dshow::VideoWindowStub {
public:
    explicit FakeVmr9(IUnknown* outer) : CUnknown(L"FakeVmr9", outer) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IVMRWindowlessControl9)
            return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
        if (riid == IID_IVideoWindow && g_inner.ownVideoWindow)
            return GetInterface(static_cast<IVideoWindow*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // 720x480 is 3:2 in pixels but declared 16:9, so a size corrected for aspect differs from the
    // raw one. The aspect pointers may be null, the size pointers may not.
    HRESULT GetNativeVideoSize(LONG* w, LONG* h, LONG* ax, LONG* ay) override
    {
        *w = 720;
        *h = 480;
        if (ax)
            *ax = 16;
        if (ay)
            *ay = 9;
        return S_OK;
    }
    HRESULT GetVideoPosition(RECT* source, RECT* destination) override
    {
        *source = {0, 0, 720, 480};
        *destination = g_inner.destination;
        return S_OK;
    }
};

using FakeVmr9Factory = AggregatingFactory<FakeVmr9>;

// Returns the object even when hr is a failure, as the check without a VMR-9 needs. The explicit
// NonDelegatingAddRef takes the one reference that Attach then owns.
ComPtr<IUnknown> MakeOuter(CVMR9AllocatorPresenter* presenter, HRESULT& hr)
{
    auto* outer = new COuterVMR9(presenter, hr);
    outer->NonDelegatingAddRef();
    return ComPtr<IUnknown>::Attach(outer->NonDelegatingUnknown());
}

// Checks the result of the query against want and takes over the reference, so a caller that
// ignores the return value still makes the check and releases the interface at once.
template <class I> ComPtr<I> Ask(IUnknown* object, const IID& iid, HRESULT want = S_OK)
{
    I* face = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&face)), want);
    return ComPtr<I>::Attach(face);
}

TEST_F(Vmr9Presenter, OuterRoutingPutsTheVmrFirst)
{
    FakeVmr9Factory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_VideoMixingRenderer9, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    for (bool own : {false, true}) {
        SCOPED_TRACE(own);
        g_inner = InnerLog{};
        g_inner.ownVideoWindow = own;
        HRESULT hr = E_FAIL;
        ComPtr<IUnknown> outer = MakeOuter(m_presenter.Get(), hr);
        ASSERT_EQ(hr, S_OK);
        auto window = Ask<IVideoWindow>(outer.Get(), IID_IVideoWindow);
        ASSERT_TRUE(window);
        LONG width = 0;
        // The VMR-9's own face answers E_NOTIMPL; the outer one the destination's width.
        EXPECT_EQ(window->get_Width(&width), own ? E_NOTIMPL : S_OK);
        if (!own) {
            EXPECT_EQ(width, 320);
            LONG height = 0;
            EXPECT_EQ(window->get_Height(&height), S_OK);
            EXPECT_EQ(height, 180);
            UINT count = 0;
            EXPECT_EQ(window->GetTypeInfoCount(&count), E_NOTIMPL);
        }
        auto basic = Ask<IBasicVideo2>(outer.Get(), IID_IBasicVideo2);
        ASSERT_TRUE(basic);
        LONG l = -1, t = -1, w = 0, h = 0;
        EXPECT_EQ(basic->GetVideoSize(&w, &h), S_OK);
        // The height stays and the width is corrected to 16:9: 480 * 16 / 9 = 853.3, given as 853.
        EXPECT_EQ(w, 853);
        EXPECT_EQ(h, 480);
        EXPECT_EQ(basic->GetSourcePosition(&l, &t, &w, &h), S_OK);
        EXPECT_EQ(l + t, 0);
        EXPECT_EQ(w, 853);
        EXPECT_EQ(basic->GetDestinationPosition(&l, &t, &w, &h), S_OK);
        EXPECT_EQ(l, 10);
        EXPECT_EQ(h, 180);
        EXPECT_EQ(basic->GetPreferredAspectRatio(&w, &h), S_OK);
        EXPECT_EQ(w * 100 + h, 1609);
        EXPECT_EQ(basic->SetDefaultSourcePosition(), E_NOTIMPL);
        Ask<IBasicVideo>(outer.Get(), IID_IBasicVideo);
        Ask<IVMRWindowlessControl9>(outer.Get(), IID_IVMRWindowlessControl9);
        Ask<IVMRWindowlessControl>(outer.Get(), IID_IVMRWindowlessControl, E_NOINTERFACE);

        auto queueing = Ask<IVMRffdshow9>(outer.Get(), IID_IVMRffdshow9);
        // Cleared first, so that the true read below must come from support_ffdshow; cleared again
        // afterwards because the setting outlives this test.
        renderers::SetDecoderQueueing(false);
        EXPECT_EQ(queueing->support_ffdshow(), S_OK);
        EXPECT_TRUE(renderers::DecoderQueueing());
        renderers::SetDecoderQueueing(false);
    }
    CoRevokeClassObject(cookie);

    // Without the VMR-9 only the overlay bitmap face is there.
    HRESULT hr = S_OK;
    // The class is no longer registered, so creating the inner object fails, yet the outer one
    // stays usable and answers for itself.
    ComPtr<IUnknown> outer = MakeOuter(m_presenter.Get(), hr);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    Ask<IVideoWindow>(outer.Get(), IID_IVideoWindow, E_NOINTERFACE);
    Ask<IVMRffdshow9>(outer.Get(), IID_IVMRffdshow9, E_NOINTERFACE);
    Ask<IVMRMixerBitmap9>(outer.Get(), IID_IVMRMixerBitmap9);
}

TEST_F(Vmr9Presenter, OuterAlphaBitmapIsCopiedAndMarkedUpdated)
{
    HRESULT hr = S_OK;
    // hr is not checked: no VMR-9 is registered here, and the mixer bitmap interface does not
    // depend on one.
    ComPtr<IUnknown> outer = MakeOuter(m_presenter.Get(), hr);
    auto bitmap = Ask<IVMRMixerBitmap9>(outer.Get(), IID_IVMRMixerBitmap9);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->SetAlphaBitmap(nullptr), E_POINTER);
    EXPECT_EQ(bitmap->UpdateAlphaBitmapParameters(nullptr), E_POINTER);
    EXPECT_EQ(bitmap->GetAlphaBitmapParameters(nullptr), E_POINTER);
    VMR9AlphaBitmap record{};
    record.dwFlags = VMR9AlphaBitmap_Disable;
    record.fAlpha = 0.5f;
    record.rDest = {0.1f, 0.2f, 0.9f, 0.8f};
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(pass ? bitmap->UpdateAlphaBitmapParameters(&record) : bitmap->SetAlphaBitmap(&record), S_OK);
        VMR9AlphaBitmap back{};
        EXPECT_EQ(bitmap->GetAlphaBitmapParameters(&back), S_OK);
        // record sets only the Disable flag, so the top bit is added by the outer object to its
        // own copy.
        EXPECT_EQ(back.dwFlags, VMR9AlphaBitmap_Disable | 0x80000000u) << pass;
        EXPECT_FLOAT_EQ(back.fAlpha, 0.5f);
        EXPECT_FLOAT_EQ(back.rDest.right, 0.9f);
    }
}

} // namespace
