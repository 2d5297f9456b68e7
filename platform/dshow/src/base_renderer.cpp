/*
 * Implements a renderer that holds one sample at a time and draws it when its time comes. A sample
 * goes from the input pin to Receive, is checked and scheduled by PrepareReceive, and then keeps
 * the upstream thread waiting until it is due. m_RenderEvent wakes that wait for drawing or
 * another look at the state, m_ThreadSignal ends it for a stop or flush, and m_evComplete tells
 * GetState that a pause has finished. Where both locks are needed, m_InterfaceLock is taken before
 * m_RendererLock, and the wait itself holds neither.
 */
#include "dshow/base_renderer.h"

#include <cwchar>

// --- CRendererInputPin -------------------------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, LPCWSTR name)
    : CBaseInputPin(L"Renderer pin", renderer, &renderer->m_InterfaceLock, hr, name), m_pRenderer(renderer)
{
}

// The renderer's hook goes first; if it fails, the base pin keeps its allocator.
HRESULT CRendererInputPin::BreakConnect()
{
    HRESULT hr = m_pRenderer->BreakConnect();
    return FAILED(hr) ? hr : CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pRenderer->CompleteConnect(receivePin);
    return FAILED(hr) ? hr : CBaseInputPin::CompleteConnect(receivePin);
}

// The pin stores the type before the renderer hears of it, so the renderer can already read it
// from the pin.
HRESULT CRendererInputPin::SetMediaType(const CMediaType* type)
{
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    return FAILED(hr) ? hr : m_pRenderer->SetMediaType(type);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type)
{
    return m_pRenderer->CheckMediaType(type);
}

HRESULT CRendererInputPin::Active()
{
    return m_pRenderer->Active();
}

// Does not call the base version, so the allocator is not decommitted here; CBaseRenderer::Stop
// does that.
HRESULT CRendererInputPin::Inactive()
{
    m_bRunTimeError = false;
    m_bFlushing = FALSE;
    return m_pRenderer->Inactive();
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample)
{
    // Called without a lock, as it can block until the sample is due and Stop or a flush needs the
    // locks to end that wait.
    HRESULT hr = m_pRenderer->Receive(sample);
    if (FAILED(hr)) {
        // A failure while streaming ends the stream for this renderer (once).
        CAutoLock lock(&m_pRenderer->m_InterfaceLock);
        // Failures caused by a stop, flush or abort are expected and not reported.
        if (!IsStopped() && !IsFlushing() && !m_pRenderer->m_bAbort && hr != VFW_E_SAMPLE_REJECTED) {
            m_pRenderer->NotifyEvent(EC_ERRORABORT, hr, 0);
            CAutoLock renderer(&m_pRenderer->m_RendererLock);
            if (m_pRenderer->IsStreaming() && !m_pRenderer->IsEndOfStreamDelivered())
                m_pRenderer->NotifyEndOfStream();
        }
    }
    return hr;
}

HRESULT CRendererInputPin::EndOfStream()
{
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    CAutoLock renderer(&m_pRenderer->m_RendererLock);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pRenderer->EndOfStream();
}

// Both locks are held, so the flag goes up and the held sample is dropped in one step;
// PrepareReceive can't let a new sample in between.
HRESULT CRendererInputPin::BeginFlush()
{
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    {
        CAutoLock renderer(&m_pRenderer->m_RendererLock);
        CBaseInputPin::BeginFlush();
        m_pRenderer->BeginFlush();
    }
    return S_OK;
}

// The flushing flag is lowered last, and only if the renderer has reset its own state.
HRESULT CRendererInputPin::EndFlush()
{
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    CAutoLock renderer(&m_pRenderer->m_RendererLock);
    HRESULT hr = m_pRenderer->EndFlush();
    return SUCCEEDED(hr) ? CBaseInputPin::EndFlush() : hr;
}

// Three characters hold "In" and its terminator; the same id is accepted by
// CBaseRenderer::FindPin.
HRESULT CRendererInputPin::QueryId(LPWSTR* id)
{
    if (!id)
        return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(3 * sizeof(WCHAR)));
    if (!*id)
        return E_OUTOFMEMORY;
    std::wmemcpy(*id, L"In", 3);
    return S_OK;
}

// --- CBaseRenderer -----------------------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID clsid, LPCWSTR name, IUnknown* outer, HRESULT* hr)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid), m_RenderEvent(FALSE, hr), m_ThreadSignal(TRUE, hr),
      m_evComplete(TRUE, hr)
{
    Ready(); // stopped counts as complete
}

CBaseRenderer::~CBaseRenderer()
{
    StopStreaming();
    ClearPendingSample();
    if (m_pPosition)
        m_pPosition->NonDelegatingRelease();
    // The pin is deleted directly because its references count on this filter, not on itself.
    delete m_pInputPin;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking)
        return GetMediaPositionInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Created on first request. Our own reference is non-delegating: an ordinary AddRef would count on
