/*
 * Makes a Direct3D 9 device for a video window, paints and presents frames on it, and rebuilds it
 * when it is lost or no longer fits the settings. The constructor and ResetDevice both go through
 * CreateD3DDevice, which ends by making the resources and starting the workers; video surfaces
 * come from a separate AllocVideoSurfaces call. PaintFrame draws video, subpictures, statistics
 * and overlay in that order, presents, then decides whether a reset is due. A due reset is only
 * flagged and posted: either a registered handler takes it up, or the next paint performs it
 * before taking the render lock.
 */
#include "dx9_presenter.h"

#include "api/app_settings.h"
#include "api/frame_tools.h"
#include "d3d_texts.h"
#include "subpic_queue.h"

#include "gui/gdi.h"
#include "gui/monitor.h"
#include "gui/window.h"
#include "win/thread.h"
#include "win/time.h"

#include <cstdio>
#include <cstring>

namespace renderers {
namespace {

// One handler shared by the presenters of the process. Both pointers change together under the
// lock, so a caller can't pair a handler with another registration's context.
struct ResetHandler {
    std::mutex lock;
    PresenterResetHandler handler = nullptr;
    void* context = nullptr;
};

// A function-local static is built on first use, and the language makes that construction
// thread-safe, so no start-up order has to be kept.
ResetHandler& TheResetHandler()
{
    static ResetHandler handler;
    return handler;
}

// Counts in units of 100 ns: 10000 is one millisecond and 20000000 is two seconds. The time limits
// below are written in this unit.
int64_t Now()
{
    return CRendererData::GetPreciseTime();
}

// Polls an event query up to 50 ms; returns the time spent.
int64_t PollQuery(IDirect3DQuery9* query, bool sleep, bool wait)
{
    if (!query)
        return 0;
    const int64_t start = Now();
    // GetData comes before the wait test, so even with wait false the query is polled once and the
    // flush flag pushes queued commands to the GPU. With wait true the loop goes on until the
    // query is signalled, fails, or 500000 units have passed.
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE && wait) {
        if (sleep)
            Sleep(1);
        if (Now() - start > 500000)
            break;
    }
    return Now() - start;
}

} // namespace

CDX9AllocatorPresenter::CDX9AllocatorPresenter(HWND window, bool fullScreen, HRESULT& result, bool evrMode,
                                               std::wstring& error)
    : CDX9RenderingEngine(window, result, &error), m_evrMode(evrMode), m_fullScreen(fullScreen)
{
    // The reader looks up m_device at each call rather than keeping a pointer, so it follows the
    // device through resets and reports an invalid call while there is none.
    m_rasterReader = [this](D3DRASTER_STATUS* status) {
        return m_device ? m_device->GetRasterStatus(0, status) : D3DERR_INVALIDCALL;
    };
    if (FAILED(result)) {
        error += L"ISubPicAllocatorPresenterImpl failed\n";
        return;
    }
    // The D3DX entry points are optional. Each later use tests its pointer, so without them the
    // font, sprite, line or overlay is simply not made and the device still comes up.
    if (HMODULE d3dx = GetRendererData().LoadD3DX9()) {
        m_loadSurfaceFromMemory = ProcOf<PD3DXLoadSurfaceFromMemory>(d3dx, "D3DXLoadSurfaceFromMemory");
        m_loadSurfaceFromSurface = ProcOf<PD3DXLoadSurfaceFromSurface>(d3dx, "D3DXLoadSurfaceFromSurface");
        m_createLine = ProcOf<PD3DXCreateLine>(d3dx, "D3DXCreateLine");
        m_createFont = ProcOf<PD3DXCreateFontW>(d3dx, "D3DXCreateFontW");
        m_createSprite = ProcOf<PD3DXCreateSprite>(d3dx, "D3DXCreateSprite");
    } else {
        error += L"The installed DirectX End-User Runtime is outdated. Please download and install the ";
        error += L"June 2010";
        error += L" release or newer in order for orvVideo Converter to function properly.\n";
    }
    m_dwmModule = LoadLibraryW(L"dwmapi.dll");
    m_dwmIsCompositionEnabled = ProcOf<HRESULT (*)(BOOL*)>(m_dwmModule, "DwmIsCompositionEnabled");
    m_dwmEnableComposition = ProcOf<HRESULT (*)(UINT)>(m_dwmModule, "DwmEnableComposition");
    m_d3d9Module = LoadLibraryW(L"d3d9.dll");
    // No Direct3DCreate9Ex on this platform: the plain object, SDK 32 then 31.
    if (auto create = ProcOf<IDirect3D9* (*)(UINT)>(m_d3d9Module, "Direct3DCreate9")) {
        IDirect3D9* d3d = create(32);
        if (!d3d)
            d3d = create(31);
        m_d3d = com::ComPtr<IDirect3D9>::Attach(d3d);
    }
    // Done before the device is made, because CreateD3DDevice asks whether composition is on and
    // picks the windowed presentation interval from the answer. The flag makes the destructor
    // switch composition back on.
    if (GetRendererSettings().Presenter.VMRDisableDesktopComposition) {
        if (m_dwmEnableComposition)
            m_dwmEnableComposition(0);
        m_compositionDisabledByUs = true;
    }
    // During construction a virtual call stops at this class, so an override in a derived class is
    // not reached from here. A failure is handed to the caller through result and error.
    result = CreateD3DDevice(error);
    m_jitter.fill(0);
    m_syncOffset.fill(0);
    m_lastPaintTime = 0;
}

