/*
 * Connects a renderless VMR-9 to the Direct3D 9 presenter. The filter is created inside an outer
 * object, COuterVMR9, which adds interfaces that the inner one does not offer and passes alpha
 * bitmaps to the presenter. The VMR then calls InitializeDevice to have surfaces made, GetSurface
 * to borrow one for each frame and PresentImage to show it. Surfaces that belong to a texture are
 * shown directly, others are copied. Methods that need both locks take the presenter's lock first
 * and the render lock second; keep that order to avoid a deadlock.
 */
#include "vmr9_presenter.h"

#include "api/app_settings.h"
#include "api/dshow_util.h"
#include "api/library_state.h"
#include "com/class_objects.h"
#include "dshow/filters.h"
#include "dshow/formats.h"
#include "dshow/media_types.h"
#include "gui/input.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace renderers {
namespace {

// One flag for the whole process, atomic so that it can be set and read on different threads
// without a lock.
std::atomic<bool> g_decoderQueueing{false};

// In units of 100 ns, about 23.97 frames a second. Used when the media type gives no duration.
constexpr int64_t kDefaultFrameDuration = 417166;

// x ÷ (a ÷ b) in floating point, truncated; 0 when a size is 0.
LONG ScaleAspect(LONG x, LONG a, LONG b)
{
    // Negative sizes give 0 too. The result is cut to a whole number: x = 16, a = 720 and b = 704
    // give 15.64, so 15.
    if (a <= 0 || b <= 0)
        return 0;
    return static_cast<LONG>(x / (static_cast<double>(a) / b));
}

} // namespace

void SetDecoderQueueing(bool on)
{
    g_decoderQueueing = on;
}

bool DecoderQueueing()
{
    return g_decoderQueueing;
}

// The presenter.

CVMR9AllocatorPresenter::CVMR9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, std::wstring& error)
    : CDX9AllocatorPresenter(window, fullScreen, result, false, error)
{
}

CVMR9AllocatorPresenter::~CVMR9AllocatorPresenter()
{
    // The surfaces are released before the notify interface through which they were allocated.
    m_surfaces.clear();
    m_notify.Reset();
}

HRESULT CVMR9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IVMRSurfaceAllocator9)
        return GetInterface(static_cast<IVMRSurfaceAllocator9*>(this), ppv);
    if (riid == IID_IVMRImagePresenter9)
        return GetInterface(static_cast<IVMRImagePresenter9*>(this), ppv);
    if (riid == IID_IVMRWindowlessControl9)
        return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
    return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// Builds the outer object with the VMR-9 inside, sets up mixing and renderless mode, and links
