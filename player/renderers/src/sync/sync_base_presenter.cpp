/*
 * Draws and presents video frames through Direct3D 9 and measures how far the display's scan
 * position was from the end of the screen, which feeds the sync controller and the statistics.
 * CSyncRenderer aggregates the Enhanced Video Renderer: filter calls go through to the inner
 * object, while the mixer bitmap calls go to the presenter. CBaseAP and the renderer point at each
 * other, and ResetDevice3D uses that link to take the renderer's pins out of the graph while the
 * device is reset. PaintFrame closes the loop by posting a reset request when the result of a
 * present calls for one, and a pending request is answered before anything more is drawn.
 */
#include "sync_presenter.h"

#include "api/app_settings.h"
#include "d3d_texts.h"

#include "win/time.h"

#include <cmath>
#include <cstdio>

#ifndef S_PRESENT_MODE_CHANGED
// A success code, so FAILED() does not catch it; PaintFrame has to compare for it explicitly.
#define S_PRESENT_MODE_CHANGED ((HRESULT)0x0876017BL)
#endif

namespace TempoSync {

// One switch for the whole process: EnableQueueing on one renderer turns it on for all of them,
// and nothing here turns it off again.
std::atomic<bool> g_recordSampleTimes{false};

using renderers::sync::CSyncController;

// ---- CSyncRenderer ----

CSyncRenderer::CSyncRenderer(const wchar_t* name, HRESULT& hr, CBaseAP* presenter)
    : CUnknown(name, nullptr, &hr), m_presenter(presenter)
{
}

CSyncRenderer::~CSyncRenderer()
{
    // The back pointer is cleared only while it still names this renderer, so a presenter already
    // tied to another one keeps its link.
    if (m_presenter && m_presenter->m_outer == this)
        m_presenter->m_outer = nullptr;
    // Released in the body, while the other members are still alive, because an aggregated object
    // may call its owner as it goes away.
    m_inner.Reset();
}

// Passing GetOwner() makes this object the controlling unknown. COM then requires the request to
// be for IID_IUnknown, and what comes back is the inner object's own IUnknown, held in m_inner. On
// failure m_inner stays empty and Forward answers E_NOTIMPL.
HRESULT CSyncRenderer::AggregateEvr()
{
    IUnknown* inner = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_EnhancedVideoRenderer, GetOwner(), CLSCTX_ALL, IID_IUnknown,
                                        reinterpret_cast<void**>(&inner));
    m_inner = com::ComPtr<IUnknown>::Attach(inner);
    return hr;
}

HRESULT CSyncRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The order of these tests decides who answers. The mixer bitmap and the filter interfaces are
    // claimed before the inner renderer is asked, so callers get this wrapper and not the inner
    // object's version.
    if (riid == IID_IVMRMixerBitmap9)
        return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    // IUnknown is kept away from the inner object: its own IUnknown would give callers a second
    // COM identity for the same filter.
    if (riid != IID_IUnknown && m_inner && SUCCEEDED(m_inner->QueryInterface(riid, ppv)))
        return S_OK;
    // Reached only when the inner renderer has declined the interface or does not exist.
    if (riid == IID_IVMRDecoderQueueing9)
        return GetInterface(static_cast<IVMRDecoderQueueing9*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSyncRenderer::EnableQueueing()
{
    g_recordSampleTimes = true;
    return S_OK;
}

HRESULT CSyncRenderer::SetAlphaBitmap(const VMR9AlphaBitmap* parameters)
{
    if (!parameters)
        return E_POINTER;
    if (m_presenter)
        m_presenter->SetAlphaBitmapParameters(*parameters);
    return S_OK;
}

HRESULT CSyncRenderer::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* parameters)
{
    return SetAlphaBitmap(parameters);
}

HRESULT CSyncRenderer::GetAlphaBitmapParameters(VMR9AlphaBitmap* parameters)
{
    if (!parameters)
        return E_POINTER;
    // Without a presenter the caller's structure is left as it was, and the call still succeeds.
    if (m_presenter)
        m_presenter->GetAlphaBitmap(*parameters);
    return S_OK;
}

