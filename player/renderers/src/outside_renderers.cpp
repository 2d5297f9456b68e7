/*
 * Puts the library's subpictures onto the picture of a renderer that draws the video itself.
 * CreateRendererFilter creates that renderer aggregated under the presenter and gives it a
 * callback object; through it the renderer calls SetDevice, which sets up the allocator and queue,
 * and Render, which takes over the rectangles and time and blends. Those calls run under the
 * callback's lock, which Detach also takes when the presenter goes away. Size, position and image
 * requests go the other way, to the renderer's own video interfaces.
 */
#include "outside_renderers.h"

#include "dx9_subpic.h"

#include "api/library_state.h"
#include "com/class_objects.h"
#include "dshow/video_window.h"
#include "gui/monitor.h"
#include "api/app_settings.h"

#include <cstring>

namespace renderers {

// The presenter pointer is not counted: the presenter holds this object, so a counted reference
// back would keep both alive for good.
CSubRenderCallback::CSubRenderCallback(CSubRenderPresenter* presenter, bool extended)
    : CUnknown(L"CSubRender", nullptr), m_presenter(presenter), m_extended(extended)
{
}

HRESULT CSubRenderCallback::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ISubRenderCallback)
        return GetInterface(static_cast<ISubRenderCallback*>(this), ppv);
    // Without m_extended the renderer is not offered RenderEx here and stays with Render, which
    // carries no frame duration.
    if (m_extended && riid == IID_ISubRenderCallback2)
        return GetInterface(static_cast<ISubRenderCallback2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSubRenderCallback::SetDevice(IDirect3DDevice9* device)
{
    // Held through the presenter's call, not just the null test, so that Detach waits for a
    // running call to end before the presenter is taken apart.
    CAutoLock lock(this);
    return m_presenter ? m_presenter->SetDevice(device) : E_UNEXPECTED;
}

HRESULT CSubRenderCallback::Render(REFERENCE_TIME start, int left, int top, int right, int bottom, int width,
                                   int height)
{
    CAutoLock lock(this);
    // The 0 stands for an unknown frame duration and leaves the presenter's frame rate as it is.
    return m_presenter ? m_presenter->Render(start, 0, left, top, right, bottom, width, height) : E_UNEXPECTED;
}

HRESULT CSubRenderCallback::RenderEx(REFERENCE_TIME start, REFERENCE_TIME, REFERENCE_TIME frameDuration, int left,
                                     int top, int right, int bottom, int width, int height)
{
    CAutoLock lock(this);
    if (!m_extended)
        return E_NOTIMPL;
    return m_presenter ? m_presenter->Render(start, frameDuration, left, top, right, bottom, width, height)
                       : E_UNEXPECTED;
}

void CSubRenderCallback::Detach()
{
    CAutoLock lock(this);
    m_presenter = nullptr;
}

CSubRenderPresenter::CSubRenderPresenter(HWND window, HRESULT& result, std::wstring& error, const CLSID& rendererClass,
                                         bool madVR)
    : CSubPicAllocatorPresenterImpl(window, result, &error), m_rendererClass(rendererClass), m_madVR(madVR)
{
    if (FAILED(result)) {
        error += L"ISubPicAllocatorPresenterImpl failed\n";
        return;
    }
    // Turns any other success code from the base constructor into plain S_OK.
    result = S_OK;
}

CSubRenderPresenter::~CSubRenderPresenter()
{
    // Detach comes first: the renderer may keep the callback longer than this object lives, and
    // gets E_UNEXPECTED from then on.
    if (m_callback)
        m_callback->Detach();
    m_queue.Reset();
    m_allocator.Reset();
    if (m_renderer) {
        IUnknown* renderer = m_renderer;
        // Cleared before the Release, so that interface queries made while the renderer shuts down
        // are no longer forwarded to it.
        m_renderer = nullptr;
        renderer->Release();
    }
    m_callback.Reset();
}

HRESULT CSubRenderPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // The presenter's own interfaces first; the renderer stands behind it for the rest.
    if (SUCCEEDED(CSubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(riid, ppv)))
        return S_OK;
    // IID_IUnknown is not forwarded, because m_renderer would answer with its own inner identity,
    // while COM demands a single one for the whole aggregate.
    if (m_renderer && riid != IID_IUnknown && SUCCEEDED(m_renderer->QueryInterface(riid, ppv)))
        return S_OK;
    return E_NOINTERFACE;
}