// filter and presenter both ways. The caller's pointer stays null unless every required step
// succeeds.
HRESULT CVMR9AllocatorPresenter::CreateRendererFilter(IUnknown** renderer)
{
    if (!renderer)
        return E_POINTER;
    *renderer = nullptr;
    HRESULT hr = S_OK;
    auto* outer = new COuterVMR9(this, hr);
    // A new CUnknown starts with no references. This one is taken by hand and adopted by holder,
    // so each early return below destroys the outer object.
    outer->NonDelegatingAddRef();
    com::ComPtr<IUnknown> holder = com::ComPtr<IUnknown>::Attach(outer->NonDelegatingUnknown());
    // This code is passed on so that the caller can tell a missing VMR-9 from other failures,
    // which become E_FAIL.
    if (hr == REGDB_E_CLASSNOTREG) {
        g_RendererCreateError += L"The video mixing renderer 9 is not available on this system\n";
        return hr;
    }
    if (FAILED(hr))
        return E_FAIL;
    com::ComPtr<IBaseFilter> filter = com::QueryAs<IBaseFilter>(holder.Get());
    if (!filter)
        return E_FAIL;
    // The pin timing hooks and the acceleration wrapper need a place on the renderer's input
    // pin to hand their wrappers out, which this platform's pins do not give: the subtitle
    // clock stays the host's (SetCurrentTime).
    m_useInternalTimer = false;
    com::ComPtr<IVMRFilterConfig9> config = com::QueryAs<IVMRFilterConfig9>(filter.Get());
    if (!config)
        return E_FAIL;
    const RendererSettings& settings = GetRendererSettings();
    if (settings.VMR9MixerMode) {
        // Setting a stream count makes the VMR-9 load its mixer, even for one stream. It has to
        // come before the mixer control is asked for.
        if (FAILED(config->SetNumberOfStreams(1)))
            return E_FAIL;
        if (com::ComPtr<IVMRMixerControl9> mixer = com::QueryAs<IVMRMixerControl9>(filter.Get())) {
            DWORD prefs = 0;
            // The preferences are read first and written back with two bits added, so the others
            // keep their values. A filter without mixer control is still accepted.
            mixer->GetMixingPrefs(&prefs);
            prefs |= MixerPref9_NoDecimation | MixerPref9_NonSquareMixing;
            // This platform answers as the newest system, where the YUV render target stays off.
            mixer->SetMixingPrefs(prefs);
        }
    }
    // As with the VMR-7, renderless mode has to be set before the allocator is registered.
    if (FAILED(config->SetRenderingMode(VMR9Mode_Renderless)))
        return E_FAIL;
    com::ComPtr<IVMRSurfaceAllocatorNotify9> notify = com::QueryAs<IVMRSurfaceAllocatorNotify9>(filter.Get());
    // The filter learns of this allocator, then AdviseNotify stores the notify interface and
    // passes the Direct3D device to the filter.
    if (!notify || FAILED(notify->AdviseSurfaceAllocator(kVmrUserId, static_cast<IVMRSurfaceAllocator9*>(this))) ||
        FAILED(AdviseNotify(notify.Get())))
        return E_FAIL;
    *renderer = filter.Detach();
    return S_OK;
}

HRESULT CVMR9AllocatorPresenter::CreateD3DDevice(std::wstring& error)
{
    HRESULT hr = CDX9AllocatorPresenter::CreateD3DDevice(error);
    // When the device is created again, a connected VMR has to move its surfaces to it. Before the
    // filter is connected there is nobody to tell.
    if (SUCCEEDED(hr) && m_notify && m_d3d) {
        hr = m_notify->ChangeD3DDevice(m_device.Get(), m_d3d->GetAdapterMonitor(m_adapter));
        if (FAILED(hr))
            error += L"m_pIVMRSurfAllocNotify->ChangeD3DDevice failed";
    }
    return hr;
}

void CVMR9AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    // The surfaces lent to the VMR belong to the device as well, so they go together with the
    // presenter's own.
    m_surfaces.clear();
    CDX9AllocatorPresenter::FreeVideoSurfaces();
}

