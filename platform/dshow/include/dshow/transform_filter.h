// CTransformFilter: one input, one output, a new output sample per input sample.
// Keeps: the published virtuals (CheckInputType, CheckTransform, DecideBufferSize,
// GetMediaType, Transform, StartStreaming/StopStreaming, Begin/EndFlush, EndOfStream,
// NewSegment, AlterQuality) and the flow: Receive gets an output buffer, copies the
// sample properties (InitializeOutputSample), calls Transform and delivers unless it gave
// S_FALSE. The output pin only connects once the input has; stream control calls pass
// downstream. A type change carried by an input sample reaches Receive as the new m_mt of
// the input pin (CheckInputType decides); the output sample carries a type when the output
// pin's type changed.
#pragma once

#include "dshow/base_pins.h"
#include "dshow/pos_pass_thru.h"

#pragma GCC visibility push(default)

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
public:
    CTransformInputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* hr, LPCWSTR name);
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT QueryId(LPWSTR* id) override;
    CMediaType& MediaType() { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
public:
    CTransformOutputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* hr, LPCWSTR name);
    ~CTransformOutputPin() override;
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Notify(IBaseFilter* self, Quality quality) override;
    HRESULT QueryId(LPWSTR* id) override;
    CMediaType& MediaType() { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
    IUnknown* m_pPosition = nullptr; // the CPosPassThru (its non-delegating unknown, referenced)
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(LPCWSTR name, IUnknown* outer, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    virtual HRESULT AlterQuality(Quality) { return S_FALSE; }
    virtual HRESULT SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT InitializeOutputSample(IMediaSample* sample, IMediaSample** out);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

protected:
    friend class CTransformInputPin;
    friend class CTransformOutputPin;

    BOOL m_bEOSDelivered = FALSE;
    BOOL m_bSampleSkipped = FALSE;
    BOOL m_bQualityChanged = FALSE;
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CTransformInputPin* m_pInput = nullptr;
    CTransformOutputPin* m_pOutput = nullptr;
};

#pragma GCC visibility pop
