/*
 * Connects a renderless VMR-7 to the DirectDraw 7 presenter. CreateRendererFilter makes the
 * filter, registers this object as its surface allocator and keeps the filter's notify interface,
 * through which device changes are reported. The filter then asks for surfaces, which come from
 * the system's default allocator, and hands over each frame through PresentImage, which copies it
 * to the presenter's own surface and paints it. The presenter's lock guards the sizes, the aspect
 * ratio and the surfaces.
 */
#include "vmr7_presenter.h"

#include "api/dshow_util.h"
#include "api/library_state.h"
#include "com/class_objects.h"
#include "dshow/filters.h"
#include "gui/monitor.h"

#include <cstdlib>

namespace renderers {

CVMR7AllocatorPresenter::CVMR7AllocatorPresenter(HWND window, HRESULT& result) : CDX7AllocatorPresenter(window, result)
{
    // A failure of the base class is left in result as it is.
    if (FAILED(result))
        return;
    const HRESULT hr = CoCreateInstance(CLSID_AllocPresenter, nullptr, CLSCTX_ALL, IID_IVMRSurfaceAllocator,
                                        reinterpret_cast<void**>(&m_defaultAllocator));
    // Without the VMR-7 its allocator is missing too: CreateRendererFilter reports that.
    if (FAILED(hr) && hr != REGDB_E_CLASSNOTREG)
        result = E_FAIL;
}

CVMR7AllocatorPresenter::~CVMR7AllocatorPresenter()
{
    // Without these calls the members would go in reverse order of declaration, the allocator
    // before the notify interface.
    m_notify.Reset();
    m_defaultAllocator.Reset();
}

HRESULT CVMR7AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IVMRSurfaceAllocator)
        return GetInterface(static_cast<IVMRSurfaceAllocator*>(this), ppv);
    if (riid == IID_IVMRImagePresenter)
        return GetInterface(static_cast<IVMRImagePresenter*>(this), ppv);
    if (riid == IID_IVMRWindowlessControl)
        return GetInterface(static_cast<IVMRWindowlessControl*>(this), ppv);
    return CDX7AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

// The caller's pointer is set only after the last step, so a failure leaves it null and the filter
// is released with its local pointer.
HRESULT CVMR7AllocatorPresenter::CreateRendererFilter(IUnknown** renderer)
{
    if (!renderer)
        return E_POINTER;
    *renderer = nullptr;
    com::ComPtr<IBaseFilter> filter;
    HRESULT hr = m_defaultAllocator ? CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                                       reinterpret_cast<void**>(&filter))
                                    : REGDB_E_CLASSNOTREG;
    if (hr == REGDB_E_CLASSNOTREG) {
        g_RendererCreateError += L"The video mixing renderer 7 is not available on this system\n";
        return hr;
    }
    if (FAILED(hr) || !filter)
        return E_FAIL;
    com::ComPtr<IVMRFilterConfig> config = com::QueryAs<IVMRFilterConfig>(filter.Get());
    // Renderless mode comes first: it is what makes the VMR accept an allocator from outside.
    if (!config || FAILED(config->SetRenderingMode(VMRMode_Renderless)))
        return E_FAIL;
    com::ComPtr<IVMRSurfaceAllocatorNotify> notify = com::QueryAs<IVMRSurfaceAllocatorNotify>(filter.Get());
    // Links both directions: the filter learns of this allocator, then AdviseNotify stores the
    // filter's notify interface and hands it the DirectDraw device.
    if (!notify || FAILED(notify->AdviseSurfaceAllocator(kVmrUserId, static_cast<IVMRSurfaceAllocator*>(this))) ||
        FAILED(AdviseNotify(notify.Get())))
        return E_FAIL;
    // The pin timing hooks are not part of the library yet: the subtitle clock stays the
    // host's (SetCurrentTime).
    m_useInternalTimer = false;
    *renderer = filter.Detach();
    return S_OK;
}

HRESULT CVMR7AllocatorPresenter::CreateDirectDrawDevice()
{
    HRESULT hr = CDX7AllocatorPresenter::CreateDirectDrawDevice();
    // A filter already connected has to move to the new device. Before that there is no notify
    // interface, and AdviseNotify passes the device on later.
    if (SUCCEEDED(hr) && m_notify)
        hr = m_notify->ChangeDDrawDevice(m_directDraw.Get(), MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST));
    return hr;
}

// Frees the surface lent to the VMR as well as the presenter's own. AllocateSurface calls this
// with the lock already held, which works because the critical section can be entered again by its
// owner.
void CVMR7AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock lock(this);
    if (m_defaultAllocator)
        m_defaultAllocator->FreeSurface(kVmrUserId);
    CDX7AllocatorPresenter::FreeVideoSurfaces();
}

HRESULT CVMR7AllocatorPresenter::AllocateSurface(DWORD_PTR userId, VMRALLOCATIONINFO* info, DWORD* buffers,
                                                 IDirectDrawSurface7** surface)
{
    if (!info || !buffers || !surface)
        return E_POINTER;
    if (!m_notify || !m_defaultAllocator)
        return E_FAIL;
    CAutoLock lock(this);
    // The old surfaces go before the new format is checked, so a refused request leaves none.
    FreeVideoSurfaces();
    // Formats below 16 bits a pixel are refused.
    if (!info->lpHdr || info->lpHdr->biBitCount < 16)
        return E_FAIL;
    HRESULT hr = m_defaultAllocator->AllocateSurface(userId, info, buffers, surface);
    if (FAILED(hr))
        return hr;
    // A bitmap height can be negative, for rows stored from the top down, hence the absolute
    // value.
    m_nativeVideoSize = {std::abs(info->lpHdr->biWidth), std::abs(info->lpHdr->biHeight)};
    m_aspectRatio = m_nativeVideoSize;
    // Without a usable ratio from the VMR, the pixels count as square.
    if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0)
        m_aspectRatio = info->szAspectRatio;
    if (FAILED(hr = AllocVideoSurfaces()))
        return hr;
    // A trial copy: it shows now, and not at the first frame, whether the VMR's surface can be
    // copied to the presenter's. On failure the allocation is undone so that the VMR can try
    // another format. The copied content is cleared afterwards.
    if (FAILED(hr = m_videoSurface->Blt(nullptr, *surface, nullptr, DDBLT_WAIT, nullptr))) {
        FreeVideoSurfaces();
        return hr;
    }
    FillSurface(m_videoSurface.Get(), 0);
    return S_OK;
}

