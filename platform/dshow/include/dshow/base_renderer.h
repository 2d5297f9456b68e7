// CBaseRenderer: a filter with one input pin that presents each sample at its time.
// Keeps: the published virtuals and flow. Receive waits while the filter is paused with a
// sample already held (the pause is then complete: GetState answers State_Paused; until
// the first sample, or end of stream, it answers VFW_S_STATE_INTERMEDIATE). Running, a
// sample with a time is due at m_tStart + its start time on the filter's clock and waits
// for an AdviseTime on that clock (so it is never early, and a late one goes at once);
// without a clock, or without a time, it renders at once.
// EndOfStream while running sends EC_COMPLETE once the held sample has rendered (at once
// when none is held); while paused, when the filter runs. BeginFlush releases a waiting
// Receive and drops the held sample; a sample that carries a new media type reaches
// SetMediaType before it is rendered.
// Leaves out: quality management (IQualityControl messages are accepted, not acted on),
// repaint events and the end-of-stream timer of sample-less streams.
#pragma once

#include "dshow/base_pins.h"
#include "dshow/pos_pass_thru.h"

#pragma GCC visibility push(default)

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* hr, LPCWSTR name);
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT QueryId(LPWSTR* id) override;
    CMediaType& MediaType() { return m_mt; }
    void EndFlushState() { m_bFlushing = FALSE; }

protected:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID clsid, LPCWSTR name, IUnknown* outer, HRESULT* hr);
    ~CBaseRenderer() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);
    virtual HRESULT SourceThreadCanWait(BOOL canWait);

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT SetMediaType(const CMediaType*) { return S_OK; }
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin*);
    virtual void OnReceiveFirstSample(IMediaSample*) {}
    virtual void OnRenderStart(IMediaSample*) {}
    virtual void OnRenderEnd(IMediaSample*) {}
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnWaitStart() {}
    virtual void OnWaitEnd() {}
    virtual void PrepareRender() {}
    // S_OK: render now; S_FALSE: wait for its time on the clock; an error: drop it.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop);
    // The same answers, after the checks of the sample's times and of the clock.
    virtual HRESULT GetSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop);
    virtual HRESULT PrepareReceive(IMediaSample* sample);
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT Render(IMediaSample* sample);
    virtual HRESULT WaitForRenderTime();
    virtual BOOL ScheduleSample(IMediaSample* sample);
    virtual HRESULT SendEndOfStream();
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT CompleteStateChange(FILTER_STATE oldState);
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive();
    virtual BOOL HaveCurrentSample();
    virtual IMediaSample* GetCurrentSample();
    virtual HRESULT ClearPendingSample();
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT CheckReady() { return m_evComplete.Check() ? S_OK : VFW_S_STATE_INTERMEDIATE; }
    void Ready() { m_evComplete.Set(); }
    void NotReady() { m_evComplete.Reset(); }
    BOOL IsEndOfStream() const { return m_bEOS; }
    BOOL IsEndOfStreamDelivered() const { return m_bEOSDelivered; }
    BOOL IsStreaming() const { return m_bStreaming; }
    void SetAbortSignal(BOOL abort) { m_bAbort = abort; }
    CAMEvent* GetRenderEvent() { return &m_RenderEvent; }
    void SignalTimerFired() { m_dwAdvise = 0; }
    CCritSec* GetRendererLock() { return &m_RendererLock; }

protected:
    friend class CRendererInputPin;
    void CancelNotification();
    void ResetEndOfStream();
    void NotifyEndOfStream();

    CRendererPosPassThru* m_pPosition = nullptr;
    CAMEvent m_RenderEvent;   // auto-reset: the advise that the held sample is due
    CAMEvent m_ThreadSignal;  // manual: releases a waiting Receive (stop, flush)
    CAMEvent m_evComplete;    // manual: the pause has completed
    BOOL m_bAbort = FALSE;
    BOOL m_bStreaming = FALSE;
    DWORD_PTR m_dwAdvise = 0;
    IMediaSample* m_pMediaSample = nullptr; // referenced
    BOOL m_bEOS = FALSE;
    BOOL m_bEOSDelivered = FALSE;
    CRendererInputPin* m_pInputPin = nullptr;
    CCritSec m_InterfaceLock;
    CCritSec m_RendererLock;
    IQualityControl* m_pQSink = nullptr;
    BOOL m_bRepaintStatus = TRUE;
    REFERENCE_TIME m_SignalTime = 0;
    BOOL m_bInReceive = FALSE;
    CCritSec m_ObjectCreationLock;
};

#pragma GCC visibility pop