// Takes things down in reverse order of dependence: the workers first, since they may use the
// device, then the objects made from the device, then the device and the Direct3D object. The
// libraries go last because releasing those objects still runs code inside them.
CDX9AllocatorPresenter::~CDX9AllocatorPresenter()
{
    if (m_compositionDisabledByUs && m_dwmEnableComposition)
        m_dwmEnableComposition(1);
    StopWorkerThreads();
    m_font.Reset();
    m_line.Reset();
    m_sprite.Reset();
    m_alphaTexture.Reset();
    m_alphaSurface.Reset();
    m_queue.Reset();
    m_allocator.Reset();
    ReleaseEngineResources();
    CDX9RenderingEngine::FreeVideoSurfaces();
    m_deviceEx.Reset();
    m_device.Reset();
    m_d3dEx.Reset();
    m_d3d.Reset();
    if (m_dwmModule)
        FreeLibrary(m_dwmModule);
    if (m_d3d9Module)
        FreeLibrary(m_d3d9Module);
}

// Picks the adapter by the configured device identifier if there are several adapters, else by the
// monitor nearest the window, else adapter 0. With identify set it also refreshes the stored
// description and vendor; without it they are left cleared.
UINT CDX9AllocatorPresenter::FindWindowAdapter(IDirect3D9* d3d, bool identify)
{
    if (!m_window || !d3d)
        return 0;
    m_adapterDescription.clear();
    m_adapterVendor = 0;
    auto take = [this](const D3DADAPTER_IDENTIFIER9& id) {
        m_adapterDescription = std::wstring(id.Description, id.Description + std::strlen(id.Description));
        m_adapterVendor = id.VendorId;
    };
    const UINT count = d3d->GetAdapterCount();
    const std::wstring& wanted = GetRendererSettings().D3D9RenderDevice;
    if (identify && count > 1 && !wanted.empty()) {
        for (UINT a = 0; a < count; ++a) {
            D3DADAPTER_IDENTIFIER9 id{};
            if (FAILED(d3d->GetAdapterIdentifier(a, 0, &id)))
                continue;
            wchar_t text[50];
            // The identifier is compared as text in the form StringFromGUID2 gives, braces and
            // upper-case digits included, so the setting must be stored in exactly that form. That
            // text takes 39 characters with its terminator, which fits the buffer.
            StringFromGUID2(id.DeviceIdentifier, text, 50);
            if (wanted == text) {
                take(id);
                return a;
            }
        }
    }
    const HMONITOR monitor = MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST);
    for (UINT a = 0; a < count; ++a) {
        if (d3d->GetAdapterMonitor(a) != monitor)
            continue;
        D3DADAPTER_IDENTIFIER9 id{};
        if (identify && SUCCEEDED(d3d->GetAdapterIdentifier(a, 0, &id)))
            take(id);
        return a;
    }
    return 0;
}