// Makes the surfaces the VMR draws into, takes the video size and aspect ratio from the request,
// and creates the presenter's own surfaces to match. The previous surfaces are freed first, so a
// failure after that point does not bring them back.
HRESULT CVMR9AllocatorPresenter::InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, DWORD* buffers)
{
    if (!info || !buffers)
        return E_POINTER;
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    if (!m_notify)
        return E_FAIL;
    // Holding Ctrl while the graph connects refuses YV12 and I420, so that the VMR has to try
    // another format. The high bit of the key state means that the key is down now.
    if ((GetAsyncKeyState(VK_CONTROL) & 0x8000) &&
        (info->Format == static_cast<D3DFORMAT>(D3DFourCC('Y', 'V', '1', '2')) ||
         info->Format == static_cast<D3DFORMAT>(D3DFourCC('I', '4', '2', '0'))))
        return E_FAIL;
    FreeVideoSurfaces();
    const DWORD requested = *buffers;
    // A request for one buffer is raised to four, which GetSurface then hands out in turn. An
    // m_vmrSurfaces of 0 means that the VMR's own index is used unchanged.
    if (requested == 1) {
        *buffers = 4;
        m_vmrSurfaces = 4;
    } else {
        m_vmrSurfaces = 0;
    }
    // With a texture behind the surface, PresentImage can show it without a copy.
    if (info->dwFlags & VMR9AllocFlag_3DRenderTarget)
        info->dwFlags |= VMR9AllocFlag_TextureSurface;
    // Has at least one element, so that the helper gets a valid array even for a count of 0.
    std::vector<IDirect3DSurface9*> made(std::max<DWORD>(*buffers, 1), nullptr);
    HRESULT hr = m_notify->AllocateSurfaceHelper(info, buffers, made.data());
    // Each surface the helper made carries one reference, now the presenter's.
    for (DWORD i = 0; i < made.size(); ++i)
        if (made[i]) {
            // The helper may lower the count. Pointers beyond the new count are released here, as
            // nothing else would do it.
            if (i < *buffers)
                m_surfaces.push_back(com::ComPtr<IDirect3DSurface9>::Attach(made[i]));
            else
                made[i]->Release();
        }
    // Checked only after the surfaces were taken over, so those from a partial failure have an
    // owner and are not leaked.
    if (FAILED(hr))
        return hr;
    if (m_surfaces.empty())
        return E_FAIL;

    m_nativeVideoSize = {static_cast<LONG>(info->dwWidth), std::abs(static_cast<LONG>(info->dwHeight))};
    // The next PresentImage reads the connection's media type again, as it may have changed with
    // the new surfaces.
    m_recheckMediaType = true;
    const SIZE visible = CDX9AllocatorPresenter::GetNativeVideoSize();
    // The ratio describes the allocated picture. Where the visible size differs, each side is
    // scaled by its visible share; without a ratio the visible size itself is used.
    if (info->szAspectRatio.cx >= 1 && info->szAspectRatio.cy >= 1) {
        m_aspectRatio = {ScaleAspect(info->szAspectRatio.cx, m_nativeVideoSize.cx, visible.cx),
                         ScaleAspect(info->szAspectRatio.cy, m_nativeVideoSize.cy, visible.cy)};
    } else {
        m_aspectRatio = visible;
    }
    if (FAILED(hr = AllocVideoSurfaces()))
        return hr;
    // Surfaces without a texture will be copied for each frame, so the copy is tried once here. If
    // it fails, the format is refused before any frame arrives.
    if (!(info->dwFlags & VMR9AllocFlag_TextureSurface) &&
        FAILED(m_device->StretchRect(m_surfaces[0].Get(), nullptr, CurrentVideoSurface(), nullptr, D3DTEXF_NONE))) {
        FreeVideoSurfaces();
        return E_FAIL;
    }
    // Clears the surface to black, so that neither the trial copy nor old memory is shown.
    hr = m_device->ColorFill(CurrentVideoSurface(), nullptr, 0);
    // The turn runs over the surfaces really made: with four asked for and three made, it is a
    // turn of three. The VMR is told no more than it requested, so a request for one still reads 1
    // while the rest stay hidden.
    if (m_vmrSurfaces && m_vmrSurfaces != static_cast<int>(m_surfaces.size()))
        m_vmrSurfaces = static_cast<int>(m_surfaces.size());
    *buffers = std::min<DWORD>(requested, static_cast<DWORD>(m_surfaces.size()));
    m_vmrSurface = 0;
    return hr;
}

HRESULT CVMR9AllocatorPresenter::TerminateDevice(DWORD_PTR)
{
    FreeVideoSurfaces();
    return S_OK;
}

// Lends the VMR a surface to draw the next frame into. The caller receives a reference of its own
// and has to release it.
HRESULT CVMR9AllocatorPresenter::GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface)
{
    if (!surface)
        return E_POINTER;
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    if (index >= m_surfaces.size())
        return E_FAIL;
    size_t position = index;
    if (m_vmrSurfaces) {
        // Moves on by one at each call, so the frame being drawn is not the one handed out last.
        // With four surfaces and index 0 the positions run 1, 2, 3, 0.
        m_vmrSurface = (m_vmrSurface + 1) % m_vmrSurfaces;
        position = index + static_cast<size_t>(m_vmrSurface);
    } else {
        m_vmrSurface = static_cast<int>(index);
    }
    // A nonzero index plus the turn can pass the end; that fails instead of reading beyond the
    // list.
    if (position >= m_surfaces.size())
        return E_FAIL;
    *surface = m_surfaces[position].Get();
    (*surface)->AddRef();
    return S_OK;
}