HRESULT CSubRenderPresenter::CreateRendererFilter(IUnknown** renderer)
{
    if (!renderer)
        return E_POINTER;
    *renderer = nullptr;
    // One renderer per presenter; a second creation would overwrite the counted pointer.
    if (m_renderer)
        return E_UNEXPECTED;
    // COM lets an aggregated object be created only with IID_IUnknown. What comes back is the
    // inner, non-delegating interface, whose one reference the destructor gives back.
    HRESULT hr = CoCreateInstance(m_rendererClass, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                                  reinterpret_cast<void**>(&m_renderer));
    if (FAILED(hr) || !m_renderer) {
        m_renderer = nullptr;
        if (hr == REGDB_E_CLASSNOTREG) {
            // Not installed: the caller learns the renderer is unavailable.
            g_RendererCreateError += L"The outside video renderer is not installed\n";
            return hr;
        }
        return E_FAIL;
    }
    auto dropRenderer = [this] {
        IUnknown* made = m_renderer;
        m_renderer = nullptr;
        made->Release();
        return E_FAIL;
    };
    ISubRender* subRender = nullptr;
    if (FAILED(m_renderer->QueryInterface(IID_ISubRender, reinterpret_cast<void**>(&subRender))) || !subRender)
        return dropRenderer();
    auto* callback = new CSubRenderCallback(this, m_madVR);
    // Held before it is handed over, so a renderer that takes and drops a reference inside
    // SetCallback cannot destroy it.
    m_callback = com::ComPtr<CSubRenderCallback>(callback);
    hr = subRender->SetCallback(static_cast<ISubRenderCallback*>(callback));
    // The interface came through the aggregation and so holds our own reference.
    subRender->Release();
    if (FAILED(hr)) {
        // The renderer may have kept the pointer although it reported failure, so the callback is
        // cut off before it is let go.
        m_callback->Detach();
        m_callback.Reset();
        return dropRenderer();
    }
    *renderer = static_cast<ISubPicAllocatorPresenter*>(this);
    (*renderer)->AddRef();
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // The full monitor size feeds SubPicSizeFor in SetDevice. A monitor spanning 1920 to 3840
    // gives a width of 1920; if the query fails both values stay 0.
    if (GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &info)) {
        m_screenWidth = info.rcMonitor.right - info.rcMonitor.left;
        m_screenHeight = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    return S_OK;
}

// Answers 0 by 0 without a renderer or when its size cannot be read; a missing aspect ratio only
// leaves the uncorrected size.
SIZE CSubRenderPresenter::QueryVideoSize(bool correctAspectRatio)
{
    SIZE size{0, 0};
    if (!m_renderer)
        return size;
    com::ComPtr<IBasicVideo> basic;
    if (FAILED(m_renderer->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic))) || !basic)
        return size;
    LONG w = 0, h = 0;
    if (FAILED(basic->GetVideoSize(&w, &h)))
        return size;
    size = {w, h};
    if (correctAspectRatio) {
        // The aspect-corrected picture size, like every other presenter (the renderer's
        // aspect pair is a ratio, not a size).
        com::ComPtr<IBasicVideo2> basic2;
        LONG x = 0, y = 0;
        // The height is kept and the width derived: 720 by 576 with a ratio of 16 to 9 gives 576 *
        // 16 / 9 = 1024. The product is taken in 64 bits so that it cannot overflow.
        if (SUCCEEDED(m_renderer->QueryInterface(IID_IBasicVideo2, reinterpret_cast<void**>(&basic2))) && basic2 &&
            SUCCEEDED(basic2->GetPreferredAspectRatio(&x, &y)) && x > 0 && y > 0 && h > 0)
            size.cx = static_cast<LONG>(static_cast<int64_t>(h) * x / y);
    }
    return size;
}