// Builds the device from scratch, for the first time or for a reset. The old device is dropped
// first, and the settings are copied into m_settings so that later changes can be found by
// comparing against them. On failure a line is added to error and no worker is started.
HRESULT CDX9AllocatorPresenter::CreateD3DDevice(std::wstring& error)
{
    // The workers must have ended before m_device is released below, as they would otherwise go on
    // using it.
    StopWorkerThreads();
    ClearStatistics();
    m_settings = GetRendererSettings().Presenter;
    m_deviceEx.Reset();
    m_device.Reset();
    ReleaseEngineResources();
    if (!m_d3d) {
        error += L"Failed to create D3D9\n";
        return E_UNEXPECTED;
    }
    // Must come before the format choice: it sets m_adapterVendor, which decides the 8-bit surface
    // format, and the capability checks ask about this adapter.
    m_adapter = FindWindowAdapter(m_d3d, true);
    BOOL composed = FALSE;
    m_compositionEnabled = m_dwmIsCompositionEnabled && SUCCEEDED(m_dwmIsCompositionEnabled(&composed)) && composed;
    m_alternativeVSync = m_settings.VMRAlternateVSync;

    CRendererData& data = GetRendererData();
    data.floatVolumeFiltering = SUCCEEDED(m_d3d->CheckDeviceFormat(m_adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                                    D3DUSAGE_QUERY_FILTER, D3DRTYPE_VOLUMETEXTURE,
                                                                    D3DFMT_A32B32G32R32F));
    data.tenBitFiltering = SUCCEEDED(m_d3d->CheckDeviceFormat(m_adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                               D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE,
                                                               D3DFMT_A2R10G10B10));
    // Deeper formats are used only when the adapter can filter them, and 10-bit only in EVR mode.
    // Full float wins over half float, and either wins over 10-bit: with both float settings on
    // and volume filtering available, m_fullFloat is true, m_halfFloat is false and surfaces are
    // A32B32G32R32F.
    m_tenBitInput = m_settings.EVRForceInputHighColorRes && m_evrMode && data.tenBitFiltering;
    m_tenBitOutput = m_settings.EVRHighColorRes && m_evrMode && data.tenBitFiltering;
    m_fullFloat = m_settings.VMRFullFloatingPointProcessing && data.floatVolumeFiltering;
    m_halfFloat = m_settings.VMRHalfFloatingPointProcessing && data.floatVolumeFiltering && !m_fullFloat;
    if (m_fullFloat)
        m_surfaceFormat = D3DFMT_A32B32G32R32F;
    else if (m_halfFloat)
        m_surfaceFormat = D3DFMT_A16B16G16R16F;
    else if (m_tenBitInput || m_tenBitOutput)
        m_surfaceFormat = D3DFMT_A2R10G10B10;
    else
        m_surfaceFormat = m_adapterVendor == 0x1002 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;

    DWORD vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    D3DCAPS9 caps{};
    // The shader version holds major and minor in its two low bytes, so 1.1 reads 0xFFFE0101 and
    // 2.0 reads 0xFFFE0200. The comparison therefore asks for version 2.0 or higher along with
    // hardware transform; otherwise vertices are processed in software.
    if (SUCCEEDED(m_d3d->GetDeviceCaps(m_adapter, D3DDEVTYPE_HAL, &caps)) &&
        (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) && caps.VertexShaderVersion > 0xFFFE01FF)
        vertexProcessing = D3DCREATE_HARDWARE_VERTEXPROCESSING;

    D3DPRESENT_PARAMETERS pp{};
    pp.hDeviceWindow = m_window;
    pp.Flags = D3DPRESENTFLAG_VIDEO;
    D3DDISPLAYMODE mode{};
    HRESULT hr = m_d3d->GetAdapterDisplayMode(m_adapter, &mode);
    m_screenWidth = static_cast<int>(mode.Width);
    m_screenHeight = static_cast<int>(mode.Height);
    m_refreshRate = static_cast<int>(mode.RefreshRate);
    if (m_fullScreen) {
        pp.BackBufferFormat = m_tenBitOutput ? D3DFMT_A2R10G10B10 : D3DFMT_X8R8G8B8;
        pp.Windowed = FALSE;
        pp.BackBufferCount = 3;
        pp.SwapEffect = D3DSWAPEFFECT_FLIP;
        // GDI dialogs over an exclusive screen need a lockable back buffer in a format they can
        // draw on, which the 10-bit one is not. SetDialogBoxMode below repeats this condition and
        // depends on the flag set here.
        if (m_settings.VMRFullscreenGUISupport && !m_tenBitOutput)
            pp.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        m_d3dExError = L"No m_pD3DEx";
        pp.BackBufferWidth = mode.Width;
        pp.BackBufferHeight = mode.Height;
        pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
        m_backBufferFormat = m_displayFormat = pp.BackBufferFormat;
    } else {
        pp.Windowed = TRUE;
        // Direct3D 9 accepts source and destination rectangles in Present only with the COPY swap
        // effect, and PaintFrame passes both when windowed. The back buffer has the size of the
        // desktop, so resizing the window needs no new device.
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.BackBufferCount = 1;
        pp.BackBufferFormat = D3DFMT_UNKNOWN;
        pp.BackBufferWidth = mode.Width;
        pp.BackBufferHeight = mode.Height;
        // Present must not wait for the blank in these cases, because PaintFrame does its own
        // waiting when the vsync setting is on. NeedsResetAfterPresent asks for a new device when
        // composition changes, since this choice is fixed at creation.
        if (m_compositionEnabled || m_alternativeVSync)
            pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        m_displayFormat = mode.Format;
        m_backBufferFormat = mode.Format;
    }
    IDirect3DDevice9* device = nullptr;
    if (SUCCEEDED(hr))
        hr = m_d3d->CreateDevice(m_adapter, D3DDEVTYPE_HAL, m_window,
                                 vertexProcessing | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE, &pp, &device);
    m_device = com::ComPtr<IDirect3DDevice9>::Attach(device);
    if (m_device) {
        if (m_fullScreen && m_settings.VMRFullscreenGUISupport && !m_tenBitOutput)
            m_device->SetDialogBoxMode(TRUE);
        // A new device may report itself lost for a while: polled for at most 2 s.
        const DWORD start = timeGetTime();
        while (hr == D3DERR_DEVICELOST && timeGetTime() - start < 2000) {
            hr = m_device->TestCooperativeLevel();
            if (hr == D3DERR_DEVICENOTRESET)
                hr = m_device->Reset(&pp);
            else if (hr == D3DERR_DEVICELOST)
                Sleep(10);
        }
    }
    m_renderThread = GetCurrentThreadId();
    if (FAILED(hr) || !m_device) {
        // A success code without a device is turned into a failure so that callers testing the
        // result don't go on with a null device. E_FAIL would be reported as "Error code:
        // 0x80004005".
        if (SUCCEEDED(hr))
            hr = E_FAIL;
        m_device.Reset();
        wchar_t code[32];
        std::swprintf(code, 32, L"Error code: 0x%X\n", static_cast<unsigned>(hr));
        error += L"CreateDevice failed\n";
        error += code;
        return hr;
    }
    const HRESULT made = CreateDeviceResources(error);
    if (FAILED(made))
        return made;
    // Restarts the two-second interval of the adapter check, as the adapter has just been chosen.
    // The workers start last, once the device and its resources exist.
    m_lastAdapterCheck = Now();
    StartWorkerThreads();
    return S_OK;
}