HRESULT CVMR9AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify)
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    // A null pointer is stored as well and so disconnects the filter, though the call returns
    // E_POINTER.
    m_notify = notify;
    if (!notify)
        return E_POINTER;
    // The VMR needs the monitor that belongs to the device, so the adapter is looked up from the
    // window.
    const UINT adapter = FindWindowAdapter(m_d3d.Get(), true);
    return notify->SetD3DDevice(m_device.Get(), m_d3d ? m_d3d->GetAdapterMonitor(adapter) : nullptr);
}

HRESULT CVMR9AllocatorPresenter::StartPresenting(DWORD_PTR)
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    return m_device ? S_OK : E_FAIL;
}

// Shows one frame from the VMR. It refreshes the stored video format when needed, corrects the
// aspect ratio, puts the frame into the current video slot by reference or by copy, and paints.
// Painting happens with both locks still held.
HRESULT CVMR9AllocatorPresenter::PresentImage(DWORD_PTR, VMR9PresentationInfo* info)
{
    SetThreadDebugName(static_cast<DWORD>(-1), "CVMR9AllocatorPresenter");
    if (!m_notify)
        return E_UNEXPECTED;
    // The size, aspect and rate change under the locks: the host reads them on its thread.
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    // The media type is read on the first frame and again after each InitializeDevice, not for
    // every frame.
    if (m_frameDuration == 0 || m_recheckMediaType) {
        m_recheckMediaType = false;
        if (com::ComPtr<IBaseFilter> filter = com::QueryAs<IBaseFilter>(m_notify.Get())) {
            IPin* pin = nullptr;
            AM_MEDIA_TYPE type{};
            // FindPin returns a reference, released below. ConnectionMediaType fills in a copy
            // whose format block has to be freed.
            if (SUCCEEDED(filter->FindPin(L"VMR Input0", &pin)) && pin && SUCCEEDED(pin->ConnectionMediaType(&type))) {
                REFERENCE_TIME perFrame = 0;
                if (GetAvgTimePerFrame(&type, &perFrame))
                    m_frameDuration = perFrame;
                SIZE size = m_nativeVideoSize, aspect = m_aspectRatio;
                const RECT* target = nullptr;
                const RECT* source = nullptr;
                const BITMAPINFOHEADER* bitmap = nullptr;
                // The length is checked before the cast, because the block is only bytes until
                // then. The MPEG-1 format starts with the same header. This header has no aspect
                // ratio, so the current one stays.
                if ((type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) &&
                    type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
                    target = &vih->rcTarget;
                    source = &vih->rcSource;
                    bitmap = &vih->bmiHeader;
                } else if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
                           type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
                    // The MPEG-2 format starts with this header too. Its picture aspect ratio is
                    // used only when both parts are nonzero.
                    auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
                    target = &vih->rcTarget;
                    source = &vih->rcSource;
                    bitmap = &vih->bmiHeader;
                    if (vih->dwPictAspectRatioX && vih->dwPictAspectRatioY)
                        aspect = {static_cast<LONG>(vih->dwPictAspectRatioX), static_cast<LONG>(vih->dwPictAspectRatioY)};
                }
                if (bitmap) {
                    // Each side is chosen on its own: the target rectangle if not empty, else the
                    // source rectangle, else the bitmap size. With an empty target, a source
                    // height of 1080 and a bitmap height of 1088 the result is 1080. The absolute
                    // value covers bitmaps stored from the top down.
                    const LONG tw = target->right - target->left, sw = source->right - source->left;
                    const LONG th = target->bottom - target->top, sh = source->bottom - source->top;
                    size.cx = tw >= 1 ? tw : sw >= 1 ? sw : bitmap->biWidth;
                    size.cy = std::abs(th >= 1 ? th : sh >= 1 ? sh : bitmap->biHeight);
                }
                // Posting the relayout message needs the application's main window, which
                // the library does not have: the new values are only kept.
                m_nativeVideoSize = size;
                m_aspectRatio = aspect;
                // Has to come after the last use of target, source and bitmap, which point into
                // the format block freed here.
                FreeMediaType(type);
            }
            if (pin)
                pin->Release();
        }
        // Also keeps the division below from dividing by 0.
        if (m_frameDuration == 0)
            m_frameDuration = kDefaultFrameDuration;
        m_frameRate = 10000000.0 / static_cast<double>(m_frameDuration);
    }
    if (!info || !info->lpSurf)
        return E_POINTER;
    {
        // The time stamps only decide whether the rate is passed on; the rate itself comes from
        // the media type. A duration of 400000 gives 25.
        if (info->rtEnd > info->rtStart && m_queue)
            m_queue->SetFrameRate(m_frameRate);
        SIZE wanted = CDX9AllocatorPresenter::GetNativeVideoSize();
        SIZE aspect = info->szAspectRatio;
        // The ratio is first scaled from the allocated to the visible size, then gives the width
        // for the visible height. With equal sizes of 720x576 and 16:9 that is 576 * 16 / 9 =
        // 1024. Scaling can cut a small part to 0, hence the second test.
        if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0) {
            aspect = {ScaleAspect(info->szAspectRatio.cx, m_nativeVideoSize.cx, wanted.cx),
                      ScaleAspect(info->szAspectRatio.cy, m_nativeVideoSize.cy, wanted.cy)};
            if (aspect.cy > 0)
                wanted.cx = static_cast<LONG>(static_cast<int64_t>(wanted.cy) * aspect.cx / aspect.cy);
        }
        const SIZE shown = QueryVideoSize(true);
        // The stored ratio changes only when the size it leads to differs from the one now shown.
        if (wanted.cx != shown.cx || wanted.cy != shown.cy)
            m_aspectRatio = aspect;
        // While a reset is waiting, the slots and the device are left alone.
        if (!m_resetRequested) {
            com::ComPtr<IDirect3DTexture9> texture;
            // GetContainer succeeds when the surface is part of a texture, and texture then holds
            // a reference.
            if (SUCCEEDED(info->lpSurf->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))) &&
                texture) {
                // Shown without a copy: the slot holds its own reference of the VMR's surface.
                m_videoSurfaces[m_currentSurface] = info->lpSurf;
                // A slot without a texture stays without one; only its surface is replaced.
                if (m_videoTextures[m_currentSurface])
                    m_videoTextures[m_currentSurface] = texture;
            } else if (IDirect3DSurface9* video = CurrentVideoSurface()) {
                // A plain surface cannot be used as a texture, so its picture is copied into the
                // presenter's own.
                m_device->StretchRect(info->lpSurf, nullptr, video, nullptr, D3DTEXF_NONE);
            }
            const CRendererData& data = GetRendererData();
            if (data.tearingTest && m_nativeVideoSize.cx > 0 && CurrentVideoSurface()) {
                // Two red bars, 4 pixels wide and 19 apart, move 7 pixels a frame and wrap at the
                // width: at width 1920 and p = 1910 the second starts at 9 and the next position
                // is 1917.
                const int p = m_tearingPosition, q = (p + 19) % m_nativeVideoSize.cx;
                const RECT first{p, 0, p + 4, m_nativeVideoSize.cy}, second{q, 0, q + 4, m_nativeVideoSize.cy};
                m_device->ColorFill(CurrentVideoSurface(), &first, 0xFFFF0000);
                m_device->ColorFill(CurrentVideoSurface(), &second, 0xFFFF0000);
                m_tearingPosition = (p + 7) % m_nativeVideoSize.cx;
            }
        }
        PaintFrame(true);
    }
    return S_OK;
}