// the filter, which would then keep itself alive for good.
HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv)
{
    CAutoLock lock(&m_ObjectCreationLock);
    if (!m_pPosition) {
        HRESULT hr = S_OK;
        m_pPosition = new CRendererPosPassThru(L"Renderer position", GetOwner(), &hr, GetPin(0));
        m_pPosition->NonDelegatingAddRef();
    }
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
}

// A set signal makes waits in Receive return at once; a reset one lets them block.
HRESULT CBaseRenderer::SourceThreadCanWait(BOOL canWait)
{
    if (canWait)
        m_ThreadSignal.Reset();
    else
        m_ThreadSignal.Set();
    return S_OK;
}

// Asking for the count creates the pin if it doesn't exist yet.
int CBaseRenderer::GetPinCount()
{
    return GetPin(0) ? 1 : 0;
}

CBasePin* CBaseRenderer::GetPin(int n)
{
    // GetMediaPositionInterface calls this with the lock already held, so the lock must be
    // re-entrant.
    CAutoLock lock(&m_ObjectCreationLock);
    if (n != 0)
        return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new CRendererInputPin(this, &hr, L"In");
    }
    return m_pInputPin;
}

HRESULT CBaseRenderer::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin)
        return E_POINTER;
    if (std::wcscmp(id, L"In") == 0)
        return GetInterface(static_cast<IPin*>(GetPin(0)), reinterpret_cast<void**>(pin));
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

// An unconnected renderer only changes its state. Otherwise the state, the allocator and the
// signals change first, so a blocked upstream thread can leave before streaming is shut down.
HRESULT CBaseRenderer::Stop()
{
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped)
        return S_OK;
    if (!m_pInputPin->IsConnected()) {
        m_State = State_Stopped;
        return S_OK;
    }
    CBaseFilter::Stop();
    // Decommitting releases an upstream thread waiting for a buffer; the signal releases
    // one waiting in Receive.
    IMemAllocator* allocator = nullptr;
    if (SUCCEEDED(m_pInputPin->GetAllocator(&allocator))) {
        allocator->Decommit();
        allocator->Release();
    }
    // Set before the signal, so a sample that arrives after the waiting thread has left is refused
    // by PrepareReceive.
    SetAbortSignal(TRUE);
    m_ThreadSignal.Set();
    {
        CAutoLock renderer(&m_RendererLock);
        StopStreaming();
        ClearPendingSample();
        ResetEndOfStream();
    }
    Ready();
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    return S_OK;
}

// S_FALSE means that the pause is still waiting for its first sample, not that it failed.
HRESULT CBaseRenderer::Pause()
{
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE old = m_State;
    if (m_State == State_Paused)
        return CompleteStateChange(State_Paused);
    if (!m_pInputPin->IsConnected()) {
        // Nothing will come: end of stream at once, and the pause is complete.
        if (m_State == State_Stopped)
            m_bEOS = TRUE;
        m_State = State_Paused;
        return CompleteStateChange(old);
    }
    if (m_State == State_Stopped) {
        m_pInputPin->EndFlushState();
        ResetEndOfStream();
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    SetAbortSignal(FALSE);
    m_ThreadSignal.Reset();
    {
        CAutoLock renderer(&m_RendererLock);
        StopStreaming(); // pausing from running: the held sample waits again
        // Drops the clock request, or the held sample would be woken at its old due time. This
        // also resets m_RenderEvent, so the Set below has to come afterwards.
        CancelNotification();
    }
    m_RenderEvent.Set(); // a waiting Receive looks at the state again
    return CompleteStateChange(old);
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start)
{
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE old = m_State;
    if (m_State == State_Running)
        return S_OK;
    if (!m_pInputPin->IsConnected()) {
        // Reports completion right away, as no data will arrive to trigger it later.
        NotifyEvent(EC_COMPLETE, S_OK, 0);
        m_State = State_Running;
        return S_OK;
    }
    Ready();
    // From stopped, the base calls this class's Pause first. It also stores m_tStart, which
    // StartStreaming needs to schedule the held sample.
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr))
        return hr;
    SetAbortSignal(FALSE);
    m_ThreadSignal.Reset();
    {
        CAutoLock renderer(&m_RendererLock);
        StartStreaming();
    }
    (void)old;
    return S_OK;
}

// Waits without a lock, so the streaming thread can get in and finish the pause. On timeout the
// result is a success code, and the state is still filled in.
HRESULT CBaseRenderer::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    if (!state)
        return E_POINTER;
    // A pause completes with the first sample (or end of stream).
    if (m_State == State_Paused && !m_evComplete.Wait(milliseconds)) {
        *state = m_State;
        return VFW_S_STATE_INTERMEDIATE;
    }
    *state = m_State;
    return S_OK;
}