HRESULT CDX9AllocatorPresenter::CreateDeviceResources(std::wstring& error)
{
    m_device->GetDeviceCaps(&m_caps);
    SetUpEngineResources();

    com::ComPtr<ISubtitleProvider> provider;
    // The provider is fetched from the old queue before ReplaceSubPicQueue puts a new one in its
    // place, so the subtitles on show survive a reset. Without a queue, or if it has no provider,
    // m_provider is used.
    if (m_queue)
        m_queue->QueryProvider(&provider);
    if (!provider)
        provider = m_provider;
    const RendererSettings& settings = GetRendererSettings();
    m_subPicTextureSize = SubPicSizeFor(settings.SPCMaxRes, m_screenWidth, m_screenHeight);
    // An existing allocator is kept and only told of the new device. A new one gets a reference
    // first, because Attach takes over a reference without adding one.
    if (m_allocator) {
        m_allocator->SetDevice(m_device.Get());
    } else {
        auto* allocator = new CDX9SubPicAllocator(m_device.Get(), m_subPicTextureSize, settings.SPCPow2Tex, false);
        allocator->NonDelegatingAddRef();
        m_allocator = com::ComPtr<ISubPicAllocator>::Attach(allocator);
    }
    if (FAILED(ReplaceSubPicQueue(provider))) {
        error += L"m_pSubPicQueue failed\n";
        return E_FAIL;
    }

    // Text shrinks with screens narrower than 1600 and does not grow beyond that. A width of 1920
    // gives scale 1.0 and a font of -24 by -11; a width of 800 gives 0.5, so -12 by -5 after
    // truncation, still at weight 700.
    const int w = std::min(m_screenWidth, 1600);
    m_textScale = w / 1600.0;
    if (m_createFont) {
        m_font.Reset();
        // The width goes through int before UINT because converting a negative double straight to
        // an unsigned type is undefined. The result is not checked: without a font the device is
        // still usable.
        m_createFont(m_device.Get(), static_cast<int>(-24 * m_textScale), static_cast<UINT>(static_cast<int>(-11 * m_textScale)),
                     w < 800 ? 400 : 700, 0, FALSE, 1, 0, 4, 1, L"Lucida Console", &m_font);
    }
    if (m_createSprite) {
        m_sprite.Reset();
        m_createSprite(m_device.Get(), &m_sprite);
    }
    if (m_createLine) {
        m_line.Reset();
        m_createLine(m_device.Get(), &m_line);
    }
    return S_OK;
}

// Takes the presenter lock before the render lock, the same order as FreeVideoSurfaces. Other code
// that needs both has to keep this order, or two threads can block each other.
HRESULT CDX9AllocatorPresenter::AllocVideoSurfaces()
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    return CreateVideoSurfaces();
}

void CDX9AllocatorPresenter::FreeVideoSurfaces()
{
    CAutoLock presenterLock(this);
    CAutoLock renderLock(&m_renderLock);
    CDX9RenderingEngine::FreeVideoSurfaces();
}

HRESULT CDX9AllocatorPresenter::SetCustomPixelShader(const char* source, const char* profile)
{
    return SetCustomPixelShaderEx(source, profile, false);
}