// Gives the stored size and ratio without applying one to the other, unlike the VMR-7 presenter.
// Null pointers are skipped.
HRESULT CVMR9AllocatorPresenter::GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight)
{
    CAutoLock lock(this);
    if (width)
        *width = m_nativeVideoSize.cx;
    if (height)
        *height = m_nativeVideoSize.cy;
    if (aspectWidth)
        *aspectWidth = m_aspectRatio.cx;
    if (aspectHeight)
        *aspectHeight = m_aspectRatio.cy;
    return S_OK;
}

HRESULT CVMR9AllocatorPresenter::GetVideoPosition(RECT* source, RECT* destination)
{
    // The source is the size reported by the base class, which can differ from the allocated
    // m_nativeVideoSize.
    const SIZE native = CDX9AllocatorPresenter::GetNativeVideoSize();
    if (source)
        *source = {0, 0, native.cx, native.cy};
    if (destination)
        *destination = m_videoRect;
    return S_OK;
}

HRESULT CVMR9AllocatorPresenter::GetAspectRatioMode(DWORD* mode)
{
    // 0 is VMR9ARMode_None: the VMR adds no letterbox.
    if (mode)
        *mode = 0;
    return S_OK;
}

HRESULT CVMR9AllocatorPresenter::GetBorderColor(COLORREF* color)
{
    if (color)
        *color = 0;
    return S_OK;
}