HRESULT CVMR7AllocatorPresenter::FreeSurface(DWORD_PTR)
{
    FreeVideoSurfaces();
    return S_OK;
}

HRESULT CVMR7AllocatorPresenter::PrepareSurface(DWORD_PTR, IDirectDrawSurface7* surface, DWORD)
{
    SetThreadDebugName(static_cast<DWORD>(-1), "CVMR7AllocatorPresenter");
    return surface ? S_OK : E_POINTER;
}

HRESULT CVMR7AllocatorPresenter::AdviseNotify(IVMRSurfaceAllocatorNotify* notify)
{
    CAutoLock lock(this);
    // Stored even when null, which disconnects the filter although the call then returns
    // E_POINTER.
    m_notify = notify;
    if (!notify)
        return E_POINTER;
    HRESULT hr = notify->SetDDrawDevice(m_directDraw.Get(), MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST));
    if (FAILED(hr))
        return hr;
    return m_defaultAllocator ? m_defaultAllocator->AdviseNotify(notify) : E_FAIL;
}

HRESULT CVMR7AllocatorPresenter::StartPresenting(DWORD_PTR)
{
    CAutoLock lock(this);
    // Presenting can start only when there is a device to draw with.
    return m_device ? S_OK : E_FAIL;
}

// Copies and updates the state under the lock, then paints after this block has released it.
HRESULT CVMR7AllocatorPresenter::PresentImage(DWORD_PTR, VMRPRESENTATIONINFO* info)
{
    if (!info || !info->lpSurf)
        return E_POINTER;
    {
        CAutoLock lock(this);
        // While a reset is waiting, the surfaces are left alone and the frame is not copied.
        if (!m_resetRequested && m_videoSurface)
            m_videoSurface->Blt(nullptr, info->lpSurf, nullptr, DDBLT_WAIT, nullptr);
        // The rate comes from the frame's own time stamps: 400000 units of 100 ns give 25 frames a
        // second. Without a positive duration the last rate stands.
        if (info->rtEnd > info->rtStart) {
            m_frameRate = 10000000.0 / static_cast<double>(info->rtEnd - info->rtStart);
            if (m_queue)
                m_queue->SetFrameRate(m_frameRate);
        }
        SIZE wanted = m_nativeVideoSize;
        // The width that gives the native height the wanted shape: 720x576 at 16:9 becomes 576 *
        // 16 / 9 = 1024. The product is taken in 64 bits so that it cannot overflow.
        if (info->szAspectRatio.cx > 0 && info->szAspectRatio.cy > 0)
            wanted.cx = static_cast<LONG>(static_cast<int64_t>(m_nativeVideoSize.cy) * info->szAspectRatio.cx /
                                          info->szAspectRatio.cy);
        const SIZE shown = QueryVideoSize(true);
        // The relayout message would go to the application's main window, which the
        // library does not have: only the aspect ratio is kept.
        if (wanted.cx != shown.cx || wanted.cy != shown.cy)
            m_aspectRatio = info->szAspectRatio;
    }
    PaintFrame(true);
    return S_OK;
}

// Returns the width already corrected for the aspect ratio, so 720x576 at 16:9 is reported as
// 1024x576. A caller may pass null for values it does not need.
HRESULT CVMR7AllocatorPresenter::GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectWidth, LONG* aspectHeight)
{
    CAutoLock lock(this);
    // Before the first allocation the aspect height is 0: the native width stands unscaled.
    if (width)
        *width = m_aspectRatio.cy > 0 ? static_cast<LONG>(static_cast<int64_t>(m_aspectRatio.cx) *
                                                          m_nativeVideoSize.cy / m_aspectRatio.cy)
                                      : m_nativeVideoSize.cx;
    if (height)
        *height = m_nativeVideoSize.cy;
    if (aspectWidth)
        *aspectWidth = m_aspectRatio.cx;
    if (aspectHeight)
        *aspectHeight = m_aspectRatio.cy;
    return S_OK;
}

HRESULT CVMR7AllocatorPresenter::GetVideoPosition(RECT* source, RECT* destination)
{
    LONG w = 0, h = 0;
    // The source rectangle is the whole video at its corrected width.
    GetNativeVideoSize(&w, &h, nullptr, nullptr);
    if (source)
        *source = {0, 0, w, h};
    if (destination)
        *destination = m_videoRect;
    return S_OK;
}

HRESULT CVMR7AllocatorPresenter::GetAspectRatioMode(DWORD* mode)
{
    // 0 is VMR_ARMODE_NONE: the VMR itself adds no letterbox.
    if (mode)
        *mode = 0;
    return S_OK;
}

HRESULT CVMR7AllocatorPresenter::GetBorderColor(COLORREF* color)
{
    if (color)
        *color = 0;
    return S_OK;
}

} // namespace renderers