HRESULT CDX9AllocatorPresenter::SetCustomPixelShaderEx(const char* source, const char* profile, bool screenSpace)
{
    CAutoLock lock(&m_renderLock);
    return CDX9RenderingEngine::SetCustomPixelShader(source, profile, screenSpace);
}

bool CDX9AllocatorPresenter::AnswerResetRequest()
{
    if (HostAnswersResets()) {
        PostResetRequest();
        return false;
    }
    // No host to answer: the presenter resets its own device, outside the render lock.
    return ResetDevice();
}

// Paints and presents one frame; all selects the full pass with the wait for the blank and the
// timing statistics. Returns false when nothing was presented. True only means Present was called:
// a lost device is noticed afterwards and leads to a reset request.
bool CDX9AllocatorPresenter::PaintFrame(bool all)
{
    // Comes before the render lock because ResetDevice takes the presenter lock first and the
    // render lock second. Resetting with the render lock held would reverse that order.
    if (m_resetRequested && !AnswerResetRequest())
        return false;
    // Taken before the lock, so time spent waiting for another holder of the render lock counts as
    // paint time.
    const int64_t t0 = Now();
    CAutoLock lock(&m_renderLock);
    auto lowerNewFrames = [this] {
        int n = m_newFrames;
        // Lowers the counter by one but not below zero, even if it changes meanwhile: a failed
        // exchange reloads n and the test runs again. A plain decrement at 0 would leave -1 and
        // upset the tests for 0 below.
        while (n > 0 && !m_newFrames.compare_exchange_weak(n, n - 1)) {
        }
    };
    if (IsRectEmpty(&m_windowRect) || m_nativeVideoSize.cx <= 0 || m_nativeVideoSize.cy <= 0 || !m_device) {
        lowerNewFrames();
        return false;
    }
    m_device->BeginScene();
    com::ComPtr<IDirect3DSurface9> backBuffer;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    m_device->SetRenderTarget(0, backBuffer);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

    const RECT source = {0, 0, m_nativeVideoSize.cx, m_nativeVideoSize.cy};
    const RECT destination = m_videoRect;
    const SIZE windowSize = {m_windowRect.right - m_windowRect.left, m_windowRect.bottom - m_windowRect.top};
    const RECT windowSized = {0, 0, windowSize.cx, windowSize.cy};
    const RECT window = m_windowRect;
    // A failed draw gives up the frame unless m_surfaceKind is 1, in which case the cleared back
    // buffer still gets its subpictures and is presented. The scene must be closed on this way out
    // too.
    if (FAILED(DrawVideoFrame(backBuffer, source, destination)) && m_surfaceKind != 1) {
        m_device->EndScene();
        lowerNewFrames();
        return false;
    }
    BlendSubPictures(windowSize, nullptr);
    UpdateAlphaTexture();
    CRendererData& data = GetRendererData();
    if (data.resetStats) {
        ClearStatistics();
        data.resetStats = false;
    }
    if (data.statsLevel != 0)
        DrawStatistics();
    if (m_alphaTexture)
        AlphaBlendTexture(&windowSized, &window, m_alphaTexture);
    m_device->EndScene();

    // Tells which side of Present marks the blank. With composition on and VMRVSync on it is
    // false, so the time is taken after WaitForVerticalBlank and before Present. With VMRVSync
    // off, or with neither composition nor alternative vsync, it is true and the time is taken
    // after Present returns.
    const bool vsyncInPresent = (!m_compositionEnabled && !m_alternativeVSync) || !m_settings.VMRVSync;
    com::ComPtr<IDirect3DQuery9> query;
    if (SUCCEEDED(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query)))
        query->Issue(D3DISSUE_END);
    // Waiting until the GPU has finished drawing keeps leftover rendering work from delaying the
    // Present that is timed to the blank.
    const int64_t gpuWait = m_settings.VMRFlushGPUBeforeVSync ? PollQuery(query, true, m_settings.VMRFlushGPUWait)
                                                              : 0;
    m_gpuWait = m_settings.VMRFlushGPUWait ? gpuWait : 0;
    if (all) {
        m_paintTime = Now() - t0;
        m_paintTimeMin = std::min(m_paintTimeMin, m_paintTime);
        m_paintTimeMax = std::max(m_paintTimeMax, m_paintTime);
    }
    bool waited = false, deviceLocked = false;
    if (all) {
        WaitForVerticalBlank(waited, deviceLocked);
        if (!vsyncInPresent) {
            const int64_t t = Now();
            AfterVerticalBlank(all, t);
            // In EVR mode a paint with no new frame counted is a repaint of an old picture.
            // Recording it would put an interval into the jitter figures that belongs to no video
            // frame.
            if (!(m_evrMode && m_newFrames == 0))
                RecordPaintInterval(t);
        }
    }
    com::ComPtr<IDirect3DQuery9> presentQuery;
    m_device->CreateQuery(D3DQUERYTYPE_EVENT, &presentQuery);
    const int64_t t1 = Now();
    // The flipping swap chain used in full screen allows no rectangles. Windowed, the top-left
    // part of the desktop-sized back buffer is copied to the window's place at 1:1 scale.
    const HRESULT presented = m_fullScreen ? m_device->Present(nullptr, nullptr, nullptr, nullptr)
                                           : m_device->Present(&windowSized, &window, nullptr, nullptr);
    if (presentQuery) {
        presentQuery->Issue(D3DISSUE_END);
        if (m_settings.VMRFlushGPUAfterPresent)
            PollQuery(presentQuery, false, m_settings.VMRFlushGPUWait);
    }
    int scanLine = 0, inVBlank = 0;
    ReadRasterLine(scanLine, inVBlank, false);
    if (all && !(m_evrMode && m_newFrames == 0))
        m_endPresentLine = scanLine;
    // Until the raster has left the blank (bounded: a raster that never leaves it is odd).
    for (int round = 0; round < 1000 && (scanLine == 0 || inVBlank); ++round)
        if (!ReadRasterLine(scanLine, inVBlank, false))
            break;
    m_presentWait = all && vsyncInPresent ? Now() - t1 : 0;
    m_presentWaitMin = std::min(m_presentWaitMin, m_presentWait);
    m_presentWaitMax = std::max(m_presentWaitMax, m_presentWait);
    if (vsyncInPresent) {
        const int64_t t = Now();
        if (!(m_evrMode && m_newFrames == 0))
            RecordPaintInterval(t);
        AfterVerticalBlank(all, t);
    }
    if (deviceLocked)
        UnlockDeviceAccess();

    // The check is skipped while a reset is outstanding. It also has effects, as it replaces
    // m_settings, and CreateD3DDevice will read the settings afresh anyway.
    if (!m_resetRequested && NeedsResetAfterPresent(presented)) {
        m_resetRequested = true;
        PostResetRequest();
    }
    lowerNewFrames();
    return true;
}