void CVMR9AllocatorPresenter::GetAlphaBitmapParameters(VMR9AlphaBitmap& parameters)
{
    // Copied under the alpha lock, so that the caller cannot get a record that is half old and
    // half new.
    CAutoLock lock(&m_alphaLock);
    std::memcpy(&parameters, &m_alphaParameters, sizeof(VMR9AlphaBitmap));
}

// The outer renderer.

COuterVMR9::COuterVMR9(CVMR9AllocatorPresenter* presenter, HRESULT& result)
    : CUnknown(L"COuterVMR9", nullptr), m_presenter(presenter)
{
    // Creates the VMR-9 as an aggregated object: it gets this object as its owner and passes its
    // reference counting and interface queries to it. COM requires that IUnknown be asked for
    // here, and the pointer returned is the inner object's own.
    result = CoCreateInstance(CLSID_VideoMixingRenderer9, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(&m_inner));
    if (FAILED(result))
        m_inner = nullptr;
}

COuterVMR9::~COuterVMR9()
{
    // This reference is the one that keeps the VMR-9 alive.
    if (m_inner)
        m_inner->Release();
}

// Decides whether this object or the VMR-9 inside answers. IUnknown goes to the base class, so
// that both appear as one object with one identity.
HRESULT COuterVMR9::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // Answered before the VMR-9 is asked, so that alpha bitmaps reach the presenter and not the
    // VMR's mixer.
    if (riid == IID_IVMRMixerBitmap9)
        return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
    if (riid != IID_IUnknown) {
        // The VMR-9's own interfaces first.
        if (m_inner && SUCCEEDED(m_inner->QueryInterface(riid, ppv)))
            return S_OK;
        *ppv = nullptr;
        // The interfaces below are offered when the inner VMR-9 exists but has refused them.
        if (!m_inner)
            return E_NOINTERFACE;
        if (riid == IID_IVideoWindow)
            return GetInterface(static_cast<IVideoWindow*>(this), ppv);
        if (riid == IID_IBasicVideo || riid == IID_IBasicVideo2)
            return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
        if (riid == IID_IVMRffdshow9)
            return GetInterface(static_cast<IVMRffdshow9*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Asks the VMR-9 for its windowless control anew on each call. The result is null when there is no
// inner object or it refuses, and the callers then answer E_NOTIMPL.
com::ComPtr<IVMRWindowlessControl9> COuterVMR9::Windowless()
{
    com::ComPtr<IVMRWindowlessControl9> control;
    if (m_inner)
        m_inner->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(&control));
    return control;
}

HRESULT COuterVMR9::get_Width(LONG* width)
{
    auto control = Windowless();
    if (!control)
        return E_NOTIMPL;
    RECT source{}, destination{};
    const HRESULT hr = control->GetVideoPosition(&source, &destination);
    // This is the width on the screen, not that of the video. The rectangles start at zero, so a
    // failed query that writes nothing gives 0.
    if (width)
        *width = destination.right - destination.left;
    return hr;
}

HRESULT COuterVMR9::get_Height(LONG* height)
{
    auto control = Windowless();
    if (!control)
        return E_NOTIMPL;
    RECT source{}, destination{};
    const HRESULT hr = control->GetVideoPosition(&source, &destination);
    if (height)
        *height = destination.bottom - destination.top;
    return hr;
}

// The source is always the whole video from its top left corner. GetVideoSize checks the other two
// pointers.
HRESULT COuterVMR9::GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    if (!left || !top)
        return E_POINTER;
    *left = *top = 0;
    return GetVideoSize(width, height);
}