// Fetches the inner IBaseFilter for a single call and releases it afterwards. Interfaces of an
// aggregated object count their references on the outer one, so a stored pointer would keep this
// renderer alive for good. The query goes to the inner object's own IUnknown, so it does not come
// back to this wrapper and recurse.
template <class F> HRESULT CSyncRenderer::Forward(F&& call)
{
    if (!m_inner)
        return E_NOTIMPL;
    IBaseFilter* filter = nullptr;
    HRESULT hr = m_inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr) || !filter)
        return E_NOTIMPL;
    hr = call(filter);
    filter->Release();
    return hr;
}

HRESULT CSyncRenderer::GetClassID(CLSID* clsid)
{
    return Forward([&](IBaseFilter* f) { return f->GetClassID(clsid); });
}
HRESULT CSyncRenderer::Stop()
{
    return Forward([&](IBaseFilter* f) { return f->Stop(); });
}
HRESULT CSyncRenderer::Pause()
{
    return Forward([&](IBaseFilter* f) { return f->Pause(); });
}
HRESULT CSyncRenderer::Run(REFERENCE_TIME start)
{
    return Forward([&](IBaseFilter* f) { return f->Run(start); });
}
HRESULT CSyncRenderer::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    return Forward([&](IBaseFilter* f) { return f->GetState(milliseconds, state); });
}
HRESULT CSyncRenderer::SetSyncSource(IReferenceClock* clock)
{
    return Forward([&](IBaseFilter* f) { return f->SetSyncSource(clock); });
}
HRESULT CSyncRenderer::GetSyncSource(IReferenceClock** clock)
{
    return Forward([&](IBaseFilter* f) { return f->GetSyncSource(clock); });
}
HRESULT CSyncRenderer::EnumPins(IEnumPins** pins)
{
    return Forward([&](IBaseFilter* f) { return f->EnumPins(pins); });
}
HRESULT CSyncRenderer::FindPin(LPCWSTR id, IPin** pin)
{
    return Forward([&](IBaseFilter* f) { return f->FindPin(id, pin); });
}
HRESULT CSyncRenderer::QueryFilterInfo(FILTER_INFO* info)
{
    return Forward([&](IBaseFilter* f) { return f->QueryFilterInfo(info); });
}
HRESULT CSyncRenderer::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    return Forward([&](IBaseFilter* f) { return f->JoinFilterGraph(graph, name); });
}
HRESULT CSyncRenderer::QueryVendorInfo(LPWSTR* vendorInfo)
{
    return Forward([&](IBaseFilter* f) { return f->QueryVendorInfo(vendorInfo); });
}

// ---- CBaseAP ----

CBaseAP::CBaseAP(HWND window, bool fullScreen, HRESULT& result, std::wstring& error)
    : CDX9AllocatorPresenter(window, fullScreen, result, false, error)
{
    m_resizerSizeConstant = true;
    m_overlayShift = 0.0f;
    const PresenterSettingsEVR& p = GetRendererSettings().Presenter;
    m_controller = std::make_unique<CSyncController>(p.TargetSyncOffset, p.ControlLimit, p.LineDelta, p.ColumnDelta,
                                                     p.CycleDelta, 0);
    m_controller->SetVisibleSize(m_screenWidth, m_screenHeight);
    m_timing.ResetStatistics();
}

CBaseAP::~CBaseAP()
{
    m_controller.reset(); // restores the display timing
}

// The controller is told the current size and monitor before the timing is read, so the reading
// comes after it knows which display it is working with.
void CBaseAP::AfterDeviceReset()
{
    // Read back after a retune, the changed timing would pass for the cruise one.
    m_controller->RestoreDisplayTiming();
    m_controller->SetVisibleSize(m_screenWidth, m_screenHeight);
    m_controller->SetMonitor(static_cast<int>(m_adapter));
    m_controller->ReadDisplayTiming();
}