void CDX9AllocatorPresenter::UpdateAlphaTexture()
{
    CAutoLock alphaLock(&m_alphaLock);
    // The top bit of dwFlags is this class's own mark for parameters not yet turned into a
    // texture; SetAlphaBitmapParameters sets it. Without the mark the present texture is kept, so
    // an unchanged overlay costs nothing per frame.
    if (m_alphaParameters.dwFlags & 0x80000000u) {
        m_alphaTexture.Reset();
        m_alphaSurface.Reset();
        if (!(m_alphaParameters.dwFlags & VMR9AlphaBitmap_Disable) && !m_alphaPixels.empty() &&
            m_loadSurfaceFromMemory) {
            const RECT& r = m_alphaParameters.rSrc;
            if (SUCCEEDED(m_device->CreateTexture(r.right - r.left, r.bottom - r.top, 1, D3DUSAGE_RENDERTARGET,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_alphaTexture, nullptr)) &&
                SUCCEEDED(m_alphaTexture->GetSurfaceLevel(0, &m_alphaSurface))) {
                if (FAILED(m_loadSurfaceFromMemory(m_alphaSurface, nullptr, nullptr, m_alphaPixels.data(),
                                                   D3DFMT_A8R8G8B8, m_alphaPitch, nullptr, &m_alphaRect,
                                                   D3DX_FILTER_NONE, m_alphaParameters.clrSrcKey))) {
                    m_alphaTexture.Reset();
                    m_alphaSurface.Reset();
                }
            } else {
                m_alphaTexture.Reset();
                m_alphaSurface.Reset();
            }
        }
        // Cleared whether or not the texture could be made, so a failure leaves no overlay until
        // new parameters arrive instead of being tried again at each paint.
        m_alphaParameters.dwFlags &= ~0x80000000u;
    }
}

bool CDX9AllocatorPresenter::NeedsResetAfterPresent(HRESULT presented)
{
    // A lost device can be reset only once TestCooperativeLevel reports DEVICENOTRESET. Until then
    // no reset is asked for on this ground, and a later present checks again.
    bool reason = presented == D3DERR_DEVICELOST && m_device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET;
    // The call stands on the left of || on purpose: it stores the new settings and may switch
    // composition, and short-circuiting would skip that when a reason is already known.
    reason = SettingsChangeNeedsReset() || reason;
    BOOL composed = FALSE;
    const bool composition =
        m_dwmIsCompositionEnabled && SUCCEEDED(m_dwmIsCompositionEnabled(&composed)) && composed;
    if (composition != m_compositionEnabled) {
        // In full screen the presentation interval doesn't depend on composition, so noting the
        // new state is enough. Windowed, it was chosen from that state and the device must be made
        // again.
        if (m_fullScreen)
            m_compositionEnabled = composition;
        else
            reason = true;
    }
    if (GetRendererSettings().ResetDevice && Now() - m_lastAdapterCheck > 20000000) {
        m_lastAdapterCheck = Now();
        // Uses the same identify mode as device creation. Otherwise a configured adapter that
        // differs from the window's monitor would look like a move and cause a reset at each
        // check.
        if (FindWindowAdapter(m_d3d, true) != m_adapter)
            reason = true;
    }
    return reason;
}