// Decides whether a pause is already done: yes when unconnected, at end of stream, or when a
// sample is held and the filter wasn't stopped. Going from running to paused with no sample held
// gives S_FALSE.
HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE oldState)
{
    if (!m_pInputPin->IsConnected()) {
        Ready();
        return S_OK;
    }
    if (IsEndOfStream()) {
        Ready();
        return S_OK;
    }
    if (HaveCurrentSample() && oldState != State_Stopped) {
        Ready();
        return S_OK;
    }
    NotReady();
    return S_FALSE;
}

HRESULT CBaseRenderer::Inactive()
{
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    ClearPendingSample();
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect()
{
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    return S_OK;
}

HRESULT CBaseRenderer::CompleteConnect(IPin*)
{
    return S_OK;
}

BOOL CBaseRenderer::HaveCurrentSample()
{
    CAutoLock renderer(&m_RendererLock);
    return m_pMediaSample != nullptr;
}

// The caller must release a non-null result.
IMediaSample* CBaseRenderer::GetCurrentSample()
{
    CAutoLock renderer(&m_RendererLock);
    if (m_pMediaSample)
        m_pMediaSample->AddRef();
    return m_pMediaSample;
}

HRESULT CBaseRenderer::ClearPendingSample()
{
    CAutoLock renderer(&m_RendererLock);
    if (m_pMediaSample) {
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
    }
    return S_OK;
}

// A nonzero m_dwAdvise marks an open clock request. The event is reset as well, in case the
// request had already fired.
void CBaseRenderer::CancelNotification()
{
    if (m_dwAdvise && m_pClock) {
        m_pClock->Unadvise(m_dwAdvise);
        m_dwAdvise = 0;
    }
    m_RenderEvent.Reset();
}

void CBaseRenderer::ResetEndOfStream()
{
    CAutoLock renderer(&m_RendererLock);
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    m_SignalTime = 0;
}

HRESULT CBaseRenderer::StartStreaming()
{
    CAutoLock renderer(&m_RendererLock);
    if (m_bStreaming)
        return S_OK;
    m_bStreaming = TRUE;
    OnStartStreaming();
    // A sample held while paused is now scheduled; end of stream with none held is sent.
    if (!m_pMediaSample) {
        if (m_bEOS)
            return SendEndOfStream();
        return S_OK;
    }
    // The sample couldn't be scheduled, so it is released for drawing at once; otherwise the
    // waiting Receive would never wake.
    if (!ScheduleSample(m_pMediaSample))
        m_RenderEvent.Set();
    return S_OK;
}

HRESULT CBaseRenderer::StopStreaming()
{
    CAutoLock renderer(&m_RendererLock);
    if (m_bStreaming) {
        m_bStreaming = FALSE;
        OnStopStreaming();
    }
    return S_OK;
}

HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*)
{
    return S_FALSE; // schedule by the clock
}

// S_OK means draw now, S_FALSE wait for the clock, and a failure rejects the sample, such as one
// with start 500 and stop 400.
HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    if (FAILED(sample->GetTime(start, stop)))
        return S_OK; // no time: at once
    if (*stop < *start)
        return VFW_E_START_TIME_AFTER_END;
    if (!m_pClock)
        return S_OK; // nothing to wait on
    return ShouldDrawSampleNow(sample, start, stop);
}

// Returns FALSE only if the times are bad or the clock refuses. For a sample to be drawn now, the
// event is set before anyone waits.
BOOL CBaseRenderer::ScheduleSample(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = GetSampleTimes(sample, &start, &stop);
    if (FAILED(hr))
        return FALSE;
    if (hr == S_OK) {
        m_RenderEvent.Set();
        return TRUE;
    }
    // Cleared before asking the clock; doing it afterwards could erase the new signal.
    m_RenderEvent.Reset();
    // The clock signals at run start plus sample start: 3,000,000 and 400,000 give 3,400,000.
    hr = m_pClock->AdviseTime(m_tStart, start, reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)), &m_dwAdvise);
    return SUCCEEDED(hr);
}