HRESULT COuterVMR9::GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height)
{
    auto control = Windowless();
    if (!control)
        return E_NOTIMPL;
    // All four values are required here, unlike in get_Width and get_Height, which accept null.
    if (!left || !top || !width || !height)
        return E_POINTER;
    RECT source{}, destination{};
    const HRESULT hr = control->GetVideoPosition(&source, &destination);
    *left = destination.left;
    *top = destination.top;
    *width = destination.right - destination.left;
    *height = destination.bottom - destination.top;
    return hr;
}

// Returns the size with the aspect ratio applied: 720x576 at 16:9 gives 576 * 16 / 9 = 1024 by
// 576.
HRESULT COuterVMR9::GetVideoSize(LONG* width, LONG* height)
{
    auto control = Windowless();
    if (!control)
        return E_NOTIMPL;
    if (!width || !height)
        return E_POINTER;
    LONG w = 0, h = 0, ax = 0, ay = 0;
    const HRESULT hr = control->GetNativeVideoSize(&w, &h, &ax, &ay);
    // An aspect height of 0 (nothing allocated yet) leaves the native width unscaled.
    *width = ay > 0 ? static_cast<LONG>(static_cast<int64_t>(h) * ax / ay) : w;
    *height = h;
    return hr;
}

HRESULT COuterVMR9::GetPreferredAspectRatio(LONG* aspectX, LONG* aspectY)
{
    auto control = Windowless();
    if (!control)
        return E_NOTIMPL;
    if (!aspectX || !aspectY)
        return E_POINTER;
    // The size is not wanted here, but the call returns it together with the ratio.
    LONG w = 0, h = 0;
    return control->GetNativeVideoSize(&w, &h, aspectX, aspectY);
}

HRESULT COuterVMR9::GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight)
{
    auto control = Windowless();
    return control ? control->GetNativeVideoSize(width, height, aspectWidth, aspectHeight) : E_NOTIMPL;
}

HRESULT COuterVMR9::GetVideoPosition(RECT* source, RECT* destination)
{
    auto control = Windowless();
    return control ? control->GetVideoPosition(source, destination) : E_NOTIMPL;
}

HRESULT COuterVMR9::GetAspectRatioMode(DWORD* mode)
{
    // The control is not asked for its mode; it only has to exist.
    if (!Windowless())
        return E_NOTIMPL;
    if (mode)
        *mode = 0;
    return S_OK;
}

// A decoder calls this to announce itself. It turns on the process-wide flag that DecoderQueueing
// reports, and nothing in this class turns it off again.
HRESULT COuterVMR9::support_ffdshow()
{
    SetDecoderQueueing(true);
    return S_OK;
}

HRESULT COuterVMR9::SetAlphaBitmap(const VMR9AlphaBitmap* parameters)
{
    if (!parameters)
        return E_POINTER;
    // Copies the record, marks it updated (also when the same record comes again) and
    // takes the bitmap's pixels.
    m_presenter->SetAlphaBitmapParameters(*parameters);
    return S_OK;
}

// An update is handled as a complete new bitmap, so the record has to be filled in fully and not
// just in the changed parts.
HRESULT COuterVMR9::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters)
{
    return SetAlphaBitmap(parameters);
}

HRESULT COuterVMR9::GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters)
{
    if (!parameters)
        return E_POINTER;
    // Returns the presenter's stored record, not that of the VMR-9.
    m_presenter->GetAlphaBitmapParameters(*parameters);
    return S_OK;
}

} // namespace renderers