bool CDX9AllocatorPresenter::HostAnswersResets()
{
    ResetHandler& handler = TheResetHandler();
    std::lock_guard lock(handler.lock);
    return handler.handler != nullptr;
}

bool CDX9AllocatorPresenter::SettingsChangeNeedsReset()
{
    const PresenterSettingsEVR now = GetRendererSettings().Presenter;
    bool needed = now.VMRAlternateVSync != m_settings.VMRAlternateVSync ||
                  now.VMRVSyncAccurate2 != m_settings.VMRVSyncAccurate2;
    if (m_fullScreen) {
        needed = needed || now.VMRFullscreenGUISupport != m_settings.VMRFullscreenGUISupport;
    } else if (m_settings.VMRDisableDesktopComposition && !m_compositionDisabledByUs) {
        if (m_dwmEnableComposition)
            m_dwmEnableComposition(0);
        m_compositionDisabledByUs = true;
    } else if (!m_settings.VMRDisableDesktopComposition && m_compositionDisabledByUs) {
        if (m_dwmEnableComposition)
            m_dwmEnableComposition(1);
        m_compositionDisabledByUs = false;
    }
    if (m_evrMode)
        needed = needed || now.EVRHighColorRes != m_settings.EVRHighColorRes ||
                 now.EVRForceInputHighColorRes != m_settings.EVRForceInputHighColorRes;
    m_settings = now;
    return needed;
}

void CDX9AllocatorPresenter::PostResetRequest()
{
    // Only the first request gets through until ResetDevice clears the flag, so the host isn't
    // asked again at each paint while it is still preparing the reset.
    if (m_resetPending.exchange(true))
        return;
    ResetHandler& handler = TheResetHandler();
    std::lock_guard lock(handler.lock);
    // Runs with the handler lock held, so registering another handler waits until this call has
    // returned. The lock is not recursive: the handler must not register a handler or reach
    // HostAnswersResets on the same thread, and is best kept to passing the request on.
    if (handler.handler)
        handler.handler(static_cast<ISubPicAllocatorPresenter*>(this), handler.context);
}

// Calls the handler directly, without the pending flag of PostResetRequest, so repeated calls are
// all delivered. False means that no handler is registered.
bool CallPresenterResetHandler(ISubPicAllocatorPresenter* presenter)
{
    ResetHandler& handler = TheResetHandler();
    std::lock_guard lock(handler.lock);
    if (!handler.handler)
        return false;
    handler.handler(presenter, handler.context);
    return true;
}

// Doesn't touch the device, so true means only that the request was recorded. The reset follows
// from the host or at a later paint.
bool CDX9AllocatorPresenter::RequestDeviceReset()
{
    m_resetRequested = true;
    PostResetRequest();
    return true;
}

// Replaces the device and its video surfaces. The caller must not hold the render lock. On failure
// m_resetRequested is left as it was, so a requested reset stays due while the cleared pending
// flag allows it to be posted again.
bool CDX9AllocatorPresenter::ResetDevice()
{
    StopWorkerThreads();
    FreeVideoSurfaces();
    std::wstring error;
    if (FAILED(CreateD3DDevice(error)) || FAILED(AllocVideoSurfaces())) {
        m_resetPending = false; // a later paint asks again
        return false;
    }
    AfterDeviceReset();
    m_resetRequested = false;
    m_resetPending = false;
    return true;
}