// Takes the sample in without waiting. Refusal by the pin gives E_FAIL, a sample already held, end
// of stream or abort gives E_UNEXPECTED, and failed scheduling gives VFW_E_SAMPLE_REJECTED.
HRESULT CBaseRenderer::PrepareReceive(IMediaSample* sample)
{
    CAutoLock lock(&m_InterfaceLock);
    m_bInReceive = TRUE;
    // Calls the base version by name, because the pin's own Receive would lead back here.
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(sample);
    if (hr != S_OK) {
        m_bInReceive = FALSE;
        return E_FAIL;
    }
    // A type change carried by the sample has reached SetMediaType through the pin.
    CAutoLock renderer(&m_RendererLock);
    if (m_pMediaSample || m_bEOS || m_bAbort) {
        m_bInReceive = FALSE;
        return E_UNEXPECTED;
    }
    if (m_pPosition)
        m_pPosition->RegisterMediaTime(sample);
    if (m_bStreaming) {
        if (!ScheduleSample(sample)) {
            m_bInReceive = FALSE;
            return VFW_E_SAMPLE_REJECTED;
        }
    } else {
        // While paused there is no due time; StartStreaming schedules the sample later.
        m_RenderEvent.Reset();
    }
    // Stored only after scheduling worked, so the refusals above have nothing to undo.
    m_pMediaSample = sample;
    sample->AddRef();
    // The first sample completes a pause.
    if (m_State == State_Paused)
        Ready();
    m_bInReceive = FALSE;
    return S_OK;
}

// Blocks the upstream thread until the sample is drawn or dropped. A rejected sample or an
// interrupted wait still returns S_OK, so the stream is not treated as failed.
HRESULT CBaseRenderer::Receive(IMediaSample* sample)
{
    HRESULT hr = PrepareReceive(sample);
    if (FAILED(hr))
        return hr == VFW_E_SAMPLE_REJECTED ? S_OK : hr;

    if (m_State == State_Paused)
        OnReceiveFirstSample(sample);

    // Wait for the due time (or, while paused, for the run or a stop or flush).
    hr = WaitForRenderTime();
    if (FAILED(hr)) {
        ClearPendingSample();
        return S_OK;
    }
    CAutoLock renderer(&m_RendererLock);
    if (!m_pMediaSample) // flushed meanwhile
        return S_OK;
    Render(m_pMediaSample);
    m_pMediaSample->Release();
    m_pMediaSample = nullptr;
    // End of stream that arrived while this sample waited goes now.
    if (m_bEOS && m_bStreaming && !m_bEOSDelivered)
        SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::WaitForRenderTime()
{
    // The thread signal comes first because the lowest index is reported when both are set, so a
    // stop or flush wins over drawing.
    HANDLE events[2] = {m_ThreadSignal, m_RenderEvent};
    for (;;) {
        OnWaitStart();
        DWORD result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        OnWaitEnd();
        if (result == WAIT_OBJECT_0)
            return VFW_E_STATE_CHANGED; // stop or flush
        CAutoLock renderer(&m_RendererLock);
        // The request has fired or was cancelled, so there is nothing left to unadvise.
        m_dwAdvise = 0;
        if (m_bAbort || !m_pMediaSample)
            return VFW_E_STATE_CHANGED;
        if (m_bStreaming)
            return S_OK;
        // Paused: keep the sample until the filter runs (StartStreaming schedules it).
    }
}

HRESULT CBaseRenderer::Render(IMediaSample* sample)
{
    if (!sample)
        return E_UNEXPECTED;
    if (!m_bStreaming)
        return VFW_E_NOT_RUNNING;
    OnRenderStart(sample);
    DoRenderSample(sample);
    OnRenderEnd(sample);
    return S_OK;
}

// The input pin calls this with both locks held, which keeps the test for a waiting sample valid.
HRESULT CBaseRenderer::EndOfStream()
{
    if (m_State == State_Stopped)
        return S_OK;
    m_bEOS = TRUE;
    if (m_pPosition)
        m_pPosition->EOS();
    if (m_State == State_Paused)
        Ready(); // a pause with no sample completes
    // Running with no sample waiting: report now; otherwise after that sample renders.
    if (m_bStreaming && !m_pMediaSample)
        return SendEndOfStream();
    return S_OK;
}

// Sends the event at most once until ResetEndOfStream clears the flags.
HRESULT CBaseRenderer::SendEndOfStream()
{
    if (!m_bEOS || m_bEOSDelivered)
        return S_OK;
    m_bEOSDelivered = TRUE;
    NotifyEndOfStream();
    return S_OK;
}

void CBaseRenderer::NotifyEndOfStream()
{
    // Set here too, because the pin's Receive calls this directly after an error.
    m_bEOSDelivered = TRUE;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::BeginFlush()
{
    // Release a waiting Receive and drop what it held.
    m_ThreadSignal.Set();
    // The thread signal stays set until EndFlush, so a wait begun in the meantime also ends at
    // once.
    CancelNotification();
    ClearPendingSample();
    if (m_State == State_Paused)
        NotReady();
    return S_OK;
}

// Clears end of stream, signal and abort, so that new samples are accepted and can wait again.
HRESULT CBaseRenderer::EndFlush()
{
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    ResetEndOfStream();
    m_ThreadSignal.Reset();
    SetAbortSignal(FALSE);
    return S_OK;
}