void CSubRenderPresenter::SetVideoPosition(RECT window, RECT video)
{
    if (!m_renderer)
        return;
    com::ComPtr<IBasicVideo> basic;
    if (SUCCEEDED(m_renderer->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic))) && basic) {
        // The whole picture is the source, so only the destination does the scaling. Both position
        // calls take width and height, not right and bottom: a video from 100 to 740 is passed as
        // left 100, width 640.
        basic->SetDefaultSourcePosition();
        basic->SetDestinationPosition(video.left, video.top, video.right - video.left, video.bottom - video.top);
    }
    com::ComPtr<IVideoWindow> videoWindow;
    if (SUCCEEDED(m_renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow))) &&
        videoWindow)
        videoWindow->SetWindowPosition(window.left, window.top, window.right - window.left, window.bottom - window.top);
}

HRESULT CSubRenderPresenter::GetCurrentImage(BYTE* dib, DWORD* size)
{
    if (!m_renderer)
        return E_NOTIMPL;
    com::ComPtr<IBasicVideo> basic;
    if (FAILED(m_renderer->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&basic))) || !basic)
        return E_NOTIMPL;
    if (!size)
        return E_POINTER;
    // The length goes in as the buffer size and comes back as the renderer set it, even on
    // failure; a null dib asks for the size needed.
    LONG length = static_cast<LONG>(*size);
    const HRESULT hr = basic->GetCurrentImage(&length, reinterpret_cast<LONG*>(dib));
    *size = static_cast<DWORD>(length);
    return hr;
}

HRESULT CSubRenderPresenter::SetDevice(IDirect3DDevice9* device)
{
    CAutoLock lock(this);
    // For madVR a null device means letting go of everything made on the old one; the next real
    // device then gets a new allocator. The other renderer is refused and keeps what it has.
    if (!device) {
        if (!m_madVR)
            return E_POINTER;
        m_queue.Reset();
        m_allocator.Reset();
        return S_OK;
    }
    const RendererSettings& settings = GetRendererSettings();
    const SIZE size = SubPicSizeFor(settings.SPCMaxRes, m_screenWidth, m_screenHeight);
    if (m_allocator) {
        m_allocator->SetDevice(reinterpret_cast<IUnknown*>(device));
    } else {
        auto* allocator = new CDX9SubPicAllocator(device, size, settings.SPCPow2Tex, true);
        // Supplies the reference that Attach takes over without adding one.
        allocator->NonDelegatingAddRef();
        m_allocator = com::ComPtr<ISubPicAllocator>::Attach(allocator);
    }
    return ReplaceSubPicQueue(m_provider.Get());
}

HRESULT CSubRenderPresenter::Render(REFERENCE_TIME start, REFERENCE_TIME frameDuration, int left, int top, int right,
                                    int bottom, int width, int height)
{
    // The base version is named outright: the override in this class would move the renderer's own
    // windows instead of storing the rectangles for blending.
    CSubPicAllocatorPresenterImpl::SetVideoPosition(RECT{0, 0, width, height}, RECT{left, top, right, bottom});
    SetCurrentTime(start);
    // Durations count 100 ns units, so 400000 gives 25 frames per second. Zero, as from plain
    // Render, must not reach the division.
    if (frameDuration > 0 && m_queue) {
        m_frameRate = 10000000.0 / static_cast<double>(frameDuration);
        m_queue->SetFrameRate(m_frameRate);
    }
    BlendSubPictures(SIZE{width, height}, nullptr);
    return S_OK;
}

} // namespace renderers