// Copies the current video surface into a 32-bit DIB. Callers ask twice: with a null dib to learn
// the size, then with a buffer of at least that size, its capacity passed in *size.
HRESULT CDX9AllocatorPresenter::GetCurrentImage(BYTE* dib, DWORD* size)
{
    if (!size)
        return E_POINTER;
    IDirect3DSurface9* video = CurrentVideoSurface();
    D3DSURFACE_DESC desc{};
    if (!video)
        return E_FAIL;
    HRESULT hr = video->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    // Four bytes per pixel plus the 40 bytes in front that WriteDibHeader fills: 1920 by 1080
    // needs 8294400 + 40 = 8294440 bytes.
    const DWORD required = desc.Width * desc.Height * 4 + 40;
    if (!dib) {
        *size = required;
        return S_OK;
    }
    if (*size < required)
        return E_OUTOFMEMORY;
    *size = required;
    com::ComPtr<IDirect3DSurface9> readable;
    D3DLOCKED_RECT locked{};
    // Float and 10-bit pixels can't be copied as 32-bit RGB, so D3DX first converts them into an
    // A8R8G8B8 surface.
    if (m_fullFloat || m_halfFloat || m_tenBitOutput) {
        if (!m_loadSurfaceFromSurface)
            return E_FAIL;
        hr = m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &readable,
                                                   nullptr);
        if (FAILED(hr))
            return hr;
        hr = m_loadSurfaceFromSurface(readable, nullptr, nullptr, video, nullptr, nullptr, D3DX_DEFAULT, 0);
        if (FAILED(hr))
            return hr;
        // Surfaces in video memory may refuse a lock. The picture is then copied into a
        // system-memory surface of the same size and format, as GetRenderTargetData requires, and
        // that one is locked.
        if (FAILED(readable->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            com::ComPtr<IDirect3DSurface9> system;
            hr = m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                       &system, nullptr);
            if (SUCCEEDED(hr))
                hr = m_device->GetRenderTargetData(readable, system);
            if (SUCCEEDED(hr))
                hr = system->LockRect(&locked, nullptr, D3DLOCK_READONLY);
            if (FAILED(hr))
                return hr;
            // Keeps the locked surface alive beyond this block and makes the UnlockRect at the end
            // act on the surface that was really locked.
            readable = system;
        }
    } else {
        readable = video;
        if (FAILED(video->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            com::ComPtr<IDirect3DSurface9> system;
            hr = m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &system,
                                                       nullptr);
            if (SUCCEEDED(hr))
                hr = m_device->GetRenderTargetData(video, system);
            if (SUCCEEDED(hr))
                hr = system->LockRect(&locked, nullptr, D3DLOCK_READONLY);
            if (FAILED(hr))
                return hr;
            readable = system;
        }
    }
    WriteDibHeader(dib, static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    // DIB rows run from the bottom up, so copying starts at the last row and steps back by a
    // negative pitch. With height 1080 and pitch 7680 the first row read is at offset 1079 * 7680
    // = 8286720.
    const auto* last = static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(desc.Height - 1) * locked.Pitch;
    BitBltRgbToRgb(static_cast<int>(desc.Width), static_cast<int>(desc.Height), dib + 40,
                   static_cast<int>(desc.Width * 4), 32, last, -locked.Pitch, 32);
    readable->UnlockRect();
    return S_OK;
}

void CDX9AllocatorPresenter::SetAlphaBitmapParameters(const VMR9AlphaBitmap& parameters)
{
    {
        CAutoLock lock(&m_alphaLock);
        std::memcpy(&m_alphaParameters, &parameters, sizeof(VMR9AlphaBitmap));
        m_alphaParameters.dwFlags |= 0x80000000u;
    }
    ApplyAlphaBitmap();
}

// Copies the bitmap's bits at once, so painting works from m_alphaPixels and doesn't need the
// caller's device context. On each early return the pixels stay empty, which makes
// UpdateAlphaTexture drop the old overlay without making a new one.
void CDX9AllocatorPresenter::ApplyAlphaBitmap()
{
    CAutoLock lock(&m_alphaLock);
    m_alphaPixels.clear();
    m_alphaRect = {};
    m_alphaPitch = 0;
    if (m_alphaParameters.dwFlags & VMR9AlphaBitmap_Disable)
        return;
    HGDIOBJ bitmap = GetCurrentObject(m_alphaParameters.hdc, OBJ_BITMAP);
    DIBSECTION section{};
    // Only a DIB section has bits to copy, and only as many as it holds.
    if (!bitmap || GetObjectW(bitmap, sizeof(DIBSECTION), &section) != static_cast<int>(sizeof(DIBSECTION)) ||
        !section.dsBm.bmBits || section.dsBm.bmWidthBytes <= 0 || section.dsBm.bmHeight <= 0)
        return;
    // bmWidthBytes is the full row length with padding, so the product covers the whole section: a
    // row of 256 bytes and a height of 32 give 8192 bytes. Both were checked to be positive, so
    // the conversion to size_t can't wrap.
    const size_t bytes = static_cast<size_t>(section.dsBm.bmWidthBytes) * static_cast<size_t>(section.dsBm.bmHeight);
    m_alphaRect = {0, 0, section.dsBm.bmWidth, section.dsBm.bmHeight};
    m_alphaPitch = section.dsBm.bmWidthBytes;
    const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    m_alphaPixels.assign(bits, bits + bytes);
}

} // namespace renderers

// Applies to the presenters of the whole process and replaces any earlier handler. Passing null
// makes them reset their own devices while painting. The context must stay valid until another
// registration has returned.
void SetPresenterResetHandler(PresenterResetHandler handler, void* context)
{
    renderers::ResetHandler& h = renderers::TheResetHandler();
    std::lock_guard lock(h.lock);
    h.handler = handler;
    h.context = context;
}