HRESULT CBaseAP::ResetDevice3D(std::wstring& error)
{
    m_settings = GetRendererSettings().Presenter;
    if (m_device) {
        const HRESULT level = m_device->TestCooperativeLevel();
        // A device that is still lost cannot be reset yet. Leaving here, before the graph is
        // touched, means there are no pins to put back.
        if (level != D3DERR_DEVICENOTRESET && level != S_OK)
            return level;
    }
    // The renderer leaves the graph while its device is reset.
    std::vector<std::pair<com::ComPtr<IPin>, com::ComPtr<IPin>>> pairs; // own pin, connected pin
    com::ComPtr<IFilterGraph> graph;
    if (m_device && m_outer) {
        FILTER_INFO info{};
        // QueryFilterInfo hands over a counted graph pointer; Attach takes that reference instead
        // of adding another.
        if (SUCCEEDED(m_outer->QueryFilterInfo(&info)) && info.pGraph)
            graph = com::ComPtr<IFilterGraph>::Attach(info.pGraph);
        com::ComPtr<IEnumPins> pins;
        if (graph && SUCCEEDED(m_outer->EnumPins(&pins))) {
            IPin* pin = nullptr;
            while (pins->Next(1, &pin, nullptr) == S_OK) {
                auto own = com::ComPtr<IPin>::Attach(pin);
                com::ComPtr<IPin> other;
                if (SUCCEEDED(own->ConnectedTo(&other)) && other)
                    pairs.emplace_back(own, other);
            }
        }
        // Pairs are collected first and disconnected afterwards, so the pin enumeration is not
        // disturbed. Both ends are needed because IFilterGraph::Disconnect breaks just the side it
        // is given.
        for (auto& [own, other] : pairs) {
            graph->Disconnect(other);
            graph->Disconnect(own);
        }
    }
    // Every way out puts the pins back, a failed reset too.
    auto reconnect = [&](HRESULT result) {
        for (auto& [own, other] : pairs) {
            const HRESULT hr = graph->ConnectDirect(other, own, nullptr);
            // The first failure wins, yet the remaining pairs are still tried. If the reset failed
            // and a pin fails too, the caller sees the reset's error.
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        return result;
    };
    // The new queue takes the provider again (CreateDeviceResources).
    if (m_queue && !m_provider)
        m_queue->QueryProvider(&m_provider);
    // Direct3D 9 refuses to reset a device while resources in its default pool are alive, so the
    // queue, the drawing helpers and the engine resources all go before Reset.
    m_queue.Reset();
    m_font.Reset();
    m_sprite.Reset();
    m_line.Reset();
    ReleaseEngineResources();
    if (!m_d3d)
        return reconnect(E_UNEXPECTED);
    D3DDISPLAYMODE mode{};
    if (FAILED(m_d3d->GetAdapterDisplayMode(m_adapter, &mode))) {
        error += L"Can not retrieve display mode data\n";
        return reconnect(E_UNEXPECTED);
    }
    m_refreshRate = static_cast<int>(mode.RefreshRate);
    m_screenWidth = static_cast<int>(mode.Width);
    m_screenHeight = static_cast<int>(mode.Height);
    m_controller->SetVisibleSize(m_screenWidth, m_screenHeight);
    BOOL composed = FALSE;
    m_compositionEnabled = m_dwmIsCompositionEnabled && SUCCEEDED(m_dwmIsCompositionEnabled(&composed)) && composed;
    m_tenBitOutput = m_settings.EVRHighColorRes;
    D3DPRESENT_PARAMETERS pp{};
    pp.hDeviceWindow = m_window;
    pp.Flags = D3DPRESENTFLAG_VIDEO;
    pp.BackBufferWidth = mode.Width;
    pp.BackBufferHeight = mode.Height;
    const D3DFORMAT format = m_tenBitOutput ? D3DFMT_A2R10G10B10 : mode.Format;
    // The last argument is the windowed flag, so support is tested for the mode about to be used.
    // A refusal ends the reset with an error; there is no fallback to 8 bits.
    if (m_tenBitOutput &&
        FAILED(m_d3d->CheckDeviceType(m_adapter, D3DDEVTYPE_HAL, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, !m_fullScreen))) {
        error += m_fullScreen ? L"10 bit RGB is not supported by this graphics device in exclusive mode fullscreen.\n"
                              : L"10 bit RGB is not supported by this graphics device in windowed mode.\n";
        return reconnect(E_FAIL);
    }
    if (m_fullScreen) {
        pp.Windowed = FALSE;
        pp.BackBufferCount = 3;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        pp.BackBufferFormat = format;
        pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
    } else {
        pp.Windowed = TRUE;
        pp.BackBufferCount = 1;
        // PaintFrame presents with source and destination rectangles in a window, which Direct3D 9
        // accepts only with the copy swap effect.
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.BackBufferFormat = m_tenBitOutput ? D3DFMT_A2R10G10B10 : D3DFMT_UNKNOWN;
        // With desktop composition on, the compositor paces what reaches the screen and Present
        // need not wait; without it Present waits for the vertical blank.
        pp.PresentationInterval = m_compositionEnabled ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
    }
    m_backBufferFormat = m_displayFormat = format;
    if (!m_device) {
        error += L"No device.\n";
        return reconnect(E_FAIL);
    }
    const HRESULT reset = m_device->Reset(&pp);
    if (FAILED(reset)) {
        error += renderers::GetD3DErrorText(reset, m_d3d9Module);
        return reconnect(reset);
    }
    // The pins are back before any new resource is made; if one cannot be reconnected, the method
    // ends without creating device resources.
    const HRESULT reconnected = reconnect(S_OK);
    if (FAILED(reconnected))
        return reconnected;
    const HRESULT made = CreateDeviceResources(error);
    if (SUCCEEDED(made))
        m_lastAdapterCheck = CRendererData::GetPreciseTime();
    return made;
}

// Copies the clock pointer under the lock and calls GetTime outside it. The local reference keeps
// the clock alive if another thread replaces it meanwhile.
int64_t CBaseAP::ReferenceTime()
{
    com::ComPtr<IReferenceClock> clock;
    {
        CAutoLock lock(&m_clockLock);
        clock = m_referenceClock;
    }
    REFERENCE_TIME t = 0;
    if (clock && SUCCEEDED(clock->GetTime(&t)))
        return t;
    // Without a graph clock: the same time base for the estimate and its readers.
    return CRendererData::GetPreciseTime();
}

// In milliseconds, taken from the controller's refresh rate when known, else from the whole-number
// rate of the display mode: 60 gives 16.67. Zero means that neither is known.
double CBaseAP::GetDisplayPeriod() const
{
    if (m_controller->TimingKnown() && m_controller->CurrentRefresh() > 0)
        return 1000.0 / m_controller->CurrentRefresh();
    return m_refreshRate > 0 ? 1000.0 / m_refreshRate : 0.0;
}

void CBaseAP::MeasureRefreshTiming()
{
    if (!m_device)
        return;
    if (!m_timing.MeasureRefreshTiming(m_rasterReader, [] { return CRendererData::GetPreciseTime(); }))
        std::fprintf(stderr, "orvmp: no usable scan line: the refresh timing was not measured\n");
}

void CBaseAP::ResetSyncStatistics()
{
    m_controller->ResetStatistics();
    m_timing.ResetStatistics();
    m_framesDropped = 0;
}

void CBaseAP::GetAlphaBitmap(VMR9AlphaBitmap& parameters)
{
    CAutoLock lock(&m_alphaLock);
    parameters = m_alphaParameters;
}

// Numbers are copied, but timing, controller, settings and messages are pointers to live objects.
// The result is meant for immediate use and must not outlive the presenter.
renderers::sync::SyncReportState CBaseAP::ReportState()
{
    renderers::sync::SyncReportState s;
    CRendererData& data = GetRendererData();
    s.level = data.statsLevel;
    s.timing = &m_timing;
    s.controller = m_controller.get();
    s.settings = &GetRendererSettings();
    s.framesDrawn = m_framesDrawn;
    s.framesDropped = m_framesDropped;
    s.sampleTime = m_paintSampleTime;
    s.frameCycle = m_frameCycle;
    s.cycleDifference = m_cycleDifference;
    s.frameRate = m_frameRate;
    s.refreshRate = m_refreshRate;
    s.refreshCycle = m_refreshRate > 0 ? 1000.0 / m_refreshRate : 0.0;
    s.scanLineReadable = m_scanLineReadable;
    s.nativeSize = m_nativeVideoSize;
    s.aspectRatio = m_aspectRatio;
    s.screenSize = {m_screenWidth, m_screenHeight};
    {
        CAutoLock lock(&m_clockLock);
        s.audioStats = m_audioStats != nullptr;
    }
    s.waitMs = m_waitMs;
    s.shift = m_shiftForReport;
    s.hysteresis = m_hysteresisForReport;
    s.buffersInUse = m_buffersInUse;
    s.buffers = m_surfaceCount;
    s.currentSurface = m_currentSurface;
    s.fullScreen = m_fullScreen;
    s.tenBit = m_tenBitOutput;
    s.dxvaLabel = L"DXVA";
    s.dxvaDescription = m_decoderName.empty() ? L"Not using DXVA" : m_decoderName;
    s.d3dxRelease = data.d3dx9SdkRelease;
    s.messages = &m_statusMessages;
    s.textScale = m_textScale;
    return s;
}

void CBaseAP::DrawTextShadowed(RECT rect, const std::wstring& text)
{
    DrawText(rect, text, 1);
}

// Must run between BeginScene and EndScene. Text and graph are independent: a missing font or
// sprite drops the text alone, a missing line object the graph alone.
void CBaseAP::DrawSyncStatistics()
{
    const renderers::sync::SyncReportState state = ReportState();
    if (m_font && m_sprite) {
        m_sprite->Begin(D3DXSPRITE_ALPHABLEND);
        RECT rect = {20, 20, 520, 520};
        const int height = renderers::sync::SyncReportLineHeight(m_textScale);
        for (const std::wstring& line : renderers::sync::SyncReportLines(state)) {
            DrawTextShadowed(rect, line);
            OffsetRect(&rect, 0, height);
        }
        m_sprite->End();
    }
    const int w = m_windowRect.right - m_windowRect.left;
    const int h = m_windowRect.bottom - m_windowRect.top;
    if (!m_line)
        return;
    const std::optional<renderers::sync::SyncGraph> graph = renderers::sync::SyncReportGraph(state, w, h);
    if (!graph)
        return;
    // The panel is drawn before the line batch begins, so the curves end up on top of it.
    DrawRect(RGB(0, 0, 0), 80, graph->panel);
    m_line->SetWidth(2.5f);
    m_line->SetAntialias(TRUE);
    m_line->Begin();
    std::vector<D3DXVECTOR2> points;
    for (const renderers::sync::GraphLine& line : graph->lines) {
        points.clear();
        for (const auto& [x, y] : line.points)
            points.push_back({x, y});
        m_line->Draw(points.data(), static_cast<DWORD>(points.size()), line.colour);
    }
    m_line->End();
}

// Returns false when it gives up before presenting. The scan position is read at the very start,
// because drawing takes time and would shift the measured offset.
bool CBaseAP::PaintFrame(bool)
{
    if (m_resetRequested && !AnswerResetRequest())
        return false;
    CAutoLock lock(&m_renderLock);
    D3DRASTER_STATUS raster{};
    const bool readable = m_device && SUCCEEDED(m_rasterReader(&raster));
    m_scanLineReadable = readable;
    m_scanLineAtEntry = readable ? static_cast<int>(raster.ScanLine) : 0;
    const int64_t t = ReferenceTime();
    // Without a scan line there is no offset to measure.
    const double syncOffset = readable ? (m_screenHeight - m_scanLineAtEntry) * m_timing.scanLineDuration : 0.0;
    m_estimatedVBlank = t + static_cast<int64_t>(syncOffset * 10000);
    if (IsRectEmpty(&m_windowRect) || m_nativeVideoSize.cx <= 0 || m_nativeVideoSize.cy <= 0 || !m_device)
        return false;

    const RECT source = {0, 0, m_nativeVideoSize.cx, m_nativeVideoSize.cy};
    const RECT destination = m_videoRect;
    const SIZE windowSize = {m_windowRect.right - m_windowRect.left, m_windowRect.bottom - m_windowRect.top};
    const RECT windowSized = {0, 0, windowSize.cx, windowSize.cy};
    const RECT window = m_windowRect;
    m_device->BeginScene();
    com::ComPtr<IDirect3DSurface9> backBuffer;
    m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    m_device->SetRenderTarget(0, backBuffer);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // An empty destination skips the video, but subpictures and overlays are still drawn and
    // presented. The failure path must call EndScene to pair with BeginScene above.
    if (!IsRectEmpty(&destination) && FAILED(DrawVideoFrame(backBuffer, source, destination)) &&
        m_surfaceKind != 1) {
        m_device->EndScene();
        return false;
    }
    BlendSubPictures(windowSize, nullptr);
    UpdateAlphaTexture();
    CRendererData& data = GetRendererData();
    if (data.statsLevel != 0)
        DrawSyncStatistics();
    // Drawn last, so the alpha bitmap covers the subpictures and the statistics.
    if (m_alphaTexture)
        AlphaBlendTexture(&windowSized, &window, m_alphaTexture);
    m_device->EndScene();
    // The back buffer has the size of the screen. In a window just its top left part is shown: an
    // 800x600 window takes {0, 0, 800, 600} and copies it to the window rectangle.
    const HRESULT presented = m_fullScreen ? m_device->Present(nullptr, nullptr, nullptr, nullptr)
                                           : m_device->Present(&windowSized, &window, nullptr, nullptr);

    // Present may block beyond the estimate, so the later time is kept: an estimate of t + 15000
    // becomes t + 20000 if Present returns then.
    m_estimatedVBlank = std::max<int64_t>(m_estimatedVBlank, ReferenceTime());
    const int level = data.statsLevel;
    if (level < 3)
        m_timing.RecordPresentJitter(m_estimatedVBlank, GetDisplayPeriod());
    if (level == 1)
        m_timing.RecordSyncOffset(-static_cast<int64_t>(syncOffset * 10000));

    // Sample times are in 100 ns units: a step of 400000 is a 40 ms frame. After a backward seek
    // the difference is negative and counts as 0.
    const double frameCycle =
        std::max(0.0, static_cast<double>(m_paintSampleTime - m_paintPreviousSampleTime) / 10000.0);
    const PresenterSettingsEVR& p = GetRendererSettings().Presenter;
    // Just one of the three runs per frame, and adjusting the clock takes precedence when both
    // settings are on.
    if (p.SynchronizeClock)
        m_controller->AdjustClockRate(syncOffset, frameCycle);
    else if (p.SynchronizeDisplay)
        m_controller->AdjustDisplay(syncOffset, frameCycle);
    else
        m_controller->TrackOnly(syncOffset, frameCycle);
    m_frameCycle = m_controller->AverageFrameCycle();
    // While the average is still zero the last frame rate is kept, which also avoids a division by
    // zero. An average of 40 ms gives 25 frames per second.
    if (m_frameCycle > 0)
        m_frameRate = 1000.0 / m_frameCycle;
    m_cycleDifference = m_timing.GetFrameDisplayMismatch(GetDisplayPeriod(), m_frameCycle);
    m_snapToVsync = std::fabs(m_cycleDifference) < 0.05;

    com::ComPtr<IAMAudioRendererStats> audio;
    {
        CAutoLock clockLock(&m_clockLock);
        audio = m_audioStats;
    }
    if (audio) {
        DWORD value = 0, extra = 0;
        if (SUCCEEDED(audio->GetStatParam(AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR, &value, &extra))) {
            // The error arrives as an unsigned DWORD, and the cast brings back its sign:
            // 0xFFFFFFFB becomes -5. A failed query leaves lag, minimum and maximum as they were.
            m_timing.audioLag = static_cast<int>(value);
            m_timing.audioLagMin = std::min(m_timing.audioLagMin, m_timing.audioLag);
            m_timing.audioLagMax = std::max(m_timing.audioLagMax, m_timing.audioLag);
        }
        if (SUCCEEDED(audio->GetStatParam(AM_AUDREND_STAT_PARAM_SLAVE_MODE, &value, &extra)))
            m_timing.audioSlaveMode = static_cast<int>(value);
    }
    // Handled after this frame's values were recorded, so the next frame starts from cleared
    // statistics.
    if (data.resetStats) {
        ResetSyncStatistics();
        data.resetStats = false;
    }
    // The flag is raised before posting and checked first, so further presents do not post again
    // while a request is pending.
    if (!m_resetRequested && (presented == S_PRESENT_MODE_CHANGED || NeedsResetAfterPresent(presented))) {
        m_resetRequested = true;
        PostResetRequest();
    }
    // Called with m_renderLock still held, so an observer must not wait for another thread that
    // needs this lock. It also runs when Present failed.
    if (m_paintObserver)
        m_paintObserver(m_paintSampleTime);
    return true;
}

} // namespace TempoSync
